#pragma once
// Layer pyramids and a window buffer for compositor tests and benchmarks, sized and
// regenerated the way the editor root does it.

#include "ivra/graphics/image.h"
#include "nxm/math/box.h"
#include "vexal/gui/compositor.h"
#include "vexal/gui/mipmap.h"

#include <algorithm>
#include <cstdint>

namespace compositortest {

using ivra::L16;
using ivra::RGBA;

struct Layers
{
    int w, h;
    vexal::MipmapRGBA diffuse, material, skybox;
    vexal::MipmapL16 depth;
    ivra::Image<RGBA> window;

    Layers(int width, int height) : w(width), h(height), window(width, height)
    {
        diffuse.size(5, w, h);
        depth.size(4, w, h);
        material.size(0, w, h);
        skybox.size(0, 4, 4); // black
    }

    RGBA& diffuseAt(int x, int y) { return diffuse.level(0).pixel(x, y); }
    RGBA& materialAt(int x, int y) { return material.level(0).pixel(x, y); }
    uint16_t& depthAt(int x, int y) { return depth.level(0).pixel(x, y).l; }

    void fill(RGBA diffuseColor, RGBA materialColor, uint16_t height)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                diffuseAt(x, y) = diffuseColor;
                materialAt(x, y) = materialColor;
                depthAt(x, y) = height;
            }
    }

    // The filters the editor root uses: diffuse level 1 box-alpha, then cubic-alpha;
    // depth box up to level 2, then cubic.
    void regenerate()
    {
        const nxm::box2i all(0, 0, w, h);
        nxm::box2i area = all;
        for (int L = 1; L < diffuse.numLevels(); ++L)
            area = diffuse.generateNextLevel(L == 1 ? vexal::MipmapQuality::boxAlphaCov
                                                    : vexal::MipmapQuality::cubicAlphaCov,
                                             area, L);
        area = all;
        for (int L = 1; L < depth.numLevels(); ++L)
            area = depth.generateNextLevel(L <= 2 ? vexal::MipmapQuality::box : vexal::MipmapQuality::cubic, area,
                                           L);
    }

    void composite(vexal::Compositor& c, vexal::WindowPixelFormat format, nxm::box2i area)
    {
        c.compositeTile(window.toRef(), format, area, diffuse, material, depth, skybox);
    }
    void composite(vexal::Compositor& c, vexal::WindowPixelFormat format = vexal::WindowPixelFormat::RGBA)
    {
        composite(c, format, nxm::box2i(0, 0, w, h));
    }

    // The four bytes of window pixel (x, y), in memory order.
    const uint8_t* out(int x, int y) const { return &window.pixel(x, y).r; }
};

// A sky-box whose texels vary in x, y and by checker, so reflections show a picture.
inline void paintSkybox(vexal::MipmapRGBA& sky, int w, int h)
{
    sky.size(12, w, h);
    ivra::Image<RGBA>& l0 = sky.level(0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            l0.pixel(x, y) = RGBA{uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)),
                                  uint8_t(((x / 8 + y / 8) & 1) ? 220 : 60), 255};
    sky.generateMipmaps(vexal::MipmapQuality::box);
}

// The editor's settings: warmer light 1, dimmer light 2, and its colour correction.
inline void editorLighting(vexal::PBRCompositor& c)
{
    c.settings.light1Color = {{0.216f * 1.15f, 0.2f * 1.15f, 0.184f * 1.15f}};
    c.settings.light2Color = {{0.378f * 0.85f, 0.35f * 0.85f, 0.322f * 0.85f}};
    c.settings.light3Color = {{0.378f, 0.35f, 0.322f}};
    c.settings.ambientLight = 0.1f;
    c.setColorCorrection(0.0f, 0.82f, 1.11f, 0.0f, 0.82f, 1.11f, 0.0f, 0.75f, 1.11f);
}

// A small scene with every path of the compositor: a raised bevelled square, a domed
// metallic disc, an emissive dot, an unlit strip at the right and a half-physical band
// at the bottom, on a lightly textured background. Integer formulas only, so other
// tools can rebuild it exactly.
inline void paintScene(Layers& s)
{
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            RGBA dif{uint8_t(90 + x), uint8_t(110 + y), 140, 0};
            RGBA mat{160, 0, 40, 255};
            int height = 8000 + ((x * 37 + y * 91) % 17) * 40;

            // Bevelled square [12, 44) x [14, 46): the edge rises over 4 pixels.
            if (x >= 12 && x < 44 && y >= 14 && y < 46) {
                int edge = std::min(std::min(x - 12, 43 - x), std::min(y - 14, 45 - y));
                height = 8000 + std::min(edge + 1, 4) * 5500;
                dif = RGBA{200, 170, 120, 0};
                mat = RGBA{90, 0, 120, 255};
            }
            // Metallic dome centred on (68, 30), radius 14.
            int dx = x - 68, dy = y - 30;
            if (dx * dx + dy * dy < 14 * 14) {
                height = 12000 + (14 * 14 - dx * dx - dy * dy) * 60;
                dif = RGBA{220, 220, 230, 0};
                mat = RGBA{30, 255, 200, 255};
            }
            // Emissive dot centred on (22, 55), radius 3.
            int ex = x - 22, ey = y - 55;
            if (ex * ex + ey * ey <= 9) {
                dif = RGBA{255, 80, 40, 255};
                mat = RGBA{200, 0, 0, 255};
            }
            if (y >= 56 && x >= 40 && x < 80)
                mat = RGBA{128, 0, 60, 128};
            if (x >= s.w - 8) {
                dif = RGBA{30, 60, 90, 0};
                mat = RGBA{0, 0, 0, 0};
            }
            s.diffuseAt(x, y) = dif;
            s.materialAt(x, y) = mat;
            s.depthAt(x, y) = uint16_t(height);
        }
    s.regenerate();
    paintSkybox(s.skybox, 64, 48);
}

} // namespace compositortest
