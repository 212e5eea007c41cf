#pragma once
// A small test editor for the editor root's tests: plates that draw a raised, lit
// rectangle of one colour and record every area they are asked to draw.

#include "vexal/gui/compositor_scene.h"
#include "vexal/gui/graphics.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace vexal::graphicstest {

using ivra::ImageRef;
using ivra::L16;
using ivra::RGBA;

// Every area an element was asked to draw, in element coordinates.
struct DrawLog
{
    std::mutex m;
    std::vector<std::pair<const UIElement*, box2i>> draws;

    void add(const UIElement* e, std::span<const box2i> rects)
    {
        std::lock_guard<std::mutex> lock(m);
        for (const box2i& r : rects)
            draws.emplace_back(e, r);
    }
    std::vector<box2i> of(const UIElement* e)
    {
        std::lock_guard<std::mutex> lock(m);
        std::vector<box2i> out;
        for (auto& [who, r] : draws)
            if (who == e)
                out.push_back(r);
        return out;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m);
        draws.clear();
    }
};

// A raised, lit plate of one colour; optionally emissive; clicks toggle a state that
// changes its colour.
class Plate : public UIElement
{
public:
    Plate(UIContext& c, DrawLog* log, box2i pos, RGBA colour, uint16_t height, RGBA material)
        : UIElement(c), log(log), colour(colour), height(height), material(material)
    {
        position = pos;
    }

    void reflow(box2i) override {} // keeps its own place
    bool onMouseClick(int, int, MouseButton, bool, MouseState) override
    {
        on = !on;
        setDirty();
        return true;
    }
    void onDraw(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> mat,
                std::span<const box2i> rects) override
    {
        if (log)
            log->add(this, rects);
        const RGBA c = on ? RGBA{uint8_t(255 - colour.r), colour.g, uint8_t(255 - colour.b), colour.a} : colour;
        for (const box2i& r : rects)
            for (int y = r.min.y(); y < r.max.y(); ++y)
                for (int x = r.min.x(); x < r.max.x(); ++x) {
                    const int edge = std::min({x, y, diffuse.w - 1 - x, diffuse.h - 1 - y});
                    diffuse.scanline(y)[x] = c;
                    depth.scanline(y)[x] = L16{uint16_t(height + std::min(edge, 4) * 2000)};
                    mat.scanline(y)[x] = material;
                }
    }

    DrawLog* log;
    RGBA colour;
    uint16_t height;
    RGBA material;
    bool on = false;
};

// The root's own checkerboard, recorded.
class TestEditor : public GUIGraphics
{
public:
    TestEditor(int w, int h, DrawLog* log = nullptr) : GUIGraphics(w, h), log(log) {}
    TestEditor(int w, int h, int workerThreads) : GUIGraphics(w, h, workerThreads), log(nullptr) {}

    Plate& add(box2i pos, RGBA colour, uint16_t height = 20000, RGBA material = RGBA{100, 0, 60, 255})
    {
        auto p = std::make_unique<Plate>(uiContext(), log, pos, colour, height, material);
        p->parent = this;
        Plate& ref = *p;
        children.push_back(std::move(p));
        return ref;
    }

    void onDraw(ImageRef<RGBA> diffuse, ImageRef<L16> depth, ImageRef<RGBA> material,
                std::span<const box2i> rects) override
    {
        if (log)
            log->add(this, rects);
        UIElement::onDraw(diffuse, depth, material, rects);
    }

    DrawLog* log;
};

// The small editor of the golden picture: a lit plate, a metallic-looking one, an unlit
// one and an emissive dot, over the root's checkerboard.
inline void buildSmallEditor(TestEditor& e)
{
    e.add(box2i(10, 10, 70, 50), RGBA{180, 120, 60, 0});
    e.add(box2i(80, 12, 150, 60), RGBA{90, 140, 200, 0}, 26000, RGBA{40, 0, 200, 255});
    e.add(box2i(20, 62, 60, 88), RGBA{230, 230, 40, 0}, 15000, RGBA{0, 0, 0, 0});
    e.add(box2i(100, 70, 108, 78), RGBA{255, 60, 30, 255}, 24000);
}

// The editor's level-0 layers lit in one compositeTile call over the whole of direct, after a
// full pyramid regeneration: what the tiled, parallel pipeline has to show.
inline void compositeInOneCall(GUIGraphics& e, WindowPixelFormat format, compositortest::Layers& direct)
{
    for (int y = 0; y < direct.h; ++y)
        for (int x = 0; x < direct.w; ++x) {
            direct.diffuseAt(x, y) = e.diffuseMap().level(0).pixel(x, y);
            direct.materialAt(x, y) = e.materialMap().level(0).pixel(x, y);
            direct.depthAt(x, y) = e.depthMap().level(0).pixel(x, y).l;
        }
    direct.regenerate();
    direct.skybox.size(10, 1024, 1024); // the context's black sky
    direct.composite(e.compositor(), format);
}

inline bool same(const RGBA& a, const RGBA& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

} // namespace vexal::graphicstest
