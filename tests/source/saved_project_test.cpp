// Projects that users saved with version 10: a bank and a program chunk as that build wrote
// them, kept in tests/source/chunks. Whatever a later build adds, they reopen to the values
// they hold and sound as they did. A parameter added in a reserved slot reads the slot's
// stored value from every such project, so its default must be that value and sound as the
// slot did.
#include "support/plugin_fixture.h"
#include "support/files.h"
#include "support/wav.h"

#include "source/kestrune.h"

#include <cstring>
#include <string>

using namespace kestrunetest;
using namespace kestrune;

namespace {

std::vector<uint8_t> savedChunk(const char* name)
{
    return testsupport::readFileBytes(testsupport::sourcePath(std::string("tests/source/chunks/") + name));
}

uint32_t bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// The input of the stored 44.1 kHz outputs: a stretch of the voice fixture, and on the
// right the voice 50 samples earlier at half the level.
Channels voice()
{
    static const testsupport::WavData wav = testsupport::readWav(testsupport::sourcePath("tests/fixtures/voice.wav"));
    const size_t start = 4410, frames = 13230, delay = 50;
    std::vector<float> left(wav.samples.begin() + long(start), wav.samples.begin() + long(start + frames));
    std::vector<float> right(frames);
    for (size_t i = 0; i < frames; ++i)
        right[i] = wav.samples[start + i - delay] * 0.5f;
    return {left, right};
}

// The largest difference of two renders, both channels.
double largestDifference(const Channels& a, const Channels& b)
{
    double worst = 0;
    for (size_t c = 0; c < a.size(); ++c)
        for (size_t i = 0; i < a[c].size(); ++i)
            worst = std::max(worst, std::fabs(double(a[c][i]) - double(b[c][i])));
    return worst;
}

// What the saved bank holds apart from the factory values. The user edited program 2, then
// chose program 5, edited it and saved: choosing a program drops the edits of the one left,
// so only program 5's edit was saved.
struct Edit
{
    int program;
    Param param;
    float value;
};

constexpr Edit kBankEdits[] = {
    {5, paramFirstSubFifth, 0.25f},
};

// Every value of the saved program chunk, in the host's order: "Coleoptera" with two edits.
constexpr float kSavedProgram[paramCount] = {0.33f, 0.59375f, 1, 0.8f, 1, 1, 1, 0.75f, 0, 0, 0, 0.5f, 0.5f, 1, 1};
constexpr int kSavedProgramIndex = 4;
constexpr bool kSavedProgramEdited[paramCount] = {false, true, false, false, false, false, false, true};

// A parameter's value as a fresh instance gives it, with the user's edits of that program.
float freshValue(vsthost::Host& fresh, int program, int param)
{
    for (const Edit& e : kBankEdits)
        if (e.program == program && e.param == param)
            return e.value;
    return fresh.getParameter(param);
}

// Every parameter the user did not touch: what the project holds is what a fresh instance
// defaults to, or the project reopens with a value the user never chose.
void expectStoredIsDefault(vsthost::Host& reopened, vsthost::Host& fresh, int param)
{
    const float stored = reopened.getParameter(param), fresh_ = fresh.getParameter(param);
    EXPECT_EQ(bits(stored), bits(fresh_))
        << "parameter " << param << " (\"" << reopened.paramName(param) << "\") is " << stored
        << " in projects saved by version 10 but a fresh instance sets " << fresh_
        << ": a parameter that takes over a reserved slot must default to the slot's old value (" << stored
        << ") and sound at it as the slot did; pick the slot whose value that is, or change the parameter's range";
}

TEST(SavedProjects, TheVersion10BankReopensToEveryValueItHolds)
{
    const std::vector<uint8_t> bank = savedChunk("bank_v10.bin");
    Plugin reopened(library()), fresh(library());
    vsthost::Host& b = reopened.host;
    ASSERT_EQ(b.setChunk(bank, false), 1);
    const int programs = b.effect()->numPrograms;
    ASSERT_EQ(programs, 7);
    for (int program = 0; program < programs; ++program) {
        SCOPED_TRACE("program " + std::to_string(program) + " \"" + b.programName(program) + "\"");
        b.dispatch(vexal::effSetProgram, 0, program);
        fresh.host.dispatch(vexal::effSetProgram, 0, program);
        EXPECT_EQ(b.programName(program), fresh.host.programName(program));
        for (int i = 0; i < paramCount; ++i) {
            bool edited = false;
            for (const Edit& e : kBankEdits)
                edited = edited || (e.program == program && e.param == i);
            if (edited)
                EXPECT_EQ(bits(b.getParameter(i)), bits(freshValue(fresh.host, program, i))) << b.paramName(i);
            else
                expectStoredIsDefault(b, fresh.host, i);
        }
    }
}

TEST(SavedProjects, TheVersion10ProgramReopensToEveryValueItHolds)
{
    const std::vector<uint8_t> program = savedChunk("program_v10.bin");
    Plugin reopened(library()), fresh(library());
    vsthost::Host& b = reopened.host;
    b.dispatch(vexal::effSetProgram, 0, kSavedProgramIndex);
    fresh.host.dispatch(vexal::effSetProgram, 0, kSavedProgramIndex);
    ASSERT_EQ(b.setChunk(program, true), 1);
    for (int i = 0; i < paramCount; ++i) {
        SCOPED_TRACE(b.paramName(i));
        EXPECT_EQ(bits(b.getParameter(i)), bits(kSavedProgram[i]));
        if (!kSavedProgramEdited[i])
            expectStoredIsDefault(b, fresh.host, i);
    }
}

// The sound of every program of the saved bank against a fresh instance set to the same
// values by hand, and the untouched ones also against the stored outputs of the factory
// programs (tests/source/reference, which the reference test compares with the model).
TEST(SavedProjects, TheVersion10BankSoundsAsItDid)
{
    const std::vector<uint8_t> bank = savedChunk("bank_v10.bin");
    const Channels in = voice();
    for (int program = 0; program < 7; ++program) {
        SCOPED_TRACE("program " + std::to_string(program));
        Plugin reopened(library()), fresh(library());
        ASSERT_EQ(reopened.host.setChunk(bank, false), 1);
        reopened.host.dispatch(vexal::effSetProgram, 0, program);
        fresh.host.dispatch(vexal::effSetProgram, 0, program);
        bool edited = false;
        for (const Edit& e : kBankEdits)
            if (e.program == program) {
                fresh.host.setParameter(e.param, e.value);
                edited = true;
            }
        const Channels heard = reopened.run(in, 2);
        const double versusFresh = largestDifference(heard, fresh.run(in, 2));
        EXPECT_EQ(versusFresh, 0.0) << "the reopened project sounds unlike a fresh instance at the same values: "
                                       "a reserved slot's old value changes the sound of a new parameter";
        if (edited)
            continue;
        const std::vector<uint8_t> ref = testsupport::readFileBytes(
            testsupport::sourcePath("tests/source/reference/p" + std::to_string(program) + "_44k.f32"));
        ASSERT_EQ(ref.size(), heard[0].size() * 2 * 4);
        double versusStored = 0;
        for (size_t i = 0; i < heard[0].size(); ++i)
            for (size_t c = 0; c < 2; ++c) {
                float expected;
                std::memcpy(&expected, ref.data() + 4 * (i * 2 + c), 4);
                versusStored = std::max(versusStored, std::fabs(double(heard[c][i]) - double(expected)));
            }
        // The reference test's tolerance.
        EXPECT_LE(versusStored, 1e-5) << "the reopened project sounds unlike what version 10 played";
    }
}

TEST(SavedProjects, TheVersion10ProgramSoundsAsItDid)
{
    const std::vector<uint8_t> program = savedChunk("program_v10.bin");
    const Channels in = voice();
    Plugin reopened(library()), fresh(library());
    reopened.host.dispatch(vexal::effSetProgram, 0, kSavedProgramIndex);
    ASSERT_EQ(reopened.host.setChunk(program, true), 1);
    fresh.host.dispatch(vexal::effSetProgram, 0, kSavedProgramIndex);
    for (int i = 0; i < paramCount; ++i)
        if (kSavedProgramEdited[i])
            fresh.host.setParameter(i, kSavedProgram[i]);
    EXPECT_EQ(largestDifference(reopened.run(in, 2), fresh.run(in, 2)), 0.0)
        << "the reopened program sounds unlike a fresh instance at the same values: a reserved slot's old value "
           "changes the sound of a new parameter";
}

} // namespace
