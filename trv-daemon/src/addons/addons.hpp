// The installed addons as the status snapshot sees them: one folder per addon under
// config_dir()/"addons", each with its "addon.json" manifest, read afresh on every call (no cache, no lock:
// a manifest being rewritten may be left out of one listing). Any thread may call these.
#pragma once

#include "trv/action.hpp"
#include "trv/json_writer.hpp"
#include "trv/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

struct AddonAction {
    std::string id;
    std::string label;
    std::string description;
    bool confirm = false;  // the client asks before running it
    Action action;         // none when the manifest gives no "action"
};

struct AddonTile {
    std::string title;
    std::string subtitle;
    std::string icon;
    std::string accent;
    Action action;  // run by the deck, never here
};

struct AddonManifest {
    std::string id;
    std::string name;
    std::string version;
    std::string description;
    std::string scope;
    std::string deck_theme;  // a style sheet file of the addon folder
    std::string deck_clock;
    std::vector<AddonTile> deck_tiles;
    std::vector<AddonAction> daemon_actions;
};

struct AddonActionSummary {
    std::string id;
    std::string label;
    std::string description;
    bool confirm = false;
};

struct AddonSummary {
    std::string id;
    std::string name;
    std::string version;
    std::string description;
    std::string scope;
    bool enabled = false;
    std::vector<AddonActionSummary> actions;
    uint32_t tiles = 0;
    bool has_theme = false;
    bool has_clock = false;
};

// Reads one "addon.json". Every key may be missing; a value of the wrong type, a key repeated inside a
// record or text after the document rejects it.
Result<AddonManifest> read_addon_manifest(std::string_view bytes);

// The manifests of every folder of the addons folder that holds a readable, valid "addon.json", sorted by
// lower-cased name; a blank id is replaced by the folder's name. An unreadable addons folder: none.
std::vector<AddonManifest> list_addons();

// The first addon, in the order the addons folder lists them, whose id is `id` byte for byte. Every call
// reads all manifests afresh.
std::optional<AddonManifest> find_addon(std::string_view id);

// The status record of one addon; it is enabled when its id is exactly one of `enabled_ids`.
AddonSummary summarize_addon(const AddonManifest& manifest, const std::vector<std::string>& enabled_ids);

void write_json(JsonWriter& writer, const AddonActionSummary& action);
void write_json(JsonWriter& writer, const AddonSummary& addon);

}  // namespace trv
