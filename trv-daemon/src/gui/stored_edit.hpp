// StoredEdit: a text field over a stored value. The field shows the stored value until the user types in
// it, and takes the new value when it changes elsewhere (the wizard, the API, another page) while the
// field holds none of the user's own typing. UI thread only.
#pragma once

#include "trv/config.hpp"

#include <cstddef>
#include <mutex>
#include <string>

namespace trv {

struct StoredEdit {
    std::string text;  // what the field shows
    std::string stored;  // the stored value the field last took
    bool typed = false;  // the user changed the text since it last took or saved the stored value

    // Called each frame with the stored value; `typing` while the field has the keyboard.
    void follow(const std::string& value, bool typing)
    {
        if (typed || typing || value == stored)
            return;  // a change made while the field has the keyboard shows once it is left
        text = stored = value;
    }
    // The text was saved as the stored value: the field follows it (and later changes) again.
    void saved() { typed = false; }
    // The form starts over: the field shows `value`, whatever the user had typed.
    void take(const std::string& value)
    {
        text = stored = value;
        typed = false;
    }
};

// Draws `field` with text_field (same arguments) and lets it follow `value`; true when the user changed it.
bool stored_text_field(const char* id, StoredEdit& field, const std::string& value, size_t cap, bool masked = false,
    float width = 0, const char* hint = nullptr);

// One value of the live configuration, read under its lock without copying the whole record.
template<typename Read>
std::string stored_config_text(const SharedConfig& config, Read read)
{
    std::lock_guard lock(config.mutex);
    return read(config.value);
}

}  // namespace trv
