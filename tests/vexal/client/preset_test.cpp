/*
 * Tests the binary preset format of a vexal client: the byte readers over a ByteRange, the program
 * and bank chunks that PresetBank writes, and how loading treats valid, edge and malformed input.
 * Expected chunks are assembled with the chunkbytes helpers and compared byte for byte with what
 * the bank writes. Failing loads go through loadError, which turns a thrown nxm::DataError into
 * its text, so each case checks an exact message. Each failure test then checks that the failed
 * load left the stored programs and the live parameters as they were.
 */
#include "support/chunkbytes.h"
#include "support/testclient.h"

#include "nxm/error/error.h"
#include "vexal/client/binrange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace testsupport;
using Bytes = std::vector<uint8_t>;

namespace {

// Exact texts of the nxm::DataError messages the readers and loaders throw; they are compared
// whole with EXPECT_EQ, so any change of wording in the library must be made here too.
const char* const endOfInput = "Expected a byte, but found end of input";
const char* const badMagic = "Can not load, magic number didn't match";
const char* const newerVersion = "Can not load chunk done with a newer, incompatible vexal library";
const char* const badValue = "Couln't unserialize preset: an invalid float parameter was parsed";

// ---- chunk bytes built by hand, independently of the writer

using chunkbytes::le32;
using chunkbytes::record;

// Defaults to format version 0 and plug-in version 1000, the same plug-in version makeBankClient
// uses, so a hand-built chunk matches what a default client writes.
Bytes header(uint32_t version = 0, uint32_t pluginVersion = 1000)
{
    return chunkbytes::header(version, pluginVersion);
}

// A program chunk is the 16-byte header followed directly by one record: a little-endian name
// length, the name bytes with no terminator, then one float per parameter. There is no count word.
Bytes programChunk(const std::string& name, const std::vector<float>& values)
{
    Bytes b = header();
    record(b, name, values);
    return b;
}

// A bank chunk puts a little-endian program count at bytes 16..19, between the header and the
// records; BankCount overwrites exactly that word.
Bytes bankChunk(const std::vector<std::pair<std::string, std::vector<float>>>& programs)
{
    Bytes b = header();
    le32(b, uint32_t(programs.size()));
    for (const auto& [name, values] : programs)
        record(b, name, values);
    return b;
}

std::vector<float> filled(int n, float v) { return std::vector<float>(size_t(n), v); }

// A client with `params` linear parameters and `programs` programs (see numberedPrograms).
std::unique_ptr<TestClient> makeBankClient(int params, int programs, int pluginVersion = 1000)
{
    ClientSetup setup;
    setup.parameters = linearParams(params, {0.5f, 1.0f, 0.25f, 0.0f});
    // The tests rely on program 0 being named "Default" and the next ones "Program 1" and "Program
    // 2".
    setup.presets = numberedPrograms(programs);
    setup.pluginVersion = pluginVersion;
    return vexal::makeClient<TestClient>(setup);
}

// Plain copy of one program's name and values, so whole bank states can be compared with == and
// printed by gtest.
struct ProgramState
{
    std::string name;
    std::vector<float> values;
    bool operator==(const ProgramState&) const = default;
};

// gtest finds this overload by argument-dependent lookup, so a failed comparison shows names and
// values rather than raw bytes.
void PrintTo(const ProgramState& p, std::ostream* os)
{
    *os << '"' << p.name << "\" {";
    for (float v : p.values)
        *os << v << ' ';
    *os << '}';
}

// Copies each program in index order; taken before and after a load to show which programs
// changed.
std::vector<ProgramState> snapshot(const vexal::PresetBank& bank)
{
    std::vector<ProgramState> s;
    for (int i = 0; i < bank.numPresets(); ++i)
        s.push_back({bank.preset(i).name(), bank.preset(i).values()});
    return s;
}

// Live normalised parameter values, which are separate from the stored program values; loading
// into a program that is not current must leave these unchanged.
std::vector<double> paramValues(const vexal::Client& c)
{
    std::vector<double> v;
    for (int i = 0; i < c.numParams(); ++i)
        v.push_back(c.param(i).getNormalized());
    return v;
}

// Only nxm::DataError is caught; any other exception escapes and fails the test, so a case
// expecting a message also fixes the error type. "(no error)" means load returned normally.
std::string loadError(const std::function<void()>& load)
{
    try {
        load();
    } catch (const nxm::DataError& e) {
        return e.what();
    }
    return "(no error)";
}

// ---- byte readers

TEST(ByteRange, ReadersTakeBytesFromTheFront)
{
    // Four bytes for a little-endian uint32, four for a little-endian float, one byte, then four
    // read big-endian; the last four are the same bytes that open every chunk.
    const uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x80, 0x3F, 0xAB, 0x0B, 0x20, 0xBA, 0x92};
    vexal::ByteRange r(data);
    EXPECT_EQ(vexal::popLE<uint32_t>(r), 0x04030201u);
    // 13 bytes minus the 4 consumed leaves 9: each reader takes its bytes off the front of the
    // range.
    EXPECT_EQ(r.size(), 9u);
    EXPECT_EQ(vexal::popLE<float>(r), 1.0f);
    EXPECT_EQ(vexal::popLE<uint8_t>(r), 0xAB);
    EXPECT_EQ(vexal::popBE(r), 0x0B20BA92u);
    EXPECT_TRUE(r.empty());
    // Reading from an empty range throws a DataError with endOfInput.
    EXPECT_EQ(loadError([&] { vexal::popByte(r); }), endOfInput);
}

TEST(ByteRange, AShortWordFailsAtTheEnd)
{
    const uint8_t data[] = {0x01, 0x02, 0x03};
    // Each multi-byte reader gets only 3 bytes. Besides the message, the range must be empty
    // afterwards, so a short read consumes what was there.
    for (int which = 0; which < 3; ++which) {
        vexal::ByteRange r(data);
        std::string message = loadError([&] {
            if (which == 0)
                vexal::popLE<uint32_t>(r);
            else if (which == 1)
                vexal::popBE(r);
            else
                vexal::popLE<float>(r);
        });
        EXPECT_EQ(message, endOfInput) << "reader " << which;
        EXPECT_TRUE(r.empty()) << "reader " << which;
    }
}

// ---- writing

TEST(Chunk, DefaultProgramOfFifteenParametersIs87Bytes)
{
    // Plug-in version 10 shows as 0x0A at byte 12 of the expected header.
    auto client = makeBankClient(15, 1, 10);
    Bytes chunk = client->presetBank().getPresetChunk(0);
    // Defaults cycle through 0.5, 1.0, 0.25, 0.0 (see makeBankClient).
    const uint8_t valueBytes[4][4] = {{0x00, 0x00, 0x00, 0x3F}, {0x00, 0x00, 0x80, 0x3F}, {0x00, 0x00, 0x80, 0x3E}, {0x00, 0x00, 0x00, 0x00}};
    // Header: the four opening bytes, version 0, a reserved word of 0 and plug-in version 10. Then
    // the record: name length 7 and "Default" with no terminator.
    Bytes expected = {0x0B, 0x20, 0xBA, 0x92, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x00,
                      0x07, 0x00, 0x00, 0x00, 'D', 'e', 'f', 'a', 'u', 'l', 't'};
    for (int i = 0; i < 15; ++i)
        expected.insert(expected.end(), valueBytes[i % 4], valueBytes[i % 4] + 4);
    // 16 header bytes + 4 for the name length + 7 name bytes + 15 values × 4 bytes = 87.
    ASSERT_EQ(expected.size(), 87u);
    EXPECT_EQ(chunk, expected);
}

TEST(Chunk, BankChunkIsTheHeaderCountAndEveryRecord)
{
    auto client = makeBankClient(2, 3, 77);
    vexal::PresetBank& bank = client->presetBank();
    // The empty name on program 1 is checked in that program's own chunk below.
    bank.preset(1).setName("");
    Bytes expected = header(0, 77);
    // Count 3 goes between the header and the records, as in bankChunk.
    le32(expected, 3);
    for (int i = 0; i < 3; ++i)
        record(expected, bank.preset(i).name(), bank.preset(i).values());
    EXPECT_EQ(bank.getBankChunk(), expected);
    // The empty name is a zero length and no bytes.
    Bytes chunk = bank.getPresetChunk(1);
    // Bytes 16..19 of a program chunk are the name length word, which directly follows the header.
    EXPECT_EQ(Bytes(chunk.begin() + 16, chunk.begin() + 20), (Bytes{0, 0, 0, 0}));
    // 16 header bytes + 4 for a zero length + 2 values × 4 bytes = 28, so no name byte is written.
    EXPECT_EQ(chunk.size(), 16u + 4u + 2u * 4u);
}

TEST(Chunk, TheCurrentProgramsRecordHoldsTheLiveValues)
{
    auto client = makeBankClient(3, 3);
    vexal::PresetBank& bank = client->presetBank();
    // Makes program 1 current, so that the host's parameter changes become its live values.
    bank.loadPresetFromHost(1);
    const auto stored = snapshot(bank);
    client->param(0).setFromHost(0.875);
    client->param(2).setFromHost(0.0625);
    // Parameter 1 is not touched, so its live value is still the stored one.
    const std::vector<float> live = {0.875f, stored[1].values[1], 0.0625f};

    Bytes expected = header();
    record(expected, "Program 1", live);
    // The record of the current program is written from the live parameters, not from the stored
    // values.
    EXPECT_EQ(bank.getPresetChunk(1), expected);
    // Another program's chunk, and the other records of the bank, are as stored.
    EXPECT_EQ(bank.getPresetChunk(2), programChunk("Program 2", stored[2].values));
    EXPECT_EQ(bank.getBankChunk(),
              bankChunk({{"Default", stored[0].values}, {"Program 1", live}, {"Program 2", stored[2].values}}));
    // Saving changes no program: switching back gives the program as it was made.
    EXPECT_EQ(snapshot(bank), stored);
}

TEST(Chunk, AValueNoChunkMayHoldKeepsTheProgramsOwn)
{
    auto client = makeBankClient(2, 1);
    // NaN is rejected on load (see badChunks), so the writer puts parameter 0's stored 0.5 in its
    // slot and the live 0.25 in the other.
    client->param(0).setFromHost(std::numeric_limits<double>::quiet_NaN());
    client->param(1).setFromHost(0.25);
    const Bytes chunk = client->presetBank().getPresetChunk(0);
    EXPECT_EQ(chunk, programChunk("Default", {0.5f, 0.25f}));
    auto target = makeBankClient(2, 1);
    // Another client must accept the written chunk, which shows that no NaN reached it.
    EXPECT_NO_THROW(target->presetBank().loadPresetChunk(0, chunk));
}

// ---- round trips

TEST(Chunk, ProgramRoundTripIsExact)
{
    auto source = makeBankClient(5, 4);
    vexal::Preset& p = source->presetBank().preset(2);
    // A 6-byte name containing a zero byte and 0xFF. The name is length-prefixed, so neither byte
    // ends it or is changed.
    p.setName(std::string("n\0a\xFFme", 6));
    // The largest float below 1, the smallest denormal and negative zero must come back bit for
    // bit; the memcmp below tells -0.0 from 0.0, which == would not.
    p.setNormalized(0, std::nextafter(1.0f, 0.0f));
    p.setNormalized(1, std::numeric_limits<float>::denorm_min());
    p.setNormalized(2, -0.0f);
    Bytes chunk = source->presetBank().getPresetChunk(2);

    auto target = makeBankClient(5, 4);
    vexal::PresetBank& bank = target->presetBank();
    auto paramsBefore = paramValues(*target);
    // Loads into program 3 while program 0 is current: only the stored program changes, not the
    // live parameters or the current index.
    bank.loadPresetChunk(3, chunk);
    EXPECT_EQ(bank.preset(3).name(), p.name());
    ASSERT_EQ(bank.preset(3).values().size(), 5u);
    EXPECT_EQ(std::memcmp(bank.preset(3).values().data(), p.values().data(), 5 * sizeof(float)), 0);
    EXPECT_EQ(bank.getPresetChunk(3), chunk);
    EXPECT_EQ(paramValues(*target), paramsBefore);
    EXPECT_EQ(bank.currentPresetIndex(), 0);
}

TEST(Chunk, BankRoundTripIsExact)
{
    auto source = makeBankClient(6, 5);
    source->presetBank().preset(4).setName("");
    // A 300-byte name, longer than one byte can count, goes through the 32-bit length word.
    source->presetBank().preset(0).setName(std::string(300, 'x'));
    Bytes chunk = source->presetBank().getBankChunk();

    auto target = makeBankClient(6, 5);
    for (int k = 0; k < 5; ++k)
        target->presetBank().preset(k).setName("old");
    auto paramsBefore = paramValues(*target);
    target->presetBank().loadBankChunk(chunk);
    EXPECT_EQ(snapshot(target->presetBank()), snapshot(source->presetBank()));
    EXPECT_EQ(target->presetBank().getBankChunk(), chunk);
    EXPECT_EQ(paramValues(*target), paramsBefore);
    EXPECT_EQ(target->presetBank().currentPresetIndex(), 0);
}

TEST(Chunk, ProgramChangeAppliesTheStoredValuesWithoutTheHost)
{
    EventLog log;
    RecordingHost host(log);
    RecordingListener listener(log, "w");
    auto client = makeBankClient(3, 3);
    client->setHostCommand(&host);
    client->param(1).addListener(&listener);
    vexal::PresetBank& bank = client->presetBank();
    // Loading a chunk into a program that is not current does not switch to it.
    bank.loadPresetChunk(2, programChunk("Loaded", {0.125f, 0.375f, 1.0f}));
    EXPECT_EQ(bank.currentPresetIndex(), 0);
    // Switching to a program writes its stored values into the parameters. The listener on
    // parameter 1 sees exactly one change, and the host receives no automation.
    bank.loadPresetFromHost(2);
    EXPECT_EQ(bank.currentPresetIndex(), 2);
    EXPECT_EQ(bank.currentPreset(), &bank.preset(2));
    EXPECT_EQ(paramValues(*client), (std::vector<double>{0.125, 0.375, 1.0}));
    EXPECT_EQ(log, EventLog{"w.changed 1"});
    EXPECT_TRUE(host.automated.empty());
    client->param(1).removeListener(&listener);
}

// One BankCount row. The source's count word is replaced by countWord. The loader then takes
// min(count, target programs) records and treats the count as unsigned. If a record runs out,
// endOfInput is thrown and no program changes.
struct CountCase
{
    const char* what;
    int sourcePrograms;
    uint32_t countWord; // written over the bank's count
    int targetPrograms;
    int replaced;       // programs 0 .. replaced-1 take the source's records
    bool fails;         // and then no program changes
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.what; }

class BankCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(BankCount, ReadsAtMostTheBankAndNothingOutsideIt)
{
    const CountCase& c = GetParam();
    auto source = makeBankClient(4, c.sourcePrograms);
    for (int k = 0; k < c.sourcePrograms; ++k)
        source->presetBank().preset(k).setName("src " + std::to_string(k));
    Bytes chunk = source->presetBank().getBankChunk();
    // Overwrites the little-endian count word at bytes 16..19 of the bank chunk.
    for (int i = 0; i < 4; ++i)
        chunk[16 + size_t(i)] = uint8_t(c.countWord >> (8 * i));

    auto target = makeBankClient(4, c.targetPrograms);
    auto before = snapshot(target->presetBank());
    std::string message = loadError([&] { target->presetBank().loadBankChunk(chunk); });
    EXPECT_EQ(message, c.fails ? endOfInput : "(no error)");

    auto after = snapshot(target->presetBank());
    auto sourceState = snapshot(source->presetBank());
    ASSERT_EQ(after.size(), size_t(c.targetPrograms));
    for (int k = 0; k < c.targetPrograms; ++k) {
        ASSERT_EQ(after[size_t(k)].values.size(), 4u) << "program " << k;
        // On failure, even the programs whose records were read in full keep their old state, so
        // the loader must read every record before storing any.
        if (k < c.replaced && !c.fails)
            EXPECT_EQ(after[size_t(k)], sourceState[size_t(k)]) << "program " << k;
        else
            EXPECT_EQ(after[size_t(k)], before[size_t(k)]) << "program " << k;
    }
}

// 0xFFFFFFFF counts as a huge count, not -1. With 3 target programs it stops after the 3 records;
// with 5 it tries a fourth and runs out. 0x80000000 fails the same way.
INSTANTIATE_TEST_SUITE_P(
    Counts, BankCount,
    ::testing::Values(CountCase{"more records than programs", 5, 5, 3, 3, false},
                      CountCase{"fewer records than programs", 2, 2, 4, 2, false},
                      CountCase{"zero records", 3, 0, 3, 0, false},
                      CountCase{"count -1 reads the whole bank", 3, 0xFFFFFFFFu, 3, 3, false},
                      CountCase{"count -1 with a larger bank runs out", 3, 0xFFFFFFFFu, 5, 3, true},
                      CountCase{"count INT_MIN with a larger bank runs out", 2, 0x80000000u, 4, 2, true},
                      CountCase{"count larger than the records", 2, 3, 4, 2, true}));

// ---- failures

struct BadChunkCase
{
    const char* what;
    // Builds a new chunk on each call, so every test gets its own copy.
    Bytes (*make)();
    const char* message;
};

void PrintTo(const BadChunkCase& c, std::ostream* os) { *os << c.what; }

constexpr int kParams = 3;

// Appends a valid record of kParams values of 0.5, so only the header is at fault.
Bytes withHeader(Bytes h)
{
    record(h, "Name", filled(kParams, 0.5f));
    return h;
}

// Only the middle value varies, so the bad value is read after a good one.
Bytes withValue(float v)
{
    return programChunk("Name", {0.5f, v, 0.5f});
}

// Each malformed chunk with the error it must raise. The four opening bytes are read big-endian.
// Versions 1, 256 and 0x7FFFFFFF are refused, while 0xFFFFFFFF loads in
// AcceptsTheEdgesOfTheFormat. Values must lie in [0, 1]: the next float above 1 and a tiny
// negative fail, but -0.0 passes. A name length beyond the remaining bytes fails as endOfInput.
const BadChunkCase badChunks[] = {
    {"empty", [] { return Bytes{}; }, endOfInput},
    {"first byte not 0x0B", [] { Bytes b = withHeader(header()); b[0] = 0x0C; return b; }, badMagic},
    {"magic written little-endian", [] { Bytes b = withHeader(header()); std::swap(b[0], b[3]); std::swap(b[1], b[2]); return b; }, badMagic},
    {"magic last byte", [] { Bytes b = withHeader(header()); b[3] ^= 1; return b; }, badMagic},
    {"version 1", [] { return withHeader(header(1)); }, newerVersion},
    {"version INT_MAX", [] { return withHeader(header(0x7FFFFFFF)); }, newerVersion},
    {"version 256", [] { return withHeader(header(0x100)); }, newerVersion},
    {"value just above 1", [] { return withValue(std::nextafter(1.0f, 2.0f)); }, badValue},
    {"value 1.0000001", [] { return withValue(1.0000001f); }, badValue},
    {"value -0.0000001", [] { return withValue(-0.0000001f); }, badValue},
    {"value NaN", [] { return withValue(std::numeric_limits<float>::quiet_NaN()); }, badValue},
    {"value negative NaN", [] { return withValue(-std::numeric_limits<float>::quiet_NaN()); }, badValue},
    {"value infinity", [] { return withValue(std::numeric_limits<float>::infinity()); }, badValue},
    {"value minus infinity", [] { return withValue(-std::numeric_limits<float>::infinity()); }, badValue},
    {"name longer than the chunk", [] { Bytes b = header(); le32(b, 1000); b.insert(b.end(), 16, 'a'); return b; }, endOfInput},
    {"name length 0xFFFFFFFF", [] { Bytes b = header(); le32(b, 0xFFFFFFFF); b.push_back('a'); return b; }, endOfInput},
    {"one value missing", [] { Bytes b = header(); record(b, "Name", filled(kParams - 1, 0.5f)); return b; }, endOfInput},
};

class BadProgramChunk : public ::testing::TestWithParam<BadChunkCase> {};

TEST_P(BadProgramChunk, FailsWithItsMessage)
{
    // Loads into program 1 while program 0 is current. A failure must keep the bank size, the
    // program's value count and the live parameters.
    auto client = makeBankClient(kParams, 2);
    auto paramsBefore = paramValues(*client);
    Bytes chunk = GetParam().make();
    EXPECT_EQ(loadError([&] { client->presetBank().loadPresetChunk(1, chunk); }), GetParam().message);
    EXPECT_EQ(client->presetBank().numPresets(), 2);
    EXPECT_EQ(client->presetBank().preset(1).values().size(), size_t(kParams));
    EXPECT_EQ(paramValues(*client), paramsBefore);
}

INSTANTIATE_TEST_SUITE_P(Chunks, BadProgramChunk, ::testing::ValuesIn(badChunks));

// The same faults inside a bank: the record comes after a count of 1.
class BadBankChunk : public ::testing::TestWithParam<BadChunkCase> {};

TEST_P(BadBankChunk, FailsWithItsMessage)
{
    Bytes program = GetParam().make();
    Bytes chunk = program;
    // Inserts a count of 1 after the 16-byte header. Only the "empty" case is shorter than a
    // header; it goes in unchanged and still fails at the end.
    if (program.size() >= 16) {
        chunk.assign(program.begin(), program.begin() + 16);
        le32(chunk, 1);
        chunk.insert(chunk.end(), program.begin() + 16, program.end());
    }
    auto client = makeBankClient(kParams, 2);
    EXPECT_EQ(loadError([&] { client->presetBank().loadBankChunk(chunk); }), GetParam().message);
    EXPECT_EQ(client->presetBank().numPresets(), 2);
}

INSTANTIATE_TEST_SUITE_P(Chunks, BadBankChunk, ::testing::ValuesIn(badChunks));

TEST(Chunk, AcceptsTheEdgesOfTheFormat)
{
    struct Case
    {
        const char* what;
        Bytes chunk;
        std::vector<float> values;
    };
    // Version 0xFFFFFFFF loads, unlike versions 1, 256 and 0x7FFFFFFF in badChunks.
    Bytes minusOneVersion = header(0xFFFFFFFF);
    record(minusOneVersion, "v", {0.5f, 0.5f, 0.5f});
    // The plug-in version differs from the client's 1000 and is still accepted.
    Bytes otherWords = header(0, 0xDEADBEEF);
    otherWords[8] = 0x55; // the reserved word is not checked
    record(otherWords, "v", {0.5f, 0.5f, 0.5f});
    Bytes trailing = programChunk("v", {0.5f, 0.5f, 0.5f});
    // Three extra bytes after the record: the loader does not require the range to be used up.
    trailing.insert(trailing.end(), {1, 2, 3});
    const Case cases[] = {
        {"exactly 0 and 1", programChunk("v", {0.0f, 1.0f, 0.0f}), {0.0f, 1.0f, 0.0f}},
        {"minus zero", programChunk("v", {-0.0f, 0.5f, 0.5f}), {-0.0f, 0.5f, 0.5f}},
        {"smallest denormal", programChunk("v", {std::numeric_limits<float>::denorm_min(), 0.5f, 0.5f}),
         {std::numeric_limits<float>::denorm_min(), 0.5f, 0.5f}},
        {"version -1 is not newer", minusOneVersion, {0.5f, 0.5f, 0.5f}},
        {"reserved and plug-in version ignored", otherWords, {0.5f, 0.5f, 0.5f}},
        {"bytes after the record ignored", trailing, {0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        auto client = makeBankClient(3, 1);
        EXPECT_EQ(loadError([&] { client->presetBank().loadPresetChunk(0, c.chunk); }), "(no error)") << c.what;
        EXPECT_EQ(client->presetBank().preset(0).name(), "v") << c.what;
        EXPECT_EQ(client->presetBank().preset(0).values(), c.values) << c.what;
    }
}

TEST(Chunk, EveryCutFailsAtTheEndAndKeepsTheProgram)
{
    const std::vector<float> incoming = {0.125f, 0.25f, 0.375f, 0.625f};
    Bytes chunk = programChunk("Cut", incoming);
    // Each prefix from 0 to size-1 bytes cuts the header, the name or one of the values. Each cut
    // must fail with endOfInput and leave program 0 as "Default" with its values, so nothing is
    // stored before the whole record is read.
    for (size_t cut = 0; cut < chunk.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        auto client = makeBankClient(4, 1);
        const std::vector<float> old = client->presetBank().preset(0).values();
        // A ByteRange over only the first cut bytes; the rest of the buffer exists but must not be
        // read.
        vexal::ByteRange part(chunk.data(), cut);
        EXPECT_EQ(loadError([&] { client->presetBank().loadPresetChunk(0, part); }), endOfInput);
        const vexal::Preset& p = client->presetBank().preset(0);
        EXPECT_EQ(p.name(), "Default");
        EXPECT_EQ(p.values(), old);
    }
}

TEST(Chunk, AFailedBankLoadKeepsEveryProgram)
{
    auto client = makeBankClient(2, 3);
    auto before = snapshot(client->presetBank());
    // The second record holds 2.0, which is out of range. The first record is valid, yet the whole
    // bank must stay as it was.
    Bytes chunk = bankChunk({{"first", {0.5f, 0.5f}}, {"second", {0.25f, 2.0f}}, {"third", {0.0f, 0.0f}}});
    EXPECT_EQ(loadError([&] { client->presetBank().loadBankChunk(chunk); }), badValue);
    EXPECT_EQ(snapshot(client->presetBank()), before);
}

TEST(Chunk, ProgramIndexOutsideTheBankIsRefused)
{
    auto client = makeBankClient(2, 2);
    Bytes chunk = programChunk("x", {0.5f, 0.5f});
    // -1 and numPresets() (2) lie just outside the bank; loading and writing both refuse them with
    // nxm::Error.
    for (int index : {-1, 2}) {
        EXPECT_THROW(client->presetBank().loadPresetChunk(index, chunk), nxm::Error) << index;
        EXPECT_THROW(client->presetBank().getPresetChunk(index), nxm::Error) << index;
        EXPECT_FALSE(client->presetBank().isValidPresetIndex(index));
    }
    EXPECT_TRUE(client->presetBank().isValidPresetIndex(1));
}

} // namespace
