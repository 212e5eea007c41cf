#pragma once
#include <string>
#include <vector>
#include <cstdint>

namespace testsupport {

// Absolute path of a file under the source tree (tests read their fixtures from there).
std::string sourcePath(const std::string& relative);

// Whole file as bytes; fails the calling test when it cannot be read.
std::vector<uint8_t> readFileBytes(const std::string& path);

} // namespace testsupport
