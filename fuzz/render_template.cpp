// Placeholder templates: input lines "name=value" up to an empty line fill the map, the rest is the
// template. With no name that can match ("{" never can) the template comes back unchanged.
#include "trv/templates.hpp"

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    trv::TemplateVars vars;
    while (!input.empty()) {
        auto end = input.find('\n');
        auto line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        if (line.empty())
            break;
        auto equals = line.find('=');
        vars[std::string(line.substr(0, equals))] = equals == std::string_view::npos ? "" : std::string(line.substr(equals + 1));
    }

    (void)trv::render_template(input, vars);
    if (trv::render_template(input, { { "{", "never" } }) != input)
        std::abort();
    auto value = nlohmann::json::parse(input, nullptr, false);
    if (!value.is_discarded())
        (void)trv::render_template_value(value, vars);
    return 0;
}
