/*
 * Tests the aligned allocation helpers, quickSort and the malloc-backed construct and destroy
 * helpers. The aligned tests check four things: zero sizes give null; every power-of-two alignment
 * from 1 to 4096 is met both before and after a resize; the recorded size equals the request; and
 * a resize either stays in place or moves while keeping the leading bytes. Each test frees what it
 * allocates, so a leak checker sees balanced use.
 */
#include "nxm/core/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace nxm;

TEST(AlignedMemory, ZeroSizesGiveNull)
{
    EXPECT_EQ(alignedMalloc(0, 16), nullptr);
    EXPECT_EQ(alignedRealloc(nullptr, 0, 16), nullptr);
    void* p = alignedMalloc(10, 16);
    EXPECT_EQ(alignedRealloc(p, 0, 16), nullptr); // frees p; ASan would flag a leak or double free
    alignedFree(nullptr);
}

TEST(AlignedMemory, EveryAlignmentIsHonoured)
{
    for (size_t alignment = 1; alignment <= 4096; alignment *= 2) {
        for (size_t size : {1, 3, 64, 1000}) {
            auto* p = static_cast<uint8_t*>(alignedMalloc(size, alignment));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment;
            EXPECT_EQ(alignedRecordedSize(p), size);
            std::memset(p, 0xAB, size); // the whole size is usable
            // Tripling the size is a grow, which the realloc cases show always moves. So the last
            // old byte is read back through the new pointer.
            p = static_cast<uint8_t*>(alignedRealloc(p, size * 3, alignment));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment;
            EXPECT_EQ(p[size - 1], 0xAB);
            alignedFree(p);
        }
    }
}

struct ReallocCase
{
    size_t first, second;
    bool stays;
    size_t kept; // bytes that must survive
};

class AlignedRealloc : public ::testing::TestWithParam<ReallocCase> {};

TEST_P(AlignedRealloc, StaysOrMovesAndKeepsThePrefix)
{
    const ReallocCase c = GetParam();
    auto* p = static_cast<uint8_t*>(alignedMalloc(c.first, 16));
    // The pattern i*7+1 wraps modulo 256, so a byte copied to the wrong offset shows as a mismatch
    // at its index.
    for (size_t i = 0; i < c.first; ++i)
        p[i] = uint8_t(i * 7 + 1);
    auto* q = static_cast<uint8_t*>(alignedRealloc(p, c.second, 16));
    EXPECT_EQ(q == p, c.stays);
    for (size_t i = 0; i < c.kept; ++i)
        ASSERT_EQ(q[i], uint8_t(i * 7 + 1)) << i;
    // Only moved blocks are expected to record the new size; a block kept in place has its
    // recorded size left unchecked.
    if (!c.stays) {
        EXPECT_EQ(alignedRecordedSize(q), c.second);
    }
    alignedFree(q);
}

INSTANTIATE_TEST_SUITE_P(Cases, AlignedRealloc,
                         ::testing::Values(ReallocCase{100, 60, true, 60},    // request 91 <= 100 < 364
                                           ReallocCase{100, 80, false, 80},   // request 111 > 100
                                           ReallocCase{100, 200, false, 100}, // growing always moves
                                           ReallocCase{1000, 200, false, 200}, // 4 * 231 <= 1000
                                           ReallocCase{1000, 300, true, 300}));

TEST(QuickSort, SortsAndLeavesSmallArraysAlone)
{
    int calls = 0;
    // Counts every comparison, and the difference a - b orders by sign.
    auto cmp = [&](int a, int b) { ++calls; return a - b; };
    std::vector<int> none;
    quickSort(std::span<int>(none), cmp);
    std::vector<int> one{5};
    quickSort(std::span<int>(one), cmp);
    // Empty and one-element spans need no comparison at all.
    EXPECT_EQ(calls, 0);

    std::vector<int> v{9, 3, 7, 1, 8, 2, 2, 6, 5, 0, 4, 9};
    quickSort(std::span<int>(v), cmp);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    EXPECT_EQ(v.size(), 12u);

    // Fifty equal keys check that duplicates of every pivot come out unchanged in number and
    // value.
    std::vector<int> same(50, 4);
    quickSort(std::span<int>(same), cmp);
    EXPECT_EQ(same, std::vector<int>(50, 4));
}

TEST(MallocEmplace, ConstructsAndDestroys)
{
    struct Counted
    {
        int value = 3;
        int* destroyed;
        explicit Counted(int* d) : destroyed(d) {}
        ~Counted() { ++*destroyed; }
    };
    int destroyed = 0;
    // The argument goes to Counted's constructor, and the default member value 3 must survive
    // construction. mallocDestroy must run the destructor exactly once.
    Counted* c = mallocEmplace<Counted>(&destroyed);
    EXPECT_EQ(c->value, 3);
    mallocDestroy(c);
    EXPECT_EQ(destroyed, 1);
}
