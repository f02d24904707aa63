// Render-geometry services shared by the model-file reader and model duplication: the deep copy of one
// model's render geometry into another, the default vertex-format word, and part bounds and centres
// recomputed from the parts' indices (for files that carry none).
#pragma once

#include <cstdint>

namespace QV {
class Model;
class ModelContext;
struct ModelGeometry;
}  // namespace QV

// Replaces the target's render geometry by a deep copy of the source's: faces, vertex streams, parts (each
// with its own material reference), the skeleton with its influence lists, and the pending vertex bytes.
// The copy takes the default vertex format of the target and the stride of that format; its GPU buffers are
// made through the render hooks when installed. Returns the target; null (last error 14, the target left
// without render geometry) when memory runs out, null for a null argument.
QV::Model* qv_ModelGeometry_Copy(QV::Model* target, QV::Model* source, const QV::ModelContext* context);
// The owning model's vertexFormat unless it is 0 or the model forces the default (150148); then with bit
// 0x100 cleared and 0x80 set.
std::uint32_t qv_ModelGeometry_DefaultVertexFormat(const QV::ModelGeometry* geometry);
// Sizes the render streams by count (each clamped to 0 .. 3, the influence slots to 0 .. 4): in the order
// positions, influence slots, normals (the frame streams), colours, texture sets, a missing stream below
// its count is made for every vertex (not cleared) and one at or above it is freed; the geometry's
// accounted memory follows. The slots are kept interleaved (four bone and four weight bytes per vertex),
// so their pair of streams is there while any slot is asked for.
void qv_ModelGeometry_SetStreamCounts(QV::ModelGeometry* geometry, int positions, int influenceSlots, int normals, int colours,
                                      int textureSets);
// Every part's centre from the box over the vertices of its indices (0 for a part without indices); radius
// and box are not stored. 0, or 77 without render geometry or render positions.
int qv_Model_RecomputePartCentres(QV::Model* model);
// 72 for a null model, 77 without render positions; otherwise the part bounds are recomputed: 0.
int qv_Model_ComputePartBounds(QV::Model* model);
// Installs the copy for model duplication (engine start-up).
void qv_ModelGeometry_InstallCopier();
