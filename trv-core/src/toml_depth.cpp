// A single linear pass that tracks only what adds depth: key and header components outside strings and
// comments, and the brackets and braces of values. Dots inside values (floats, times) add nothing.
#include "toml_depth.hpp"

#include <vector>

namespace trv {

namespace {

enum class Mode { LineStart, Header, Key, Value, Rest };

// An open array (its elements sit at `depth`) or inline table (its keys start below `depth`).
struct Frame {
    bool table = false;
    size_t depth = 0;
};

class DepthScan {
public:
    DepthScan(std::string_view text, size_t limit) : m_text(text), m_limit(limit) {}

    std::optional<size_t> run()
    {
        while (m_at < m_text.size()) {
            if (!step())
                return m_at;
        }
        return std::nullopt;
    }

private:
    // Handles the byte at m_at and moves on; false when it makes the text too deep.
    bool step()
    {
        char ch = m_text[m_at];
        if (ch == '#') {
            skip_until_line_end();
            return true;
        }
        if (ch == '\n') {
            if (m_stack.empty())
                m_mode = Mode::LineStart;
            ++m_at;
            return true;
        }
        if (ch == '"' || ch == '\'') {
            if (m_mode == Mode::LineStart)
                start_key();
            skip_string(ch);
            return true;
        }
        bool ok = true;
        switch (m_mode) {
        case Mode::LineStart: ok = line_start(ch); break;
        case Mode::Header: ok = header(ch); break;
        case Mode::Key: ok = key(ch); break;
        case Mode::Value: ok = value(ch); break;
        case Mode::Rest: break;
        }
        if (ok)
            ++m_at;
        return ok;
    }

    bool line_start(char ch)
    {
        if (ch == ' ' || ch == '\t' || ch == '\r')
            return true;
        if (ch == '[') {
            m_mode = Mode::Header;
            m_components = 1;
            m_array_header = m_at + 1 < m_text.size() && m_text[m_at + 1] == '[';
            if (m_array_header)
                ++m_at;
            return true;
        }
        start_key();
        return key(ch);
    }

    bool header(char ch)
    {
        if (ch == '.')
            return within(++m_components + (m_array_header ? 1 : 0));
        if (ch == ']') {
            m_header_depth = m_components + (m_array_header ? 1 : 0);
            m_mode = Mode::Rest;
            return within(m_header_depth);
        }
        return true;
    }

    void start_key()
    {
        m_mode = Mode::Key;
        m_components = 1;
    }

    size_t key_base() const { return m_stack.empty() ? m_header_depth : m_stack.back().depth; }

    bool key(char ch)
    {
        if (ch == '.')
            return within(key_base() + ++m_components);
        if (ch == '=') {
            m_mode = Mode::Value;
            m_value_depth = key_base() + m_components;
            return within(m_value_depth);
        }
        if (ch == '}')
            return value(ch);  // an empty inline table, or a comma before its brace
        return true;
    }

    bool value(char ch)
    {
        switch (ch) {
        case '[':
            m_stack.push_back({ .table = false, .depth = ++m_value_depth });
            return within(m_value_depth);
        case '{':
            m_stack.push_back({ .table = true, .depth = m_value_depth });
            start_key();
            return true;
        case ']':
        case '}':
            if (!m_stack.empty() && m_stack.back().table == (ch == '}'))
                m_stack.pop_back();
            m_mode = Mode::Value;
            return true;
        case ',':
            if (!m_stack.empty() && m_stack.back().table)
                start_key();
            else if (!m_stack.empty())
                m_value_depth = m_stack.back().depth;
            return true;
        default: return true;
        }
    }

    bool within(size_t depth) const { return depth <= m_limit; }

    void skip_until_line_end()
    {
        size_t end = m_text.find('\n', m_at);
        m_at = end == std::string_view::npos ? m_text.size() : end;
    }

    // Basic and literal strings end at their quote or at the line's end (where the TOML reader will
    // refuse them); multi-line ones at three quotes, which may be followed by up to two more.
    void skip_string(char quote)
    {
        bool escapes = quote == '"';
        std::string_view triple = quote == '"' ? "\"\"\"" : "'''";
        bool multi_line = m_text.substr(m_at, 3) == triple;
        m_at += multi_line ? 3 : 1;
        while (m_at < m_text.size()) {
            char ch = m_text[m_at];
            if (escapes && ch == '\\') {
                m_at += 2;
                continue;
            }
            if (!multi_line && ch == '\n')
                return;
            if (!multi_line && ch == quote) {
                ++m_at;
                return;
            }
            if (multi_line && m_text.substr(m_at, 3) == triple) {
                m_at += 3;
                for (int extra = 0; extra < 2 && m_at < m_text.size() && m_text[m_at] == quote; ++extra)
                    ++m_at;
                return;
            }
            ++m_at;
        }
    }

    std::string_view m_text;
    size_t m_limit;
    size_t m_at = 0;
    Mode m_mode = Mode::LineStart;
    std::vector<Frame> m_stack;
    size_t m_header_depth = 0;
    size_t m_components = 0;
    size_t m_value_depth = 0;
    bool m_array_header = false;
};

}  // namespace

std::optional<size_t> find_toml_depth_excess(std::string_view text, size_t limit) { return DepthScan(text, limit).run(); }

}  // namespace trv
