// A model's render buffers: its vertex streams packed into one interleaved vertex buffer laid out by the
// geometry's vertex-format word (qv_VertexFormat.h), and each mesh part's 16-bit index lists on the GPU.
//
// Packed vertex, field after field (each vertex exactly one stride long): positions (three floats for
// each of the format's position streams); blend data (blend 1: bone index then three 0xFF; 2: weights
// 0-1, indices 0-1; 3: weights 0-2, a byte left alone, indices 0-2, a byte left alone; 4: weights 0-3,
// indices 0-3); the normal frame (normal, then the tangent for frames 2 and 3) as floats (frame 3 adds
// the handedness), as four bytes trunc(c x 127 + 127) (w 127, or the handedness byte for frame 3's
// tangent) or as one 11-11-10 word (x, y trunc(c x 1023.5), z trunc(c x 511.5), two's complement in
// their fields); each colour stream as bytes red, green, blue, alpha (0xFFFFFFFF for a stream the mesh
// lacks); each texture-coordinate set as two floats, or two half floats with bit 17. The geometry's
// streams of each kind are those of ModelGeometry::PositionStream, FrameStream, ColourStream and
// TexCoordStream. The extra fields of bits 0-1 sit at the end of the vertex, unwritten. A stream the
// geometry lacks leaves its slot unwritten; the fill zeroes the block first, so the GPU never receives
// stale bytes.
//
// The GPU side comes from the render device's pools. With no graphics system, or a device that is not
// ready, nothing is created and nothing reported.
//
// Threads: creation, upload and release hold a use of the graphics system, and uploads and index-range
// changes hold the graphics-device lock; packing uses memory of the calling thread's own.
#pragma once

#include <cstdint>

namespace QV {
class Model;
struct ModelGeometry;
struct ModelPart;
namespace Graphics {
class RenderDevice;
}
}  // namespace QV

// Packs vertices 0..count-1 of the geometry by its format word into destination; the bytes the layout
// covers: count x stride, less the last vertex's unwritten extra fields.
std::uint32_t qv_Model_WritePackedVertices(void* destination, const QV::ModelGeometry& geometry, std::uint32_t count);
// The stride of the geometry's format; every mesh part receives the format word, the stride and the
// input-layout id (0: no vertex-layout registry).
void qv_Model_UpdateVertexFormat(QV::ModelGeometry& geometry);
// Fills the four bone-index and weight bytes of every vertex from the skeleton's influence lists:
// weight byte j = trunc(weight x 255.0001) and index byte j = the low byte of the bone for the first four
// influences, 0 for the rest; weight byte 0 then absorbs whatever makes the four add up to 255.
void qv_Model_QuantiseBlendWeights(QV::Model* model);
// Uploads the packed vertices into the geometry's vertex range (nothing without one, or for an empty
// layout). 0.
int qv_Model_FillVertexBuffer(QV::ModelGeometry* geometry);
// Takes a new vertex range from the device, fills it and (re)makes every part's strip and list index
// ranges. False when nothing could be made (no device, or the range was refused).
bool qv_Model_CreateVertexBuffer(QV::Model* model);
// Give a mesh part's strip (first) or list (second) index range back to the device's index pool (the
// device's own release, which takes the pool's lock; without a device the range is simply returned): the
// bytes it held, and 0 with nothing locked when it held none. The caller keeps the geometry's GPU byte
// total.
std::uint32_t qv_ModelGeometryEntry_ReleaseFirstIndexBuffer(QV::ModelPart& entry, QV::Graphics::RenderDevice* device);
std::uint32_t qv_ModelGeometryEntry_ReleaseSecondIndexBuffer(QV::ModelPart& entry, QV::Graphics::RenderDevice* device);
// Replaces the geometry's vertex range by one of stride x vertex count bytes when it holds fewer (nothing
// is locked when it is large enough), under the graphics-device lock and a use of the graphics system;
// without a ready device nothing changes. The GPU byte total follows. The data is the caller's to upload.
// Always 0.
int qv_Model_EnsureVertexBuffer(QV::ModelGeometry* geometry, const char* name);
// Makes the vertex range large enough (a new one when it holds fewer than stride x count bytes) and fills
// it. A model with pending vertex bytes is left to its next view instead: only its vertices-dirty flag is
// raised (the view uploads the pending bytes). 0.
int qv_Model_CreateRenderBuffers(QV::Model* model);
// Sets the geometry's paired-stream (blend) count, or with -1 resets every component count to the default
// word (the model's own format with bit 8 cleared and bit 7 set, else 150148). When a count changes, every
// stream the new word names (positions, blend bytes, frame streams, colours, texture sets) is made for
// every vertex, the word is written and the parts follow it: true.
// False when nothing changed (nothing allocated), and for a model without geometry.
bool qv_Model_SetVertexComponents(QV::Model* model, int pairedCount);
// For a skinned geometry: the blend field follows the skeleton's slots per vertex (restriding the parts),
// the blend bytes are quantised and the render buffers rebuilt; flag 0x4000 is raised meanwhile and
// cleared when the rebuild succeeded.
void qv_Model_RefreshRenderData(QV::Model* model);
// Every part with a strip becomes one 16-bit triangle list (strip triangles without degenerates, winding
// alternating, then the part's list) rebased to its lowest vertex, and the render buffers are rebuilt;
// the loading progress gets a section of 2 x parts steps. A part whose vertices span 65,536 or more is
// refused with a log line naming the model and draws nothing.
void qv_Model_BuildIndexLists(QV::Model* model);
// Returns every index range and the vertex range to the device.
void qv_Model_FreeRenderBuffers(QV::ModelGeometry* geometry);
// Installs the render-buffer steps into the model code's render hooks (graphics-data start-up); the
// uninstall empties those slots again.
void qv_ModelRenderBuffers_Install();
void qv_ModelRenderBuffers_Uninstall();
// Makes the deferred work's vertex-buffer queue create models' buffers (start-up, after the deferred work
// is reset).
void qv_ModelRenderBuffers_InstallDeferredCreator();
