// Parameters shared between threads: the editor's thread changes the listener lists
// while host threads write values and notify. Run under ThreadSanitizer in CI.

#include "support/testclient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace testsupport;

namespace {

// Counts each callback with relaxed atomics, since the totals are read only after the threads are
// joined. When given a parameter, it also counts calls that name any other one.
class CountingListener : public vexal::IParameterListener
{
public:
    explicit CountingListener(const vexal::Parameter* expected = nullptr) : expected_(expected) {}

    void onParameterChanged(vexal::Parameter& p) override
    {
        if (expected_ && &p != expected_)
            wrongParameter.fetch_add(1, std::memory_order_relaxed);
        changes.fetch_add(1, std::memory_order_relaxed);
    }
    void onBeginParameterEdit(vexal::Parameter&) override { begins.fetch_add(1, std::memory_order_relaxed); }
    void onEndParameterEdit(vexal::Parameter&) override { ends.fetch_add(1, std::memory_order_relaxed); }

    std::atomic<int> changes{0};
    std::atomic<int> begins{0};
    std::atomic<int> ends{0};
    std::atomic<int> wrongParameter{0};

private:
    // Null turns the wrong-parameter check off; the churn array is built that way through the
    // default argument.
    const vexal::Parameter* expected_;
};

// Counts automation calls; it is called from the writing threads concurrently.
class CountingHost : public vexal::IHostCommand
{
public:
    void beginParamEdit(int) override { begins.fetch_add(1); }
    // The writers here send only clamped extremes, so any automation value other than 0 or 1
    // counts as bad.
    void paramAutomate(int, float v) override
    {
        if (!(v == 0.0f || v == 1.0f))
            badValues.fetch_add(1);
        automates.fetch_add(1);
    }
    void endParamEdit(int) override { ends.fetch_add(1); }
    // Resizing plays no part in these tests, so the request is refused.
    bool requestResize(int, int) override { return false; }
    vexal::DAW getDAW() override { return vexal::DAW::unknown; }

    std::atomic<int> begins{0}, automates{0}, ends{0}, badValues{0};
};

TEST(ParameterThreads, ListenerChangesDuringNotificationsLoseNothing)
{
    auto client = vexal::makeClient<TestClient>(ClientSetup{});
    vexal::LinearFloatParameter p(*client, 0, "Freq", "Hz", 20, 300, 20);

    // stableFirst and stableLast surround the slots the churners take, so the list is edited
    // between them while notifications walk it.
    CountingListener stableFirst(&p), stableLast(&p);
    p.addListener(&stableFirst);
    constexpr int churners = 8;
    CountingListener churn[churners];
    p.addListener(&stableLast);

    constexpr int writes = 20000;
    constexpr int edits = 4000;
    // Every thread spins on go so that all start together and overlap as much as possible.
    std::atomic<bool> go{false};

    auto writer = [&](double n) {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < writes; ++i)
            p.setFromHost(n);
    };
    // Two editor threads, each adding and removing its own half of the churners.
    auto editor = [&](int first) {
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < edits; ++i) {
            // With first set to 0 or 4 and i % 4, one editor uses churn[0..3] and the other
            // churn[4..7], so no listener is shared. Each listener is added twice and removed
            // twice, leaving none behind.
            CountingListener& l = churn[first + i % (churners / 2)];
            p.addListener(&l);
            p.addListener(&l);
            p.removeListener(&l);
            p.removeListener(&l);
        }
    };

    std::thread w1(writer, 0.0), w2(writer, 1.0), e1(editor, 0), e2(editor, churners / 2);
    go.store(true);
    w1.join();
    w2.join();
    e1.join();
    e2.join();

    // Each of the two writers notifies once per write, so each stable listener must see 2 * 20000
    // = 40000 changes.
    EXPECT_EQ(stableFirst.changes.load(), 2 * writes);
    EXPECT_EQ(stableLast.changes.load(), 2 * writes);
    EXPECT_EQ(stableFirst.wrongParameter.load() + stableLast.wrongParameter.load(), 0);
    for (const CountingListener& l : churn)
        EXPECT_LE(l.changes.load(), 2 * 2 * writes); // registered at most twice per notification
    // Once both editors finish, every churner is gone and the two stable listeners remain in their
    // original order.
    EXPECT_EQ(p.listeners(), (std::vector<vexal::IParameterListener*>{&stableFirst, &stableLast}));
    double v = p.value();
    // The writers send 0 and 1, so the last stored value is either the minimum 20 or the maximum
    // 300.
    EXPECT_TRUE(v == 20.0 || v == 300.0) << v;
}

// One GUI thread, one host thread and one reader run at once. All written values are extremes, so
// reading any other value counts as torn.
TEST(ParameterThreads, ConcurrentWritersAndReadersSeeOnlyWholeValues)
{
    CountingHost host;
    auto client = vexal::makeClient<TestClient>(ClientSetup{});
    client->setHostCommand(&host);
    vexal::LinearFloatParameter p(*client, 0, "Freq", "Hz", 20, 300, 20);
    CountingListener listener(&p);
    p.addListener(&listener);

    constexpr int rounds = 20000;
    std::atomic<int> torn{0};
    std::atomic<bool> go{false};
    auto gui = [&] {
        while (!go.load())
            std::this_thread::yield();
        // A single edit bracket around all GUI writes should give exactly one begin and one end at
        // both the host and the listener.
        p.beginParamEdit();
        for (int i = 0; i < rounds; ++i)
            p.setFromGUI(i % 2 ? 1e9 : -1e9); // clamped to 300 and 20
        p.endParamEdit();
    };
    auto hostWriter = [&] {
        while (!go.load())
            std::this_thread::yield();
        // Host writes notify listeners but do not automate, so host.automates counts only the GUI
        // rounds.
        for (int i = 0; i < rounds; ++i)
            p.setFromHost(i % 2 ? 0.0 : 1.0);
    };
    auto reader = [&] {
        while (!go.load())
            std::this_thread::yield();
        char text[8];
        for (int i = 0; i < rounds; ++i) {
            double v = p.value();
            if (v != 20.0 && v != 300.0)
                torn.fetch_add(1);
            double n = p.getForHost();
            if (n != 0.0 && n != 1.0)
                torn.fetch_add(1);
            // Text output also runs alongside the writers; its content is not checked.
            p.toDisplayN(text, sizeof text);
        }
    };
    std::thread t1(gui), t2(hostWriter), t3(reader);
    go.store(true);
    t1.join();
    t2.join();
    t3.join();

    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(host.automates.load(), rounds);
    EXPECT_EQ(host.badValues.load(), 0);
    EXPECT_EQ(host.begins.load(), 1);
    EXPECT_EQ(host.ends.load(), 1);
    // Both writer threads notify on each round, giving 2 * 20000 changes.
    EXPECT_EQ(listener.changes.load(), 2 * rounds);
    EXPECT_EQ(listener.begins.load(), 1);
    EXPECT_EQ(listener.ends.load(), 1);
}

} // namespace
