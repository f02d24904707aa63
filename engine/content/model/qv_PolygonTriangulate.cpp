// Polygon triangulation by passes of ear fans.
#include "engine/content/model/qv_PolygonTriangulate.h"

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/memory/qv_ScratchBuffer.h"

#include <cstring>

namespace {

// Cuts a polygon given as point indices into triangles by repeated passes, each reading one index
// list and writing the corners that survive into a second one. At each position a run of convex
// corners is measured first, then clipped as a fan around one apex for as long as its triangles
// contain no other point. The shorter list is copied back with its opening entries repeated at the
// end, so corners across the seam can be read without a modulo. Both lists and the output share
// one scratch block, and only the finished triangles are copied to the heap.
float PolygonOrientation(const qvV2* p, int a, int b, int c) {
    return (p[c].y - p[b].y) * (p[a].x - p[b].x) - (p[a].y - p[b].y) * (p[c].x - p[b].x);
}

// A list of indices in a caller's buffer, with room fixed at construction.
struct IndexList {
    std::uint16_t* data = nullptr;
    int size = 0;
    int capacity = 0;

    void Push(std::uint16_t value) {
        QV_ASSERT(size < capacity);
        data[size++] = value;
    }
    // Adds the index unless it repeats the last one.
    void Append(std::uint16_t value) {
        if (size > 0 && data[size - 1] == value) return;
        Push(value);
    }
};

}  // namespace

// For (0,0), (1,0), (1,1) the expression is 1 * -1 - 0 * 0 = -1, so this holds: a left turn with y
// up, a right turn with y down. Three points on a line give 0 and satisfy neither test.
bool qv_Point2_IsClockwise(const qvV2* points, int a, int b, int c) { return PolygonOrientation(points, a, b, c) < 0.0f; }

bool qv_Point2_IsCounterClockwise(const qvV2* points, int a, int b, int c) { return PolygonOrientation(points, a, b, c) > 0.0f; }

bool qv_Polygon_IsEar(const qvV2* points, int pointCount, int a, int b, int c) {
    const int corners[3] = {a, b, c};
    for (int q = 0; q < pointCount; ++q) {
        // Corners are skipped by index, not by position, so a point with a corner's coordinates
        // under another index is still tested.
        if (q == a || q == b || q == c) continue;
        const qvV2& point = points[q];
        bool inside = false;
        for (int e = 0; e < 3; ++e) {
            const qvV2& p0 = points[corners[e]];
            const qvV2& p1 = points[corners[(e + 1) % 3]];
            // Counting y equal to the point's on one side only makes a line through a shared
            // vertex count consistently, and skips horizontal edges, which would divide by zero
            // below.
            if ((p0.y <= point.y) == (p1.y <= point.y)) continue;
            const float crossingX = p0.x + (point.y - p0.y) * (p1.x - p0.x) / (p1.y - p0.y);
            // Only crossings to the right count. For (0,0), (4,0), (0,4) and the point (1,1) the
            // slanted edge crosses at x = 3 and the left edge at 0: one crossing, so the point is
            // inside.
            if (crossingX > point.x) inside = !inside;
        }
        if (inside) return false;
    }
    return true;
}

// A convex square 0 1 2 3 becomes the list 0 1 2 3 0 1. The fan at 0 clips (0,1,2) and (0,2,3) and
// stops at (0,3,0); the next list is 0 3, too short to go on, and *count is 6.
std::uint16_t* qv_Polygon_Triangulate(const std::uint16_t* indices, int n, const qvV2* points, int pointCount, int* count,
                                      bool counterClockwise) {
    if (count) *count = 0;
    if (!indices || !points || !count || n < 3) return nullptr;
    for (int i = 0; i < n; ++i) {
        // The tests below index points directly, so each index must be checked before the first of
        // them.
        if (indices[i] >= pointCount) return nullptr;
    }
    const auto convex = counterClockwise ? qv_Point2_IsCounterClockwise : qv_Point2_IsClockwise;

    // A pass never lengthens the polygon, so every list fits n and its two wrap-around entries; a clip
    // removes at least one corner, so the triangles are fewer than the corners.
    const int listCapacity = n + 2;
    const int outputCapacity = 3 * n;
    // One block is split into current, next and output: n = 4 needs 2 * 6 + 12 = 24 entries.
    const std::size_t bytes = sizeof(std::uint16_t) * static_cast<std::size_t>(2 * listCapacity + outputCapacity);
    QV::CScratchBuffer scratch(bytes);
    if (!scratch.Data()) return nullptr;
    auto* base = static_cast<std::uint16_t*>(scratch.Data());
    IndexList current{base, 0, listCapacity};
    IndexList next{base + listCapacity, 0, listCapacity};
    IndexList output{base + 2 * listCapacity, 0, outputCapacity};

    for (int i = 0; i < n; ++i) current.Push(indices[i]);
    current.Push(indices[0]);
    current.Push(indices[1]);
    int positions = n;

    for (;;) {
        const int before = output.size;
        next.size = 0;
        const std::uint16_t* list = current.data;
        const int length = current.size;
        int i = 0;
        while (i < positions) {
            int run = 0;
            if (convex(points, list[i], list[i + 1], list[i + 2])) {
                // The bound keeps list[j + 2] within the list. A corner that fails the test ends
                // the run after being counted, because it is still the last vertex of the triangle
                // just counted.
                for (int j = i + 1; j - 1 < length - 3; ++j) {
                    ++run;
                    if (!convex(points, list[j], list[j + 1], list[j + 2])) break;
                }
            }
            if (run == 0) {
                next.Append(list[i]);
                ++i;
                continue;
            }
            int clipped = 0;
            for (int m = 0; m < run; ++m) {
                const std::uint16_t a = list[i];
                const std::uint16_t b = list[i + 1 + m];
                const std::uint16_t c = list[i + 2 + m];
                // The fan can reach the wrap-around copy of its own apex: that triangle has no area.
                if (a == b || b == c || a == c) break;
                if (!qv_Polygon_IsEar(points, pointCount, a, b, c)) break;
                // Stops the fan before Push would exceed its capacity.
                if (output.size + 3 > output.capacity) break;
                output.Push(a);
                output.Push(b);
                output.Push(c);
                ++clipped;
            }
            next.Append(list[i]);
            // The apex and the last fan vertex stay while the clipped corners between them drop
            // out. The scan resumes at that last vertex, whose second append is then ignored as a
            // repeat.
            next.Append(list[i + clipped + 1]);
            i += clipped + 1;
        }
        // Without a clip the next pass would see the same polygon again.
        if (output.size == before || next.size <= 2) break;
        std::memcpy(current.data, next.data, sizeof(std::uint16_t) * static_cast<std::size_t>(next.size));
        current.size = next.size;
        if (next.size > 4) {
            current.Push(current.data[0]);
            current.Push(current.data[1]);
            positions = next.size;
        } else {
            current.Push(current.data[0]);
            positions = next.size - 1;
        }
    }

    if (output.size == 0) return nullptr;
    // The lists live in scratch memory held only for this call, so the result needs its own
    // allocation.
    auto* result = static_cast<std::uint16_t*>(qv_Mem_Alloc(sizeof(std::uint16_t) * static_cast<std::size_t>(output.size), 0));
    if (!result) return nullptr;
    std::memcpy(result, output.data, sizeof(std::uint16_t) * static_cast<std::size_t>(output.size));
    *count = output.size;
    return result;
}
