#pragma once
// Byte readers for chunk parsing. Each takes a span and removes what it reads from its
// front; running out of bytes throws nxm::DataError.

#include <cstdint>
#include <span>

namespace vexal {

using ByteRange = std::span<const uint8_t>;

uint8_t popByte(ByteRange& input);

// Little-endian values built from popByte: uint32_t, uint8_t or float (its IEEE bits).
template <typename T>
T popLE(ByteRange& input);

template <>
uint8_t popLE<uint8_t>(ByteRange& input);
template <>
uint32_t popLE<uint32_t>(ByteRange& input);
template <>
float popLE<float>(ByteRange& input);

// An unsigned 32-bit word, most significant byte first.
uint32_t popBE(ByteRange& input);

} // namespace vexal
