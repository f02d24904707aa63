// qvMeshConnectivity: a model's welded vertices and the edge adjacency of its triangles, for the passes
// that need neighbours (silhouettes, stencil shadows).
//
// Welding: vertices whose coordinates each differ by at most 0.0001 share one unique position (sorted by
// x, then y, then z). Edges: every triangle's edges a->b, b->c, c->a; an edge met again in the opposite
// direction by another triangle is shared (use count 2, that triangle on its right, and bit k of both
// triangles' shared flags), while the same direction makes a second edge. Each unique vertex lists the
// edges that touch it.
//
// Byte size: 28 per triangle + 12 per unique position + 24 per edge + 32 + 4 per vertex-edge entry.
//
// Ownership: Build hands a new structure to the caller; qv_MeshConnectivity_Free frees it (null allowed).
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>
#include <vector>

namespace QV {
class Model;
}

struct qvMeshTriangle {
    std::uint32_t vertices[3];  // unique positions
    std::uint32_t edges[3];     // ids of a->b, b->c, c->a
    std::uint8_t sharedEdges;   // bit k: edge k is shared with another triangle
};

struct qvMeshEdge {
    std::uint32_t id;
    std::uint32_t start;
    std::uint32_t end;
    std::uint32_t leftTriangle;
    std::uint32_t rightTriangle;
    std::uint8_t useCount;  // 1 or 2
};

struct qvMeshConnectivity {
    std::vector<qvV3> positions;
    std::vector<qvMeshTriangle> triangles;
    std::vector<qvMeshEdge> edges;
    std::vector<std::vector<std::uint32_t>> vertexEdges;  // per unique position: edge ids
    std::uint32_t byteSize = 0;
};

inline constexpr float kQvWeldTolerance = 0.0001f;
inline constexpr std::uint32_t kQvMeshConnectivityBaseBytes = 32;

// Orders vertex indices by position: x, then y, then z, coordinates within 0.0001 counting as equal.
void qv_SortIndicesByPosition(std::vector<std::uint32_t>& indices, const std::vector<qvV3>& positions);
// The unique position of every vertex (appending the unique positions to out).
std::vector<std::uint32_t> qv_MeshConnectivity_WeldVertices(const std::vector<qvV3>& positions, std::vector<qvV3>* out);
// Adds the triangle's two edges at each of its vertices to that vertex's list, each edge once.
void qv_MeshConnectivity_AddVertexEdges(qvMeshConnectivity* connectivity, const qvMeshTriangle& triangle);
// 0 with the structure of the model's render geometry in *out; 72 without a model (or geometry), 14 when
// memory runs out (nothing is kept).
int qv_MeshConnectivity_Build(const QV::Model* model, qvMeshConnectivity** out);
void qv_MeshConnectivity_Free(qvMeshConnectivity* connectivity);
