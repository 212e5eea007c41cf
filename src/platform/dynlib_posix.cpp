#include "platform/dynlib.h"

#include <dlfcn.h>

namespace platform {

bool DynamicLibrary::open(const std::string& path)
{
    close();
    // A path without a slash would search the library path instead of the named file.
    std::string p = path.find('/') == std::string::npos ? "./" + path : path;
    handle_ = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* e = dlerror();
        error_ = e ? e : "dlopen failed";
        return false;
    }
    error_.clear();
    return true;
}

void DynamicLibrary::close()
{
    if (handle_) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

void* DynamicLibrary::symbol(const char* name) const
{
    return handle_ ? dlsym(handle_, name) : nullptr;
}

} // namespace platform
