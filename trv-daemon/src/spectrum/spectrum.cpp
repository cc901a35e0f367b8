/*
 * Writes a spectrum reply as one JSON object; without fresh levels "bands" is an empty array, not
 * absent.
 */
#include "spectrum/spectrum.hpp"

namespace trv {

void write_json(JsonWriter& w, const SpectrumReply& s)
{
    w.begin_object();
    w.field("seq", s.seq);
    w.field("active", s.active);
    w.field("source", s.source);
    w.key("bands");
    w.begin_array();
    for (float band : s.bands)
        w.value(band);
    w.end_array();
    w.end_object();
}

}  // namespace trv
