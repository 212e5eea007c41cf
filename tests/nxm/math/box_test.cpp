/*
 * Tests boxes, vectors, matrices and the scalar helpers. Boxes are half-open: min is inside and
 * max is not, and a box whose max equals its min on an axis is empty. The intersection and union
 * cases fix the results for disjoint and empty operands. The last tests pin the text form of
 * vectors and matrices and the edge cases of clamp, clampInt and smoothStep.
 */
#include "nxm/math/box.h"
#include "nxm/math/funcs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace nxm;

TEST(Box, ContainsAndVolume)
{
    box2i b(0, 0, 10, 10);
    EXPECT_TRUE(b.contains(makeVec2i(0, 0)));
    EXPECT_TRUE(b.contains(makeVec2i(9, 9)));
    EXPECT_FALSE(b.contains(makeVec2i(10, 5)));
    EXPECT_FALSE(b.contains(makeVec2i(5, 10)));
    EXPECT_EQ(b.volume(), 100);
}

TEST(Box, EmptyAndSorted)
{
    EXPECT_TRUE(box2i(5, 5, 5, 9).empty());
    box2i unsorted(5, 5, 3, 9);
    // A box with max below min does not count as empty; only isSorted tells it apart.
    EXPECT_FALSE(unsorted.empty());
    EXPECT_FALSE(unsorted.isSorted());
    EXPECT_TRUE(box2f(0, 0, 0.0f, 3).empty());
    float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN max fails every comparison, so the box is not found empty.
    EXPECT_FALSE(box2f(0, 0, nan, 3).empty());
}

struct BoxPair
{
    box2i a, b, intersection, unionBox;
};

class BoxAlgebra : public ::testing::TestWithParam<BoxPair> {};

TEST_P(BoxAlgebra, IntersectionAndUnion)
{
    const BoxPair& c = GetParam();
    EXPECT_EQ(c.a.intersection(c.b), c.intersection);
    EXPECT_EQ(c.a.unionWith(c.b), c.unionBox);
}

// Disjoint boxes intersect to the zero-size box at b's min corner, here 20,20,20,20, and their
// union spans both.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoxAlgebra,
    ::testing::Values(
        BoxPair{{0, 0, 10, 10}, {20, 20, 30, 30}, {20, 20, 20, 20}, {0, 0, 30, 30}},
        BoxPair{{0, 0, 10, 10}, {5, 5, 15, 15}, {5, 5, 10, 10}, {0, 0, 15, 15}},
        // An empty operand: the intersection is the empty box unchanged, the union the other one.
        BoxPair{{3, 3, 3, 8}, {0, 0, 10, 10}, {3, 3, 3, 8}, {0, 0, 10, 10}},
        BoxPair{{0, 0, 10, 10}, {4, 4, 9, 4}, {4, 4, 9, 4}, {0, 0, 10, 10}}));

TEST(Box, ContainsBoxAndExpand)
{
    box2i b(0, 0, 10, 10);
    EXPECT_TRUE(b.containsBox(box2i(0, 0, 10, 10)));
    EXPECT_TRUE(b.containsBox(box2i(2, 2, 2, 2)));
    EXPECT_FALSE(b.containsBox(box2i(0, 0, 11, 10)));
    // The box grows just enough on each axis to reach the point: x max becomes 12 and y min
    // becomes -3.
    EXPECT_EQ(b.expand(makeVec2i(12, -3)), box2i(0, -3, 12, 10));
}

TEST(Vector, TextForm)
{
    Vector<int32_t, 3> v{{1, 2, 3}};
    EXPECT_EQ(v.toString(), "[1, 2, 3]");
    EXPECT_EQ(makeVec2f(0.5f, -2.0f).toString(), "[0.5, -2]");
    Matrix<int32_t, 2, 2> m{{{{1, 2}}, {{3, 4}}}};
    EXPECT_EQ(m.toString(), "[[1, 2], [3, 4]]");
    EXPECT_EQ(makeVec4f(1, 2, 3, 4).xyz(), makeVec3f(1, 2, 3));
    EXPECT_EQ(makeVec3f(1, 2, 3).mulScalar(2), makeVec3f(2, 4, 6));
}

TEST(Funcs, ClampAndSmoothStep)
{
    // NaN passes through clamp instead of being mapped to a bound.
    EXPECT_TRUE(std::isnan(clamp(std::nanf(""), 0, 1)));
    EXPECT_EQ(clamp(-2, 0, 1), 0);
    EXPECT_EQ(clamp(0.25f, 0, 1), 0.25f);
    EXPECT_EQ(clampInt(5, 0, 3), 3);
    EXPECT_EQ(clampInt(-1, 0, 3), 0);
    EXPECT_EQ(clampInt(7, 9, 2), 9);  // min > max: x < min gives min
    EXPECT_EQ(clampInt(10, 9, 2), 2); // and anything else max
    EXPECT_EQ(smoothStep(0, 1, 0.5f), 0.5f);
    // At t = 0.25 the cubic 3t² − 2t³ gives 0.1875 − 0.03125 = 0.15625.
    EXPECT_EQ(smoothStep(0, 1, 0.25f), 0.15625f);
    EXPECT_EQ(smoothStep(0, 1, -1), 0);
    EXPECT_EQ(smoothStep(0, 1, 2), 1);
    // With equal edges the result is 0, even at x equal to them.
    EXPECT_EQ(smoothStep(1, 1, 1), 0);
}
