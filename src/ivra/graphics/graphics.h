#pragma once
// The graphics package in one include: pixel types, images and views, the drawing
// primitives, and the BMP video frame reader.

#include "ivra/graphics/draw.h"
#include "ivra/graphics/image.h"
#include "ivra/graphics/videopipe.h"
