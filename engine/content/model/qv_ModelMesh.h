// Read access to a model's mesh as the geometric queries see it: faces, corners, planes, materials.
//
// A model's faces are its render triangles when it has render geometry, otherwise its source faces
// (a model built in code before the renderer made render data). Face indices, positions and materials
// below follow that choice.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

namespace QV {
class Lump;
class Material;
class Model;
struct ModelRenderFace;
}  // namespace QV

// One vertex as the bulk accessors hand it out: position, normal, colour (all bits set when the mesh
// has none), two texture-coordinate pairs (zeros when missing).
struct qvModelVertex {
    qvV3 position;
    qvV3 normal;
    std::uint32_t colour;
    qvV2 uv0;
    qvV2 uv1;
};

int qv_Model_GetFaceCount(const QV::Model* model);
int qv_Model_GetVertexCount(const QV::Model* model);
// The positions of a face's three corners.
void qv_Model_GetTriangleVertices(const QV::Model* model, int face, qvV3* a, qvV3* b, qvV3* c);
// The three vertex indices of a face.
void qv_Model_GetFaceIndices(const QV::Model* model, int face, std::uint32_t out[3]);
// The face's material: its part's for render triangles, its own for source faces.
QV::Material* qv_Model_GetFaceMaterial(const QV::Model* model, int face);
// Unit normal (P1 - P0) x (P2 - P0) and distance; the X axis for a face whose normal's squared length is
// at most kQvEpsilonSquared (2^-46).
void qv_Model_GetFacePlane(const QV::Model* model, int face, qvPlane* plane, const QV::Lump* lump);
// The first texture-coordinate pair at a face's corner (render vertex or source face corner).
qvV2 qv_Model_GetCornerUV(const QV::Model* model, int face, int corner);
// Fills a vertex record (see above).
void qv_Model_GetVertex(const QV::Model* model, int index, qvModelVertex* out);

// Pointers to a vertex's x, y and z floats and to its 32-bit colour word (null when the mesh has no colour
// stream), in the mesh the faces come from, so that a caller can move the vertex in place. All null for an
// index the mesh does not have. The pointers stay valid until the mesh's vertex storage is rebuilt.
void qv_Model_GetVertexPointers(QV::Model* model, int index, float** x, float** y, float** z, std::uint32_t** colour);

// Fills count records from vertex 0 (count -1: every vertex; 0: nothing).
void qv_Model_GetVertices(const QV::Model* model, int count, qvModelVertex* out);
// Writes a vertex record where the mesh has the data: render vertices get position, normal, colour and
// both coordinate sets (each when the mesh has that stream), source vertices their position.
void qv_Model_SetVertex(QV::Model* model, int index, const qvModelVertex& record);
// The same for vertices first .. end - 1 from consecutive records.
void qv_Model_SetVertices(QV::Model* model, int first, int end, const qvModelVertex* records);
// One part of a vertex, read or written alone with the record's rules: a read of a stream the mesh lacks
// gives the record's default (zeros; an all-bits-set colour), a write to one does nothing. The coordinate
// set is 0 or 1.
qvV3 qv_Model_GetVertexPosition(const QV::Model* model, int index);
void qv_Model_SetVertexPosition(QV::Model* model, int index, const qvV3& position);
qvV3 qv_Model_GetVertexNormal(const QV::Model* model, int index);
void qv_Model_SetVertexNormal(QV::Model* model, int index, const qvV3& normal);
std::uint32_t qv_Model_GetVertexColour(const QV::Model* model, int index);
void qv_Model_SetVertexColour(QV::Model* model, int index, std::uint32_t colour);
qvV2 qv_Model_GetVertexUV(const QV::Model* model, int index, int set);
void qv_Model_SetVertexUV(QV::Model* model, int index, int set, const qvV2& uv);
// A copy of a render triangle's 16-byte record (its three vertex indices, its part and its tag); false,
// with nothing written, for a face the render mesh does not have.
bool qv_Model_GetFaceRecord(const QV::Model* model, int face, QV::ModelRenderFace* out);
// Influence k (0 to 3) of a render vertex: its bone-index byte, with the weight byte times 0.003921567
// written to *weight (so the byte 255 gives 0.99999958, not 1: the factor the skinning data was made with).
// -1, with nothing written, when the mesh carries no blend bytes or has no such vertex or influence.
int qv_Model_GetSkinInfluence(const QV::Model* model, int index, int k, float* weight);
// The 16-bit tag of a face (a render triangle's flag word, or a source face's); 0 for another index.
std::uint16_t qv_Model_GetFaceTag(const QV::Model* model, int face);
void qv_Model_SetFaceTag(QV::Model* model, int face, std::uint16_t tag);
// Copies the box, puts the centre at its middle, moves every part's centre by the change of the centre, and
// keeps value as the bounding radius when it is not 0.
void qv_Model_SetBounds(QV::Model* model, const qvBox& box, float value);
// Marks the render vertices changed since the GPU buffers were built (modes 0 and 2); 77 when the model has
// no render mesh, else 0.
int qv_Model_MarkChanged(QV::Model* model, int mode);
// Nothing when unchanged. With mode bit 1 the GPU buffers are rebuilt by the installed builder (the
// renderer's; none installed: nothing to rebuild): its error code on failure, the mark kept. Otherwise, or
// after a rebuild, the mark is cleared: 0.
int qv_Model_Commit(QV::Model* model, int mode);
// The builder is kept in the content library's record (the models' session), so qv_Content_ResetState
// removes it.
using qvModelRenderBufferBuilder = int (*)(QV::Model* model);
void qv_Model_SetRenderBufferBuilder(qvModelRenderBufferBuilder builder);
qvModelRenderBufferBuilder qv_Model_GetRenderBufferBuilder();

// Moves the vertices (source and render) so that the centre of the model's box is at its origin; the
// box and sphere follow. The old centre goes to oldCentre (may be null).
void qv_Model_CentreVertices(QV::Model* model, qvV3* oldCentre);
// Carries the vertices through the matrix (normals through its rotation, renormalised); planes, corner
// normals and bounds are recomputed.
void qv_Model_TransformVertices(QV::Model* model, const qvM34& matrix);
// The model lets go of its face materials (the part references released, source faces cleared).
void qv_Model_ReleaseFaceMaterials(QV::Model* model);
// Tests every source face's texture coordinates; when one is not a finite number the model is
// finalised again (all steps). 0.
int qv_Model_Check(QV::Model* model);
