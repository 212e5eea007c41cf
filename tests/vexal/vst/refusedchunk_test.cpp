// A chunk that effSetChunk refuses (answer 0) changes nothing: every program's name and
// values, the parameters' live values and the current program are those of a twin instance
// that was never given the chunk. The chunks are built by hand, independently of the writer.

#include "support/chunkbytes.h"
#include "testclient.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <ostream>
#include <random>

namespace vsttest {
namespace {

using namespace vexal;
using Bytes = std::vector<uint8_t>;

using chunkbytes::le32;
using chunkbytes::record;

Bytes header(uint32_t version = 0) { return chunkbytes::header(version, 1234); }

// The test client has 4 parameters; incoming program k holds k/4 + (i + 1)/16 at parameter i,
// values no program of the target holds.
constexpr int kParams = 4;
const char* const incomingNames[] = {"Alpha", "Beta", "Gamma"};

std::vector<float> incomingValues(int program)
{
    std::vector<float> v;
    for (int i = 0; i < kParams; ++i)
        v.push_back(float(program) / 4.0f + float(i + 1) / 16.0f);
    return v;
}

// The record of the incoming program for the target's current program (2).
Bytes programChunk(std::vector<float> values = incomingValues(2))
{
    Bytes b = header();
    record(b, "Xefault", values);
    return b;
}

// `records` of the incoming programs behind a count word of `count`.
Bytes bankChunk(uint32_t count = 3, int records = 3)
{
    Bytes b = header();
    le32(b, count);
    for (int k = 0; k < records; ++k)
        record(b, incomingNames[k], incomingValues(k));
    return b;
}

// The bank with value `v` at parameter `param` of record `program`.
Bytes bankWithValue(int program, int param, float v)
{
    Bytes b = header();
    le32(b, 3);
    for (int k = 0; k < 3; ++k) {
        std::vector<float> values = incomingValues(k);
        if (k == program)
            values[size_t(param)] = v;
        record(b, incomingNames[k], values);
    }
    return b;
}

Bytes garbageBehind(Bytes front, size_t n)
{
    std::mt19937 rng(40);
    for (size_t i = 0; i < n; ++i)
        front.push_back(uint8_t(rng()));
    return front;
}

Bytes magicOnly() { return Bytes{0x0B, 0x20, 0xBA, 0x92}; }

struct State
{
    std::vector<std::string> names;
    std::vector<std::vector<float>> values;
    std::vector<float> live;
    intptr_t current = -1;
    bool operator==(const State&) const = default;
};

void PrintTo(const State& s, std::ostream* os)
{
    *os << "current " << s.current << "; live";
    for (float v : s.live)
        *os << ' ' << v;
    for (size_t k = 0; k < s.names.size(); ++k) {
        *os << "; \"" << s.names[k] << "\"";
        for (float v : s.values[k])
            *os << ' ' << v;
    }
}

State capture(Instance& inst)
{
    State s;
    const PresetBank& bank = inst.client().presetBank();
    for (int k = 0; k < bank.numPresets(); ++k) {
        s.names.push_back(bank.preset(k).name());
        s.values.push_back(bank.preset(k).values());
    }
    for (int i = 0; i < inst.host.effect()->numParams; ++i)
        s.live.push_back(inst.host.getParameter(i));
    s.current = inst.host.dispatch(effGetProgram);
    return s;
}

// What the user had before the load: program 2 current, and a value set since.
void prepare(Instance& inst)
{
    inst.host.dispatch(effSetProgram, 0, 2);
    inst.host.setParameter(0, 0.125f);
}

TEST(RefusedChunk, EveryCutChangesNothing)
{
    Instance twin;
    prepare(twin);
    const State expected = capture(twin);
    for (const bool program : {true, false}) {
        const Bytes whole = program ? programChunk() : bankChunk();
        for (size_t length = 0; length < whole.size(); ++length) {
            SCOPED_TRACE(std::string(program ? "program" : "bank") + " chunk cut to " + std::to_string(length) +
                         " of " + std::to_string(whole.size()) + " bytes");
            Instance inst;
            prepare(inst);
            EXPECT_EQ(inst.host.setChunk(Bytes(whole.begin(), whole.begin() + ptrdiff_t(length)), program), 0);
            EXPECT_EQ(capture(inst), expected);
        }
        // Whole, the chunk is taken: the fixture's chunks are sound.
        Instance inst;
        prepare(inst);
        ASSERT_EQ(inst.host.setChunk(whole, program), 1);
        const State after = capture(inst);
        EXPECT_EQ(after.current, 2);
        EXPECT_EQ(after.names[2], program ? "Xefault" : "Gamma");
        EXPECT_EQ(after.names[0], program ? expected.names[0] : "Alpha");
        EXPECT_EQ(after.live, incomingValues(2));
    }
}

struct FaultCase
{
    const char* what;
    bool program; // given as a program chunk (else as a bank chunk)
    Bytes (*make)();
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }

const float nan = std::numeric_limits<float>::quiet_NaN();

const FaultCase faults[] = {
    {"program: first byte not 0x0B", true, [] { Bytes b = programChunk(); b[0] = 0x0C; return b; }},
    {"program: version 1", true, [] { Bytes b = header(1); record(b, "Xefault", incomingValues(2)); return b; }},
    {"program: a bank chunk", true, [] { return bankChunk(); }},
    {"program: name length 0xFFFFFFFF", true, [] { Bytes b = header(); le32(b, 0xFFFFFFFF); b.insert(b.end(), 40, 'n'); return b; }},
    {"program: name length 1000", true, [] { Bytes b = header(); le32(b, 1000); b.insert(b.end(), 40, 'n'); return b; }},
    {"program: 2.0 at the last parameter", true, [] { auto v = incomingValues(2); v[kParams - 1] = 2.0f; return programChunk(v); }},
    {"program: NaN at parameter 1", true, [] { auto v = incomingValues(2); v[1] = nan; return programChunk(v); }},
    {"program: -0.5 at parameter 0", true, [] { auto v = incomingValues(2); v[0] = -0.5f; return programChunk(v); }},
    {"program: one value missing", true, [] { auto v = incomingValues(2); v.pop_back(); return programChunk(v); }},
    {"program: garbage behind the magic", true, [] { return garbageBehind(magicOnly(), 80); }},
    {"program: garbage behind the header", true, [] { return garbageBehind(header(), 80); }},
    {"bank: first byte not 0x0B", false, [] { Bytes b = bankChunk(); b[0] = 0x0C; return b; }},
    {"bank: version 1", false, [] { Bytes b = bankChunk(); b[4] = 1; return b; }},
    {"bank: a program chunk", false, [] { return programChunk(); }},
    {"bank: count 3, two records", false, [] { return bankChunk(3, 2); }},
    {"bank: count 0xFFFFFFFF, two records", false, [] { return bankChunk(0xFFFFFFFF, 2); }},
    {"bank: record 1 name length 0xFFFFFFFF", false, [] {
         Bytes b = header();
         le32(b, 3);
         record(b, incomingNames[0], incomingValues(0));
         le32(b, 0xFFFFFFFF);
         b.insert(b.end(), 60, 'n');
         return b;
     }},
    {"bank: 2.0 in record 2", false, [] { return bankWithValue(2, 3, 2.0f); }},
    {"bank: NaN in record 1", false, [] { return bankWithValue(1, 0, nan); }},
    {"bank: garbage behind the magic", false, [] { return garbageBehind(magicOnly(), 120); }},
    {"bank: garbage behind the header", false, [] { return garbageBehind(header(), 120); }},
};

class RefusedChunkFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(RefusedChunkFault, ChangesNothing)
{
    const FaultCase& c = GetParam();
    Instance twin;
    prepare(twin);
    Instance inst;
    prepare(inst);
    EXPECT_EQ(inst.host.setChunk(c.make(), c.program), 0);
    EXPECT_EQ(capture(inst), capture(twin));
    // And the instance still takes a sound chunk afterwards.
    EXPECT_EQ(inst.host.setChunk(programChunk(), true), 1);
    EXPECT_EQ(capture(inst).names[2], "Xefault");
}

INSTANTIATE_TEST_SUITE_P(Faults, RefusedChunkFault, ::testing::ValuesIn(faults));

} // namespace
} // namespace vsttest
