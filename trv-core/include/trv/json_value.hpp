// One JSON value behind a pointer, so that a record carrying one (a preset action's data) need not bring
// nlohmann/json.hpp to every unit that includes the record: units that look inside include it themselves
// and call get(). A plain value: copies are deep, and a thread uses one only under its owner's lock.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <nlohmann/json_fwd.hpp>

// The element type of nlohmann::json's own braced lists, so that `data = { { "k", 1 } }` builds the same
// object here as it does for a nlohmann::json.
NLOHMANN_JSON_NAMESPACE_BEGIN
namespace detail {
template<typename BasicJsonType>
class json_ref;
}  // namespace detail
NLOHMANN_JSON_NAMESPACE_END

namespace trv {

class JsonValue {
public:
    JsonValue();  // null
    JsonValue(std::nullptr_t) : JsonValue() {}
    JsonValue(nlohmann::json value);  // implicit, so a record field takes a JSON value as it is
    JsonValue(std::initializer_list<nlohmann::detail::json_ref<nlohmann::json>> items);
    JsonValue(const JsonValue& other);
    JsonValue(JsonValue&& other) noexcept;
    JsonValue& operator=(const JsonValue& other);
    JsonValue& operator=(JsonValue&& other) noexcept;
    ~JsonValue();

    const nlohmann::json& get() const;
    nlohmann::json& get();

    bool operator==(const JsonValue& other) const;

private:
    std::unique_ptr<nlohmann::json> m_value;  // null stands for a JSON null
};

}  // namespace trv
