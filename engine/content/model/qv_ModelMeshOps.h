// Mesh operations that rework the source geometry of an existing model: transformed copies of flagged
// faces, edge extrusion, faceting, and the blank model that tools fill in place.
//
// Transforms take row vectors (p' = p.x X + p.y Y + p.z Z + T). Positions that land within 1e-4 of a
// vertex on every axis reuse it. A null model or one without source geometry is left alone.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

namespace QV {
class Model;
}  // namespace QV

// The face flag that marks a face for qv_Model_CopyFlaggedFaces.
inline constexpr std::uint16_t kQvFaceCopyMark = 0x100;
// The counts of qv_Model_CreateBlank.
inline constexpr int kQvBlankModelCount = 7206;

// Appends a transformed copy of every face with kQvFaceCopyMark (the copies in the reverse order of the faces
// they copy); each vertex used by a flagged face is transformed once. reverseWinding swaps the copies' first
// two corners. Face colours are refreshed from the materials and, with finalise, the model is finalised.
void qv_Model_CopyFlaggedFaces(QV::Model* model, const qvM34& matrix, bool finalise, bool reverseWinding);
// Each edge (a pair of vertex indices) becomes a quad between it and its transformed copy: the faces
// (a, b, b') and (a, b', a'), smoothing group 1, no material. Edges naming a vertex the model does not have
// are refused whole.
void qv_Model_ExtrudeEdges(QV::Model* model, const qvM34& matrix, const std::int32_t* edges, int edgeCount, bool finalise);
// Every face's smoothing group to 0, then the face planes and normals again.
void qv_Model_MakeFaceted(QV::Model* model);
// A model of 7206 vertices and 7206 faces, all zero (every face (0, 0, 0) without material), built by the
// build protocol.
QV::Model* qv_Model_CreateBlank(const char* name);
