// Sizes in whole units.
#pragma once

#include <type_traits>

namespace kvd {

/// The least multiple of `unit` that is not below `value`, which is not negative.
template <class Integer>
constexpr Integer roundUp(Integer value, std::type_identity_t<Integer> unit) {
    return (value + unit - 1) / unit * unit;
}

}  // namespace kvd
