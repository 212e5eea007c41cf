#pragma once
// The per-platform half of platform/tempfile.h.

#include <cstdio>
#include <string>

namespace platform::tempfile_backend {

// Creates path, failing when anything exists under that name (taken is then true), and
// records it for removal should the process be interrupted; both happen or neither.
std::FILE* createExclusive(const std::string& path, bool& taken);
// Renames from over to (never over a folder) and forgets from; false when that fails.
bool replace(const std::string& from, const std::string& to);
// Removes path and forgets it.
void remove(const std::string& path);

} // namespace platform::tempfile_backend
