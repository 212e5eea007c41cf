#pragma once
// Scalar helpers shared by the DSP and the GUI.

#include <cstdint>

namespace nxm {

// NaN comes back unchanged; min > max is not checked (x < min gives min, else max).
inline float clamp(float x, float min, float max)
{
    if (x < min)
        return min;
    if (x > max)
        return max;
    return x;
}

inline int32_t clampInt(int32_t x, int32_t min, int32_t max)
{
    if (x < min)
        return min;
    if (x > max)
        return max;
    return x;
}

// Hermite step from a to b; the tests run in this order, so a >= b gives 0 or 1.
inline float smoothStep(float a, float b, float x)
{
    if (x <= a)
        return 0.0f;
    if (x >= b)
        return 1.0f;
    float t = (x - a) / (b - a);
    return t * t * (3.0f - 2.0f * t);
}

} // namespace nxm
