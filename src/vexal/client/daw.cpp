/*
 * Finds which host application loaded the plug-in by looking for known words inside the host's
 * product text. The text and each word are decoded as strict UTF-8 into code points and folded to
 * lower case by a small fixed mapping, then the word is searched for as a plain substring;
 * identifyDAW tries the table entries in order and returns the value of the first that occurs, or
 * DAW::unknown.
 */
#include "vexal/client/daw.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace vexal {

namespace {

// Searched in this order: a text naming two hosts gets the earlier one.
struct DAWWord
{
    const char* word;
    DAW daw;
};

// Matching is by substring, so a word also hits when it sits inside a longer word of the text.
constexpr DAWWord kDAWWords[] = {
    {"reaper", DAW::reaper},
    {"cubase", DAW::cubase},
    {"nuendo", DAW::nuendo},
    {"cakewalk", DAW::cakewalk},
    {"samplitude", DAW::samplitude},
    {"fruity", DAW::fruity},
    {"live", DAW::live},
    {"melodyne", DAW::melodyne},
    {"vstmanlib", DAW::vstmanlib},
    {"aulab", DAW::aulab},
    {"garageband", DAW::garageband},
    {"forte", DAW::forte},
    {"chainer", DAW::chainer},
    {"audition", DAW::audition},
    {"orion", DAW::orion},
    {"sawstudio", DAW::sawstudio},
    {"logic", DAW::logic},
    {"digital", DAW::digital},
    {"audiomulch", DAW::audiomulch},
    {"presonus", DAW::presonus},
    {"vst3plugintesthost", DAW::vst3plugintesthost},
    {"protools", DAW::protools},
    {"ardour", DAW::ardour},
    {"standalone", DAW::standalone},
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
std::optional<std::vector<char32_t>> decodeUTF8(std::string_view s)
{
    // The output never holds more code points than the input has bytes, so this one reservation is
    // enough.
    std::vector<char32_t> out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        int extra;
        char32_t cp;
        char32_t minimum;
        // The lead byte's top bits give the count of continuation bytes and its low bits start the
        // code point: 0xC3 0xA9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        if ((b0 & 0xE0) == 0xC0) {
            extra = 1;
            cp = b0 & 0x1F;
            minimum = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2;
            cp = b0 & 0x0F;
            minimum = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3;
            cp = b0 & 0x07;
            minimum = 0x10000;
        } else {
            return std::nullopt; // a continuation byte or 0xF8..0xFF as a lead byte
        }
        // The lead byte and all its continuation bytes must lie before the end: with two bytes
        // left and a three-byte form (extra 2), 2 <= 2 refuses it.
        if (s.size() - i <= size_t(extra))
            return std::nullopt;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char b = static_cast<unsigned char>(s[i + size_t(k)]);
            if ((b & 0xC0) != 0x80)
                return std::nullopt;
            cp = (cp << 6) | (b & 0x3F);
        }
        // The minimum rejects overlong forms: 0xC0 0x80 decodes to 0, which is below 0x80.
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        out.push_back(cp);
        i += size_t(extra) + 1;
    }
    return out;
}

// Simple lower-case mapping for the scripts a host name may plausibly use:
// ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic capitals.
char32_t toLower(char32_t c)
{
    if (c >= U'A' && c <= U'Z')
        return c + 32;
    if (c < 0x80)
        return c;
    // Latin-1 capitals sit 32 below their small letters; 0xD7 in that run is not a letter and is
    // left as it is.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return c + 32;
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs capitals with the following code point, except around
        // the dotless i and in the 0x139..0x148 and 0x179..0x17E runs, which start odd.
        if (c == 0x130)
            return U'i';
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
            return (c & 1) ? c + 1 : c;
        if (c == 0x178)
            return 0xFF;
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F)
            return c;
        // Elsewhere in the block the capital is the even code point, so 0x100 becomes 0x101, and
        // an odd one is already small.
        return (c & 1) ? c : c + 1;
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2)
        return c + 32;
    if (c >= 0x410 && c <= 0x42F)
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    return c;
}

} // namespace

bool containsCaseInsensitive(const char* text, const char* word)
{
    if (!text || !word)
        return false;
    auto t = decodeUTF8(text);
    auto w = decodeUTF8(word);
    if (!t || !w)
        return false;
    // This also keeps the subtraction below from wrapping when the word is longer than the text.
    if (w->size() > t->size())
        return false;
    for (auto& c : *t)
        c = toLower(c);
    for (auto& c : *w)
        c = toLower(c);
    // This is the last start where the whole word still fits: a text of 5 and a word of 3 try
    // starts 0, 1 and 2. An empty word matches at start 0, so it is found in any valid text.
    const size_t last = t->size() - w->size();
    for (size_t start = 0; start <= last; ++start) {
        size_t k = 0;
        while (k < w->size() && (*t)[start + k] == (*w)[k])
            ++k;
        if (k == w->size())
            return true;
    }
    return false;
}

DAW identifyDAW(const char* productText)
{
    for (const DAWWord& entry : kDAWWords) {
        if (containsCaseInsensitive(productText, entry.word))
            return entry.daw;
    }
    return DAW::unknown;
}

} // namespace vexal
