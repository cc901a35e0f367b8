#include "install/install.hpp"

namespace trv {

std::optional<InstallJob> install_job_snapshot(InstallPart& install)
{
    std::lock_guard lock(install.mutex);
    return install.job;
}

}  // namespace trv
