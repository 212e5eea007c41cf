#pragma once
// Per-pixel lighting of the three GUI layers (diffuse, depth, material) and the sky-box
// into window pixels.

#include "ivra/graphics/image.h"
#include "nxm/math/box.h"
#include "nxm/math/vector.h"
#include "vexal/gui/mipmap.h"
#include "vexal/window/window.h"

#include <cstdint>

namespace vexal {

class Compositor
{
public:
    virtual ~Compositor() = default;

    // Called by the editor root for every 64 x 32 tile of a repaint, on all workers of the
    // pool at once, each call on its own tile. Writes only the window pixels of `area`.
    virtual void compositeTile(ivra::ImageRef<ivra::RGBA> window, WindowPixelFormat format, nxm::box2i area,
                               const Mipmap<ivra::RGBA>& diffuseMap, const Mipmap<ivra::RGBA>& materialMap,
                               const Mipmap<ivra::L16>& depthMap, const Mipmap<ivra::RGBA>& skybox) = 0;
};

// The relight cache's colours and how much a call relights (relightmap.h).
struct LitColours;
enum class Relight : uint8_t;

// Everything the lighting reads besides the layers and the sky-box. Each setting lives here and
// nowhere else: what compares settings compares this whole value, so a setting added here is
// compared with the rest.
struct LightingSettings
{
    nxm::vec3f light1Color; // shadow-casting light from the upper right
    nxm::vec3f light2Dir;   // unit vector toward the diffuse light
    nxm::vec3f light2Color;
    nxm::vec3f light3Dir; // unit vector toward the specular light
    nxm::vec3f light3Color;
    float ambientLight = 0.1f;
    float skyboxAmount = 0.4f;
    bool useColorCorrection = false;
    // Table k corrects output byte k of every pixel, whatever colour sits there.
    uint8_t colorCorrectionTables[3][256] = {};
    // Specular exponent per roughness byte.
    float exponentTable[256];

    bool operator==(const LightingSettings&) const = default;
};

class PBRCompositor : public Compositor
{
public:
    PBRCompositor();

    // Written by the owner on the GUI thread before the first frame; must not change while a
    // frame is composited, which only reads them.
    LightingSettings settings;

    // Called by the owner on the GUI thread, before the first frame.
    virtual void setColorCorrection(float lift, float gamma, float gain);
    virtual void setColorCorrection(float lift1, float gamma1, float gain1, float lift2, float gamma2, float gain2,
                                    float lift3, float gamma3, float gain3);

    void compositeTile(ivra::ImageRef<ivra::RGBA> window, WindowPixelFormat format, nxm::box2i area,
                       const Mipmap<ivra::RGBA>& diffuseMap, const Mipmap<ivra::RGBA>& materialMap,
                       const Mipmap<ivra::L16>& depthMap, const Mipmap<ivra::RGBA>& skybox) override;
    // The same pixels as above, lit as much as `relight` asks and `kept` allows (see
    // LitColours::relightOf); a full lighting writes the colours before the glow where
    // `kept` has room for them.
    void compositeTile(ivra::ImageRef<ivra::RGBA> window, WindowPixelFormat format, nxm::box2i area,
                       const Mipmap<ivra::RGBA>& diffuseMap, const Mipmap<ivra::RGBA>& materialMap,
                       const Mipmap<ivra::L16>& depthMap, const Mipmap<ivra::RGBA>& skybox, LitColours kept,
                       Relight relight);
};

// Piecewise-linear base-2 logarithm: exact at powers of two, linear in between.
float fastLog2(float x);

} // namespace vexal
