// The addon manifest "addon.json": its six records, the strict reader (object or array form per record,
// repeated record keys refused, every fault with its line and column) and the canonical pretty writer
// (every key, declaration order). Pure functions on bytes and values; any thread.
#pragma once

#include "actions/lib/action.hpp"
#include "trv/result.hpp"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

struct AddonTile {
    std::string title;
    std::string subtitle;
    std::string icon;    // a glyph of the deck app's icon font
    std::string accent;  // a colour for the deck app, e.g. "#3fd2ff"
    Action action;  // runs on the deck
};

struct DeckAddon {
    std::string theme;  // a style sheet file inside the addon folder
    std::string clock;
    std::vector<AddonTile> tiles;
    std::map<std::string, std::string> sounds;  // by key in byte order
    std::string extra_css;
};

struct AddonAction {
    std::string id;
    std::string label;
    std::string description;
    bool confirm = false;  // the client asks before running it
    Action action;  // runs on the computer
};

struct DaemonAddon {
    std::vector<AddonAction> actions;
};

struct AddonField {
    std::string key;
    std::string label;
    std::string kind = "text";
    nlohmann::json default_value;  // "default"; null when absent
    std::vector<std::string> options;
    std::optional<double> min;
    std::optional<double> max;
    std::string hint;
};

struct AddonManifest {
    std::string id;
    std::string name;
    std::string version;
    std::string author;
    std::string description;
    std::string homepage;
    std::string scope;
    DeckAddon deck;
    DaemonAddon daemon;
    std::vector<AddonField> settings;
};

// The whole content of one "addon.json". Errors: a description and " at line L column C", e.g.
// "invalid type: integer `5`, expected a string at line 1 column 14", "duplicate field `id` at line 1 column 17".
Result<AddonManifest> read_addon_manifest(std::string_view bytes);

// The canonical text: two-space pretty JSON, every key in declaration order, no final line feed.
// Compact: the same keys with no white space, for a manifest whose pretty text is too large to read back.
enum class ManifestLayout { Pretty, Compact };
std::string write_addon_manifest(const AddonManifest& manifest, ManifestLayout layout = ManifestLayout::Pretty);

// The folder an addon with this id is installed in, one path component: the id trimmed and lower-cased,
// each character other than an ASCII letter, digit, "-", "." or "_" replaced by "-", then "-", "." and "_"
// removed from both ends. Error when nothing remains.
Result<std::string> addon_folder_name(std::string_view id);

}  // namespace trv
