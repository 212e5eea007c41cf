// The built plug-in, loaded through its exported entry, driven the way hosts drive it: two
// threads calling the dispatcher at once (a set-up thread, and a host GUI thread reading
// texts and saving chunks) while an audio thread processes and automates. Run under both
// ThreadSanitizers by the CI.
#include "support/plugin_fixture.h"

#include "source/kestrune.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

using namespace kestrunetest;
using namespace kestrune;

namespace {

constexpr int kRounds = 600;
constexpr int kMaxFrames = 256; // no block size below this is ever set

bool allFinite(const Channels& c, int frames)
{
    for (const auto& ch : c)
        for (int i = 0; i < frames; ++i)
            if (!std::isfinite(ch[size_t(i)]))
                return false;
    return true;
}

void setupThread(vsthost::Host& host, const std::vector<uint8_t>& bankChunk, const std::vector<uint8_t>& programChunk)
{
    std::mt19937 rng(5);
    const float rates[] = {44100.0f, 48000.0f, 96000.0f};
    const intptr_t blocks[] = {256, 512, 1024};
    for (int i = 0; i < kRounds; ++i) {
        switch (rng() % 6) {
        case 0:
            host.setSampleRate(rates[rng() % std::size(rates)]);
            break;
        case 1:
            host.setBlockSize(blocks[rng() % std::size(blocks)]);
            break;
        case 2:
            host.suspend();
            host.resume();
            break;
        case 3:
            host.dispatch(vexal::effSetProgram, 0, intptr_t(rng() % 3));
            break;
        case 4:
            EXPECT_EQ(host.setChunk(programChunk, true), 1);
            break;
        default:
            EXPECT_EQ(host.setChunk(bankChunk, false), 1);
            break;
        }
    }
}

// What a host's GUI thread does meanwhile: shows the parameters and programs and saves the
// project, each saved chunk checked by loading it into a second instance.
void viewThread(vsthost::Host& host, vsthost::Host& checker)
{
    const int params = host.effect()->numParams;
    for (int i = 0; i < kRounds; ++i) {
        const int index = i % params;
        EXPECT_FALSE(host.paramName(index).empty()) << index;
        host.paramDisplay(index);
        host.paramLabel(index);
        host.programName(i % 3);
        host.text(vexal::effGetProgramName);
        const intptr_t program = host.dispatch(vexal::effGetProgram);
        EXPECT_GE(program, 0);
        EXPECT_LT(program, host.effect()->numPrograms);
        if (i % 8 == 0) {
            const bool one = i % 16 == 0;
            const auto chunk = host.getChunk(one);
            ASSERT_FALSE(chunk.bytes.empty());
            EXPECT_EQ(checker.setChunk(chunk.bytes, one), 1);
        }
    }
}

struct AudioResult
{
    int blocks = 0;
    int nonFiniteBlocks = 0;
    int parametersOutOfRange = 0;
};

AudioResult audioThread(vsthost::Host& host)
{
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    Channels in(2, std::vector<float>(kMaxFrames));
    Channels out(2, std::vector<float>(kMaxFrames));
    std::vector<std::vector<double>> din(2, std::vector<double>(kMaxFrames));
    std::vector<std::vector<double>> dout(2, std::vector<double>(kMaxFrames));
    double phase = 0;
    AudioResult result;
    for (int i = 0; i < kRounds * 4; ++i) {
        const int frames = 1 + int(rng() % kMaxFrames);
        for (int k = 0; k < frames; ++k) {
            phase += 2 * std::numbers::pi * 180.0 / 44100.0;
            in[0][size_t(k)] = in[1][size_t(k)] = float(0.3 * std::sin(phase) + 0.1 * std::sin(2 * phase));
            din[0][size_t(k)] = din[1][size_t(k)] = double(in[0][size_t(k)]);
        }
        bool finite = true;
        switch (rng() % 3) {
        case 0:
            host.processReplacing(in, out, frames);
            finite = allFinite(out, frames);
            break;
        case 1:
            for (auto& c : out)
                std::fill(c.begin(), c.end(), 0.0f);
            host.process(in, out, frames);
            finite = allFinite(out, frames);
            break;
        default:
            host.processDoubleReplacing(din, dout, frames);
            for (const auto& c : dout)
                for (int k = 0; k < frames; ++k)
                    finite = finite && std::isfinite(c[size_t(k)]);
            break;
        }
        ++result.blocks;
        result.nonFiniteBlocks += finite ? 0 : 1;
        // Hosts send automation from the audio thread.
        const int index = int(rng() % uint32_t(paramCount));
        host.setParameter(index, value(rng));
        const float v = host.getParameter(index);
        result.parametersOutOfRange += (v >= 0.0f && v <= 1.0f) ? 0 : 1;
    }
    return result;
}

// An instance the threads share, and a second one that checks what the first saves;
// neither keeps a record of its host calls.
class PluginThreads : public ::testing::Test
{
protected:
    PluginThreads()
    {
        host.setRecording(false);
        checker.host.setRecording(false);
    }

    PluginLibrary lib;
    Plugin plugin{lib, 44100, 512};
    Plugin checker{lib, 44100, 512};
    vsthost::Host& host = plugin.host;
};

TEST_F(PluginThreads, TwoDispatcherThreadsAndAnAudioThread)
{
    const auto bankChunk = host.getChunk(false).bytes;
    host.dispatch(vexal::effSetProgram, 0, 1);
    const auto programChunk = host.getChunk(true).bytes;
    ASSERT_FALSE(bankChunk.empty());
    ASSERT_FALSE(programChunk.empty());

    AudioResult audio;
    std::thread setup([&] { setupThread(host, bankChunk, programChunk); });
    std::thread view([&] { viewThread(host, checker.host); });
    std::thread dsp([&] { audio = audioThread(host); });
    setup.join();
    view.join();
    dsp.join();

    EXPECT_EQ(audio.blocks, kRounds * 4);
    EXPECT_EQ(audio.nonFiniteBlocks, 0);
    EXPECT_EQ(audio.parametersOutOfRange, 0);

    // Afterwards, given the same bank and program, it holds and processes the same as an
    // instance that never saw the other threads.
    Plugin fresh(lib, 44100, 512);
    for (vsthost::Host* h : {&host, &fresh.host}) {
        ASSERT_EQ(h->setChunk(bankChunk, false), 1);
        h->dispatch(vexal::effSetProgram, 0, 1);
        ASSERT_EQ(h->setChunk(programChunk, true), 1);
        h->setSampleRate(44100.0f);
        h->setBlockSize(512);
        h->suspend();
        h->resume();
    }
    EXPECT_EQ(host.getChunk(false).bytes, fresh.host.getChunk(false).bytes);
    for (int i = 0; i < paramCount; ++i)
        EXPECT_EQ(host.getParameter(i), fresh.host.getParameter(i)) << i;
    Channels tone(2, sine(180.0, 0.3, 512 * 40));
    EXPECT_EQ(plugin.run(tone, 2), fresh.run(tone, 2));
}

// A host saves the project while automation runs on another thread. Every chunk is whole
// and loads, and each value of the current program is one that the host sent.
TEST_F(PluginThreads, AChunkSavedWhileAutomationRunsIsWholeAndHoldsSentValues)
{
    const float sent[2] = {0.25f, 0.75f};
    auto setAll = [&](float v) {
        for (int i = 0; i < paramCount; ++i)
            host.setParameter(i, v);
    };
    // The chunks with every parameter at one of the two values.
    std::vector<uint8_t> reference[2][2]; // [bank or program][value]
    for (int k = 0; k < 2; ++k) {
        setAll(sent[k]);
        reference[0][k] = host.getChunk(false).bytes;
        reference[1][k] = host.getChunk(true).bytes;
    }
    // Where the current program's values stand: after the name, which follows the header
    // (and in a bank the program count).
    auto valuesAt = [](const std::vector<uint8_t>& c, bool program) {
        const size_t at = program ? 16 : 20;
        return at + 4 + (size_t(c[at]) | size_t(c[at + 1]) << 8 | size_t(c[at + 2]) << 16 | size_t(c[at + 3]) << 24);
    };
    for (int program = 0; program < 2; ++program) {
        const auto& r = reference[program];
        ASSERT_EQ(r[0].size(), r[1].size());
        const size_t at = valuesAt(r[0], program);
        for (int i = 0; i < paramCount; ++i)
            ASSERT_NE(std::memcmp(&r[0][at + 4 * size_t(i)], &r[1][at + 4 * size_t(i)], 4), 0)
                << "the chunk does not hold parameter " << i << " as set";
    }

    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    std::thread automation([&] {
        for (int k = 0; !stop.load(); ++k) {
            setAll(sent[k % 2]);
            ++passes;
        }
    });
    while (passes.load() == 0)
        std::this_thread::yield();
    int mixed = 0;
    for (int round = 0; round < 2000; ++round) {
        const bool program = round % 2 == 1;
        const auto chunk = host.getChunk(program).bytes;
        const auto& r = reference[program];
        ASSERT_EQ(chunk.size(), r[0].size());
        const size_t at = valuesAt(chunk, program);
        ASSERT_EQ(at, valuesAt(r[0], program));
        const size_t end = at + 4 * size_t(paramCount);
        EXPECT_TRUE(std::equal(chunk.begin(), chunk.begin() + long(at), r[0].begin()));
        EXPECT_TRUE(std::equal(chunk.begin() + long(end), chunk.end(), r[0].begin() + long(end)));
        int fromFirst = 0;
        for (int i = 0; i < paramCount; ++i) {
            const uint8_t* v = &chunk[at + 4 * size_t(i)];
            const bool first = std::memcmp(v, &r[0][at + 4 * size_t(i)], 4) == 0;
            EXPECT_TRUE(first || std::memcmp(v, &r[1][at + 4 * size_t(i)], 4) == 0) << "parameter " << i;
            fromFirst += first ? 1 : 0;
        }
        mixed += fromFirst > 0 && fromFirst < paramCount ? 1 : 0;
        EXPECT_EQ(checker.host.setChunk(chunk, program), 1);
    }
    stop = true;
    automation.join();
    std::printf("chunks taken in the middle of a pass over the parameters: %d of 2000 (%d passes)\n", mixed,
                passes.load());
}

} // namespace
