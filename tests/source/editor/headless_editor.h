#pragma once
// Kestrune's editor open in a headless window, painted once, driven by the test's own clock.

#include "source/gui.h"
#include "source/kestrune.h"
#include "vexal/window/window_headless.h"

#include <cstdint>
#include <memory>

namespace editortest {

template <typename Host>
struct HeadlessEditor
{
    Host host; // before the client: closing the editor at its destruction may still tell it something
    std::unique_ptr<kestrune::KestruneClient> client = vexal::makeClient<kestrune::KestruneClient>();
    kestrune::KestruneGUI* gui = nullptr;
    vexal::HeadlessWindows windows;
    uint32_t now = 0;

    HeadlessEditor()
    {
        client->setHostCommand(&host);
        gui = static_cast<kestrune::KestruneGUI*>(client->ensureGraphics());
        gui->setWindowFactory(windows.factory());
        open();
        tick();
    }
    void open() { gui->openUI(nullptr, vexal::DAW(0)); }
    vexal::HeadlessWindow& window() { return windows.last(); }
    // n timer ticks, 15 ms apart.
    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            window().tick(now += 15);
    }
};

} // namespace editortest
