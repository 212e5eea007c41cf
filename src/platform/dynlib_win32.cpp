/*
 * Loads and queries plug-in libraries through LoadLibraryW, GetProcAddress and FreeLibrary,
 * converting the UTF-8 path to UTF-16 first and turning a load failure into readable text in
 * error_.
 */
#include "platform/dynlib.h"

#include <windows.h>


namespace platform {

static std::wstring widen(const std::string& s)
{
    if (s.empty())
        return {};
    // The first call, with no buffer, only measures the UTF-16 length; the second converts into a
    // string of that size. Empty input returns early because a zero-length conversion gives 0.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

static std::string lastErrorText(DWORD code)
{
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string text = "error " + std::to_string(code);
    if (n && buf) {
        int len = WideCharToMultiByte(CP_UTF8, 0, buf, int(n), nullptr, 0, nullptr, nullptr);
        std::string msg(size_t(len), '\0');
        WideCharToMultiByte(CP_UTF8, 0, buf, int(n), msg.data(), len, nullptr, nullptr);
        // System messages end in a line break; trimming it leaves text of the form "error N:
        // message".
        while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r' || msg.back() == ' '))
            msg.pop_back();
        text += ": " + msg;
    }
    if (buf)
        LocalFree(buf);
    return text;
}

bool DynamicLibrary::open(const std::string& path)
{
    // An already open library is released first, so a failed open leaves nothing open.
    close();
    HMODULE h = LoadLibraryW(widen(path).c_str());
    if (!h) {
        error_ = lastErrorText(GetLastError());
        return false;
    }
    handle_ = reinterpret_cast<void*>(h);
    error_.clear();
    return true;
}

void DynamicLibrary::close()
{
    if (handle_) {
        FreeLibrary(reinterpret_cast<HMODULE>(handle_));
        handle_ = nullptr;
    }
}

void* DynamicLibrary::symbol(const char* name) const
{
    if (!handle_)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
}

} // namespace platform
