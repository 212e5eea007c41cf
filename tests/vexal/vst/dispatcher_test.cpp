// The dispatcher's opcodes, driven through the test host.

#include "testclient.h"

#include "vexal/client/preset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace vsttest {
namespace {

using namespace vexal;

void runBlock(Instance& inst, int frames = 16)
{
    auto in = channels(2, frames);
    auto out = channels(2, frames);
    inst.host.processReplacing(in, out, frames);
}

// Gives the normalised value the tests expect every parameter to hold after program `program` is
// chosen. With the default three programs, program 2 gives (2+1)/(3+1) = 0.75, and program 0 gives
// 1/4 = 0.25.
float programValue(const Config& config, int program)
{
    return float(program + 1) / float(config.programs.size() + 1);
}

// ---------------------------------------------------------------------------------------
// Programs

TEST(Programs, SetProgramAppliesValidIndicesOnly)
{
    Instance inst;
    const int n = inst.host.effect()->numParams;
    // A new instance starts on program 0.
    EXPECT_EQ(inst.host.dispatch(effGetProgram), 0);
    EXPECT_EQ(inst.host.dispatch(effSetProgram, 0, 2), 0);
    EXPECT_EQ(inst.host.dispatch(effGetProgram), 2);
    // Choosing a program sets every parameter, not just one, to that program's value.
    for (int i = 0; i < n; ++i)
        EXPECT_FLOAT_EQ(inst.host.getParameter(i), programValue(inst.config, 2));
    // Each bad index would look valid if the index were read carelessly. -1 and 3 are just outside
    // 0..2. 1<<40 has low 32 bits of zero, which would be program 0 if the index were narrowed to
    // 32 bits. INT32_MAX+1 would wrap to INT32_MIN.
    for (intptr_t bad : {intptr_t(-1), intptr_t(3), intptr_t(1) << 40, intptr_t(INT32_MAX) + 1}) {
        EXPECT_EQ(inst.host.dispatch(effSetProgram, 0, bad), 0);
        // The current program must stay 2 after each rejected index. `<< bad` prints which value
        // failed.
        EXPECT_EQ(inst.host.dispatch(effGetProgram), 2) << bad;
    }
    // Program changes come from the host: nothing is reported back.
    EXPECT_TRUE(inst.host.edits().empty());
}

TEST(Programs, NamesAreCutToTwentyThreeCharacters)
{
    Instance inst;
    inst.host.dispatch(effSetProgram, 0, 1);
    char name[] = "A very long program name beyond the limit";
    EXPECT_EQ(inst.host.dispatch(effSetProgramName, 0, 0, name), 0);
    // The preset stores the whole name. Only the texts the dispatcher hands back are cut.
    EXPECT_EQ(inst.client().presetBank().preset(1).name(), name);
    EXPECT_EQ(inst.host.text(effGetProgramName), std::string(name, 23));
    EXPECT_EQ(inst.host.text(effGetProgramNameIndexed, 1), std::string(name, 23));
    EXPECT_EQ(inst.host.text(effGetProgramNameIndexed, 0), "First");
    // Null pointers are ignored.
    EXPECT_EQ(inst.host.dispatch(effSetProgramName, 0, 0, nullptr), 0);
    // A getter given a null buffer must also answer 0 without writing anything.
    EXPECT_EQ(inst.host.dispatch(effGetProgramName, 0, 0, nullptr), 0);
}

// One row per queried index: `answer` is the dispatcher's return value and `text` is what the
// 32-byte buffer holds afterwards.
struct IndexedNameCase
{
    int32_t index;
    intptr_t answer;
    std::string text; // "xxx..." when nothing is written
};

class IndexedNameTest : public ::testing::TestWithParam<IndexedNameCase> {};

TEST_P(IndexedNameTest, AnswersOneForANonEmptyName)
{
    Config config;
    config.programs = {"Alpha", "", "Gamma"};
    Instance inst(config);
    // Starts at -1 so a dispatcher that never sets the answer cannot match any expected 0 or 1.
    intptr_t answer = -1;
    // Out-of-range rows expect 32 'x' characters back, which by the field comment means the buffer
    // was left unwritten.
    const std::string text = inst.host.text(effGetProgramNameIndexed, GetParam().index, 32, &answer);
    EXPECT_EQ(answer, GetParam().answer);
    EXPECT_EQ(text, GetParam().text);
}

// Index 1 separates two cases: it writes an empty name and answers 0, while indices 3 and -1
// answer 0 and write nothing at all.
INSTANTIATE_TEST_SUITE_P(Indices, IndexedNameTest,
                         ::testing::Values(IndexedNameCase{0, 1, "Alpha"}, IndexedNameCase{1, 0, ""},
                                           IndexedNameCase{2, 1, "Gamma"},
                                           IndexedNameCase{3, 0, std::string(32, 'x')},
                                           IndexedNameCase{-1, 0, std::string(32, 'x')}));

TEST(Programs, NumberOfCategoriesIsOne)
{
    Instance inst;
    EXPECT_EQ(inst.host.dispatch(effGetNumProgramCategories), 1);
}

// ---------------------------------------------------------------------------------------
// Parameter texts

TEST(ParameterTexts, ValidIndicesGiveTheParameterTextsOthersAnEmptyOne)
{
    Instance inst;
    const int n = inst.host.effect()->numParams;
    // Moves parameter 1 off its default, so the display text compared below comes from a value set
    // by the host.
    inst.host.setParameter(1, 0.37f);
    for (int i = 0; i < n; ++i) {
        Parameter& p = inst.client().param(i);
        EXPECT_EQ(inst.host.text(effGetParamName, i), p.name());
        EXPECT_EQ(inst.host.text(effGetParamLabel, i), p.label());
        // Eight bytes hold at most seven characters plus the terminator, the same cut that
        // DisplayIsCutToSevenCharacters checks for the dispatcher.
        char own[8];
        p.toDisplayN(own, sizeof own);
        EXPECT_EQ(inst.host.text(effGetParamDisplay, i), own);
    }
    // Checks that the fixture's parameter 1 is labelled "dB", so the label comparison above is not
    // comparing empty strings.
    EXPECT_EQ(inst.host.text(effGetParamLabel, 1), "dB");
    // Bad indices are -1 and n, one past the last parameter. Each text opcode must answer 0 and
    // return an empty text.
    for (int32_t bad : {-1, n}) {
        for (int32_t op : {effGetParamLabel, effGetParamDisplay, effGetParamName}) {
            intptr_t answer = -1;
            EXPECT_EQ(inst.host.text(op, bad, 16, &answer), "") << op << " " << bad;
            EXPECT_EQ(answer, 0);
            // A null buffer answers 0, both for a bad index and for the valid index 0.
            EXPECT_EQ(inst.host.dispatch(op, bad, 0, nullptr), 0);
            EXPECT_EQ(inst.host.dispatch(op, 0, 0, nullptr), 0);
        }
    }
}

TEST(ParameterTexts, DisplayIsCutToSevenCharacters)
{
    Instance inst;
    // A third gives parameter 3 a display text longer than seven characters.
    inst.host.setParameter(3, 1.0f / 3.0f);
    char own[64];
    // Fills a 64-byte buffer with the uncut text, so the expected value is the first seven
    // characters of the parameter's own string.
    inst.client().param(3).toStringN(own, sizeof own);
    // Fails the test if the fixture ever produces a short text, because then the cut would not be
    // exercised.
    ASSERT_GT(std::strlen(own), 7u) << "the fixture needs a long display text";
    EXPECT_EQ(inst.host.text(effGetParamDisplay, 3), std::string(own, 7));
}

// The dispatcher's answer for one index: 1 if the parameter can be automated, 0 if not.
struct AutomatableCase
{
    int32_t index;
    intptr_t answer;
};

class AutomatableTest : public ::testing::TestWithParam<AutomatableCase> {};

TEST_P(AutomatableTest, OnlyValidIndices)
{
    Instance inst;
    EXPECT_EQ(inst.host.dispatch(effCanBeAutomated, GetParam().index), GetParam().answer);
}

// The fixture has parameters 0 through 3, so 4 and -1 are the only rejected rows.
INSTANTIATE_TEST_SUITE_P(Indices, AutomatableTest,
                         ::testing::Values(AutomatableCase{0, 1}, AutomatableCase{3, 1}, AutomatableCase{4, 0},
                                           AutomatableCase{-1, 0}));

TEST(ParameterTexts, String2ParameterTakesTheTextAsANormalisedValue)
{
    Instance inst;
    char text[] = "0.25";
    // The text is read as a normalised value, and the call answers 1 on success.
    EXPECT_EQ(inst.host.dispatch(effString2Parameter, 2, 0, text), 1);
    EXPECT_FLOAT_EQ(inst.host.getParameter(2), 0.25f);
    // The plain value 2.5 shows that the normalised 0.25 was mapped through parameter 2's range
    // rather than stored as a plain value.
    EXPECT_DOUBLE_EQ(static_cast<FloatParameter&>(inst.client().param(2)).value(), 2.5);
    EXPECT_EQ(inst.host.dispatch(effString2Parameter, 4, 0, text), 0);
    EXPECT_EQ(inst.host.dispatch(effString2Parameter, -1, 0, text), 0);
    EXPECT_EQ(inst.host.dispatch(effString2Parameter, 2, 0, nullptr), 0);
    EXPECT_FLOAT_EQ(inst.host.getParameter(2), 0.25f);
    // A change made by the host through this opcode is not reported back to the host as an edit.
    EXPECT_TRUE(inst.host.edits().empty());
}

// ---------------------------------------------------------------------------------------
// Set-up opcodes

// A sample rate or block size nothing can be processed with changes nothing: no reset is
// queued, and the next change carries the last valid values.
TEST(SetupOpcodes, ARateOrBlockSizeThatCannotBeUsedQueuesNothing)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // Each case names itself for SCOPED_TRACE, sends one set-up change, and gives the answer the
    // dispatcher must return for it.
    const struct
    {
        const char* what;
        std::function<intptr_t(vsthost::Host&)> send;
        intptr_t answer;
    } cases[] = {
        {"rate 0", [](vsthost::Host& h) { return h.setSampleRate(0.0f); }, 0},
        {"rate -0", [](vsthost::Host& h) { return h.setSampleRate(-0.0f); }, 0},
        {"rate -44100", [](vsthost::Host& h) { return h.setSampleRate(-44100.0f); }, 0},
        {"rate NaN", [](vsthost::Host& h) { return h.setSampleRate(std::numeric_limits<float>::quiet_NaN()); }, 0},
        {"rate inf", [](vsthost::Host& h) { return h.setSampleRate(kInf); }, 0},
        {"rate -inf", [](vsthost::Host& h) { return h.setSampleRate(-kInf); }, 0},
        {"rate of the smallest float", [](vsthost::Host& h) { return h.setSampleRate(std::numeric_limits<float>::min()); }, 0},
        {"rate of a denormal", [](vsthost::Host& h) { return h.setSampleRate(std::numeric_limits<float>::denorm_min()); }, 0},
        {"rate just below the lowest", [](vsthost::Host& h) { return h.setSampleRate(std::nextafter(VSTClient::kMinSampleRate, 0.0f)); }, 0},
        {"block 0", [](vsthost::Host& h) { return h.setBlockSize(0); }, 1},
        {"block -1", [](vsthost::Host& h) { return h.setBlockSize(-1); }, 1},
        {"block INT32_MIN", [](vsthost::Host& h) { return h.setBlockSize(INT32_MIN); }, 1},
        {"block INTPTR_MIN", [](vsthost::Host& h) { return h.setBlockSize(INTPTR_MIN); }, 1},
    };
    // Each case gets a fresh instance. Its 48000 Hz and 256-frame set-up is applied by one block,
    // and the journal is then cleared so that only resets caused by the case are counted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Instance inst;
        inst.host.setSampleRate(48000.0f);
        inst.host.setBlockSize(256);
        runBlock(inst);
        inst.journal().clear();
        EXPECT_EQ(c.send(inst.host), c.answer);
        // If the bad value had been queued, this block would have produced a reset.
        runBlock(inst);
        EXPECT_TRUE(inst.journal().eventsOf(Event::reset).empty());
        // Suspend queues a reset of its own. Its rate and block size must be the last valid ones,
        // 48000 and 256, not the refused value.
        inst.host.suspend();
        runBlock(inst);
        const auto r = inst.journal().eventsOf(Event::reset);
        EXPECT_EQ(r.size(), 1u);
        if (!r.empty()) {
            EXPECT_EQ(r.back().sampleRate, 48000.0);
            EXPECT_EQ(r.back().frames, 256);
        }
    }
}

// The lowest rate taken, and the smallest block.
TEST(SetupOpcodes, TheLowestRateAndABlockOfOneFrameAreTaken)
{
    Instance inst;
    EXPECT_EQ(inst.host.setSampleRate(VSTClient::kMinSampleRate), 0);
    EXPECT_EQ(inst.host.setBlockSize(1), 0);
    runBlock(inst);
    const auto r = inst.journal().eventsOf(Event::reset);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r.back().sampleRate, double(VSTClient::kMinSampleRate));
    EXPECT_EQ(r.back().frames, 1);
}

TEST(SetupOpcodes, EachMessageCarriesTheStateAfterItsOwnChange)
{
    Instance inst;
    // Four changes queue four resets besides the initial one. All of them are only applied at
    // runBlock.
    EXPECT_EQ(inst.host.setSampleRate(96000.0f), 0);
    EXPECT_EQ(inst.host.setSpeakerArrangement(1, 2), 0);
    EXPECT_EQ(inst.host.setBlockSize(64), 0);
    EXPECT_EQ(inst.host.suspend(), 0);
    runBlock(inst);
    const auto r = inst.journal().eventsOf(Event::reset);
    ASSERT_EQ(r.size(), 5u);
    const struct
    {
        double rate;
        int frames, in, out;
    } want[] = {{44100, 128, 2, 2}, {96000, 128, 2, 2}, {96000, 128, 1, 2}, {96000, 64, 1, 2}, {96000, 64, 1, 2}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(r[i].sampleRate, want[i].rate) << i;
        EXPECT_EQ(r[i].frames, want[i].frames) << i;
        EXPECT_EQ(r[i].numInputs, want[i].in) << i;
        EXPECT_EQ(r[i].numOutputs, want[i].out) << i;
    }
}

// ---------------------------------------------------------------------------------------
// Editor

TEST(Editor, GetRectCreatesTheEditorAndKeepsOneRectangle)
{
    Instance inst;
    // No editor exists until the host first asks for one.
    EXPECT_EQ(inst.client().graphics(), nullptr);
    ERect* first = nullptr;
    EXPECT_EQ(inst.host.dispatch(effEditGetRect, 0, 0, &first), 1);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(inst.client().graphics(), nullptr);
    EXPECT_EQ(first->top, 0);
    EXPECT_EQ(first->left, 0);
    // The fixture's editor is 666 by 412 pixels, with its origin at 0,0.
    EXPECT_EQ(first->bottom, 412);
    EXPECT_EQ(first->right, 666);
    ERect* second = nullptr;
    EXPECT_EQ(inst.host.dispatch(effEditGetRect, 0, 0, &second), 1);
    // The same rectangle is handed back on later calls, so a pointer the host keeps stays valid.
    EXPECT_EQ(second, first);
    // A null out-pointer answers 0.
    EXPECT_EQ(inst.host.dispatch(effEditGetRect, 0, 0, nullptr), 0);
}

TEST(Editor, OpenAsksTheHostEveryTimeAndCloseKeepsTheEditor)
{
    vsthost::HostAnswers answers;
    // The host's product string decides which DAW is reported in the openUI event.
    answers.product = "Cockos REAPER";
    Instance inst(Config(), answers);
    int parent = 0;
    EXPECT_EQ(inst.host.dispatch(effEditOpen, 0, 0, &parent), 1);
    IGraphics* editor = inst.client().graphics();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(inst.host.dispatch(effEditClose), 1);
    inst.host.answers().product = "Ableton Live 11";
    EXPECT_EQ(inst.host.dispatch(effEditOpen, 0, 0, &parent), 1);
    EXPECT_EQ(inst.client().graphics(), editor);
    EXPECT_EQ(inst.host.callsOf(audioMasterGetProductString).size(), 2u);
    const auto opens = inst.journal().eventsOf(Event::openUI);
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].parentWindow, &parent);
    EXPECT_EQ(opens[0].daw, DAW::reaper);
    EXPECT_EQ(opens[1].daw, DAW::live);
    EXPECT_EQ(inst.journal().eventsOf(Event::closeUI).size(), 1u);
    EXPECT_TRUE(inst.journal().eventsOf(Event::graphicsDestroyed).empty());
}

// Three plugins that end up with no editor: one without a GUI, one whose editor is null, and one
// whose editor creation throws.
struct NoEditorCase
{
    const char* name;
    bool hasGUI;
    bool editorIsNull;
    bool editorThrows;
};

class NoEditorTest : public ::testing::TestWithParam<NoEditorCase> {};

TEST_P(NoEditorTest, NothingIsOpenedOrClosed)
{
    Config config;
    config.hasGUI = GetParam().hasGUI;
    config.editorIsNull = GetParam().editorIsNull;
    config.editorThrows = GetParam().editorThrows;
    Instance inst(config);
    // Closing before any editor exists answers 0.
    EXPECT_EQ(inst.host.dispatch(effEditClose), 0); // before any editor exists
    // A sentinel value stands in the out-pointer, so the test can check that answering 0 leaves it
    // unwritten.
    ERect* rect = reinterpret_cast<ERect*>(uintptr_t(0x1234));
    EXPECT_EQ(inst.host.dispatch(effEditGetRect, 0, 0, &rect), 0);
    EXPECT_EQ(rect, reinterpret_cast<ERect*>(uintptr_t(0x1234)));
    int parent = 0;
    EXPECT_EQ(inst.host.dispatch(effEditOpen, 0, 0, &parent), 0);
    EXPECT_EQ(inst.host.dispatch(effEditClose), 0);
    EXPECT_TRUE(inst.journal().eventsOf(Event::openUI).empty());
    EXPECT_TRUE(inst.journal().eventsOf(Event::closeUI).empty());
}

INSTANTIATE_TEST_SUITE_P(Plugins, NoEditorTest,
                         ::testing::Values(NoEditorCase{"WithoutGUI", false, false, false},
                                           NoEditorCase{"NullEditor", true, true, false},
                                           NoEditorCase{"FailingEditor", true, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Chunks

TEST(Chunks, GetChunkHandsOutTheBankOrTheCurrentProgram)
{
    Instance inst;
    inst.host.dispatch(effSetProgram, 0, 1);
    PresetBank& bank = inst.client().presetBank();
    // The true flag asks for the chunk of the current program only, which is program 1 here.
    const auto program = inst.host.getChunk(true);
    EXPECT_EQ(program.bytes, bank.getPresetChunk(1));
    EXPECT_EQ(program.size, intptr_t(program.bytes.size()));
    const auto whole = inst.host.getChunk(false);
    EXPECT_EQ(whole.bytes, bank.getBankChunk());
    EXPECT_NE(whole.address, program.address);
    // The program chunk is still there after the bank chunk was made.
    EXPECT_EQ(std::memcmp(program.address, bank.getPresetChunk(1).data(), program.bytes.size()), 0);
    // A null out-pointer answers 0.
    EXPECT_EQ(inst.host.dispatch(effGetChunk, 1, 0, nullptr), 0);
}

TEST(Chunks, EachGetChunkMakesANewBlock)
{
    Instance inst;
    const auto first = inst.host.getChunk(true);
    const auto second = inst.host.getChunk(true);
    // Every call gets a new address even when the contents are identical.
    EXPECT_NE(first.address, second.address);
    EXPECT_EQ(first.bytes, second.bytes);
}

// A host may read a block after later saves, of its own or of another kind: each stays as it
// was handed out until kKeptChunks more of its kind have been made.
TEST(Chunks, ABlockStaysAsHandedOutWhileLaterOnesOfEitherKindAreMade)
{
    Instance inst;
    std::vector<vsthost::Host::Chunk> programs, banks;
    for (size_t i = 0; i < VSTClient::kKeptChunks; ++i) {
        // Every save differs from the one before it: the current program holds the live values.
        inst.host.setParameter(0, float(i + 1) / float(VSTClient::kKeptChunks + 1));
        programs.push_back(inst.host.getChunk(true));
        banks.push_back(inst.host.getChunk(false));
        if (i > 0) {
            ASSERT_NE(programs[i].bytes, programs[i - 1].bytes);
            ASSERT_NE(banks[i].bytes, banks[i - 1].bytes);
        }
    }
    // Program and bank saves were made alternately, so every block surviving shows that each kind
    // keeps its own history, rather than one kind pushing the other out.
    for (const auto* kind : {&programs, &banks})
        for (size_t i = 0; i < kind->size(); ++i) {
            const vsthost::Host::Chunk& c = (*kind)[i];
            EXPECT_EQ(std::memcmp(c.address, c.bytes.data(), c.bytes.size()), 0)
                << (kind == &programs ? "program" : "bank") << " block " << i;
        }
}

TEST(Chunks, ProgramChunkIsAppliedWithoutAutomation)
{
    Instance source;
    source.host.dispatch(effSetProgram, 0, 2);
    // A program chunk of program 2 taken from a separate instance.
    const auto chunk = source.host.getChunk(true);

    Instance inst;
    CountingListener listener;
    inst.client().param(0).addListener(&listener);
    // Moves parameter 0 away from program 2's value and records the listener count before the
    // load.
    inst.host.setParameter(0, 0.01f);
    const int before = listener.changes;
    EXPECT_EQ(inst.host.setChunk(chunk.bytes, true), 1);
    for (int i = 0; i < inst.host.effect()->numParams; ++i)
        EXPECT_FLOAT_EQ(inst.host.getParameter(i), programValue(inst.config, 2));
    // Exactly one notification comes from loading the chunk, however many parameters change.
    EXPECT_EQ(listener.changes, before + 1);
    EXPECT_TRUE(inst.host.edits().empty());
    // The loaded values are not reported to the host, neither as edits nor through
    // audioMasterAutomate.
    EXPECT_TRUE(inst.host.callsOf(audioMasterAutomate).empty());
    // A program chunk fills the current program, which is 0 here, without switching to the program
    // it came from.
    EXPECT_EQ(inst.client().presetBank().currentPresetIndex(), 0);
    inst.client().param(0).removeListener(&listener);
}

TEST(Chunks, BankChunkReplacesTheProgramsAndAppliesTheCurrentOne)
{
    Config other;
    other.programs = {"Uno", "Dos", "Tres"};
    Instance source(other);
    source.host.dispatch(effSetProgram, 0, 1);
    // The source's current program holds live values, so the host's 0.9 on parameter 3 goes into
    // program 1 of the bank chunk.
    source.host.setParameter(3, 0.9f);
    const auto chunk = source.host.getChunk(false);

    Instance inst;
    // The target also sits on program 1, and the host moves parameters 0 and 3 off the values the
    // chunk will bring.
    inst.host.dispatch(effSetProgram, 0, 1);
    CountingListener listener;
    inst.client().param(3).addListener(&listener);
    inst.host.setParameter(0, 0.1f);
    inst.host.setParameter(3, 0.1f);
    const int before = listener.changes;
    EXPECT_EQ(inst.host.setChunk(chunk.bytes, false), 1);
    EXPECT_EQ(inst.host.text(effGetProgramNameIndexed, 0), "Uno");
    EXPECT_EQ(inst.host.text(effGetProgramNameIndexed, 2), "Tres");
    // Program 1 as the source left it: its value, and the one the host had set.
    EXPECT_EQ(inst.host.getParameter(0), programValue(other, 1));
    EXPECT_EQ(inst.host.getParameter(3), 0.9f);
    EXPECT_EQ(listener.changes, before + 1);
    EXPECT_TRUE(inst.host.edits().empty());
    EXPECT_TRUE(inst.host.callsOf(audioMasterAutomate).empty());
    // The bank brings the source's current program index with it, and that program is applied.
    EXPECT_EQ(inst.client().presetBank().currentPresetIndex(), 1);
    inst.client().param(3).removeListener(&listener);
}

// Describes one damaged chunk: which kind it is, and how its bytes were damaged.
struct BadChunkCase
{
    const char* name;
    bool program;
    size_t cut;       // keep this many bytes (0: keep all)
    size_t flipByte;  // with flip: XOR this byte with 0xFF
    bool flip;
};

class BadChunkTest : public ::testing::TestWithParam<BadChunkCase> {};

TEST_P(BadChunkTest, AnswersZeroAndAppliesNothing)
{
    const BadChunkCase& c = GetParam();
    Instance source;
    source.host.dispatch(effSetProgram, 0, 2);
    // The source sits on program 2, so a chunk that slipped through would change parameter 0.
    auto bytes = source.host.getChunk(c.program).bytes;
    // A cut of 0 keeps every byte. The case names say which part of the chunk each cut or flip is
    // meant to hit.
    if (c.cut)
        bytes.resize(c.cut);
    if (c.flip)
        bytes[c.flipByte] ^= 0xFF;

    Instance inst;
    inst.host.setParameter(0, 0.125f);
    EXPECT_EQ(inst.host.setChunk(bytes, c.program), 0);
    EXPECT_FLOAT_EQ(inst.host.getParameter(0), 0.125f);
}

INSTANTIATE_TEST_SUITE_P(Chunks, BadChunkTest,
                         ::testing::Values(BadChunkCase{"ProgramCutInHeader", true, 10, 0, false},
                                           BadChunkCase{"ProgramCutInValues", true, 30, 0, false},
                                           BadChunkCase{"ProgramWrongMagic", true, 0, 0, true},
                                           BadChunkCase{"ProgramNewerVersion", true, 0, 4, true},
                                           BadChunkCase{"BankCut", false, 40, 0, false},
                                           BadChunkCase{"BankWrongMagic", false, 0, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Chunks, NullOrNegativeInputAnswersZero)
{
    Instance inst;
    const auto chunk = inst.host.getChunk(true);
    std::vector<uint8_t> bytes = chunk.bytes;
    // A null data pointer with a correct size answers 0.
    EXPECT_EQ(inst.host.dispatch(effSetChunk, 1, intptr_t(bytes.size()), nullptr), 0);
    EXPECT_EQ(inst.host.dispatch(effSetChunk, 1, -1, bytes.data()), 0);
    // The same bytes with a valid pointer and size answer 1. So the two calls above failed only
    // because of the null pointer and the negative size.
    EXPECT_EQ(inst.host.dispatch(effSetChunk, 1, intptr_t(bytes.size()), bytes.data()), 1);
}

// ---------------------------------------------------------------------------------------
// Events

TEST(Events, MidiEventsAreQueuedInListOrderAndOthersSkipped)
{
    Instance inst;
    // Three MIDI events with different delta frames and detune values, so that any mix-up in order
    // or fields would show.
    auto a = vsthost::Host::midiEvent(0, 0x90, 60, 100, -5);
    auto b = vsthost::Host::midiEvent(17, 0x80, 60, 0);
    auto c = vsthost::Host::midiEvent(255, 0xB0, 7, 127, 12);
    c.midiData[3] = 0x42;
    vexal::VstEvent sysex{};
    // An event of another type, and a null entry in the list, must both be skipped without failing
    // the call.
    sysex.type = 6;
    sysex.deltaFrames = 3;
    const std::vector<const VstEvent*> list = {reinterpret_cast<const VstEvent*>(&a), &sysex, nullptr,
                                               reinterpret_cast<const VstEvent*>(&b),
                                               reinterpret_cast<const VstEvent*>(&c)};
    // The call answers 1, and nothing reaches the journal until a block runs.
    EXPECT_EQ(inst.host.sendEvents(list), 1);
    EXPECT_TRUE(inst.journal().events().empty());
    runBlock(inst);
    const auto events = inst.journal().events();
    // Five entries: the first block's reset, then the three MIDI events in list order, then the
    // process call.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].kind, Event::reset);
    const VstMidiEvent* sent[] = {&a, &b, &c};
    for (size_t i = 0; i < 3; ++i) {
        const Event& e = events[1 + i];
        ASSERT_EQ(e.kind, Event::midi);
        EXPECT_EQ(e.midiMessage.deltaFrames, sent[i]->deltaFrames);
        EXPECT_EQ(std::memcmp(e.midiMessage.data, sent[i]->midiData, 4), 0);
        EXPECT_EQ(e.midiMessage.detune, sent[i]->detune);
    }
    EXPECT_EQ(events[4].kind, Event::process);
}

TEST(Events, EmptyListAnswersOneNullAnswersZero)
{
    Instance inst;
    // An empty list answers 1, but a null list pointer answers 0. No MIDI reaches the journal
    // either way.
    EXPECT_EQ(inst.host.sendEvents({}), 1);
    EXPECT_EQ(inst.host.dispatch(effProcessEvents, 0, 0, nullptr), 0);
    runBlock(inst);
    EXPECT_TRUE(inst.journal().eventsOf(Event::midi).empty());
}

// ---------------------------------------------------------------------------------------
// Pins, names, capabilities

struct PinCase
{
    // Which pin query is sent, for which index, and the answer, flags and label the test expects
    // back.
    int32_t opcode;
    int32_t index;
    intptr_t answer;
    int32_t flags;
    const char* label;
};

class PinTest : public ::testing::TestWithParam<PinCase> {};

TEST_P(PinTest, DescribesEachPinOfTheLargestLayout)
{
    const PinCase& c = GetParam();
    Instance inst;
    VstPinProperties pin;
    // Both structs are filled with the same byte pattern, so memcmp shows exactly which fields the
    // dispatcher wrote.
    std::memset(&pin, 0xAB, sizeof pin);
    VstPinProperties untouched;
    std::memset(&untouched, 0xAB, sizeof untouched);
    EXPECT_EQ(inst.host.dispatch(c.opcode, c.index, 0, &pin), c.answer);
    if (c.answer == 0) {
        // A refused query must leave the whole struct untouched.
        EXPECT_EQ(std::memcmp(&pin, &untouched, sizeof pin), 0);
        return;
    }
    // Only flags and label are written. Arrangement type, short label and reserved bytes must keep
    // the fill pattern.
    EXPECT_EQ(pin.flags, c.flags);
    EXPECT_STREQ(pin.label, c.label);
    EXPECT_EQ(pin.arrangementType, untouched.arrangementType);
    EXPECT_EQ(std::memcmp(pin.shortLabel, untouched.shortLabel, sizeof pin.shortLabel), 0);
    EXPECT_EQ(std::memcmp(pin.future, untouched.future, sizeof pin.future), 0);
}

// The largest layout has two inputs and two outputs, so index 2 and index -1 are refused. Pin 0
// and pin 1 have different flag values.
INSTANTIATE_TEST_SUITE_P(Pins, PinTest,
                         ::testing::Values(PinCase{effGetInputProperties, 0, 1, 3, "Input 0"},
                                           PinCase{effGetInputProperties, 1, 1, 1, "Input 1"},
                                           PinCase{effGetInputProperties, 2, 0, 0, ""},
                                           PinCase{effGetInputProperties, -1, 0, 0, ""},
                                           PinCase{effGetOutputProperties, 0, 1, 3, "Output 0"},
                                           PinCase{effGetOutputProperties, 1, 1, 1, "Output 1"},
                                           PinCase{effGetOutputProperties, 2, 0, 0, ""}));

TEST(Pins, NullPointerAnswersZero)
{
    Instance inst;
    EXPECT_EQ(inst.host.dispatch(effGetInputProperties, 0, 0, nullptr), 0);
    EXPECT_EQ(inst.host.dispatch(effGetOutputProperties, 0, 0, nullptr), 0);
}

TEST(Names, EffectVendorAndProductTexts)
{
    Instance inst;
    const PluginInfo& info = inst.client().info();
    const struct
    {
        int32_t opcode;
        // A reference into the plugin info, so the expected text is whatever the fixture declares.
        const std::string& text;
    } cases[] = {{effGetEffectName, info.effectName}, {effGetVendorString, info.vendorName},
                 {effGetProductString, info.productName}};
    for (const auto& c : cases) {
        intptr_t answer = 0;
        EXPECT_EQ(inst.host.text(c.opcode, 0, 64, &answer), c.text);
        EXPECT_EQ(answer, 1);
        EXPECT_EQ(inst.host.dispatch(c.opcode, 0, 0, nullptr), 0);
    }
}

struct CanDoCase
{
    const char* text;
    intptr_t effect;
    intptr_t synth;
};

class CanDoTest : public ::testing::TestWithParam<CanDoCase> {};

TEST_P(CanDoTest, AnswersForEffectsAndInstruments)
{
    // Every text is sent to an effect and to an instrument, and each gets its own expected answer.
    for (bool synth : {false, true}) {
        Config config;
        config.isSynth = synth;
        Instance inst(config);
        std::string text = GetParam().text;
        EXPECT_EQ(inst.host.dispatch(effCanDo, 0, 0, text.data()), synth ? GetParam().synth : GetParam().effect)
            << text << (synth ? " (synth)" : " (effect)");
        // A null text answers 0 for both kinds of plugin.
        EXPECT_EQ(inst.host.dispatch(effCanDo, 0, 0, nullptr), 0);
    }
}

// Only receiveVstTimeInfo is accepted by effects. Instruments also accept the event and MIDI
// texts. A near-miss spelling, an empty text and an upper-case text are refused, so the match is
// exact and case-sensitive.
INSTANTIATE_TEST_SUITE_P(Texts, CanDoTest,
                         ::testing::Values(CanDoCase{"receiveVstTimeInfo", 1, 1}, CanDoCase{"sendVstEvents", 0, 1},
                                           CanDoCase{"sendVstMidiEvents", 0, 1},
                                           CanDoCase{"receiveVstEvents", 0, 1},
                                           CanDoCase{"receiveVstMidiEvents", 0, 1}, CanDoCase{"bypass", 0, 0},
                                           CanDoCase{"receiveVstMidiEvent", 0, 0}, CanDoCase{"", 0, 0},
                                           CanDoCase{"RECEIVEVSTTIMEINFO", 0, 0}));

TEST(Category, EffectOrInstrument)
{
    Instance effect;
    EXPECT_EQ(effect.host.dispatch(effGetPlugCategory), kPlugCategEffect);
    Config config;
    config.isSynth = true;
    Instance synth(config);
    EXPECT_EQ(synth.host.dispatch(effGetPlugCategory), kPlugCategSynth);
}

struct FixedAnswerCase
{
    int32_t opcode;
    intptr_t answer;
};

class FixedAnswerTest : public ::testing::TestWithParam<FixedAnswerCase> {};

TEST_P(FixedAnswerTest, Answers)
{
    Instance inst;
    // A zeroed 256-byte buffer is passed, so any opcode that writes through the pointer writes
    // into valid memory.
    char buffer[256] = {};
    EXPECT_EQ(inst.host.dispatch(GetParam().opcode, 1, 1, buffer, 1.0f), GetParam().answer) << GetParam().opcode;
    // None of them queues anything.
    runBlock(inst);
    // Only the initial reset appears, so none of these opcodes queued a set-up change.
    EXPECT_EQ(inst.journal().eventsOf(Event::reset).size(), 1u);
}

// Apart from effIdentify and effGetVstVersion, every opcode answers 0. That includes the bare
// numbers 9, 59, 1000 and -1, which have no named opcode here.
INSTANTIATE_TEST_SUITE_P(Opcodes, FixedAnswerTest,
                         ::testing::Values(FixedAnswerCase{effIdentify, 0x4E764566},
                                           FixedAnswerCase{effGetVstVersion, 2400}, FixedAnswerCase{effOpen, 0},
                                           FixedAnswerCase{9, 0}, FixedAnswerCase{effEditIdle, 0},
                                           FixedAnswerCase{effGetVendorVersion, 0}, FixedAnswerCase{effGetTailSize, 0},
                                           FixedAnswerCase{effIdle, 0}, FixedAnswerCase{59, 0},
                                           FixedAnswerCase{1000, 0}, FixedAnswerCase{-1, 0}));

} // namespace
} // namespace vsttest
