/*
 * Turns the printed output of bluetoothctl and upower into small structs, maps and numbers. Output
 * is cut into lines, which are recognised by a prefix, a marker or the key before the first colon,
 * and lines that match nothing are skipped. split_device_blocks cuts a long answer into texts of
 * the kind parse_device_details reads, and upower_device_key builds the keys under which
 * parse_upower_devices files its paths. A number that is malformed or out of range becomes an
 * empty optional.
 */
#include "bluetooth/lib/bluetooth_parse.hpp"

#include "trv/text.hpp"

#include <limits>

namespace trv {

namespace {

// The length of the white space character at text[i], or 0 when none starts there.
size_t space_length_at(std::string_view text, size_t i)
{
    // The length is clipped to the text, so a multi-byte character cut off at the end is not
    // counted past it.
    size_t length = std::min(utf8_sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
    return trim(text.substr(i, length)).empty() ? length : 0;
}

// The first word of the text, words being separated by white space.
std::string_view first_word(std::string_view text)
{
    text = trim(text);
    for (size_t i = 0; i < text.size(); ++i) {
        if (space_length_at(text, i) != 0)
            return text.substr(0, i);
    }
    return text;
}

// The trimmed text after `prefix` when the line starts with it.
std::optional<std::string_view> value_after(std::string_view line, std::string_view prefix)
{
    if (!line.starts_with(prefix))
        return std::nullopt;
    return trim(line.substr(prefix.size()));
}

std::optional<uint8_t> small_unsigned(std::string_view text)
{
    // A value above 255 is absent rather than wrapped or capped: "300" gives nothing.
    auto number = parse_unsigned_decimal(text);
    if (!number || *number > 255)
        return std::nullopt;
    return static_cast<uint8_t>(*number);
}

std::optional<int32_t> parse_signed_32(std::string_view text)
{
    bool negative = text.starts_with('-');
    if (negative || text.starts_with('+'))
        text.remove_prefix(1);
    // Only one sign is allowed, so "-+5" and a lone "-" give nothing.
    if (text.empty() || text.starts_with('+'))
        return std::nullopt;
    auto magnitude = parse_unsigned_decimal(text);
    // The limit is 2147483648, the magnitude of the lowest int32_t; positive numbers stop one
    // below it. The sign is applied in 64 bits because that magnitude does not fit in int32_t.
    constexpr uint64_t k_limit = uint64_t { std::numeric_limits<int32_t>::max() } + 1;
    if (!magnitude || *magnitude > (negative ? k_limit : k_limit - 1))
        return std::nullopt;
    return static_cast<int32_t>(negative ? -static_cast<int64_t>(*magnitude) : static_cast<int64_t>(*magnitude));
}

std::optional<uint8_t> capped_at_100(std::optional<uint8_t> value)
{
    if (value && *value > 100)
        return uint8_t { 100 };
    return value;
}

}  // namespace

bool is_bluetooth_address(std::string_view text)
{
    if (text.size() != 17)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // Positions 2, 5, 8, 11 and 14 hold the colons; the other twelve must be hexadecimal
        // digits.
        bool separator = i % 3 == 2;
        if (separator ? text[i] != ':' : hex_digit_value(text[i]) < 0)
            return false;
    }
    return true;
}

bool is_yes(std::string_view value) { return ascii_lower(trim(value)) == "yes"; }

AdapterListing parse_adapter_listing(std::string_view output)
{
    AdapterListing listing;
    for (std::string_view raw : split_lines(output)) {
        std::string_view line = trim(raw);
        if (auto rest = value_after(line, "Controller ")) {
            listing.controller = std::string(first_word(*rest));
        } else if (auto powered = value_after(line, "Powered:")) {
            listing.powered = is_yes(*powered);
        } else if (auto discovering = value_after(line, "Discovering:")) {
            listing.discovering = is_yes(*discovering);
        } else if (line.starts_with("Device ")) {
            std::string_view rest = line.substr(7);
            size_t space = rest.find(' ');
            std::string_view address = trim(rest.substr(0, space));
            // Without a space the whole rest is the address and the name is empty. The check is
            // needed because npos + 1 wraps to 0, which would make the address the name as well.
            std::string_view name = space == std::string_view::npos ? std::string_view() : trim(rest.substr(space + 1));
            if (is_bluetooth_address(address))
                listing.devices.push_back({ std::string(address), std::string(name) });
        }
    }
    return listing;
}

std::map<std::string, std::string> split_device_blocks(std::string_view output)
{
    std::map<std::string, std::string> blocks;
    // Points into the map; std::map keeps its elements in place, so later insertions do not
    // invalidate it. While it is null, lines before the first device are dropped.
    std::string* current = nullptr;
    for (std::string_view raw : split_lines(output)) {
        std::string_view line = trim(raw);
        if (line.starts_with("Device ")) {
            std::string address(first_word(line.substr(7)));
            // A line with a bad or already seen address opens nothing and is added as plain text
            // to the block now open.
            if (is_bluetooth_address(address) && !blocks.contains(address)) {
                current = &blocks[address];
                continue;
            }
        }
        if (current) {
            current->append(line);
            current->push_back('\n');
        }
    }
    return blocks;
}

DeviceDetails parse_device_details(std::string_view block)
{
    DeviceDetails details;
    for (std::string_view line : split_lines(block)) {
        // Only the first colon splits the line, so a name such as "Desk: left" keeps its own
        // colon. When a key repeats, the later line wins.
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view key = trim(line.substr(0, colon));
        std::string_view value = trim(line.substr(colon + 1));
        if ((key == "Name" || key == "Alias") && !value.empty())
            details.name = std::string(value);
        else if (key == "Icon")
            details.icon = std::string(value);
        else if (key == "RSSI")
            details.rssi = parse_signed_32(value);
        else if (key == "Paired")
            details.paired = is_yes(value);
        else if (key == "Trusted")
            details.trusted = is_yes(value);
        else if (key == "Blocked")
            details.blocked = is_yes(value);
        else if (key == "Connected")
            details.connected = is_yes(value);
        else if (key == "Battery Percentage")
            details.battery = parse_battery_percentage(value);
    }
    return details;
}

std::optional<uint8_t> parse_battery_percentage(std::string_view value)
{
    size_t open = value.find('(');
    if (open != std::string_view::npos) {
        size_t close = value.find(')', open + 1);
        if (close != std::string_view::npos) {
            // For "0x5a (90)" the brackets stand at 5 and 8, so the two characters "90" are read.
            // If the bracketed text is no number, the whole value is tried below.
            if (auto inner = small_unsigned(trim(value.substr(open + 1, close - open - 1))))
                return capped_at_100(inner);
        }
    }
    // The cap applies after the range check: "120%" gives 100, while "300%" gives nothing.
    return capped_at_100(parse_percent_number(value));
}

std::optional<uint8_t> parse_percent_number(std::string_view text)
{
    while (text.ends_with('%'))
        text.remove_suffix(1);
    return small_unsigned(text);
}

bool info_says_paired(std::string_view output)
{
    for (std::string_view line : split_lines(output)) {
        if (auto value = value_after(trim(line), "Paired:"); value && is_yes(*value))
            return true;
    }
    return false;
}

std::string upower_device_key(std::string_view address)
{
    std::string key = "dev_";
    for (char ch : address)
        key.push_back(ch == ':' ? '_' : ch);
    return key;
}

std::map<std::string, std::string> parse_upower_devices(std::string_view output)
{
    std::map<std::string, std::string> paths;
    for (std::string_view raw : split_lines(output)) {
        std::string_view line = trim(raw);
        size_t start = line.find("dev_");
        if (start == std::string_view::npos)
            continue;
        std::string_view rest = line.substr(start + 4);
        // A path ending in "headset_dev_00_11_22_33_44_55" gets the key "dev_00_11_22_33_44_55",
        // the same form upower_device_key builds. The key stops before a second "dev_", and a
        // repeated key keeps the last path.
        std::string key = "dev_" + std::string(rest.substr(0, rest.find("dev_")));
        paths[key] = std::string(line);
    }
    return paths;
}

std::optional<uint8_t> parse_upower_percentage(std::string_view output)
{
    for (std::string_view line : split_lines(output)) {
        // The first such line decides: if its value is unreadable, later ones are not tried.
        if (auto value = value_after(trim(line), "percentage:"))
            return parse_percent_number(*value);
    }
    return std::nullopt;
}

}  // namespace trv
