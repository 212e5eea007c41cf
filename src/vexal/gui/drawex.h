#pragma once
// vexal.gui.drawex: shapes with soft edges on top of the spans of ivra.graphics.draw.
// Coordinates are floats; pixel (i, j) covers [i, i + 1) x [j, j + 1). A partly covered pixel
// is blended in proportion to the covered area, a fully covered one takes the colour as is.
// No locking: callers draw into areas that no other thread draws into at the same time.

#include "ivra/graphics/image.h"

namespace vexal {

// The rectangle between two corners given in any order, every write clipped to the view.
// A rectangle within one pixel column (or row) is painted there at full strength.
void fillRectFloat(ivra::ImageRef<ivra::RGBA> view, float x1, float y1, float x2, float y2, ivra::RGBA colour);
void fillRectFloat(ivra::ImageRef<ivra::L16> view, float x1, float y1, float x2, float y2, ivra::L16 colour);

// The same rectangle without any bounds test: the caller keeps 0 <= x1, 0 <= y1, x2 < width,
// y2 < height and floor(x1) < floor(x2) (all four corner pixels are written, even at coverage 0).
void aaFillRect(ivra::ImageRef<ivra::RGBA> view, float x1, float y1, float x2, float y2, ivra::RGBA colour);
void aaFillRect(ivra::ImageRef<ivra::L16> view, float x1, float y1, float x2, float y2, ivra::L16 colour);

// The part of the ring rMin <= d < rMax around (x, y) between two angles in radians, both
// included. y grows downwards, so growing angles turn clockwise (0 right, pi/2 down); an
// angleMax below angleMin is taken one turn further. No bounds test: the caller keeps the disc
// of radius rMax around (x, y) inside the view.
void aaFillSector(ivra::ImageRef<ivra::RGBA> view, float x, float y, float rMin, float rMax, float angleMin,
                  float angleMax, ivra::RGBA colour);

} // namespace vexal
