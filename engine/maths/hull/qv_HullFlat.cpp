// Flat and degenerate hulls: point sets that span no volume become a two-sided polygon, a segment or a
// single point.
#include <cmath>

#include "engine/maths/hull/qv_HullInternal.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_ScratchBuffer.h"

namespace qv_hull_internal {

namespace {

// All points within this squared distance of the first coincide with it.
constexpr float kCoincideSquared = 1e-6f;
// Distances in the plane below this fraction of the set's extent are rounding: a point that close to an
// edge's line neither sees the edge nor is kept as a vertex on it, and a starting triangle must stand
// further than this off its longest side. Absolute limits alone let rounding decide for sets of some
// size: a turned grid then wrapped into a polygon whose edges cross.
constexpr float kFlatRelative = 1e-6f;

// One point, coincident points, or the two points farthest apart along their line with one edge.
int qv_HullFlat_Degenerate(qvPolyhedron* hull, qvHullEdgePlanes* edge_planes) {
    const int n = hull->num_points;
    qvV3* p = hull->points;
    hull->num_edges = 0;
    hull->num_planes = 0;
    if (n <= 1) {
        return QV_HULL_COINCIDENT;
    }
    int far = 0;
    float far_squared = 0.0f;
    for (int i = 1; i < n; ++i) {
        const float d = qv_V3_DistanceSquared(p[i], p[0]);
        if (d > far_squared) {
            far_squared = d;
            far = i;
        }
    }
    if (far_squared <= kCoincideSquared) {
        hull->num_points = 1;
        return QV_HULL_COINCIDENT;
    }
    const qvV3 dir = {p[far].x - p[0].x, p[far].y - p[0].y, p[far].z - p[0].z};
    int lo = 0, hi = 0;
    float lo_value = qv_V3_Dot(p[0], dir), hi_value = lo_value;
    for (int i = 1; i < n; ++i) {
        const float v = qv_V3_Dot(p[i], dir);
        if (v < lo_value) {
            lo_value = v;
            lo = i;
        }
        if (v > hi_value) {
            hi_value = v;
            hi = i;
        }
    }
    const qvV3 a = p[lo], b = p[hi];
    p[0] = a;
    p[1] = b;
    hull->num_points = 2;
    hull->num_edges = 1;
    hull->edges[0] = {0, 1};
    if (edge_planes != nullptr) {
        edge_planes[0] = {{kQvHullPlaneUnset, kQvHullPlaneUnset}};
    }
    return QV_HULL_SOLID;
}

// ((b − a) × (c − a))·n: positive when a, b, c turn anticlockwise about n.
float qv_HullFlat_Turn(const qvV3& a, const qvV3& b, const qvV3& c, const qvV3& n) {
    const qvV3 ab = {b.x - a.x, b.y - a.y, b.z - a.z};
    const qvV3 ac = {c.x - a.x, c.y - a.y, c.z - a.z};
    return qv_V3_Dot(qv_V3_CrossOf(ab, ac), n);
}

// Distance from q to the segment a–b.
float qv_HullFlat_SegmentDistance(const qvV3& a, const qvV3& b, const qvV3& q) {
    const qvV3 ab = {b.x - a.x, b.y - a.y, b.z - a.z};
    const qvV3 aq = {q.x - a.x, q.y - a.y, q.z - a.z};
    const float len = qv_V3_Dot(ab, ab);
    float t = len > 0.0f ? qv_V3_Dot(aq, ab) / len : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const qvV3 c = {a.x + ab.x * t, a.y + ab.y * t, a.z + ab.z * t};
    return qv_V3_Distance(c, q);
}

// The polygon under construction: point indices in anticlockwise order about the fitted normal.
struct qvHullFlatPolygon {
    int* index;
    int count;
};

// Adds q (index qi) to the convex polygon: the run of edges that see it is replaced by the point. An
// edge sees q when q lies more than margin outside its line. Returns false when no edge sees it (inside),
// when every edge does (degenerate polygon) or, for the limited builder, when it lies within tolerance of
// every edge that sees it.
bool qv_HullFlat_AddPoint(qvHullFlatPolygon* poly, const qvV3* p, int qi, const qvV3& n, int* scratch,
                          bool limited, float tolerance, float margin) {
    const int m = poly->count;
    const qvV3& q = p[qi];
    int seeing = 0;
    int first = -1;
    float farthest = 0.0f;
    for (int k = 0; k < m; ++k) {
        const qvV3& a = p[poly->index[k]];
        const qvV3& b = p[poly->index[(k + 1) % m]];
        // The turn is the edge's length times q's distance from its line.
        const bool sees = qv_HullFlat_Turn(a, b, q, n) < -margin * qv_V3_Distance(a, b);
        scratch[k] = sees ? 1 : 0;
        if (sees) {
            ++seeing;
            if (limited) {
                const float d = qv_HullFlat_SegmentDistance(a, b, q);
                farthest = d > farthest ? d : farthest;
            }
        }
    }
    if (seeing == 0 || seeing == m) {
        return false;
    }
    if (limited && farthest < tolerance) {
        return false;
    }
    // The run starts at a seeing edge whose predecessor does not see q.
    for (int k = 0; k < m; ++k) {
        if (scratch[k] != 0 && scratch[(k + m - 1) % m] == 0) {
            first = k;
            break;
        }
    }
    int run = 0;
    while (run < m && scratch[(first + run) % m] != 0) {
        ++run;
    }
    // Edges first .. first + run − 1 see q: vertices first + 1 .. first + run − 1 go, q comes after first.
    int out = 0;
    int* rebuilt = scratch + m;
    for (int k = 0; k < m; ++k) {
        const int offset = (k - first + m) % m;  // position after the run's first vertex
        if (offset >= 1 && offset <= run - 1) {
            continue;
        }
        rebuilt[out++] = poly->index[k];
        if (offset == 0) {
            rebuilt[out++] = qi;
        }
    }
    for (int k = 0; k < out; ++k) {
        poly->index[k] = rebuilt[k];
    }
    poly->count = out;
    return true;
}

// Drops vertices lying on the line through their neighbours (within the degenerate limit, or margin)
// while more than three remain.
void qv_HullFlat_RemoveCollinear(qvHullFlatPolygon* poly, const qvV3* p, float margin) {
    const float limit = margin * margin > kQvHullDegenerate ? margin * margin : kQvHullDegenerate;
    bool changed = true;
    while (changed && poly->count > 3) {
        changed = false;
        for (int k = 0; k < poly->count && poly->count > 3; ++k) {
            const int m = poly->count;
            const qvV3& prev = p[poly->index[(k + m - 1) % m]];
            const qvV3& next = p[poly->index[(k + 1) % m]];
            const qvV3 dir = {next.x - prev.x, next.y - prev.y, next.z - prev.z};
            const float dist = qv_V3_Dot(dir, dir) > 0.0f ? qv_V3_LineDistanceSquared(p[poly->index[k]], prev, dir)
                                                         : qv_V3_DistanceSquared(p[poly->index[k]], prev);
            if (dist < limit) {
                for (int j = k; j + 1 < m; ++j) {
                    poly->index[j] = poly->index[j + 1];
                }
                --poly->count;
                changed = true;
                --k;
            }
        }
    }
}

int qv_HullFlat_Farthest(const qvV3* p, int n, const qvV3& from) {
    int far = 0;
    float far_squared = -1.0f;
    for (int i = 0; i < n; ++i) {
        const float d = qv_V3_DistanceSquared(p[i], from);
        if (d > far_squared) {
            far_squared = d;
            far = i;
        }
    }
    return far;
}

// The starting triangle: two points about as far apart as the set allows and the point farthest from
// their line, so that its winding and its sides are no matter of rounding. False when the set is
// collinear at its own scale; extent receives the distance of the first two.
bool qv_HullFlat_StartTriangle(const qvV3* p, int n, int* corners, float* extent) {
    if (n < 3) return false;
    const int a = qv_HullFlat_Farthest(p, n, p[0]);
    const int b = qv_HullFlat_Farthest(p, n, p[a]);
    const qvV3 side = {p[b].x - p[a].x, p[b].y - p[a].y, p[b].z - p[a].z};
    *extent = std::sqrt(qv_V3_Dot(side, side));
    if (!(*extent * *extent > kCoincideSquared)) return false;
    int c = -1;
    float c_squared = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float d = qv_V3_LineDistanceSquared(p[i], p[a], side);
        if (d > c_squared) {
            c_squared = d;
            c = i;
        }
    }
    const float off = kFlatRelative * *extent;
    if (c < 0 || !(c_squared > off * off) || TriangleDegenerate(p[a], p[b], p[c])) return false;
    corners[0] = a;
    corners[1] = b;
    corners[2] = c;
    return true;
}

int qv_HullFlat_Build(qvPolyhedron* hull, const qvHullCapacity& capacity, qvHullEdgePlanes* edge_planes,
                      bool limited, int max_vertices, float tolerance) {
    const int n = hull->num_points;
    qvV3* p = hull->points;
    // 1. A starting triangle that is not degenerate at the set's own scale (the first non-degenerate
    //    triple of consecutive points may be three points of one line, turned only by rounding).
    int corners[3] = {0, 1, 2};
    float extent = 0.0f;
    if (!qv_HullFlat_StartTriangle(p, n, corners, &extent)) {
        const int code = qv_HullFlat_Degenerate(hull, edge_planes);
        return code != 0 ? code : QV_HULL_COLLINEAR;
    }
    const float margin = kFlatRelative * extent;
    // 2. The fitted plane: cross products of successive edges around the loop, each turned to agree
    //    with the running sum; the triangle's own normal when they sum to nothing.
    qvV3 sum = {0.0f, 0.0f, 0.0f};
    for (int j = 0; j < n; ++j) {
        const qvV3& a = p[j];
        const qvV3& b = p[(j + 1) % n];
        const qvV3& c = p[(j + 2) % n];
        const qvV3 cross = qv_V3_CrossOf({b.x - a.x, b.y - a.y, b.z - a.z}, {c.x - b.x, c.y - b.y, c.z - b.z});
        if (qv_V3_Dot(cross, sum) < 0.0f) {
            qv_V3_Sub(&sum, cross);
        } else {
            qv_V3_Add(&sum, cross);
        }
    }
    if (!(qv_V3_Dot(sum, sum) > 0.0f) || !std::isfinite(qv_V3_Dot(sum, sum))) {
        const qvV3& a = p[corners[0]];
        sum = qv_V3_CrossOf({p[corners[1]].x - a.x, p[corners[1]].y - a.y, p[corners[1]].z - a.z},
                            {p[corners[2]].x - a.x, p[corners[2]].y - a.y, p[corners[2]].z - a.z});
    }
    qvV3 normal;
    qv_V3_NormaliseTo(&normal, sum);
    float d = 0.0f;
    for (int i = 0; i < n; ++i) {
        d += qv_V3_Dot(normal, p[i]);
    }
    d /= static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
        qv_V3_SubScaled(&p[i], normal, qv_V3_Dot(normal, p[i]) - d);
    }

    // 3. The convex polygon by insertion, starting from the triple wound anticlockwise about the normal.
    QV::CScratchBuffer work(sizeof(int) * static_cast<std::size_t>(4 * n + 4));
    int* base = static_cast<int*>(work.Data());
    if (base == nullptr) {
        EmptyHull(hull);
        return QV_HULL_OUT_OF_MEMORY;
    }
    qvHullFlatPolygon poly = {base, 3};
    int* scratch = base + n + 1;
    poly.index[0] = corners[0];
    poly.index[1] = corners[1];
    poly.index[2] = corners[2];
    if (qv_HullFlat_Turn(p[corners[0]], p[corners[1]], p[corners[2]], normal) <= 0.0f) {
        poly.index[1] = corners[2];
        poly.index[2] = corners[1];
    }
    for (int i = 0; i < n; ++i) {
        if (i == corners[0] || i == corners[1] || i == corners[2]) {
            continue;
        }
        if (limited && poly.count >= max_vertices) {
            break;
        }
        qv_HullFlat_AddPoint(&poly, p, i, normal, scratch, limited, tolerance, margin);
    }
    // 4. Collinear vertices.
    if (!limited) {
        qv_HullFlat_RemoveCollinear(&poly, p, margin);
    }

    // 5. Vertices in order, the closing edges, both faces and one side plane per edge.
    const int count = poly.count;
    if (count > capacity.edges || count + 2 > capacity.planes) {
        EmptyHull(hull);
        return QV_HULL_INSERT_FAILED;
    }
    QV::CScratchBuffer copy(sizeof(qvV3) * static_cast<std::size_t>(count));
    qvV3* vertices = static_cast<qvV3*>(copy.Data());
    if (vertices == nullptr) {
        EmptyHull(hull);
        return QV_HULL_OUT_OF_MEMORY;
    }
    for (int k = 0; k < count; ++k) {
        vertices[k] = p[poly.index[k]];
    }
    for (int k = 0; k < count; ++k) {
        p[k] = vertices[k];
    }
    hull->planes[0] = {normal, qv_V3_Dot(normal, p[0])};
    hull->planes[1] = {{-normal.x, -normal.y, -normal.z}, -hull->planes[0].d};
    for (int k = 0; k < count; ++k) {
        const int next = (k + 1) % count;
        hull->edges[k] = {static_cast<std::uint16_t>(k), static_cast<std::uint16_t>(next)};
        qvV3 side = qv_V3_CrossOf({p[next].x - p[k].x, p[next].y - p[k].y, p[next].z - p[k].z}, normal);
        side.Normalise();
        hull->planes[k + 2] = {side, qv_V3_Dot(side, p[k])};
        if (edge_planes != nullptr) {
            edge_planes[k] = {{0, 1}};
        }
    }
    hull->num_points = static_cast<std::int16_t>(count);
    hull->num_edges = static_cast<std::int16_t>(count);
    hull->num_planes = static_cast<std::int16_t>(count + 2);
    return QV_HULL_SOLID;
}

}  // namespace

int BuildFlat(qvPolyhedron* hull, const qvHullCapacity& capacity, qvHullEdgePlanes* edge_planes) {
    return qv_HullFlat_Build(hull, capacity, edge_planes, false, 0, 0.0f);
}

int BuildFlatLimited(qvPolyhedron* hull, const qvHullCapacity& capacity, qvHullEdgePlanes* edge_planes,
                     int max_vertices, float tolerance) {
    return qv_HullFlat_Build(hull, capacity, edge_planes, true, max_vertices, tolerance);
}

bool TriangleDegenerate(const qvV3& a, const qvV3& b, const qvV3& c) {
    const qvV3 cross = qv_V3_CrossOf({b.x - a.x, b.y - a.y, b.z - a.z}, {c.x - a.x, c.y - a.y, c.z - a.z});
    return qv_V3_Dot(cross, cross) < kQvHullDegenerate;
}

void EmptyHull(qvPolyhedron* hull) {
    QV_ASSERT_MSG(hull, "EmptyHull needs its hull");
    hull->num_points = 0;
    hull->num_edges = 0;
    hull->num_planes = 0;
}

}  // namespace qv_hull_internal
