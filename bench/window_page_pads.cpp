// Window frames of the gamepads page (16 pads, each with rumble and a long deck-given name, and the
// created-pad box) and of the steam deck page (a 1280 × 800 frame being watched, 64 decks listed).
#include "window_bench.hpp"

#include "deck/deck.hpp"
#include "monitor/lib/frame_image.hpp"
#include "state.hpp"
#include "trv/paths.hpp"

#include <vector>

using namespace trv;

namespace {

// Dates the last refresh an hour ahead, so it does not fall due during the measurement. The caller
// has to set the time back afterwards, as run_gamepads does.
void hold_status(GuiApp& app)
{
    // The benchmark fills the snapshot itself: keep the frame update from replacing it.
    app.status_refreshed_at = std::chrono::steady_clock::now() + std::chrono::hours(1);
}

void run_gamepads(SharedState&, GuiApp& app, GLFWwindow* window)
{
    app.status.viiper = ViiperStatus { .installed = true, .running = true, .version = "0.7.0", .api_addr = "127.0.0.1:3242",
        .usb_addr = "127.0.0.1:3241", .password_set = true, .key_path = "/home/u/.config/github.com/Alia5/viiper/viiper.key.txt" };
    app.status.pads.clear();
    uint64_t now = now_ms();
    // The rumble values fit a byte only up to 16 pads: pad 15 gets 240 and 15, while a pad 16
    // would wrap 256 to 0. Kinds cycle through four values, and even pads are connected.
    for (uint32_t i = 0; i < 16; ++i)
        app.status.pads.push_back(PadInfo { .id = "0000000" + std::to_string(i % 10), .name = std::string(4000, char('a' + i)),
            .kind = PadKind(i % 4), .bus_id = i + 1, .dev_id = "1", .connected = i % 2 == 0, .last_input_ms = now - i * 1000,
            .rumble = { uint8_t(16 * i), uint8_t(255 - 16 * i) } });
    // Copies the first pad, so it must come after the loop has filled the list.
    app.pages.gamepads.created_pad = CreatedPad { app.status.pads.front(), std::string(32, 'x') };
    hold_status(app);
    app.page = Page::Gamepads;
    measure("gamepads, 16 pads with rumble", app, window);
    app.pages.gamepads.created_pad.reset();
    app.status.pads.clear();
    // Ends the hold: with a refresh time in the past, the status can be replaced again on the
    // pages that follow.
    app.status_refreshed_at = std::chrono::steady_clock::now() - std::chrono::seconds(2);
}

void run_deck(SharedState& state, GuiApp& app, GLFWwindow* window)
{
    // Three bytes per pixel, 3,072,000 in all, in one even grey; a row is 3,840 bytes, the stride
    // passed below.
    std::vector<uint8_t> pixels(1280 * 800 * 3, 0x80);
    auto jpeg = encode_jpeg(ImageView { pixels.data(), 1280, 800, 1280 * 3, PixelFormat::Rgb }, 1280, 800, 80);
    // Without an encoded picture the measurement is left out, before the page or the deck state is
    // touched.
    if (!jpeg.ok())
        return;
    // All 64 uploads use the same picture, encoded once; the differing device ids make them
    // separate decks.
    for (int i = 0; i < 64; ++i)
        accept_deck_frame(*state.deck, DeckUpload { .device = "deck-" + std::to_string(i), .name = std::string(200, 'd'),
                                           .page = "home", .version = "1.0", .width = 1280, .height = 800 },
            *jpeg, now_ms());
    // Watching is on only while this page is measured and is switched off again below, so later
    // pages run without it.
    app.pages.deck.watch = true;
    app.page = Page::SteamDeck;
    measure("steam deck, watched, 64 decks", app, window);
    app.pages.deck.watch = false;
}

WindowPageBench gamepads_registration("gamepads", run_gamepads);
WindowPageBench deck_registration("steam deck", run_deck);

}  // namespace
