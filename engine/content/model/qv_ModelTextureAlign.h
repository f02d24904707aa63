// qv_ModelTextureAlign: moving the texture coordinates of a model's source faces by whole texture
// repeats, so that faces sharing a vertex agree at that vertex and stay inside a window around the
// origin (a compact renderable encoding). A seam pass compares every pair of faces; an island pass grows
// connected groups of faces of one material. Both rebuild the renderable geometry afterwards
// (qv_Model_Finalise with every pass but 0x40).
//
// A face's texture block is twelve floats: for corners 0, 1 and 2 the first set (u, v) and the second set
// (u, v). A value is a whole number when it equals floor(value + 0.5). Coordinates are quantised to
// 1/16384 before they are compared.
//
// Cost: the seam pass is quadratic in the face count and repeats once per distinct part material; the
// island pass visits each face's neighbours once per face added, on an explicit stack (no recursion,
// however large the island).
#pragma once

#include <cstdint>
#include <vector>

namespace QV {
class Material;
class Model;
struct ModelAppFace;
}  // namespace QV

// One bit per face.
using qvFaceSet = std::vector<std::uint32_t>;

// The seam pass (window 15.0, both texture sets); *count = the faces moved. Nothing for a model without
// source geometry (count 0).
void qv_Model_AlignTextureSeams(QV::Model* model, int* count);
// The island pass with the window, per distinct part material; needs source geometry and render geometry
// with at least one part (count 0 otherwise).
void qv_Model_AlignTextureIslands(QV::Model* model, int* count, float window);
// Every one of the twelve values becomes floor(value x 16384 + 0.5) / 16384.
void qv_Face_QuantiseTextureCoordinates(QV::ModelAppFace* face);
// Moves each texture set (the second only for sets >= 2) by whole numbers into the window (-x .. x) on
// each axis whose three values span at most 2x.
void qv_Face_ShiftIntoWindow(QV::ModelAppFace* face, int sets, float window);
// Moves face b by the whole offsets that make its corner cb agree with face a's corner ca, when every set
// has an offset and b's moved coordinates stay strictly inside the window; b is quantised either way.
// True (and ++*count) when b moved.
bool qv_Face_AlignToNeighbour(const QV::ModelAppFace* a, QV::ModelAppFace* b, int ca, int cb, float window, int* count, int sets);
// Grows the island of the material from face f: each unvisited face of the material that shares a vertex
// with a face of the island and can be aligned to it joins, and the island grows from it in turn.
void qv_Model_GrowTextureIsland(QV::Model* model, const QV::Material* material, int face, qvFaceSet* visited, float window,
                                int* count, int sets);
