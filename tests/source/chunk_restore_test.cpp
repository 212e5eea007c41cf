// A project saved and reopened: the host keeps the plug-in only through its chunks, taken
// with effGetChunk and handed to a fresh instance with effSetChunk, with effSetProgram of
// the same program before or after as hosts do. The reopened instance holds, shows, sounds
// and saves again exactly what the user had set.
#include "support/plugin_fixture.h"

#include "source/kestrune.h"

#include <cstring>

using namespace kestrunetest;
using namespace kestrune;

namespace {

enum class Restore
{
    programChunkAfterSetProgram,
    bankChunkThenSetProgram,
    setProgramThenBankChunk,
};

struct RestoreCase
{
    const char* name;
    int program;
    Restore restore;
};

void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

uint32_t bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

class ChunkRestore : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(ChunkRestore, GivesBackEveryValueTheUserSet)
{
    const RestoreCase& c = GetParam();
    const bool programChunk = c.restore == Restore::programChunkAfterSetProgram;

    Plugin saved(library());
    vsthost::Host& a = saved.host;
    a.dispatch(vexal::effSetProgram, 0, c.program);
    // Values that no factory program holds.
    a.setParameter(paramLeadGain, 0.3125f);
    a.setParameter(paramDryWet, 0.40625f);
    a.setParameter(paramLowCut, 0.828125f);
    std::vector<float> heard;
    std::vector<std::string> shown;
    for (int i = 0; i < paramCount; ++i) {
        heard.push_back(a.getParameter(i));
        shown.push_back(a.paramDisplay(i));
    }
    const std::vector<uint8_t> chunk = a.getChunk(programChunk).bytes;
    ASSERT_FALSE(chunk.empty());

    Plugin reopened(library());
    vsthost::Host& b = reopened.host;
    switch (c.restore) {
    case Restore::programChunkAfterSetProgram:
        b.dispatch(vexal::effSetProgram, 0, c.program);
        ASSERT_EQ(b.setChunk(chunk, true), 1);
        break;
    case Restore::bankChunkThenSetProgram:
        ASSERT_EQ(b.setChunk(chunk, false), 1);
        b.dispatch(vexal::effSetProgram, 0, c.program);
        break;
    case Restore::setProgramThenBankChunk:
        b.dispatch(vexal::effSetProgram, 0, c.program);
        ASSERT_EQ(b.setChunk(chunk, false), 1);
        break;
    }
    EXPECT_EQ(b.dispatch(vexal::effGetProgram), c.program);
    for (int i = 0; i < paramCount; ++i) {
        EXPECT_EQ(bits(b.getParameter(i)), bits(heard[size_t(i)])) << b.paramName(i);
        EXPECT_EQ(b.paramDisplay(i), shown[size_t(i)]) << b.paramName(i);
    }
    // A restore is a host's doing: nothing goes back to it as automation.
    EXPECT_TRUE(b.edits().empty());
    EXPECT_TRUE(b.callsOf(vexal::audioMasterAutomate).empty());
    // Saved again, it is the same bytes; and it sounds as the instance it came from.
    EXPECT_EQ(b.getChunk(programChunk).bytes, chunk);
    const Channels tone(2, sine(180.0, 0.3, 512 * 8));
    EXPECT_EQ(reopened.run(tone, 2), saved.run(tone, 2));
}

INSTANTIATE_TEST_SUITE_P(
    Chunks, ChunkRestore,
    ::testing::Values(RestoreCase{"Program0ProgramChunk", 0, Restore::programChunkAfterSetProgram},
                      RestoreCase{"Program0BankThenSetProgram", 0, Restore::bankChunkThenSetProgram},
                      RestoreCase{"Program0SetProgramThenBank", 0, Restore::setProgramThenBankChunk},
                      RestoreCase{"Program2ProgramChunk", 2, Restore::programChunkAfterSetProgram},
                      RestoreCase{"Program2BankThenSetProgram", 2, Restore::bankChunkThenSetProgram},
                      RestoreCase{"Program2SetProgramThenBank", 2, Restore::setProgramThenBankChunk}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
