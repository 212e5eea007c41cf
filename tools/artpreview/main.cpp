// kestrune-art-preview: paints Kestrune's editor in the headless window and writes the
// picture as a PNG, for judging the artwork and the lighting by eye without a host.
//
//   kestrune-art-preview OUT.png [--idle]
//
// By default a sung-like tone runs through the plug-in (so the waveform shows) and slider 1
// is dragged up and held (so its value bubble is up); --idle paints the editor untouched.

#include "imgfile/imgfile.h"
#include "source/gui.h"
#include "source/kestrune.h"
#include "vexal/window/window_headless.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <utility>
#include <vector>

using namespace vexal;

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--idle") != 0)) {
        std::fprintf(stderr, "usage: kestrune-art-preview OUT.png [--idle]\n");
        return 2;
    }
    const bool idle = argc == 3;
    try {
        auto client = makeClient<kestrune::KestruneClient>();
        client->reset(44100, 512, 1, 1);
        auto* gui = static_cast<kestrune::KestruneGUI*>(client->ensureGraphics());
        HeadlessWindows windows;
        gui->setWindowFactory(windows.factory());
        gui->openUI(nullptr, DAW(0));
        auto& window = windows.last();
        uint32_t now = 0;
        std::vector<float> in(512), out(512);
        double phase = 0;
        auto step = [&] {
            if (!idle) {
                for (float& s : in) {
                    // 180 Hz with a few harmonics and a slow swell.
                    const double t = phase / 44100.0;
                    s = float((0.35 + 0.15 * std::sin(t * 3.0)) *
                              (std::sin(2 * 3.14159265 * 180 * t) + 0.5 * std::sin(2 * 3.14159265 * 360 * t) +
                               0.25 * std::sin(2 * 3.14159265 * 540 * t)));
                    phase += 1;
                }
                const float* ins[1] = {in.data()};
                float* outs[1] = {out.data()};
                client->processAudio(ins, outs, 512);
            }
            window.tick(now += 15);
        };
        step();
        if (!idle) {
            MouseState held;
            held.leftButtonDown = true;
            window.mouseMove(91, 190);
            window.mouseDown(MouseButton::left, false, held);
            for (int y = 188; y >= 160; y -= 2) {
                window.mouseMove(91, y, held);
                step();
            }
        }
        for (int i = 0; i < 30; ++i)
            step();
        ivra::Image<ivra::RGBA> shot = window.screen();
        for (ivra::RGBA& p : shot.pixelSpan())
            std::swap(p.r, p.b); // the window's bytes are B, G, R, A
        imgfile::writeImage(argv[1], shot.width(), shot.height(),
                            {&shot.pixel(0, 0).r, size_t(shot.width()) * size_t(shot.height()) * 4}, 4);
        if (!idle)
            window.mouseUp(MouseButton::left);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrune-art-preview: %s\n", e.what());
        return 1;
    }
    return 0;
}
