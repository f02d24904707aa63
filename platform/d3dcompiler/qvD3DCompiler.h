// Our own shader-compiler library: it turns a declaration subset of HLSL into the project's
// compiled-shader container (platform/d3d11/qvD3D_ShaderContainer.h) and reflects such containers.
//
// What it reads from a source (after the preprocessor: #include through the caller's include handler,
// #define, #undef, #if/#ifdef/#ifndef/#elif/#else/#endif over the defines given; #pragma and #line are
// ignored):
//   cbuffer N [: register(bK)] { declarations }       packed as HLSL packs: a value never crosses a
//                                                     16-byte row, arrays, matrices and structs start rows
//   Texture1D/2D/3D/Cube/2DArray/2DMS[<T>] N[[n]] [: register(tK)]
//   SamplerState/SamplerComparisonState N[[n]] [: register(sK)]
//   StructuredBuffer<T>/Buffer<T> N [: register(tK)]
//   struct N { members [: semantic]; };
//   other global declarations (not static): variables of "$Globals"
//   functions: the parameter list of the entry point (its inputs, or the members of an input struct,
//              with their semantics, become the input signature); bodies are skipped by brace matching
// A resource without a register takes the lowest free one of its kind. Errors come back as an error blob
// of "name(line): error: text" lines with a failed result and no code.
//
// The library is found at run time as the real one is (qvD3DCompiler_LoadLibrary by name, then the four
// functions by name); a test can make it missing.
//
// Threads: every function may run on any thread; the blobs and reflection objects are not shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3d11/qvD3D_ShaderContainer.h"
#include "platform/d3d11/qvD3D_Types.h"

// A block of bytes with a reference count (code or messages).
class qvD3DBlob {
public:
    virtual ~qvD3DBlob() = default;
    virtual void* GetBufferPointer() = 0;
    virtual std::size_t GetBufferSize() const = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;
};

inline constexpr std::uint32_t QVD3D_INCLUDE_LOCAL = 0;
inline constexpr std::uint32_t QVD3D_INCLUDE_SYSTEM = 1;

// Opens the files a source includes; the compiler closes every file it opened.
class qvD3DInclude {
public:
    virtual qvHRESULT Open(std::uint32_t includeType, const char* fileName, const void* parentData, const void** data,
                           std::uint32_t* bytes) = 0;
    virtual qvHRESULT Close(const void* data) = 0;

protected:
    ~qvD3DInclude() = default;
};

struct qvD3DShaderMacro {
    const char* Name;
    const char* Definition;
};

inline constexpr std::uint32_t QVD3DCOMPILE_OPTIMIZATION_LEVEL3 = 0x8000;

// ---- Reflection ---------------------------------------------------------------------------------

struct qvD3D11ShaderDesc {
    std::uint32_t Version = 0;  // program kind << 16 | model
    const char* Creator = nullptr;
    std::uint32_t ConstantBuffers = 0;
    std::uint32_t BoundResources = 0;
    std::uint32_t InputParameters = 0;
};

struct qvD3D11ShaderInputBindDesc {
    const char* Name = nullptr;
    std::uint32_t Type = 0;  // qvD3DShaderInputType
    std::uint32_t BindPoint = 0;
    std::uint32_t BindCount = 0;
};

struct qvD3D11ShaderBufferDesc {
    const char* Name = nullptr;
    std::uint32_t Variables = 0;
    std::uint32_t Size = 0;
};

struct qvD3D11ShaderVariableDesc {
    const char* Name = nullptr;
    std::uint32_t StartOffset = 0;
    std::uint32_t Size = 0;
};

struct qvD3D11ShaderTypeDesc {
    std::uint32_t Class = 0;  // qvD3DShaderVariableClass
    std::uint32_t Type = 0;   // qvD3DShaderVariableType
    std::uint32_t Rows = 0;
    std::uint32_t Columns = 0;
};

class qvD3D11ShaderReflectionType {
public:
    explicit qvD3D11ShaderReflectionType(const qvShaderVariable* v) : m_variable(v) {}
    qvHRESULT GetDesc(qvD3D11ShaderTypeDesc* desc) const;

private:
    const qvShaderVariable* m_variable;  // null: the invalid type
};

class qvD3D11ShaderReflectionVariable {
public:
    explicit qvD3D11ShaderReflectionVariable(const qvShaderVariable* v) : m_variable(v), m_type(v) {}
    qvHRESULT GetDesc(qvD3D11ShaderVariableDesc* desc) const;
    qvD3D11ShaderReflectionType* GetType() { return &m_type; }

private:
    const qvShaderVariable* m_variable;
    qvD3D11ShaderReflectionType m_type;
};

class qvD3D11ShaderReflectionConstantBuffer {
public:
    explicit qvD3D11ShaderReflectionConstantBuffer(const qvShaderConstantBuffer* buffer);
    qvHRESULT GetDesc(qvD3D11ShaderBufferDesc* desc) const;
    // The variable at the index, or an invalid one (its GetDesc fails) past the end, as the real one.
    qvD3D11ShaderReflectionVariable* GetVariableByIndex(std::uint32_t index);

private:
    const qvShaderConstantBuffer* m_buffer;  // null: the invalid buffer
    qvD3D11ShaderReflectionVariable m_invalid{nullptr};
    std::vector<qvD3D11ShaderReflectionVariable> m_variables;
};

// What a container declares; made by qvD3DReflect with one reference.
class qvD3D11ShaderReflection {
public:
    explicit qvD3D11ShaderReflection(qvShaderContainer container);
    qvD3D11ShaderReflection(const qvD3D11ShaderReflection&) = delete;
    qvD3D11ShaderReflection& operator=(const qvD3D11ShaderReflection&) = delete;
    std::uint32_t AddRef();
    std::uint32_t Release();
    qvHRESULT GetDesc(qvD3D11ShaderDesc* desc) const;
    qvHRESULT GetResourceBindingDesc(std::uint32_t index, qvD3D11ShaderInputBindDesc* desc) const;
    qvD3D11ShaderReflectionConstantBuffer* GetConstantBufferByIndex(std::uint32_t index);
    qvD3D11ShaderReflectionConstantBuffer* GetConstantBufferByName(const char* name);

private:
    ~qvD3D11ShaderReflection() = default;
    std::uint32_t m_references = 1;
    qvShaderContainer m_container;
    qvD3D11ShaderReflectionConstantBuffer m_invalid{nullptr};
    std::vector<qvD3D11ShaderReflectionConstantBuffer> m_buffers;
};

// ---- The four functions -------------------------------------------------------------------------

// Compiles source (size bytes) for the entry point and target ("vs_4_1", "gs_4_1", "ps_4_1", any model
// x_y of those stages) into *code; messages (errors; nothing on success) into *errors when asked.
// Defines: pairs ended by a null name (null: none). include may be null (an #include then fails).
qvHRESULT qvD3DCompile(const void* source, std::size_t size, const char* sourceName, const qvD3DShaderMacro* defines,
                       qvD3DInclude* include, const char* entryPoint, const char* target, std::uint32_t flags1,
                       std::uint32_t flags2, qvD3DBlob** code, qvD3DBlob** errors);
// The same for a file on disk (its path is the source name).
qvHRESULT qvD3DCompileFromFile(const char* path, const qvD3DShaderMacro* defines, qvD3DInclude* include,
                               const char* entryPoint, const char* target, std::uint32_t flags1, std::uint32_t flags2,
                               qvD3DBlob** code, qvD3DBlob** errors);
// A zero-filled blob of size bytes.
qvHRESULT qvD3DCreateBlob(std::size_t size, qvD3DBlob** blob);
// A reflection object over a container; QV_E_INVALIDARG (nothing made) for bytes that are not one.
qvHRESULT qvD3DReflect(const void* data, std::size_t size, qvD3D11ShaderReflection** reflection);

using qvD3DCompileFn = decltype(&qvD3DCompile);
using qvD3DCompileFromFileFn = decltype(&qvD3DCompileFromFile);
using qvD3DCreateBlobFn = decltype(&qvD3DCreateBlob);
using qvD3DReflectFn = decltype(&qvD3DReflect);

// ---- The library --------------------------------------------------------------------------------

struct qvD3DCompilerModule;
using qvD3DCompilerProc = void (*)();

// The library by its file name ("D3DCompiler_46.dll", any case), or null when it is missing or another
// name is asked for. Each load counts one reference, which FreeLibrary gives back.
qvD3DCompilerModule* qvD3DCompiler_LoadLibrary(const char* name);
// One of the four functions by name (cast to its type), or null.
qvD3DCompilerProc qvD3DCompiler_GetProcAddress(qvD3DCompilerModule* module, const char* name);
void qvD3DCompiler_FreeLibrary(qvD3DCompilerModule* module);
// Tests: take the library away (loads fail) or give it back, and count the loads made.
void qvD3DCompiler_SetLibraryPresent(bool present);
int qvD3DCompiler_GetLibraryLoads();
