#include "gui/window.hpp"

namespace trv {

Result<void> run_window(std::shared_ptr<SharedState>, std::shared_ptr<WindowControl>)
{
    return make_error("окно недоступно: эта сборка без графического интерфейса");
}

}  // namespace trv
