/*
 * Removes bytes from the front of a span for chunk parsing: popByte takes one byte or throws
 * nxm::DataError at the end, and the word readers are built from it, so a short input throws with
 * the bytes already read removed.
 */
#include "vexal/client/binrange.h"

#include "nxm/error/error.h"

#include <cstring>

namespace vexal {

uint8_t popByte(ByteRange& input)
{
    if (input.empty())
        throw nxm::DataError("Expected a byte, but found end of input", __FILE__, __LINE__);
    uint8_t b = input.front();
    input = input.subspan(1);
    return b;
}

template <>
uint8_t popLE<uint8_t>(ByteRange& input)
{
    return popByte(input);
}

template <>
uint32_t popLE<uint32_t>(ByteRange& input)
{
    uint32_t v = 0;
    // Byte k lands at bits 8k: bytes 01 02 03 04 give 0x04030201.
    for (int shift = 0; shift < 32; shift += 8)
        v |= uint32_t(popByte(input)) << shift;
    return v;
}

template <>
float popLE<float>(ByteRange& input)
{
    uint32_t bits = popLE<uint32_t>(input);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t popBE(ByteRange& input)
{
    uint32_t v = 0;
    // Each byte shifts the earlier ones up: 01 02 03 04 give 0x01020304.
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | popByte(input);
    return v;
}

} // namespace vexal
