/*
 * Tests the keyed session from the key up to whole requests. The key tests compare derivation with
 * a known answer, and the frame tests join a SessionWriter and a SessionReader, or raw bytes,
 * through a local socket pair using one fixed key. The handshake and fault tests send a ping to a
 * fake server that has been told to refuse, break off or stay silent, and compare the error text.
 * The timing tests also check how long the call took, so they run for as long as the limits they
 * measure.
 */
#include "viiper/requests.hpp"
#include "viiper/session.hpp"
#include "viiper_test_support.hpp"

#include <cstring>
#include <netinet/in.h>
#include <thread>

using namespace std::chrono_literals;
using trv::test::FakeViiper;
using trv::test::ViiperFault;

namespace viiper::test {

namespace {

std::string error_of(const trv::Result<PingResponse>& result) { return result.ok() ? "ok" : result.error(); }

std::vector<uint8_t> bytes_of(std::string_view text) { return { text.begin(), text.end() }; }

// Gives the same key on each call, which lets a writer and a reader built separately understand
// each other. The bytes run 1, 8, 15 and so on, with the cast keeping the low eight bits.
SecretKey test_key()
{
    SecretKey key;
    for (size_t i = 0; i < key.bytes.size(); ++i)
        key.bytes[i] = static_cast<uint8_t>(i * 7 + 1);
    return key;
}

}  // namespace

// The cache must be transparent: a hit, a change of key text and a return to the earlier text have
// to give what derivation gives.
TEST(ViiperKey, DerivesTheKnownAnswerOncePerKeyText)
{
    const std::string k_secret = "12ebe3758d5b27cb17dc200c8ef23323be63c1f627f0ecfadac52720cdc26355";
    EXPECT_EQ(hex(derive_key("secret").bytes, ""), k_secret);
    // Empties the cache first, so the next call has to derive the key and the one after it can be
    // served from the cache. Asking for "other" in between would expose a cache that ignored the
    // key text.
    forget_cached_key();
    EXPECT_EQ(hex(cached_key("secret").bytes, ""), k_secret);
    EXPECT_EQ(hex(cached_key("secret").bytes, ""), k_secret);
    EXPECT_NE(hex(cached_key("other").bytes, ""), k_secret);
    EXPECT_EQ(hex(cached_key("secret").bytes, ""), k_secret);
}

TEST(ViiperHandshake, KeyedSessionCarriesRequestAndReply)
{
    FakeViiper fake("secret");
    auto reply = ping(client_for(fake, "secret"));
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->server, "VIIPER");
    EXPECT_EQ(reply->version, "0.7.0");
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0].frames, 2u);
}

// Each case must end in one exact error, whether the client refuses by itself (empty key), the
// fake rejects the key, or a canned handshake reply arrives.
TEST(ViiperHandshake, RefusalsGiveTheirErrors)
{
    // This text is exactly 35 bytes long, 26 for the status line with its line end and 9 for the
    // rest. That makes it the shortest refusal here that does not count as cut off; "nope", with 4
    // bytes, does.
    std::string garbage = "HTTP/1.1 400 Bad Request\r\nX: yyyyyy";
    struct Case {
        const char* name;
        std::string client_key;
        // Bytes the fake sends in place of its own handshake answer; without a value it answers by
        // itself.
        std::optional<std::string> server_reply;
        std::string error;
    };
    // Replacing the first byte by 0xff keeps the length at 35, so that case differs from the one
    // before in encoding alone; the bad byte shows up as the three-byte replacement character. The
    // oversized refusal is 35 bytes plus 64 KiB plus one, which is 65572 bytes.
    const Case k_cases[] = {
        { "wrong key", "wrong", std::nullopt, "401 Unauthorized: invalid password" },
        { "problem of 35 bytes or more", "secret", R"({"status":401,"title":"Unauthorized","detail":"bad key"})",
            "401 Unauthorized: bad key" },
        { "short refusal", "secret", "nope", "transport error: failed to fill whole buffer" },
        { "garbage", "secret", garbage, "unexpected response: Invalid handshake response: " + garbage },
        { "invalid UTF-8 shown lossily", "secret", "\xff" + garbage.substr(1),
            "unexpected response: Invalid handshake response: \xef\xbf\xbd" + garbage.substr(1) },
        { "refusal past 64 KiB", "secret", std::string(35 + 64 * 1024 + 1, 'x'), "transport error: reply too large" },
        { "empty key", "", std::nullopt, "unexpected response: Password cannot be empty" },
    };
    FakeViiper fake("secret");
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        fake.set_handshake_reply(c.server_reply);
        EXPECT_EQ(error_of(ping(client_for(fake, c.client_key))), c.error);
    }
}

// Pins the wire layout: a 4-byte big-endian length, then a 12-byte nonce that ends in a counter,
// then the ciphertext. The counter rises by one per frame, and reuse of a nonce under the same key
// would break the encryption.
TEST(ViiperFrames, NoncesCountFromZero)
{
    auto [ours, theirs] = socket_pair();
    SessionWriter writer(test_key(), std::move(ours));
    ASSERT_TRUE(seal_frame(writer, bytes_of("ab"), std::nullopt).ok());
    ASSERT_TRUE(seal_frame(writer, bytes_of("c"), std::nullopt).ok());
    // The bodies are 30 bytes (2 of text plus 28 of overhead) and 29 bytes. With two 4-byte
    // lengths 67 bytes are sent; the 59 read here reach past the second header, which covers
    // offsets 34 to 49.
    uint8_t raw[30 + 29];
    ASSERT_EQ(recv(theirs.get(), raw, sizeof raw, MSG_WAITALL), static_cast<ssize_t>(sizeof raw));
    EXPECT_EQ(hex(std::span(raw, 16)), "00 00 00 1e 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(hex(std::span(raw + 34, 16)), "00 00 00 1d 00 00 00 00 00 00 00 00 00 00 00 01");
}

// A frame larger than the caller's buffer has to be kept by the reader and given out over several
// calls: 40 characters through a 16-byte buffer come as 16, 16 and 8.
TEST(ViiperFrames, HandsOutOneFrameInPieces)
{
    auto [ours, theirs] = socket_pair();
    SessionWriter writer(test_key(), std::move(theirs));
    SessionReader reader(test_key(), std::move(ours));
    std::string plaintext = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    ASSERT_TRUE(seal_frame(writer, bytes_of(plaintext), std::nullopt).ok());
    // With the sender gone, any socket read past the first frame would see the end of the stream.
    shutdown(writer.fd.get(), SHUT_WR);
    std::string received;
    for (size_t expected : { 16, 16, 8 }) {
        uint8_t buffer[16];
        auto count = open_frame(reader, buffer, sizeof buffer, std::nullopt);
        ASSERT_TRUE(count.ok()) << count.error();
        ASSERT_EQ(*count, expected);
        received.append(reinterpret_cast<char*>(buffer), *count);
    }
    EXPECT_EQ(received, plaintext);
    // With the frame used up, the next call goes to the socket and finds the end between frames,
    // which is a count of zero and not an error.
    uint8_t buffer[16];
    EXPECT_EQ(*open_frame(reader, buffer, sizeof buffer, std::nullopt), 0u);
}

// The plaintext is chosen so that text plus overhead equals k_max_frame_length; one byte more is
// refused in the table of broken frames.
TEST(ViiperFrames, AcceptsAFrameOfExactlyTheLimit)
{
    auto [ours, theirs] = socket_pair();
    SessionWriter writer(test_key(), std::move(theirs));
    SessionReader reader(test_key(), std::move(ours));
    std::vector<uint8_t> plaintext(k_max_frame_length - k_frame_overhead, 0x5a);
    // Sends from a second thread because a stream socket holds a limited amount: a writer on this
    // thread could block before the loop below had begun to drain it.
    std::thread sender([&] { EXPECT_TRUE(seal_frame(writer, plaintext, std::nullopt).ok()); });
    size_t total = 0;
    std::vector<uint8_t> buffer(64 * 1024);
    while (total < plaintext.size()) {
        auto count = open_frame(reader, buffer.data(), buffer.size(), std::nullopt);
        ASSERT_TRUE(count.ok()) << count.error();
        // A count of zero means the stream ended; without this check the loop would spin forever,
        // as the total would stop growing.
        ASSERT_GT(*count, 0u);
        total += *count;
    }
    sender.join();
    EXPECT_EQ(total, plaintext.size());
}

TEST(ViiperFrames, RefusesBrokenFrames)
{
    // Writes a length as four big-endian bytes, so 40 becomes 00 00 00 28.
    auto header = [](uint32_t length) {
        return std::string { char(length >> 24), char(length >> 16), char(length >> 8), char(length) };
    };
    struct Case {
        const char* name;
        std::string bytes;  // sent, then the sender closes
        std::string result;
    };
    // The oversized case sends no body, so the refusal must come from the length alone. A body of
    // 5 bytes cannot hold the 12-byte nonce, and one of 20 leaves 8 bytes where the tag needs 16.
    // The forged body of 40 has room for both, so it fails on authentication.
    const Case k_cases[] = {
        { "end between frames", "", "0" },
        { "end inside the length", header(40).substr(0, 2), "failed to fill whole buffer" },
        { "end inside the body", header(40) + std::string(20, '\0'), "failed to fill whole buffer" },
        { "one byte over the limit", header(k_max_frame_length + 1), "Packet too large" },
        { "shorter than a nonce", header(5) + std::string(5, '\0'), "Decryption failed" },
        { "nonce but no tag", header(20) + std::string(20, '\0'), "Decryption failed" },
        { "forged", header(40) + std::string(40, '\x11'), "Decryption failed" },
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        auto [ours, theirs] = socket_pair();
        SessionReader reader(test_key(), std::move(ours));
        ASSERT_EQ(send(theirs.get(), c.bytes.data(), c.bytes.size(), 0), static_cast<ssize_t>(c.bytes.size()));
        // Closes the sending side so that missing bytes appear as the end of the stream; otherwise
        // the reader, which has no deadline here, would wait for them.
        shutdown(theirs.get(), SHUT_WR);
        uint8_t buffer[64];
        auto count = open_frame(reader, buffer, sizeof buffer, std::nullopt);
        EXPECT_EQ(count.ok() ? std::to_string(*count) : count.error(), c.result);
    }
}

// The same frame errors as above, now seen through a whole request, where they gain the "transport
// error: " prefix. The slow case shows that a delay within the limit is no failure.
TEST(ViiperFaults, BrokenRepliesAreTransportErrors)
{
    struct Case {
        const char* name;
        ViiperFault fault;
        std::string error;
    };
    const Case k_cases[] = {
        { "slow but in time", ViiperFault::Slow, "ok" },
        { "cut mid-frame", ViiperFault::CloseMidFrame, "transport error: failed to fill whole buffer" },
        { "oversized frame", ViiperFault::OversizedFrame, "transport error: Packet too large" },
        { "frame too short for a nonce", ViiperFault::ShortFrame, "transport error: Decryption failed" },
    };
    FakeViiper fake("secret");
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        fake.set_fault(c.fault);
        EXPECT_EQ(error_of(ping(client_for(fake, "secret"))), c.error);
    }
}

// The inner scope destroys the fake while the client keeps its address, so the connection goes to
// a port where nothing listens any more.
TEST(ViiperFaults, RefusedConnectionIsATransportError)
{
    ViiperClient client;
    {
        FakeViiper fake;
        client = client_for(fake, std::nullopt);
    }
    EXPECT_EQ(error_of(ping(client)), "transport error: Connection refused (os error 111)");
}

TEST(ViiperFaults, ConnectGivesUpAtItsLimit)
{
    // A listener whose queue is full drops further connection attempts, so the connect itself hangs.
    Fd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address { .sin_family = AF_INET, .sin_port = 0, .sin_addr = { htonl(INADDR_LOOPBACK) } };
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A backlog of zero still admits one waiting connection. The `queued` socket below takes that
    // place and is not accepted, so the client's attempt finds the queue full.
    ASSERT_EQ(listen(listener.get(), 0), 0);
    // Binding to port 0 lets the kernel pick one, and this call reads back which, for the client
    // and for the queued socket.
    ASSERT_EQ(getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    ViiperClient client;
    std::memcpy(&client.addr.storage, &address, sizeof address);
    client.addr.length = sizeof address;
    Fd queued(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(connect(queued.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of(ping(client)), "transport error: timed out");
    auto elapsed = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the call really waited, with 100 ms of tolerance; the upper one
    // shows that the shorter connect limit ended it and not the limit for the whole request.
    EXPECT_GE(elapsed, k_connect_limit - 100ms);
    EXPECT_LT(elapsed, k_request_limit);
}

// A listener that accepts and never answers holds a request for the request limit only.
void expect_time_out(std::optional<std::string> key)
{
    FakeViiper fake(key);
    fake.set_fault(ViiperFault::Silent);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(error_of(ping(client_for(fake, key))), "transport error: timed out");
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, k_request_limit - 100ms);
    EXPECT_LT(elapsed, k_request_limit + 3s);
}

// Without a key there is no handshake, so the wait for the reply is what runs out; with a key, in
// the next test, it is the wait for the handshake answer.
TEST(ViiperFaults, SilentServerTimesOutTheReply) { expect_time_out(std::nullopt); }

TEST(ViiperFaults, SilentServerTimesOutTheHandshake) { expect_time_out("secret"); }

}  // namespace viiper::test
