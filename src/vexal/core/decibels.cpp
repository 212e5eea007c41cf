/*
 * Converts decibels to gain and back through base-2 exp and log in long double, rounding to double
 * only once.
 */
#include "vexal/core/decibels.h"

#include <cmath>

namespace vexal {

namespace {
constexpr long double kLog2E = 1.44269504088896340735992468100189214L;
constexpr long double kLn2 = 0.693147180559945309417232121458176568L;
} // namespace

// Example: 20 dB gives exp2 of 20·(ln 10/20)·log2 e = log2 10, so the gain is 10.
double decibelsToGain(double dB)
{
    // 0.11512925464970228 = ln 10 / 20
    return double(std::exp2l((long double)dB * 0.11512925464970228L * kLog2E));
}

double gainToDecibels(double gain)
{
    // 8.685889638065037 = 20 / ln 10
    return double(kLn2 * std::log2l((long double)gain) * 8.685889638065037L);
}

} // namespace vexal
