// Set-up calls from two host threads at the same moment, as DAWs make them when one thread
// configures the plug-in while another changes its channels, each round followed by one
// audio block. Every host channel has a guard behind it that the plug-in must never touch.
// Run natively, under AddressSanitizer, under both ThreadSanitizers and as the DLL under Wine.
#include "support/plugin_fixture.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

using namespace kestrunetest;

namespace {

constexpr int kFrames = 512;
constexpr int kGuard = 512;
constexpr float kGuardValue = -1234.5f;
// Whichever comes first: the rounds, or the time (a slow build makes fewer rounds). The first
// kMinRounds are made whatever the time, so a loaded machine still runs a real test.
constexpr int kRounds = 20000;
constexpr int kMinRounds = 200;
constexpr auto kTimeBound = std::chrono::seconds(3);

// Two host threads wait for the start of each round, make one call each and report; the
// test's thread then makes the round's audio callback.
class TwoSetupThreads
{
public:
    explicit TwoSetupThreads(vsthost::Host& host) : host_(host)
    {
        a_ = std::thread([this] { run([this](int round) { configure(round); }); });
        b_ = std::thread([this] { run([this](int round) { changeChannels(round); }); });
    }
    ~TwoSetupThreads()
    {
        stop_.store(true, std::memory_order_release);
        a_.join();
        b_.join();
    }

    // Both threads make their calls for this round; answers when both are through.
    void round(int n)
    {
        round_.store(n, std::memory_order_release);
        while (done_.load(std::memory_order_acquire) < 2 * n)
            std::this_thread::yield();
    }

private:
    template <typename Call>
    void run(Call call)
    {
        for (int seen = 0;;) {
            int n;
            while ((n = round_.load(std::memory_order_acquire)) == seen) {
                if (stop_.load(std::memory_order_acquire))
                    return;
                std::this_thread::yield();
            }
            seen = n;
            call(n);
            done_.fetch_add(1, std::memory_order_acq_rel);
        }
    }

    void configure(int round)
    {
        switch (round % 3) {
        case 0:
            host_.setSampleRate(round % 2 ? 48000.0f : 44100.0f);
            break;
        case 1:
            host_.setBlockSize(kFrames);
            break;
        default:
            host_.suspend();
            break;
        }
    }

    void changeChannels(int round)
    {
        const int32_t n = round % 2 ? 1 : 2;
        host_.setSpeakerArrangement(n, n);
    }

    vsthost::Host& host_;
    std::atomic<int> round_{0};
    std::atomic<int> done_{0};
    std::atomic<bool> stop_{false};
    std::thread a_;
    std::thread b_;
};

// kFrames samples of each channel (a tone, or silence), then its guard.
Channels guarded(bool tone)
{
    Channels c(2, std::vector<float>(kFrames + kGuard, kGuardValue));
    for (auto& ch : c)
        for (int i = 0; i < kFrames; ++i)
            ch[size_t(i)] = tone ? 0.3f * std::sin(0.05f * float(i)) : 0.0f;
    return c;
}

bool guardsIntact(const Channels& c)
{
    for (const auto& ch : c)
        for (int i = kFrames; i < kFrames + kGuard; ++i)
            if (std::memcmp(&ch[size_t(i)], &kGuardValue, sizeof(float)) != 0)
                return false;
    return true;
}

TEST(SetupThreads, NeverOutsideTheHostsBuffers)
{
    Plugin plugin(library(), 44100, kFrames);
    vsthost::Host& host = plugin.host;
    host.setRecording(false);
    Channels in = guarded(true);
    Channels out = guarded(false);

    int rounds = 0;
    int intoAGuard = 0;
    {
        TwoSetupThreads threads(host);
        const auto start = std::chrono::steady_clock::now();
        while (rounds < kRounds &&
               (rounds < kMinRounds || std::chrono::steady_clock::now() - start < kTimeBound)) {
            threads.round(++rounds);
            host.processReplacing(in, out, kFrames);
            if (!guardsIntact(in) || !guardsIntact(out)) {
                ++intoAGuard;
                in = guarded(true);
                out = guarded(false);
            }
        }
    }
    RecordProperty("rounds", rounds);
    RecordProperty("roundsWritingIntoAGuard", intoAGuard);
    EXPECT_EQ(intoAGuard, 0) << "rounds writing into a guard, of " << rounds;

    // Whatever the order of the last two calls, the instance still processes.
    host.setSpeakerArrangement(2, 2);
    host.processReplacing(in, out, kFrames);
    EXPECT_TRUE(guardsIntact(in) && guardsIntact(out));
    for (const auto& ch : out)
        for (int i = 0; i < kFrames; ++i)
            ASSERT_TRUE(std::isfinite(ch[size_t(i)])) << i;
}

} // namespace
