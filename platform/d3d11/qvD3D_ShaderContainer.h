// The compiled-shader container: what the headless device accepts as shader bytecode, what the shader
// compiler (platform/d3dcompiler) writes and what its reflection reads.
//
// Little-endian throughout:
//   0   4  "DXBC"
//   4   4  checksum: XXH32 (seed 0) of every byte from offset 20 to the end
//   8  12  zero
//   20  4  version, 1
//   24  4  total size in bytes
//   28  4  chunk count n
//   32 4n  chunk offsets; each chunk is a four-character code, a 4-byte data size and the data, all
//          inside the container
// Chunks (each at most once; only the program is required):
//   "SHEX" (or "SHDR") the program: version token (program kind << 16 | model major << 4 | minor), then
//          words of the program, never run here
//   "STAT" profile text, entry point, source name (strings)
//   "ISGN" input signature: u32 count, then per input: string semantic, u32 index, u32 component type
//          (1 uint, 2 int, 3 float), u32 component count
//   "RDEF" resources: u32 count, then per resource: string name, u32 type (qvD3DShaderInputType), u32
//          bind point, u32 bind count; then u32 constant-buffer count, per buffer: string name, u32 size,
//          u32 variable count, per variable: string name, u32 class (qvD3DShaderVariableClass), u32 type
//          (qvD3DShaderVariableType), u32 rows, u32 columns, u32 offset, u32 size
//   "GLSL" the program's body for the drawing back end: GLSL text (no version line) of the whole chunk
// A string is a u16 length and that many bytes (no terminator).
//
// Reading checks the checksum, every count and offset against the end and every string against its
// chunk, so a truncated or altered container is refused whole; nothing is read past the bytes given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Program kinds of a shader's version token (its upper 16 bits).
inline constexpr std::uint32_t kQvD3D11ProgramPixel = 0;
inline constexpr std::uint32_t kQvD3D11ProgramVertex = 1;
inline constexpr std::uint32_t kQvD3D11ProgramGeometry = 2;

enum qvD3DShaderInputType : std::uint32_t {
    QVD3D_SIT_CBUFFER = 0,
    QVD3D_SIT_TBUFFER = 1,
    QVD3D_SIT_TEXTURE = 2,
    QVD3D_SIT_SAMPLER = 3,
    QVD3D_SIT_STRUCTURED = 5,
};

enum qvD3DShaderVariableClass : std::uint32_t {
    QVD3D_SVC_SCALAR = 0,
    QVD3D_SVC_VECTOR = 1,
    QVD3D_SVC_MATRIX_ROWS = 2,
    QVD3D_SVC_MATRIX_COLUMNS = 3,
    QVD3D_SVC_STRUCT = 5,
};

enum qvD3DShaderVariableType : std::uint32_t {
    QVD3D_SVT_BOOL = 1,
    QVD3D_SVT_INT = 2,
    QVD3D_SVT_FLOAT = 3,
    QVD3D_SVT_UINT = 19,
};

struct qvShaderInput {
    std::string semantic;
    std::uint32_t index = 0;
    std::uint32_t componentType = 3;
    std::uint32_t components = 4;
};

struct qvShaderResource {
    std::string name;
    std::uint32_t type = QVD3D_SIT_TEXTURE;
    std::uint32_t bindPoint = 0;
    std::uint32_t bindCount = 1;
};

struct qvShaderVariable {
    std::string name;
    std::uint32_t variableClass = QVD3D_SVC_SCALAR;
    std::uint32_t type = QVD3D_SVT_FLOAT;
    std::uint32_t rows = 1;
    std::uint32_t columns = 1;
    std::uint32_t offset = 0;
    std::uint32_t size = 4;
};

struct qvShaderConstantBuffer {
    std::string name;
    std::uint32_t size = 0;
    std::vector<qvShaderVariable> variables;
};

struct qvShaderContainer {
    std::uint32_t programKind = kQvD3D11ProgramPixel;
    std::uint32_t model = 0x41;  // major << 4 | minor
    std::string profile;
    std::string entry;
    std::string sourceName;
    std::vector<qvShaderInput> inputs;
    std::vector<qvShaderResource> resources;
    std::vector<qvShaderConstantBuffer> constantBuffers;
    std::string glsl;  // the body the drawing back end compiles; empty: none (the shader only records)
};

// The container's bytes, checksum filled in.
std::vector<std::uint8_t> qvD3D11_WriteShaderContainer(const qvShaderContainer& container);
// Reads a container of exactly length bytes; false (out untouched) for anything malformed.
bool qvD3D11_ReadShaderContainer(const void* bytes, std::size_t length, qvShaderContainer* out);
// The checksum a container of these bytes must carry (XXH32 of the bytes from offset 20); 0 for fewer.
std::uint32_t qvD3D11_ShaderContainerChecksum(const void* bytes, std::size_t length);
