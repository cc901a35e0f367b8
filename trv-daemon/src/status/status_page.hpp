// What the open status page shows and nothing more: the daemon's name, the window's language, the
// set-up mark, the host name and the API's addresses. Any peer may ask for the page, so taking these
// costs the same whatever addons, clients or settings are installed: four fields are read under the
// configuration's lock (no copy of the record), no addon is read, and the host name file is read again
// only now and then.
#pragma once

#include <string>
#include <vector>

namespace trv {

struct SharedState;

struct StatusPageFacts {
    std::string name;
    std::string lang;
    bool setup_done = false;
    std::string hostname;
    std::vector<std::string> addresses;
};

StatusPageFacts status_page_facts(SharedState& state);

}  // namespace trv
