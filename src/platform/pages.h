// What the operating system and the address sanitizer can be told about a block of memory.
#pragma once

#include <cstddef>

namespace kvd {

inline constexpr size_t kLargePageSize = size_t{2} << 20;

/// Asks for large pages behind a block that begins on one. Only a hint: nothing depends on the answer.
void preferLargePages(void* block, size_t size);

/// Has a sanitizer build report any access to these bytes, until their block is freed.
void poisonBytes(const void* first, size_t count);

}  // namespace kvd
