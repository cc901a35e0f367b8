/*
 * Pins down parse_json: its error texts and positions, the nesting limit, the policy for repeated
 * keys, and the equality of its result with the library's own parse of the same text. Small
 * helpers build inputs of a chosen depth or size, and JsonReadOptions picks the wording of errors
 * and the duplicate policy. One test bounds the processor time spent on 2 MiB inputs, and the last
 * one checks text_position by itself.
 */
#include "trv/json_reader.hpp"

#include <chrono>
#include <ctime>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace trv;
using nlohmann::json;

namespace {

// A depth of 3 gives [[[]]].
std::string arrays(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Nests depth objects, the innermost one empty: 3 gives {"a":{"a":{}}}. The loop writes depth - 1
// openings of five bytes each, and the closing {} is the deepest level. depth must be at least 1,
// since depth - 1 wraps around at 0.
std::string objects(size_t depth)
{
    std::string text;
    for (size_t i = 1; i < depth; ++i)
        text += "{\"a\":";
    return text + "{}" + std::string(depth - 1, '}');
}

// Objects at path [] are records; the root and anything deeper are plain maps.
const JsonReadOptions k_records_in_array {
    .duplicates = DuplicateKeys::RefuseInRecords,
    .is_record = [](const JsonPath& path) { return path == JsonPath { "[]" }; },
    .texts = &k_json_record_errors,
};

// The clock counts the calling thread only, so two readings can be subtracted only when both were
// taken in the same thread.
std::chrono::nanoseconds thread_cpu_time()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

TEST(ParseJson, BodyFaultsNameLineAndColumn)
{
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    // Columns start at 1 and name the byte where reading failed. The 129th brace of objects(129)
    // follows 128 openings of five bytes, so it stands at 128 * 5 + 1 = 641. In the tru case it is
    // the blank after the word, column 10, because the literal breaks only there.
    const Case cases[] = {
        { "empty", "", "JSON: parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal" },
        { "text after the document", "{} x", "JSON: parse error at line 1, column 4: syntax error while parsing value - invalid literal; last read: '{} x'; expected end of input" },
        { "bad literal on line 2", "{\n \"a\": tru }", "JSON: parse error at line 2, column 10: syntax error while parsing value - invalid literal; last read: '\"a\": tru '" },
        { "not UTF-8", "\"\xFF\"", "stream did not contain valid UTF-8" },
        { "byte-order mark", "\xEF\xBB\xBF{}", "JSON: parse error at line 1, column 1: byte-order mark before the document" },
        { "129 arrays", arrays(129), "JSON: parse error at line 1, column 129: nesting deeper than 128 levels" },
        { "129 objects", objects(129), "JSON: parse error at line 1, column 641: nesting deeper than 128 levels" },
        { "repeated key", "{\"x\":{\"a\":1},\"y\":{\"a\":1,\n\"a\":2}}", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = parse_json(c.text);
        // An empty error text marks an input that must parse: the default options accept the
        // repeated key.
        if (c.error.empty()) {
            EXPECT_TRUE(result.ok()) << result.error();
            continue;
        }
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
    }
}

TEST(ParseJson, DepthLimitIsTheSameForArraysAndObjectsInEveryStyle)
{
    for (const auto* texts : { &k_json_body_errors, &k_json_record_errors }) {
        for (auto make : { arrays, objects }) {
            // Only the texts are set, so this tests the default max_depth. 128 is the last depth
            // accepted and 129 the first refused, and both styles must agree on that while their
            // wording differs.
            auto deepest = parse_json(make(128), { .texts = texts });
            ASSERT_TRUE(deepest.ok()) << deepest.error();
            EXPECT_EQ(*deepest, json::parse(make(128)));
            auto deeper = parse_json(make(129), { .texts = texts });
            ASSERT_FALSE(deeper.ok());
            EXPECT_NE(deeper.error().find(texts == &k_json_body_errors ? "nesting deeper than 128 levels" : "recursion limit exceeded"),
                std::string::npos) << deeper.error();
        }
    }
    // With a limit of 2 the third bracket, at column 3, is the first one too deep.
    auto shallow = parse_json(arrays(3), { .max_depth = 2 });
    EXPECT_EQ(shallow.error(), "JSON: parse error at line 1, column 3: nesting deeper than 2 levels");
}

TEST(ParseJson, RepeatedKeysFollowThePolicy)
{
    // Holds two repeats: z inside m, and a at the root. Refuse reports z because its repeat comes
    // first in the text; column 33 is the closing quote of the second "z".
    const std::string nested = R"({"a":1,"r":[{"k":1,"m":{"z":1,"z":2}},{"k":2}],"a":3})";
    // The array between the two k keys makes the reader close a nested container and return to the
    // same record before it meets the repeat.
    const std::string in_record = R"([{"k":1,"x":[1],"k":2}])";
    struct Case {
        const char* name;
        std::string text;
        JsonReadOptions options;
        std::string error;  // empty: the read succeeds
    };
    // k_records_in_array treats only objects at path [] as records, so z may repeat inside m and a
    // at the root, and each element has its own set of keys. Its duplicate text carries no line or
    // column. In the escaped case the key is shown with its escape, and column 14 is the closing
    // quote of the second one.
    const Case cases[] = {
        { "keep: last value wins", nested, {}, "" },
        { "refuse anywhere", nested, { .duplicates = DuplicateKeys::Refuse }, "JSON: parse error at line 1, column 33: duplicate key \"z\"" },
        { "refuse in records: a map inside a record keeps", R"([{"k":1,"m":{"z":1,"z":2}}])", k_records_in_array, "" },
        { "refuse in records: the root map keeps", R"({"a":1,"a":2})", k_records_in_array, "" },
        { "refuse in records: a record refuses", in_record, k_records_in_array, "duplicate field `k`" },
        { "refuse in records: siblings are apart", R"([{"k":1},{"k":2}])", k_records_in_array, "" },
        { "escaped key in the body style", R"({"\"q":1,"\"q":2})", { .duplicates = DuplicateKeys::Refuse },
            "JSON: parse error at line 1, column 14: duplicate key \"\\\"q\"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = parse_json(c.text, c.options);
        if (c.error.empty()) {
            ASSERT_TRUE(result.ok()) << result.error();
            // json::parse also lets the last value win, so this equality checks which value was
            // kept: the root map case must end as {"a":2}.
            EXPECT_EQ(*result, json::parse(c.text));
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

TEST(ParseJson, BuildsTheSameDocumentAsTheLibrary)
{
    const std::string text = R"( {"b":[1,-2,3.5,"в",null,true,false,{}],"a":{"c":[[]],"d":18446744073709551615}} )";
    auto result = parse_json(text);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, json::parse(text));
    // Equality treats the numbers 1 and 1.0 as the same, so the dumps are compared too: they would
    // show an integer that was stored as a float.
    EXPECT_EQ(result->dump(), json::parse(text).dump());
}

TEST(ParseJson, AnEchoedTokenIsCutToItsEnd)
{
    // The string is never closed, so the token to echo is about 100,000 bytes long. The message
    // must keep only its end, behind an ellipsis.
    auto result = parse_json("\"" + std::string(100'000, 'a'));
    ASSERT_FALSE(result.ok());
    EXPECT_LT(result.error().size(), 300u) << result.error().substr(0, 300);
    EXPECT_NE(result.error().find("last read: '…aaaa"), std::string::npos) << result.error();
}

// A body is read before any check of the client, so its cost must grow linearly with its size: a full
// 2 MiB body of small containers takes well under a second (it took minutes when each closed object
// rescanned its parent). Measured in this thread's processor time, which a busy machine does not stretch.
TEST(ParseJson, LargeBodiesOfSmallContainersParseInLinearTime)
{
    constexpr size_t k_body = 2 * 1024 * 1024;
    // Joins copies of item with commas, none before the first. The comma is missing from the sum
    // in the loop condition, but the strict comparison leaves one byte for it, so the text never
    // grows beyond k_body.
    auto repeated = [](std::string_view open, std::string_view item, std::string_view close) {
        std::string text(open);
        while (text.size() + item.size() + close.size() < k_body)
            text.append(text.size() > open.size() ? "," : "").append(item);
        return text.append(close);
    };
    struct Case {
        const char* name;
        std::string text;
        JsonReadOptions options;
    };
    // The last case repeats the key a in each element, which the record policy allows because the
    // elements are separate records.
    const Case cases[] = {
        { "objects in an array, records", repeated("[", "{}", "]"), k_records_in_array },
        { "objects in an array, refuse", repeated("[", "{}", "]"), { .duplicates = DuplicateKeys::Refuse } },
        { "arrays in an array", repeated("[", "[]", "]"), {} },
        { "one-member objects, records", repeated("[", "{\"a\":{}}", "]"), k_records_in_array },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto start = thread_cpu_time();
        auto result = parse_json(c.text, c.options);
        auto took = thread_cpu_time() - start;
        ASSERT_TRUE(result.ok()) << result.error();
        // Guards against a test that became fast because its input shrank. The longest item,
        // {"a":{}}, takes 8 bytes and a comma, so 2 MiB still holds about 233,000 of them.
        EXPECT_GT(result->size(), 100'000u);
        // About 0.1 s in a plain build and 2.6 s under AddressSanitizer; the quadratic reader took minutes.
        EXPECT_LT(took, std::chrono::seconds(20));
    }
}

TEST(TextPosition, CountsLinesAndBytesOfTheLastLine)
{
    struct Case {
        std::string_view text;
        size_t offset;
        size_t line;
        size_t column;
    };
    const Case cases[] = {
        { "", 0, 1, 0 },
        { "abc", 2, 1, 2 },
        { "a\nbc", 2, 2, 0 },
        { "a\nbc\nd", 4, 2, 2 },
        { "a\n", 9, 2, 0 },  // past the end: the whole text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + "@" + std::to_string(c.offset));
        auto at = text_position(c.text, c.offset);
        EXPECT_EQ(at.line, c.line);
        EXPECT_EQ(at.column, c.column);
    }
}
