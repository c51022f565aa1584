// What the fuzzers run. Every input begins with a script (see ScriptedHost), and goes on with a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "support/bytes.h"

namespace kvd::fuzz {

inline constexpr size_t kScriptBytes = 48;

/// The file is a video stream: the script runs on it, and then it is played to its end.
void fuzzStream(std::span<const uint8_t> input);

/// The file is an index for indexedClip(). It is loaded after the script's first calls.
void fuzzIndex(std::span<const uint8_t> input);

/// A tiny stream of several GOPs, with the headers that an index points to.
const test::Bytes& indexedClip();

}  // namespace kvd::fuzz
