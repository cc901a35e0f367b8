#include "gui/theme/secret_field.hpp"

#include "trv/secret.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <string.h>

namespace trv {

namespace {

// Room for any password a person types, so the buffer rarely has to move (a move wipes the old one).
constexpr size_t k_initial_capacity = 128;

int resize_secret(ImGuiInputTextCallbackData* data)
{
    if (data->EventFlag != ImGuiInputTextFlags_CallbackResize)
        return 0;
    std::string& text = *static_cast<std::string*>(data->UserData);
    if (static_cast<size_t>(data->BufSize) > text.capacity() + 1) {
        std::string grown;
        grown.reserve(static_cast<size_t>(data->BufSize) * 2);
        grown.assign(text);
        grown.resize(static_cast<size_t>(data->BufTextLen));
        wipe(text);
        text = std::move(grown);
    } else {
        text.resize(static_cast<size_t>(data->BufTextLen));
    }
    data->Buf = text.data();
    return 0;
}

template<typename T>
void wipe_vector(ImVector<T>& items)
{
    if (items.Data)
        explicit_bzero(items.Data, static_cast<size_t>(items.Capacity) * sizeof(T));
}

// The toolkit keeps one edit state for the focused field and leaves it filled after the focus moves on.
void wipe_edit_state(ImGuiID field_id)
{
    ImGuiInputTextState* state = ImGui::GetInputTextState(field_id);
    if (!state)
        return;
    wipe_vector(state->TextW);
    wipe_vector(state->TextA);
    wipe_vector(state->InitialTextA);
    explicit_bzero(&state->Stb, sizeof(state->Stb));
    state->ID = 0;  // the next activation starts from the field's text
    state->CurLenW = state->CurLenA = 0;
}

}  // namespace

SecretField::~SecretField()
{
    wipe(text);
}

void SecretField::clear()
{
    wipe(text);
}

bool secret_text_field(const char* id, const char* hint, SecretField& field, float width)
{
    if (field.text.capacity() < k_initial_capacity) {
        std::string roomy;
        roomy.reserve(k_initial_capacity);
        roomy.assign(field.text);
        wipe(field.text);
        field.text = std::move(roomy);
    }
    ImGui::SetNextItemWidth(width);
    constexpr ImGuiInputTextFlags flags
        = ImGuiInputTextFlags_Password | ImGuiInputTextFlags_NoUndoRedo | ImGuiInputTextFlags_CallbackResize;
    bool changed
        = ImGui::InputTextWithHint(id, hint, field.text.data(), field.text.capacity() + 1, flags, resize_secret, &field.text);
    if (!ImGui::IsItemActive())
        wipe_edit_state(ImGui::GetItemID());
    return changed;
}

}  // namespace trv
