#pragma once

#include <cstdint>

// One number of a map set as it is stored: empty, a 16-bit signed integer or a double. The kind
// is kept as well as the value because the catalogue fixes both. Empty counts as 0 wherever the
// value is used; every arithmetic use converts to double first.
class StoredValue
{
public:
    enum class Kind : std::uint8_t { Empty, Integer, Double };

    constexpr StoredValue() = default;
    constexpr StoredValue(std::int16_t value)
        : m_kind(Kind::Integer)
        , m_value(value)
    {
    }
    constexpr StoredValue(double value)
        : m_kind(Kind::Double)
        , m_value(value)
    {
    }
    // An int literal is an integer entry; spelled out so that 0 is not ambiguous.
    constexpr StoredValue(int value)
        : StoredValue(std::int16_t(value))
    {
    }

    constexpr Kind kind() const { return m_kind; }
    constexpr bool isEmpty() const { return m_kind == Kind::Empty; }
    constexpr double toDouble() const { return m_value; }

    friend constexpr bool operator==(const StoredValue &, const StoredValue &) = default;

private:
    Kind m_kind = Kind::Empty;
    // Both kinds are exact in a double; an empty value holds 0.
    double m_value = 0;
};
