// Which sound server this session runs. pipewire-pulse speaks PulseAudio's protocol, so pactl, parec and
// paplay serve both; wpctl and pw-record's own options need PipeWire itself. Stateless: each question is
// one connect() on a local socket, cheap enough for every call; any thread.
#pragma once

#include <string>

namespace trv {

// PipeWire's socket takes a connection: PIPEWIRE_REMOTE (a name, or an absolute path) or "pipewire-0", in
// PIPEWIRE_RUNTIME_DIR, else XDG_RUNTIME_DIR. A socket left behind by a server that died refuses it.
bool pipewire_answers();

// The status's "backend": "pipewire" when PipeWire's tools are installed and PipeWire answers, else
// "pulseaudio" (with wireplumber installed beside a running PulseAudio, the server is PulseAudio).
std::string sound_backend();

}  // namespace trv
