// QV::Graphics::ShaderCompiler: the render device's run-time shader compiler and reflection, a thin layer
// over the shader-compiler library (platform/d3dcompiler), which is found by name on first use and then
// stays loaded. A failed load is tried again by the next call.
//
// Compiling takes HLSL source with defines (name, value pairs ended by a null name; at most 29 pairs with
// a value are passed on, counting stops at the first null value) and returns the byte code, owned by the
// caller, or null; compile messages are dropped. Includes are read from "[#SHADERS_HEADER]\" through the
// file layer, and only from below it: a name with a ".." component, a drive or a leading slash is
// refused.
//
// Reflection appends what a shader reads to a record: textures, samplers and constant buffers as
// (parameter id, register) with the ids of the graphics system's parameter registry, and the variables
// of "$Globals". A register past the stage's register files (t128, s16, b14) refuses the whole shader
// with a log line, leaving the record unchanged.
//
// Threads: compile and reflect may run on any thread; the library handle is written under its own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "engine/graphics/device/qv_Effect.h"
#include "platform/d3dcompiler/qvD3DCompiler.h"

namespace QV::Graphic::details {

// The include handler the compiler library calls during a compile.
class ShaderIncludeLoader : public qvD3DInclude {
public:
    // S_OK with the file's bytes (an engine-heap block) and size, E_FAIL when it cannot be read or its
    // name is refused.
    qvHRESULT Open(std::uint32_t includeType, const char* fileName, const void* parentData, const void** data,
                   std::uint32_t* bytes) override;
    // Returns the block to the engine heap (nothing once the heap has shut down).
    qvHRESULT Close(const void* data) override;
    virtual ~ShaderIncludeLoader() = default;
};

}  // namespace QV::Graphic::details

namespace QV::Graphics {

// Define pairs as the compiler takes them.
struct ShaderDefine {
    const char* name;
    const char* value;
};

inline constexpr int kQvShaderMostDefines = 29;

class ShaderCompiler {
public:
    ShaderCompiler();
    ~ShaderCompiler();
    ShaderCompiler(const ShaderCompiler&) = delete;
    ShaderCompiler& operator=(const ShaderCompiler&) = delete;

    // 0 when the library is usable, else 5.
    int Load();
    // The byte code of the source for the stage, or null.
    qvD3DBlob* CompileVertexShader(const char* source, const ShaderDefine* defines);
    qvD3DBlob* CompileGeometryShader(const char* source, const ShaderDefine* defines);
    qvD3DBlob* CompilePixelShader(const char* source, const ShaderDefine* defines);
    // Appends what the shader reads to the record (see above).
    void Reflect(const void* byteCode, std::size_t size, ShaderReflection* record);

    // The profile strings the three stages compile for.
    const char* GetPixelProfile() const { return m_pixelProfile; }
    const char* GetVertexProfile() const { return m_vertexProfile; }
    const char* GetGeometryProfile() const { return m_geometryProfile; }

private:
    qvD3DBlob* Compile(const char* source, const ShaderDefine* defines, const char* profile);

    std::mutex m_lock;  // guards the library handle and the entry points while they change
    qvD3DCompilerModule* m_library = nullptr;
    qvD3DCompileFn m_compile = nullptr;
    qvD3DCompileFromFileFn m_compileFromFile = nullptr;
    qvD3DCreateBlobFn m_createBlob = nullptr;
    qvD3DReflectFn m_reflect = nullptr;
    Graphic::details::ShaderIncludeLoader m_includeLoader;
    char m_pixelProfile[9];
    char m_vertexProfile[9];
    char m_geometryProfile[9];
};

// The defines the compiler passes on: the leading pairs with a value, up to a null name; -1 for more
// than 29 of them.
int qv_ShaderDefines_Count(const ShaderDefine* defines);

}  // namespace QV::Graphics

// The indices of the profiles the engine starts with.
inline constexpr std::int32_t kQvShaderProfileVertex41 = 5;
inline constexpr std::int32_t kQvShaderProfileGeometry41 = 1;
inline constexpr std::int32_t kQvShaderProfilePixel41 = 5;

// Profile names by index (-1, -2 and indices without a name: "Unknown").
const char* qv_ShaderProfile_GetVertexName(std::int32_t index);
const char* qv_ShaderProfile_GetPixelName(std::int32_t index);
const char* qv_ShaderProfile_GetGeometryName(std::int32_t index);
// The shader model text of an index ("2.0" ... "5.0"), "Unknown" otherwise.
const char* qv_ShaderProfile_GetModelName(std::int32_t index);
