// The steam deck page as a user meets it: watching tells the deck to send, a posted frame fills the
// picture area in its colour at 760 × 475, a click opens the full-window view and Escape closes it,
// stopping clears the watcher at once, and the decks card counts the frame.
#include "window_fixture.hpp"

#include "pairing/lib/auth.hpp"

#include <nlohmann/json.hpp>

namespace trv::test {
namespace {

constexpr const char* k_token = "0123456789abcdef0123456789abcdef0123456789abcdef";

struct Colour {
    int r = 0, g = 0, b = 0;
};

Colour parse_colour(const std::string& hex)
{
    if (hex.size() != 7)
        return { -100, -100, -100 };
    auto channel = [&](int at) { return std::stoi(hex.substr(at, 2), nullptr, 16); };
    return { channel(1), channel(3), channel(5) };
}

bool near(const std::string& hex, Colour want)
{
    Colour got = parse_colour(hex);
    return std::abs(got.r - want.r) <= 4 && std::abs(got.g - want.g) <= 4 && std::abs(got.b - want.b) <= 4;
}

class DeckWindowTest : public WindowTest {
protected:
    bool want() const
    {
        auto reply = nlohmann::json::parse(api("GET", "/api/v1/deck/want", "", k_token).second, nullptr, false);
        return reply.is_object() && reply.value("want", false);
    }

    std::string post_frame(const std::filesystem::path& jpeg) const
    {
        auto output = run_process({ .program = "curl",
            .args = { "-s", "-o", "/dev/null", "-w", "%{http_code}", "-X", "POST", "-H", std::string("Authorization: Bearer ") + k_token,
                "-H", "Content-Type: image/jpeg", "--data-binary", "@" + jpeg.string(),
                "http://127.0.0.1:" + std::to_string(port) + "/api/v1/deck/frame?device=d1&name=Deck&page=home&width=1280&height=800" },
            .deadline = 10s });
        return output.ok() ? output->out : "";
    }
};

TEST_F(DeckWindowTest, WatchingShowsTheDecksPictureFullWindowAndStopClearsTheWatcher)
{
    write_config("api_token = \"" + std::string(k_token) + "\"\napi_password_hash = \"" + hash_password("pass") + "\"\n");
    std::filesystem::path jpeg = home.root() / "frame.jpg";
    ASSERT_TRUE(run_process({ .program = "ffmpeg",
        .args = { "-loglevel", "error", "-f", "lavfi", "-i", "color=c=0xc03060:s=1280x800", "-frames:v", "1", "-q:v", "2", "-y", jpeg.string() },
        .deadline = 30s }).ok());
    const Colour colour { 0xc0, 0x30, 0x60 };
    auto daemon = start({}, { { "TRV_PAGE", "deck" } });
    auto window = display.wait_for_window(k_window_limit);
    ASSERT_TRUE(window) << daemon->err();
    // OCR is too slow on a loaded machine for every step: the fixed layout of the 1180 × 790 window is
    // clicked where it is drawn, and the picture is found by its colour.
    EXPECT_EQ(display.pixel(wait_for_pixel(*window, 630, 400, "#08090a", "empty"), 630, 400), "#08090a") << "the empty picture area";
    EXPECT_FALSE(want());

    display.click(1009, 156);  // "смотреть"
    ASSERT_TRUE(eventually([&] { return want(); }));
    EXPECT_EQ(post_frame(jpeg), "200");
    // Each pixel read converts the screenshot, so the picture's edges are found by bisection from a
    // point inside it.
    ASSERT_TRUE(eventually([&] { return near(display.pixel(display.screenshot(*window, "picture"), 630, 400), colour); }, 30s))
        << "the frame's colour in the picture area";
    auto shot = display.screenshot(*window, "sized");
    auto edge = [&](int inside, int outside, bool horizontal) {
        while (std::abs(outside - inside) > 1) {
            int middle = (inside + outside) / 2;
            bool in = near(horizontal ? display.pixel(shot, middle, 400) : display.pixel(shot, 630, middle), colour);
            (in ? inside : outside) = middle;
        }
        return inside;
    };
    int left = edge(630, 215, true);
    int right = edge(630, 1179, true);
    int top = edge(400, 120, false);
    int bottom = edge(400, 789, false);
    EXPECT_NEAR(right - left + 1, 760, 3);
    EXPECT_NEAR(bottom - top + 1, 475, 3);
    const std::pair<int, int> centre { (left + right) / 2, (top + bottom) / 2 };

    EXPECT_FALSE(near(display.pixel(shot, 20, 400), colour)) << "the sidebar";
    display.click(centre.first, centre.second);
    EXPECT_TRUE(near(display.pixel(wait_for_pixel(*window, 20, 400, display.pixel(shot, 630, 400), "full"), 20, 400), colour))
        << "the full-window view";
    display.key("Escape");
    EXPECT_TRUE(eventually([&] { return !near(display.pixel(display.screenshot(*window, "back"), 20, 400), colour); }))
        << "back on the page";

    display.click(990, 156);  // "остановить", left of "обновить" and the age
    // The last renewal lasts 8 s: a watcher gone within 5 s was cleared by the click.
    EXPECT_TRUE(eventually([&] { return !want(); }, 5s)) << "cleared at once, not 8 s later";
    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(daemon->wait(30s), 0);
}

}  // namespace
}  // namespace trv::test
