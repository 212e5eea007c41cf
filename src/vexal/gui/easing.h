#pragma once
// The exponential easing of the widgets' animated glows and pushes.

#include <cmath>

namespace vexal {

// One step of value toward target at speed per second over dt seconds. Once the step
// leaves it within 0.001 of the target the value lands on the target itself: where it comes
// to rest must not depend on the steps the timer took to get there, or the screen of an
// editor at rest would differ from that of the same editor opened again. Answers whether
// the value changed.
inline bool easeToward(float& value, float target, double dt, float speed)
{
    const double e = std::exp(-dt * double(speed));
    float next = float(double(target) * (1.0 - e) + double(value) * e);
    if (!(std::fabs(next - target) > 0.001f))
        next = target;
    if (next == value)
        return false;
    value = next;
    return true;
}

} // namespace vexal
