/*
 * Draws a text field and updates its StoredEdit, setting `typed` before `follow` runs so that a
 * fresh keystroke is not overwritten.
 */
#include "gui/stored_edit.hpp"

#include "gui/theme/widgets.hpp"

#include <imgui.h>

namespace trv {

bool stored_text_field(const char* id, StoredEdit& field, const std::string& value, size_t cap, bool masked, float width,
    const char* hint)
{
    bool changed = text_field(id, field.text, cap, masked, width, hint);
    if (changed)
        field.typed = true;
    field.follow(value, ImGui::IsItemActive());
    return changed;
}

}  // namespace trv
