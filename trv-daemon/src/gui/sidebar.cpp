#include "gui/sidebar.hpp"

#include "gui/app.hpp"

namespace trv {

// The panel's frame only so far.
void nav_panel(GuiApp&, const ThemePalette&)
{
}

}  // namespace trv
