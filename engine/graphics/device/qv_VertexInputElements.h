// The per-vertex input elements of a vertex-format word, and vertex-shader creation together with the
// input layout of the format it is drawn with.
//
// Per-vertex elements use slot 0 and run from offset 0 in this order: POSITION (one or two), BLENDWEIGHT
// (and BLENDINDICES with indices), NORMAL, TANGENT, COLOR (one or two), TEXCOORD (both pairs in one
// element). Only normal packing 1 selects the four-byte normal and tangent formats.
#pragma once

#include <cstddef>
#include <cstdint>

struct qvD3D11InputElementDesc;
class qvD3D11Device;
class qvD3D11VertexShader;

inline constexpr std::uint32_t kQvMaxInputElements = 32;

// Fills `elements` (room for kQvMaxInputElements) with the word's per-vertex elements; sets `count`.
void qv_VertexFormat_BuildInputElements(std::uint32_t format, qvD3D11InputElementDesc* elements, std::uint32_t& count);

// Creates a vertex shader (one reference, the caller's) and, the first time a full format word is seen,
// its input layout with the word's per-vertex and per-instance elements, kept in the graphics system's
// layout cache. A refused shader or layout gives null and registers nothing. A word without any element
// is cached as having no layout, so it is not worked out again per shader.
qvD3D11VertexShader* qv_CreateVertexShaderWithLayout(qvD3D11Device* device, const void* bytecode, std::size_t size,
                                                     std::uint32_t format);
