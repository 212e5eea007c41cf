/*
 * Finds test fixtures under the source tree and reads them whole. The root comes from the
 * KES_SOURCE_DIR environment variable when it is set, otherwise from the compiled-in
 * KES_DEFAULT_SOURCE_DIR.
 */
#include "support/files.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace testsupport {

std::string sourcePath(const std::string& relative)
{
    const char* root = std::getenv("KES_SOURCE_DIR");
    std::string base = root ? root : KES_DEFAULT_SOURCE_DIR;
    return base + "/" + relative;
}

std::vector<uint8_t> readFileBytes(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    // Throwing rather than returning empty keeps a missing fixture from passing as an empty file.
    if (!f)
        throw std::runtime_error("cannot open fixture " + path);
    std::vector<uint8_t> bytes;
    // The file is read in 64 KiB pieces until fread returns 0, without first asking its size.
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

} // namespace testsupport
