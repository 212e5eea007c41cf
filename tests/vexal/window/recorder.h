#pragma once
// A window listener that writes down every call, answers what the test sets, and can be
// told to fail in one of its methods.

#include "vexal/window/window.h"

#include <atomic>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace wintest {

using namespace vexal;

// Every pixel of the view becomes c.
inline void fill(ivra::ImageRef<ivra::RGBA> v, ivra::RGBA c)
{
    for (int y = 0; y < v.height(); ++y)
        for (int x = 0; x < v.width(); ++x)
            v.pixel(x, y) = c;
}

struct Recorder : IWindowListener
{
    std::vector<std::string> calls;
    bool handleClicks = true;
    bool handleKeys = true;
    // What getDirtyRectangle answers; emptied by onDraw, as a GUI does once it painted.
    nxm::box2i dirty;
    // What getDrawnRectangle answers after an onDraw: the dirty rectangle it painted, unless
    // the test sets drawnOverride.
    nxm::box2i drawn;
    std::optional<nxm::box2i> drawnOverride;
    // The name of a method that throws (e.g. "draw").
    std::string failIn;
    std::vector<Key> keys;
    std::vector<double> dts, times;
    ivra::ImageRef<ivra::RGBA> lastView{};
    int draws = 0;
    int drawAttempts = 0;
    std::function<void(ivra::ImageRef<ivra::RGBA>)> paint;
    std::function<void()> inside; // runs inside every call, e.g. to read the FP state

    void enter(const std::string& name)
    {
        if (inside)
            inside();
        if (!failIn.empty() && name.rfind(failIn, 0) == 0)
            throw std::runtime_error("failing in " + failIn);
    }
    void log(const std::string& name) { calls.push_back(name); }

    static std::string xy(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

    bool onMouseClick(int x, int y, MouseButton b, bool dbl, MouseState) override
    {
        enter("click");
        log("click " + xy(x, y) + " b" + std::to_string(int(b)) + (dbl ? " double" : ""));
        return handleClicks;
    }
    bool onMouseRelease(int x, int y, MouseButton b, MouseState) override
    {
        enter("release");
        log("release " + xy(x, y) + " b" + std::to_string(int(b)));
        return handleClicks;
    }
    bool onMouseWheel(int, int, int, int, MouseState) override
    {
        log("wheel");
        return false;
    }
    void onMouseMove(int x, int y, int dx, int dy, MouseState) override
    {
        enter("move");
        log("move " + xy(x, y) + " d" + xy(dx, dy));
    }
    void onMouseLeave() override
    {
        enter("leave");
        log("leave");
    }
    bool onKeyDown(Key k) override
    {
        enter("keydown");
        keys.push_back(k);
        log("keydown " + std::to_string(int(k)));
        return handleKeys;
    }
    bool onKeyUp(Key k) override
    {
        enter("keyup");
        log("keyup " + std::to_string(int(k)));
        return handleKeys;
    }
    void onDraw(ivra::ImageRef<ivra::RGBA> view, WindowPixelFormat format) override
    {
        ++drawAttempts;
        enter("draw");
        log("draw " + std::to_string(int(format)));
        lastView = view;
        ++draws;
        if (paint)
            paint(view);
        drawn = drawnOverride ? *drawnOverride : dirty;
        dirty = nxm::box2i();
    }
    void onResized(int w, int h) override
    {
        enter("resized");
        log("resized " + xy(w, h));
    }
    void recomputeDirtyAreas() override
    {
        enter("recompute");
        log("recompute");
    }
    nxm::box2i getDirtyRectangle() override
    {
        enter("dirty");
        return dirty;
    }
    nxm::box2i getDrawnRectangle() override { return drawn; }
    bool isUIDirty() override { return !dirty.empty(); }
    void onMouseCaptureCancelled() override
    {
        enter("cancel");
        log("cancel");
    }
    void onAnimate(double dt, double time) override
    {
        enter("animate");
        log("animate");
        dts.push_back(dt);
        times.push_back(time);
    }
    // What tickWatchList answers: none unless the test sets one before making the window.
    const TickWatchList* watches = nullptr;
    const TickWatchList* tickWatchList() override { return watches; }
    // A word of the test's, which the window made next watches for the bits of mask.
    std::atomic<uint32_t> news{0};
    TickWatchList newsWatch;
    void watchNews(uint32_t mask)
    {
        newsWatch.watch(news, mask);
        watches = &newsWatch;
    }

    // The calls whose names start with prefix, in order.
    std::vector<std::string> only(const std::string& prefix) const
    {
        std::vector<std::string> r;
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0)
                r.push_back(c);
        return r;
    }
};

} // namespace wintest
