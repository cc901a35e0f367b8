// The feature registry: one row per feature of the daemon, each naming the steps the daemon runs for it
// (make its parts of the shared state, start and stop its threads, copy and write its part of the status).
// Rows come in the order of the status record, and the steps run in that order. The table is constant; a
// step runs on whichever thread calls it, under the locks of the feature's own part.
#pragma once

#include <span>
#include <string_view>

namespace trv {

class JsonWriter;
struct DaemonConfig;
struct DaemonStatus;
struct SharedState;

struct FeatureDescriptor {
    std::string_view name;
    // Makes the feature's parts of the shared state (the event log is already there); none: it has no part.
    void (*build)(SharedState& state, const DaemonConfig& config) = nullptr;
    // Starts its service threads once every part is built; none: it has none.
    void (*start)(SharedState& state, const DaemonConfig& config) = nullptr;
    // Stops what may run; harmless when nothing runs, so it may run twice.
    void (*stop)(SharedState& state) = nullptr;
    // Copies the feature's fields into the status snapshot; none: it adds no fields.
    void (*take_status)(SharedState& state, const DaemonConfig& config, DaemonStatus& status) = nullptr;
    // Writes those fields as members of the status object (key and value).
    void (*write_status)(JsonWriter& writer, const DaemonStatus& status) = nullptr;
};

std::span<const FeatureDescriptor> feature_registry();

}  // namespace trv
