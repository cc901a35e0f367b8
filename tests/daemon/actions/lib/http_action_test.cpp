/*
 * Runs HTTP actions against a local server that answers with prepared replies and records the
 * requests it gets. Replies are checked through the returned text or error, and outgoing requests
 * through the server's record. Refusals and the time limit are tested too, with the record showing
 * that a refused request did not reach its address.
 */
#include "fake_forge.hpp"
#include "test_support.hpp"

#include "actions/lib/http_action.hpp"

#include <gtest/gtest.h>

using namespace trv;
using trv::test::FakeForge;
using trv::test::FakeResponse;
using trv::test::repeated;

TEST(HttpAction, RepliesBecomeResultsOrStatusFailures)
{
    FakeForge server;
    struct Case {
        const char* name;
        FakeResponse reply;
        // Empty when the call must fail; an empty text is still a success, as for status 204.
        std::optional<std::string> result;
        std::string error;  // after "GET <url>: " for status failures; whole otherwise
    };
    // The letter takes two bytes in UTF-8, so this text is 800 bytes long and passes only if the
    // limit counts characters. With one character more, the result is cut to 399 plus the
    // ellipsis, which makes 400 again. Failure texts have a shorter limit: 300 characters become
    // 239 plus the ellipsis.
    std::string ru400 = repeated("ж", 400);
    const Case cases[] = {
        { "204 without body", { .status = 204 }, "", "" },
        { "blanks trimmed", { .body = "\n  done \t\n" }, "done", "" },
        { "exactly 400 characters", { .body = ru400 }, ru400, "" },
        { "401 characters", { .body = ru400 + "x" }, repeated("ж", 399) + "…", "" },
        { "404 with blanks", { .status = 404, .body = "  not here \n" }, std::nullopt, "HTTP 404: not here" },
        { "500 of 300 characters", { .status = 500, .body = repeated("e", 300) }, std::nullopt,
            "HTTP 500: " + repeated("e", 239) + "…" },
        { "2 MiB body", { .body = std::string(2 * 1024 * 1024, 'a') }, std::nullopt, "тело ответа больше 1048576 байт" },
        { "not UTF-8", { .body = "ok \xff\xfe" }, std::nullopt, "тело ответа не в кодировке UTF-8" },
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A path of its own for each case keeps the replies apart.
        std::string url = server.add_file("/case" + std::to_string(index++), c.reply);
        // The small letters and the blanks around the address are deliberate: the failure text
        // below must show GET and the trimmed address.
        auto result = run_http_action("get", "  " + url + "\n", {}, "");
        if (c.result) {
            ASSERT_TRUE(result.ok()) << result.error();
            EXPECT_EQ(*result, *c.result);
        } else if (c.error.starts_with("HTTP")) {
            // Status failures name the request, and the url is known only now that the server has
            // registered the path. The other errors are compared whole, without that prefix.
            EXPECT_EQ(result.error(), "GET " + url + ": " + c.error);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

TEST(HttpAction, SendsMethodHeadersInNameOrderAndBodyByTheContentTypeRule)
{
    FakeForge server;
    std::string url = server.add_file("/hook", { .body = "ok" });
    struct Case {
        const char* name;
        std::string method;
        ActionHeaders headers;
        std::string body;
        std::string sent_method;
        // The order counts, as the lists are compared element by element.
        std::vector<std::pair<std::string, std::string>> sent_headers;  // besides Host, User-Agent, Accept, Content-Length
        std::string sent_body;
    };
    // A JSON content type is added only when a body is sent and the caller named no content type
    // in any letter case. An empty method means GET, which drops the body and so gets no type
    // either. A header with an empty value must still be sent.
    const Case cases[] = {
        { "post adds json", " post ", { { "b", "2" }, { "a", "1" } }, "{}", "POST",
            { { "a", "1" }, { "b", "2" }, { "Content-Type", "application/json" } }, "{}" },
        { "own content type", "PUT", { { "content-TYPE", "text/plain" } }, "x", "PUT", { { "content-TYPE", "text/plain" } }, "x" },
        { "empty body has no type", "PATCH", {}, "", "PATCH", {}, "" },
        { "get sends no body", "", { { "X-Empty", "" } }, "ignored", "GET", { { "X-Empty", "" } }, "" },
        { "delete", "delete", {}, "", "DELETE", {}, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server's record grows over all cases, so the count is taken anew each time; one more
        // afterwards means the call sent exactly one request.
        auto before = server.requests().size();
        auto result = run_http_action(c.method, url, c.headers, c.body);
        ASSERT_TRUE(result.ok()) << result.error();
        auto requests = server.requests();
        ASSERT_EQ(requests.size(), before + 1);
        const auto& sent = requests.back();
        EXPECT_EQ(sent.method, c.sent_method);
        EXPECT_EQ(sent.body, c.sent_body);
        std::vector<std::pair<std::string, std::string>> own;
        for (const auto& header : sent.headers) {
            if (header.first != "Host" && header.first != "User-Agent" && header.first != "Accept" && header.first != "Content-Length")
                own.push_back(header);
        }
        EXPECT_EQ(own, c.sent_headers);
        EXPECT_EQ(sent.header("user-agent"), "torvaline/0.7.7");
    }
}

TEST(HttpAction, RefusalsBeforeAnythingIsSent)
{
    FakeForge server;
    std::string url = server.add_file("/x", { .body = "ok" });
    // This address does answer, but it points to a file: address, so the call has to fail instead
    // of following it.
    std::string redirect = server.add_file("/away", { .status = 302, .headers = { { "Location", "file:///etc/passwd" } } });
    struct Case {
        const char* name;
        std::string method;
        std::string url;
        ActionHeaders headers;
        // The redirect case gives only the start of the message and leaves the rest open.
        std::string error;  // a prefix of the failure
    };
    const Case cases[] = {
        { "capital scheme", "GET", "HTTP://a", {}, "HTTP://a: адреса только http:// и https:// (проверьте подстановку {...})" },
        { "empty url", "OPTIONS", " ", {}, ": адреса только http:// и https:// (проверьте подстановку {...})" },
        { "options", "options", url, {}, "метод OPTIONS не поддерживается" },
        { "line feed in a value", "GET", url, { { "X", "a\r\nInjected: 1" } }, "GET " + url + ": недопустимый заголовок X" },
        { "colon in a name", "GET", url, { { "X: y", "1" } }, "GET " + url + ": недопустимый заголовок X: y" },
        { "redirect to a file", "GET", redirect, {}, "GET " + redirect + ": " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = run_http_action(c.method, c.url, c.headers, "");
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error().starts_with(c.error)) << result.error();
    }
    // The redirect case may ask for its own path, but the cases refused beforehand must leave no
    // request for /x.
    for (const auto& request : server.requests())
        EXPECT_NE(request.target, "/x");
}

TEST(HttpAction, TimeLimitCoversTheWholeCall)
{
    FakeForge server;
    // The reply is held back for 800 ms against a limit of 150 ms. The bound of 700 ms below lies
    // between the two, so a call that waited for the reply would fail the test.
    std::string url = server.add_file("/slow", { .body = "late", .delay = std::chrono::milliseconds(800) });
    auto started = std::chrono::steady_clock::now();
    auto result = run_http_action("GET", url, {}, "", std::chrono::milliseconds(150));
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().starts_with("GET " + url + ": ")) << result.error();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(700));
}
