// Model mesh tools: cleaning and annotating a model's geometry after it was built.
//
// Welding vertices by position, removing degenerate and duplicate faces, merging near vertices,
// repairing T-junctions, flagging shared and crease edges and drawing the unshared ones as a wireframe
// lump, render-triangle adjacency, and two filters over render triangles. Tools that change geometry end
// with qv_Model_Finalise.
//
// Face-flag bits: 0x2, 0x4, 0x8 crease on edge 0-1, 1-2, 2-0; 0x20, 0x40, 0x80 that edge shared with a
// neighbour. Render-triangle flag 0x2000: opaque enough.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
class Material;
class Model;
struct ModelAppFace;
}  // namespace QV

inline constexpr std::uint16_t kQvFaceCrease01 = 0x2;
inline constexpr std::uint16_t kQvFaceCrease12 = 0x4;
inline constexpr std::uint16_t kQvFaceCrease20 = 0x8;
inline constexpr std::uint16_t kQvFaceShared01 = 0x20;
inline constexpr std::uint16_t kQvFaceShared12 = 0x40;
inline constexpr std::uint16_t kQvFaceShared20 = 0x80;
inline constexpr std::uint16_t kQvRenderFaceOpaque = 0x2000;

// Welds vertices within 1e-4, drops degenerate and duplicate faces and unused vertices, then finalises.
// An already clean model is left untouched. 0, 72 for a null model, 76 without source geometry.
int qv_Model_WeldAndClean(QV::Model* model, int* verticesRemoved, int* verticesMerged, int* degenerateFaces,
                          int* duplicateFaces);
// One vertex per distinct position (within 1e-4); faces re-pointed.
void qv_Model_WeldVertices(QV::Model* model);
void qv_Model_MergeNearVertices(QV::Model* model, float radius);
void qv_Model_RepairTJunctions(QV::Model* model);
// The first face using both vertices, or null.
QV::ModelAppFace* qv_Model_FindFaceWithEdge(QV::Model* model, int a, int b);
// Computes the edge bits of every face; returns whether the model had source geometry.
bool qv_Model_ComputeEdgeFlags(QV::Model* model, float tolerance);
// For every model lump of the hierarchy without a body, attaches the wireframe lump as first child.
void qv_Lump_AddWireframes(QV::Lump* root);
// A lump "line" holding a poly-line of the model's unshared edges, or null when there are none.
QV::Lump* qv_Model_CreateWireframeLump(QV::Lump* lump);
// Per face (render triangles, or the source faces of a model without them) three edge entries:
// (neighbour face << 8) | neighbour edge, or all bits set.
std::vector<std::uint32_t> qv_Model_BuildTriangleAdjacency(const QV::Model* model);
void qv_Model_MarkOpaqueTriangles(QV::Model* model);

// ---- Triangle adjacency of a plain mesh ---------------------------------------------------------------
//
// Vertices within 1e-4 of a group's first (sorted) vertex on every axis share one welded id; ids are dense
// from 0. The adjacency gives each triangle three edge entries (edge 0 joins corners 0 and 1, edge 1
// corners 1 and 2, edge 2 corners 2 and 0) of two words each: the first is (neighbour triangle << 8) |
// neighbour edge, or -1 when no neighbour was found; the second stays -1. Where three or more triangles
// share an edge, the triangle searched from keeps the last neighbour found.
struct qvMeshTriangles {
    int vertexCount = 0;
    const qvV3* vertices = nullptr;
    int triangleCount = 0;
    const std::int32_t* triangles = nullptr;  // four words each: three vertex indices and one not read
};

// A welded triangle: its corners' welded ids and its index.
struct qvMeshWeldedTriangle {
    std::int32_t corner[3];
    std::int32_t index;
};

std::vector<std::int32_t> qv_Mesh_WeldVertices(const qvMeshTriangles& mesh);
// Pairs edge d of triangle t (welded ends a, b) with the triangles that share it, scanning the three
// arrays sorted by corner 0, 1 and 2 from the given start positions while their key is a; both sides'
// entries are written.
void qv_Mesh_PairTriangleEdge(int triangle_count, const qvMeshWeldedTriangle* t, std::int32_t a, std::int32_t b,
                              const qvMeshWeldedTriangle* const* by_corner0,
                              const qvMeshWeldedTriangle* const* by_corner1,
                              const qvMeshWeldedTriangle* const* by_corner2, int start0, int start1, int start2,
                              std::int32_t* adjacency, int d);
// Six words per triangle, as above. A corner index outside the vertices meets no other corner.
std::vector<std::int32_t> qv_Mesh_BuildTriangleAdjacency(const qvMeshTriangles& mesh);
void qv_Model_RemoveVerticalTriangles(QV::Model* model);
// Sorts indices by position (x, y, z; values within tolerance count as equal on an axis).
void qv_Model_SortVertexIndices(const qvV3* positions, int* indices, float tolerance, int count);
// Whether edge work leaves faces of this material out.
bool qv_Material_IsHiddenFromEdges(const QV::Material* material);
