// Cuts ffmpeg's MJPEG stream (JPEGs back to back) into whole pictures: each runs from a start-of-image
// marker (FF D8) to the next end-of-image marker (FF D9). Bytes before a start marker are dropped; a
// picture that grows past 8 MiB without its end is dropped. One splitter per stream and thread.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace trv {

constexpr size_t k_max_mjpeg_pending = 8 * 1024 * 1024;

class MjpegSplitter {
public:
    using FrameSink = std::function<void(std::string_view jpeg)>;

    // Appends what was read and hands every picture now complete to `on_frame`, oldest first.
    void feed(std::string_view bytes, const FrameSink& on_frame);
    size_t pending() const { return m_buffer.size(); }

private:
    std::string m_buffer;
};

}  // namespace trv
