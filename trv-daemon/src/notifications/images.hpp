// Notification pictures: the raw-pixel image hint of the notification protocol and picture files,
// both turned into a small PNG. Pure functions; any thread.
#pragma once

#include "trv/image.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace trv {

// Pictures are scaled so that their longer side fits these (pixels).
constexpr uint32_t k_hint_picture_limit = 192;
constexpr uint32_t k_icon_picture_limit = 128;
constexpr size_t k_picture_png_limit = 524288;  // bytes

// One hint value of a Notify call, as far as the daemon reads hints. The bus reader turns an array of
// bytes (also when each byte is wrapped in a variant) into `Bytes`, a structure into `Fields`, and every
// other type into `Other`.
struct HintValue {
    struct Other {
        friend bool operator==(const Other&, const Other&) = default;
    };
    struct Bytes {
        std::string data;
    };
    struct Fields {
        std::vector<HintValue> values;
    };
    std::variant<Other, uint8_t, bool, int32_t, uint32_t, std::string, Bytes, Fields> value;
};

// The RGBA picture of an image hint (iiibiiay: width, height, rowstride, has_alpha, bits_per_sample,
// channels, data), or nothing when its shape or sizes are off.
std::optional<Image> decode_image_hint(const HintValue& hint);

// The picture file's bytes decoded, shrunk to fit `limit` pixels and encoded as PNG of at most
// k_picture_png_limit bytes; nothing when that fails.
std::optional<std::string> load_scaled_image(std::string_view bytes, uint32_t limit);

// The image (decoded from a picture of source_width x source_height) shrunk to fit `limit` and encoded as
// PNG of at most k_picture_png_limit bytes.
std::optional<std::string> scaled_png(Image image, uint32_t source_width, uint32_t source_height, uint32_t limit);

// The size an image of width x height takes to fit `limit` on its longer side; unchanged when it fits.
std::pair<uint32_t, uint32_t> fitted_size(uint32_t width, uint32_t height, uint32_t limit);

}  // namespace trv
