/*
 * Checks that a string is an http or https address with a host and only characters that need no
 * escaping.
 */
#include "platform/browser.h"

#include <cctype>
#include <cstring>

namespace platform {

namespace {

// Only s is lowercased, so prefix must already be lowercase.
bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i])
            return false;
    return true;
}

} // namespace

bool isWebAddress(std::string_view address)
{
    constexpr size_t kMaxLength = 2048;
    if (address.size() > kMaxLength)
        return false;
    size_t rest;
    if (startsWithNoCase(address, "http://"))
        rest = 7;
    else if (startsWithNoCase(address, "https://"))
        rest = 8;
    else
        return false;
    if (rest >= address.size() || address[rest] == '/')
        return false; // no host
    for (char ch : address) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // The c <= 0x20 test runs first and so keeps a NUL byte from reaching strchr, which would
        // match the list's terminator.
        if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", ch) != nullptr)
            return false;
    }
    return true;
}

} // namespace platform
