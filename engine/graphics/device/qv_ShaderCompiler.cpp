// The render device's shader compiler: library loading, compiling with defines and includes, reflection
// into parameter-id bindings, and the profile-name tables.
#include "engine/graphics/device/qv_ShaderCompiler.h"

#include <cctype>
#include <cstring>
#include <limits>
#include <string>

#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

// Turns shader source into byte code and byte code into parameter bindings, using a compiler
// library that is loaded on first need. The three stage calls differ only in the profile they hand
// to Compile, which calls Load and then the library; the library calls back into the include
// loader for each include it meets. Reflect also goes through Load, asks the parameter registry
// for ids, and adds to the caller's record only when the whole shader was accepted. The
// profile-name tables at the end are plain look-ups that share no state with the compiler object.
constexpr int kErrorNoInterface = 5;
constexpr const char* kCompilerLibrary = "D3DCompiler_46.dll";
constexpr const char* kIncludeFolder = "[#SHADERS_HEADER]\\";
constexpr const char* kEntryPoint = "shadermain";
constexpr std::uint32_t kTextureRegisters = 128;
constexpr std::uint32_t kSamplerRegisters = 16;
constexpr std::uint32_t kBufferRegisters = 14;
constexpr std::uint32_t kGlobalsId = 0;
// The code a define list that does not fit reports.
constexpr int kErrorTooManyDefines = 79;

// An include name that stays below the include folder: no drive, no leading separator, no ".." part.
bool IncludeNameIsSafe(const char* name) {
    if (!name || !*name || name[0] == '/' || name[0] == '\\') return false;
    // A drive prefix is refused even without a separator after it, so "c:common.h" fails here.
    // Reading name[1] is in bounds because the name is known not to be empty.
    if (std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') return false;
    const char* part = name;
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\\' || *p == '\0') {
            // Only a part of exactly two dots is refused: "a/../b" fails when the second separator
            // is reached, while "a..b" and "..." pass. The terminator ends a part too, so a
            // trailing ".." is caught before the name is accepted.
            if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
            if (*p == '\0') return true;
            part = p + 1;
        }
    }
}

}  // namespace

namespace QV::Graphic::details {

qvHRESULT ShaderIncludeLoader::Open(std::uint32_t /*includeType*/, const char* fileName, const void* /*parentData*/,
                                    const void** data, std::uint32_t* bytes) {
    if (!data || !bytes) return QV_E_FAIL;
    if (!IncludeNameIsSafe(fileName)) {
        qv_Log("Shader include '%s' is refused: includes are read only from below the shader header folder",
               fileName ? fileName : "");
        return QV_E_FAIL;
    }
    qvFileHandle* file = qv_FOpen((std::string(kIncludeFolder) + fileName).c_str(), "rb");
    if (!file) return QV_E_FAIL;
    const std::uint64_t size = qv_FSize(file);
    // The size must fit the 32-bit count handed back to the library, so a larger file gets no
    // block and fails below. An empty file still asks for one byte, which lets a null block mean
    // failure alone.
    void* block = size <= std::numeric_limits<std::uint32_t>::max() ? qv_Mem_Alloc(size ? static_cast<std::size_t>(size) : 1, 0)
                                                                    : nullptr;
    // A short read counts as a failure, so the library never receives a partly filled block. The
    // file is closed before the result is looked at, which covers both outcomes.
    const bool read = block && qv_FRead(file, block, static_cast<std::size_t>(size), false) == size;
    qv_FClose(file);
    if (!read) {
        if (block) qv_Mem_Free(block);
        return QV_E_FAIL;
    }
    *data = block;
    *bytes = static_cast<std::uint32_t>(size);
    return QV_S_OK;
}

qvHRESULT ShaderIncludeLoader::Close(const void* data) {
    // The heap ignores frees once it has shut down.
    if (data) qv_Mem_Free(const_cast<void*>(data));
    return QV_S_OK;
}

}  // namespace QV::Graphic::details

namespace QV::Graphics {

// A null list counts as 0, and a null value ends the list just as a null name does, so later pairs
// are dropped. With 29 usable pairs the result is 29; with 30 it is -1.
int qv_ShaderDefines_Count(const ShaderDefine* defines) {
    int count = 0;
    for (const ShaderDefine* d = defines; d && d->name && d->value; ++d) ++count;
    return count > kQvShaderMostDefines ? -1 : count;
}

// Sets the profiles without touching the library. They equal the table names at the starting
// indices in the header: row 5 for vertex and pixel, row 1 for geometry, whose column is numbered
// separately.
ShaderCompiler::ShaderCompiler() {
    std::strcpy(m_pixelProfile, "ps_4_1");
    std::strcpy(m_vertexProfile, "vs_4_1");
    std::strcpy(m_geometryProfile, "gs_4_1");
}

// The lock is not taken here, so no other thread may still be inside a call on this object when it
// is destroyed.
ShaderCompiler::~ShaderCompiler() {
    if (m_library) qvD3DCompiler_FreeLibrary(m_library);
}

// The members are written only once the required entry points have been found. A failure therefore
// leaves the object as it was, and the next call starts again from the library look-up.
int ShaderCompiler::Load() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_library) return 0;
    qvD3DCompilerModule* library = qvD3DCompiler_LoadLibrary(kCompilerLibrary);
    if (!library) return kErrorNoInterface;
    const auto find = [library](const char* name) { return qvD3DCompiler_GetProcAddress(library, name); };
    auto compile = reinterpret_cast<qvD3DCompileFn>(find("D3DCompile"));
    auto compileFromFile = reinterpret_cast<qvD3DCompileFromFileFn>(find("D3DCompileFromFile"));
    auto createBlob = reinterpret_cast<qvD3DCreateBlobFn>(find("D3DCreateBlob"));
    // All three entry points are required. Without one of them the library is given back at once,
    // because m_library stays null and the destructor would not free it.
    if (!compile || !compileFromFile || !createBlob) {
        qvD3DCompiler_FreeLibrary(library);
        return kErrorNoInterface;
    }
    m_compile = compile;
    m_compileFromFile = compileFromFile;
    m_createBlob = createBlob;
    // Reflection is optional: when this look-up gives null, Load still succeeds and compiling
    // works, while Reflect returns without adding anything.
    m_reflect = reinterpret_cast<qvD3DReflectFn>(find("D3DReflect"));
    m_library = library;
    return 0;
}

qvD3DBlob* ShaderCompiler::Compile(const char* source, const ShaderDefine* defines, const char* profile) {
    // The defines are counted before the library is loaded, so a list that is too long is reported
    // even where the library is absent. The count also bounds the copy into the fixed macro array
    // below.
    const int count = qv_ShaderDefines_Count(defines);
    if (count < 0) {
        qv_Log("Shader compile refused: more than %d defines", kQvShaderMostDefines);
        qv_Error_Set(kErrorTooManyDefines);
        return nullptr;
    }
    if (!source || Load() != 0) return nullptr;
    // One element more than the limit, all zeroed, so that even 29 defines leave a null pair at
    // the end. The library finds the end of the list by that pair.
    qvD3DShaderMacro macros[kQvShaderMostDefines + 1] = {};
    for (int i = 0; i < count; ++i) macros[i] = {defines[i].name, defines[i].value};
    qvD3DBlob* code = nullptr;
    qvD3DBlob* messages = nullptr;
    const qvHRESULT hr = m_compile(source, std::strlen(source), nullptr, macros, &m_includeLoader, kEntryPoint, profile,
                                   QVD3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &messages);
    // Compile messages are not reported: the caller only learns whether there is code.
    if (messages) messages->Release();
    // The result code decides, not the blob: code that came with a failure is released here, so
    // the caller gets a blob only from a successful compile and must release it.
    if (qvD3D_Failed(hr)) {
        if (code) code->Release();
        return nullptr;
    }
    return code;
}

qvD3DBlob* ShaderCompiler::CompileVertexShader(const char* source, const ShaderDefine* defines) {
    return Compile(source, defines, m_vertexProfile);
}
qvD3DBlob* ShaderCompiler::CompileGeometryShader(const char* source, const ShaderDefine* defines) {
    return Compile(source, defines, m_geometryProfile);
}
qvD3DBlob* ShaderCompiler::CompilePixelShader(const char* source, const ShaderDefine* defines) {
    return Compile(source, defines, m_pixelProfile);
}

void ShaderCompiler::Reflect(const void* byteCode, std::size_t size, ShaderReflection* record) {
    if (!record || Load() != 0 || !m_reflect) return;
    qvD3D11ShaderReflection* reflection = nullptr;
    if (qvD3D_Failed(m_reflect(byteCode, size, &reflection)) || !reflection) return;
    // Bindings are gathered here first. A refusal halfway through the loop can then drop them
    // without having to undo anything in the caller's record.
    ShaderReflection found;
    qvD3D11ShaderDesc desc;
    // A failed description starts out as refused, which keeps the loop from reading the unfilled
    // desc.
    bool refused = qvD3D_Failed(reflection->GetDesc(&desc));
    {
        qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
        for (std::uint32_t i = 0; !refused && i < desc.BoundResources; ++i) {
            qvD3D11ShaderInputBindDesc bind;
            if (qvD3D_Failed(reflection->GetResourceBindingDesc(i, &bind))) continue;
            const bool buffer = bind.Type == QVD3D_SIT_CBUFFER;
            // Types other than constant buffers and samplers are measured against the texture
            // limit, including those that are recorded nowhere below. Registers count from 0, so a
            // constant buffer at 13 passes and one at 14 refuses the shader.
            const std::uint32_t limit = buffer ? kBufferRegisters : bind.Type == QVD3D_SIT_SAMPLER ? kSamplerRegisters : kTextureRegisters;
            if (bind.BindPoint >= limit) {
                qv_Log("Shader reflection refused: '%s' is bound at register %u, past the stage's %u", bind.Name,
                       bind.BindPoint, limit);
                refused = true;
                break;
            }
            // Constant buffers have their own id space, separate from textures and samplers, so
            // the same number can stand for a buffer in one list and a texture in another.
            const std::uint32_t id = buffer ? qv_ShaderParam_GetConstantBufferId(bind.Name) : qv_ShaderParam_GetId(bind.Name);
            const ShaderBinding binding{id, bind.BindPoint};
            if (buffer) {
                found.constantBuffers.push_back(binding);
                if (id != kGlobalsId) continue;
                qvD3D11ShaderReflectionConstantBuffer* globals = reflection->GetConstantBufferByName(bind.Name);
                qvD3D11ShaderBufferDesc bufferDesc;
                if (qvD3D_Failed(globals->GetDesc(&bufferDesc))) continue;
                for (std::uint32_t v = 0; v < bufferDesc.Variables; ++v) {
                    qvD3D11ShaderReflectionVariable* variable = globals->GetVariableByIndex(v);
                    qvD3D11ShaderVariableDesc variableDesc;
                    qvD3D11ShaderTypeDesc type;
                    if (qvD3D_Failed(variable->GetDesc(&variableDesc)) || qvD3D_Failed(variable->GetType()->GetDesc(&type)))
                        continue;
                    // Stays 0 for what is not a float scalar or a float vector of 2 to 4 columns:
                    // float3 gives 3, an int or a float4x4 gives 0. Such variables are still
                    // recorded with their offset and size, and 0 matches the invalid constant
                    // type.
                    std::uint32_t components = 0;
                    if (type.Type == QVD3D_SVT_FLOAT && type.Class == QVD3D_SVC_SCALAR) components = 1;
                    else if (type.Type == QVD3D_SVT_FLOAT && type.Class == QVD3D_SVC_VECTOR && type.Columns >= 2 && type.Columns <= 4)
                        components = type.Columns;
                    found.variables.push_back({variableDesc.Name, components, variableDesc.StartOffset, variableDesc.Size});
                }
            } else if (bind.Type == QVD3D_SIT_TEXTURE) {
                found.textures.push_back(binding);
            } else if (bind.Type == QVD3D_SIT_SAMPLER) {
                found.samplers.push_back(binding);
            }
        }
    }
    // Released before the refusal check, so both ways out give the reflection object back.
    reflection->Release();
    if (refused) return;
    // Adds behind what the record already holds, so one record can collect several shaders;
    // reflecting the same shader twice lists its bindings twice.
    const auto append = [](auto& to, const auto& from) { to.insert(to.end(), from.begin(), from.end()); };
    append(record->textures, found.textures);
    append(record->samplers, found.samplers);
    append(record->constantBuffers, found.constantBuffers);
    append(record->variables, found.variables);
}

}  // namespace QV::Graphics

namespace {

// The columns are numbered independently, so one row does not describe one shader model: row 1
// pairs "vs_2_x" with "gs_4_1". A null marks an index that has no name in that column.
struct ProfileRow {
    const char* vertex;
    const char* pixel;
    const char* geometry;
    const char* model;
};

constexpr ProfileRow kProfiles[] = {
    {"vs_2_0", "ps_2_0", "gs_4_0", "2.0"}, {"vs_2_x", "ps_2_x", "gs_4_1", "2.0b"}, {"vs_2_x", "ps_2_x", "gs_5_0", "2.0a"},
    {"vs_3_0", "ps_3_0", nullptr, "3.0"},  {"vs_4_0", "ps_4_0", nullptr, "4.0"},   {"vs_4_1", "ps_4_1", nullptr, "4.1"},
    {"vs_5_0", "ps_5_0", nullptr, "5.0"},  {nullptr, "sce_ps_orbis", nullptr, nullptr},
    {nullptr, "es300_ps", nullptr, nullptr},
};

// The member pointer picks the column, so the range check and the null check exist once for the
// four getters. Index 7 gives "sce_ps_orbis" for pixel but "Unknown" for vertex, and -1 gives
// "Unknown" everywhere.
const char* Column(std::int32_t index, const char* ProfileRow::*column) {
    if (index < 0 || index >= static_cast<std::int32_t>(std::size(kProfiles))) return "Unknown";
    const char* name = kProfiles[index].*column;
    return name ? name : "Unknown";
}

}  // namespace

const char* qv_ShaderProfile_GetVertexName(std::int32_t index) { return Column(index, &ProfileRow::vertex); }
const char* qv_ShaderProfile_GetPixelName(std::int32_t index) { return Column(index, &ProfileRow::pixel); }
const char* qv_ShaderProfile_GetGeometryName(std::int32_t index) { return Column(index, &ProfileRow::geometry); }
const char* qv_ShaderProfile_GetModelName(std::int32_t index) { return Column(index, &ProfileRow::model); }
