#pragma once
// floatarray: 16-byte aligned float arrays grown in place, which answer false where memory
// cannot be had instead of throwing, for the waveform's audio side and its drawing alike.

#include <cstddef>

namespace kestrune {

// Resizes the array, keeping its first values. False when the memory cannot be had; the
// array is then untouched.
bool resizeFloats(float*& data, size_t n);
// Makes room for n floats; the values need not be kept. Inline: the audio thread's push
// asks twice per block, nearly always with room enough.
inline bool reserveFloats(float*& data, size_t& capacity, size_t n)
{
    if (n <= capacity)
        return true;
    if (!resizeFloats(data, n))
        return false;
    capacity = n;
    return true;
}
void freeFloats(float*& data);

} // namespace kestrune
