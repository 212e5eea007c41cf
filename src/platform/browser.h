#pragma once
// Opening a web page in the user's default browser.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An address the browser may be given: "http://" or "https://" (any case) and a host, at
// most 2048 characters, all printable ASCII without spaces, quotes, backslashes or the other
// characters that a URL must percent-encode. Anything else could be taken apart by whatever
// the shell hands the address to.
bool isWebAddress(std::string_view address);

// Asks the system to open address, as one argument and never through a command line; an
// address that isWebAddress refuses opens nothing. Answers whether the request was made; the
// browser's own success is not known. Window thread.
// Windows: the shell's "open" verb. The native build has no browser: it records the request.
bool openWebAddress(std::string_view address);

// Native build only: the addresses openWebAddress was asked to open and accepted, oldest
// first, and clearing that record.
std::vector<std::string> recordedWebAddresses();
void clearRecordedWebAddresses();

} // namespace platform
