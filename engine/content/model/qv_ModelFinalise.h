// qv_Model_Finalise: the last step of every model producer. After a model's source geometry was built or
// changed it recomputes face planes, corner normals and bounds, and brings the render geometry in line.
//
// Building the render geometry (render vertices, triangles, parts, GPU buffers) is the renderer's model
// code; it installs its steps in qvModelRenderHooks. While a hook is empty its step is skipped: the
// derived data is still computed.
#pragma once

#include "engine/content/model/qv_ModelRenderHooks.h"
#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstddef>
#include <cstdint>

namespace QV {
class Model;
class ModelContext;
}  // namespace QV

// Finalise flags.
inline constexpr std::uint32_t kModelFinalise_Rebuild = 0x0001;
inline constexpr std::uint32_t kModelFinalise_CopyPositions = 0x0002;
inline constexpr std::uint32_t kModelFinalise_PlanesAndNormals = 0x0004;
inline constexpr std::uint32_t kModelFinalise_Planes = 0x0008;
inline constexpr std::uint32_t kModelFinalise_CornerNormals = 0x0010;
inline constexpr std::uint32_t kModelFinalise_Bounds = 0x0020;
inline constexpr std::uint32_t kModelFinalise_Rebuild80 = 0x0080;
inline constexpr std::uint32_t kModelFinalise_Rebuild100 = 0x0100;
inline constexpr std::uint32_t kModelFinalise_VertexFormat = 0x0400;
inline constexpr std::uint32_t kModelFinalise_SkinBinding = 0x0800;
inline constexpr std::uint32_t kModelFinalise_All = 0xFFBF;


// 0, 30 when the model has no source geometry, or the code of a failing step.
int qv_Model_Finalise(QV::Model* model, std::uint32_t flags, const QV::ModelContext* context);

// The derivation steps on their own.
int qv_Model_ComputeFacePlanes(QV::Model* model);
int qv_Model_ComputeCornerNormals(QV::Model* model);
int qv_Model_ComputeBounds(QV::Model* model);
int qv_Model_CopyPositionsToRender(QV::Model* model);

// Area-weighted vertex normals of a triangle list, four indices a triangle (the fourth unused): each
// vertex's normal is the normalised sum of the cross products of two edges of every triangle it is in
// (so a larger triangle weighs more). A vertex in no triangle, or whose sum is zero, keeps a zero normal
// rather than a division by zero; a triangle naming a vertex past the count is skipped.
void qv_Model_ComputeAreaNormals(const qvV3* positions, std::size_t vertexCount, const std::uint32_t* triangles,
                                 std::size_t triangleCount, qvV3* normals);
