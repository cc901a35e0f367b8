#include "gui/bars.hpp"

#include "gui/app.hpp"

namespace trv {

// The panels' frames only so far.
void draw_top_bar(GuiApp&, const ThemePalette&)
{
}

void draw_status_bar(GuiApp&, const ThemePalette&)
{
}

}  // namespace trv
