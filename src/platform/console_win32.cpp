/*
 * Standard error counts as a terminal when GetConsoleMode accepts its handle.
 */
#include "platform/console.h"

#include <windows.h>

namespace platform {

bool stderrIsTerminal()
{
    DWORD mode;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

} // namespace platform
