// Routes of the feature subsystems that the router answers itself from the shared state's records (deck
// view, pads, VIIPER, PC audio, media, monitor, spectrum, notifications, bluetooth, applications,
// installs), and the common answer of a feature this build does not have yet. Request threads only.
#pragma once

#include "server/http_types.hpp"

#include <string_view>

namespace trv {

struct SharedState;

inline constexpr std::string_view k_feature_unavailable = "функция ещё не доступна в этой сборке";
constexpr uint64_t k_deck_watch_ms = 8000;  // how long one deck-view poll keeps the deck sending frames

// 503 with k_feature_unavailable.
HttpReply feature_unavailable();

HttpReply deck_view_route(SharedState& state);
HttpReply deck_want_route(SharedState& state);
HttpReply deck_frame_route(SharedState& state);
HttpReply pads_route(SharedState& state);
HttpReply pad_feedback_route(SharedState& state, std::string_view pad_id);
HttpReply viiper_route(SharedState& state);
HttpReply audio_route(SharedState& state);
HttpReply audio_stop_route(SharedState& state);
HttpReply media_route(SharedState& state);
HttpReply monitor_route(SharedState& state);
HttpReply monitor_stop_route(SharedState& state);
HttpReply spectrum_route(SharedState& state);
HttpReply bluetooth_route(SharedState& state);
HttpReply apps_route(SharedState& state);
// The newest notifications with an id above "after_id" when that is given, else with "ts" above "since".
HttpReply notifications_route(SharedState& state, std::string_view query);
HttpReply notifications_log_route(SharedState& state);
HttpReply notifications_test_route(SharedState& state);
HttpReply notifications_clear_route(SharedState& state);
HttpReply install_status_route(SharedState& state);

}  // namespace trv
