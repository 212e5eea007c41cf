/*
 * With no browser, accepted addresses are appended to a process-wide list under a mutex, which can
 * be read back as a copy and cleared.
 */
#include "platform/browser.h"

#include <mutex>

namespace platform {

namespace {

std::mutex recordMutex;
std::vector<std::string>& record()
{
    // A function-local static, built on first use.
    static std::vector<std::string> addresses;
    return addresses;
}

} // namespace

bool openWebAddress(std::string_view address)
{
    if (!isWebAddress(address))
        return false;
    std::lock_guard lock(recordMutex);
    record().emplace_back(address);
    return true;
}

std::vector<std::string> recordedWebAddresses()
{
    std::lock_guard lock(recordMutex);
    return record();
}

void clearRecordedWebAddresses()
{
    std::lock_guard lock(recordMutex);
    record().clear();
}

} // namespace platform
