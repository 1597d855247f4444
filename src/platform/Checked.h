// Arithmetic on sizes read from files, checked against overflow in standard C++: each function
// gives the exact result, or nothing when it does not fit the type.
#pragma once

#include <limits>
#include <optional>
#include <type_traits>

namespace tobrik {

template <typename T> constexpr std::optional<T> checkedAdd(T a, T b) {
    static_assert(std::is_integral_v<T>);
    if (b > 0 ? a > std::numeric_limits<T>::max() - b : a < std::numeric_limits<T>::min() - b)
        return std::nullopt;
    return T(a + b);
}

template <typename T> constexpr std::optional<T> checkedMul(T a, T b) {
    static_assert(std::is_integral_v<T>);
    if (a == 0 || b == 0)
        return T(0);
    if constexpr (std::is_unsigned_v<T>) {
        if (a > std::numeric_limits<T>::max() / b)
            return std::nullopt;
    } else {
        constexpr T kMax = std::numeric_limits<T>::max();
        constexpr T kMin = std::numeric_limits<T>::min();
        const bool fits = a > 0 ? (b > 0 ? a <= kMax / b : b >= kMin / a)
                                : (b > 0 ? a >= kMin / b : a >= kMax / b);
        if (!fits)
            return std::nullopt;
    }
    return T(a * b);
}

} // namespace tobrik
