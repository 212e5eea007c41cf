/*
 * Standard error is a terminal when isatty on its descriptor returns 1.
 */
#include "platform/console.h"

#include <unistd.h>

namespace platform {

bool stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

} // namespace platform
