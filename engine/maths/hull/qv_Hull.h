// qv_Hull: the convex hull builder behind the polyhedral collision forms.
//
// The builder works in place on a polyhedron block: on entry `num_points` candidate points, on exit the
// hull's vertices (compacted: a point on no hull edge is dropped and the edges renumbered), its edges
// (pairs of vertex indices) and its face planes (outward unit normal and d; a point p is inside a face
// when n·p − d ≤ 0). It is incremental: a starting tetrahedron chosen from extreme points, then one
// point at a time, each new point removing the faces that see it and joining the horizon to it. Point
// sets that span no volume fall back to a flat polygon (two faces back to back plus one side plane per
// edge), a segment or a single point, which the result code tells apart.
//
// Capacities. The caller's blocks bound everything the builder writes: it never writes more edges or
// planes than their capacities, and a build that would need more fails cleanly (code 8, hull emptied).
// qv_Hull_Build takes the capacities from the counts on entry (a zero count standing for the default
// capacity of the point count, as qv_Hull_Alloc's blocks have); the ...Into forms take them explicitly,
// for owners (the collision forms) that know their block sizes better than the counts say.
//
// Edge-plane table: per edge the two face planes on either side (0xFFFF: not set). A caller that wants it
// kept (rounded forms) passes a block of at least the edge capacity; otherwise the builder takes one from
// the thread's scratch buffer, with its other working lists, and returns them on every exit.
//
// Threads: no globals; a build touches only its block and the calling thread's scratch memory.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

// One edge: the indices of its two vertices.
struct qvHullEdge {
    std::uint16_t a, b;
};

// The face planes on either side of one edge (kQvHullPlaneUnset while unknown).
struct qvHullEdgePlanes {
    std::uint16_t plane[2];
};
inline constexpr std::uint16_t kQvHullPlaneUnset = 0xFFFF;

// The polyhedral block of a collision form: bounds, counts and the three arrays.
struct qvPolyhedron {
    qvBox bounds;
    std::int16_t num_points;
    std::int16_t num_edges;
    std::int16_t num_planes;
    qvV3* points;
    qvHullEdge* edges;
    qvPlane* planes;
};

// Room for a build: how many edges and planes the blocks hold.
struct qvHullCapacity {
    int edges;
    int planes;
};

// Result codes of the building operations. Callers treat 0 and 3 as success.
enum qvHullResult : int {
    QV_HULL_SOLID = 0,            // a closed three-dimensional hull
    QV_HULL_COINCIDENT = 1,       // all points coincide: one vertex
    QV_HULL_COLLINEAR = 2,        // all points on one line: two vertices and one edge
    QV_HULL_FLAT = 3,             // all points in one plane: a flat, two-sided polygon
    QV_HULL_TOO_MANY_POINTS = 4,  // more points requested than offered
    QV_HULL_OUT_OF_MEMORY = 5,
    QV_HULL_NO_MODEL = 6,
    QV_HULL_TOO_FEW_POINTS = 7,
    QV_HULL_INSERT_FAILED = 8,    // an insertion failed (or would overrun a block): the hull is emptied
    QV_HULL_INVALID = 30,         // validation failed ("Invalid parameter/object")
};

// The tolerance model hulls are built with.
inline constexpr float kQvHullModelTolerance = 0.0005f;
// Three points are degenerate when the squared cross product of two edge vectors is below this.
inline constexpr float kQvHullDegenerate = 9.9999994e-11f;
// The largest count a 16-bit count field holds.
inline constexpr int kQvHullMaxCount = 32767;

// The default block sizes for n points: 3n − 6 edges (at least 1, at most 32767) and n + 2 planes for
// n ≤ 5, else 2n − 4 (at most 32767): room for any hull of n points, flat ones included.
int qv_Hull_EdgeCapacity(int n);
int qv_Hull_PlaneCapacity(int n);

// Builds the hull of the block's points in place (capacities from the counts on entry). tolerance
// decides when points count as coplanar with the first three; later points are taken with 2e-4 times
// the diagonal of the points' bounding box. Returns a qvHullResult; edge_planes may be null.
int qv_Hull_Build(qvPolyhedron* hull, qvHullEdgePlanes* edge_planes, float tolerance);
int qv_Hull_BuildInto(qvPolyhedron* hull, const qvHullCapacity& capacity, qvHullEdgePlanes* edge_planes,
                      float tolerance);

// A hull of at most max_vertices vertices: from the six axis-extreme points it adds, one at a time, the
// candidate farthest outside, dropping candidates within 1e-5 of the hull while it has fewer than
// soft_count vertices and within tolerance (at least 1e-5) afterwards. With fewer than seven points it
// is qv_Hull_Build with simplex_tolerance. A point whose insertion fails is passed over, so the result is
// always a consistent hull (0) or polygon (3), or a degenerate code. The third argument has no effect.
int qv_Hull_BuildLimited(qvPolyhedron* hull, qvHullEdgePlanes* edge_planes, int unused, int soft_count,
                         int max_vertices, float tolerance, float simplex_tolerance);
int qv_Hull_BuildLimitedInto(qvPolyhedron* hull, const qvHullCapacity& capacity, qvHullEdgePlanes* edge_planes,
                             int soft_count, int max_vertices, float tolerance, float simplex_tolerance);

// 0 when the block is a valid closed hull, else 30: every point inside every plane, every used vertex on
// at least three planes, no edge too short, and with a table every plane bordered by at least three
// edges and every edge's endpoints on both of its planes. Distances scale with the points' extent.
int qv_Hull_Validate(const qvPolyhedron& hull, const qvHullEdgePlanes* edge_planes);

// A stand-alone block for n points with the default capacities, its counts zero; one engine-heap
// allocation (free it with qv_Mem_Free). Null when n is outside 0..32767 or memory is short.
qvPolyhedron* qv_Hull_Alloc(int n);

// The two faces of each edge from the planes alone: a vertex lies on a face when its distance to the plane
// is below 1e-5; each edge gets the first and second plane holding both its vertices (kQvHullPlaneUnset when
// none). The table holds one entry per edge. True when some edge lacks a second face (an open hull).
bool qv_Hull_BuildEdgeFaces(const qvPolyhedron& hull, qvHullEdgePlanes* table);
