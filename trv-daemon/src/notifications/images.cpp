/*
 * Turns notification pictures, either raw pixels from a D-Bus hint or encoded image files, into
 * forms the store can use. Raw hints are validated and unpacked to RGBA; encoded files are
 * decoded, fitted within a side limit and written as PNG. Unusable input yields an empty optional
 * rather than an error text.
 */
#include "notifications/images.hpp"

#include <cmath>

namespace trv {

namespace {

constexpr int32_t k_hint_max_side = 1024;

// Null when the field holds another type. The index is not checked, so the caller verifies the
// field count first.
template<typename T>
const T* field(const std::vector<HintValue>& fields, size_t index)
{
    return std::get_if<T>(&fields[index].value);
}

}  // namespace

std::optional<Image> decode_image_hint(const HintValue& hint)
{
    const auto* structure = std::get_if<HintValue::Fields>(&hint.value);
    if (!structure || structure->values.size() < 7)
        return std::nullopt;
    const auto& fields = structure->values;
    const auto* width = field<int32_t>(fields, 0);
    const auto* height = field<int32_t>(fields, 1);
    const auto* rowstride = field<int32_t>(fields, 2);
    const auto* channels = field<int32_t>(fields, 5);
    const auto* data = field<HintValue::Bytes>(fields, 6);
    // Fields 3 and 4 need only have the right type; the channel count alone decides whether there
    // is alpha.
    if (!width || !height || !rowstride || !field<bool>(fields, 3) || !field<int32_t>(fields, 4) || !channels || !data)
        return std::nullopt;
    if (*width < 1 || *width > k_hint_max_side || *height < 1 || *height > k_hint_max_side || (*channels != 3 && *channels != 4))
        return std::nullopt;
    // A negative stride becomes 0 and then fails the comparison with row_bytes, which is at least
    // 3.
    size_t stride = *rowstride < 0 ? 0 : static_cast<size_t>(*rowstride);
    size_t row_bytes = static_cast<size_t>(*width) * static_cast<size_t>(*channels);
    // Rows may carry padding. A 2x2 picture with 3 channels and stride 8 uses 6 bytes per row and
    // needs 16 in total; its second row starts at byte 8.
    if (stride < row_bytes || data->data.size() < stride * static_cast<size_t>(*height))
        return std::nullopt;

    Image image { .width = static_cast<uint32_t>(*width), .height = static_cast<uint32_t>(*height), .channels = 4 };
    image.pixels.resize(size_t { image.width } * image.height * 4);
    uint8_t* out = image.pixels.data();
    for (size_t y = 0; y < image.height; ++y) {
        const auto* row = reinterpret_cast<const uint8_t*>(data->data.data()) + y * stride;
        for (size_t x = 0; x < image.width; ++x, row += *channels, out += 4) {
            out[0] = row[0];
            out[1] = row[1];
            out[2] = row[2];
            out[3] = *channels == 4 ? row[3] : 255;
        }
    }
    return image;
}

// Keeps the proportions and does not enlarge. With limit 256, 1920x1080 becomes 256x144; with
// limit 100, 3000x2 becomes 100x1, since the short side would otherwise round to 0.
std::pair<uint32_t, uint32_t> fitted_size(uint32_t width, uint32_t height, uint32_t limit)
{
    if (width <= limit && height <= limit)
        return { width, height };
    double ratio = std::min(double(limit) / width, double(limit) / height);
    auto side = [ratio](uint32_t length) { return std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(length * ratio))); };
    return { side(width), side(height) };
}

std::optional<std::string> scaled_png(Image image, uint32_t source_width, uint32_t source_height, uint32_t limit)
{
    // Computed from the source size, not from the possibly reduced image, so rounding in the
    // decoder does not shift the result.
    auto [width, height] = fitted_size(source_width, source_height, limit);
    if (image.width != width || image.height != height)
        image = scale_image(image, width, height);
    auto png = encode_png(image);
    if (!png.ok() || png->size() > k_picture_png_limit)
        return std::nullopt;
    return std::move(*png);
}

std::optional<std::string> load_scaled_image(std::string_view bytes, uint32_t limit)
{
    // The target size comes from the declared size: a JPEG may be decoded already reduced.
    auto declared = read_image_size(bytes);
    // An unreadable size skips decoding and takes the same failure path, so declared holds a value
    // whenever decoded does.
    auto decoded = declared.ok() ? decode_image(bytes, limit) : Result<Image>(make_error(""));
    if (!decoded.ok())
        return std::nullopt;
    return scaled_png(std::move(*decoded), declared->width, declared->height, limit);
}

}  // namespace trv
