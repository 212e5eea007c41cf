/*
 * Creates the temporary file beside its target under a random name, then either renames it over
 * the target or removes it. The platform backend does the exclusive creation, the rename and the
 * removal, and records each live file so an interrupting signal can remove it. commit and discard
 * both close the FILE and clear file_ first, so a second call or the destructor does nothing.
 */
#include "platform/tempfile.h"

#include "platform/tempfile_backend.h"

#include "nxm/error/error.h"

#include <chrono>
#include <cstdint>
#include <random>

namespace platform {

namespace {

// A suffix unlikely to be in use; a name that is taken all the same is passed over.
std::string randomSuffix()
{
    // Seeded once per process from the random device and the clock, so runs started together still
    // draw different names.
    static std::mt19937_64 generator = [] {
        std::random_device device;
        const uint64_t clock = uint64_t(std::chrono::high_resolution_clock::now().time_since_epoch().count());
        std::seed_seq seed{device(), device(), uint32_t(clock), uint32_t(clock >> 32)};
        return std::mt19937_64(seed);
    }();
    static const char digits[] = "0123456789abcdef";
    uint64_t x = generator();
    std::string s(12, '0');
    // Twelve hex digits from the low 48 bits; target out.bin gives a name like out.bin.<12
    // digits>.part.
    for (char& c : s) {
        c = digits[x & 15];
        x >>= 4;
    }
    return s;
}

} // namespace

TemporaryFile::TemporaryFile(const std::string& target) : target_(target)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = target + "." + randomSuffix() + ".part";
        bool taken = false;
        file_ = tempfile_backend::createExclusive(path, taken);
        if (file_) {
            path_ = path;
            return;
        }
        // Only a name already taken is retried; any other failure to create ends at once.
        if (!taken)
            throw nxm::Error("cannot create a file beside " + target);
    }
    throw nxm::Error("cannot find a free name beside " + target);
}

TemporaryFile::~TemporaryFile() { discard(); }

void TemporaryFile::discard()
{
    if (!file_)
        return;
    std::fclose(file_);
    file_ = nullptr;
    tempfile_backend::remove(path_);
}

bool TemporaryFile::commit()
{
    if (!file_)
        return false;
    // A failed fclose may have lost buffered data, so the file is removed instead of being put in
    // the target's place.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (closed && tempfile_backend::replace(path_, target_))
        return true;
    tempfile_backend::remove(path_);
    return false;
}

} // namespace platform
