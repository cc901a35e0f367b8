// The desktop a monitor test pretends to run under: the detection variables saved, cleared, set as the
// test asks and restored at the end. Used from the test's own thread.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace trv::test {

class DesktopEnv {
public:
    explicit DesktopEnv(const std::map<std::string, std::string>& set = {});
    ~DesktopEnv();
    DesktopEnv(const DesktopEnv&) = delete;
    DesktopEnv& operator=(const DesktopEnv&) = delete;

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

}  // namespace trv::test
