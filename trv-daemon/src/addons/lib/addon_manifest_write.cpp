/*
 * Builds the canonical text of an AddonManifest. write_addon_manifest fills one ordered JSON tree,
 * taking each nested record from its own helper, and turns the finished tree into text in a single
 * dump. The tree keeps keys in the order of their first assignment, so the order of the statements
 * is the order of the output.
 */
#include "addons/lib/addon_manifest.hpp"

#include <cmath>

namespace trv {

namespace {

using Ordered = nlohmann::ordered_json;

// The action as its own writer lays it out, embedded in the manifest's document.
Ordered action_json(const Action& action)
{
    // The action's text is parsed back so that it nests as a value instead of a quoted string. The
    // last argument turns a parse failure into a discarded value rather than an exception; the
    // action then shrinks to its "kind".
    Ordered value = Ordered::parse(action_json_text(action), nullptr, false);
    if (value.is_discarded())
        return Ordered { { "kind", std::string(action_kind(action)) } };
    return value;
}

Ordered optional_number(const std::optional<double>& number)
{
    // JSON has no infinity or NaN, so those become null like an absent number. The key is still
    // written: an unset min gives "min": null.
    if (!number || !std::isfinite(*number))
        return nullptr;
    return *number;
}

Ordered tile_json(const AddonTile& tile)
{
    Ordered out;
    out["title"] = tile.title;
    out["subtitle"] = tile.subtitle;
    out["icon"] = tile.icon;
    out["accent"] = tile.accent;
    out["action"] = action_json(tile.action);
    return out;
}

Ordered deck_json(const DeckAddon& deck)
{
    Ordered out;
    out["theme"] = deck.theme;
    out["clock"] = deck.clock;
    // A fresh JSON value is null, so an explicit array is needed for an addon without tiles to
    // write []. "sounds" below starts as {} for the same reason.
    out["tiles"] = Ordered::array();
    for (const auto& tile : deck.tiles)
        out["tiles"].push_back(tile_json(tile));
    out["sounds"] = Ordered::object();
    for (const auto& [key, sound] : deck.sounds)
        out["sounds"][key] = sound;
    out["extra_css"] = deck.extra_css;
    return out;
}

Ordered daemon_json(const DaemonAddon& daemon)
{
    Ordered actions = Ordered::array();
    for (const auto& action : daemon.actions) {
        Ordered out;
        out["id"] = action.id;
        out["label"] = action.label;
        out["description"] = action.description;
        out["confirm"] = action.confirm;
        out["action"] = action_json(action.action);
        actions.push_back(std::move(out));
    }
    Ordered out;
    out["actions"] = std::move(actions);
    return out;
}

Ordered setting_json(const AddonField& field)
{
    Ordered out;
    out["key"] = field.key;
    out["label"] = field.label;
    out["kind"] = field.kind;
    // A generic value keeps its keys in ascending byte order; floating values that are not finite become null.
    out["default"] = Ordered(field.default_value);
    out["options"] = field.options;
    out["min"] = optional_number(field.min);
    out["max"] = optional_number(field.max);
    out["hint"] = field.hint;
    return out;
}

}  // namespace

std::string write_addon_manifest(const AddonManifest& manifest, ManifestLayout layout)
{
    Ordered out;
    out["id"] = manifest.id;
    out["name"] = manifest.name;
    out["version"] = manifest.version;
    out["author"] = manifest.author;
    out["description"] = manifest.description;
    out["homepage"] = manifest.homepage;
    out["scope"] = manifest.scope;
    out["deck"] = deck_json(manifest.deck);
    out["daemon"] = daemon_json(manifest.daemon);
    out["settings"] = Ordered::array();
    for (const auto& field : manifest.settings)
        out["settings"].push_back(setting_json(field));
    // Texts read from JSON are valid UTF-8; anything else is replaced rather than refused.
    int indent = layout == ManifestLayout::Pretty ? 2 : -1;
    return out.dump(indent, ' ', false, Ordered::error_handler_t::replace);
}

}  // namespace trv
