/*
 * Works out modes, positions and hint texts purely from the values passed in; it runs no tool and
 * writes no file. place_output serves both the real layout and output_hint_text, so the same
 * outputs and request give the same coordinates in both. pick_niri_mode reads niri's JSON listing
 * and answers with none whenever the listing is unusable.
 */
#include "monitor/lib/output_placement.hpp"

#include "trv/json_reader.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>

namespace trv {

namespace {

// Puts line breaks only between lines, with none at the end; an empty item becomes a blank line.
// The flag, unlike a test for empty text, would also keep an empty first line.
std::string join_lines(std::initializer_list<std::string> lines)
{
    std::string text;
    bool first = true;
    for (const auto& line : lines) {
        if (!first)
            text += '\n';
        text += line;
        first = false;
    }
    return text;
}

std::string text_of(int64_t number) { return std::to_string(number); }

}  // namespace

// Judges by name alone, ignoring case. The words match anywhere, so "HEADLESS-1" counts, while
// "wl-" and "trv-" count only at the start.
bool is_virtual_output(std::string_view name)
{
    if (name.empty())
        return false;
    std::string lower = ascii_lower(name);
    return lower.find("virtual") != std::string::npos || lower.find("headless") != std::string::npos
        || lower.find("vkms") != std::string::npos || lower.starts_with("wl-") || lower.starts_with("trv-");
}

std::optional<std::string> pick_niri_mode(std::string_view outputs_json, const std::string& output, uint32_t width, uint32_t height)
{
    auto parsed = parse_json(outputs_json);
    if (!parsed.ok())
        return std::nullopt;
    const nlohmann::json& top = parsed.value();
    if (!top.is_object())
        return std::nullopt;
    auto entry = top.find(output);
    if (entry == top.end() || !entry->is_object())
        return std::nullopt;
    auto found = entry->find("modes");
    if (found == entry->end() || !found->is_array() || found->empty())
        return std::nullopt;
    const nlohmann::json& modes = *found;
    // Reads a non-negative integer; a missing, negative, fractional or textual member gives the
    // fallback. The sign is tested before the value is read as unsigned, so -1 cannot turn into a
    // huge number.
    auto whole = [](const nlohmann::json& mode, const char* key, uint64_t fallback) {
        auto member = mode.find(key);
        if (member != mode.end() && member->is_number_integer() && (member->is_number_unsigned() || member->get<int64_t>() >= 0))
            return member->get<uint64_t>();
        return fallback;
    };
    int64_t wanted_w = width;
    int64_t wanted_h = height;
    struct Choice {
        uint64_t w, h, rate, cost, distance;
    };
    std::optional<Choice> best;
    for (const auto& mode : modes) {
        uint64_t w = mode.is_object() ? whole(mode, "width", 0) : 0;
        uint64_t h = mode.is_object() ? whole(mode, "height", 0) : 0;
        uint64_t rate = mode.is_object() ? whole(mode, "refresh_rate", 60000) : 60000;
        // An exact size costs 0; otherwise each side's difference is weighted by the other side.
        // For a wanted 1280x800, 1280x720 costs 80 x 1280 + 1000000 = 1102400 and 1024x768 costs
        // 256 x 800 + 32 x 1280 + 1000000 = 1245760, so 1280x720 wins.
        uint64_t cost = 0;
        if (static_cast<int64_t>(w) != wanted_w || static_cast<int64_t>(h) != wanted_h)
            cost = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(w) - wanted_w)) * std::max<uint64_t>(height, 1)
                + static_cast<uint64_t>(std::llabs(static_cast<int64_t>(h) - wanted_h)) * std::max<uint64_t>(width, 1) + 1000000;
        // Rates are in thousandths of a hertz, and the one nearest 60 Hz breaks a tie in size:
        // 59810 is 190 away and beats 74934. On a full tie the earlier mode stays. Comparing first
        // keeps the unsigned subtraction from wrapping.
        uint64_t distance = rate > 60000 ? rate - 60000 : 60000 - rate;
        if (!best || cost < best->cost || (cost == best->cost && distance < best->distance))
            best = Choice { w, h, rate, cost, distance };
    }
    // The list is not empty, so a best mode exists. The remainder is padded to three digits: 59810
    // becomes "59.810" and 60005 becomes "60.005". It never has more than three, so the pad count
    // cannot go below zero.
    std::string millis = std::to_string(best->rate % 1000);
    millis.insert(0, 3 - millis.size(), '0');
    return std::to_string(best->w) + "x" + std::to_string(best->h) + "@" + std::to_string(best->rate / 1000) + "." + millis;
}

std::pair<int32_t, int32_t> place_output(const std::vector<OutputInfo>& outputs, std::string_view name,
    uint32_t width, uint32_t height, MonitorPosition position)
{
    // Real, enabled outputs other than the one being placed are the reference. The pointers lead
    // into `outputs`, which must stay unchanged while they are used.
    std::vector<const OutputInfo*> refs;
    for (const auto& output : outputs) {
        if (output.name != name && output.enabled && !output.virtual_output)
            refs.push_back(&output);
    }
    // With no such output, disabled and virtual ones serve as reference too, still without the
    // output itself.
    if (refs.empty()) {
        for (const auto& output : outputs) {
            if (output.name != name)
                refs.push_back(&output);
        }
    }
    int64_t w = width;
    int64_t h = height;
    // With nothing to stand beside, the output is set off from the origin by its own size:
    // 1280x800 goes to 1280,0 for Right and Auto, and to -1280,0 for Left.
    if (refs.empty()) {
        switch (position) {
        case MonitorPosition::Left: return { static_cast<int32_t>(-w), 0 };
        case MonitorPosition::Above: return { 0, static_cast<int32_t>(-h) };
        case MonitorPosition::Below: return { 0, static_cast<int32_t>(h) };
        default: return { static_cast<int32_t>(w), 0 };
        }
    }
    // The anchor, the primary output or else the first, supplies only the coordinate along the
    // shared edge; the other one comes from the span of all the references.
    auto primary = std::find_if(refs.begin(), refs.end(), [](const OutputInfo* o) { return o->primary; });
    const OutputInfo& anchor = **(primary != refs.end() ? primary : refs.begin());
    int64_t min_x = std::numeric_limits<int64_t>::max();
    int64_t min_y = std::numeric_limits<int64_t>::max();
    int64_t max_right = std::numeric_limits<int64_t>::min();
    int64_t max_bottom = std::numeric_limits<int64_t>::min();
    // Sums are made in 64 bits, so a position plus a width cannot overflow. An output reported
    // with zero size counts as one pixel.
    for (const OutputInfo* o : refs) {
        min_x = std::min<int64_t>(min_x, o->x);
        min_y = std::min<int64_t>(min_y, o->y);
        max_right = std::max<int64_t>(max_right, int64_t { o->x } + std::max<uint32_t>(o->width, 1));
        max_bottom = std::max<int64_t>(max_bottom, int64_t { o->y } + std::max<uint32_t>(o->height, 1));
    }
    auto clamp32 = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    };
    // Beside a single 1920x1080 output at 0,0, a 1280x800 one goes to 1920,0 for Right and Auto,
    // -1280,0 for Left, 0,-800 for Above and 0,1080 for Below. With several outputs it goes past
    // the outermost edge, so it does not land on one of them.
    switch (position) {
    case MonitorPosition::Left: return { clamp32(min_x - w), anchor.y };
    case MonitorPosition::Above: return { anchor.x, clamp32(min_y - h) };
    case MonitorPosition::Below: return { anchor.x, clamp32(max_bottom) };
    default: return { clamp32(max_right), anchor.y };
    }
}

// These three values name no output that could appear in a configuration line, so the hint uses an
// example name instead.
std::string hint_output_name(std::string_view output)
{
    return output.empty() || output == "krfb" || output == "весь экран" ? "Virtual-1" : std::string(output);
}

std::string output_hint_text(const OutputHintRequest& request, const NiriFacts& niri)
{
    // The names bind by position, so their order must follow the fields of OutputHintRequest.
    auto& [compositor, output, width, height, fps, position, outputs] = request;
    std::string name = hint_output_name(output);
    // Uses the name shown in the hint, so an output already listed under it is not taken as its
    // own neighbour.
    auto [x, y] = place_output(outputs, name, width, height, position);
    std::string w = text_of(width);
    std::string h = text_of(height);
    std::string rate = text_of(std::max<uint32_t>(fps, 30));
    std::string px = text_of(x);
    std::string py = text_of(y);
    if (compositor == "niri") {
        // The virtual output needs only a name, size and rate, so the computed position does not
        // appear in this text.
        if (niri.virtual_outputs) {
            return join_lines({
                "# niri (biri): виртуальный выход",
                "niri msg create-virtual-output --name " + name + " --width " + w + " --height " + h + " --refresh-rate " + rate,
                "",
                "# Убрать выход:",
                "niri msg remove-virtual-output " + name,
                "",
                "# Демон делает это сам при запуске и остановке экрана;",
                "# вручную достаточно одной команды выше.",
            });
        }
        std::string mode = niri.mode.value_or(w + "x" + h + "@" + text_of(fps) + ".000");
        return join_lines({
            "# niri: ~/.config/niri/config.kdl",
            "output \"" + name + "\" {",
            "    mode \"" + mode + "\"",
            "    scale 1.0",
            "    position x=" + px + " y=" + py,
            "}",
            "",
            "# Один раз загрузить VKMS:",
            "sudo modprobe vkms num_outputs=1",
            "",
            "# Чтобы виртуальный экран появлялся после перезагрузки:",
            "# /etc/modules-load.d/torvaline.conf → vkms",
            "# /etc/modprobe.d/torvaline.conf → options vkms num_outputs=1",
            "",
            "# Настоящий доп. монитор без VKMS даёт biri:",
            "# paru -S biri-altinstall-git, затем войти в сессию biri",
        });
    }
    if (compositor == "hyprland") {
        // Shared by the file line and the command so the two cannot differ, for example
        // "Virtual-1,1280x800@60,1920x0,1", where the last field is the scale.
        std::string monitor_line = name + "," + w + "x" + h + "@" + rate + "," + px + "x" + py + ",1";
        return join_lines({
            "# Hyprland: ~/.config/hypr/hyprland.conf",
            "monitor=" + monitor_line,
            "",
            "# Или одной командой:",
            "hyprctl output create headless",
            "hyprctl keyword monitor " + monitor_line,
        });
    }
    if (compositor == "kde") {
        return join_lines({
            "# KDE Plasma",
            "# 1. Установите krfb:",
            "sudo pacman -S krfb",
            "",
            "# 2. Виртуальный монитор " + w + "x" + h + " создаётся автоматически при запуске",
            "#    «Дополнительного монитора» в Torvaline.",
            "# 3. В «Параметрах системы → Экран» расположите его справа от основного.",
        });
    }
    if (compositor == "x11") {
        // xrandr finds a mode by its name, so the three commands must repeat exactly the same
        // text, such as 1280x800_60.
        std::string mode = w + "x" + h + "_" + rate;
        return join_lines({
            "# X11",
            "xrandr --newmode \"" + mode + "\" ...",
            "xrandr --addmode " + name + " \"" + mode + "\"",
            "xrandr --output " + name + " --mode \"" + mode + "\" --right-of HDMI-1",
        });
    }
    if (compositor == "gnome") {
        return join_lines({
            "# GNOME Wayland",
            "# Дополнительный монитор создаётся через VKMS:",
            "sudo modprobe vkms num_outputs=1",
            "# Затем добавьте выход " + w + "x" + h + " в «Настройки → Дисплеи».",
        });
    }
    // Reached for every compositor name not matched above, the empty one included.
    return join_lines({
        "# Универсальный вариант",
        "# Создайте выход " + w + "x" + h + " средствами композитора и выберите его здесь.",
        "# Для зеркала достаточно grim или spectacle.",
    });
}

}  // namespace trv
