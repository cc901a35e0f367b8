#include "gui/pages/pages.hpp"

#include "gui/app.hpp"

namespace trv {

// Only the header (drawn by show_page) so far.
void draw_install_page(GuiApp&, const PageView&)
{
}

}  // namespace trv
