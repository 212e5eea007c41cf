#pragma once
// Free functions on lists of rectangles, shared by the dirty list and the frame pipeline.
// All rectangles are half-open window-pixel boxes.

#include "nxm/math/box.h"
#include "vexal/core/alignedbuf.h"

#include <span>

namespace vexal {

using nxm::box2i;

// (0, 0, 0, 0) for no rectangles; otherwise the smallest box holding them all.
box2i boundingBox(std::span<const box2i> rects);

// The parts of a outside b, for b inside a (callers pass b = a ∩ something).
// Any of the four parts may be empty; top and bottom span a's whole width.
void boxSubtraction(const box2i& a, const box2i& b, box2i& top, box2i& left, box2i& right, box2i& bottom);

// Appends to output pairwise-disjoint rectangles covering exactly the union of list.
// list is used as the work area: entries are removed and appended. output is not emptied.
void removeOverlappingAreas(AlignedBuffer<box2i>& list, AlignedBuffer<box2i>& output);

// Appends the tiles of every rectangle, row by row and left to right; the last tile
// of a row or column is clipped to its rectangle. Non-positive tile sizes give no tile.
void splitIntoTiles(std::span<const box2i> rects, int tileWidth, int tileHeight, AlignedBuffer<box2i>& output);

} // namespace vexal
