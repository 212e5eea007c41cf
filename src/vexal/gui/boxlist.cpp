/*
 * Helpers on rectangle lists: a bounding box, the split of a box around an inner box, a pass that
 * makes a list's rectangles disjoint, and tiling. removeOverlappingAreas cuts a rectangle around
 * its overlap with a later one using boxSubtraction, then appends the cut pieces back onto the
 * list it is walking. The list therefore works as a queue of pieces still to be examined.
 */
#include "vexal/gui/boxlist.h"

#include <algorithm>
#include <cstdint>

namespace vexal {

namespace {

// Covers no pixel: a zero extent, or an unsorted axis (min > max).
bool coversNothing(const box2i& r) { return r.width() <= 0 || r.height() <= 0; }

void appendIfNotEmpty(AlignedBuffer<box2i>& list, const box2i& r)
{
    if (!r.empty())
        list.pushBack(r);
}

// Removes list[j] keeping the order of the rest.
void eraseAt(AlignedBuffer<box2i>& list, size_t j)
{
    size_t n = list.length();
    // Shifts every later entry down by one, so each erase costs time linear in the list's length.
    for (size_t k = j + 1; k < n; ++k)
        list[k - 1] = list[k];
    list.resize(n - 1);
}

} // namespace

box2i boundingBox(std::span<const box2i> rects)
{
    if (rects.empty())
        return box2i(0, 0, 0, 0);
    box2i r = rects[0];
    for (size_t i = 1; i < rects.size(); ++i)
        r = r.unionWith(rects[i]);
    return r;
}

void boxSubtraction(const box2i& a, const box2i& b, box2i& top, box2i& left, box2i& right, box2i& bottom)
{
    // Example: a = (0,0,10,10) and b = (2,3,5,7) give top (0,0,10,3), left (0,3,2,7), right
    // (5,3,10,7) and bottom (0,7,10,10). The side parts cover only b's rows, so no two parts
    // overlap.
    top = box2i(a.min.x(), a.min.y(), a.max.x(), b.min.y());
    left = box2i(a.min.x(), b.min.y(), b.min.x(), b.max.y());
    right = box2i(b.max.x(), b.min.y(), a.max.x(), b.max.y());
    bottom = box2i(a.min.x(), b.max.y(), a.max.x(), a.max.y());
}

void removeOverlappingAreas(AlignedBuffer<box2i>& list, AlignedBuffer<box2i>& output)
{
    // The list grows while it is walked: the parts cut from a rectangle are examined later.
    for (size_t i = 0; i < list.length(); ++i) {
        const box2i a = list[i];
        if (coversNothing(a))
            continue;
        bool overlapped = false;
        for (size_t j = i + 1; j < list.length();) {
            const box2i b = list[j];
            const box2i common = a.intersection(b);
            if (common.empty()) {
                ++j;
                continue;
            }
            // b inside a is redundant: drop it and keep testing a against the rest, without
            // advancing j.
            if (a.containsBox(b)) {
                eraseAt(list, j);
                continue;
            }
            // If b holds a, a is simply dropped and b stays. Otherwise a is replaced by its parts
            // outside b, which meet b nowhere.
            if (!b.containsBox(a)) {
                box2i top, left, right, bottom;
                boxSubtraction(a, common, top, left, right, bottom);
                appendIfNotEmpty(list, top);
                appendIfNotEmpty(list, left);
                appendIfNotEmpty(list, right);
                appendIfNotEmpty(list, bottom);
            }
            overlapped = true;
            break;
        }
        if (!overlapped)
            output.pushBack(a);
    }
}

void splitIntoTiles(std::span<const box2i> rects, int tileWidth, int tileHeight, AlignedBuffer<box2i>& output)
{
    if (tileWidth <= 0 || tileHeight <= 0)
        return;
    for (const box2i& r : rects) {
        // 64-bit so that rounding up a huge extent cannot overflow.
        const int64_t w = int64_t(r.max.x()) - r.min.x();
        const int64_t h = int64_t(r.max.y()) - r.min.y();
        // Rounds up: w = 100 with tileWidth 64 gives nx = 2, and the second tile is clipped to
        // min(100, 128) = 100.
        const int64_t nx = (w + tileWidth - 1) / tileWidth;
        const int64_t ny = (h + tileHeight - 1) / tileHeight;
        for (int64_t ty = 0; ty < ny; ++ty) {
            for (int64_t tx = 0; tx < nx; ++tx) {
                output.pushBack(box2i(int32_t(r.min.x() + tx * tileWidth),
                                      int32_t(r.min.y() + ty * tileHeight),
                                      int32_t(r.min.x() + std::min(w, (tx + 1) * tileWidth)),
                                      int32_t(r.min.y() + std::min(h, (ty + 1) * tileHeight))));
            }
        }
    }
}

} // namespace vexal
