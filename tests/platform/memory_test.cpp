#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Mapping pages ahead changes no byte of them, whatever part of a page the range starts or
// ends in, and an empty range or one inside a single page does nothing.
TEST(PopulatePages, KeepsEveryByte)
{
    constexpr size_t kBytes = 5 * 4096 + 123;
    std::vector<uint8_t> block(kBytes);
    for (size_t i = 0; i < kBytes; ++i)
        block[i] = uint8_t(i * 7 + 3);
    struct Range
    {
        size_t offset, bytes;
    };
    for (const Range r : {Range{0, kBytes}, Range{1, kBytes - 2}, Range{4095, 2}, Range{17, 0}, Range{300, 4000}}) {
        platform::populatePages(block.data() + r.offset, r.bytes);
        for (size_t i = 0; i < kBytes; ++i)
            ASSERT_EQ(block[i], uint8_t(i * 7 + 3)) << "byte " << i << " after the range at " << r.offset;
    }
}

} // namespace
