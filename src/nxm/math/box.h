/*
 * Axis-aligned 2-D boxes with integer or float corners, where intersection, expand and unionWith
 * return a new box and leave their operands alone. Extents are plain max minus min, so emptiness,
 * containment and the combining operations all work directly from the two corner vectors.
 */
#pragma once
// Half-open rectangles: min <= p < max on each axis. Empty when an extent is exactly 0.
// An unsorted box (min > max) is not empty; operations apply their formulas to it as is.

#include "nxm/math/vector.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

namespace nxm {

template <typename T, int N>
struct Box
{
    static_assert(N == 2);
    Vector<T, N> min{};
    Vector<T, N> max{};

    Box() = default;
    Box(T minX, T minY, T maxX, T maxY) : min{{minX, minY}}, max{{maxX, maxY}} {}
    Box(Vector<T, N> mn, Vector<T, N> mx) : min(mn), max(mx) {}

    T width() const { return max.v[0] - min.v[0]; }
    T height() const { return max.v[1] - min.v[1]; }
    // For example width 70000 and height 70000 give 4900000000 mod 2^32 = 605032704.
    T volume() const requires std::is_integral_v<T>
    {
        return T(uint32_t(width()) * uint32_t(height())); // 32-bit wrap-around, no UB
    }
    bool empty() const { return width() == 0 || height() == 0; }

    bool contains(Vector<T, N> p) const
    {
        return p.v[0] >= min.v[0] && p.v[0] < max.v[0] && p.v[1] >= min.v[1] && p.v[1] < max.v[1];
    }

    bool containsBox(const Box& o) const
    {
        // max is compared with <= because a half-open box's max is an edge, not a member, so a box
        // equal to this one counts as contained.
        return o.min.v[0] >= min.v[0] && o.min.v[1] >= min.v[1] && o.max.v[0] <= max.v[0] && o.max.v[1] <= max.v[1];
    }

    Box intersection(const Box& o) const
    {
        // An empty operand is returned as is, corners and all, not as a zero box at the origin.
        if (empty())
            return *this;
        if (o.empty())
            return o;
        Box r;
        for (int i = 0; i < N; ++i) {
            r.min.v[i] = std::max(min.v[i], o.min.v[i]);
            r.max.v[i] = std::min(max.v[i], o.max.v[i]);
            // Raising max to min keeps the result sorted when the boxes do not overlap: x ranges
            // [0,10) and [20,30) give min 20 and max 20, an empty box.
            r.max.v[i] = std::max(r.max.v[i], r.min.v[i]);
        }
        return r;
    }

    Box expand(Vector<T, N> p) const
    {
        Box r = *this;
        for (int i = 0; i < N; ++i) {
            // p becomes a corner value, so expanding (0,0)-(0,0) by (3,4) gives (0,0)-(3,4), and
            // contains((3,4)) on that box is false.
            r.min.v[i] = std::min(r.min.v[i], p.v[i]);
            r.max.v[i] = std::max(r.max.v[i], p.v[i]);
        }
        return r;
    }

    Box unionWith(const Box& o) const
    {
        if (empty())
            return o;
        if (o.empty())
            return *this;
        Box r;
        for (int i = 0; i < N; ++i) {
            r.min.v[i] = std::min(min.v[i], o.min.v[i]);
            r.max.v[i] = std::max(max.v[i], o.max.v[i]);
        }
        return r;
    }

    bool isSorted() const { return min.v[0] <= max.v[0] && min.v[1] <= max.v[1]; }
    bool equals(const Box& o) const { return min.equals(o.min) && max.equals(o.max); }
    bool operator==(const Box& o) const { return equals(o); }
    void assign(const Box& o) { min = o.min, max = o.max; }
};

using box2i = Box<int32_t, 2>;
using box2f = Box<float, 2>;

} // namespace nxm
