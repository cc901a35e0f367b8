#include "trv/templates.hpp"

#include "trv/text.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace trv {

std::string render_template(std::string_view text, const TemplateVars& vars)
{
    if (vars.empty() || text.find('{') == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t open = text.find('{', pos);
        if (open == std::string_view::npos) {
            out.append(text.substr(pos));
            break;
        }
        out.append(text.substr(pos, open - pos));
        size_t close = text.find('}', open + 1);
        if (close == std::string_view::npos) {
            out.append(text.substr(open));
            break;
        }
        std::string_view name = text.substr(open + 1, close - open - 1);
        bool is_name = !name.empty() && name.size() <= 64 && name.find('{') == std::string_view::npos
            && name.find('\n') == std::string_view::npos;
        if (!is_name) {
            // Only the brace is emitted, so an inner "{" can still open a placeholder.
            out += '{';
            pos = open + 1;
            continue;
        }
        if (auto found = vars.find(name); found != vars.end())
            out += found->second;
        else
            out.append(text.substr(open, close - open + 1));
        pos = close + 1;
    }
    return out;
}

nlohmann::json render_template_value(const nlohmann::json& value, const TemplateVars& vars)
{
    if (value.is_string())
        return render_template(value.get_ref<const std::string&>(), vars);
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (auto& item : value)
            out.push_back(render_template_value(item, vars));
        return out;
    }
    if (value.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (auto& [key, item] : value.items())
            out[key] = render_template_value(item, vars);
        return out;
    }
    return value;
}

void set_in_list(std::vector<std::string>& list, const std::string& text, bool present)
{
    if (present) {
        if (std::find(list.begin(), list.end(), text) == list.end())
            list.push_back(text);
        return;
    }
    std::erase(list, text);
}

namespace {

std::string_view strip_trailing_slashes(std::string_view text)
{
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return text;
}

}  // namespace

void add_store_link(std::vector<std::string>& repos, std::string_view link)
{
    std::string normal(strip_trailing_slashes(trim(link)));
    if (std::find(repos.begin(), repos.end(), normal) == repos.end())
        repos.push_back(normal);
}

void remove_store_link(std::vector<std::string>& repos, std::string_view link)
{
    std::string_view normal = strip_trailing_slashes(trim(link));
    std::erase_if(repos, [&](const std::string& stored) { return strip_trailing_slashes(stored) == normal; });
}

nlohmann::json addon_setting_value(const AddonValues& values, const std::string& addon_id, const std::string& key)
{
    auto addon = values.find(addon_id);
    if (addon == values.end())
        return nullptr;
    auto setting = addon->second.find(key);
    if (setting == addon->second.end())
        return nullptr;
    return setting->second;
}

}  // namespace trv
