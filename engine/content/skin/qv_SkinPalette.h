// The skinning palette and skinning on the CPU.
//
// A palette entry carries a vertex from its bind position to its posed one: p x inverseBind x boneMatrix
// (row vectors), stored for the shader as three rows of four floats, row j holding column j of the
// rotation and then translation component j. Skinned positions on the CPU (ray casts against skinned
// figures, their boxes and face planes) are the weighted sums of the vertex through the palette entries
// of its influences; a vertex without influences lands on the origin.
//
// Threads: the palette is built on the thread that prepares the frame. A ray cast against a skinned mesh
// swaps the mesh's positions for skinned ones between BeginSkinnedVertices and EndSkinnedVertices; the
// swap is tracked per thread and must not nest (asserted), and the mesh must not be drawn or cast against
// from another thread meanwhile.
#pragma once

#include "engine/content/model/qv_Skeleton.h"
#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

namespace QV {
class Lump;
class Model;
class SkinnedModel;
}  // namespace QV

// Writes the first half of the instance's palette from count bone matrices: the modifier's inverse binds
// when the instance has a modifier, else the skeleton's.
void qv_Skeleton_BuildPalette(QV::SkinnedModel* instance, const QV::Model* model, const qvM34* boneMatrices, int count);
// One palette entry (kSkinPaletteEntryFloats floats): inverseBind followed by boneMatrix, in the layout above.
void qv_SkinPalette_WriteEntry(float* entry, const qvM34& inverseBind, const qvM34& boneMatrix);
// One palette entry applied to a point.
qvV3 qv_SkinPalette_Apply(const float* entry, const qvV3& p);
// Rewrites a model-space pose into skinning transforms in the lump's skinned pose: rotation = pose x
// conjugate(bind), position = pose position + pose rotation applied to the inverse bind translation.
void qv_Skeleton_PoseToSkinning(QV::Lump* lump, const QV::Model* model, const qvBonePose* pose);
// The skinned position of one render vertex from the lump's skinned pose (skinning transforms, see
// above), after evaluating a pending pose: the weighted sum of bone position + bone rotation x position.
void qv_Skeleton_SkinVertex(QV::Lump* lump, const QV::Model* model, int vertex, qvV3* out);
// A face's three corners (render vertex indices) where the lump's skinned pose holds them now; false,
// with out untouched, when the lump has no skinned model. The models' posed face planes use it
// (qvContentModelState::posedFace).
bool qv_Skeleton_SkinFace(QV::Lump* lump, const QV::Model* model, const std::uint32_t corners[3], qvV3 out[3]);
// Software skinning of the whole mesh by a pose of skinning transforms (one per bone, as PoseToSkinning
// makes them): positions from the mesh's blend bytes (bone index byte, weight byte / 255), normals from the
// skeleton's influence lists, renormalised ((1, 0, 0) for a length squared of at most 1.4210855e-14); both
// from the bind streams the first call keeps aside. The mesh's rebuild mark 0x4000 is raised meanwhile and
// cleared when the render buffers were rebuilt (through the render hooks). Nothing without a skeleton,
// blend bytes or a pose of every bone.
void qv_Skeleton_SkinMesh(QV::Model* model, const qvBonePose* pose, int poseCount);
// Every render vertex through the palette: out[v] from in[v].
void qv_Skeleton_SkinVertices(QV::Lump* lump, const QV::Model* model, qvV3* out, const qvV3* in);
