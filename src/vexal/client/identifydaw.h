#pragma once
// Host identification: the host's product text turned into its DAW value.

#include "vexal/client/daw.h"

namespace vexal {

// The first known host word found in the NUL-terminated product text (case-insensitive),
// or DAW::unknown. A null text, or one that is not valid UTF-8, is unknown.
DAW identifyDAW(const char* productText);

// True when word occurs in text, both read as UTF-8 and compared character by character
// in lower case. A text or word that is null or not valid UTF-8 gives false.
bool containsCaseInsensitive(const char* text, const char* word);

} // namespace vexal
