/*
 * Turns reply text into a JSON value, or an error message, using the nlohmann SAX parser. The
 * parser reports each token to StrictBuilder, which grows the tree under root; a callback
 * returning false ends the parse with the reason in error. parse_reply_object then passes on that
 * reason or the finished tree.
 */
#include "reply_json.hpp"

#include <set>
#include <string>
#include <vector>

namespace viiper {

namespace {

using nlohmann::json;

constexpr size_t k_max_depth = 128;

// Builds the value like the parser's own DOM builder, but stops at the first doubled key of the outer
// object and at excessive nesting.
class StrictBuilder {
public:
    json root;
    std::string error;

    bool null() { return place(nullptr) != nullptr; }
    bool boolean(bool value) { return place(value) != nullptr; }
    bool number_integer(json::number_integer_t value) { return place(value) != nullptr; }
    bool number_unsigned(json::number_unsigned_t value) { return place(value) != nullptr; }
    bool number_float(json::number_float_t value, const std::string&) { return place(value) != nullptr; }
    bool string(std::string& value) { return place(std::move(value)) != nullptr; }
    bool binary(json::binary_t&) { return fail("binary values are not JSON"); }
    bool start_object(size_t) { return open(json::object()); }
    bool start_array(size_t) { return open(json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& name)
    {
        // A stack of one means the key belongs to the outermost container. {"a":1,"a":2} fails
        // here, while in {"a":{"b":1,"b":2}} the later b overwrites the earlier.
        if (m_stack.size() == 1 && !m_outer_keys.insert(name).second)
            return fail("duplicate field `" + name + "`");
        m_key = std::move(name);
        return true;
    }

    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& exception)
    {
        // Drops the library's bracketed prefix: "[json.exception.parse_error.101] parse error"
        // becomes "parse error".
        std::string message = exception.what();
        size_t end = message.find("] ");
        return fail(end == std::string::npos ? message : message.substr(end + 2));
    }

private:
    // Open containers, outermost first, as pointers into root. They stay valid because a parent
    // gains no further element until its open child is closed.
    std::vector<json*> m_stack;
    std::string m_key;
    std::set<std::string> m_outer_keys;

    bool fail(std::string message)
    {
        error = std::move(message);
        return false;
    }

    json* place(json value)
    {
        if (m_stack.empty()) {
            root = std::move(value);
            return &root;
        }
        json& parent = *m_stack.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // m_key is used up here, before a nested object's keys can overwrite it.
        json& slot = parent[m_key];
        slot = std::move(value);
        return &slot;
    }

    bool open(json container)
    {
        // Checked before the push: the 128th nested container still opens, the 129th fails.
        if (m_stack.size() >= k_max_depth)
            return fail("recursion limit exceeded");
        m_stack.push_back(place(std::move(container)));
        return true;
    }

    bool close()
    {
        m_stack.pop_back();
        return true;
    }
};

}  // namespace

trv::Result<json> parse_reply_object(std::string_view text)
{
    StrictBuilder builder;
    try {
        // The final true makes text after the value an error.
        if (!json::sax_parse(text, &builder, json::input_format_t::json, true))
            return trv::make_error(builder.error.empty() ? "invalid JSON" : builder.error);
    } catch (const std::exception& exception) {
        return trv::make_error(exception.what());
    }
    return std::move(builder.root);
}

}  // namespace viiper
