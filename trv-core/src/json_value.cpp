/*
 * Holds a JSON value behind a pointer, with null normally stored as no allocation. Reading an
 * empty holder yields one shared null, while mutable access allocates.
 */
#include "trv/json_value.hpp"

#include <nlohmann/json.hpp>

namespace trv {

JsonValue::JsonValue() = default;

JsonValue::JsonValue(nlohmann::json value)
{
    if (!value.is_null())
        m_value = std::make_unique<nlohmann::json>(std::move(value));
}

JsonValue::JsonValue(std::initializer_list<nlohmann::detail::json_ref<nlohmann::json>> items)
    : JsonValue(nlohmann::json(items))
{
}

JsonValue::JsonValue(const JsonValue& other) : JsonValue(other.get()) {}

JsonValue::JsonValue(JsonValue&& other) noexcept = default;

JsonValue& JsonValue::operator=(const JsonValue& other)
{
    // The copy is completed before the move, so a throwing copy leaves this value untouched.
    if (this != &other)
        *this = JsonValue(other);
    return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept = default;

JsonValue::~JsonValue() = default;

const nlohmann::json& JsonValue::get() const
{
    static const nlohmann::json null;
    return m_value ? *m_value : null;
}

nlohmann::json& JsonValue::get()
{
    if (!m_value)
        m_value = std::make_unique<nlohmann::json>();
    return *m_value;
}

// Comparing through get() makes an empty pointer equal to an allocated null.
bool JsonValue::operator==(const JsonValue& other) const { return get() == other.get(); }

}  // namespace trv
