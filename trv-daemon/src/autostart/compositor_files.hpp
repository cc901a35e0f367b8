// The managed autostart block in the user's niri and Hyprland configuration files. Only files that
// exist are touched; every other byte stays as the user wrote it; the file is replaced atomically beside
// its real target (a symlinked dotfile stays a link) with its mode kept. Problems become "warn" events.
#pragma once

#include <string>

namespace trv {

class EventLog;

void insert_compositor_autostart(const std::string& program, EventLog& log);
void strip_compositor_autostart(EventLog& log);

}  // namespace trv
