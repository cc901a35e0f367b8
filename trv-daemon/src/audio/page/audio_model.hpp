// The audio page's rules without drawing: the stream card's line, the source and application chips, when
// the list of playing applications renews itself, and the start request the window sends. Pure functions
// over values; any thread.
#pragma once

#include "audio/audio.hpp"
#include "audio/capture.hpp"
#include "audio/lib/sound_listings.hpp"
#include "trv/config.hpp"
#include "trv/i18n.hpp"

#include <chrono>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace trv {

// The list renews itself this often while "apps" is the source and the page is shown.
inline constexpr std::chrono::seconds k_audio_apps_refresh { 10 };
// More chips than this would only fill the page: the list is cut after them.
inline constexpr size_t k_audio_app_chips = 64;

// "pulseaudio · весь пк · 48000 гц · 2 кан · 1.5 MB · 12 s" for a running stream.
std::string audio_stream_line(Language lang, const AudioStatus& status);

// Whether the page renews the application list before drawing it (never for the "system" source).
bool audio_apps_due(const std::string& source, std::chrono::steady_clock::time_point refreshed_at,
    std::chrono::steady_clock::time_point now);
// The list as the page keeps it: the first k_audio_app_chips entries.
std::vector<SinkInput> capped_audio_apps(std::vector<SinkInput> apps);
// "{name}  {binary}" on an application chip.
std::string audio_app_label(const SinkInput& app);
// A click on an application chip: picks the name, or drops it when it was picked.
void toggle_audio_pick(std::set<std::string>& picked, const std::string& name);
// The start from the window: the chosen source, every picked name, the configured rate and channels.
AudioStart window_audio_start(const std::string& source, const std::set<std::string>& picked, const AudioCfg& config);

}  // namespace trv
