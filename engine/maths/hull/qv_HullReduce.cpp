// Hull reduction, least-volume box fitting and shrunk rounded copies.
#include "engine/maths/hull/qv_HullReduce.h"

#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/hull/qv_Hull.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/diag/qv_Assert.h"

#include <cmath>
#include <map>
#include <vector>

namespace {

// Measures how much volume a set of vectors spans, turns a point set until its bounding box is
// small, and cuts a convex hull with a plane. The span measure picks a large tetrahedron at the
// origin and recurses into what lies beyond its side faces. The box search calls the bounds
// measure with one trial rotation after another and keeps the best. The cut sorts points by signed
// distance, gathers points, edges and faces in growing lists, and copies them into one block only
// once their counts are known.
constexpr int kSwapRounds = 50;
constexpr int kMaxSpanDepth = 64;
// Compared with a squared length, so it is a squared limit as well.
constexpr float kDegenerateAxis = kQvEpsilonSquared;

float AbsTriple(const qvV3& a, const qvV3& b, const qvV3& c) {
    return std::fabs(qv_V3_Dot(a, qv_V3_CrossOf(b, c)));
}

// Depth only guards the recursion: each call below drops at least the third vector of the face, so
// the set shrinks on its own.
float SpanVolume(const std::vector<qvV3>& v, int depth) {
    const int n = static_cast<int>(v.size());
    if (n < 3 || depth > kMaxSpanDepth) return 0.0f;
    int slot[3] = {0, 1, 2};
    float best = AbsTriple(v[0], v[1], v[2]);
    for (int round = 0; round < kSwapRounds; ++round) {
        bool improved = false;
        for (int k = 0; k < n; ++k) {
            // A vector already in the triple would appear twice and span nothing.
            if (k == slot[0] || k == slot[1] || k == slot[2]) continue;
            for (int s = 0; s < 3; ++s) {
                int trial[3] = {slot[0], slot[1], slot[2]};
                trial[s] = k;
                const float t = AbsTriple(v[trial[0]], v[trial[1]], v[trial[2]]);
                // Strictly greater, so equal triples cannot swap back and forth and keep the
                // rounds going.
                if (t > best) {
                    best = t;
                    slot[0] = trial[0];
                    slot[1] = trial[1];
                    slot[2] = trial[2];
                    improved = true;
                }
            }
        }
        if (!improved) break;
    }
    // The vectors all lie in one plane through the origin, or no triple spans anything, so there
    // is no inside to measure the faces against.
    if (best <= 0.0f) return 0.0f;
    // A tetrahedron is a sixth of its triple product. For x, y, z and (1, 1, -1) the first triple
    // gives 1/6; the fourth vector lies beyond the x-y face, and with x and y it adds another 1/6,
    // making 1/3.
    float volume = best / 6.0f;
    // Each side face through the origin: the vectors on its far side (away from the third vector).
    const int faces[3][3] = {{slot[0], slot[1], slot[2]}, {slot[1], slot[2], slot[0]}, {slot[2], slot[0], slot[1]}};
    for (const auto& face : faces) {
        const qvV3 normal = qv_V3_CrossOf(v[face[0]], v[face[1]]);
        const float inside = qv_V3_Dot(normal, v[face[2]]);
        // Relative to the third vector's own distance, so vectors lying in the face up to rounding
        // are not counted as beyond it, whatever the scale.
        const float tolerance = 1e-6f * std::fabs(inside);
        std::vector<qvV3> beyond;
        for (int k = 0; k < n; ++k) {
            if (k == face[0] || k == face[1] || k == face[2]) continue;
            const float side = qv_V3_Dot(normal, v[k]);
            // The sign of inside depends on the winding of the triple, so side is flipped to make
            // beyond positive in both cases.
            if ((inside > 0.0f ? -side : side) > tolerance) beyond.push_back(v[k]);
        }
        if (beyond.empty()) continue;
        beyond.push_back(v[face[0]]);
        beyond.push_back(v[face[1]]);
        volume += SpanVolume(beyond, depth + 1);
    }
    return volume;
}

// The rotation about a unit axis applied after the given one.
void TurnedBy(qvM34* out, const qvM34& rotation, const qvV3& axis, float degrees) {
    qv_M34_PostRotateAxisTo(out, rotation, axis, degrees);
}

}  // namespace

float qv_Points_SpanVolume(const qvV3* vectors, int count) {
    if (!vectors || count < 3) return 0.0f;
    return SpanVolume(std::vector<qvV3>(vectors, vectors + count), 0);
}

// With a count of 0 the box is a point at the origin and the volume 0; box may be null when only
// the volume is wanted.
float qv_Points_RotatedBoundsVolume(const qvV3* points, int count, const qvM34& rotation, qvBox* box) {
    QV_ASSERT_MSG(count <= 0 || points, "the points are given with their count");
    qvBox bounds = {{0, 0, 0}, {0, 0, 0}};
    for (int i = 0; i < count; ++i) {
        qvV3 p;
        qv_V3_MulM34RotationTo(&p, points[i], rotation);
        // The first point replaces the zero box, otherwise the origin would be included: (1, 1, 1)
        // and (3, 2, 2) unrotated give 2, but 12 with the origin.
        if (i == 0) {
            bounds.min = p;
            bounds.max = p;
        } else {
            qv_Box_AddPoint(&bounds, p);
        }
    }
    if (box) *box = bounds;
    return (bounds.max.x - bounds.min.x) * (bounds.max.y - bounds.min.y) * (bounds.max.z - bounds.min.z);
}

// Descends from the identity and accepts only strict gains, so the result is never larger than the
// unrotated box but may be a local minimum. Both outputs are optional and written only at the end.
float qv_Box_FitRotation(const qvV3* points, int count, qvBox* box, qvM34* rotation) {
    qvM34 current;
    qv_M34_SetIdentity(&current);
    qvBox currentBox;
    float volume = qv_Points_RotatedBoundsVolume(points, count, current, &currentBox);
    const qvV3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float step = 10.0f;
    // Without any gain the step passes the limit after 24 losses, since 10 times 0.8 to the 24th
    // is just under 0.05.
    while (step > 0.05f) {
        qvV3 gradient;
        float* g = &gradient.x;
        for (int k = 0; k < 3; ++k) {
            qvM34 turned;
            TurnedBy(&turned, current, axes[k], 0.1f);
            const float up = qv_Points_RotatedBoundsVolume(points, count, turned, nullptr);
            TurnedBy(&turned, current, axes[k], -0.1f);
            const float down = qv_Points_RotatedBoundsVolume(points, count, turned, nullptr);
            // The difference is not divided by the angle, because only the direction of the
            // gradient is used.
            g[k] = up - down;
        }
        // Stays the x axis when the gradient is too short to normalise, which also avoids dividing
        // by zero.
        qvV3 axis = axes[0];
        const float length2 = qv_V3_LengthSquared(gradient);
        if (length2 > kDegenerateAxis) {
            const float inverse = -1.0f / std::sqrt(length2);  // turn the way the volume falls
            axis = {gradient.x * inverse, gradient.y * inverse, gradient.z * inverse};
        }
        qvM34 trial;
        TurnedBy(&trial, current, axis, step);
        qvBox trialBox;
        const float trialVolume = qv_Points_RotatedBoundsVolume(points, count, trial, &trialBox);
        if (trialVolume < volume) {
            current = trial;
            currentBox = trialBox;
            volume = trialVolume;
            // 1.25 undoes one shrink by 0.8, so the step climbs back the way it came, such as 8 to
            // 10.
            if (step < 10.0f) step *= 1.25f;
        } else {
            step *= 0.8f;
        }
    }
    if (box) *box = currentBox;
    if (rotation) *rotation = current;
    return volume;
}

// The 0.01 margins are true distances only if plane.n has unit length. On success the caller owns
// the new block; the input hull is not changed.
int qv_Hull_ClipByPlane(const qvPolyhedron& hull, const qvPlane& plane, qvPolyhedron** out) {
    *out = nullptr;
    const int n = hull.num_points;
    qvPlane cut = plane;
    std::vector<float> distance(static_cast<std::size_t>(n));
    const auto measure = [&] {
        for (int i = 0; i < n; ++i) distance[static_cast<std::size_t>(i)] = qv_V3_Dot(cut.n, hull.points[i]) - cut.d;
    };
    measure();
    int remaining = 0;
    float below = -3.4028235e38f;  // the largest distance strictly below the plane
    float above = 3.4028235e38f;   // the smallest distance on or above it
    for (float value : distance) {
        if (value <= 0.0f) ++remaining;
        if (value < 0.0f && value > below) below = value;
        if (value >= 0.0f && value < above) above = value;
    }
    if (remaining == 0 || remaining == n) return kQvHullClipNothingCut;
    const bool nearBelow = below > -0.01f;
    const bool nearAbove = above < 0.01f;
    // Moving the plane away from one point would push it closer to the other.
    if (nearBelow && nearAbove) return kQvHullClipTooThin;
    if (nearBelow || nearAbove) {
        if (above - below < 0.02f) return kQvHullClipTooThin;
        // With above at 0.004, d drops by 0.006 and that point ends at 0.01. The gap of at least
        // 0.02 keeps the nearest point on the other side 0.01 away too.
        cut.d += nearAbove ? above - 0.01f : below + 0.01f;
        measure();
    }

    // Points: the remaining ones, then one per cut edge.
    std::vector<int> renumber(static_cast<std::size_t>(n), -1);
    std::vector<qvV3> points;
    for (int i = 0; i < n; ++i) {
        if (distance[static_cast<std::size_t>(i)] > 0.0f) continue;
        renumber[static_cast<std::size_t>(i)] = static_cast<int>(points.size());
        points.push_back(hull.points[i]);
    }
    std::vector<qvHullEdge> edges;
    std::map<int, int> crossingOfEdge;  // hull edge -> its crossing point
    for (int e = 0; e < hull.num_edges; ++e) {
        const int a = hull.edges[e].a;
        const int b = hull.edges[e].b;
        const float da = distance[static_cast<std::size_t>(a)];
        const float db = distance[static_cast<std::size_t>(b)];
        const bool keepA = da <= 0.0f;
        const bool keepB = db <= 0.0f;
        if (keepA && keepB) {
            edges.push_back({static_cast<std::uint16_t>(renumber[static_cast<std::size_t>(a)]),
                             static_cast<std::uint16_t>(renumber[static_cast<std::size_t>(b)])});
            continue;
        }
        if (!keepA && !keepB) continue;
        const int inside = keepA ? a : b;
        qvV3 crossing = hull.points[inside];
        if (da != db) {
            // The ends lie on opposite sides, so t falls within the edge: da -0.3 and db 0.1 give
            // 0.75, three quarters of the way from a to b.
            const float t = da / (da - db);
            qv_V3_Lerp(&crossing, hull.points[a], hull.points[b], t);
        }
        const int index = static_cast<int>(points.size());
        points.push_back(crossing);
        crossingOfEdge[e] = index;
        edges.push_back({static_cast<std::uint16_t>(renumber[static_cast<std::size_t>(inside)]),
                         static_cast<std::uint16_t>(index)});
    }
    // Faces: those keeping a point; a face the plane cuts gets the edge between its two crossings.
    std::vector<qvPlane> planes;
    float extent = 0.0f;
    for (int i = 0; i < n; ++i) extent = std::fmax(extent, std::fmax(std::fabs(hull.points[i].x), std::fmax(std::fabs(hull.points[i].y), std::fabs(hull.points[i].z))));
    // Faces carry no edge list here, so an edge belongs to a face when both ends lie on its plane
    // within this tolerance. It grows with the coordinates: 1e-4 up to an extent of 1, 0.005 at
    // 50.
    const float onFace = 1e-4f * (extent > 1.0f ? extent : 1.0f);
    for (int f = 0; f < hull.num_planes; ++f) {
        const qvPlane& face = hull.planes[f];
        bool keeps = false;
        std::vector<int> crossings;
        for (int e = 0; e < hull.num_edges; ++e) {
            const qvV3& pa = hull.points[hull.edges[e].a];
            const qvV3& pb = hull.points[hull.edges[e].b];
            if (std::fabs(qv_V3_Dot(face.n, pa) - face.d) > onFace || std::fabs(qv_V3_Dot(face.n, pb) - face.d) > onFace) continue;
            keeps = keeps || distance[hull.edges[e].a] <= 0.0f || distance[hull.edges[e].b] <= 0.0f;
            auto found = crossingOfEdge.find(e);
            if (found != crossingOfEdge.end()) crossings.push_back(found->second);
        }
        if (!keeps) continue;
        planes.push_back(face);
        // A convex face is crossed on two of its edges; joining those crossings closes its outline
        // along the cut.
        if (crossings.size() == 2 && crossings[0] != crossings[1]) {
            edges.push_back({static_cast<std::uint16_t>(crossings[0]), static_cast<std::uint16_t>(crossings[1])});
        }
    }
    planes.push_back(cut);

    const int count = static_cast<int>(points.size());
    qvPolyhedron* result = qv_Hull_Alloc(count);
    // The block's arrays are sized from the point count alone, so the edge and plane totals must
    // be checked before anything is copied.
    if (!result || static_cast<int>(edges.size()) > qv_Hull_EdgeCapacity(count) ||
        static_cast<int>(planes.size()) > qv_Hull_PlaneCapacity(count)) {
        if (result) qv_Mem_Free(result);
        return QV_HULL_OUT_OF_MEMORY;
    }
    result->bounds = {points[0], points[0]};
    for (int i = 0; i < count; ++i) {
        result->points[i] = points[static_cast<std::size_t>(i)];
        qv_Box_AddPoint(&result->bounds, points[static_cast<std::size_t>(i)]);
    }
    for (std::size_t e = 0; e < edges.size(); ++e) result->edges[e] = edges[e];
    for (std::size_t f = 0; f < planes.size(); ++f) result->planes[f] = planes[f];
    result->num_points = static_cast<std::int16_t>(count);
    result->num_edges = static_cast<std::int16_t>(edges.size());
    result->num_planes = static_cast<std::int16_t>(planes.size());
    *out = result;
    return 0;
}
