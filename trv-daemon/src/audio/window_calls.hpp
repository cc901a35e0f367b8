// The audio calls of the window, which waits for them on its own thread: each runs on a helper thread
// and the window waits at most a given time. A call that takes longer finishes in the background (its
// outcome then shows in the next status); the window is told it did not answer.
// Called on the UI thread; the helper threads hold the shared state until they end.
#pragma once

#include "audio/capture.hpp"
#include "trv/result.hpp"

#include <chrono>
#include <memory>

namespace trv {

struct SharedState;

inline constexpr std::chrono::milliseconds k_window_audio_wait { 3000 };

// The text shown when a call outlasts the wait.
inline constexpr const char* k_audio_no_answer = "звук: нет ответа за 3 с";

Result<AudioStatus> start_audio_from_window(
    std::shared_ptr<SharedState> state, const AudioStart& request, std::chrono::milliseconds wait = k_window_audio_wait);
// False when the stop outlasted the wait (it still completes).
bool stop_audio_from_window(std::shared_ptr<SharedState> state, std::chrono::milliseconds wait = k_window_audio_wait);

}  // namespace trv
