/*
 * Tests vexal's core utilities: AlignedBuffer growth and reuse of its storage, UncheckedMutex
 * teardown, the FPControlGuard that sets and restores the MXCSR and x87 control words, and the
 * decibel–gain conversions. The floating-point tests first set known control words with setState
 * and put back the caller's words at the end, so the expected values do not depend on earlier
 * tests.
 */
#include "vexal/core/alignedbuf.h"
#include "vexal/core/decibels.h"
#include "vexal/core/fpcontrol.h"
#include "vexal/core/lock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace vexal;

TEST(AlignedBuffer, GrowthDoublesAndClearKeepsStorage)
{
    // The buffer is aligned to 64 bytes and allocates nothing before the first push.
    AlignedBuffer<float> b(64);
    EXPECT_EQ(b.length(), 0u);
    EXPECT_EQ(b.data(), nullptr);
    b.pushBack(1);
    // Capacity becomes twice the new length: pushing the 1st item gives 2, pushing the 3rd gives
    // 6.
    EXPECT_EQ(b.allocated(), 2u);
    b.pushBack(2);
    b.pushBack(3);
    EXPECT_EQ(b.allocated(), 6u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data()) % 64, 0u);
    EXPECT_EQ(b.get(2), 3.0f);

    float* storage = b.data();
    // clear resets the length but keeps the allocation, so three more pushes reuse the same
    // pointer.
    b.clear();
    EXPECT_EQ(b.length(), 0u);
    for (int i = 0; i < 3; ++i)
        b.pushBack(float(i));
    EXPECT_EQ(b.data(), storage);
    EXPECT_EQ(b.allocated(), 6u);
    b.resize(0);
    EXPECT_EQ(b.data(), storage);
}

TEST(AlignedBuffer, CapacitiesRunTwiceTheNewLength)
{
    AlignedBuffer<int> b(16);
    std::vector<size_t> seen;
    for (int i = 0; i < 40; ++i) {
        size_t before = b.allocated();
        b.pushBack(i);
        if (b.allocated() != before)
            seen.push_back(b.allocated());
    }
    // A reallocation happens only when the new length exceeds capacity, and it sets capacity to 2
    // × the new length: 1→2, 3→6, 7→14, 15→30, 31→62.
    EXPECT_EQ(seen, (std::vector<size_t>{2, 6, 14, 30, 62}));
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(b.get(size_t(i)), i);
}

TEST(AlignedBuffer, DestroyTwiceFreesOnce)
{
    AlignedBuffer<int> b(4);
    b.resize(10);
    // destroy frees the storage and nulls the pointer but leaves the length at 10; a second call
    // must do nothing.
    b.destroy();
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.length(), 10u);
    b.destroy(); // the destructor runs a third time; the sanitizer build catches a double free
}

TEST(UncheckedMutex, LockUnlockAndDoubleDestroy)
{
    UncheckedMutex m;
    EXPECT_TRUE(m.initialized());
    m.lock();
    m.unlock();
    // After destroy, initialized() is false; the second destroy must do nothing.
    m.destroy();
    EXPECT_FALSE(m.initialized());
    m.destroy();
}

namespace {
struct FPState
{
    uint32_t mxcsr;
    uint16_t x87;
};

// Captures both control words, so a test can compare them once a guard has exited.
FPState readState() { return {getMXCSR(), getX87ControlWord()}; }

// Returns the words that were in place, so a test can put them back at its end.
FPState setState(FPState s)
{
    FPState old = readState();
    setMXCSR(s.mxcsr);
    setX87ControlWord(s.x87);
    return old;
}
} // namespace

TEST(FPControlGuard, SetsAndRestoresBothUnits)
{
    // Known starting words, so both the guard's effect and its restore are visible.
    FPState outer = setState({0x1F80, 0x027F});
    FPState inside{};
    {
        FPControlGuard guard;
        inside = readState();
        // Flush-to-zero is really on: the smallest normal halved becomes 0.
        volatile float tiny = 1.17549435e-38f;
        volatile float half = tiny * 0.5f;
        EXPECT_EQ(half, 0.0f);
    }
    FPState after = setState(outer);
    // Inside the guard the MXCSR reads 0x9FFF and the x87 word 0x037F; after it, the starting
    // words are back.
    EXPECT_EQ(inside.mxcsr, 0x9FFFu);
    EXPECT_EQ(inside.x87, 0x037F);
    EXPECT_EQ(after.mxcsr, 0x1F80u);
    EXPECT_EQ(after.x87, 0x027F);
}

TEST(FPControlGuard, RestoresWhenAnErrorPassesThrough)
{
    FPState outer = setState({0x1F80, 0x027F});
    // The guard's destructor runs during unwinding, so the starting words come back.
    try {
        FPControlGuard guard;
        throw std::runtime_error("inside");
    } catch (const std::runtime_error&) {
    }
    FPState after = setState(outer);
    EXPECT_EQ(after.mxcsr, 0x1F80u);
    EXPECT_EQ(after.x87, 0x027F);
}

TEST(FPControlGuard, Nests)
{
    FPState outer = setState({0x1F80, 0x027F});
    {
        FPControlGuard a;
        // Changes the MXCSR inside guard a. Guard b sets its own value and, on exit, restores this
        // changed word rather than the outer one.
        setMXCSR(0x1F80 | 0x8000);
        {
            FPControlGuard b;
            EXPECT_EQ(getMXCSR(), 0x9FFFu);
        }
        EXPECT_EQ(getMXCSR(), 0x9F80u);
    }
    FPState after = setState(outer);
    EXPECT_EQ(after.mxcsr, 0x1F80u);
}

TEST(Decibels, KnownValues)
{
    EXPECT_EQ(decibelsToGain(0), 1.0);
    EXPECT_NEAR(decibelsToGain(-6), 0.501187233627272, 1e-15);
    EXPECT_NEAR(decibelsToGain(20), 10.0, 1e-14);
    EXPECT_EQ(decibelsToGain(-INFINITY), 0.0);
    EXPECT_EQ(gainToDecibels(1), 0.0);
    EXPECT_NEAR(gainToDecibels(0.5), -6.020599913279624, 1e-13);
    EXPECT_EQ(gainToDecibels(0), -INFINITY);
    EXPECT_TRUE(std::isnan(gainToDecibels(-1)));
    for (double dB : {-60.0, -12.5, 3.0, 24.0})
        EXPECT_NEAR(gainToDecibels(decibelsToGain(dB)), dB, 1e-12);
}
