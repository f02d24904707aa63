// The compiler library's four functions, its blobs and reflection objects, and the library stand-in.
#include "platform/d3dcompiler/qvD3DCompiler.h"

#include "platform/d3dcompiler/qvD3DShaderSource.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <strings.h>

namespace {

// A byte buffer that owns its storage and deletes itself when its last reference goes. It has to
// be made with new and given up through Release.
class Blob final : public qvD3DBlob {
public:
    explicit Blob(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    // Points into m_bytes, which is not resized after construction, so the address holds until the
    // last Release.
    void* GetBufferPointer() override { return m_bytes.data(); }
    std::size_t GetBufferSize() const override { return m_bytes.size(); }
    std::uint32_t AddRef() override { return ++m_references; }
    std::uint32_t Release() override {
        // The result of the atomic decrement is kept in a local: only one thread can see it reach
        // 0, and no member may be read once delete this has run.
        const std::uint32_t left = --m_references;
        if (left == 0) delete this;
        return left;
    }

private:
    std::vector<std::uint8_t> m_bytes;
    // Starts at 1, the reference that belongs to whoever receives the new blob; no AddRef is
    // needed after creation.
    std::atomic<std::uint32_t> m_references{1};
};

// Hands the bytes to a new blob without copying them. Without out there is nowhere to put it and
// the bytes are dropped.
qvHRESULT MakeBlob(std::vector<std::uint8_t> bytes, qvD3DBlob** out) {
    if (!out) return QV_E_INVALIDARG;
    *out = new (std::nothrow) Blob(std::move(bytes));
    // The nothrow new covers the Blob object only, leaving a null pointer on failure. Memory for
    // the bytes was allocated by the caller, where running out throws instead.
    return *out ? QV_S_OK : QV_E_OUTOFMEMORY;
}

// Reporting is best effort: without an errors pointer nothing is built, and a failed MakeBlob is
// ignored so that the caller's own error code stands.
void Report(const std::string& text, qvD3DBlob** errors) {
    if (!errors) return;
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // The terminator lets the blob be read as a C string and is counted in its size, so a message
    // of 10 characters makes a blob of 11 bytes.
    bytes.push_back('\0');
    MakeBlob(std::move(bytes), errors);
}

// The stage and model of a target "vs_4_1"; false for any other form.
bool ParseTarget(const char* target, std::uint32_t* kind, std::uint32_t* model) {
    // The length is tested before any indexing, so positions 2 to 5 exist. It also turns away
    // longer names such as "vs_4_0_level_9_1".
    if (!target || std::strlen(target) != 6 || target[2] != '_' || target[4] != '_') return false;
    if (std::strncmp(target, "vs", 2) == 0) *kind = kQvD3D11ProgramVertex;
    else if (std::strncmp(target, "ps", 2) == 0) *kind = kQvD3D11ProgramPixel;
    else if (std::strncmp(target, "gs", 2) == 0) *kind = kQvD3D11ProgramGeometry;
    else return false;
    // Major 1 to 5, minor 0 to 9. The model then takes one nibble for each digit, so "vs_4_1"
    // gives 0x41. As kind is already written by now, the outputs mean something only when the
    // result is true.
    if (target[3] < '1' || target[3] > '5' || target[5] < '0' || target[5] > '9') return false;
    *model = static_cast<std::uint32_t>(target[3] - '0') << 4 | static_cast<std::uint32_t>(target[5] - '0');
    return true;
}

// Whether qvD3DCompiler_LoadLibrary may succeed; qvD3DCompiler_SetLibraryPresent switches it.
std::atomic<bool> g_libraryPresent{true};
std::atomic<int> g_libraryLoads{0};
constexpr const char* kLibraryName = "D3DCompiler_46.dll";

}  // namespace

// Stands outside the unnamed namespace because the library functions below have it in their
// signatures.
struct qvD3DCompilerModule {
    std::atomic<int> references{0};
};

namespace {
// The single module. Its address is the handle, and the functions that take a handle compare
// against it.
qvD3DCompilerModule g_module;
}

// Fills a shader container in steps (target, macros, preprocessed lines, declarations) and returns
// it serialised in a blob. Both flag words are ignored.
qvHRESULT qvD3DCompile(const void* source, std::size_t size, const char* sourceName, const qvD3DShaderMacro* defines,
                       qvD3DInclude* include, const char* entryPoint, const char* target, std::uint32_t /*flags1*/,
                       std::uint32_t /*flags2*/, qvD3DBlob** code, qvD3DBlob** errors) {
    // Both outputs are cleared before anything can fail, so a caller never finds an old pointer in
    // them after an error.
    if (code) *code = nullptr;
    if (errors) *errors = nullptr;
    const std::string name = sourceName ? sourceName : "memory";
    qvShaderContainer container;
    // A null source is accepted with size 0. ParseTarget comes last and writes the stage and model
    // straight into the container.
    if (!code || !entryPoint || (!source && size != 0) || !ParseTarget(target, &container.programKind, &container.model)) {
        Report(name + "(0): error: invalid arguments (target '" + std::string(target ? target : "") + "')", errors);
        return QV_E_INVALIDARG;
    }
    std::map<std::string, std::string> macros;
    // The array ends at the first entry with a null Name, and a null array means no macros. A null
    // Definition becomes an empty string, and of two entries with one name the later wins.
    for (const qvD3DShaderMacro* m = defines; m && m->Name; ++m) macros[m->Name] = m->Definition ? m->Definition : "";
    std::vector<qvD3DSource::Line> lines;
    qvD3DSource::Error error;
    container.profile = target;
    container.entry = entryPoint;
    container.sourceName = sourceName ? sourceName : "";
    // The declarations are read only when preprocessing succeeded, so error describes the first
    // step that failed.
    if (!qvD3DSource::Preprocess(static_cast<const char*>(source), size, name, macros, include, &lines, &error) ||
        !qvD3DSource::ReadDeclarations(lines, entryPoint, &container, &error)) {
        Report(error.Text() + "\n", errors);
        return QV_E_FAIL;
    }
    return MakeBlob(qvD3D11_WriteShaderContainer(container), code);
}

qvHRESULT qvD3DCompileFromFile(const char* path, const qvD3DShaderMacro* defines, qvD3DInclude* include,
                               const char* entryPoint, const char* target, std::uint32_t flags1, std::uint32_t flags2,
                               qvD3DBlob** code, qvD3DBlob** errors) {
    // A null path becomes an empty one, which fails to open and takes the error branch below.
    std::ifstream file(path ? path : "", std::ios::binary);
    if (!file) {
        // qvD3DCompile is not reached on this path, so its clearing is repeated here. It has to
        // come before Report, which may store a blob in errors.
        if (code) *code = nullptr;
        if (errors) *errors = nullptr;
        Report(std::string(path ? path : "") + "(0): error: cannot open the file", errors);
        return QV_E_FAIL;
    }
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The path doubles as the source name, so messages carry it in place of "memory".
    return qvD3DCompile(text.data(), text.size(), path, defines, include, entryPoint, target, flags1, flags2, code, errors);
}

qvHRESULT qvD3DCreateBlob(std::size_t size, qvD3DBlob** blob) {
    try {
        // The vector's constructor zero-fills the bytes and can throw bad_alloc before MakeBlob is
        // entered, which is why the try is needed beside MakeBlob's own null check.
        return MakeBlob(std::vector<std::uint8_t>(size), blob);
    } catch (const std::bad_alloc&) {
        if (blob) *blob = nullptr;
        return QV_E_OUTOFMEMORY;
    }
}

qvHRESULT qvD3DReflect(const void* data, std::size_t size, qvD3D11ShaderReflection** reflection) {
    if (!reflection) return QV_E_INVALIDARG;
    *reflection = nullptr;
    qvShaderContainer container;
    // Bytes that do not read as a container are reported as a bad argument, with the output
    // already null.
    if (!qvD3D11_ReadShaderContainer(data, size, &container)) return QV_E_INVALIDARG;
    *reflection = new (std::nothrow) qvD3D11ShaderReflection(std::move(container));
    return *reflection ? QV_S_OK : QV_E_OUTOFMEMORY;
}

// ---- Reflection -----------------------------------------------------------------------------------

qvHRESULT qvD3D11ShaderReflectionType::GetDesc(qvD3D11ShaderTypeDesc* desc) const {
    // An object with no variable behind it reports failure here instead of being dereferenced.
    if (!m_variable || !desc) return QV_E_FAIL;
    *desc = {m_variable->variableClass, m_variable->type, m_variable->rows, m_variable->columns};
    return QV_S_OK;
}

qvHRESULT qvD3D11ShaderReflectionVariable::GetDesc(qvD3D11ShaderVariableDesc* desc) const {
    // The name handed out below points into the container's string, so it lasts only as long as
    // the reflection object that holds the container.
    if (!m_variable || !desc) return QV_E_FAIL;
    *desc = {m_variable->name.c_str(), m_variable->offset, m_variable->size};
    return QV_S_OK;
}

qvD3D11ShaderReflectionConstantBuffer::qvD3D11ShaderReflectionConstantBuffer(const qvShaderConstantBuffer* buffer)
    : m_buffer(buffer) {
    // A null buffer makes an object without variables, whose GetDesc fails.
    if (!buffer) return;
    m_variables.reserve(buffer->variables.size());
    for (const qvShaderVariable& v : buffer->variables) m_variables.emplace_back(&v);
}

qvHRESULT qvD3D11ShaderReflectionConstantBuffer::GetDesc(qvD3D11ShaderBufferDesc* desc) const {
    if (!m_buffer || !desc) return QV_E_FAIL;
    *desc = {m_buffer->name.c_str(), static_cast<std::uint32_t>(m_buffer->variables.size()), m_buffer->size};
    return QV_S_OK;
}

// An index out of range gives the address of m_invalid, never null, so callers can chain a call on
// the result without testing it first.
qvD3D11ShaderReflectionVariable* qvD3D11ShaderReflectionConstantBuffer::GetVariableByIndex(std::uint32_t index) {
    return index < m_variables.size() ? &m_variables[index] : &m_invalid;
}

// The buffer objects are built from m_container, not from the parameter, which has been moved
// from. They keep pointers into it, so its vectors must not change afterwards.
qvD3D11ShaderReflection::qvD3D11ShaderReflection(qvShaderContainer container) : m_container(std::move(container)) {
    m_buffers.reserve(m_container.constantBuffers.size());
    for (const qvShaderConstantBuffer& b : m_container.constantBuffers) m_buffers.emplace_back(&b);
}

std::uint32_t qvD3D11ShaderReflection::AddRef() { return ++m_references; }

// The last Release also ends the buffer and variable objects and each name string handed out
// through the descriptions.
std::uint32_t qvD3D11ShaderReflection::Release() {
    const std::uint32_t left = --m_references;
    if (left == 0) delete this;
    return left;
}

qvHRESULT qvD3D11ShaderReflection::GetDesc(qvD3D11ShaderDesc* desc) const {
    if (!desc) return QV_E_INVALIDARG;
    // The stage goes in the upper 16 bits and the model in the low ones, so model 4.1 leaves 0x41
    // at the bottom.
    desc->Version = m_container.programKind << 16 | m_container.model;
    desc->Creator = "qvshc";
    desc->ConstantBuffers = static_cast<std::uint32_t>(m_container.constantBuffers.size());
    desc->BoundResources = static_cast<std::uint32_t>(m_container.resources.size());
    desc->InputParameters = static_cast<std::uint32_t>(m_container.inputs.size());
    return QV_S_OK;
}

qvHRESULT qvD3D11ShaderReflection::GetResourceBindingDesc(std::uint32_t index, qvD3D11ShaderInputBindDesc* desc) const {
    // Unlike the constant-buffer getters, a bad index is an error code here, and desc is left
    // untouched.
    if (!desc || index >= m_container.resources.size()) return QV_E_INVALIDARG;
    const qvShaderResource& r = m_container.resources[index];
    *desc = {r.name.c_str(), r.type, r.bindPoint, r.bindCount};
    return QV_S_OK;
}

qvD3D11ShaderReflectionConstantBuffer* qvD3D11ShaderReflection::GetConstantBufferByIndex(std::uint32_t index) {
    return index < m_buffers.size() ? &m_buffers[index] : &m_invalid;
}

qvD3D11ShaderReflectionConstantBuffer* qvD3D11ShaderReflection::GetConstantBufferByName(const char* name) {
    // A null name ends the loop at once and gives m_invalid. Index i serves both arrays because
    // the constructor built m_buffers in container order.
    for (std::size_t i = 0; name && i < m_container.constantBuffers.size(); ++i)
        if (m_container.constantBuffers[i].name == name) return &m_buffers[i];
    return &m_invalid;
}

// ---- The library ----------------------------------------------------------------------------------

qvD3DCompilerModule* qvD3DCompiler_LoadLibrary(const char* name) {
    // The name is compared without regard to case, as Windows does with file names; a different
    // name, or a library set as absent, gives null.
    if (!name || strcasecmp(name, kLibraryName) != 0 || !g_libraryPresent.load()) return nullptr;
    g_libraryLoads.fetch_add(1);
    g_module.references.fetch_add(1);
    return &g_module;
}

qvD3DCompilerProc qvD3DCompiler_GetProcAddress(qvD3DCompilerModule* module, const char* name) {
    // Only the handle from qvD3DCompiler_LoadLibrary is accepted. Export names, unlike the library
    // name, are matched case-sensitively.
    if (module != &g_module || !name) return nullptr;
    // The cast erases the signature, so the caller has to cast back to the function's exact type
    // before calling it.
    if (std::strcmp(name, "D3DCompile") == 0) return reinterpret_cast<qvD3DCompilerProc>(&qvD3DCompile);
    if (std::strcmp(name, "D3DCompileFromFile") == 0) return reinterpret_cast<qvD3DCompilerProc>(&qvD3DCompileFromFile);
    if (std::strcmp(name, "D3DCreateBlob") == 0) return reinterpret_cast<qvD3DCompilerProc>(&qvD3DCreateBlob);
    if (std::strcmp(name, "D3DReflect") == 0) return reinterpret_cast<qvD3DCompilerProc>(&qvD3DReflect);
    return nullptr;
}

void qvD3DCompiler_FreeLibrary(qvD3DCompilerModule* module) {
    // Null and foreign handles are ignored. Only the count drops: the module is a static object,
    // and procedures already fetched stay callable.
    if (module == &g_module) g_module.references.fetch_sub(1);
}

// Affects later loads only; a handle already given out keeps working.
void qvD3DCompiler_SetLibraryPresent(bool present) { g_libraryPresent.store(present); }

// Counts successful loads since the process started; freeing the library does not lower it.
int qvD3DCompiler_GetLibraryLoads() { return g_libraryLoads.load(); }
