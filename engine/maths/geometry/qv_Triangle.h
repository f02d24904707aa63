// qv_Triangle: triangle measures in 3D, the share of a triangle on the positive side of a plane (partly
// submerged or covered faces), and the 2D triangle tests used for polygon work.
//
// A 3D triangle is three qvV3 corners, passed separately or as one record of three corners. In 2D, X is
// right and Y up: anticlockwise corners have a positive signed area.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

// ---- 3D measures ------------------------------------------------------------------------------------

// The height (y) at p's X and Z of the plane through a, b and c, with e1 = b − a, e2 = c − a and
// d = e1.x·e2.z − e1.z·e2.x: a.y + ((e2.z·(p.x − a.x) − e2.x·(p.z − a.z))·e1.y + (e1.x·(p.z − a.z) −
// e1.z·(p.x − a.x))·e2.y) / d. A triangle that is a line seen from above (d = 0) gives a.y. When normal
// is given it receives e1 × e2 made unit length, so its sign follows the winding (the origin, +X, +Z
// gives (0, −1, 0); the other order (0, 1, 0)), or (0, 1, 0) when the cross product is zero.
float qv_Triangle_HeightAt(const qvV3& p, const qvV3& a, const qvV3& b, const qvV3& c, qvV3* normal);
// (p0 + p1 + p2)·0.33333334
void qv_Triangle_Centroid(qvV3* out, const qvV3& p0, const qvV3& p1, const qvV3& p2);
// (p0 + p1 + p2)·0.3333 (the coarser factor some callers were tuned with)
void qv_Triangle_CentroidCoarse(qvV3* out, const qvV3& p0, const qvV3& p1, const qvV3& p2);
// 0.5·|(p0 − p1) × (p2 − p1)|
float qv_Triangle_Area(const qvV3& p0, const qvV3& p1, const qvV3& p2);
// Unit normal (p1 − p0) × (p2 − p0) of a corner record, or (0, 0, 1) when shorter than 2^-23. When
// corner1 is given, corners 1 and 2 are corner1 and corner2 instead of the record's.
void qv_Triangle_NormalFromRecord(qvV3* out, const qvV3* record, const qvV3* corner1, const qvV3* corner2);

// Share of the triangle's area on the positive side of the plane (corners on the plane count as
// positive): 1 wholly above, 0 wholly below.
float qv_Triangle_AreaFractionAbove(const qvPlane& plane, const qvV3& p0, const qvV3& p1, const qvV3& p2);
// The same, returning false when the triangle lies wholly on the negative side; fraction may be null.
bool qv_Triangle_AreaAbove(const qvPlane& plane, const qvV3& p0, const qvV3& p1, const qvV3& p2, float* fraction);

// ---- 2D measures and tests ----------------------------------------------------------------------------

void qv_Triangle2D_Centroid(qvV2* out, const qvV2& p0, const qvV2& p1, const qvV2& p2);  // factor 0.3333
float qv_Triangle2D_SignedArea(const qvV2& p0, const qvV2& p1, const qvV2& p2);
float qv_Triangle2D_Area(const qvV2& p0, const qvV2& p1, const qvV2& p2);
float qv_Triangle2D_Perimeter(const qvV2& p0, const qvV2& p1, const qvV2& p2);
// Even-odd crossing test with a ray towards +X: a point on a lower horizontal edge is inside, on an
// upper one outside, so neighbouring triangles never both claim a shared edge.
bool qv_Triangle2D_ContainsPoint(const qvV2& p, const qvV2& a, const qvV2& b, const qvV2& c);
// Segments (a, b) and (c, d) cross with both parameters in [0.001, 0.999]: meeting at or near an end
// does not count, nor do nearly parallel segments.
bool qv_Segment2D_Cross(const qvV2& a, const qvV2& b, const qvV2& c, const qvV2& d);
// The parameter along (a, b) of that crossing, or 0 when they do not cross.
float qv_Segment2D_CrossParameter(const qvV2& a, const qvV2& b, const qvV2& c, const qvV2& d);
// u and v with p = a + u(b − a) + v(c − a). Returns true (failure, nothing written) for a degenerate
// triangle, false on success.
bool qv_Triangle2D_Barycentric(const qvV2& p, const qvV2& a, const qvV2& b, const qvV2& c, float* u, float* v);
// (1 − u − v)·va + u·vb + v·vc for two-float corner values such as texture coordinates.
void qv_Barycentric_Interpolate(qvV2* out, float u, float v, const qvV2& va, const qvV2& vb, const qvV2& vc);
// Maps p from the triangle's positions to its corners' attributes; true (failure) when degenerate.
bool qv_Triangle2D_MapToAttributes(qvV2* out, const qvV2& p, const qvV2& a, const qvV2& b, const qvV2& c,
                                   const qvV2& attribute_a, const qvV2& attribute_b, const qvV2& attribute_c);
