#pragma once
// kestrune-host editor: opens a plug-in's editor in a host window of its own, plays a
// scripted click and drag as real window messages, and reads the editor back from the
// screen. The window half is per platform (editor_win32.cpp, editor_posix.cpp).

#include "vsthost/host.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace vsthost {

struct EditorOptions
{
    std::string plugin;
    double seconds = 1.0;                   // message loop time of every opening
    std::optional<std::string> screenshot;  // PNG of the last opening's editor
    std::optional<std::array<int, 4>> drag; // x, y, dx, dy in editor pixels
    std::optional<std::array<int, 2>> click;
    int reopen = 0; // openings after the first
    // Played through the plug-in in real time, looping, while the editor is open.
    std::optional<std::string> audio;
    std::vector<std::vector<float>> audioChannels;
    double audioRate = 44100.0;
};

// When the scripted input starts, and how long a drag takes.
inline constexpr double kScriptStartSeconds = 0.25;

// Runs the openings on an instance that is loaded and opened. Throws HostError for what
// it finds wrong before the window opens; answers the exit code.
int runEditor(Host& plugin, const EditorOptions& options);

} // namespace vsthost
