#include "trv/json_reader.hpp"

#include "trv/json_writer.hpp"
#include "trv/text.hpp"

#include <exception>
#include <iterator>
#include <nlohmann/json.hpp>

namespace trv {

namespace {

using Json = nlohmann::json;

constexpr size_t k_max_token_echo = 40;  // bytes of the faulty token quoted back in a parse error
constexpr std::string_view k_byte_order_mark = "\xEF\xBB\xBF";

std::string quoted_key(std::string_view key)
{
    std::string quoted;
    json_escape_str(quoted, key);
    return "duplicate key " + quoted;
}

std::string backquoted_key(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

std::string nesting_deeper_than(size_t max_depth) { return "nesting deeper than " + std::to_string(max_depth) + " levels"; }

std::string recursion_limit(size_t) { return "recursion limit exceeded"; }

// Walks the text for the parser and records how far it has read, so faults that only the handler sees
// (depth, repeated keys) can name a line and column like the parser's own messages.
class TrackingIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackingIterator(const char* at, const char** progress) : m_at(at), m_progress(progress) {}

    reference operator*() const { return *m_at; }
    TrackingIterator& operator++()
    {
        ++m_at;
        *m_progress = m_at;
        return *this;
    }
    TrackingIterator operator++(int)
    {
        auto before = *this;
        ++*this;
        return before;
    }
    bool operator==(const TrackingIterator& other) const { return m_at == other.m_at; }

private:
    const char* m_at;
    const char** m_progress;
};

// Builds the document on an explicit stack of open containers. Each value is placed once, where it
// belongs, so the work is linear in the text (nlohmann's callback parser rescans a parent at every
// closed child, which is quadratic for "[{},{},…]").
class DomBuilder final : public nlohmann::json_sax<Json> {
public:
    DomBuilder(Json& root, const JsonReadOptions& options, std::string_view text, const char* const& progress)
        : m_root(root), m_options(options), m_texts(*options.texts), m_text(text), m_progress(progress)
    {
    }

    const std::string& error() const { return m_error; }

    bool null() override { return place(Json(nullptr)) != nullptr; }
    bool boolean(bool value) override { return place(Json(value)) != nullptr; }
    bool number_integer(number_integer_t value) override { return place(Json(value)) != nullptr; }
    bool number_unsigned(number_unsigned_t value) override { return place(Json(value)) != nullptr; }
    bool number_float(number_float_t value, const string_t&) override { return place(Json(value)) != nullptr; }
    bool string(string_t& value) override { return place(Json(std::move(value))) != nullptr; }
    bool binary(binary_t& value) override { return place(Json::binary(std::move(value))) != nullptr; }

    bool start_object(size_t) override { return open(Json::object()); }
    bool start_array(size_t) override { return open(Json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override
    {
        Frame& frame = m_stack.back();
        if (m_options.duplicates == DuplicateKeys::RefuseInRecords)
            m_pending_key = name;
        auto& members = frame.container->get_ref<Json::object_t&>();
        auto [member, inserted] = members.try_emplace(std::move(name));
        if (!inserted && frame.refuses_duplicates)
            return fail(m_texts.duplicate_key(member->first));
        m_member = &member->second;
        return true;
    }

    bool parse_error(size_t position, const std::string& last_token, const nlohmann::detail::exception& fault) override
    {
        // Drop the library's "[json.exception.parse_error.101] " tag; the rest names line and column.
        std::string_view text = fault.what();
        if (text.starts_with("[json.exception.")) {
            auto end = text.find("] ");
            if (end != std::string_view::npos)
                text.remove_prefix(end + 2);
        }
        if (m_texts.position_after) {
            m_error = std::string(m_texts.prefix) + short_description(text) + position_suffix(m_text, position);
            return false;
        }
        m_error = std::string(m_texts.prefix) + std::string(text);
        shorten_echoed_token(last_token);
        return false;
    }

    // A fault at the reader's present position, in the caller's words.
    bool fail(const std::string& what)
    {
        m_error = std::string(m_texts.prefix);
        size_t offset = static_cast<size_t>(m_progress - m_text.data());
        if (m_texts.position_after) {
            m_error += what + position_suffix(m_text, offset);
            return false;
        }
        if (m_texts.positioned) {
            auto at = text_position(m_text, offset);
            m_error += "parse error at line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": ";
        }
        m_error += what;
        return false;
    }

private:
    // The parser's description without its place: the two faults every reader meets get short names,
    // the rest keep the parser's words.
    static std::string short_description(std::string_view text)
    {
        if (text.find("unexpected end of input") != std::string_view::npos)
            return "EOF while parsing a value";
        if (text.find("expected end of input") != std::string_view::npos)
            return "trailing characters";
        auto colon = text.find(": ");
        return std::string(colon == std::string_view::npos ? text : text.substr(colon + 2));
    }

    struct Frame {
        Json* container;
        bool refuses_duplicates;
    };

    // Puts a finished value (or a new container) where it belongs: the root, the end of the open
    // array, or the member whose key came last.
    Json* place(Json&& value)
    {
        if (m_stack.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Json& parent = *m_stack.back().container;
        if (parent.is_array()) {
            auto& elements = parent.get_ref<Json::array_t&>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        *m_member = std::move(value);
        return m_member;
    }

    bool open(Json&& container)
    {
        if (m_stack.size() >= m_options.max_depth)
            return fail(m_texts.too_deep(m_options.max_depth));
        bool is_object = container.is_object();
        bool refuses = is_object && m_options.duplicates == DuplicateKeys::Refuse;
        if (m_options.duplicates == DuplicateKeys::RefuseInRecords) {
            if (!m_stack.empty())
                m_path.push_back(m_stack.back().container->is_object() ? m_pending_key : std::string("[]"));
            refuses = is_object && m_options.is_record && m_options.is_record(m_path);
        }
        m_stack.push_back({ place(std::move(container)), refuses });
        return true;
    }

    bool close()
    {
        m_stack.pop_back();
        if (!m_path.empty() && !m_stack.empty())
            m_path.pop_back();
        return true;
    }

    // The parser quotes the token it stopped in, which can be a whole 2 MiB string; the caller gets its
    // last few characters, where the fault is.
    void shorten_echoed_token(const std::string& token)
    {
        if (token.size() <= k_max_token_echo)
            return;
        auto quoted = "last read: '" + token + "'";
        auto at = m_error.find(quoted);
        if (at == std::string::npos)
            return;
        size_t cut = token.size() - k_max_token_echo;
        while (cut < token.size() && (static_cast<unsigned char>(token[cut]) & 0xC0) == 0x80)
            ++cut;
        m_error.replace(at, quoted.size(), "last read: '…" + token.substr(cut) + "'");
    }

    Json& m_root;
    const JsonReadOptions& m_options;
    const JsonErrorTexts& m_texts;
    std::string_view m_text;
    const char* const& m_progress;
    std::vector<Frame> m_stack;
    Json* m_member = nullptr;   // the value slot of the last key read
    JsonPath m_path;            // RefuseInRecords only: where the innermost open container sits
    std::string m_pending_key;  // RefuseInRecords only: the last key read
    std::string m_error;
};

// Follows the document to one value and notes where it ends; stops the parse there.
class ValueLocator final : public nlohmann::json_sax<Json> {
public:
    ValueLocator(const std::vector<JsonStep>& target, const char* start, const char* const& progress)
        : m_target(target), m_start(start), m_progress(progress)
    {
    }

    std::optional<size_t> found() const { return m_found; }

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }
    bool start_object(size_t) override { return open(true); }
    bool start_array(size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override
    {
        m_frames.back().key = name;
        return true;
    }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    struct Frame {
        bool object;
        size_t count = 0;
        std::string key;
    };

    // Whether the value about to start sits at the target path.
    bool at_target() const
    {
        if (m_frames.size() != m_target.size())
            return false;
        for (size_t i = 0; i < m_frames.size(); ++i) {
            const Frame& frame = m_frames[i];
            const JsonStep& step = m_target[i];
            if (frame.object ? (step.is_index || step.key != frame.key) : (!step.is_index || step.index != frame.count))
                return false;
        }
        return true;
    }

    bool done()
    {
        m_found = static_cast<size_t>(m_progress - m_start);
        return false;
    }

    void value_ended()
    {
        if (!m_frames.empty())
            ++m_frames.back().count;
    }

    bool scalar()
    {
        if (at_target())
            return done();
        value_ended();
        return true;
    }

    bool open(bool object)
    {
        if (at_target())
            m_match_depth = m_frames.size() + 1;
        m_frames.push_back({ object });
        return true;
    }

    bool close()
    {
        m_frames.pop_back();
        if (m_frames.size() + 1 == m_match_depth)
            return done();
        value_ended();
        return true;
    }

    const std::vector<JsonStep>& m_target;
    const char* m_start;
    const char* const& m_progress;
    std::vector<Frame> m_frames;
    size_t m_match_depth = 0;  // the depth of the open target container, 0 while none is open
    std::optional<size_t> m_found;
};

}  // namespace

std::string position_suffix(std::string_view text, size_t offset)
{
    auto at = text_position(text, offset);
    return " at line " + std::to_string(at.line) + " column " + std::to_string(at.column);
}

std::optional<size_t> json_value_end(std::string_view text, const std::vector<JsonStep>& path)
{
    const char* progress = text.data();
    ValueLocator locator(path, text.data(), progress);
    try {
        TrackingIterator first(text.data(), &progress);
        TrackingIterator last(text.data() + text.size(), &progress);
        Json::sax_parse(first, last, &locator);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return locator.found();
}

const JsonErrorTexts k_json_body_errors {
    .prefix = "JSON: ",
    .invalid_utf8 = "stream did not contain valid UTF-8",
    .duplicate_key = quoted_key,
    .too_deep = nesting_deeper_than,
    .positioned = true,
};

const JsonErrorTexts k_json_record_errors {
    .prefix = "",
    .invalid_utf8 = "",
    .duplicate_key = backquoted_key,
    .too_deep = recursion_limit,
    .positioned = false,
};

const JsonErrorTexts k_json_document_errors {
    .prefix = "",
    .invalid_utf8 = "",
    .duplicate_key = backquoted_key,
    .too_deep = recursion_limit,
    .positioned = false,
    .position_after = true,
};

TextPosition text_position(std::string_view text, size_t offset)
{
    auto before = text.substr(0, offset);
    TextPosition at;
    for (char ch : before)
        at.line += ch == '\n' ? 1 : 0;
    auto line_start = before.rfind('\n');
    at.column = line_start == std::string_view::npos ? before.size() : before.size() - line_start - 1;
    return at;
}

std::string json_end_position(std::string_view text)
{
    auto end = text.find_last_not_of(" \t\r\n");
    auto at = text_position(text, end == std::string_view::npos ? 0 : end + 1);
    return " at line " + std::to_string(at.line) + " column " + std::to_string(at.column);
}

Result<Json> parse_json(std::string_view text, const JsonReadOptions& options)
{
    const JsonErrorTexts& texts = *options.texts;
    if (!texts.invalid_utf8.empty() && !is_valid_utf8(text))
        return make_error(std::string(texts.invalid_utf8));
    Json result;
    const char* progress = text.data();
    DomBuilder builder(result, options, text, progress);
    // The parser would skip a byte-order mark; a document here is plain UTF-8 from its first byte.
    if (text.starts_with(k_byte_order_mark)) {
        ++progress;
        builder.fail("byte-order mark before the document");
        return make_error(builder.error());
    }
    try {
        TrackingIterator first(text.data(), &progress);
        TrackingIterator last(text.data() + text.size(), &progress);
        if (!Json::sax_parse(first, last, &builder))
            return make_error(builder.error());
    } catch (const std::exception& fault) {
        return make_error(std::string(texts.prefix) + fault.what());
    }
    return result;
}

}  // namespace trv
