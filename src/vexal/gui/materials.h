#pragma once
// vexal.gui.materials: the surface presets that slider handles are painted with. A preset's
// albedo goes into the diffuse layer, (roughness 0, metalness, specular, physical 255) into
// the material layer.

#include "ivra/graphics/image.h"

#include <array>
#include <cstdint>

namespace vexal {

struct Material
{
    uint8_t albedoR, albedoG, albedoB;
    uint8_t metalness;
    uint8_t specular;

    // The diffuse pixel, with the emissive amount in its alpha.
    constexpr ivra::RGBA diffuse(uint8_t emissive) const { return ivra::RGBA{albedoR, albedoG, albedoB, emissive}; }
    constexpr ivra::RGBA material() const { return ivra::RGBA{0, metalness, specular, 255}; }
};

// Indices into materialPresets.
enum MaterialPreset : int
{
    metalBlueGrey = 0,
    metalWarmWhite,
    metalCoolWhite,
    metalYellow,
    metalSalmon,
    metalGrey,
    metalBeige,
    metalBrown,
    metalPaleGrey,
    metalLilac,
    matteDark,
    matteDim,
    matteMid,
    matteLight,
    matteWhite,
    materialPresetCount
};

inline constexpr std::array<Material, materialPresetCount> materialPresets{{
    {143, 145, 148, 255, 128}, // metalBlueGrey
    {248, 245, 233, 255, 128}, // metalWarmWhite
    {233, 235, 236, 255, 128}, // metalCoolWhite
    {255, 195, 86, 255, 128},  // metalYellow
    {243, 162, 137, 255, 128}, // metalSalmon
    {140, 142, 141, 255, 128}, // metalGrey
    {168, 155, 134, 255, 128}, // metalBeige
    {138, 127, 114, 255, 128}, // metalBrown
    {169, 170, 162, 255, 128}, // metalPaleGrey
    {171, 162, 218, 255, 128}, // metalLilac
    {50, 50, 50, 25, 64},      // matteDark
    {70, 70, 70, 25, 64},      // matteDim
    {92, 92, 92, 25, 64},      // matteMid
    {142, 142, 142, 25, 57},   // matteLight
    {255, 255, 255, 25, 50},   // matteWhite
}};

} // namespace vexal
