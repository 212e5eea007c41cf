/*
 * Tests LockedQueue, a bounded FIFO ring whose capacity is set at construction. A failed pop
 * resets its output to a default item, and items come out in push order. The ring index wraps
 * modulo the capacity. On a full queue tryPushBack refuses while pushBack blocks until a pop frees
 * a place. Concurrent producers lose nothing and keep their own order.
 */
#include "nxm/core/queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace nxm;

struct Item
{
    int value = -1;
};

TEST(LockedQueue, EmptyPopGivesFalseAndInitialValue)
{
    LockedQueue<Item> q(4);
    Item x{42};
    EXPECT_FALSE(q.tryPopFront(x));
    // Even a failed pop assigns to x: the 42 is replaced by Item's default -1.
    EXPECT_EQ(x.value, -1);
}

TEST(LockedQueue, FifoOrder)
{
    LockedQueue<Item> q(4);
    q.pushBack({1});
    q.pushBack({2});
    Item x;
    ASSERT_TRUE(q.tryPopFront(x));
    EXPECT_EQ(x.value, 1);
    ASSERT_TRUE(q.tryPopFront(x));
    EXPECT_EQ(x.value, 2);
    EXPECT_FALSE(q.tryPopFront(x));
}

TEST(LockedQueue, WrapsAroundInOrder)
{
    LockedQueue<Item> q(256);
    Item x;
    for (int i = 0; i < 300; ++i) {
        q.pushBack({i});
        ASSERT_TRUE(q.tryPopFront(x));
        ASSERT_EQ(x.value, i);
    }
    // 300 pushes on 256 places go round the ring once, so the next index is 300 - 256 = 44.
    EXPECT_EQ(q.nextRingIndex(), 300u % 256u);
}

TEST(LockedQueue, FullQueueRefusesTryPushAndWaitsOnPush)
{
    LockedQueue<Item> q(256);
    for (int i = 0; i < 256; ++i)
        q.pushBack({i});
    EXPECT_FALSE(q.tryPushBack({999}));
    EXPECT_EQ(q.nextRingIndex(), 0u); // the ring is full: the next place is the first one's

    std::atomic<bool> pushed{false};
    std::thread producer([&] {
        q.pushBack({256});
        pushed = true;
    });
    // Gives the producer time to reach pushBack; with all 256 places taken it must still be
    // blocked after 50 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(pushed.load());
    Item x;
    ASSERT_TRUE(q.tryPopFront(x));
    EXPECT_EQ(x.value, 0);
    // Popping item 0 frees one place, so the blocked pushBack of 256 can finish and the join
    // returns.
    producer.join();
    EXPECT_TRUE(pushed.load());
    for (int i = 1; i <= 256; ++i) {
        ASSERT_TRUE(q.tryPopFront(x));
        ASSERT_EQ(x.value, i);
    }
    EXPECT_FALSE(q.tryPopFront(x));
}

TEST(LockedQueue, ManyProducersOneConsumerLoseNothing)
{
    // Eight places against 6000 items force producers to block and the ring to wrap many times.
    LockedQueue<Item> q(8);
    constexpr int kPerProducer = 2000;
    std::vector<std::thread> producers;
    for (int p = 0; p < 3; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i)
                q.pushBack({p * kPerProducer + i});
        });
    std::vector<int> lastSeen(3, -1);
    int received = 0;
    Item x;
    while (received < 3 * kPerProducer) {
        if (!q.tryPopFront(x)) {
            std::this_thread::yield();
            continue;
        }
        // Values p*2000 to p*2000+1999 belong to producer p, so integer division recovers the
        // producer.
        int p = x.value / kPerProducer;
        ASSERT_GT(x.value, lastSeen[p]); // each producer's order is kept
        lastSeen[p] = x.value;
        ++received;
    }
    for (auto& t : producers)
        t.join();
    EXPECT_FALSE(q.tryPopFront(x));
}
