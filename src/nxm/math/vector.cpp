#include "nxm/math/vector.h"

#include <cstdio>
#include <cstdlib>

namespace nxm {

std::string formatComponent(int32_t v)
{
    return std::to_string(v);
}

// Shortest text that reads back as the same value, like the library's "%s".
template <typename F>
static std::string formatFloat(F v, int maxDigits)
{
    char buf[48];
    for (int digits = 1; digits <= maxDigits; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, double(v));
        if (F(std::strtod(buf, nullptr)) == v)
            return buf;
    }
    return buf;
}

std::string formatComponent(float v) { return formatFloat(v, 9); }
std::string formatComponent(double v) { return formatFloat(v, 17); }

} // namespace nxm
