// Image quads: axis-aligned, free and rotated images, and the viewport command.
#include <cmath>

#include "engine/graphics/data/draw2d/qv_2DImageTerms.h"
#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/draw2d/qv_2DQueue.h"
#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/draw2d/qv_2DVertices.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/maths/vector/qv_ScalarMaths.h"

namespace {

// The height of qv_2D_FillBar8's bar.
constexpr float kQvBarHeight = 8.0f;

// Expects the colours in corner order top-left, top-right, bottom-right, bottom-left and swaps red
// and blue for the vertex: 0xFF112233 becomes 0xFF332211.
void SetColours(qv2DQuad& quad, const std::uint32_t colours[4]) {
    for (int i = 0; i < 4; ++i) quad.colour[i] = qv_2D_VertexColour(colours[i]);
}

// The thread's mask over an axis-aligned quad: bound with its reference, the second texture set spanning
// the mask's padded extent; without a mask the second set stays 0.
void ApplyThreadMask(qv2DCommand& command, qv2DQuad& quad) {
    for (int i = 0; i < 4; ++i) quad.u1[i] = quad.v1[i] = 0.0f;
    qvImage* mask = qv_2D_GetMaskImage();
    // A null or dying mask ends the call here, and the quad is still drawn, only unmasked.
    if (!qv_2D_HoldMask(&command, mask)) return;
    float su = 1.0f, sv = 1.0f;
    qv_2D_PaddingFactors(mask, &su, &sv);
    // Corners 1 and 2 are the right edge, corners 2 and 3 the bottom edge; the others keep the 0
    // set above. The mask therefore stretches over the whole quad, whatever part of the image the
    // quad shows.
    quad.u1[1] = quad.u1[2] = su;
    quad.v1[2] = quad.v1[3] = sv;
}

// The first texture set over corners TL, TR, BR, BL for the rectangle (u0, v0)..(u1, v1) of the image,
// view-mapped for a view.
void SetImageCoordinates(qv2DQuad& quad, const qvImage* image, float u0, float v0, float u1, float v1) {
    const float us[4] = {u0, u1, u1, u0};
    const float vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; ++i) {
        quad.u0[i] = us[i];
        quad.v0[i] = vs[i];
        // The view mapping comes last, on coordinates that already include the padding. With umin
        // 0.25 and umax 0.75, a u of 0 becomes 0.25 and a u of 1 becomes 0.75.
        qv_2D_ViewMap(image, &quad.u0[i], &quad.v0[i]);
    }
}

}  // namespace

int qv_2D_DrawImage(const std::uint32_t colours[4], std::uint32_t blend, float x, float y, float width, float height,
                    qvImage* image, qvImage* destination, QV::Viewport* viewport) {
    // An explicit viewport wins over the thread's target; the choice only selects the list the
    // command is chained onto.
    QV::Viewport* list = viewport ? viewport : qv_2D_GetTarget();
    // A zero side means the image's own size. It is filled in before the thread's transform, so
    // the natural size is scaled like a given one.
    if (width == 0.0f && image) width = image->width.load(std::memory_order_relaxed);
    if (height == 0.0f && image) height = image->height.load(std::memory_order_relaxed);
    // Reached with a zero side when there is no image or the image itself has no extent. Leaving
    // before the image is held means there is no reference to give back.
    if (width == 0.0f || height == 0.0f) return kQv2D_Ok;

    qv2DCommand command;
    qv_2D_InitCommand(&command);
    // A dying image counts as nothing to draw, not as an error. Once this succeeds, the command
    // owns a reference and has to reach the submit at the end.
    if (image && !qv_2D_HoldImage(&command, image)) return kQv2D_Ok;

    float position[2] = {x, y};
    qv_2D_TransformPoint(position);
    qv_2D_TransformSize(&width, &height);

    command.kind = kQv2DKind_Quad;
    command.primitiveCount = 2;
    command.blend = blend;
    command.destination = destination;

    qv2DQuad quad{};
    const float x0 = position[0], y0 = position[1];
    const float xs[4] = {x0, x0 + width, x0 + width, x0};
    const float ys[4] = {y0, y0, y0 + height, y0 + height};
    for (int i = 0; i < 4; ++i) {
        quad.x[i] = xs[i];
        quad.y[i] = ys[i];
    }
    SetColours(quad, colours);
    float su = 1.0f, sv = 1.0f;
    qv_2D_PaddingFactors(image, &su, &sv);
    // Without an image the factors stay 1 and the coordinates run from 0 to 1; for a padded
    // texture they stop at su and sv, so the padding is not shown.
    SetImageCoordinates(quad, image, 0.0f, 0.0f, su, sv);
    ApplyThreadMask(command, quad);

    command.vertexData = qv_2D_MakeQuadVertices(quad);
    return qv_2D_Submit(list, &command);
}

int qv_2D_DrawImageColour(std::uint32_t colour, std::uint32_t blend, float x, float y, float width, float height,
                          qvImage* image, qvImage* destination, QV::Viewport* viewport) {
    const std::uint32_t colours[4] = {colour, colour, colour, colour};
    return qv_2D_DrawImage(colours, blend, x, y, width, height, image, destination, viewport);
}

int qv_2D_DrawImageInt(int x, int y, int width, int height, std::uint32_t colour, std::uint32_t blend, qvImage* image) {
    return qv_2D_DrawImageColour(colour, blend, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                                 static_cast<float>(height), image, nullptr, nullptr);
}

// The four colours go to the corners, so they can form a gradient. With no image to take a size
// from, a width of 0 draws nothing and still returns kQv2D_Ok.
int qv_2D_FillBar8(int x, int y, int width, const std::uint32_t colours[4]) {
    return qv_2D_DrawImage(colours, 0, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width), kQvBarHeight,
                           nullptr, nullptr, nullptr);
}

// Callers pass points and coordinate pairs row by row: top-left, top-right, bottom-left,
// bottom-right. The quad stores its corners around the edge, so the last two are swapped through
// kCornerSource. All four points are read without a null check.
int qv_2D_DrawQuad(const qvV2 points[4], const qvV2* imageCoordinates, const qvV2* maskCoordinates, std::uint32_t colour,
                   std::uint32_t blend, qvImage* image, qvImage* mask, qvImage* destination) {
    static constexpr qvV2 kDefaultCoordinates[4] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    // Corner i (top-left, top-right, bottom-right, bottom-left) takes point and pairs number 0, 1, 3, 2.
    static constexpr int kCornerSource[4] = {0, 1, 3, 2};

    qv2DCommand command;
    qv_2D_InitCommand(&command);
    // The image is held before the mask, so this return leaves no mask reference behind.
    if (image && !qv_2D_HoldImage(&command, image)) return kQv2D_Ok;
    // Only the mask passed in is used here, not the thread's mask. If it cannot be held, the quad
    // is drawn without it and its second coordinate set stays 0.
    const bool masked = qv_2D_HoldMask(&command, mask);
    command.kind = kQv2DKind_Quad;
    command.primitiveCount = 2;
    command.blend = blend;
    command.destination = destination;

    // A texture set: the record's pairs, or for a view the axis-aligned rectangle in the parent spanning
    // the record's first to last pair; then times the padding.
    const auto fill = [](const qvImage* source, const qvV2* record, float* us, float* vs) {
        const qvV2* pairs = record ? record : kDefaultCoordinates;
        float su = 1.0f, sv = 1.0f;
        qv_2D_PaddingFactors(source, &su, &sv);
        if (source && source->parent) {
            const float u0 = source->umin;
            const float v0 = source->vmin;
            // Only the distance between the first and last pair counts for the far edge: with umin
            // 0.25, umax 0.75 and pairs running from 0 to 0.5, u1 is 0.25 + 0.5 * 0.5 = 0.5.
            const float u1 = u0 + (source->umax - source->umin) * (pairs[3].x - pairs[0].x);
            const float v1 = v0 + (source->vmax - source->vmin) * (pairs[3].y - pairs[0].y);
            const float cornerU[4] = {u0, u1, u1, u0};
            const float cornerV[4] = {v0, v0, v1, v1};
            for (int i = 0; i < 4; ++i) {
                us[i] = cornerU[i] * su;
                vs[i] = cornerV[i] * sv;
            }
            return;
        }
        for (int i = 0; i < 4; ++i) {
            us[i] = pairs[kCornerSource[i]].x * su;
            vs[i] = pairs[kCornerSource[i]].y * sv;
        }
    };

    qv2DQuad quad{};
    for (int i = 0; i < 4; ++i) {
        float p[2] = {points[kCornerSource[i]].x, points[kCornerSource[i]].y};
        qv_2D_TransformPoint(p);
        quad.x[i] = p[0];
        quad.y[i] = p[1];
        quad.colour[i] = qv_2D_VertexColour(colour);
    }
    fill(image, imageCoordinates, quad.u0, quad.v0);
    if (masked) fill(mask, maskCoordinates, quad.u1, quad.v1);

    command.vertexData = qv_2D_MakeQuadVertices(quad);
    return qv_2D_SubmitToCurrent(&command);
}

// Builds the rectangle relative to its pivot, turns it by the thread's rotation plus angle, in
// degrees, and places the pivot at the transformed (x, y). The source rectangle is x, y, width,
// height in image pixels; null takes the whole image.
int qv_2D_DrawImageRotated(const std::uint32_t colours[4], std::uint32_t blend, float x, float y, float scaleX, float scaleY,
                           float angle, qvImage* image, const int* pivot, const float* source, std::uint32_t flags) {
    if (!image) return kQv2D_NoImage;
    const bool whole = (flags & kQv2DRotated_Subpixel) == 0;
    // Floor, not truncation, so negative values also move down: -0.5 becomes -1.
    const auto snap = [whole](float value) { return whole ? std::floor(value) : value; };
    const qv2DThreadState& state = qv_2D_GetThreadState();

    qv2DCommand command;
    qv_2D_InitCommand(&command);
    if (!qv_2D_HoldImage(&command, image)) return kQv2D_Ok;

    const float turn = state.rotation + angle;
    float position[2] = {x, y};
    qv_2D_TransformPoint(position);
    position[0] = snap(position[0]);
    position[1] = snap(position[1]);

    const float imageWidth = image->width.load(std::memory_order_relaxed);
    const float imageHeight = image->height.load(std::memory_order_relaxed);
    const float sx = scaleX * state.scaleX;
    const float sy = scaleY * state.scaleY;
    // Scaling comes before snapping: a 101 pixel wide image at scale 0.5 gives 50.5, snapped to
    // 50, and the default pivot is then 25.
    const float width = snap((source ? source[2] : imageWidth) * sx);
    const float height = snap((source ? source[3] : imageHeight) * sy);
    // A given pivot is in unscaled image pixels, so it takes the same scale as the size; the
    // default is the middle of the size already scaled.
    const float px = pivot ? snap(static_cast<float>(pivot[0]) * sx) : snap(width * 0.5f);
    const float py = pivot ? snap(static_cast<float>(pivot[1]) * sy) : snap(height * 0.5f);

    float su = 1.0f, sv = 1.0f;
    qv_2D_PaddingFactors(image, &su, &sv);
    const float srcX = source ? source[0] : 0.0f;
    const float srcY = source ? source[1] : 0.0f;
    const float srcW = source ? source[2] : imageWidth;
    const float srcH = source ? source[3] : imageHeight;
    // Source pixels become fractions of the image, times the padding: x 16 and width 32 in an
    // unpadded 64 pixel image give 0.25 and 0.75. An image side of 0 gives 0 instead of a division
    // by zero.
    const float u0 = imageWidth > 0.0f ? srcX * su / imageWidth : 0.0f;
    const float v0 = imageHeight > 0.0f ? srcY * sv / imageHeight : 0.0f;
    const float u1 = imageWidth > 0.0f ? (srcX + srcW) * su / imageWidth : 0.0f;
    const float v1 = imageHeight > 0.0f ? (srcY + srcH) * sv / imageHeight : 0.0f;

    float sine = 0.0f, cosine = 1.0f;
    qv_SinCosDegrees(turn, &sine, &cosine);
    const float dxs[4] = {-px, width - px, width - px, -px};
    const float dys[4] = {-py, -py, height - py, height - py};

    qv2DQuad quad{};
    for (int i = 0; i < 4; ++i) {
        // A standard rotation about the pivot. At 90 degrees the top-left offset (-px, -py) lands
        // at (+py, -px), which is clockwise on a target whose y grows downwards.
        quad.x[i] = position[0] + cosine * dxs[i] - sine * dys[i];
        quad.y[i] = position[1] + sine * dxs[i] + cosine * dys[i];
    }
    SetColours(quad, colours);
    SetImageCoordinates(quad, image, u0, v0, u1, v1);
    ApplyThreadMask(command, quad);

    command.kind = kQv2DKind_Quad;
    command.primitiveCount = 2;
    command.blend = blend;
    command.vertexData = qv_2D_MakeQuadVertices(quad);
    return qv_2D_SubmitToCurrent(&command);
}

int qv_2D_DrawImageRotatedColour(std::uint32_t colour, std::uint32_t blend, float x, float y, float scaleX, float scaleY,
                                 float angle, qvImage* image, const int* pivot, const float* source, std::uint32_t flags) {
    const std::uint32_t colours[4] = {colour, colour, colour, colour};
    return qv_2D_DrawImageRotated(colours, blend, x, y, scaleX, scaleY, angle, image, pivot, source, flags);
}

int qv_2D_DrawImageAlpha(std::uint32_t blend, qvImage* image, float x, float y, float opacity) {
    // The conversion truncates: an opacity of 0.5 gives 127.5, stored as 127, and 1.0 gives 255.
    // White in the other channels leaves only the alpha to vary.
    const std::uint32_t alpha = static_cast<std::uint32_t>(static_cast<int>(opacity * 255.0f)) & 0xFFu;
    const std::uint32_t colour = (alpha << 24) | 0x00FFFFFFu;
    // A null pivot centres the image on (x, y), unlike qv_2D_DrawImage, where that is the top-left
    // corner; flags 0 snaps position and size to whole pixels.
    return qv_2D_DrawImageRotatedColour(colour, blend, x, y, 1.0f, 1.0f, 0.0f, image, nullptr, nullptr, 0);
}

// The command carries a viewport instead of vertices and takes no image reference. It joins the
// thread's current list, not the list of the viewport it renders.
int qv_2D_DrawViewport(QV::Viewport* viewport, qvImage* destination) {
    qv2DCommand command;
    qv_2D_InitCommand(&command);
    command.kind = kQv2DKind_Viewport;
    command.viewport = viewport;
    command.destination = destination;
    return qv_2D_SubmitToCurrent(&command);
}
