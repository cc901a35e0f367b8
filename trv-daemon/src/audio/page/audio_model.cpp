/*
 * Holds the decisions and texts of the audio page as functions of their arguments, so the drawing
 * code only passes in its state and shows or sends what comes back.
 */
#include "audio/page/audio_model.hpp"

#include "gui/app.hpp"

#include <cstdio>

namespace trv {

std::string audio_stream_line(Language lang, const AudioStatus& status)
{
    char megabytes[32];
    // 1572864 bytes give "1.5"; the divisor is 1024 * 1024.
    std::snprintf(megabytes, sizeof megabytes, "%.1f", static_cast<double>(status.bytes) / 1048576.0);
    const char* source = status.source == "apps" ? tr(lang, "приложения", "applications") : tr(lang, "весь пк", "whole pc");
    return fill_braces("{} · {} · {} {} · {} {} · {} MB · {} s",
        { status.backend, source, std::to_string(status.rate), tr(lang, "гц", "hz"), std::to_string(status.channels),
            tr(lang, "кан", "ch"), megabytes, std::to_string(status.seconds) });
}

bool audio_apps_due(const std::string& source, std::chrono::steady_clock::time_point refreshed_at,
    std::chrono::steady_clock::time_point now)
{
    // Exactly 10 seconds is not yet due. A refresh time later than `now` counts as due, so it
    // can't block renewal.
    return source == "apps" && (now < refreshed_at || now - refreshed_at > k_audio_apps_refresh);
}

std::vector<SinkInput> capped_audio_apps(std::vector<SinkInput> apps)
{
    if (apps.size() > k_audio_app_chips)
        apps.resize(k_audio_app_chips);
    return apps;
}

std::string audio_app_label(const SinkInput& app)
{
    return app.name + "  " + app.binary;
}

void toggle_audio_pick(std::set<std::string>& picked, const std::string& name)
{
    // erase returns how many names it removed, so 0 means the name wasn't picked and has to be
    // added.
    if (!picked.erase(name))
        picked.insert(name);
}

AudioStart window_audio_start(const std::string& source, const std::set<std::string>& picked, const AudioCfg& config)
{
    // The set yields the names sorted and without duplicates; they are passed along even when the
    // source is "system".
    return AudioStart { .source = source, .apps = { picked.begin(), picked.end() }, .rate = config.rate, .channels = config.channels };
}

}  // namespace trv
