// Null sinks that a capture left in the sound server because the daemon was killed before its stop: the
// picked applications play into them, unheard, until someone moves them back. Run once at the daemon's
// start; under the PC-audio part's control lock, so no capture starts or stops meanwhile.
#pragma once

#include "audio/audio.hpp"

#include <cstddef>

namespace trv {

struct LeftoverSinks {
    size_t sinks = 0;    // removed
    size_t streams = 0;  // moved back to the default output
};

// Moves every stream in a sink we made ("trv_audio", described "torvaline") back to the default output
// and unloads the sink. The running capture's own sink stays. Failed moves and unloads are skipped.
// start_leftover_sink_removal (capture.hpp) runs it at the daemon's start.
LeftoverSinks remove_leftover_null_sinks(AudioPart& audio);

}  // namespace trv
