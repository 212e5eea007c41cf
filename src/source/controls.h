#pragma once
// The editor's controls table: every child of the editor, its look, its place and its value
// bubble. The editor is built from it, its tests take their counts and places from it, and
// the artwork script (resources/make_artwork.py) reads it to draw the panel around it.

#include "ivra/graphics/image.h"
#include "nxm/math/box.h"
#include "source/kestrune.h"
#include "source/paramtable.h"
#include "tormel/gui/slider.h"
#include "vexal/gui/knob.h"

#include <cstdint>
#include <optional>
#include <variant>

namespace kestrune {

// The two looks of the editor's sliders: the tall level sliders beside the display and the
// short sub-voice sliders under it.
struct SliderLook
{
    float sensitivity;
    int32_t handleStyle;
    float handleHeightRatio, handleWidthRatio;
};

inline constexpr SliderLook kTallSlider{0.6f, vexal::TormelSlider::bevelled, 0.25f, 0.65f};
inline constexpr SliderLook kShortSlider{0.7f, vexal::TormelSlider::ridged, 0.2f, 0.9f};

struct KnobLook
{
    float discRadius;
    vexal::KnobStyle style;
    int32_t ledCount;
    float ledSizeMin, ledSizeMax;
    ivra::RGBA ledColor;
    float ledOrbit, ledOrbitDragged;
    float trailInner, trailOuter;
};

inline constexpr KnobLook kDryWetKnob{0.8f, vexal::KnobStyle::thumb, 7, 0.06f, 0.1f, ivra::RGBA{32, 32, 32, 8},
                                      0.95f, 0.9f, 0.83f, 0.97f};
inline constexpr KnobLook kLowCutKnob{0.5f, vexal::KnobStyle::cylinder, 11, 0.2f, 0.2f, ivra::RGBA{128, 64, 32, 8},
                                      0.9f, 0.7f, 0.73f, 0.87f};

// The controls without a look of their own.
namespace controls {
struct Switch
{
};
struct Display
{
};
struct Logo
{
};
struct Game
{
};
} // namespace controls

// What a control is, with its look.
using ControlKind =
    std::variant<SliderLook, KnobLook, controls::Switch, controls::Display, controls::Logo, controls::Game>;

// A rectangle as the table writes it: (x0, y0) to (x1, y1), max exclusive.
struct Rect
{
    int x0, y0, x1, y1;

    nxm::box2i box() const { return nxm::box2i(x0, y0, x1, y1); }
};

struct ControlRow
{
    std::optional<Param> param;
    ControlKind kind;
    Rect position;
    std::optional<Rect> hint; // the value bubble beside it
};

// The editor's children in their order, then a value bubble for each row with one, in the
// order of the rows. The artwork script reads these rows as they are written here, one to a
// line; after a change, run it and commit the images it writes.
inline constexpr ControlRow kControls[] = {
    {paramLeadGain, kTallSlider, Rect{79, 120, 103, 229}, Rect{104, 147, 140, 169}},
    {paramOutputLevel, kTallSlider, Rect{564, 120, 588, 229}, Rect{589, 147, 625, 169}},
    {paramSecondSubOctave, kShortSlider, Rect{227, 286, 251, 361}, Rect{222, 256, 258, 278}},
    {paramSecondSubFifth, kShortSlider, Rect{287, 286, 311, 361}, Rect{282, 256, 318, 278}},
    {paramFirstSubOctave, kShortSlider, Rect{357, 286, 381, 361}, Rect{352, 256, 388, 278}},
    {paramFirstSubFifth, kShortSlider, Rect{417, 286, 441, 361}, Rect{412, 256, 448, 278}},
    {paramPlacebo, controls::Switch{}, Rect{544, 261, 566, 291}, std::nullopt},
    {std::nullopt, controls::Display{}, Rect{164, 99, 500, 218}, std::nullopt},
    {std::nullopt, controls::Logo{}, Rect{48, 18, 108, 63}, std::nullopt},
    {std::nullopt, controls::Game{}, Rect{38, 347, 142, 404}, std::nullopt},
    {paramDryWet, kDryWetKnob, Rect{545, 321, 606, 382}, Rect{576, 294, 616, 316}},
    {paramLowCut, kLowCutKnob, Rect{61, 256, 122, 317}, Rect{71, 312, 111, 334}},
};

// How many of the editor's children are of kind K.
template <typename K>
constexpr int controlCount()
{
    int n = 0;
    for (const ControlRow& row : kControls)
        n += std::holds_alternative<K>(row.kind);
    return n;
}

constexpr int hintCount()
{
    int n = 0;
    for (const ControlRow& row : kControls)
        n += row.hint.has_value();
    return n;
}

// The editor's children: one per row, then the bubbles.
constexpr int editorChildCount() { return int(std::size(kControls)) + hintCount(); }

namespace controlchecks {

constexpr bool isFloat(Param p) { return kParams[p].kind != ParamKind::toggle; }

// A slider or knob is bound as a FloatParameter, a switch as a BoolParameter.
constexpr bool slidersAndKnobsOnFloats()
{
    for (const ControlRow& row : kControls)
        if ((std::holds_alternative<SliderLook>(row.kind) || std::holds_alternative<KnobLook>(row.kind)) &&
            (!row.param || !isFloat(*row.param)))
            return false;
    return true;
}

constexpr bool switchesOnToggles()
{
    for (const ControlRow& row : kControls)
        if (std::holds_alternative<controls::Switch>(row.kind) && (!row.param || isFloat(*row.param)))
            return false;
    return true;
}

// The display, the logo and the game show no parameter, and only a parameter's control has
// a bubble.
constexpr bool parametersOnlyOnParameterControls()
{
    for (const ControlRow& row : kControls) {
        const bool takesParam = std::holds_alternative<SliderLook>(row.kind) ||
                                std::holds_alternative<KnobLook>(row.kind) ||
                                std::holds_alternative<controls::Switch>(row.kind);
        if (row.param.has_value() != takesParam || (row.hint && !takesParam))
            return false;
    }
    return true;
}

} // namespace controlchecks

static_assert(controlchecks::slidersAndKnobsOnFloats(),
              "a slider or knob row in kControls names a toggle parameter: give it a controls::Switch{} row, "
              "or make its kParams row a float kind");
static_assert(controlchecks::switchesOnToggles(),
              "a controls::Switch{} row in kControls names a float parameter: give it a slider or knob row, "
              "or make its kParams row ParamKind::toggle");
static_assert(controlchecks::parametersOnlyOnParameterControls(),
              "in kControls, sliders, knobs and switches name a parameter, the display, logo and game none, "
              "and only a parameter's control has a value bubble");

} // namespace kestrune
