/*
 * Turns one Notify call into a stored record. notify_handler first does the work that needs no
 * shared state: it gets a picture from the hints or, failing that, from an icon file, and cleans
 * the texts. Then it takes the store lock and holds it through the choice of id, the repeat check,
 * the insertion and the file write. The helpers that change the store's id maps count on that lock
 * being held. The clock and the icon folders come in through NotifyEnv.
 */
#include "notifications/notify.hpp"

#include "notifications/markup.hpp"
#include "trv/files.hpp"
#include "trv/ids.hpp"
#include "trv/paths.hpp"
#include "trv/text.hpp"

#include <algorithm>

namespace trv {

namespace {

constexpr std::string_view k_system_app = "Система";
constexpr std::string_view k_icon_sizes[] = { "256x256", "128x128", "96x96", "64x64", "48x48" };
constexpr std::string_view k_image_hints[] = { "image-data", "image_data", "icon_data" };

// Scans the hints in arrival order, so the first of two equal keys wins. The pointer aims into the
// call and holds only while its hints stay unchanged.
const HintValue* find_hint(const NotifyCall& call, std::string_view key)
{
    for (const auto& [name, value] : call.hints) {
        if (name == key)
            return &value;
    }
    return nullptr;
}

uint8_t urgency_of(const NotifyCall& call)
{
    // A byte is taken as it is; of a uint32 only the low 8 bits count, so 258 becomes 2. A missing
    // hint or one of another type gives 0.
    const HintValue* hint = find_hint(call, "urgency");
    if (!hint)
        return 0;
    if (const auto* byte = std::get_if<uint8_t>(&hint->value))
        return *byte;
    if (const auto* number = std::get_if<uint32_t>(&hint->value))
        return static_cast<uint8_t>(*number & 0xFF);
    return 0;
}

// Only the first image hint present counts, usable or not.
std::optional<std::string> picture_from_hints(const NotifyCall& call)
{
    for (auto key : k_image_hints) {
        const HintValue* hint = find_hint(call, key);
        if (!hint)
            continue;
        // Scaled straight from the pixels: a PNG round trip in between is lossless and would change nothing.
        auto image = decode_image_hint(*hint);
        if (!image)
            return std::nullopt;
        // The size is copied out first because the image is moved in the same argument list, whose
        // evaluation order C++ leaves open.
        uint32_t width = image->width, height = image->height;
        return scaled_png(std::move(*image), width, height, k_hint_picture_limit);
    }
    return std::nullopt;
}

std::optional<std::string> picture_from_icon(std::string_view app_icon, const IconRoots& roots)
{
    for (const auto& path : icon_candidates(app_icon, roots)) {
        // Any local program may name any path: a FIFO or a device must neither block nor flood us.
        auto bytes = read_regular_file(path, k_icon_file_limit + 1);
        // The read asks for one byte more than the limit, so a file of exactly 8 MiB passes while
        // a longer one is seen to be over it. A candidate that fails here or does not decode only
        // moves the search on.
        if (!bytes.ok() || bytes->size() > k_icon_file_limit)
            continue;
        if (auto png = load_scaled_image(*bytes, k_icon_picture_limit))
            return png;
    }
    return std::nullopt;
}

std::string stored_text(std::string_view text) { return std::string(utf8_prefix(trim(text), k_notification_text_limit)); }

// Keys of the (key, label) pairs, an odd last entry counting as a key; empty keys and "default" left out.
std::vector<std::string> action_keys(const std::vector<std::string>& actions)
{
    std::vector<std::string> keys;
    for (size_t i = 0; i < actions.size(); i += 2) {
        if (!actions[i].empty() && actions[i] != "default")
            keys.push_back(actions[i]);
    }
    return keys;
}

// The action keys and the sender, for a later press of the notification. The caller holds the store lock.
void remember_call(NotificationStore& store, uint64_t id, const NotifyCall& call)
{
    // Each map is either set or erased, so a replacement under the same id does not keep the
    // earlier call's keys or sender.
    if (auto keys = action_keys(call.actions); keys.empty())
        store.actions_by_id.erase(id);
    else
        store.actions_by_id[id] = std::move(keys);
    if (call.sender && !call.sender->empty())
        store.sender_by_id[id] = *call.sender;
    else
        store.sender_by_id.erase(id);
}

void forget_id(NotificationStore& store, uint64_t id)
{
    store.actions_by_id.erase(id);
    store.sender_by_id.erase(id);
}

}  // namespace

NotifyEnv default_notify_env()
{
    return NotifyEnv { .now = [] { return now_ms(); }, .icons = IconRoots { .home = home_dir() } };
}

std::vector<std::filesystem::path> icon_candidates(std::string_view app_icon, const IconRoots& roots)
{
    std::string_view icon = trim(app_icon);
    if (icon.empty())
        return {};
    // An absolute path is the only candidate; the theme folders are not tried after it.
    if (icon.starts_with('/'))
        return { std::filesystem::path(icon) };
    std::string name(icon);
    if (name.size() >= 4 && (name.ends_with(".png") || name.ends_with(".xpm")))
        name.resize(name.size() - 4);
    std::string file = name + ".png";
    std::vector<std::filesystem::path> candidates;
    // Two roots with five sizes each give ten paths; pixmaps and, when known, the home folder add
    // one each. With the default roots "mail.xpm" is first sought as
    // /usr/share/icons/hicolor/256x256/apps/mail.png.
    for (const auto& root : { roots.share, roots.local_share }) {
        for (auto size : k_icon_sizes)
            candidates.push_back(root / "icons/hicolor" / size / "apps" / file);
    }
    candidates.push_back(roots.share / "pixmaps" / file);
    if (roots.home)
        candidates.push_back(*roots.home / ".local/share/icons/hicolor/128x128/apps" / file);
    return candidates;
}

uint32_t notify_handler(NotificationStore& store, const NotifyCall& call, const NotifyEnv& env)
{
    uint8_t urgency = call.hints.empty() ? 0 : urgency_of(call);
    auto picture = call.hints.empty() ? std::nullopt : picture_from_hints(call);
    if (!picture)
        picture = picture_from_icon(call.app_icon, env.icons);
    // Markup is stripped before the text is cut to the byte limit, since cutting first could split
    // a tag in two.
    std::string summary = stored_text(strip_markup(call.summary));
    std::string body = stored_text(strip_markup(call.body));
    std::string app = stored_text(call.app_name);

    std::lock_guard lock(store.mutex);
    if (!store.enabled)
        return 0;
    // The replaced record leaves the queue here and its successor joins at the back, so a
    // replacement becomes the newest record.
    if (call.replaces_id != 0)
        std::erase_if(store.items, [&](const Notification& n) { return n.id == call.replaces_id; });
    if (summary.empty() && body.empty()) {
        // A call without text can still have removed the record it replaces, and then the file
        // must follow.
        if (call.replaces_id != 0)
            save_notifications(store.path, store.items);
        return 0;
    }
    // A replacement keeps the id the caller named, and next_id moves past it if needed: with
    // next_id 7 and replaces_id 50 the record gets 50 and the next new one 51.
    uint64_t id = call.replaces_id != 0 ? call.replaces_id : store.next_id;
    store.next_id = std::max(store.next_id, id + 1);
    Notification record {
        .id = id,
        .app = app.empty() ? std::string(k_system_app) : std::move(app),
        .summary = std::move(summary),
        .body = std::move(body),
        .icon = stored_text(call.app_icon),
        .image = picture ? base64_encode(*picture) : std::string(),
        .urgency = urgency,
        .ts = env.now(),
        .has_actions = !call.actions.empty(),
    };
    // Replacements skip this check. For a repeat the id taken above stays unused, and the newest
    // record keeps its own keys and sender.
    if (call.replaces_id == 0 && repeats_newest(store, record))
        return static_cast<uint32_t>(store.items.back().id);
    remember_call(store, id, call);
    store.items.push_back(std::move(record));
    while (store.items.size() > k_notification_limit) {
        // The map entries go with the record, otherwise they would pile up for ids no longer
        // stored.
        forget_id(store, store.items.front().id);
        store.items.pop_front();
    }
    save_notifications(store.path, store.items);
    return static_cast<uint32_t>(id);
}

}  // namespace trv
