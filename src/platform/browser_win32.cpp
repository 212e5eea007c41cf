#include "platform/browser.h"

#include <windows.h>
#include <shellapi.h>

namespace platform {

bool openWebAddress(std::string_view address)
{
    if (!isWebAddress(address))
        return false;
    // The address is plain ASCII, so widening each byte is its UTF-16 form.
    std::wstring wide(address.begin(), address.end());
    // The result is not examined: a browser that fails to start fails silently.
    ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return true;
}

} // namespace platform
