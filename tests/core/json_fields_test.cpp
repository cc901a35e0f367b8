/*
 * Checks how one table of named fields fills a plain struct from parsed JSON, from an object by
 * key and from an array by position. The same k_fields drives both readers, so its key texts
 * matter to the first and its row order to the second. The failing cases compare whole error
 * texts; the passing ones look at the struct after the read.
 */
#include "trv/json_fields.hpp"

#include <gtest/gtest.h>

using namespace trv;
using nlohmann::json;

namespace {

struct Sample {
    std::string name;
    uint64_t count = 0;
    uint8_t level = 0;
    bool on = false;
};

// Row order is the element order for read_json_elements. Only name is Required, so the cases below
// that test another member still have to supply it.
const JsonField<Sample> k_fields[] = {
    json_field("name", &Sample::name, FieldPresence::Required),
    json_field("count", &Sample::count),
    json_field("level", &Sample::level),
    json_field("on", &Sample::on),
};

}  // namespace

TEST(JsonFields, ValueFaultsUseTheRecordReaderTexts)
{
    struct Case {
        const char* name;
        const char* members;
        std::string error;
    };
    // A whole number outside the member's range is an invalid value (300 is above 255, the top of
    // uint8_t), while a JSON value of another kind, 1.5 for an integer included, is an invalid
    // type.
    const Case cases[] = {
        { "missing required", R"({"count":1})", "missing field `name`" },
        { "text for a string", R"({"name":5})", "invalid type: integer `5`, expected a string" },
        { "negative u64", R"({"name":"","count":-1})", "invalid value: integer `-1`, expected u64" },
        { "float for u64", R"({"name":"","count":1.5})", "invalid type: float `1.5`, expected u64" },
        { "u8 too large", R"({"name":"","level":300})", "invalid value: integer `300`, expected u8" },
        { "negative u8", R"({"name":"","level":-1})", "invalid value: integer `-1`, expected u8" },
        { "number for a boolean", R"({"name":"","on":1})", "invalid type: integer `1`, expected a boolean" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sample sample;
        auto read = read_json_members<Sample>(json::parse(c.members), k_fields, sample);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error(), c.error);
    }
}

TEST(JsonFields, MembersByKeyAndElementsByPosition)
{
    Sample by_key { .count = 9 };
    // The key other has no row in the table, and its array is passed over without an error.
    auto read = read_json_members<Sample>(json::parse(R"({"on":true,"name":"n","level":255,"other":[1]})"), k_fields, by_key);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(by_key.name, "n");
    EXPECT_EQ(by_key.count, 9u) << "a missing optional key keeps the value";
    EXPECT_EQ(by_key.level, 255);
    EXPECT_TRUE(by_key.on);

    Sample by_position;
    // Three elements for four rows: the array may stop early, and on keeps its default. The count
    // is 2^64 - 1, which a detour through double or int64_t would lose.
    read = read_json_elements<Sample>(json::parse(R"(["p",18446744073709551615,7])"), k_fields, by_position);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(by_position.name, "p");
    EXPECT_EQ(by_position.count, UINT64_MAX);
    EXPECT_EQ(by_position.level, 7);
    EXPECT_FALSE(by_position.on);
}
