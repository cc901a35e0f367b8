/*
 * Checks how a query string and a JSON body are read from a request and how replies are built,
 * using in-memory requests instead of sockets. The table-driven tests run their rows through one
 * loop, with the row added to the failure message. Body tests mostly go through a helper that
 * wraps text in a POST request, so size limit, depth limit and parse errors are seen as a handler
 * would see them. Error texts are compared too, so rewording one in the implementation can fail a
 * test here.
 */
#include "server/reply.hpp"
#include "trv/image.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace trv;

namespace {

// Compared as a whole list with the error, value and record replies, so an added, missing or
// changed header fails those checks.
const HttpHeaders k_json_headers = {
    { "Content-Type", "application/json; charset=utf-8" },
    { "Access-Control-Allow-Origin", "*" },
    { "Cache-Control", "no-store" },
};

Result<nlohmann::json> read_text(std::string body, DuplicateKeys duplicates = DuplicateKeys::Keep)
{
    auto request = make_test_request("POST", "/x", std::move(body));
    return read_body(request, duplicates);
}

// nested(2) gives "[[]]". Depth 0 gives an empty string, which is not a JSON document.
std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

}  // namespace

TEST(QueryParam, FirstMatchingSegmentDecoded)
{
    struct Case {
        const char* name;
        std::string_view query;
        // std::nullopt and "" are different results: "b=" yields an empty value, while a bare "b"
        // yields none.
        std::optional<std::string> expected;
    };
    // Segments are tried from the left and split at their first "=", so "b=c=d" gives "c=d". A
    // segment without "=" stops the search, which is why "x&b=2" finds nothing although b follows.
    // An escape needs two hex digits; "%zz" and a trailing "%4" are kept as written.
    const Case cases[] = {
        { "second segment", "a=1&b=2", "2" },
        { "percent escape", "b=x%41y", "xAy" },
        { "plus is a blank, %2B a plus", "b=a+b%2Bc", "a b+c" },
        { "broken escapes stay literal", "b=%zz%4", "%zz%4" },
        { "escaped UTF-8", "b=%E2%82%AC", "\u20AC" },
        { "invalid UTF-8 replaced", "b=%FF", "\uFFFD" },
        { "first of repeated keys", "b=1&b=2", "1" },
        { "keys are case-sensitive", "B=1", std::nullopt },
        { "segment without = ends the search", "x&b=2", std::nullopt },
        { "empty value", "b=", "" },
        { "key alone", "b", std::nullopt },
        { "later = belongs to the value", "b=c=d", "c=d" },
        { "empty query", "", std::nullopt },
        { "escape in the last two characters", "b=1%4", "1%4" },
        { "key is not decoded", "%62=1", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(query_param(c.query, "b"), c.expected);
    }
}

TEST(QueryInt, UnsignedDecimalOnly)
{
    struct Case {
        std::string_view value;
        std::optional<uint64_t> expected;
    };
    // The value is decoded before it is parsed: "%2B42" becomes "+42" and is accepted, while "+42"
    // becomes " 42" and is refused for its blank. 18446744073709551616 is one above UINT64_MAX and
    // must fail rather than wrap to 0.
    const Case cases[] = {
        { "42", 42 },
        { "%2B42", 42 },
        { "+42", std::nullopt },  // a "+" in a query is a blank
        { "18446744073709551615", UINT64_MAX },
        { "0", 0 },
        { "-1", std::nullopt },
        { "+", std::nullopt },
        { "%201", std::nullopt },
        { "1.0", std::nullopt },
        { "18446744073709551616", std::nullopt },
        { "99999999999999999999", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value));
        EXPECT_EQ(query_int("n=" + std::string(c.value), "n"), c.expected);
    }
    // A missing key gives the same result as a malformed number, so a caller cannot tell the two
    // apart.
    EXPECT_EQ(query_int("m=1", "n"), std::nullopt);
}

TEST(MimeFromBytes, NamesImagesByTheirFirstBytes)
{
    using namespace std::string_literals;
    struct Case {
        // A std::string keeps its length, so the rows with zero bytes survive. Without the s
        // suffix, "RIFF\0\0\0\0WEBP" would end after "RIFF".
        std::string bytes;
        const char* expected;
    };
    // Two bytes are enough for JPEG, but WebP needs a byte after its 12-byte header: "RIFF", four
    // size bytes and "WEBP" alone stay unrecognised. The WAVE row has 13 bytes too, so it fails on
    // its tag and not on its length.
    const Case cases[] = {
        { "", "application/octet-stream" },
        { "\xFF", "application/octet-stream" },
        { "\xFF\xD8", "image/jpeg" },
        { "\xFF\xD8\xFF", "image/jpeg" },
        { "\x89PNG\r\n", "image/png" },
        { "\xFF\xD8\xFF\xE0", "image/jpeg" },
        { "GIF89a", "image/gif" },
        { "RIFF\0\0\0\0WEBP"s, "application/octet-stream" },
        { "RIFF\0\0\0\0WEBPV"s, "image/webp" },
        { "RIFF\0\0\0\0WAVEf"s, "application/octet-stream" },
        { "\x89PN", "application/octet-stream" },
        { "<svg xmlns=", "application/octet-stream" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(mime_from_bytes(c.bytes), c.expected);
        // The string_view makes this compare text; == on two const char pointers would compare
        // addresses.
        EXPECT_EQ(is_jpeg(c.bytes), std::string_view(c.expected) == "image/jpeg") << "the decoder reads what the reply calls JPEG";
    }
}

TEST(ReadBody, ReadsAtMostTwoMebibytes)
{
    // The two quotes count towards the limit, so 2097150 letters fill it exactly.
    std::string exact = "\"" + std::string(k_max_json_body - 2, 'a') + "\"";
    ASSERT_EQ(exact.size(), 2097152u);
    auto whole = read_text(exact);
    ASSERT_TRUE(whole.ok()) << whole.error();
    EXPECT_EQ(whole->get<std::string>().size(), k_max_json_body - 2);

    // Starts at 2 bytes and grows by 2, so the loop stops exactly at the limit and the closing
    // bracket is the one byte beyond it. The reader therefore sees an unclosed array, and an
    // oversized body is reported as a parse error at the end of input.
    std::string numbers = "[1";
    while (numbers.size() < k_max_json_body)
        numbers += ",1";
    numbers += "]";
    ASSERT_EQ(numbers.size(), 2097153u);
    auto cut = read_text(numbers);
    ASSERT_FALSE(cut.ok());
    EXPECT_TRUE(cut.error().starts_with("JSON: ")) << cut.error();
    EXPECT_NE(cut.error().find("unexpected end of input"), std::string::npos) << cut.error();

    // An unterminated 2 MiB string is quoted back only by its end.
    auto open_string = read_text("\"" + std::string(k_max_json_body, 'a'));
    ASSERT_FALSE(open_string.ok());
    // The unfinished token is about 2 MiB long, so quoting it whole would make the error as large
    // as the body.
    EXPECT_LT(open_string.error().size(), 300u) << open_string.error().substr(0, 300);
    EXPECT_NE(open_string.error().find("last read: '…aaaa"), std::string::npos) << open_string.error();
}

TEST(ReadBody, DocumentRules)
{
    struct Case {
        const char* name;
        std::string body;
        std::optional<nlohmann::json> value;  // nothing: the read fails
        std::string error_part;
    };
    // Arrays and objects count towards the same depth: 128 brackets around "{}" make 129 levels.
    // In nested(129) the 129th opening bracket stands at column 129, so the error points at the
    // bracket that goes too deep.
    const Case cases[] = {
        { "empty body", "", std::nullopt, "line 1, column 1" },
        { "blanks around a number", " 5 ", 5, "" },
        { "text after the document", "{} x", std::nullopt, "expected end of input" },
        { "any kind of value", "[\"в\",null,true,1.5]", nlohmann::json::parse("[\"в\",null,true,1.5]"), "" },
        { "error names line and column", "{\n \"a\": tru }", std::nullopt, "line 2, column" },
        { "128 levels", nested(128), nlohmann::json::parse(nested(128)), "" },
        { "129 levels", nested(129), std::nullopt, "line 1, column 129: nesting deeper than 128 levels" },
        { "129 levels of objects", std::string(128, '[') + "{}" + std::string(128, ']'), std::nullopt, "nesting" },
        { "byte-order mark before the body", "\xEF\xBB\xBF{}", std::nullopt, "line 1, column 1: byte-order mark before the document" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = read_text(c.body);
        if (c.value) {
            // ASSERT leaves the test at once, which keeps the next line from dereferencing a
            // failed result; later rows are then not run.
            ASSERT_TRUE(result.ok()) << result.error();
            EXPECT_EQ(*result, *c.value);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_TRUE(result.error().starts_with("JSON: ")) << result.error();
            EXPECT_NE(result.error().find(c.error_part), std::string::npos) << result.error();
            // nlohmann::json starts its exception texts with a bracketed identifier, which must
            // not reach the reply.
            EXPECT_EQ(result.error().find("[json.exception"), std::string::npos) << result.error();
        }
    }
}

TEST(ReadBody, InvalidUtf8AndReadFailuresHaveTheirOwnTexts)
{
    auto bad = read_text("{\"a\":\"\xFF\"}");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "stream did not contain valid UTF-8");

    auto request = make_test_request("POST", "/x");
    // Replaces the body reader with one that fails on its first call. The error must come back
    // unchanged, without the "JSON: " prefix used for parse errors.
    request.read_body_bytes = [](size_t) -> Result<std::string> { return make_error("Connection reset by peer"); };
    auto failed = read_body(request);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Connection reset by peer");
}

TEST(ReadBody, RepeatedKeysRefusedOnlyWhenAsked)
{
    const std::string repeated = "{\"x\":{\"a\":1},\"y\":{\"a\":1,\n\"a\":2}}";
    auto kept = read_text(repeated);
    ASSERT_TRUE(kept.ok()) << kept.error();
    // With the default setting the later value wins, so 2 replaces 1.
    EXPECT_EQ((*kept)["y"]["a"], 2);

    auto refused = read_text(repeated, DuplicateKeys::Refuse);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "JSON: parse error at line 2, column 3: duplicate key \"a\"");

    // Keys are compared within one object. The last "a" belongs to the root and comes after the
    // nested objects have closed, so their keys must not count against it.
    auto siblings = read_text("{\"x\":{\"a\":1},\"y\":[{\"a\":1},{\"a\":2}],\"a\":3}", DuplicateKeys::Refuse);
    EXPECT_TRUE(siblings.ok()) << siblings.error();
}

TEST(Respond, JsonRepliesCarryTheThreeHeadersInOrder)
{
    auto error = respond_error(404, "x");
    EXPECT_EQ(error.status, 404u);
    EXPECT_EQ(error.body, "{\"error\":\"x\"}");
    EXPECT_EQ(error.headers, k_json_headers);

    // Cyrillic stays as plain UTF-8, while the line break and the quote are escaped.
    auto russian = respond_error(401, "Неверный или отсутствующий токен\n\"");
    EXPECT_EQ(russian.body, "{\"error\":\"Неверный или отсутствующий токен\\n\\\"\"}");

    // nlohmann::json keeps object keys sorted, so "b" before "a" in the input comes out as "a"
    // before "b", at the inner level as well.
    auto value = respond_json_value(200, nlohmann::json::parse(R"({"b":1,"a":{"d":[1,0.5],"c":null}})"));
    EXPECT_EQ(value.status, 200u);
    EXPECT_EQ(value.body, R"({"a":{"c":null,"d":[1,0.5]},"b":1})");
    EXPECT_EQ(value.headers, k_json_headers);

    // Ready-made text passes through unparsed: "z" stays before "a". An empty text becomes "{}",
    // so the body is still valid JSON.
    auto record = respond_json(R"({"z":1,"a":2})");
    EXPECT_EQ(record.status, 200u);
    EXPECT_EQ(record.body, R"({"z":1,"a":2})");
    EXPECT_EQ(record.headers, k_json_headers);
    EXPECT_EQ(respond_json("").body, "{}");
}

TEST(Respond, BytesCarryTypeAndNoStoreOnly)
{
    // The explicit length keeps the zero byte and the one after it; without it the string would
    // end after two bytes.
    std::string jpeg("\xFF\xD8\0\x01", 4);
    auto reply = respond_bytes("image/jpeg", jpeg);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, jpeg);
    EXPECT_EQ(reply.headers, (HttpHeaders { { "Content-Type", "image/jpeg" }, { "Cache-Control", "no-store" } }));
}

TEST(HttpRequest, SplitsTargetAndFindsHeadersIgnoringCase)
{
    // The target is split at its first "?", so the second one stays in the query. Two headers
    // differ only in case, and the earlier one is returned.
    auto request = make_test_request("GET", "/api/v1/status?token=a?b&x=1", {}, std::nullopt,
        { { "X-One", "1" }, { "authorization", "Bearer t" }, { "AUTHORIZATION", "later" } });
    EXPECT_EQ(request.path(), "/api/v1/status");
    EXPECT_EQ(request.query(), "token=a?b&x=1");
    EXPECT_EQ(request.header("Authorization"), "Bearer t");
    EXPECT_EQ(request.header("x-one"), "1");
    EXPECT_EQ(request.header("X-Two"), std::nullopt);

    auto bare = make_test_request("GET", "/");
    EXPECT_EQ(bare.path(), "/");
    EXPECT_EQ(bare.query(), "");
    EXPECT_EQ(bare.peer, "127.0.0.1");
}

TEST(HttpRequest, TestBodyReadsContinueWhereTheyStopped)
{
    // The reader keeps its position between calls, so the order of these reads matters. The end of
    // the body is a successful empty read, not an error.
    auto request = make_test_request("POST", "/", "abcdef");
    EXPECT_EQ(request.read_body_bytes(4).value(), "abcd");
    EXPECT_EQ(request.read_body_bytes(4).value(), "ef");
    EXPECT_EQ(request.read_body_bytes(4).value(), "");
}
