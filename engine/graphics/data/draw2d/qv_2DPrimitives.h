// The engine's immediate 2D drawing calls. Each builds its vertices in transient vertex space, fills one
// qv2DCommand (or three, for a nine-slice image) and submits it, applying the calling thread's 2D state
// where stated: quads and outlines go through the 2D transform and scale, polygons, line strips and grid
// meshes take their points as given. Any thread may call them.
//
// Colours are ARGB words (0xAARRGGBB). Every call that draws an image takes one reference on its chain
// root, and one on the thread's mask when it applies one; the renderer releases them after drawing, and a
// command that is dropped has them released at once.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

class qvImage;

namespace QV {
class Viewport;
}

// Results.
inline constexpr int kQv2D_Ok = 0;             // drawn, or 2D drawing is unavailable
inline constexpr int kQv2D_PoolFull = 1;       // the command pool was full; the command was dropped
inline constexpr int kQv2D_NoVertexSpace = 14; // transient vertex space could not be had
inline constexpr int kQv2D_NoImage = 30;       // a required image is missing
inline constexpr int kQv2D_BadStrip = 79;      // invalid textured-strip input

// qv_2D_DrawImageRotated's flag bit 0: keep the position, size and pivot as they are instead of
// flooring them to whole pixels.
inline constexpr std::uint32_t kQv2DRotated_Subpixel = 0x1;

// An image (or, without one, a coloured rectangle) as an axis-aligned quad at (x, y); a size of 0 takes
// the image's. Corner colours top-left, top-right, bottom-right, bottom-left. The list is the given
// viewport's, else the current one's; destination null draws into the list's target.
int qv_2D_DrawImage(const std::uint32_t colours[4], std::uint32_t blend, float x, float y, float width, float height,
                    qvImage* image, qvImage* destination, QV::Viewport* viewport);
int qv_2D_DrawImageColour(std::uint32_t colour, std::uint32_t blend, float x, float y, float width, float height,
                          qvImage* image, qvImage* destination, QV::Viewport* viewport);
int qv_2D_DrawImageInt(int x, int y, int width, int height, std::uint32_t colour, std::uint32_t blend, qvImage* image);
// An untextured bar 8 pixels high.
int qv_2D_FillBar8(int x, int y, int width, const std::uint32_t colours[4]);
// A free quad: points top-left, top-right, bottom-left, bottom-right, each with a (u, v) pair in the same
// order in each texture-coordinate record (null: (0,0), (1,0), (0,1), (1,1)).
int qv_2D_DrawQuad(const qvV2 points[4], const qvV2* imageCoordinates, const qvV2* maskCoordinates, std::uint32_t colour,
                   std::uint32_t blend, qvImage* image, qvImage* mask, qvImage* destination);
// An image (or its source rectangle, in pixels: x, y, width, height) scaled and turned by angle degrees
// about its pivot (pixels, or the centre when null), the pivot landing on (x, y).
int qv_2D_DrawImageRotated(const std::uint32_t colours[4], std::uint32_t blend, float x, float y, float scaleX, float scaleY,
                           float angle, qvImage* image, const int* pivot, const float* source, std::uint32_t flags);
int qv_2D_DrawImageRotatedColour(std::uint32_t colour, std::uint32_t blend, float x, float y, float scaleX, float scaleY,
                                 float angle, qvImage* image, const int* pivot, const float* source, std::uint32_t flags);
// The whole image at (x, y), white with the opacity (0..1) as its alpha.
int qv_2D_DrawImageAlpha(std::uint32_t blend, qvImage* image, float x, float y, float opacity);

// A line, through the 2D transform, always into the screen list.
int qv_2D_DrawLine(std::uint32_t colour, std::uint32_t blend, float x0, float y0, float x1, float y1);
int qv_2D_DrawLineInt(std::uint32_t colour, std::uint32_t blend, int x0, int y0, int x1, int y1);
// A line strip through count points (count - 1 lines).
int qv_2D_DrawPolyLine(const qvV2* points, int count, std::uint32_t colour, std::uint32_t blend);
// A small diamond marker around (x, y).
int qv_2D_DrawDiamond(std::uint32_t colour, std::uint32_t blend, float x, float y);
// A rectangle outline: top and left edges in colour A, right and bottom in colour B.
int qv_2D_DrawRectOutline(std::uint32_t colourA, std::uint32_t colourB, float x, float y, float width, float height);

// A convex polygon as a triangle strip through its points (count - 2 triangles), texture coordinates
// optional.
int qv_2D_DrawPolygon(const qvV2* points, const qvV2* coordinates, int count, std::uint32_t colour, std::uint32_t blend,
                      qvImage* image);
// A ribbon of the given thickness along a polyline, textured with the image tiled along it (16 x 16
// pixel tiles without an image): a start cap over the first startLength pixels, an end cap over the last
// endLength, tiles of tileLength in between, drawn up to drawnFraction of the whole length. capSkew
// slants the ends along the first and last segments.
int qv_2D_DrawTexturedStrip(const qvV2* points, int count, float thickness, std::uint32_t colour, std::uint32_t blend,
                            qvImage* image, float startLength, float tileLength, float endLength, float drawnFraction,
                            float capSkew, qvImage* destination);
// A bar: a thick line along the points (screen space, moved by the context's scale), filled from the first
// point to fillAmount (0..1) of its length. Width 0 takes the texture's height; without a texture the
// texture counts as 16 x 16 texels. The texture is laid out as a start cap of startCap texels, a fill
// section of fillWidth texels and an end cap of endCap texels, the caps drawn at one texel per
// width / texture height. skew shears the cross-section along the line. kQv2D_BadStrip for no points, a
// texture with fillWidth below 1, or width 0 without a texture.
int qv_2D_DrawBarStrip(const qvV2* points, int count, float width, std::uint32_t colour, std::uint32_t blend,
                       qvImage* texture, std::int32_t startCap, std::int32_t fillWidth, std::int32_t endCap,
                       float fillAmount, float skew, qvImage* destination);
// A 4 x 4 grid of points (index row x 4 + column) drawn as three bands of patches in one strip.
int qv_2D_DrawGridMesh(const qvV2 points[16], const qvV2 coordinates[16], const std::uint32_t colours[16], std::uint32_t blend,
                       qvImage* image, qvImage* mask, qvImage* destination);
// An image stretched to width x height keeping its borders: pixel borders left, top, right, bottom, and
// the same borders in texture space (0..1 of the image) in textureBorders.
int qv_2D_DrawNineSlice(std::uint32_t colour, qvImage* image, float x, float y, float width, float height, float left,
                        float top, float right, float bottom, const float textureBorders[4], std::uint32_t blend);
// Renders the viewport's 3D scene into the destination image (or the list's target).
int qv_2D_DrawViewport(QV::Viewport* viewport, qvImage* destination);

// The offset direction of a ribbon's two vertices at a point, for half the thickness: at an end
// (one of the directions null) the perpendicular of the segment slanted along it by the skew; inside,
// the mitre of the two unit directions, lengthened so the ribbon keeps its width at the join.
qvV2 qv_2D_StripVertexOffset(const qvV2* incoming, const qvV2* outgoing, float skew);
