#include "audio/audio.hpp"
#include "audio/capture.hpp"
#include "audio/sink_inputs.hpp"
#include "server/reply.hpp"
#include "server/route.hpp"
#include "state.hpp"
#include "trv/text.hpp"

#include <nlohmann/json.hpp>

namespace trv {

namespace {

// The most one chunk of the stream carries (43 ms of 48000 Hz stereo): what the reader is asked for.
constexpr size_t k_stream_chunk = 8192;

HttpReply audio_route(const RouteArgs& args) { return respond_record(audio_tools(*args.state.audio)); }

HttpReply audio_stop_route(const RouteArgs& args)
{
    restore_audio_routing(*args.state.audio);
    return respond_record(audio_tools(*args.state.audio));
}

HttpReply audio_sources_route(const RouteArgs&) { return respond_list(playing_apps()); }

HttpReply audio_start_route(const RouteArgs& args)
{
    auto body = read_body(args.request, DuplicateKeys::Refuse);
    if (!body.ok())
        return respond_error(400, body.error());
    auto request = read_audio_start(*body);
    if (!request.ok())
        return respond_error(400, "JSON: " + request.error());
    auto config = config_snapshot(*args.state.config).audio;
    auto status = start_audio_capture(*args.state.audio, config, *request, StartOrigin::Remote);
    if (!status.ok())
        return respond_error(400, status.error());
    args.state.log->log("info", "Звук с ПК включён: " + log_text(status->source) + " · " + std::to_string(status->rate) + " Гц");
    return respond_record(*status);
}

// Sends what each read of the queue hands over as one chunk, until the capture's generation ends or the
// client goes. A read returns as soon as a capture read has pushed, so sound leaves with the capture's own
// pace (parec's 30 ms, the mixer's 20 ms ticks) instead of waiting for a full chunk. The queue's pushes
// are whole frames and the chunk size is a multiple of every frame size, so no chunk splits a frame.
void stream_pcm(AudioQueue& queue, uint64_t generation, const ChunkSink& write_chunk)
{
    std::array<uint8_t, k_stream_chunk> chunk;
    while (size_t count = queue.read_for(generation, chunk.data(), chunk.size())) {
        if (!write_chunk({ reinterpret_cast<const char*>(chunk.data()), count }))
            return;
    }
}

HttpReply audio_stream_route(const RouteArgs& args)
{
    AudioPart& audio = *args.state.audio;
    std::shared_ptr<AudioQueue> queue;
    uint64_t generation = 0;
    uint32_t rate = 0;
    uint32_t channels = 0;
    {
        std::lock_guard lock(audio.capture_mutex);
        if (!audio.capture)
            return respond_error(409, "Звук с ПК не запущен");
        queue = audio.queue;
        generation = audio.capture->generation;
        rate = audio.capture->rate;
        channels = audio.capture->channels;
    }
    HttpReply reply;
    reply.headers = {
        { "Content-Type", "audio/L16;rate=" + std::to_string(rate) + ";channels=" + std::to_string(channels) },
        { "Cache-Control", "no-store" },
    };
    reply.stream = [queue, generation](const ChunkSink& write_chunk) { stream_pcm(*queue, generation, write_chunk); };
    return reply;
}

constexpr Route k_routes[] = {
    { Method::Get, "/api/v1/audio", Access::Token, audio_route },
    { Method::Post, "/api/v1/audio/stop", Access::Token, audio_stop_route },
    { Method::Post, "/api/v1/audio/start", Access::Token, audio_start_route },
    { Method::Get, "/api/v1/audio/stream", Access::Token, audio_stream_route },
    { Method::Get, "/api/v1/audio/sources", Access::Token, audio_sources_route },
};

}  // namespace

RouteTable audio_routes() { return k_routes; }

}  // namespace trv
