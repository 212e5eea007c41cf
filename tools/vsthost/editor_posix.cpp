/*
 * Reports either that the plug-in has no editor or that this build has no window system to show
 * one, and returns 1 in both cases without opening anything.
 */
#include "vsthost/editor.h"

#include <cstdio>

namespace vsthost {

int runEditor(Host& plugin, const EditorOptions& options)
{
    if (!(plugin.effect()->flags & vexal::effFlagsHasEditor)) {
        std::fprintf(stderr, "kestrune-host: %s has no editor\n", options.plugin.c_str());
        return 1;
    }
    std::fprintf(stderr, "kestrune-host: this build has no window system to open an editor in; use the Windows "
                         "build\n");
    return 1;
}

} // namespace vsthost
