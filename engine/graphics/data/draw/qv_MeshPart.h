// The life cycle of a mesh part record (QV::ModelPart): copying one part into another (sharing or
// cloning its material), releasing and clearing it, and setting its vertex format.
//
// A part's GPU index ranges are its own: a copy takes the CPU indices and starts without GPU ranges,
// which the render buffers build again (qv_ModelRenderBuffers.h).
#pragma once

#include <cstdint>

namespace QV {
struct ModelPart;
}

// A copy request's flag: the copy gets its own clone of the material instead of sharing it.
inline constexpr std::uint32_t kQvMeshPartCopy_UniqueMaterial = 0x80000000u;

// destination = source: index data, then the material (shared with one more reference, or cloned under
// the source material's name when the request asks for unique materials), then bounds and values. The
// destination's previous material is released.
void qv_MeshPart_CopyFrom(QV::ModelPart* destination, const QV::ModelPart& source, std::uint32_t requestFlags);
// Releases the material and gives the GPU index ranges back.
void qv_MeshPart_Release(QV::ModelPart* part);
// Empties both index records and the counts and clears the hidden bit.
void qv_MeshPart_Clear(QV::ModelPart* part);
// Stores the vertex format and its stride; the input layout stays 0 until a vertex-layout registry
// exists.
void qv_MeshPart_SetVertexFormat(QV::ModelPart* part, std::uint32_t format);
