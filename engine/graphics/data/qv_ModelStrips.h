// Mesh part index data between its stored form (one strip plus a list of loose triangles, 16-bit offsets
// from a base vertex) and plain triangle lists; render-vertex set-up from decoded model-file vertices;
// blend-data packing; and the release of a model's render geometry.
#pragma once

#include "engine/graphics/device/qv_VertexFormat.h"
#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>
#include <vector>

namespace QV {
class Model;
struct ModelGeometry;
struct ModelPart;
}  // namespace QV

// A render vertex as the model files store it, in the order the set-up reads it.
struct qvModelFileVertex {
    qvV3 position;
    qvV3 normal;
    std::uint32_t colour;
    qvV2 uv0;
    qvV2 uv1;
};

// Entries needed to join strips of the given lengths into one: 2, plus L - 2 per strip of at least 3,
// plus 4 between two strips (5 when the strip before had an odd number of triangles), plus 1.
int qv_Model_JoinedStripLength(int count, const int* lengths);
// Appends the part's triangles (strip first, winding alternating, triangles with a repeated vertex
// skipped; then the list, each range from its own base) as absolute vertex numbers, advances the loading progress one step, and
// leaves the part with a list of as many entries (all bits set, base 0xFFFFFF, range 0) for the caller
// to refill and no strip indices.
void qv_Model_PartToTriangles(QV::ModelPart& part, std::vector<std::uint32_t>& out);
// Builds strips from a triangle list (three vertex numbers each): the strips (each a vertex sequence whose
// triangle k is (s[k], s[k+1], s[k+2]) for even k, (s[k], s[k+2], s[k+1]) for odd k; a strip turns across
// an edge through two repeated indices), and the triangles left out, moved to the front of the input in
// their original order; returns how many were left out. Neighbours share exactly two vertices (at most
// three per triangle, in triangle order); triangles with one neighbour start strips first, then two,
// then three; a triangle without neighbours never starts one.
int qv_Model_BuildStrips(std::vector<std::uint32_t>& triangles, std::vector<std::vector<std::uint32_t>>& strips);
// Rebuilds every part's indices as one joined strip plus leftover triangles.
void qv_Model_StripifyParts(QV::Model* model);
// Sets up the render geometry's vertex streams for count vertices: the vertex format becomes the
// model's own (the default when it has none or asks for the default), with bit 0x80 set and 0x100
// cleared; the stride is recomputed; the decoded vertices, when given, fill the streams.
void qv_Model_SetupPartVertices(QV::ModelGeometry& geometry, std::uint32_t count, const qvModelFileVertex* vertices);
// Packs a vertex's blend data by the blend field (bits 4-6) of format: 1 {A0, FF, FF, FF}, 2 {B0, B1, A0,
// A1}, 3 {B0, B1, B2, -, A0, A1, A2, -}, 4 {B0..B3, A0..A3}; each entry the vertex byte at that offset.
// Returns the bytes written (4, 8, or 0 for other fields).
int qv_Model_PackBlendData(std::uint8_t* out, std::uint32_t format, const std::uint8_t offsetsA[4], const std::uint8_t offsetsB[4],
                           const std::uint8_t* vertex);
// A vertex's frame vector as a four-component value: frames[column][row] with w 0; for row 1 (the tangent)
// of a frame of kind 3, w carries the frame's handedness: +1 when frames[column][2] lies on the positive
// side of frames[column][0] x the tangent, else -1.
void qv_Model_TangentWithSign(int kind, int row, qvV4* out, int column, const qvV3 (*frames)[3]);
// Recomputes each part's box, centre and radius from the vertices its indices use.
void qv_Model_RecomputePartBounds(QV::Model* model);
// Releases the render geometry (its part materials included) under the graphics-device lock.
void qv_ModelGeometry_Free(QV::ModelGeometry* geometry);
