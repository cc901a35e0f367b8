/*
 * Turns an Action into indented JSON text appended to a string the caller owns. write_action_json
 * opens the object, writes the kind, lets FieldWriter add the fields of whichever variant is held,
 * then closes the object. All of them write through one IndentedObject, which remembers whether a
 * comma is due. Each value is appended straight after its key, with no JSON tree in between; only
 * the free-form data of Ha is dumped first and then re-indented.
 */
#include "actions/lib/action.hpp"

#include "trv/json_writer.hpp"

namespace trv {

namespace {

// Members of one indented object: each on its own line, "," after all but the last.
class IndentedObject {
public:
    IndentedObject(std::string& out, size_t depth) : m_out(out), m_depth(depth) { m_out += '{'; }

    // Hands back the output string right after ": ", so the caller must append exactly one value
    // before the next key() or close().
    std::string& key(std::string_view name)
    {
        m_out += m_first ? "\n" : ",\n";
        m_first = false;
        // Members sit one level deeper than the braces: at depth 1 they get four spaces and the
        // closing brace two.
        m_out.append((m_depth + 1) * 2, ' ');
        json_escape_str(m_out, name);
        m_out += ": ";
        return m_out;
    }

    void text(std::string_view name, std::string_view value) { json_escape_str(key(name), value); }

    // With no members written the result stays "{}" on one line, as for an empty header map.
    void close()
    {
        if (!m_first) {
            m_out += '\n';
            m_out.append(m_depth * 2, ' ');
        }
        m_out += '}';
    }

    size_t depth() const { return m_depth; }

private:
    // Shared with the caller and with nested objects, so an inner object has to be closed before
    // the outer one writes its next member.
    std::string& m_out;
    size_t m_depth;
    bool m_first = true;
};

// A generic value in the same layout, every line after the first moved in to `depth`. Strings hold no
// raw line feed (it is escaped), so each line feed of the dump starts a new member or closing bracket.
void write_generic(std::string& out, const nlohmann::json& value, size_t depth)
{
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default handler would
    // throw in the middle of a half-written document.
    std::string dumped = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string indent(depth * 2, ' ');
    for (char ch : dumped) {
        out += ch;
        if (ch == '\n')
            out += indent;
    }
}

void write_host(IndentedObject& object, const std::optional<std::string>& host)
{
    // An absent host is written as null rather than left out, so the member is present either way
    // and differs from an empty string.
    if (host)
        object.text("host", *host);
    else
        object.key("host") += "null";
}

void write_headers(IndentedObject& object, const ActionHeaders& headers)
{
    std::string& out = object.key("headers");
    // The map is the value of a member, hence one level deeper: for an action at depth 0 the
    // header lines get four spaces and the map's closing brace two.
    IndentedObject map(out, object.depth() + 1);
    for (const auto& [name, value] : headers)
        map.text(name, value);
    map.close();
}

// One overload per alternative and no catch-all, so a variant added to Action does not compile
// until its fields are written here. Members follow the declaration order of the struct.
struct FieldWriter {
    IndentedObject& object;

    void operator()(const Action::None&) const {}
    void operator()(const Action::Mute&) const {}
    void operator()(const Action::Shell& a) const { object.text("command", a.command); }
    void operator()(const Action::Launch& a) const { object.text("target", a.target); }
    void operator()(const Action::Volume& a) const { object.key("delta") += std::to_string(a.delta); }
    // The uint8_t is promoted to int by std::to_string, so 65 comes out as the digits 65 and not
    // as the letter A.
    void operator()(const Action::VolumeSet& a) const { object.key("percent") += std::to_string(a.percent); }
    void operator()(const Action::Brightness& a) const { object.key("delta") += std::to_string(a.delta); }
    void operator()(const Action::BrightnessSet& a) const { object.key("percent") += std::to_string(a.percent); }
    void operator()(const Action::Media& a) const { object.text("command", a.command); }
    void operator()(const Action::Key& a) const { object.text("combo", a.combo); }
    void operator()(const Action::Page& a) const { object.text("page", a.page); }
    void operator()(const Action::Url& a) const { object.text("url", a.url); }
    void operator()(const Action::Remote& a) const
    {
        write_host(object, a.host);
        object.text("command", a.command);
    }
    void operator()(const Action::Ha& a) const
    {
        write_host(object, a.host);
        object.text("domain", a.domain);
        object.text("service", a.service);
        object.text("entity", a.entity);
        write_generic(object.key("data"), a.data, object.depth() + 1);
    }
    void operator()(const Action::Http& a) const
    {
        object.text("method", a.method);
        object.text("url", a.url);
        write_headers(object, a.headers);
        object.text("body", a.body);
    }
};

}  // namespace

void write_action_json(std::string& out, const Action& action, size_t depth)
{
    IndentedObject object(out, depth);
    object.text("kind", action_kind(action));
    std::visit(FieldWriter { object }, action.variant);
    object.close();
}

std::string action_json_text(const Action& action)
{
    std::string out;
    write_action_json(out, action, 0);
    return out;
}

Action clone_action(const Action& action) { return action; }

}  // namespace trv
