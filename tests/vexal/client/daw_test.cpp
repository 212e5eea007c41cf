/*
 * Checks identifyDAW, which maps a host's product text to a DAW value by searching a fixed table
 * of words, and containsCaseInsensitive, a substring test that folds case. Each parameterised row
 * pairs an input with the expected result. The rows pin several rules: table order, not text
 * order, decides between two matching words; a word must appear unbroken; and text that is not
 * valid UTF-8 yields unknown.
 */
#include "vexal/client/daw.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vexal::containsCaseInsensitive;
using vexal::DAW;
using vexal::identifyDAW;

// One row of the identifyDAW table: the product text, passed as given, and the DAW value expected
// for it.
struct ProductCase
{
    const char* text;
    DAW expected;
};

class IdentifyDAWTest : public ::testing::TestWithParam<ProductCase> {};

// The text is appended to the failure message because gtest would otherwise print the row struct
// as raw bytes.
TEST_P(IdentifyDAWTest, FindsTheFirstTableWordInTheText)
{
    EXPECT_EQ(identifyDAW(GetParam().text), GetParam().expected) << GetParam().text;
}

// Rows whose product word has a space inside it expect unknown, as do rows that name no table
// word, so the search looks for one unbroken word and does not skip spaces.
INSTANTIATE_TEST_SUITE_P(
    Products, IdentifyDAWTest,
    ::testing::Values(ProductCase{"REAPER", DAW::reaper}, ProductCase{"Ableton Live 9", DAW::live},
                      // both words present: the earlier row of the table wins, whatever the text order
                      ProductCase{"Nuendo and Cubase", DAW::cubase},
                      ProductCase{"Cubase Nuendo", DAW::cubase},
                      // "live" comes before "logic" in the table
                      ProductCase{"Logic Live", DAW::live},
                      // "digital" comes before "standalone"
                      ProductCase{"Digital Standalone", DAW::digital},
                      ProductCase{"Pro Tools", DAW::unknown}, ProductCase{"ProTools 12", DAW::protools},
                      ProductCase{"SONAR by Cakewalk", DAW::cakewalk},
                      ProductCase{"Fruity Wrapper", DAW::fruity},
                      ProductCase{"Samplitude Pro X", DAW::samplitude},
                      ProductCase{"Melodyne", DAW::melodyne}, ProductCase{"VstManLib", DAW::vstmanlib},
                      ProductCase{"AU Lab", DAW::unknown}, ProductCase{"AULab", DAW::aulab},
                      ProductCase{"GarageBand", DAW::garageband}, ProductCase{"Forte 4", DAW::forte},
                      ProductCase{"Chainer", DAW::chainer}, ProductCase{"Adobe Audition", DAW::audition},
                      ProductCase{"Orion Platinum", DAW::orion},
                      ProductCase{"SAWStudio64", DAW::sawstudio}, ProductCase{"Logic Pro", DAW::logic},
                      ProductCase{"AudioMulch", DAW::audiomulch},
                      ProductCase{"PreSonus Studio One", DAW::presonus},
                      ProductCase{"VST3PluginTestHost", DAW::vst3plugintesthost},
                      ProductCase{"Ardour", DAW::ardour}, ProductCase{"Standalone", DAW::standalone},
                      ProductCase{"", DAW::unknown}, ProductCase{"Bitwig Studio", DAW::unknown},
                      // a word spread over a multi-byte character does not match
                      ProductCase{"re\xC3\xA4per", DAW::unknown},
                      // valid UTF-8 around the word is fine
                      ProductCase{"\xC3\x9C" "ber REAPER \xE2\x82\xAC", DAW::reaper},
                      // invalid UTF-8 anywhere in the text: nothing is recognised
                      ProductCase{"REAPER \xFF", DAW::unknown},
                      ProductCase{"\xC3(REAPER", DAW::unknown},
                      ProductCase{"REAPER \xC0\xAF", DAW::unknown},         // overlong '/'
                      ProductCase{"REAPER \xED\xA0\x80", DAW::unknown},     // a surrogate
                      ProductCase{"REAPER \xF4\x90\x80\x80", DAW::unknown}, // above U+10FFFF
                      ProductCase{"REAPER \xE2\x82", DAW::unknown},         // cut short
                      ProductCase{"\x80REAPER", DAW::unknown}));

// A null pointer is a separate case from the empty string, and both must give unknown.
TEST(IdentifyDAW, NullTextIsUnknown)
{
    EXPECT_EQ(identifyDAW(nullptr), DAW::unknown);
}

// One substring query: the text searched, the word sought, and whether a case-folded match is
// expected.
struct ContainsCase
{
    const char* text;
    const char* word;
    bool expected;
};

class ContainsCaseInsensitiveTest : public ::testing::TestWithParam<ContainsCase> {};

TEST_P(ContainsCaseInsensitiveTest, ComparesCharactersInLowerCase)
{
    const ContainsCase& c = GetParam();
    EXPECT_EQ(containsCaseInsensitive(c.text, c.word), c.expected) << c.text << " / " << c.word;
}

// Edge rows fix the empty-word rule: an empty word is found in any text, even empty text, while a
// word longer than the text never is. The aab/ab row shows the search restarts after a partial
// match at the first character. Null for either argument gives false.
INSTANTIATE_TEST_SUITE_P(
    Texts, ContainsCaseInsensitiveTest,
    ::testing::Values(ContainsCase{"Hello World", "WORLD", true}, ContainsCase{"Hello World", "worlds", false},
                      ContainsCase{"abc", "", true}, ContainsCase{"", "", true}, ContainsCase{"", "a", false},
                      ContainsCase{"ab", "abc", false}, ContainsCase{"aab", "ab", true},
                      ContainsCase{"xyz", "xyz", true},
                      // non-ASCII capitals fold too: "ÄÖÜ" contains "äöü"
                      ContainsCase{"\xC3\x84\xC3\x96\xC3\x9C", "\xC3\xA4\xC3\xB6\xC3\xBC", true},
                      // Cyrillic "ЖУК" contains "жук"
                      ContainsCase{"\xD0\x96\xD0\xA3\xD0\x9A", "\xD0\xB6\xD1\x83\xD0\xBA", true},
                      // "×" (U+00D7) is no capital of "÷" (U+00F7)
                      ContainsCase{"\xC3\x97", "\xC3\xB7", false},
                      // the word is invalid UTF-8
                      ContainsCase{"abc", "\xFF", false}, ContainsCase{nullptr, "a", false},
                      ContainsCase{"a", nullptr, false}));

} // namespace
