// Readers of the sound server's stream and source listings (pactl output): playback streams with the
// application they belong to, and capture source names. Pure and stateless; any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

// One playback stream of the sound server.
struct SinkInput {
    std::string name;    // application.name, else application.process.binary, else media.name; as found
    std::string binary;  // application.process.binary, possibly empty
    std::string media;   // media.name, possibly empty
    uint32_t index = 0;  // the sound server's stream index (PulseAudio numbers from 0)
};

// A property's text: a string value, or the first element of an array when that is a string; else "".
std::string json_str_prop(const nlohmann::json& properties, std::string_view key);
// One element of "pactl -f json list sink-inputs": nothing without a usable index (a non-negative integer,
// low 32 bits kept) or without a name that is more than white space.
std::optional<SinkInput> parse_sink_inputs(const nlohmann::json& element);
// The whole listing; text that is not a JSON array gives no streams.
std::vector<SinkInput> sink_inputs_from_json(std::string_view text);
// The first stream of each name (compared byte for byte), sorted by name in byte order.
std::vector<SinkInput> distinct_by_name(const std::vector<SinkInput>& streams);

// One output of "pactl -f json list sinks".
struct SinkEntry {
    uint32_t index = 0;
    std::string name;
    std::string module_id;  // the module that made it, in decimal; empty when the listing gives none
    bool made_by_us = false;  // named `our_name` (or "<our_name>.N") and described `our_description`
};
// The whole listing; text that is not a JSON array, or an element without an unsigned index, gives none.
// PulseAudio names a second sink of one name "<name>.2"; PipeWire gives both the same name.
std::vector<SinkEntry> sinks_from_json(std::string_view text, std::string_view our_name, std::string_view our_description);
// The indexes of the playback streams of "pactl -f json list sink-inputs" that play on one of `sinks`.
std::vector<uint32_t> streams_on_sinks(std::string_view text, const std::vector<uint32_t>& sinks);

// "pactl list short sources": the second tab-separated field of each line, trimmed; empty ones skipped.
std::vector<std::string> parse_short_sources(std::string_view text);

}  // namespace trv
