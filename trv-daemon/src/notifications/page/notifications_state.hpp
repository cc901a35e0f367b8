// NotificationsPageState: the notifications page's mirroring switch, taken from the configuration at the
// window's start. UI thread only.
#pragma once

namespace trv {

struct NotificationsPageState {
    bool enabled = true;
};

}  // namespace trv
