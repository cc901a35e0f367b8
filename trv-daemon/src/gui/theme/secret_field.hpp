// Masked single-line fields for secrets (passwords typed into the window). The text lives in a
// SecretField whose buffer is wiped whenever it is dropped, grown or cleared; the toolkit's own copies
// (edit buffers, undo memory) are wiped as soon as the field loses the keyboard focus. UI thread only.
#pragma once

#include <string>

namespace trv {

struct SecretField {
    std::string text;

    SecretField() = default;
    ~SecretField();
    SecretField(const SecretField&) = delete;
    SecretField& operator=(const SecretField&) = delete;

    // Wipes the text (and every earlier, longer value still in the buffer).
    void clear();
};

// A masked field `width` points wide with a hint shown while it is empty; true when the text changed.
bool secret_text_field(const char* id, const char* hint, SecretField& field, float width);

}  // namespace trv
