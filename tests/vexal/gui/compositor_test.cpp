#include "vexal/gui/compositor.h"

#include "compositor_scene.h"
#include "imgfile/png.h"
#include "support/files.h"
#include "vexal/gui/relightmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace vexal;
using compositortest::Layers;
using ivra::RGBA;
using nxm::box2i;

namespace {

using Bytes = std::array<uint8_t, 4>;

constexpr RGBA kWhite{255, 255, 255, 0};
constexpr RGBA kPlainMaterial{0, 0, 0, 255};

// The bytes of an opaque (r, g, b) pixel in each window format.
Bytes inFormat(WindowPixelFormat f, uint8_t r, uint8_t g, uint8_t b)
{
    switch (f) {
    case WindowPixelFormat::BGRA: return {b, g, r, 255};
    case WindowPixelFormat::ARGB: return {255, r, g, b};
    case WindowPixelFormat::RGBA: return {r, g, b, 255};
    }
    return {};
}

Bytes outAt(const Layers& s, int x, int y)
{
    const uint8_t* p = s.out(x, y);
    return {p[0], p[1], p[2], p[3]};
}

uint8_t byteOf(double c) { return uint8_t(std::trunc(std::clamp(c, 0.0, 1.0) * 255.99)); }

std::string formatName(WindowPixelFormat f) { return "format" + std::to_string(int(f)); }

// Every light off: a test switches on only the term it looks at.
PBRCompositor darkCompositor()
{
    PBRCompositor c;
    c.settings.light1Color = {{0, 0, 0}};
    c.settings.light2Color = {{0, 0, 0}};
    c.settings.light3Color = {{0, 0, 0}};
    c.settings.ambientLight = 0.0f;
    return c;
}

const WindowPixelFormat kFormats[] = {WindowPixelFormat::BGRA, WindowPixelFormat::ARGB, WindowPixelFormat::RGBA};

// Room for kept colours in the blocks of a w x h layer that `keeps` picks by block coordinates.
struct KeptBlocks
{
    std::vector<float> floats;
    std::vector<float*> blocks;
    LitColours view;

    template <typename Keeps>
    KeptBlocks(int w, int h, Keeps keeps)
    {
        const int k = LitColours::kBlock, columns = (w + k - 1) / k, rows = (h + k - 1) / k;
        floats.assign(size_t(columns) * size_t(rows) * size_t(LitColours::kBlockFloats), -1.0f);
        blocks.assign(size_t(columns) * size_t(rows), nullptr);
        for (int by = 0; by < rows; ++by)
            for (int bx = 0; bx < columns; ++bx)
                if (keeps(bx, by))
                    blocks[size_t(by * columns + bx)] = floats.data() + size_t(by * columns + bx) * size_t(LitColours::kBlockFloats);
        view = LitColours{blocks.data(), columns, rows};
    }
    explicit KeptBlocks(int w, int h) : KeptBlocks(w, h, [](int, int) { return true; }) {}
};

} // namespace

TEST(PBRCompositor, Defaults)
{
    PBRCompositor c;
    EXPECT_NEAR(c.settings.light1Color.x(), 0.216f, 1e-6f);
    EXPECT_NEAR(c.settings.light1Color.y(), 0.2f, 1e-6f);
    EXPECT_NEAR(c.settings.light1Color.z(), 0.184f, 1e-6f);
    for (const nxm::vec3f& d : {c.settings.light2Dir, c.settings.light3Dir}) {
        EXPECT_FLOAT_EQ(d.x(), 0.0f);
        EXPECT_NEAR(d.y(), 0.99504f, 1e-5f);
        EXPECT_NEAR(d.z(), 0.09950f, 1e-5f);
    }
    EXPECT_FLOAT_EQ(c.settings.ambientLight, 0.1f);
    EXPECT_FLOAT_EQ(c.settings.skyboxAmount, 0.4f);
    EXPECT_FALSE(c.settings.useColorCorrection);
    EXPECT_NEAR(c.settings.exponentTable[0], 195.75f, 0.01f);
    EXPECT_NEAR(c.settings.exponentTable[128], 12.38f, 0.01f);
    EXPECT_FLOAT_EQ(c.settings.exponentTable[255], 0.8f);
    for (int i = 1; i < 256; ++i)
        ASSERT_LT(c.settings.exponentTable[i], c.settings.exponentTable[i - 1]) << i;
}

// ---- the flat white surface, whose colour follows from the default lights alone ----

class FlatWhite : public ::testing::TestWithParam<WindowPixelFormat> {};

TEST_P(FlatWhite, EveryPixelGetsTheWorkedColour)
{
    Layers s(24, 16);
    s.fill(kWhite, kPlainMaterial, 30000);
    s.regenerate();
    PBRCompositor c;
    s.composite(c, GetParam());
    // Ambient 0.1 + unshadowed light 1 + light 2 at v = 0.40757: (0.47006, 0.44265, 0.41524).
    const Bytes expected = inFormat(GetParam(), 120, 113, 106);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            ASSERT_EQ(outAt(s, x, y), expected) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Formats, FlatWhite, ::testing::ValuesIn(kFormats),
                         [](const auto& i) { return formatName(i.param); });

// Light 1 alone on a flat surface: the march weights add up to the whole colour.
TEST(PBRCompositor, UnshadowedLight1IsTheFullColour)
{
    Layers s(16, 16);
    s.fill(kWhite, kPlainMaterial, 100);
    s.regenerate();
    PBRCompositor c = darkCompositor();
    c.settings.light1Color = {{1.0f, 0.5f, 0.25f}};
    s.composite(c);
    EXPECT_EQ(outAt(s, 7, 9), (Bytes{255, 127, 63, 255}));
}

// ---- the physical amount ----

struct PhysicalCase
{
    uint8_t alpha;
    RGBA diffuse;
};

class PhysicalAmount : public ::testing::TestWithParam<PhysicalCase> {};

TEST_P(PhysicalAmount, MixesTheLitColourWithTheDiffuse)
{
    const PhysicalCase& p = GetParam();
    Layers s(16, 12);
    s.fill(p.diffuse, RGBA{0, 0, 0, p.alpha}, 20000);
    s.regenerate();
    PBRCompositor c;
    s.composite(c);
    // The fully lit colour of a flat surface per unit of base colour.
    const double lit[3] = {0.47006079, 0.44264888, 0.41523697};
    const uint8_t base[3] = {p.diffuse.r, p.diffuse.g, p.diffuse.b};
    Bytes expected{};
    for (int k = 0; k < 3; ++k) {
        double b = base[k] / 255.0;
        double colour = b * lit[k];
        expected[k] = byteOf(colour + (b - colour) * (1.0 - p.alpha / 255.0));
    }
    expected[3] = 255;
    EXPECT_EQ(outAt(s, 8, 6), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PhysicalAmount,
                         ::testing::Values(PhysicalCase{255, kWhite},          // fully lit
                                           PhysicalCase{128, kWhite},          // 187, 184, 180
                                           PhysicalCase{128, RGBA{200, 90, 30, 0}},
                                           PhysicalCase{1, RGBA{200, 90, 30, 0}},
                                           PhysicalCase{0, RGBA{200, 90, 30, 0}})); // the short path

class UnlitPixels : public ::testing::TestWithParam<WindowPixelFormat> {};

TEST_P(UnlitPixels, CopyTheDiffuseWhateverTheDepthAndLights)
{
    Layers s(20, 14);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            s.diffuseAt(x, y) = RGBA{uint8_t(x * 12), uint8_t(y * 17), uint8_t(x * y), uint8_t(x * 13)};
            s.materialAt(x, y) = RGBA{uint8_t(y * 9), uint8_t(x * 11), 200, 0};
            s.depthAt(x, y) = uint16_t((x * 7919 + y * 104729) & 0xFFFF);
        }
    s.regenerate();
    compositortest::paintSkybox(s.skybox, 16, 16);
    PBRCompositor c;
    c.settings.light1Color = {{5, 5, 5}};
    c.settings.light2Color = {{5, 5, 5}};
    c.settings.ambientLight = 3.0f;
    s.composite(c, GetParam());
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const RGBA d = s.diffuseAt(x, y);
            ASSERT_EQ(outAt(s, x, y), inFormat(GetParam(), d.r, d.g, d.b)) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Formats, UnlitPixels, ::testing::ValuesIn(kFormats),
                         [](const auto& i) { return formatName(i.param); });

TEST(PBRCompositor, ColoursSaturateAndHalfTruncates)
{
    Layers s(8, 8);
    s.fill(kWhite, kPlainMaterial, 0);
    s.regenerate();
    PBRCompositor c = darkCompositor();
    c.settings.light1Color = {{4.0f, 0.5f, 0.0f}};
    s.composite(c);
    // 0.5 * 255.99 = 127.995.
    EXPECT_EQ(outAt(s, 3, 3), (Bytes{255, 127, 0, 255}));
}

// ---- light 1's shadow march ----

struct MarchCase
{
    const char* name;
    int x, y;       // the lit pixel
    int bx, by;     // the depth texel changed
    int rise;       // that texel minus the pixel's own depth
    double visible; // expected fraction of light 1, as weights 0.78^i over their sum
};

class ShadowMarch : public ::testing::TestWithParam<MarchCase> {};

double marchWeight(int i) { return std::pow(0.78, i); }
double marchSum()
{
    double s = 0;
    for (int i = 1; i <= 10; ++i)
        s += marchWeight(i);
    return s;
}
// The light left when step i sees a texel that many units above the rising ray.
double hidden(int i, double f) { return 1.0 - marchWeight(i) * (1.0 - f) / marchSum(); }

TEST_P(ShadowMarch, HidesTheStepsBlockedAboveTheRay)
{
    const MarchCase& m = GetParam();
    Layers s(32, 24);
    const int ground = 20000;
    s.fill(kWhite, kPlainMaterial, uint16_t(ground));
    s.depthAt(m.bx, m.by) = uint16_t(ground + m.rise);
    s.regenerate();
    PBRCompositor c = darkCompositor();
    c.settings.light1Color = {{1, 1, 1}};
    s.composite(c);
    const uint8_t v = byteOf(m.visible);
    EXPECT_EQ(outAt(s, m.x, m.y), (Bytes{v, v, v, 255}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShadowMarch,
    ::testing::Values(
        // Step 3 from (10, 12) reads (13, 9); the ray is 3 units up there.
        MarchCase{"BlockerFarAboveRay", 10, 12, 13, 9, 3 + 15360, hidden(3, 0.0)},
        MarchCase{"BlockerFarBeyondCutOff", 10, 12, 13, 9, 3 + 40000, hidden(3, 0.0)},
        MarchCase{"BlockerHalfWay", 10, 12, 13, 9, 3 + 7680, hidden(3, 0.5)},
        MarchCase{"BlockerAtRayHeight", 10, 12, 13, 9, 3, 1.0},
        MarchCase{"BlockerQuarterWay", 10, 12, 12, 10, 2 + 3840, hidden(2, 0.75)},
        MarchCase{"FirstStep", 10, 12, 11, 11, 1 + 20000, hidden(1, 0.0)},
        MarchCase{"LastStep", 10, 12, 20, 2, 10 + 20000, hidden(10, 0.0)},
        MarchCase{"OffThePathDoesNothing", 10, 12, 13, 10, 30000, 1.0},
        // At the top row every step stays on row 0.
        MarchCase{"TopRowMarchesAlongRow0", 5, 0, 9, 0, 20000, hidden(4, 0.0)},
        MarchCase{"NearTopClampsToRow0", 5, 2, 10, 0, 20000, hidden(5, 0.0)},
        // At the right column every step stays in the last column.
        MarchCase{"RightColumnMarchesUpIt", 31, 12, 31, 6, 20000, hidden(6, 0.0)},
        MarchCase{"NearRightClampsToLastColumn", 29, 12, 31, 5, 20000, hidden(7, 0.0)},
        MarchCase{"BesideRightColumnClampsAfterOneStep", 30, 12, 31, 10, 2 + 20000, hidden(2, 0.0)},
        MarchCase{"TopRightCornerSeesOnlyItself", 31, 0, 30, 0, 30000, 1.0}),
    [](const auto& i) { return std::string(i.param.name); });

// ---- ambient occlusion against the blurred depth levels ----

struct OcclusionCase
{
    const char* name;
    int below; // mean of depth levels 1-4 minus the pixel's own depth
    double occlusion;
};

class AmbientOcclusion : public ::testing::TestWithParam<OcclusionCase> {};

TEST_P(AmbientOcclusion, FadesWithDepthBelowTheBlurredMean)
{
    const OcclusionCase& o = GetParam();
    Layers s(32, 32);
    const int own = 30000;
    s.fill(kWhite, kPlainMaterial, uint16_t(own));
    // The blurred levels written directly, so their mean is exact.
    for (int L = 1; L < s.depth.numLevels(); ++L) {
        ivra::Image<ivra::L16>& level = s.depth.level(L);
        for (ivra::L16& t : level.pixelSpan())
            t.l = uint16_t(own + o.below);
    }
    PBRCompositor c = darkCompositor();
    c.settings.ambientLight = 1.0f;
    s.composite(c);
    const uint8_t v = byteOf(o.occlusion);
    EXPECT_EQ(outAt(s, 16, 16), (Bytes{v, v, v, 255}));
}

INSTANTIATE_TEST_SUITE_P(Cases, AmbientOcclusion,
                         ::testing::Values(OcclusionCase{"Above", -5000, 1.0}, OcclusionCase{"Level", 0, 1.0},
                                           OcclusionCase{"QuarterDeep", 5760, 0.75},
                                           OcclusionCase{"HalfDeep", 11520, 0.5},
                                           OcclusionCase{"AtCutOff", 23040, 0.0},
                                           OcclusionCase{"BeyondCutOff", 30000, 0.0}),
                         [](const auto& i) { return std::string(i.param.name); });

// ---- light 2's wrap ----

struct WrapCase
{
    const char* name;
    nxm::vec3f dir;
    uint8_t roughness;
    double v;
};

class Light2Wrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(Light2Wrap, ReachesFurtherRoundRougherSurfaces)
{
    const WrapCase& w = GetParam();
    Layers s(16, 16);
    s.fill(kWhite, RGBA{w.roughness, 0, 0, 255}, 10000); // flat: N = (0, 0, 1)
    s.regenerate();
    PBRCompositor c = darkCompositor();
    c.settings.light2Dir = w.dir;
    c.settings.light2Color = {{1, 1, 1}};
    s.composite(c);
    const uint8_t v = byteOf(w.v);
    EXPECT_EQ(outAt(s, 8, 8), (Bytes{v, v, v, 255}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Light2Wrap,
    ::testing::Values(WrapCase{"FacingAwayRough", {{0, 0, -1}}, 255, 0.26 / 1.26},
                      WrapCase{"FacingAwaySmooth", {{0, 0, -1}}, 0, 0.0},
                      WrapCase{"GrazingSmooth", {{1, 0, 0}}, 0, 0.26 / 0.76},
                      WrapCase{"GrazingRough", {{0, 1, 0}}, 255, 0.76 / 1.26},
                      WrapCase{"FacingSmooth", {{0, 0, 1}}, 0, 1.0},
                      WrapCase{"FacingRough", {{0, 0, 1}}, 255, 1.0},
                      // d = 0.24 exactly: the smooth surface's edge.
                      WrapCase{"AtSmoothEdge", {{0.8541663f, 0, -0.52f}}, 0, 0.0}),
    [](const auto& i) { return std::string(i.param.name); });

// ---- light 3, seen from the centre of the window where the eye looks straight down ----

struct SpecularCase
{
    const char* name;
    float lightZ; // light 3 = (sqrt(1 - z^2), 0, z) over the flat surface: s = z
    RGBA material;
};

class Specular : public ::testing::TestWithParam<SpecularCase> {};

TEST_P(Specular, FollowsTheRoughnessExponent)
{
    const SpecularCase& p = GetParam();
    Layers s(32, 24);
    s.fill(kWhite, p.material, 10000);
    s.regenerate();
    PBRCompositor c = darkCompositor();
    c.settings.light3Dir = {{std::sqrt(1.0f - p.lightZ * p.lightZ), 0.0f, p.lightZ}};
    c.settings.light3Color = {{1, 1, 1}};
    s.composite(c);

    const double r = p.material.r / 255.0, m = p.material.g / 255.0, spec = p.material.b / 255.0;
    double k = 0;
    if (p.material.b != 0 && p.lightZ > 0.001)
        k = std::pow(double(p.lightZ), 0.8 * std::exp(5.5 * (1 - r))) * (1 - r) * 10 * (1 - m * 0.5) * spec;
    const uint8_t v = byteOf(k);
    EXPECT_EQ(outAt(s, 16, 12), (Bytes{v, v, v, 255}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Specular,
    ::testing::Values(SpecularCase{"MirrorSmooth", 1.0f, RGBA{0, 0, 20, 255}},
                      SpecularCase{"Tilted", 0.9f, RGBA{128, 0, 40, 255}},
                      SpecularCase{"TiltedMetal", 0.9f, RGBA{128, 255, 40, 255}},
                      SpecularCase{"TiltedSharp", 0.99f, RGBA{20, 0, 30, 255}},
                      SpecularCase{"NoSpecularByte", 1.0f, RGBA{0, 0, 0, 255}},
                      SpecularCase{"BelowThreshold", 0.0005f, RGBA{0, 0, 255, 255}},
                      SpecularCase{"Behind", -0.5f, RGBA{0, 0, 255, 255}}),
    [](const auto& i) { return std::string(i.param.name); });

// ---- the sky-box level from roughness and curvature ----

struct SkyCase
{
    const char* name;
    uint8_t roughness;
    int peak;     // the pixel's height above its flat surroundings
    double level; // expected fractional sky-box level
};

class SkyboxLevel : public ::testing::TestWithParam<SkyCase> {};

TEST_P(SkyboxLevel, BlursWithRoughnessAndCurvature)
{
    const SkyCase& p = GetParam();
    Layers s(32, 24);
    s.fill(kWhite, RGBA{p.roughness, 255, 0, 255}, 10000);
    s.depthAt(16, 12) = uint16_t(10000 + p.peak);
    s.regenerate();
    // Each sky-box level one flat colour, so only the level shows.
    s.skybox.size(4, 16, 16);
    auto levelColour = [](int L) { return std::array<double, 3>{40.0 * L + 20, 200.0 - 30 * L, 10.0 + 50 * L}; };
    for (int L = 0; L < s.skybox.numLevels(); ++L) {
        auto col = levelColour(L);
        for (RGBA& t : s.skybox.level(L).pixelSpan())
            t = RGBA{uint8_t(col[0]), uint8_t(col[1]), uint8_t(col[2]), 255};
    }
    PBRCompositor c = darkCompositor();
    c.settings.skyboxAmount = 1.0f;
    s.composite(c);

    const int last = s.skybox.numLevels() - 1;
    const int l0 = std::min(int(p.level), last);
    const int l1 = std::min(l0 + 1, last);
    const double f = p.level - std::floor(p.level);
    Bytes expected{0, 0, 0, 255};
    for (int k = 0; k < 3; ++k)
        expected[k] = byteOf((levelColour(l0)[k] * (1 - f) + levelColour(l1)[k] * f) / 255.0);
    EXPECT_EQ(outAt(s, 16, 12), expected);
}

// A lone peak of height P gives cx = cy = -2P / 256, so q = 2 (2P / 256)^2 * 16 * 16 = P^2 / 32.
INSTANTIATE_TEST_SUITE_P(Cases, SkyboxLevel,
                         ::testing::Values(SkyCase{"SmoothFlat", 0, 0, 0.0}, SkyCase{"Rough51", 51, 0, 1.2},
                                           SkyCase{"Rough85", 85, 0, 2.0},
                                           SkyCase{"RoughestClampsToLastLevel", 255, 0, 6.0},
                                           // q = 500000: fastLog2(6) * 0.5 = 1.25.
                                           SkyCase{"CurvedSmooth", 0, 4000, 1.25},
                                           SkyCase{"CurvedRough", 51, 4000, 2.45}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(PBRCompositor, NonMetalIgnoresTheSkybox)
{
    Layers s(16, 16);
    s.fill(kWhite, RGBA{0, 0, 0, 255}, 10000);
    s.regenerate();
    s.skybox.size(0, 4, 4);
    for (RGBA& t : s.skybox.level(0).pixelSpan())
        t = RGBA{255, 255, 255, 255};
    PBRCompositor c = darkCompositor();
    c.settings.skyboxAmount = 1.0f;
    s.composite(c);
    EXPECT_EQ(outAt(s, 8, 8), (Bytes{0, 0, 0, 255}));
}

// ---- the emissive glow from the blurred, premultiplied diffuse levels ----

struct GlowCase
{
    const char* name;
    int level; // the only diffuse level with these texels, or 0 for levels 1 to 5
    uint8_t level0Alpha;
    RGBA blurred;
};

class EmissiveGlow : public ::testing::TestWithParam<GlowCase> {};

TEST_P(EmissiveGlow, ComesOnlyFromTheBlurredLevels)
{
    const GlowCase& g = GetParam();
    Layers s(32, 32);
    s.fill(RGBA{255, 255, 255, g.level0Alpha}, kPlainMaterial, 10000);
    s.regenerate();
    for (int L = 1; L < s.diffuse.numLevels(); ++L)
        for (RGBA& t : s.diffuse.level(L).pixelSpan())
            t = g.level == 0 || g.level == L ? g.blurred : RGBA{255, 255, 255, 0};
    PBRCompositor c = darkCompositor();
    s.composite(c);
    const double weights[6] = {1.5, 0.3, 0.45, 0.375, 0.225, 0.15}; // over 255; [0] is their sum
    const double premul = g.blurred.a / 255.0 * (weights[g.level] / 255.0);
    EXPECT_EQ(outAt(s, 16, 16),
              (Bytes{byteOf(g.blurred.r * premul), byteOf(g.blurred.g * premul), byteOf(g.blurred.b * premul), 255}));
}

INSTANTIATE_TEST_SUITE_P(Cases, EmissiveGlow,
                         ::testing::Values(GlowCase{"AllLevels", 0, 0, RGBA{200, 100, 50, 255}},
                                           GlowCase{"HalfEmissive", 0, 0, RGBA{200, 100, 50, 128}},
                                           GlowCase{"Level0AlphaAloneDoesNotGlow", 0, 255, RGBA{200, 100, 50, 0}},
                                           GlowCase{"Level1", 1, 0, RGBA{200, 250, 20, 255}},
                                           GlowCase{"Level2", 2, 0, RGBA{200, 250, 20, 255}},
                                           GlowCase{"Level3", 3, 0, RGBA{200, 250, 20, 255}},
                                           GlowCase{"Level4", 4, 0, RGBA{200, 250, 20, 255}},
                                           GlowCase{"Level5", 5, 0, RGBA{200, 250, 20, 255}}),
                         [](const auto& i) { return std::string(i.param.name); });

// ---- fastLog2 ----

struct Log2Case
{
    float x, expected;
};

class FastLog2 : public ::testing::TestWithParam<Log2Case> {};

TEST_P(FastLog2, IsLinearBetweenPowersOfTwo)
{
    EXPECT_FLOAT_EQ(fastLog2(GetParam().x), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, FastLog2,
                         ::testing::Values(Log2Case{1, 0}, Log2Case{2, 1}, Log2Case{3, 1.5f}, Log2Case{0.5f, -1},
                                           Log2Case{0.75f, -0.5f}, Log2Case{6, 2.5f}, Log2Case{1.25f, 0.25f},
                                           Log2Case{1024, 10}, Log2Case{1.0f / 1024, -10}));

TEST(FastLog2Sweep, ExactAtPowersOfTwoAndCloseBetween)
{
    for (int e = -30; e <= 30; ++e)
        ASSERT_EQ(fastLog2(std::ldexp(1.0f, e)), float(e)) << e;
    for (float x = 0.01f; x < 5000.0f; x *= 1.01f) {
        const float err = fastLog2(x) - std::log2(x);
        ASSERT_LE(err, 1e-5f) << x;  // the chord lies below the curve
        ASSERT_GT(err, -0.0861f) << x; // its largest gap, 1 - (1 + ln ln 2) / ln 2
    }
}

// ---- colour correction ----

TEST(ColorCorrection, TablesOfTheWorkedTriples)
{
    PBRCompositor c;
    c.setColorCorrection(0.0f, 0.82f, 1.11f, 0.0f, 1.0f, 1.0f, 0.0f, 0.75f, 1.11f);
    EXPECT_TRUE(c.settings.useColorCorrection);
    EXPECT_EQ(c.settings.colorCorrectionTables[0][128], 125);
    EXPECT_EQ(c.settings.colorCorrectionTables[2][128], 117);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(c.settings.colorCorrectionTables[1][i], i) << "identity at " << i;
        ASSERT_EQ(c.settings.colorCorrectionTables[2][i] == 255, i >= 230) << i;
        if (i > 0) {
            ASSERT_GE(c.settings.colorCorrectionTables[0][i], c.settings.colorCorrectionTables[0][i - 1]) << i;
            ASSERT_GE(c.settings.colorCorrectionTables[2][i], c.settings.colorCorrectionTables[2][i - 1]) << i;
        }
    }
    EXPECT_EQ(c.settings.colorCorrectionTables[0][0], 0);
    EXPECT_EQ(c.settings.colorCorrectionTables[2][0], 0);
}

TEST(ColorCorrection, ThreeValueFormRepeatsTheTripleAndLaterCallsRebuild)
{
    PBRCompositor c;
    c.setColorCorrection(0.0f, 0.75f, 1.11f);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(c.settings.colorCorrectionTables[k][128], 117) << k;
    // Lift 1 makes v = gain for every byte.
    c.setColorCorrection(1.0f, 1.0f, 0.2f);
    EXPECT_TRUE(c.settings.useColorCorrection);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(c.settings.colorCorrectionTables[k][i], 51) << k << " " << i;
}

// Outside the limits (a negative base under a fractional power, a zero gamma, a negative
// gain) the tables still hold the clamped bytes, 0 where the curve has no value.
TEST(ColorCorrection, OutOfRangeSettingsGiveDefinedBytes)
{
    PBRCompositor c;
    c.setColorCorrection(-1.0f, 0.75f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, -2.0f);
    for (int i = 0; i < 255; ++i) {
        if (i < 127) { // 2t - 1 < 0
            ASSERT_EQ(c.settings.colorCorrectionTables[0][i], 0) << i;
        }
        ASSERT_EQ(c.settings.colorCorrectionTables[1][i], 0) << i; // t to an infinite power
        ASSERT_EQ(c.settings.colorCorrectionTables[2][i], 0) << i;
    }
    EXPECT_EQ(c.settings.colorCorrectionTables[0][255], 255);
    EXPECT_EQ(c.settings.colorCorrectionTables[1][255], 255);
    EXPECT_EQ(c.settings.colorCorrectionTables[2][255], 0);
}

class CorrectionByBytePosition : public ::testing::TestWithParam<WindowPixelFormat> {};

TEST_P(CorrectionByBytePosition, TableKCorrectsByteK)
{
    const WindowPixelFormat f = GetParam();
    Layers s(16, 8);
    s.fill(kWhite, kPlainMaterial, 10000);
    for (int y = 0; y < s.h; ++y) { // an unlit column, corrected too
        s.diffuseAt(15, y) = RGBA{40, 80, 200, 0};
        s.materialAt(15, y) = RGBA{0, 0, 0, 0};
    }
    s.regenerate();
    PBRCompositor c;
    // Byte 0 unchanged, byte 1 a quarter, byte 2 always 51; byte 3 never corrected.
    c.setColorCorrection(0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.25f, 1.0f, 1.0f, 0.2f);
    s.composite(c, f);
    auto corrected = [](Bytes b) { return Bytes{b[0], uint8_t(std::floor(b[1] / 4.0 + 0.5)), 51, b[3]}; };
    EXPECT_EQ(outAt(s, 3, 4), corrected(inFormat(f, 120, 113, 106)));
    EXPECT_EQ(outAt(s, 15, 4), corrected(inFormat(f, 40, 80, 200)));
}

INSTANTIATE_TEST_SUITE_P(Formats, CorrectionByBytePosition, ::testing::ValuesIn(kFormats),
                         [](const auto& i) { return formatName(i.param); });

// ---- the area, the view and the limits ----

TEST(CompositeTile, WritesOnlyItsAreaOfAPaddedView)
{
    Layers s(40, 30);
    compositortest::paintScene(s);
    // A view whose rows carry 3 pixels of padding, every byte preset.
    const int pitchPixels = s.w + 3;
    std::vector<RGBA> buffer(size_t(pitchPixels) * s.h, RGBA{1, 2, 3, 4});
    ivra::ImageRef<RGBA> view{s.w, s.h, size_t(pitchPixels) * 4, buffer.data()};
    PBRCompositor c;
    const box2i area(7, 5, 29, 21);
    c.compositeTile(view, WindowPixelFormat::BGRA, area, s.diffuse, s.material, s.depth, s.skybox);
    // The same area into the packed window, as the reference.
    s.composite(c, WindowPixelFormat::BGRA, area);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < pitchPixels; ++x) {
            const RGBA got = buffer[size_t(y) * pitchPixels + x];
            if (x < s.w && area.contains(nxm::makeVec2i(x, y))) {
                const uint8_t* want = s.out(x, y);
                ASSERT_EQ(got, (RGBA{want[0], want[1], want[2], want[3]})) << x << "," << y;
                ASSERT_EQ(got.a, 255);
            } else {
                ASSERT_EQ(got, (RGBA{1, 2, 3, 4})) << x << "," << y;
            }
        }
}

struct LimitCase
{
    const char* name;
    box2i area;
    int windowW, windowH;
    int depthW; // the depth layer's width, normally the window's
    int format;
    box2i written; // what gets lit; empty when nothing may be written
};

class CompositeLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(CompositeLimits, StayInsideTheViewAndTheLayers)
{
    const LimitCase& p = GetParam();
    Layers s(24, 20);
    s.fill(kWhite, kPlainMaterial, 10000);
    s.regenerate();
    if (p.depthW != s.w)
        s.depth.size(4, p.depthW, s.h);
    std::vector<RGBA> buffer(size_t(p.windowW) * p.windowH, RGBA{9, 9, 9, 9});
    ivra::ImageRef<RGBA> view{p.windowW, p.windowH, size_t(p.windowW) * 4, buffer.data()};
    PBRCompositor c;
    c.compositeTile(view, WindowPixelFormat(p.format), p.area, s.diffuse, s.material, s.depth, s.skybox);
    for (int y = 0; y < p.windowH; ++y)
        for (int x = 0; x < p.windowW; ++x) {
            const RGBA got = buffer[size_t(y) * p.windowW + x];
            if (!p.written.empty() && p.written.contains(nxm::makeVec2i(x, y)))
                ASSERT_EQ(got, (RGBA{106, 113, 120, 255})) << x << "," << y;
            else
                ASSERT_EQ(got, (RGBA{9, 9, 9, 9})) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompositeLimits,
    ::testing::Values(LimitCase{"Whole", {0, 0, 24, 20}, 24, 20, 24, 0, {0, 0, 24, 20}},
                      LimitCase{"AreaBeyondEveryEdge", {-5, -7, 40, 33}, 24, 20, 24, 0, {0, 0, 24, 20}},
                      LimitCase{"SmallerView", {0, 0, 24, 20}, 10, 6, 24, 0, {0, 0, 10, 6}},
                      LimitCase{"LargerView", {0, 0, 30, 30}, 30, 26, 24, 0, {0, 0, 24, 20}},
                      LimitCase{"EmptyArea", {5, 5, 5, 9}, 24, 20, 24, 0, {}},
                      LimitCase{"UnsortedArea", {9, 9, 3, 3}, 24, 20, 24, 0, {}},
                      LimitCase{"LayersOfDifferentSizes", {0, 0, 24, 20}, 24, 20, 16, 0, {}},
                      LimitCase{"UnknownFormat", {0, 0, 24, 20}, 24, 20, 24, 3, {}}),
    [](const auto& i) { return std::string(i.param.name); });

TEST(CompositeTile, LayersWithoutLevelsWriteNothing)
{
    Layers s(8, 8);
    s.fill(kWhite, kPlainMaterial, 10000);
    s.material.size(-1, 8, 8);
    std::fill(s.window.pixelSpan().begin(), s.window.pixelSpan().end(), RGBA{7, 7, 7, 7});
    PBRCompositor c;
    s.composite(c);
    for (const RGBA& p : s.window.pixelSpan())
        ASSERT_EQ(p, (RGBA{7, 7, 7, 7}));
}

// Short pyramids are read at their last level; a sky-box without levels reflects nothing.
TEST(CompositeTile, ShortPyramidsAreClampedBySampling)
{
    Layers full(16, 16), shortOnes(16, 16);
    for (Layers* s : {&full, &shortOnes}) {
        s->fill(RGBA{200, 200, 200, 0}, RGBA{40, 255, 0, 255}, 10000);
        s->skybox.size(-1, 1, 1);
    }
    shortOnes.diffuse.size(0, 16, 16);
    shortOnes.depth.size(0, 16, 16);
    shortOnes.fill(RGBA{200, 200, 200, 0}, RGBA{40, 255, 0, 255}, 10000);
    full.regenerate();
    PBRCompositor c;
    full.composite(c);
    shortOnes.composite(c);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(outAt(shortOnes, x, y), outAt(full, x, y)) << x << "," << y;
}

// Tiles composited at once on several threads give the bytes of one call over the whole
// window: nothing is kept between calls and a tile reads no pixel another one writes.
TEST(CompositeTile, ParallelTilesMatchOneCall)
{
    Layers whole(96, 64), tiled(96, 64);
    compositortest::paintScene(whole);
    compositortest::paintScene(tiled);
    PBRCompositor c;
    compositortest::editorLighting(c);
    whole.composite(c, WindowPixelFormat::BGRA);

    std::vector<box2i> tiles;
    for (int y = 0; y < tiled.h; y += 10)
        for (int x = 0; x < tiled.w; x += 13)
            tiles.push_back(box2i(x, y, std::min(x + 13, tiled.w), std::min(y + 10, tiled.h)));
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            for (size_t i = size_t(t); i < tiles.size(); i += 4)
                tiled.composite(c, WindowPixelFormat::BGRA, tiles[i]);
        });
    for (std::thread& w : workers)
        w.join();
    for (int y = 0; y < whole.h; ++y)
        for (int x = 0; x < whole.w; ++x)
            ASSERT_EQ(outAt(tiled, x, y), outAt(whole, x, y)) << x << "," << y;
}

// A lit pixel's colour does not depend on whether its neighbours in the row are lit: the
// scene is lit once with scattered unlit pixels, runs and whole unlit vectors, and once with
// the same materials made physical, and every pixel lit in both has the same bytes. The
// emissive dot makes the glow reach across the unlit runs too.
TEST(CompositeTile, LitPixelsIgnoreWhetherTheirNeighboursAreLit)
{
    Layers holes(96, 64), full(96, 64);
    compositortest::paintScene(holes);
    compositortest::paintScene(full);
    compositortest::paintSkybox(holes.skybox, 32, 16);
    compositortest::paintSkybox(full.skybox, 32, 16);
    uint32_t seed = 7;
    for (int y = 0; y < holes.h; ++y)
        for (int x = 0; x < holes.w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t r = seed >> 24;
            // Single pixels, runs of 4 to 11 from column 20 and one aligned vector per row.
            const bool unlit = r < 40 || (x >= 20 + y % 5 && x < 24 + y % 5 + y % 8) || (x >= 64 && x < 68);
            if (unlit)
                holes.materialAt(x, y).a = 0;
            else if (full.materialAt(x, y).a == 0)
                full.materialAt(x, y).a = 255; // lit in both or in neither
        }
    PBRCompositor c;
    compositortest::editorLighting(c);
    holes.composite(c, WindowPixelFormat::BGRA);
    full.composite(c, WindowPixelFormat::BGRA);
    int compared = 0;
    for (int y = 0; y < holes.h; ++y)
        for (int x = 0; x < holes.w; ++x) {
            if (holes.materialAt(x, y).a == 0) {
                const RGBA d = holes.diffuseAt(x, y);
                ASSERT_EQ(outAt(holes, x, y), (Bytes{c.settings.colorCorrectionTables[0][d.b], c.settings.colorCorrectionTables[1][d.g],
                                                     c.settings.colorCorrectionTables[2][d.r], 255}))
                    << x << "," << y;
                continue;
            }
            ASSERT_EQ(outAt(holes, x, y), outAt(full, x, y)) << x << "," << y;
            ++compared;
        }
    EXPECT_GT(compared, holes.w * holes.h / 2);
}

// A relighting of the glow alone, from the colours a full lighting kept, gives the bytes of a
// full lighting: the scene is lit and kept, an emissive patch is added at the left (its own
// pixels lit again fully), and every other pixel, relit glow-only in tiles, matches a fresh
// full lighting of the new scene, including those whose glow the patch changed.
TEST(CompositeTile, GlowOnlyRelightFromKeptColoursMatchesAFullLighting)
{
    Layers kept(96, 64), fresh(96, 64);
    for (Layers* s : {&kept, &fresh}) {
        compositortest::paintScene(*s);
        compositortest::paintSkybox(s->skybox, 32, 16);
        s->regenerate();
    }
    PBRCompositor c;
    compositortest::editorLighting(c);
    const KeptBlocks room(kept.w, kept.h);
    const LitColours keep = room.view;
    const box2i all(0, 0, kept.w, kept.h);
    c.compositeTile(kept.window.toRef(), WindowPixelFormat::BGRA, all, kept.diffuse, kept.material, kept.depth,
                    kept.skybox, keep, Relight::full);
    const ivra::Image<RGBA> before = kept.window;

    const box2i patch(4, 20, 12, 30);
    for (Layers* s : {&kept, &fresh}) {
        for (int y = patch.min.y(); y < patch.max.y(); ++y)
            for (int x = patch.min.x(); x < patch.max.x(); ++x)
                s->diffuseAt(x, y) = RGBA{250, 120, 40, 255};
        s->regenerate();
    }
    fresh.composite(c, WindowPixelFormat::BGRA);
    c.compositeTile(kept.window.toRef(), WindowPixelFormat::BGRA, patch, kept.diffuse, kept.material, kept.depth,
                    kept.skybox, keep, Relight::full);
    for (int y = 0; y < kept.h; y += 10)
        for (int x = 0; x < kept.w; x += 13) {
            const box2i tile = box2i(x, y, std::min(x + 13, kept.w), std::min(y + 10, kept.h));
            if (!tile.intersection(patch).empty())
                continue; // those tiles are lit in full below, around the patch
            c.compositeTile(kept.window.toRef(), WindowPixelFormat::BGRA, tile, kept.diffuse, kept.material,
                            kept.depth, kept.skybox, keep, Relight::glowOnly);
        }
    for (int y = 0; y < kept.h; y += 10)
        for (int x = 0; x < kept.w; x += 13) {
            const box2i tile = box2i(x, y, std::min(x + 13, kept.w), std::min(y + 10, kept.h));
            if (!tile.intersection(patch).empty())
                c.compositeTile(kept.window.toRef(), WindowPixelFormat::BGRA, tile, kept.diffuse, kept.material,
                                kept.depth, kept.skybox, keep, Relight::full);
        }
    int changedByGlow = 0;
    for (int y = 0; y < kept.h; ++y)
        for (int x = 0; x < kept.w; ++x) {
            ASSERT_EQ(outAt(kept, x, y), outAt(fresh, x, y)) << x << "," << y;
            const bool inPatch = patch.contains(nxm::makeVec2i(x, y));
            changedByGlow += !inPatch && std::memcmp(&before.pixel(x, y), &fresh.window.pixel(x, y), 4) != 0;
        }
    EXPECT_GT(changedByGlow, 100);
}

// Without kept colours a glow-only call lights fully rather than add a glow to nothing: with
// none at all, and in the patches of 64 x 32 pixels where some pixel keeps none. A full
// lighting keeps colours only where there is room.
TEST(CompositeTile, GlowOnlyWithoutKeptColoursLightsFully)
{
    Layers glow(140, 70), full(140, 70);
    for (Layers* s : {&glow, &full}) {
        compositortest::paintScene(*s);
        s->regenerate();
    }
    PBRCompositor c;
    compositortest::editorLighting(c);
    full.composite(c);
    const box2i all(0, 0, 140, 70);
    // The first 64 x 32 patch has room everywhere, the others in some of their blocks.
    const KeptBlocks some(140, 70, [](int bx, int by) { return (bx < 16 && by < 8) || (bx + by) % 3 != 0; });
    c.compositeTile(glow.window.toRef(), WindowPixelFormat::RGBA, all, glow.diffuse, glow.material, glow.depth,
                    glow.skybox, some.view, Relight::full);
    for (size_t b = 0; b < some.blocks.size(); ++b) {
        if (some.blocks[b])
            continue;
        for (size_t i = 0; i < size_t(LitColours::kBlockFloats); ++i)
            ASSERT_EQ(some.floats[b * LitColours::kBlockFloats + i], -1.0f) << "block " << b << " has no room, yet was written";
    }
    for (const LitColours kept : {LitColours{}, some.view}) {
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 140; ++x)
                glow.window.pixel(x, y) = RGBA{1, 2, 3, 4};
        c.compositeTile(glow.window.toRef(), WindowPixelFormat::RGBA, all, glow.diffuse, glow.material, glow.depth,
                        glow.skybox, kept, Relight::glowOnly);
        for (int y = 0; y < 70; ++y)
            for (int x = 0; x < 140; ++x)
                ASSERT_EQ(outAt(glow, x, y), outAt(full, x, y)) << x << "," << y << (kept.blocks ? " some" : " none");
    }
}

// Nothing to relight leaves the window as it is.
TEST(CompositeTile, RelightNoneWritesNothing)
{
    Layers s(20, 10);
    compositortest::paintScene(s);
    s.regenerate();
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            s.window.pixel(x, y) = RGBA{1, 2, 3, 4};
    const KeptBlocks room(s.w, s.h);
    PBRCompositor c;
    c.compositeTile(s.window.toRef(), WindowPixelFormat::RGBA, box2i(0, 0, s.w, s.h), s.diffuse, s.material, s.depth,
                    s.skybox, room.view, Relight::none);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            ASSERT_EQ(outAt(s, x, y), (Bytes{1, 2, 3, 4})) << x << "," << y;
}

// ---- a highlight is mended only on a pixel that stands apart ----

// Light 3 alone on a white surface as the formula lights pixel (x, y), in double precision.
double formulaSpecular(Layers& s, const PBRCompositor& c, int x, int y)
{
    auto D = [&](int i, int j) { return double(s.depthAt(std::clamp(i, 0, s.w - 1), std::clamp(j, 0, s.h - 1))); };
    double sx = 0, sy = 0;
    const double w[5] = {0, 1, 2, 1, 0};
    for (int j = 1; j <= 3; ++j)
        sx += w[j] * (D(x - 2, y + j - 2) + 2 * D(x - 1, y + j - 2) - 2 * D(x + 1, y + j - 2) - D(x + 2, y + j - 2));
    for (int i = 1; i <= 3; ++i)
        sy += w[i] * (2 * D(x + i - 2, y + 1) + D(x + i - 2, y + 2) - 2 * D(x + i - 2, y - 1) - D(x + i - 2, y - 2));
    const double nl = std::sqrt(sx * sx + sy * sy + 66820.0 * 66820.0);
    const double N[3] = {sx / nl, sy / nl, 66820.0 / nl};
    const double ex = 0.5 - x / double(s.w), ey = y / double(s.h) - 0.5, el = std::sqrt(ex * ex + ey * ey + 1);
    const double E[3] = {ex / el, ey / el, 1 / el};
    const double L[3] = {-c.settings.light3Dir.v[0], -c.settings.light3Dir.v[1], -c.settings.light3Dir.v[2]};
    const double d = N[0] * L[0] + N[1] * L[1] + N[2] * L[2];
    double r = 0;
    for (int k = 0; k < 3; ++k)
        r += E[k] * (L[k] - 2 * d * N[k]);
    const RGBA m = s.materialAt(x, y);
    if (m.b == 0 || r <= 0.001)
        return 0;
    const double rough = m.r / 255.0;
    return std::pow(r, 0.8 * std::exp(5.5 * (1 - rough))) * (1 - rough) * 10 * (1 - m.g / 255.0 * 0.5) * m.b / 255.0;
}

struct GlintCase
{
    const char* name;
    // Raises the surface of a 40 x 24 layer whose base height is 10000; light 3 comes from
    // above, as in the editor.
    void (*raise)(Layers&);
    int apart; // pixels that stand apart from all eight neighbours as the formula lights them
};

class Glints : public ::testing::TestWithParam<GlintCase> {};

// A shiny surface, lit by light 3 alone, with steep steps whose highlight is narrower than the
// turn of the normal between pixels: a glint of two pixels or more has the formula's bytes
// in every pixel (they once lost up to 139 levels to the mend); only a pixel that stands
// apart from all eight neighbours, as the formula lights them, is dimmed.
TEST_P(Glints, KeepTheFormulasHighlightUnlessAPixelStandsApart)
{
    Layers s(40, 24);
    s.fill(kWhite, RGBA{0, 0, 255, 255}, 10000);
    GetParam().raise(s);
    s.regenerate();
    PBRCompositor c = darkCompositor();
    c.settings.light3Color = {{1, 1, 1}};
    s.composite(c);

    std::vector<double> formula(size_t(s.w * s.h));
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            formula[size_t(y * s.w + x)] = byteOf(formulaSpecular(s, c, x, y));
    auto at = [&](int x, int y) { return formula[size_t(y * s.w + x)]; };
    int apart = 0, bright = 0;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            bool standsApart = at(x, y) > 40;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if ((dx || dy) && x + dx >= 0 && y + dy >= 0 && x + dx < s.w && y + dy < s.h)
                        standsApart = standsApart && at(x, y) - at(x + dx, y + dy) > 40;
            const int got = outAt(s, x, y)[0];
            bright += at(x, y) > 40;
            if (standsApart) {
                ++apart;
                EXPECT_LT(got, at(x, y) - 40) << "a lone sparkle is dimmed at " << x << "," << y;
            } else {
                ASSERT_NEAR(got, at(x, y), 1) << "the formula's highlight at " << x << "," << y;
            }
        }
    EXPECT_EQ(apart, GetParam().apart);
    EXPECT_GE(bright - apart, 2) << "the fixture has a glint of two pixels or more";
}

// A plate's top edge: the height rises 4000 from one row to the next.
void raisePlate(Layers& s)
{
    for (int y = 8; y < s.h; ++y)
        for (int x = 16; x < 34; ++x)
            s.depthAt(x, y) = 14000;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Glints,
    ::testing::Values(GlintCase{"EdgeOfAPlate", raisePlate, 0},
                      // And beside it a speck of two pixels, which lights one pixel alone.
                      GlintCase{"ASpeckBesideAPlate",
                                [](Layers& s) {
                                    raisePlate(s);
                                    s.depthAt(8, 12) = s.depthAt(9, 12) = 20000;
                                },
                                1}),
    [](const auto& i) { return std::string(i.param.name); });

// ---- the blurred levels are read exactly as Mipmap samples them ----

namespace {

// A small deterministic generator for level contents.
struct Lcg
{
    uint32_t s;
    uint32_t next() { return s = s * 1664525u + 1013904223u, s >> 8; }
};

constexpr float kBaseWhite = 255.0f * (1.0f / 255.0f);

uint8_t toByteF(float c) { return uint8_t(std::clamp(c, 0.0f, 1.0f) * 255.99f); }

} // namespace

// Over several blocks of random blurred depth, the occlusion is the one of the mean of
// Mipmap::linearSample over levels 1 to 4.
TEST(CompositeTile, OcclusionReadsTheDepthLevelsLikeMipmap)
{
    Layers s(150, 70);
    const int own = 30000;
    s.fill(kWhite, kPlainMaterial, uint16_t(own));
    Lcg rng{7};
    for (int L = 1; L < s.depth.numLevels(); ++L)
        for (ivra::L16& t : s.depth.level(L).pixelSpan())
            t.l = uint16_t(own + int(rng.next() % 23040)); // means mostly inside the fade
    PBRCompositor c = darkCompositor();
    c.settings.ambientLight = 1.0f;
    s.composite(c);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            const float avg = (((s.depth.linearSample(1, px, py) + s.depth.linearSample(2, px, py))
                                + s.depth.linearSample(3, px, py))
                               + s.depth.linearSample(4, px, py))
                              * 0.25f;
            const float below = float(own) - avg;
            const float occlusion = below >= 0 ? 1.0f : below >= -23040.0f ? (below + 23040.0f) / 23040.0f : 0.0f;
            const uint8_t v = toByteF(0.0f + kBaseWhite * (1.0f * occlusion));
            ASSERT_EQ(outAt(s, x, y), (Bytes{v, v, v, 255})) << x << "," << y;
        }
}

// Random premultiplied glow, transparent over whole blocks in places, is the weighted sum
// of Mipmap::linearSample over diffuse levels 1 to 5.
TEST(CompositeTile, GlowReadsTheDiffuseLevelsLikeMipmap)
{
    Layers s(150, 70);
    s.fill(kWhite, kPlainMaterial, 10000);
    Lcg rng{11};
    for (int L = 1; L < s.diffuse.numLevels(); ++L) {
        ivra::Image<RGBA>& level = s.diffuse.level(L);
        for (int y = 0; y < level.height(); ++y)
            for (int x = 0; x < level.width(); ++x) {
                // No alpha on the left third at level 1, so some blocks skip that level.
                const bool dark = L == 1 && x * 3 < level.width();
                level.pixel(x, y) = RGBA{uint8_t(rng.next() % 170), uint8_t(rng.next() % 170),
                                         uint8_t(rng.next() % 170), uint8_t(dark ? 0 : rng.next() % 256)};
            }
    }
    PBRCompositor c = darkCompositor();
    s.composite(c);
    const float weights[6] = {0, 0.00117647f, 0.00176471f, 0.00147059f, 0.00088235f, 0.00058823f};
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            float e[3] = {0, 0, 0};
            for (int L = 1; L <= 5; ++L) {
                const nxm::vec4f t = s.diffuse.linearSample(L, float(x) + 0.5f, float(y) + 0.5f, true);
                for (int k = 0; k < 3; ++k)
                    e[k] += weights[L] * t.v[k];
            }
            ASSERT_EQ(outAt(s, x, y), (Bytes{toByteF(0.0f + e[0]), toByteF(0.0f + e[1]), toByteF(0.0f + e[2]), 255}))
                << x << "," << y;
        }
}

// A flat metallic surface of varying roughness reflects Mipmap::linearMipmapSample of the
// sky-box at level roughness * 6 in the mirrored eye direction.
TEST(CompositeTile, SkyReadsTheSkyboxLikeMipmap)
{
    Layers s(150, 70);
    s.fill(kWhite, kPlainMaterial, 10000);
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            s.materialAt(x, y) = RGBA{uint8_t((x * 7 + y * 3) % 256), 255, 0, 255};
    s.regenerate();
    compositortest::paintSkybox(s.skybox, 64, 48);
    PBRCompositor c = darkCompositor();
    c.settings.skyboxAmount = 1.0f;
    s.composite(c);
    const float sw = 64, sh = 48;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const double ex = 0.5 - x / double(s.w), ey = y / double(s.h) - 0.5;
            const double len = std::sqrt(ex * ex + ey * ey + 1.0);
            // Over N = (0, 0, 1) the reflection keeps x and y.
            const float u = float((ex / len * 0.5 + 0.5) * (sw - 1) + 0.5);
            const float v = float((ey / len * 0.5 + 0.5) * (sh - 1) + 0.5);
            const float level = float(s.materialAt(x, y).r) * (1.0f / 255.0f) * 6.0f;
            const nxm::vec4f sky = s.skybox.linearMipmapSample(level, u, v);
            const Bytes got = outAt(s, x, y);
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(got[k], toByteF(sky.v[k] / 255.0f), 1) << x << "," << y << " channel " << k;
        }
}

// ---- the golden scene ----

// The scene of compositor_scene.h lit with the editor's settings, in R, G, B, A order,
// against tests/vexal/gui/golden/compositor_scene.png. That reference was made by this
// compositor and then checked pixel by pixel against an independent model of the steps
// (tests/vexal/gui/golden/check_compositor.py, in double precision from the scene's
// integer formulas), which it matches within 1 per byte; its look was checked by eye
// (lit bevel edges facing the lights, shadows to the lower left of the square, the sky
// in the disc, the glow around the dot). KES_UPDATE_GOLDEN=1 writes a new reference.
TEST(CompositorGolden, SceneMatchesTheReference)
{
    Layers s(96, 64);
    compositortest::paintScene(s);
    PBRCompositor c;
    compositortest::editorLighting(c);
    s.composite(c, WindowPixelFormat::RGBA);

    const auto pixels = s.window.pixelSpan();
    const std::span<const uint8_t> bytes(&pixels[0].r, pixels.size() * 4);
    const std::vector<uint8_t> png = imgfile::writePngToMemory(s.w, s.h, bytes, 4);
    const std::string path = testsupport::sourcePath("tests/vexal/gui/golden/compositor_scene.png");
    if (const char* update = std::getenv("KES_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
    }

    // What the PNG holds is what was composited.
    const imgfile::DecodedImage written = imgfile::readPngFromMemory(png, 4);
    ASSERT_EQ(written.w, s.w);
    ASSERT_EQ(written.h, s.h);
    ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), written.pixels.begin()));

    const std::vector<uint8_t> file = testsupport::readFileBytes(path);
    const imgfile::DecodedImage reference = imgfile::readPngFromMemory(file, 4);
    ASSERT_EQ(reference.w, s.w);
    ASSERT_EQ(reference.h, s.h);
    // One unit of slack per byte for a different libm's pow or exp.
    int exact = 0;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x)
            for (int k = 0; k < 4; ++k) {
                const size_t i = (size_t(y) * s.w + x) * 4 + k;
                ASSERT_NEAR(int(bytes[i]), int(reference.pixels[i]), 1) << x << "," << y << " byte " << k;
                exact += bytes[i] == reference.pixels[i];
            }
    EXPECT_GE(exact, s.w * s.h * 4 * 99 / 100);
}
