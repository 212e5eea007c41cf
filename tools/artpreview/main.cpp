// kestrune-art-preview: lights the editor's background artwork the way the editor does,
// without any widget, and writes the frame as a PNG. For judging the artwork by eye.
//
//   kestrune-art-preview RESOURCE_DIR OUT.png

#include "imgfile/imgfile.h"
#include "ivra/graphics/image.h"
#include "nxm/image/image.h"
#include "vexal/gui/compositor.h"
#include "vexal/gui/mipmap.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

using ivra::L16;
using ivra::RGBA;

namespace {

std::vector<uint8_t> readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ivra::Image<RGBA> decodeRGBA(const std::vector<uint8_t>& bytes)
{
    imgfile::DecodedImage d = imgfile::readImageFromMemory(bytes, 4);
    ivra::Image<RGBA> img(int(d.w), int(d.h));
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const uint8_t* p = d.pixels.data() + (size_t(y) * size_t(d.w) + size_t(x)) * 4;
            img.pixel(x, y) = RGBA{p[0], p[1], p[2], p[3]};
        }
    return img;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kestrune-art-preview RESOURCE_DIR OUT.png\n");
        return 2;
    }
    try {
        const std::string dir = argv[1];
        ivra::Image<RGBA> diffuse =
            nxm::loadImageSeparateAlpha(readAll(dir + "/diffuse.jpg"), readAll(dir + "/diffuse_alpha.png"));
        ivra::Image<RGBA> material =
            nxm::loadImageSeparateAlpha(readAll(dir + "/material.jpg"), readAll(dir + "/material_alpha.png"));
        ivra::Image<RGBA> depthRGB = decodeRGBA(readAll(dir + "/depth.png"));
        ivra::Image<RGBA> sky = decodeRGBA(readAll(dir + "/skybox.jpg"));
        ivra::Image<RGBA> logo = nxm::loadImage(readAll(dir + "/logo.png"));

        const int w = diffuse.width(), h = diffuse.height();
        vexal::MipmapRGBA dm, mm, sm;
        vexal::MipmapL16 zm;
        dm.size(5, w, h);
        zm.size(4, w, h);
        mm.size(0, w, h);
        std::mt19937 rng(12345);
        std::uniform_real_distribution<float> noise(-15.0f, 15.0f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                RGBA d = diffuse.pixel(x, y);
                // The logo as the editor draws it at rest: blended over, emissive 13.
                if (x >= 48 && x < 108 && y >= 18 && y < 63) {
                    const RGBA l = logo.pixel(x - 48, y - 18);
                    d = ivra::blendColor(l, d, l.a);
                    d.a = uint8_t((d.a * 0 + 3456) >> 8);
                }
                dm.level(0).pixel(x, y) = d;
                mm.level(0).pixel(x, y) = material.pixel(x, y);
                const RGBA p = depthRGB.pixel(x, y);
                const int base = (p.r + p.g + p.b) * 257 / 3;
                float v = float(double(noise(rng)) + base + 0.5);
                v = v < 0 ? 0 : (v > 65535 ? 65535 : v);
                zm.level(0).pixel(x, y).l = uint16_t(v);
            }
        const nxm::box2i all(0, 0, w, h);
        nxm::box2i area = all;
        for (int L = 1; L < dm.numLevels(); ++L)
            area = dm.generateNextLevel(L == 1 ? vexal::MipmapQuality::boxAlphaCov : vexal::MipmapQuality::cubicAlphaCov,
                                        area, L);
        area = all;
        for (int L = 1; L < zm.numLevels(); ++L)
            area = zm.generateNextLevel(L <= 2 ? vexal::MipmapQuality::box : vexal::MipmapQuality::cubic, area, L);
        sm.size(12, sky.width(), sky.height());
        sm.replaceLevel0(std::move(sky));
        sm.generateMipmaps(vexal::MipmapQuality::box);

        vexal::PBRCompositor c;
        c.light1Color = {{0.216f * 1.15f, 0.2f * 1.15f, 0.184f * 1.15f}};
        c.light2Color = {{0.378f * 0.85f, 0.35f * 0.85f, 0.322f * 0.85f}};
        c.light3Color = {{0.378f, 0.35f, 0.322f}};
        c.ambientLight = 0.1f;
        c.setColorCorrection(0.0f, 0.82f, 1.11f, 0.0f, 0.82f, 1.11f, 0.0f, 0.75f, 1.11f);
        ivra::Image<RGBA> out(w, h);
        // The window's byte order, so that each correction table meets the channel it meets there.
        c.compositeTile(out.toRef(), vexal::WindowPixelFormat::BGRA, all, dm, mm, zm, sm);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                std::swap(out.pixel(x, y).r, out.pixel(x, y).b);
        imgfile::writeImage(argv[2], w, h, {&out.pixel(0, 0).r, size_t(w) * size_t(h) * 4}, 4);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrune-art-preview: %s\n", e.what());
        return 1;
    }
    return 0;
}
