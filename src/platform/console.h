#pragma once
// Console queries for command-line tools.

namespace platform {

// True when standard error is an interactive terminal (a person watches it).
bool stderrIsTerminal();

} // namespace platform
