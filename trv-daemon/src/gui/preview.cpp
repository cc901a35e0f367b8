/*
 * Turns the newest JPEG of the extra screen and of the deck into OpenGL textures. Each update step
 * compares a frame counter with the one it last handled, takes a snapshot of the bytes, decodes it
 * with decode_jpeg_rgba and hands the pixels to upload_preview. The steps differ on failure: the
 * screen counts a frame as seen before decoding it, the deck only after a successful decode. Every
 * upload raises g_uploads, which reveals a new picture under an unchanged texture name.
 */
#include "gui/preview.hpp"

#include "deck/deck.hpp"
#include "monitor/monitor.hpp"
#include "state.hpp"
#include "trv/image.hpp"
#include "trv/paths.hpp"

#include <GL/gl.h>

#include <algorithm>

namespace trv {

namespace {

// Not lowered by release_preview, so a texture released and made again still yields a new count.
uint64_t g_uploads = 0;  // UI thread only

}  // namespace

uint32_t preview_decode_side(ImageSize picture, uint32_t drawn_side)
{
    if (drawn_side == 0)
        return 0;
    // A 1280×800 picture drawn 400 long goes from 1280 to 640 and then 320, where 320 * 320 =
    // 102400 is below 320000 and the loop stops. The squares are taken in 64 bits, since 32 would
    // overflow from a side of 65536.
    uint32_t side = std::max(picture.width, picture.height);
    // One more halving while the smaller result is still nearer the drawn side: half of `side` lies nearer
    // than `side` when it is at least drawn_side / sqrt(2), i.e. side * side >= 2 * drawn_side * drawn_side.
    for (int halvings = 0; halvings < 3 && uint64_t { side } * side >= 2 * uint64_t { drawn_side } * drawn_side; ++halvings)
        side = (side + 1) / 2;
    return side;
}

Result<PreviewPicture> decode_jpeg_rgba(std::string_view jpeg, int max_side, uint32_t drawn_side)
{
    if (!is_jpeg(jpeg))
        return make_error("jpeg: not a JPEG picture");
    // Has to come before the cast below, which would turn a negative limit into a huge one.
    if (max_side < 1)
        return make_error("jpeg: picture too large");
    auto side = static_cast<uint32_t>(max_side);
    ImageLimits limits { .max_side = side, .max_pixels = uint64_t { side } * side };
    uint32_t fit = 0;
    // With a drawn side of 0, `fit` stays 0 for the full size and this separate header read is
    // left out.
    if (drawn_side > 0) {
        auto size = read_image_size(jpeg);
        if (!size.ok())
            return make_error("jpeg: " + size.error());
        fit = preview_decode_side(*size, drawn_side);
    }
    auto image = decode_image_rgba(jpeg, limits, fit);
    if (!image.ok())
        return make_error("jpeg: " + image.error());
    return PreviewPicture { static_cast<int>(image->width), static_cast<int>(image->height), std::move(image->pixels) };
}

int preview_side_limit()
{
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    // A failed query leaves `limit` at 0, and then the constant alone is the cap.
    return limit > 0 ? std::min(limit, k_max_preview_side) : k_max_preview_side;
}

void upload_preview(std::optional<PreviewTexture>& texture, const PreviewPicture& image)
{
    if (!texture) {
        GLuint id = 0;
        glGenTextures(1, &id);
        // No real picture is 0×0, so the first upload goes through glTexImage2D, which creates the
        // storage glTexSubImage2D needs.
        texture = PreviewTexture { id, 0, 0 };
        glBindTexture(GL_TEXTURE_2D, id);
        // The default minifying filter expects mipmaps; with only level 0 filled, the texture
        // would be incomplete and not sample properly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    glBindTexture(GL_TEXTURE_2D, texture->id);
    // The row length is context state that other drawing code may have changed; 0 means rows lie
    // packed at the picture's width.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // A picture of the texture's size replaces the old one in place; another size takes new storage.
    if (texture->width == image.width && texture->height == image.height)
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    else
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    texture->width = image.width;
    texture->height = image.height;
    ++g_uploads;
}

uint64_t preview_uploads() { return g_uploads; }

void release_preview(std::optional<PreviewTexture>& texture)
{
    if (!texture)
        return;
    GLuint id = texture->id;
    glDeleteTextures(1, &id);
    texture.reset();
}

void update_screen_preview(GuiApp& app)
{
    const MonitorStatus& monitor = app.status.monitor;
    if (!monitor.running) {
        release_preview(app.pages.screen.texture);
        return;
    }
    if (monitor.frames == app.pages.screen.frames_seen)
        return;
    // Noted before the fetch, so a frame that is absent or fails to decode is passed over until
    // the counter changes.
    app.pages.screen.frames_seen = monitor.frames;
    auto bytes = monitor_frame_snapshot(*app.state->monitor->frame_slot);
    if (!bytes)
        return;
    auto image = decode_jpeg_rgba(*bytes, preview_side_limit(), app.pages.screen.preview_side);
    if (image.ok())
        upload_preview(app.pages.screen.texture, image.value());
}

void update_deck_preview(GuiApp& app)
{
    if (app.page != Page::SteamDeck || !app.pages.deck.watch)
        return;
    DeckViewState& deck = *app.state->deck;
    uint64_t now = now_ms();
    // Each call with the page open and watching pushes the deadline forward. The sum stops at
    // UINT64_MAX, as wrapping round would give a time long past.
    deck.watch_until.store(now > UINT64_MAX - k_deck_watch_ms ? UINT64_MAX : now + k_deck_watch_ms);
    deck.watch_set.store(true);
    uint64_t counter = 0;
    {
        // The lock covers just the counter, not the slow decode. If a newer picture arrives before
        // the snapshot, it is recorded under the older counter and the next call simply fetches
        // again.
        std::lock_guard lock(deck.mutex);
        counter = deck.seq;
    }
    if (counter == 0 || counter == app.pages.deck.frame_seen)
        return;
    auto bytes = deck_frame_snapshot(deck);
    if (!bytes)
        return;
    // A picture that fails to decode is fetched and decoded again on the next frame.
    auto image = decode_jpeg_rgba(*bytes, preview_side_limit());
    if (!image.ok())
        return;
    app.pages.deck.frame_seen = counter;
    upload_preview(app.pages.deck.texture, image.value());
}

}  // namespace trv
