/*
 * Turns what five desktop tools print about their screens into one list type, OutputInfo. The JSON
 * readers parse the text, reject an unexpected top level, then read each field through small
 * helpers that put a default in place of a missing or mistyped value, so one odd field does not
 * lose the listing. The xrandr reader works on lines and words and has no error result: it skips
 * what it does not recognise. The other functions look up one output's geometry or activity and
 * check names. No state is kept between calls.
 */
#include "monitor/lib/output_probes.hpp"

#include "trv/json_reader.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

namespace trv {

namespace {

using Json = nlohmann::json;

// The null that member() returns by reference, so it has to outlive every lookup. Being no object
// itself, it makes a chain such as member(member(a, "x"), "y") end in null instead of failing
// half-way.
const Json k_absent;

// A member of an object, or null when the value is no object or has no such member.
const Json& member(const Json& object, const char* key)
{
    // Must come before find(): an array or a number has no members to search, and callers pass in
    // values whose type they have not checked.
    if (!object.is_object())
        return k_absent;
    auto found = object.find(key);
    return found == object.end() ? k_absent : *found;
}

// Accepts integers only, so 1920.0, "1920" and -1 all give none. Too large a value is capped
// rather than refused: 5000000000 becomes 4294967295.
std::optional<uint32_t> as_unsigned(const Json& value)
{
    // The unsigned case goes first because is_number_integer() is true for unsigned values too,
    // and a value above the int64_t range would turn negative when read as signed.
    if (value.is_number_unsigned())
        return static_cast<uint32_t>(std::min<uint64_t>(value.get<uint64_t>(), std::numeric_limits<uint32_t>::max()));
    if (value.is_number_integer() && value.get<int64_t>() >= 0)
        return static_cast<uint32_t>(std::min<int64_t>(value.get<int64_t>(), std::numeric_limits<uint32_t>::max()));
    return std::nullopt;
}

// Saturates at both ends instead of wrapping: 3000000000 becomes 2147483647 and -3000000000
// becomes -2147483648. Fractions count as absent.
std::optional<int32_t> as_signed(const Json& value)
{
    if (value.is_number_unsigned())
        return static_cast<int32_t>(std::min<uint64_t>(value.get<uint64_t>(), std::numeric_limits<int32_t>::max()));
    if (value.is_number_integer())
        return static_cast<int32_t>(std::clamp<int64_t>(value.get<int64_t>(), std::numeric_limits<int32_t>::min(),
            std::numeric_limits<int32_t>::max()));
    return std::nullopt;
}

// Takes integers as well as fractions, so a scale written as 2 or 2.0 reads the same.
float as_number(const Json& value, float fallback) { return value.is_number() ? value.get<float>() : fallback; }
std::string as_text(const Json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }
bool is_true(const Json& value) { return value.is_boolean() && value.get<bool>(); }

Result<Json> read_probe_json(std::string_view text)
{
    JsonReadOptions options;
    options.texts = &k_json_record_errors;
    return parse_json(text, options);
}

Error wrong_shape(std::string_view tool) { return make_error(std::string(tool) + ": неожиданный JSON"); }

// An output counts as on when its logical width is above zero. Its size is then the logical one,
// after scaling: a 3840x2160 mode at scale 2 with a logical size of 1920x1080 is stored as
// 1920x1080. For an output that is off, the size comes from a mode, and is zero if there is no
// mode.
OutputInfo niri_output(const std::string& name, const Json& entry)
{
    const Json& logical = member(entry, "logical");
    auto logical_width = as_unsigned(member(logical, "width"));
    bool on = logical_width.value_or(0) != 0;
    const Json& modes = member(entry, "modes");
    const Json* mode = nullptr;
    if (modes.is_array() && !modes.empty()) {
        // current_mode is an index into modes. A null, missing or out-of-range index falls back to
        // the first mode, which the emptiness check above guarantees to exist.
        size_t index = as_unsigned(member(entry, "current_mode")).value_or(0);
        mode = index < modes.size() ? &modes[index] : &modes[0];
    }
    const Json& m = mode ? *mode : k_absent;
    auto logical_height = as_unsigned(member(logical, "height"));
    auto x = as_signed(member(logical, "x"));
    auto y = as_signed(member(logical, "y"));
    auto rate = as_unsigned(member(m, "refresh_rate"));
    OutputInfo out;
    out.name = name;
    // Trimming removes the joining space when make or model is absent.
    out.description = trim_copy(as_text(member(entry, "make")) + " " + as_text(member(entry, "model")));
    out.width = on ? *logical_width : as_unsigned(member(m, "width")).value_or(0);
    out.height = on && logical_height.value_or(0) != 0 ? *logical_height : as_unsigned(member(m, "height")).value_or(0);
    // The rate arrives in thousandths of a hertz: 59997 is stored as 59.997.
    out.refresh = rate ? static_cast<float>(*rate) / 1000.0f : 60.0f;
    out.x = x.value_or(0);
    out.y = y.value_or(0);
    out.scale = as_number(member(logical, "scale"), 1.0f);
    // x and y are still optionals here, and an absent one does not equal 0. An output without a
    // position is stored at 0,0 but is not taken for the primary one.
    out.primary = on && x == 0 && y == 0;
    out.enabled = on;
    out.virtual_output = is_virtual_output(name);
    return out;
}

// An xrandr offset: a signed decimal ("-1280", "0", "+5").
std::optional<int64_t> signed_decimal(std::string_view text)
{
    bool negative = text.starts_with('-');
    if (negative)
        text.remove_prefix(1);
    // The minus is already removed, so this refuses a doubled sign such as "-+5", while a plain
    // "+5" goes through.
    if (negative && text.starts_with('+'))
        return std::nullopt;
    auto value = parse_unsigned_decimal(text);
    // The limit is 2147483648, the magnitude of the lowest int32_t, so that "-2147483648" is
    // accepted. The same number without a minus also passes and is clamped later in
    // parse_xrandr_geometry.
    if (!value || *value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) + 1)
        return std::nullopt;
    return negative ? -static_cast<int64_t>(*value) : static_cast<int64_t>(*value);
}

// Refuses a number above the uint32_t range, unlike as_unsigned, which caps it: here a bad number
// means that the word is not a geometry.
std::optional<uint32_t> size_decimal(std::string_view text)
{
    auto value = parse_unsigned_decimal(text);
    if (!value || *value > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return static_cast<uint32_t>(*value);
}

}  // namespace

// The top level is an object keyed by output name, and its items come in key order, not in screen
// order. Outputs that are off stay in the list with enabled set to false; the other readers leave
// out those they find to be off.
Result<std::vector<OutputInfo>> parse_niri_outputs(std::string_view text)
{
    auto top = TRY(read_probe_json(text));
    if (!top.is_object())
        return wrong_shape("niri");
    std::vector<OutputInfo> outputs;
    for (const auto& [name, entry] : top.items())
        outputs.push_back(niri_output(name, entry));
    return outputs;
}

Result<std::vector<OutputInfo>> parse_hyprland_outputs(std::string_view text)
{
    auto top = TRY(read_probe_json(text));
    if (!top.is_array())
        return wrong_shape("hyprctl");
    std::vector<OutputInfo> outputs;
    for (const auto& monitor : top) {
        // Only an explicit true skips the monitor; a listing without this field keeps it.
        if (is_true(member(monitor, "disabled")))
            continue;
        OutputInfo out;
        out.name = as_text(member(monitor, "name"));
        out.description = as_text(member(monitor, "description"));
        out.width = as_unsigned(member(monitor, "width")).value_or(0);
        out.height = as_unsigned(member(monitor, "height")).value_or(0);
        out.refresh = as_number(member(monitor, "refreshRate"), 60.0f);
        auto x = as_signed(member(monitor, "x"));
        out.x = x.value_or(0);
        out.y = as_signed(member(monitor, "y")).value_or(0);
        out.scale = as_number(member(monitor, "scale"), 1.0f);
        // Focus alone is not enough: the focused monitor must also report x as 0, and a missing x
        // does not count as 0.
        out.primary = is_true(member(monitor, "focused")) && x == 0;
        out.virtual_output = is_virtual_output(out.name);
        outputs.push_back(std::move(out));
    }
    return outputs;
}

Result<std::vector<OutputInfo>> parse_sway_outputs(std::string_view text)
{
    auto top = TRY(read_probe_json(text));
    if (!top.is_array())
        return wrong_shape("swaymsg");
    std::vector<OutputInfo> outputs;
    for (const auto& element : top) {
        // Here a missing flag skips the output, the reverse of the Hyprland reader's test.
        if (!is_true(member(element, "active")))
            continue;
        const Json& rect = member(element, "rect");
        const Json& refresh = member(member(element, "current_mode"), "refresh");
        OutputInfo out;
        out.name = as_text(member(element, "name"));
        out.description = as_text(member(element, "make"));
        out.width = as_unsigned(member(rect, "width")).value_or(0);
        out.height = as_unsigned(member(rect, "height")).value_or(0);
        auto x = as_signed(member(rect, "x"));
        auto y = as_signed(member(rect, "y"));
        out.x = x.value_or(0);
        out.y = y.value_or(0);
        // Also thousandths of a hertz: 60000 gives 60.0, which is the default used when there is
        // no current mode.
        out.refresh = refresh.is_number() ? refresh.get<float>() / 1000.0f : 60.0f;
        out.scale = as_number(member(element, "scale"), 1.0f);
        out.primary = x == 0 && y == 0;
        out.virtual_output = is_virtual_output(out.name);
        outputs.push_back(std::move(out));
    }
    return outputs;
}

Result<std::vector<OutputInfo>> parse_kde_outputs(std::string_view text)
{
    auto top = TRY(read_probe_json(text));
    const Json& listed = member(top, "outputs");
    // Accepts both an object with an "outputs" array and a bare array. For a bare array member()
    // gives null, so the top level itself becomes the list; an object without that array then
    // fails the check below.
    const Json& list = listed.is_array() ? listed : top;
    if (!list.is_array())
        return wrong_shape("kscreen-doctor");
    std::vector<OutputInfo> outputs;
    for (const auto& element : list) {
        std::string name = as_text(member(element, "name"));
        const Json& enabled = member(element, "enabled");
        // A nameless entry could not be addressed later. A missing "enabled" counts as on.
        if (name.empty() || (enabled.is_boolean() && !enabled.get<bool>()))
            continue;
        const Json& geometry = member(element, "geometry");
        OutputInfo out;
        out.name = std::move(name);
        out.width = as_unsigned(member(geometry, "width")).value_or(0);
        out.height = as_unsigned(member(geometry, "height")).value_or(0);
        out.x = as_signed(member(geometry, "x")).value_or(0);
        out.y = as_signed(member(geometry, "y")).value_or(0);
        const Json& modes = member(element, "modes");
        if (modes.is_array()) {
            // The first mode marked current gives the refresh rate; with none marked, the record
            // keeps its 60 Hz default.
            auto current = std::find_if(modes.begin(), modes.end(), [](const Json& m) { return is_true(member(m, "current")); });
            if (current != modes.end())
                out.refresh = as_number(member(*current, "refreshRate"), 60.0f);
        }
        out.description = as_text(member(element, "description"));
        out.scale = as_number(member(element, "scale"), 1.0f);
        out.primary = is_true(member(element, "primary"));
        out.virtual_output = is_virtual_output(out.name);
        outputs.push_back(std::move(out));
    }
    return outputs;
}

// Splits at the first sign, then at the sign between the offsets. "1280x800+-1280+0" gives the
// size "1280x800" and the rest "-1280+0"; the next separator is at index 5 of the rest, so x is
// -1280 and y is 0. Ordinary words fail one of these steps, which lets parse_xrandr_outputs try
// word after word.
std::optional<OutputGeometry> parse_xrandr_geometry(std::string_view word)
{
    size_t sep = word.find('+');
    if (sep == std::string_view::npos)
        sep = word.find('-');
    if (sep == std::string_view::npos)
        return std::nullopt;
    std::string_view size = word.substr(0, sep);
    size_t times = size.find('x');
    if (times == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = word.substr(sep + 1);
    // Starts at 1 when x has its own minus; otherwise that minus would be taken for the separator
    // and x would be empty.
    size_t x_end = rest.find_first_of("+-", rest.starts_with('-') ? 1 : 0);
    if (x_end == std::string_view::npos)
        return std::nullopt;
    auto w = size_decimal(size.substr(0, times));
    auto h = size_decimal(size.substr(times + 1));
    auto x = signed_decimal(rest.substr(0, x_end));
    auto y = signed_decimal(rest.substr(x_end + 1));
    if (!w || !h || !x || !y)
        return std::nullopt;
    auto fit = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    };
    return OutputGeometry { fit(*x), fit(*y), *w, *h };
}

std::vector<OutputInfo> parse_xrandr_outputs(std::string_view text)
{
    std::vector<OutputInfo> outputs;
    for (std::string_view line : split_lines(text)) {
        // The leading space matters: "disconnected" contains "connected" but not " connected".
        if (line.find(" connected") == std::string_view::npos)
            continue;
        auto words = split_whitespace(line);
        if (words.empty())
            continue;
        OutputInfo out;
        out.name = std::string(words[0]);
        std::optional<OutputGeometry> geometry;
        // Starts after the name and stops at the first word that parses as a geometry, so
        // "primary" is noticed only ahead of it.
        for (size_t i = 1; i < words.size() && !geometry; ++i) {
            if (words[i] == "primary")
                out.primary = true;
            else
                geometry = parse_xrandr_geometry(words[i]);
        }
        // Connected but without a geometry means that the output shows nothing, so it is left out.
        if (!geometry)
            continue;
        out.x = geometry->x;
        out.y = geometry->y;
        out.width = geometry->width;
        out.height = geometry->height;
        out.virtual_output = is_virtual_output(out.name);
        outputs.push_back(std::move(out));
    }
    return outputs;
}

OutputGeometry output_geometry(const std::vector<OutputInfo>& outputs, std::string_view name)
{
    if (outputs.empty())
        return { 0, 0, 1280, 800 };
    auto found = std::find_if(outputs.begin(), outputs.end(), [&](const OutputInfo& o) { return o.name == name; });
    // front() is valid because the empty list has already returned. Among equal names the first
    // wins.
    const OutputInfo& o = found != outputs.end() ? *found : outputs.front();
    return { o.x, o.y, std::max<uint32_t>(o.width, 1), std::max<uint32_t>(o.height, 1) };
}

bool niri_output_active_in(std::string_view outputs_json, const std::string& name)
{
    auto top = read_probe_json(outputs_json);
    if (!top.ok())
        return false;
    const Json& width = member(member(member(*top, name.c_str()), "logical"), "width");
    // Text that is no JSON, an unknown output, a null "logical" and a fractional width all give
    // false. The unsigned branch keeps a huge width from turning negative.
    return width.is_number_integer() && (width.is_number_unsigned() ? width.get<uint64_t>() > 0 : width.get<int64_t>() > 0);
}

bool valid_output_name(std::string_view name)
{
    if (name.empty() || name.size() > 64 || name.front() == '-')
        return false;
    // Spelled-out ranges keep the answer independent of the locale, and bytes of non-ASCII letters
    // fail them.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
    });
}

std::string invalid_output_name_text(std::string_view name)
{
    // A refused name may hold arbitrary bytes, hence utf8_lossy before it joins the message.
    return "недопустимое имя выхода «" + utf8_lossy(name) + "»: разрешены латинские буквы, цифры и -_.:";
}

}  // namespace trv
