// Polygon triangulation: cuts a simple polygon, given as indices into an array of 2D points, into
// triangles by clipping fans of ears in repeated passes. Used to turn outlines into face indices.
//
// The polygon's winding is given by the caller: with counterClockwise set a corner is convex when
// qv_Point2_IsCounterClockwise holds, otherwise when qv_Point2_IsClockwise holds. Every triangle starts at
// the apex of its fan. A pass that clips nothing ends the work: the triangles found so far are returned
// (a polygon wound against the chosen test gives none).
//
// Cost: each corner test of a fan tests every point of the array for containment, so a pass is
// O(n * points); working lists come from the calling thread's scratch buffer.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

// A new engine-heap array (qv_Mem_Free) of three indices per triangle; *count receives the number of
// indices (a multiple of 3). Null with *count 0 for fewer than 3 indices, an index not below pointCount,
// null arguments, or when no triangle was found.
std::uint16_t* qv_Polygon_Triangulate(const std::uint16_t* indices, int n, const qvV2* points, int pointCount, int* count,
                                      bool counterClockwise);
// (c.y - b.y)(a.x - b.x) - (a.y - b.y)(c.x - b.x) < 0 for the points a, b, c of the array.
bool qv_Point2_IsClockwise(const qvV2* points, int a, int b, int c);
// The same expression > 0.
bool qv_Point2_IsCounterClockwise(const qvV2* points, int a, int b, int c);
// True when no point of the array other than a, b and c lies inside the triangle (a, b, c), by the
// crossing-number test against a horizontal line through the point.
bool qv_Polygon_IsEar(const qvV2* points, int pointCount, int a, int b, int c);
