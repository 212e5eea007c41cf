// One instance driven from three threads at once, the way hosts do: a set-up thread
// (dispatcher set-up, programs, chunks, editor), an audio thread (MIDI and the three
// audio callbacks) and a parameter thread (automation reads and writes, texts).
// Run under ThreadSanitizer by the CI.

#include "testclient.h"

#include "support/heapuse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vsttest {
namespace {

using namespace vexal;

constexpr int kIterations = 2500;
constexpr int kMaxBlock = 1500;

struct FinalSetup
{
    float sampleRate = 44100.0f;
    int blockSize = 128;
    int inputs = 2;
    int outputs = 2;
};

FinalSetup runSetupThread(Instance& inst)
{
    std::mt19937 rng(11);
    const float rates[] = {22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f};
    const int blocks[] = {32, 64, 128, 256, 512, 1024, 2048};
    FinalSetup state;
    for (int i = 0; i < kIterations; ++i) {
        switch (rng() % 9) {
        case 0:
            state.sampleRate = rates[rng() % std::size(rates)];
            inst.host.setSampleRate(state.sampleRate);
            break;
        case 1:
            state.blockSize = blocks[rng() % std::size(blocks)];
            inst.host.setBlockSize(state.blockSize);
            break;
        case 2:
            inst.host.suspend();
            inst.host.resume();
            break;
        case 3:
            state.inputs = int(rng() % 3);
            state.outputs = int(rng() % 3);
            inst.host.setSpeakerArrangement(state.inputs, state.outputs);
            break;
        case 4:
            inst.host.dispatch(effSetProgram, 0, intptr_t(rng() % 3));
            break;
        case 5: {
            const auto chunk = inst.host.getChunk(true);
            EXPECT_EQ(inst.host.setChunk(chunk.bytes, true), 1);
            break;
        }
        case 6: {
            const auto chunk = inst.host.getChunk(false);
            EXPECT_EQ(inst.host.setChunk(chunk.bytes, false), 1);
            break;
        }
        case 7: {
            ERect* rect = nullptr;
            inst.host.dispatch(effEditGetRect, 0, 0, &rect);
            int parent = 0;
            inst.host.dispatch(effEditOpen, 0, 0, &parent);
            inst.host.dispatch(effEditClose);
            break;
        }
        default:
            inst.host.text(effGetProgramName);
            break;
        }
    }
    return state;
}

struct AudioTotals
{
    int64_t frames = 0;
    int64_t midi = 0;
};

AudioTotals runAudioThread(Instance& inst)
{
    std::mt19937 rng(22);
    auto in = channels(2, kMaxBlock, 0.1f, 1e-4f);
    auto out = channels(2, kMaxBlock);
    auto din = doubleChannels(2, kMaxBlock, 0.2, 1e-4);
    auto dout = doubleChannels(2, kMaxBlock);
    AudioTotals totals;
    for (int i = 0; i < kIterations; ++i) {
        if (i % 4 == 0) {
            std::vector<VstMidiEvent> midi;
            const int count = int(rng() % 40);
            for (int k = 0; k < count; ++k)
                midi.push_back(vsthost::Host::midiEvent(k, 0x90, uint8_t(k), 100));
            inst.host.sendMidi(midi);
            totals.midi += count;
        }
        const int frames = 1 + int(rng() % kMaxBlock);
        switch (rng() % 3) {
        case 0:
            inst.host.processReplacing(in, out, frames);
            break;
        case 1:
            inst.host.process(in, out, frames);
            break;
        default:
            inst.host.processDoubleReplacing(din, dout, frames);
            break;
        }
        totals.frames += frames;
    }
    return totals;
}

void runParameterThread(Instance& inst)
{
    std::mt19937 rng(33);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    const int n = inst.host.effect()->numParams;
    for (int i = 0; i < kIterations; ++i) {
        const int index = int(rng() % uint32_t(n));
        inst.host.setParameter(index, value(rng));
        const float v = inst.host.getParameter(index);
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
        if (i % 5 == 0) {
            char text[] = "0.5";
            inst.host.dispatch(effString2Parameter, index, 0, text);
            inst.host.text(effGetParamDisplay, index, 16);
        }
    }
}

TEST(Hammer, SetupAudioAndParameterThreadsAtOnce)
{
    Config config;
    config.journal->setRecording(false);
    Instance inst(config);

    FinalSetup finalSetup;
    AudioTotals totals;
    std::thread setup([&] { finalSetup = runSetupThread(inst); });
    std::thread audio([&] { totals = runAudioThread(inst); });
    std::thread params([&] { runParameterThread(inst); });
    setup.join();
    audio.join();
    params.join();

    // The last set-up reaches the audio side at the next block. (A message pushed while
    // another thread's push is still under way can be taken one callback later, so the
    // totals are compared after this block.)
    inst.journal().setRecording(true);
    inst.host.suspend();
    auto in = channels(2, 64, 0.3f);
    auto out = channels(2, 64, -9.0f);
    inst.host.processReplacing(in, out, 64);

    // Every host frame went through the client once, and every MIDI event arrived: the
    // audio thread never drops what it pushes itself.
    EXPECT_EQ(inst.journal().processedFrames, totals.frames + 64);
    EXPECT_EQ(inst.journal().midiEvents, totals.midi);
    EXPECT_EQ(inst.vst().droppedMidiEvents(), 0u);

    const auto r = inst.journal().eventsOf(Event::reset);
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back().sampleRate, double(finalSetup.sampleRate));
    EXPECT_EQ(r.back().frames, std::min(finalSetup.blockSize, 512));
    EXPECT_EQ(r.back().numInputs, finalSetup.inputs);
    EXPECT_EQ(r.back().numOutputs, finalSetup.outputs);
    for (int ch = 0; ch < 2; ++ch) {
        const float in0 = finalSetup.inputs > 0 ? in[size_t(ch % finalSetup.inputs)][0] : 0.0f;
        EXPECT_EQ(out[size_t(ch)][0], ch < finalSetup.outputs ? expectedOutput(in0, ch) : -9.0f) << ch;
    }
}

// A name the writer below can have left: a factory name or one of its own.
bool knownProgramName(const std::string& name)
{
    if (name == "First" || name == "Second" || name == "Third")
        return true;
    const std::string prefix = "Renamed ";
    if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size())
        return false;
    return name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

// Hosts save and restore programs from one thread while another shows their names.
TEST(BankThreads, ProgramChangesWhileAnotherThreadReadsNamesAndChunks)
{
    constexpr int kRounds = 3000;
    Instance inst;
    const auto bankChunk = inst.host.getChunk(false).bytes;
    inst.host.dispatch(effSetProgram, 0, 1);
    const auto programChunk = inst.host.getChunk(true).bytes;
    ASSERT_FALSE(bankChunk.empty());
    ASSERT_FALSE(programChunk.empty());
    Instance checker; // reads back what the other thread was handed

    std::thread writer([&] {
        for (int i = 0; i < kRounds; ++i) {
            switch (i % 4) {
            case 0:
                inst.host.dispatch(effSetProgram, 0, intptr_t(i % 3));
                break;
            case 1:
                EXPECT_EQ(inst.host.setChunk(bankChunk, false), 1);
                break;
            case 2:
                EXPECT_EQ(inst.host.setChunk(programChunk, true), 1);
                break;
            default: {
                std::string name = "Renamed " + std::to_string(i);
                inst.host.dispatch(effSetProgramName, 0, 0, name.data());
                break;
            }
            }
        }
    });
    std::thread reader([&] {
        for (int i = 0; i < kRounds; ++i) {
            const std::string current = inst.host.text(effGetProgramName, 0, 24);
            EXPECT_TRUE(knownProgramName(current)) << current;
            const std::string indexed = inst.host.text(effGetProgramNameIndexed, i % 3, 24);
            EXPECT_TRUE(knownProgramName(indexed)) << indexed;
            if (i % 10 == 0) {
                const bool program = i % 20 == 0;
                const auto chunk = inst.host.getChunk(program);
                EXPECT_EQ(checker.host.setChunk(chunk.bytes, program), 1);
            }
        }
    });
    writer.join();
    reader.join();

    // Afterwards the bank is what the last calls left.
    inst.host.dispatch(effSetProgram, 0, 2);
    EXPECT_EQ(inst.host.dispatch(effGetProgram), 2);
    EXPECT_EQ(inst.host.setChunk(bankChunk, false), 1);
    EXPECT_EQ(inst.host.text(effGetProgramNameIndexed, 2, 24), "Third");
}

// Threads that wait for each other at the end of every round.
class Rendezvous
{
public:
    explicit Rendezvous(int threads) : threads_(threads) {}
    void arriveAndWait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const uint64_t round = round_;
        if (++arrived_ == threads_) {
            arrived_ = 0;
            ++round_;
            wake_.notify_all();
            return;
        }
        wake_.wait(lock, [&] { return round_ != round; });
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    const int threads_;
    int arrived_ = 0;
    uint64_t round_ = 0;
};

// An autosave on one thread and an undo point on another: the block each thread was handed
// stays unchanged while the others save, up to the last check before it saves again (fewer
// than kKeptChunks saves of its kind come between, with up to eight threads).
TEST(BankThreads, ASavedBlockStaysTheSaversWhileOtherThreadsSave)
{
    constexpr int kRounds = 150;
    struct Case
    {
        const char* what;
        int threads;
        int programSavers; // threads 0 .. programSavers-1 save the program, the others the bank
    };
    const Case cases[] = {
        {"two threads saving the program", 2, 2},
        {"two threads saving the bank", 2, 0},
        {"four threads saving both kinds", 4, 2},
        {"eight threads saving the program", 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance inst;
        Instance checker; // loads what each thread was handed
        const int numParams = inst.host.effect()->numParams;
        Rendezvous rendezvous(c.threads);
        std::vector<int> changed(size_t(c.threads), 0);
        std::vector<int> refused(size_t(c.threads), 0);
        std::vector<std::thread> savers;
        for (int t = 0; t < c.threads; ++t)
            savers.emplace_back([&, t] {
                const bool program = t < c.programSavers;
                auto unchanged = [](const vsthost::Host::Chunk& chunk) {
                    return std::memcmp(chunk.address, chunk.bytes.data(), chunk.bytes.size()) == 0;
                };
                vsthost::Host::Chunk previous;
                for (int round = 0; round < kRounds; ++round) {
                    // Every save differs from the one before it: the current program's
                    // record holds the live values.
                    inst.host.setParameter(t % numParams, float((round * c.threads + t) % 97) / 96.0f);
                    // Other threads may have saved again since the check after the rendezvous.
                    if (previous.address && !unchanged(previous))
                        ++changed[size_t(t)];
                    const vsthost::Host::Chunk chunk = inst.host.getChunk(program);
                    if (round % 10 == 0 && checker.host.setChunk(chunk.bytes, program) != 1)
                        ++refused[size_t(t)];
                    // Every other thread has saved since this one did.
                    rendezvous.arriveAndWait();
                    if (!unchanged(chunk))
                        ++changed[size_t(t)];
                    previous = chunk;
                }
            });
        for (std::thread& saver : savers)
            saver.join();
        for (int t = 0; t < c.threads; ++t) {
            EXPECT_EQ(changed[size_t(t)], 0) << "thread " << t;
            EXPECT_EQ(refused[size_t(t)], 0) << "thread " << t;
        }
    }
}

// Bytes of a handed-out block that differ now from what the host copied at once.
size_t changedBytes(const vsthost::Host::Chunk& chunk)
{
    const auto* now = static_cast<const uint8_t*>(chunk.address);
    size_t changed = 0;
    for (size_t i = 0; i < chunk.bytes.size(); ++i)
        changed += now[i] != chunk.bytes[i] ? 1 : 0;
    return changed;
}

// A host saves on a short-lived worker, hands the block on and the worker ends; another
// thread writes it out while new workers save. On Linux a new thread may take the id of one
// that ended. Every block stays as it was handed out until kKeptChunks later blocks of its
// kind have been made, whichever threads made them.
TEST(BankThreads, ShortLivedThreadsSaveAndEndWhileAnotherReadsTheirBlocks)
{
    constexpr int kRounds = 80;
    constexpr size_t kKept = VSTClient::kKeptChunks;
    enum class Kinds { program, bank, both };
    const struct
    {
        const char* what;
        Kinds kinds;
    } cases[] = {{"program blocks", Kinds::program}, {"bank blocks", Kinds::bank}, {"both kinds in turn", Kinds::both}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Instance inst;
        const int numParams = inst.host.effect()->numParams;

        // Every block handed out so far, by kind (bank, program), oldest first.
        std::mutex handedMutex;
        std::vector<vsthost::Host::Chunk> handed[2];
        struct Newest
        {
            int kind;
            size_t index;
            vsthost::Host::Chunk chunk;
        };
        // The newest `count` blocks of each kind, copied out under the lock.
        auto newest = [&](size_t count) {
            std::lock_guard<std::mutex> lock(handedMutex);
            std::vector<Newest> blocks;
            for (int kind = 0; kind < 2; ++kind)
                for (size_t i = handed[kind].size() - std::min(count, handed[kind].size()); i < handed[kind].size(); ++i)
                    blocks.push_back({kind, i, handed[kind][i]});
            return blocks;
        };

        Rendezvous rendezvous(2);
        std::set<std::pair<int, size_t>> changedBlocks;
        size_t bytesChanged = 0;
        auto check = [&](size_t count) {
            for (const Newest& block : newest(count)) {
                const size_t changed = changedBytes(block.chunk);
                if (changed > 0 && changedBlocks.insert({block.kind, block.index}).second)
                    bytesChanged += changed;
            }
        };
        std::thread reader([&] {
            for (int round = 0; round < kRounds; ++round) {
                rendezvous.arriveAndWait(); // a new worker saves now
                check(kKept - 1);
                rendezvous.arriveAndWait(); // it has ended
                check(kKept);
            }
        });
        int sameIdAsTheLastWorker = 0;
        std::thread::id lastWorker;
        for (int round = 0; round < kRounds; ++round) {
            rendezvous.arriveAndWait();
            const bool program = c.kinds == Kinds::program || (c.kinds == Kinds::both && round % 2 == 0);
            vsthost::Host::Chunk chunk;
            std::thread::id id;
            std::thread worker([&] {
                id = std::this_thread::get_id();
                // Every save differs from the one before it.
                inst.host.setParameter(round % numParams, float(round % 89) / 88.0f);
                chunk = inst.host.getChunk(program);
            });
            worker.join();
            sameIdAsTheLastWorker += id == lastWorker ? 1 : 0;
            lastWorker = id;
            EXPECT_GT(chunk.size, 0);
            {
                std::lock_guard<std::mutex> lock(handedMutex);
                handed[program ? 1 : 0].push_back(std::move(chunk));
            }
            rendezvous.arriveAndWait();
        }
        reader.join();
        EXPECT_EQ(changedBlocks.size(), 0u) << bytesChanged << " bytes changed in them; " << sameIdAsTheLastWorker
                                             << " of " << kRounds << " workers had the id of the one before";
    }
}

// A host that saves from changing pool threads all session: what the plug-in keeps does not
// grow with the number of threads that ever saved.
TEST(BankMemory, TenThousandThreadsSavingOnceEachKeepItBounded)
{
    constexpr int kThreads = 10000;
    constexpr int kAtOnce = 4;
    Config config;
    config.journal->setRecording(false);
    // Blocks of about the plug-in's own sizes.
    config.programs = {std::string(300, 'a'), std::string(300, 'b'), std::string(300, 'c')};
    Instance inst(config);
    inst.host.setRecording(false);
    const size_t programSize = inst.host.getChunk(true).bytes.size();
    const size_t bankSize = inst.host.getChunk(false).bytes.size();
    auto saveOnThreads = [&](int threads) {
        for (int first = 0; first < threads; first += kAtOnce) {
            std::vector<std::thread> batch;
            for (int t = first; t < std::min(first + kAtOnce, threads); ++t)
                batch.emplace_back([&inst, t] { EXPECT_GT(inst.host.getChunk(t % 2 == 0).size, 0); });
            for (std::thread& thread : batch)
                thread.join();
        }
    };
    // Every block the plug-in may keep is made: from here on each save takes an old one's place.
    saveOnThreads(int(4 * VSTClient::kKeptChunks));
    const size_t before = testsupport::heapBytesInUse();
    saveOnThreads(kThreads);
    const size_t after = testsupport::heapBytesInUse();
    const long long grown = (long long)after - (long long)before;
    std::printf("heap after %d threads saved once each: %+lld bytes (blocks of %zu and %zu bytes)\n", kThreads, grown,
                programSize, bankSize);
    // Nothing grows with the number of threads: less than the kept blocks themselves take,
    // and room for the allocator's own records (an arena for threads that ran at once).
    constexpr long long kAllocatorSlack = 64 * 1024;
    EXPECT_LT(grown, (long long)(VSTClient::kKeptChunks * (programSize + bankSize)) + kAllocatorSlack);
}

} // namespace
} // namespace vsttest
