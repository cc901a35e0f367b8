/*
 * Collects stream bytes in one buffer, emits each picture found between its markers, and keeps the
 * unfinished tail for the next call.
 */
#include "monitor/mjpeg_splitter.hpp"

namespace trv {

namespace {

constexpr std::string_view k_start = "\xFF\xD8";
constexpr std::string_view k_end = "\xFF\xD9";

}  // namespace

void MjpegSplitter::feed(std::string_view bytes, const FrameSink& on_frame)
{
    m_buffer.append(bytes);
    size_t consumed = 0;
    for (;;) {
        std::string_view rest = std::string_view(m_buffer).substr(consumed);
        size_t start = rest.find(k_start);
        if (start == std::string_view::npos) {
            // A start marker may be split across reads: keep a lone trailing FF.
            consumed = rest.ends_with('\xFF') ? m_buffer.size() - 1 : m_buffer.size();
            break;
        }
        size_t end = rest.find(k_end, start + k_start.size());
        if (end == std::string_view::npos) {
            consumed += start;
            break;
        }
        // The view points into m_buffer, so a sink must copy what it keeps.
        on_frame(rest.substr(start, end + k_end.size() - start));
        consumed += end + k_end.size();
    }
    // Erased once, after the loop, because the offsets and views above rely on an unmoved buffer.
    m_buffer.erase(0, consumed);
    if (m_buffer.size() > k_max_mjpeg_pending)
        m_buffer.clear();
}

}  // namespace trv
