/*
 * Reads an Action from JSON, given either as an object with a "kind" member or as an array whose
 * first element is the tag. read_tag turns the tag into an index, and read_fields turns that index
 * into a variant type. The FieldRow table of that type then drives both forms, by name for objects
 * and by position for arrays. k_action_kinds, k_variant_names and the alternatives of
 * Action::Variant must keep the same order, because one index serves all three.
 */
#include "actions/lib/action.hpp"

#include "trv/config_enums.hpp"
#include "trv/json_fields.hpp"
#include "trv/json_reader.hpp"
#include "trv/json_writer.hpp"

#include <limits>
#include <span>

namespace trv {

namespace {

using Json = nlohmann::json;

// What a field left out means: a fault, none in the object form only (an optional text must still hold
// its place, as null, in the array form), or the field's own default in both forms.
enum class Absent { Fails, NoneInObject, Defaults };

// Ties a field's JSON name to the function that stores it and to the meaning of its absence. A
// plain function pointer is enough because the lambdas in the tables capture nothing.
template<typename Variant>
struct FieldRow {
    std::string_view name;
    Result<void> (*read)(const Json& value, Variant& out);
    Absent absent = Absent::Fails;
};

Result<void> read_text(const Json& value, std::string& out)
{
    out = TRY(json_string_field(value));
    return {};
}

// Null means no text, which lets the array form keep the place of an unset field.
Result<void> read_optional_text(const Json& value, std::optional<std::string>& out)
{
    if (value.is_null()) {
        out.reset();
        return {};
    }
    out = TRY(json_string_field(value));
    return {};
}

Result<void> read_i32(const Json& value, int32_t& out)
{
    if (!value.is_number_integer())
        return make_error(json_invalid_type(value, "i32"));
    // Unsigned values are compared as unsigned: 18446744073709551615 read as int64_t would turn
    // into -1 and pass the range check.
    bool in_range = value.is_number_unsigned()
        ? value.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
        : value.get<int64_t>() >= std::numeric_limits<int32_t>::min()
            && value.get<int64_t>() <= std::numeric_limits<int32_t>::max();
    if (!in_range)
        return make_error("invalid value: integer `" + value.dump() + "`, expected i32");
    out = static_cast<int32_t>(value.get<int64_t>());
    return {};
}

Result<void> read_u8(const Json& value, uint8_t& out)
{
    out = TRY(json_u8_field(value));
    return {};
}

// Stops at the first header that is not a string; the half-filled map is then discarded along with
// the variant being read.
Result<void> read_headers(const Json& value, ActionHeaders& out)
{
    if (!value.is_object())
        return make_error(json_invalid_type(value, "a map"));
    out.clear();
    for (const auto& [name, header] : value.items())
        out[name] = TRY(json_string_field(header));
    return {};
}

// One table per variant, in declaration order, which is also the position order of the array form.
template<typename Variant>
std::span<const FieldRow<Variant>> fields_of();

// The one name is both the JSON field and the C++ member, so renaming a member changes the
// accepted format.
#define TRV_FIELD(Variant, name, reader, absent) \
    FieldRow<Action::Variant> { #name, [](const Json& v, Action::Variant& out) { return reader(v, out.name); }, absent }

// With no rows, the object form needs nothing but its kind, and the array form may hold nothing
// but its tag.
template<>
std::span<const FieldRow<Action::None>> fields_of() { return {}; }
template<>
std::span<const FieldRow<Action::Mute>> fields_of() { return {}; }

// For variants with a single required field. The table is static because the returned span only
// points at it.
#define TRV_ONE_FIELD(Variant, name, reader)                                                            \
    template<>                                                                                         \
    std::span<const FieldRow<Action::Variant>> fields_of()                                             \
    {                                                                                                  \
        static const FieldRow<Action::Variant> k_rows[] = { TRV_FIELD(Variant, name, reader, Absent::Fails) }; \
        return k_rows;                                                                                 \
    }

TRV_ONE_FIELD(Shell, command, read_text)
TRV_ONE_FIELD(Launch, target, read_text)
TRV_ONE_FIELD(Volume, delta, read_i32)
TRV_ONE_FIELD(VolumeSet, percent, read_u8)
TRV_ONE_FIELD(Brightness, delta, read_i32)
TRV_ONE_FIELD(BrightnessSet, percent, read_u8)
TRV_ONE_FIELD(Media, command, read_text)
TRV_ONE_FIELD(Key, combo, read_text)
TRV_ONE_FIELD(Page, page, read_text)
TRV_ONE_FIELD(Url, url, read_text)

#undef TRV_ONE_FIELD

template<>
std::span<const FieldRow<Action::Remote>> fields_of()
{
    static const FieldRow<Action::Remote> k_rows[] = {
        TRV_FIELD(Remote, host, read_optional_text, Absent::NoneInObject),
        TRV_FIELD(Remote, command, read_text, Absent::Fails),
    };
    return k_rows;
}

template<>
std::span<const FieldRow<Action::Ha>> fields_of()
{
    // In the array form host still takes the first place after the tag, as null when unset. The
    // data row stores any JSON unchanged, null included, so it needs no typed reader.
    static const FieldRow<Action::Ha> k_rows[] = {
        TRV_FIELD(Ha, host, read_optional_text, Absent::NoneInObject),
        TRV_FIELD(Ha, domain, read_text, Absent::Fails),
        TRV_FIELD(Ha, service, read_text, Absent::Fails),
        TRV_FIELD(Ha, entity, read_text, Absent::Fails),
        { "data", [](const Json& v, Action::Ha& out) -> Result<void> { out.data = v; return {}; }, Absent::Defaults },
    };
    return k_rows;
}

template<>
std::span<const FieldRow<Action::Http>> fields_of()
{
    // Fields marked Defaults keep the value of a default-constructed Http when left out. In the
    // array form only trailing ones can be, so method must be given there to reach url.
    static const FieldRow<Action::Http> k_rows[] = {
        TRV_FIELD(Http, method, read_text, Absent::Defaults),
        TRV_FIELD(Http, url, read_text, Absent::Fails),
        TRV_FIELD(Http, headers, read_headers, Absent::Defaults),
        TRV_FIELD(Http, body, read_text, Absent::Defaults),
    };
    return k_rows;
}

#undef TRV_FIELD

// Indexed by tag for the array form's length errors.
constexpr std::string_view k_variant_names[] = { "None", "Shell", "Launch", "Volume", "VolumeSet", "Mute",
    "Brightness", "BrightnessSet", "Media", "Key", "Page", "Remote", "Ha", "Url", "Http" };

// The noun follows directly, so it must bring its own leading space.
std::string elements_text(size_t count, std::string_view noun)
{
    return std::to_string(count) + (count == 1 ? " element" : " elements") + std::string(noun);
}

// Conversions first, in field order, then the fields no member gave: a value of the wrong type is
// reported before a missing field, as a reader that sees the members one by one would.
template<typename Variant>
Result<Action> read_object_fields(const Json& object)
{
    Variant out;
    auto rows = fields_of<Variant>();
    // Walks the rows rather than the members, so members that match no row, "kind" among them, are
    // ignored.
    for (const auto& row : rows) {
        if (auto member = object.find(row.name); member != object.end())
            TRY_VOID(row.read(*member, out));
    }
    for (const auto& row : rows) {
        if (row.absent == Absent::Fails && !object.contains(row.name))
            return make_error("missing field `" + std::string(row.name) + "`");
    }
    return Action { std::move(out) };
}

template<typename Variant>
Result<Action> read_array_fields(const Json& array, size_t tag)
{
    Variant out;
    auto rows = fields_of<Variant>();
    // Leaves out the tag at index 0. read_action has already refused an empty array, so this
    // cannot wrap around.
    size_t given = array.size() - 1;
    // A missing place is a fault unless the field has a default, and i is then the number of
    // fields found. A Remote array with only its tag fails with "invalid length 0, expected struct
    // variant Action::Remote with 2 elements".
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i < given) {
            TRY_VOID(rows[i].read(array[i + 1], out));
        } else if (rows[i].absent != Absent::Defaults) {
            return make_error("invalid length " + std::to_string(i) + ", expected struct variant Action::"
                + std::string(k_variant_names[tag]) + " with " + elements_text(rows.size(), ""));
        }
    }
    // Checked last, so a wrong type in a known place is reported before surplus elements.
    if (given > rows.size())
        return make_error("invalid length " + std::to_string(given) + ", expected "
            + elements_text(rows.size(), " in sequence"));
    return Action { std::move(out) };
}

Result<size_t> read_tag(const Json& value)
{
    if (!value.is_string())
        return make_error(json_invalid_type(value, "variant identifier"));
    const auto& name = value.get_ref<const std::string&>();
    for (size_t tag = 0; tag < k_action_kinds.size(); ++tag) {
        if (k_action_kinds[tag] == name)
            return tag;
    }
    return make_error(unknown_variant_text(name, k_action_kinds));
}

// Turns the runtime tag into a compile-time type by counting Tag up from 0 until the two match.
// For tag 2, the first two instantiations pass the call on and the third reads the fields.
template<size_t Tag = 0>
Result<Action> read_fields(size_t tag, const Json& value)
{
    if constexpr (Tag < std::variant_size_v<Action::Variant>) {
        using Variant = std::variant_alternative_t<Tag, Action::Variant>;
        if (tag != Tag)
            return read_fields<Tag + 1>(tag, value);
        return value.is_array() ? read_array_fields<Variant>(value, Tag) : read_object_fields<Variant>(value);
    } else {
        // Ends the recursion; reached only if k_action_kinds has more entries than the variant has
        // alternatives.
        return make_error("unknown tag");
    }
}

}  // namespace

bool Action::Ha::operator==(const Ha& other) const
{
    return host == other.host && domain == other.domain && service == other.service && entity == other.entity
        && data == other.data;
}

// The tag is settled before any field is read, so an unknown kind is reported ahead of wrong or
// missing fields.
Result<Action> read_action(const Json& value)
{
    if (value.is_object()) {
        auto kind = value.find("kind");
        if (kind == value.end())
            return make_error("missing field `kind`");
        return read_fields(TRY(read_tag(*kind)), value);
    }
    if (value.is_array()) {
        if (value.empty())
            return make_error("missing field `kind`");
        return read_fields(TRY(read_tag(value[0])), value);
    }
    return make_error(json_invalid_type(value, "internally tagged enum Action"));
}

Result<Action> read_action_json(std::string_view text)
{
    // Only the empty path, the top level, counts as a record here, so nested objects such as data
    // are not treated as records.
    auto document = parse_json(text,
        { .duplicates = DuplicateKeys::RefuseInRecords,
            .is_record = [](const JsonPath& path) { return path.empty(); },
            .texts = &k_json_record_errors });
    auto action = document.ok() ? read_action(*document) : Result<Action>(document.take_error());
    // Errors that start with "parse error" pass through unchanged; others, such as a missing
    // field, get the end position of the text appended.
    if (!action.ok() && !action.error().starts_with("parse error"))
        return make_error(action.error() + json_end_position(text));
    return action;
}

}  // namespace trv
