#pragma once
// The parameters' table: how each is built, its range and default, and what processAudio
// smooths it into. The editor's controls table (controls.h) is checked against it.

#include "source/kestrune.h"

#include <iterator>
#include <limits>
#include <string_view>

namespace kestrune {

// How a parameter is built: its class, and for the gains decibels with a curve exponent.
enum class ParamKind
{
    gain,
    cutoff,
    dryWet,
    linear,
    toggle
};

// What processAudio smooths a parameter's value into, once per call: the gain of its
// decibels, its percent as a fraction, or the value itself. Parameters it does not read
// have none.
enum class Smoothing
{
    none,
    gain,
    percent,
    plain
};

struct ParamRow
{
    Param param;
    const char* name;
    ParamKind kind;
    const char* label;
    double min, max, defaultValue; // decibels for the gains
    double shape;                  // the gains' curve exponent
    Smoothing smoothing;
    float smoothedFrom; // the smoother's value after a reset
};

inline constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// Every parameter, in the host's order. A program record is one value per row in this
// order, so a new parameter takes a reserved row (see Param in kestrune.h).
inline constexpr ParamRow kParams[] = {
    {paramLeadGain, "Lead Gain", ParamKind::gain, "dB", kMinusInf, 6, 0, 2, Smoothing::gain, 1},
    {paramSecondSubOctave, "2nd Sub Octave Amount", ParamKind::gain, "dB", kMinusInf, 0, kMinusInf, 2,
     Smoothing::gain, 0},
    {paramSecondSubFifth, "2nd Sub Fifth Amount", ParamKind::gain, "dB", kMinusInf, 0, -6, 2, Smoothing::gain, 0},
    {paramFirstSubOctave, "1st Sub Octave Amount", ParamKind::gain, "dB", kMinusInf, 0, -6, 2, Smoothing::gain, 0},
    {paramFirstSubFifth, "1st Sub Fifth Amount", ParamKind::gain, "dB", kMinusInf, 0, kMinusInf, 2,
     Smoothing::gain, 0},
    {paramDryWet, "Dry/Wet Mix", ParamKind::dryWet, "%", 0, 100, 100, 0, Smoothing::percent, 1},
    {paramLowCut, "Low Cut Frequency", ParamKind::cutoff, "Hz", 30, 500, 120, 0, Smoothing::plain, 200},
    {paramOutputLevel, "Output Level", ParamKind::gain, "dB", kMinusInf, 6, 0, 2, Smoothing::gain, 1},
    {paramPlacebo, "Placebo", ParamKind::toggle, "", 0, 1, 0, 0, Smoothing::none, 0},
    {paramReserved0, "Reserved 0", ParamKind::linear, "", 0, 1, 0, 0, Smoothing::none, 0},
    {paramReserved1, "Reserved 1", ParamKind::linear, "", 0, 1, 0, 0, Smoothing::none, 0},
    {paramReserved2, "Reserved 2", ParamKind::linear, "", 0, 1, 0.5, 0, Smoothing::none, 0},
    {paramReserved3, "Reserved 3", ParamKind::linear, "", 0, 1, 0.5, 0, Smoothing::none, 0},
    {paramReserved4, "Reserved 4", ParamKind::linear, "", 0, 1, 1, 0, Smoothing::none, 0},
    {paramReserved5, "Reserved 5", ParamKind::linear, "", 0, 1, 1, 0, Smoothing::none, 0},
};

constexpr bool rowsInHostOrder()
{
    for (int i = 0; i < int(std::size(kParams)); ++i)
        if (kParams[i].param != i)
            return false;
    return true;
}

// A gain is built from its maximum, default and shape alone: its label and minimum are fixed.
constexpr bool gainRowsAsBuilt()
{
    for (const ParamRow& row : kParams)
        if (row.kind == ParamKind::gain && (std::string_view(row.label) != "dB" || row.min != kMinusInf))
            return false;
    return true;
}

// Only float parameters are read as such.
constexpr bool onlyFloatsSmoothed()
{
    for (const ParamRow& row : kParams)
        if (row.kind == ParamKind::toggle && row.smoothing != Smoothing::none)
            return false;
    return true;
}

static_assert(paramCount == 15, "hosts store programs of 15 values: a new parameter takes a reserved row");
static_assert(std::size(kParams) == paramCount, "one row per parameter");
static_assert(rowsInHostOrder(), "row i is parameter i");
static_assert(gainRowsAsBuilt());
static_assert(onlyFloatsSmoothed());

} // namespace kestrune
