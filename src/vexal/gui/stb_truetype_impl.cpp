// The one translation unit that compiles stb_truetype, from the system's header.
// Everything else includes the header for its declarations only.
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>
