// A text that must not outlive its use (a sudo password): its bytes are wiped when it is dropped or
// replaced, and it is never copied implicitly. One owner, any thread.
#pragma once

#include <string>
#include <string_view>

namespace trv {

// Overwrites the string's bytes in a way the compiler cannot drop.
void wipe(std::string& text);

// Equal length and equal bytes; the bytes are compared in constant time (no exit at the first difference).
bool secrets_equal(std::string_view a, std::string_view b);

class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string text) : m_text(std::move(text)) { }
    ~SecretText() { wipe(m_text); }
    SecretText(SecretText&& other) noexcept : m_text(std::move(other.m_text)) { wipe(other.m_text); }
    SecretText& operator=(SecretText&& other) noexcept
    {
        wipe(m_text);
        m_text = std::move(other.m_text);
        wipe(other.m_text);
        return *this;
    }
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;

    std::string_view view() const { return m_text; }
    bool empty() const { return m_text.empty(); }

private:
    std::string m_text;
};

}  // namespace trv
