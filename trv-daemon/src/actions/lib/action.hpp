// The configurable action of addon manifests: fifteen variants whose order (the tag) is fixed, their JSON
// reading (object or array form) with the record reader's fault texts, the indented writer and the copy.
// Pure values and functions; any thread.
#pragma once

#include "trv/result.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace trv {

// Header name to value, names in ascending byte order (two names differing in case are two entries).
using ActionHeaders = std::map<std::string, std::string>;

struct Action {
    struct None {
        bool operator==(const None&) const = default;
    };
    struct Shell {
        std::string command;
        bool operator==(const Shell&) const = default;
    };
    struct Launch {
        std::string target;
        bool operator==(const Launch&) const = default;
    };
    struct Volume {
        int32_t delta = 0;  // percent
        bool operator==(const Volume&) const = default;
    };
    struct VolumeSet {
        uint8_t percent = 0;  // not capped at 100 here
        bool operator==(const VolumeSet&) const = default;
    };
    struct Mute {
        bool operator==(const Mute&) const = default;
    };
    struct Brightness {
        int32_t delta = 0;  // percent
        bool operator==(const Brightness&) const = default;
    };
    struct BrightnessSet {
        uint8_t percent = 0;
        bool operator==(const BrightnessSet&) const = default;
    };
    struct Media {
        std::string command;
        bool operator==(const Media&) const = default;
    };
    struct Key {
        std::string combo;
        bool operator==(const Key&) const = default;
    };
    struct Page {
        std::string page;
        bool operator==(const Page&) const = default;
    };
    struct Remote {
        std::optional<std::string> host;
        std::string command;
        bool operator==(const Remote&) const = default;
    };
    struct Ha {
        std::optional<std::string> host;
        std::string domain;
        std::string service;
        std::string entity;
        nlohmann::json data;  // null when absent; objects keep one value per key, keys in byte order
        bool operator==(const Ha& other) const;
    };
    struct Url {
        std::string url;
        bool operator==(const Url&) const = default;
    };
    struct Http {
        std::string method = "GET";
        std::string url;
        ActionHeaders headers;
        std::string body;
        bool operator==(const Http&) const = default;
    };

    // The alternative's index is the tag (0 none … 14 http); the runner switches on it in this order.
    using Variant = std::variant<None, Shell, Launch, Volume, VolumeSet, Mute, Brightness, BrightnessSet, Media, Key,
        Page, Remote, Ha, Url, Http>;

    Variant variant;  // default: none

    bool operator==(const Action&) const = default;
};

// The "kind" texts in tag order.
constexpr std::array<std::string_view, 15> k_action_kinds = { "none", "shell", "launch", "volume", "volume_set",
    "mute", "brightness", "brightness_set", "media", "key", "page", "remote", "ha", "url", "http" };

inline size_t action_tag(const Action& action) { return action.variant.index(); }
inline std::string_view action_kind(const Action& action) { return k_action_kinds[action.variant.index()]; }

// One Action from a parsed value: an object tagged by "kind" (other members matched to the variant's
// fields, unknown ones ignored) or an array [kind, fields in declaration order…]. The error has no
// position: the reader of the enclosing document appends its " at line L column C". Repeated keys are
// the parser's to refuse (DuplicateKeys::RefuseInRecords with the action object named a record), since
// a parsed object has already kept only the last of them.
Result<Action> read_action(const nlohmann::json& value);

// One Action as a whole JSON document, repeated keys of the action object refused; every error ends
// with " at line L column C".
Result<Action> read_action_json(std::string_view text);

// Appends the Action as the value of a key already written at `depth` (two spaces per level) in an
// indented document: "{", one member per line at depth + 1 ("kind" first, then every field, defaults
// included), "}" at `depth`.
void write_action_json(std::string& out, const Action& action, size_t depth);

// The Action as an indented document of its own (depth 0), without a trailing line feed.
std::string action_json_text(const Action& action);

Action clone_action(const Action& action);

}  // namespace trv
