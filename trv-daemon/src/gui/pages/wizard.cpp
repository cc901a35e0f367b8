#include "gui/pages/pages.hpp"

#include "gui/app.hpp"
#include "gui/theme/widgets.hpp"

namespace trv {

// The wizard's steps are not built yet: a stand-in line.
void setup_wizard_page(GuiApp& app, const ThemePalette& palette)
{
    text_label(tr(app.lang, "мастер первого запуска", "first-run wizard"), palette.text);
}

}  // namespace trv
