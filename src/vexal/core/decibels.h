#pragma once
// Decibel conversions, computed in extended precision and rounded to double once.

namespace vexal {

// 10^(dB/20); minus infinity gives 0.
double decibelsToGain(double dB);
// 20 log10(gain); 0 gives minus infinity, a negative gain NaN.
double gainToDecibels(double gain);

} // namespace vexal
