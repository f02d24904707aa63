// How 2D drawing reads an image: the texture it binds, the padding of textures whose sides were rounded up
// to powers of two, the rectangle of a view in its parent, and the references a command holds.
#pragma once

#include "engine/graphics/data/draw2d/qv_2DCommand.h"

// The parent of a view, else the image itself (null for null).
qvImage* qv_2D_TextureImageOf(qvImage* image);
// (width / P(width), height / P(height)) for an image whose texture sides were rounded up (flag C 0x40),
// P(n) the smallest power of two that is at least n and at least 2; else (1, 1).
void qv_2D_PaddingFactors(const qvImage* image, float* su, float* sv);
// Maps (u, v) in 0..1 into a view's rectangle in its parent; unchanged for an image that is not a view.
void qv_2D_ViewMap(const qvImage* image, float* u, float* v);
// Binds the image to the command: its texture image as the texture, the image itself as the held image
// with one reference on its chain root. False (command unchanged) when the image is already dying.
bool qv_2D_HoldImage(qv2DCommand* command, qvImage* image);
// Binds a mask: its texture image as the mask, with one reference on the mask's root in heldMask. False
// (command unchanged) for null or a dying mask.
bool qv_2D_HoldMask(qv2DCommand* command, qvImage* mask);
