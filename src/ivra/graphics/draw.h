#pragma once
// Spans, rectangles and an anti-aliased point, written straight into a view.
// These are the inner loops of every widget: none allocates; coverage 0 returns before
// touching memory and full coverage is a plain store of the colour (for RGBA all four
// bytes, its alpha included); any other coverage blends with blendColor.
//
// Spans are half-open: hline covers x1 <= x < x2 of row y, vline y1 <= y < y2 of column x.
// The coverage argument has the channel's width: 0..255 for RGBA, 0..65535 for L16.
// No locking: callers own the area they draw into (widgets draw disjoint areas in parallel).

#include "ivra/graphics/image.h"
#include "nxm/math/box.h"

#include <cstdint>

namespace ivra {

// Clipped to the view.
void hline(ImageRef<RGBA> view, int x1, int x2, int y, RGBA color, uint8_t alpha);
void hline(ImageRef<L16> view, int x1, int x2, int y, L16 color, uint16_t alpha);
// Stores the colour over the clipped span, no coverage.
void hline(ImageRef<L16> view, int x1, int x2, int y, L16 color);

void vline(ImageRef<RGBA> view, int x, int y1, int y2, RGBA color, uint8_t alpha);
void vline(ImageRef<L16> view, int x, int y1, int y2, L16 color, uint16_t alpha);

// Stores the colour over [x1, x2) x [y1, y2); corners may come in either order.
void fillRect(ImageRef<RGBA> view, int x1, int y1, int x2, int y2, RGBA color);
void fillRect(ImageRef<L16> view, int x1, int y1, int x2, int y2, L16 color);

// No bounds test: the caller keeps 0 <= x1 <= x2 <= width and 0 <= y < height.
void hlineUnclipped(ImageRef<RGBA> view, int x1, int x2, int y, RGBA color, uint8_t alpha);
void hlineUnclipped(ImageRef<L16> view, int x1, int x2, int y, L16 color, uint16_t alpha);
// No bounds test: the caller keeps 0 <= x < width and 0 <= y1, y2 <= height; y1 >= y2 draws nothing.
void vlineUnclipped(ImageRef<RGBA> view, int x, int y1, int y2, RGBA color, uint8_t alpha);
void vlineUnclipped(ImageRef<L16> view, int x, int y1, int y2, L16 color, uint16_t alpha);

// A point at a sub-pixel position spread over the four pixels around it with 8-bit
// bilinear weights built on 255 - fraction, so even an exactly placed point at full
// alpha keeps a trace of the old pixel (coverage 253). Pixels outside the view are skipped.
void aaPutPixel(ImageRef<RGBA> view, float x, float y, RGBA color, uint8_t alpha);
// The same point, writing only the pixels inside clip (view coordinates) as well: drawn
// once per rectangle of a set of disjoint ones, it gives what one call gives inside them.
void aaPutPixel(ImageRef<RGBA> view, float x, float y, RGBA color, uint8_t alpha, nxm::box2i clip);

} // namespace ivra
