// The value type that crosses the channel: every kind the standard method
// codec can carry, as one std::variant.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace channel {

class EncodableValue;

using EncodableList = std::vector<EncodableValue>;
// Key/value pairs in wire order. Our own maps are keyed by strings, but a
// decoded map keeps whatever keys the message held, duplicates included.
using EncodableMap = std::vector<std::pair<EncodableValue, EncodableValue>>;

// std::monostate is the null value.
using EncodableVariant =
    std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, std::vector<uint8_t>,
                 std::vector<int32_t>, std::vector<int64_t>, std::vector<double>,
                 std::vector<float>, EncodableList, EncodableMap>;

// Derives from the variant so std::get, std::get_if, std::holds_alternative
// and std::visit work on it directly. The converting constructor picks the
// alternative without narrowing: "text" is a string, 5 an int32, 5L an int64.
class EncodableValue : public EncodableVariant {
  public:
    using EncodableVariant::EncodableVariant;
    using EncodableVariant::operator=;

    const EncodableVariant& variant() const { return *this; }
    bool isNull() const { return std::holds_alternative<std::monostate>(*this); }
};

// Moving must never fall back to copying: a 10 MiB byte list travels by move.
static_assert(std::is_nothrow_move_constructible_v<EncodableValue>);
static_assert(std::is_nothrow_move_assignable_v<EncodableValue>);

// The value under a string key, or nullptr. The first match wins when a
// decoded map repeats a key.
inline const EncodableValue* findValue(const EncodableMap& map, std::string_view key) {
    for (const auto& [k, v] : map) {
        if (const auto* s = std::get_if<std::string>(&k); s && *s == key) return &v;
    }
    return nullptr;
}

}  // namespace channel
