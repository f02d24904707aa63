// Compiling shader sources on the host and writing embedded shader tables.
#include "tools/qvshc/qv_ShaderTool.h"

#include "platform/d3d11/qvD3D_ShaderContainer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

namespace fs = std::filesystem;

namespace {

// The casts matter: a char may be negative, and passing a negative value other than EOF to the
// cctype functions is undefined. The empty test comes first so that text[0] is a real character.
bool IsIdentifier(const std::string& text) {
    if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_')) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// A string literal's text: printable characters as they are, the rest escaped.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

qvFolderInclude::~qvFolderInclude() {
    for (std::string* text : m_open) delete text;
}

qvHRESULT qvFolderInclude::Open(std::uint32_t, const char* name, const void*, const void** data, std::uint32_t* bytes) {
    // An empty folder turns includes off altogether: every name fails.
    if (!name || m_folder.empty()) return QV_E_FAIL;
    // Normalizing first lets one look at the leading component suffice: "a/../b.hlsl" becomes
    // "b.hlsl" and passes, while "a/../../b.hlsl" becomes "../b.hlsl" and is refused.
    const fs::path relative = fs::path(name).lexically_normal();
    if (relative.is_absolute() || relative.has_root_name() || relative.empty() || *relative.begin() == "..") return QV_E_FAIL;
    // Each text gets its own heap string because callers keep a pointer to its characters. Strings
    // held by value would move when m_open grows, and short ones store their characters inside the
    // object. m_open owns the string once it is pushed; before that, the failure path must delete
    // it.
    auto* text = new std::string;
    if (!qv_ShaderTool_ReadText(m_folder / relative, text)) {
        delete text;
        return QV_E_FAIL;
    }
    m_open.push_back(text);
    *data = text->data();
    *bytes = static_cast<std::uint32_t>(text->size());
    return QV_S_OK;
}

qvHRESULT qvFolderInclude::Close(const void* data) {
    // The character pointer handed out by Open is the key, so callers must pass back exactly that
    // pointer. One that is not found is ignored and still reports success.
    auto at = std::find_if(m_open.begin(), m_open.end(), [data](const std::string* t) { return t->data() == data; });
    if (at != m_open.end()) {
        delete *at;
        m_open.erase(at);
    }
    return QV_S_OK;
}

// Binary mode keeps line ends as they are on disk. An empty file counts as read, so callers that
// need content test for it themselves.
bool qv_ShaderTool_ReadText(const fs::path& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Works in one pass over the lines; included text is appended as it stands and not scanned again.
// On failure, out holds what was expanded before the offending line.
bool qv_ShaderTool_ExpandIncludes(const std::string& text, const fs::path& includeFolder, std::string* out, std::string* error) {
    out->clear();
    qvFolderInclude include(includeFolder);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // The line keeps its newline, and a last line without one ends at the text's end: "a\nb"
        // gives "a\n", then "b".
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        at = end;
        const std::size_t first = line.find_first_not_of(" \t");
        // The npos test must come first, since compare throws for a start past the end. Only
        // blanks may precede the directive, so a commented-out include is copied unchanged.
        if (first == std::string::npos || line.compare(first, 8, "#include") != 0) {
            *out += line;
            continue;
        }
        const std::size_t open = line.find('"', first);
        // For '#include "a.glsl"' open is 9 and close is 16, so the name is the 6 characters from
        // 10. A missing quote, as in the angle bracket form, leaves close at npos and is reported
        // as an error.
        const std::size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        const void* data = nullptr;
        std::uint32_t bytes = 0;
        if (close == std::string::npos ||
            qvD3D_Failed(include.Open(QVD3D_INCLUDE_LOCAL, line.substr(open + 1, close - open - 1).c_str(), nullptr, &data, &bytes))) {
            *error = "cannot include: " + line.substr(0, line.find_last_not_of("\r\n") + 1);
            return false;
        }
        out->append(static_cast<const char*>(data), bytes);
        // Keeps the line after the directive from joining the last line of an included file that
        // has no final newline.
        if (!out->empty() && out->back() != '\n') *out += '\n';
        // Only after the append, because Close frees the characters data points to.
        include.Close(data);
    }
    return true;
}

namespace {

// The body the drawing back end compiles sits beside the source: "name.glsl" for "name.hlsl", its
// includes expanded from the include folder. A source without one makes a container without a body (such
// shaders record but are not drawn).
bool AttachBody(const fs::path& source, const fs::path& includeFolder, std::vector<std::uint8_t>* bytes, std::string* error) {
    fs::path body = source;
    body.replace_extension(".glsl");
    std::error_code missing;
    // With the error_code overload a failed lookup does not throw; it counts as no body, which is
    // a success.
    if (!fs::exists(body, missing)) return true;
    qvShaderContainer container;
    std::string text;
    if (!qv_ShaderTool_ReadText(body, &text)) {
        *error = "cannot read " + body.string();
        return false;
    }
    if (text.empty() || !qvD3D11_ReadShaderContainer(bytes->data(), bytes->size(), &container)) {
        *error = body.string() + ": empty, or the compiled container cannot take it";
        return false;
    }
    // A separate buffer is needed: the expansion clears its output before reading its input.
    std::string expanded;
    if (!qv_ShaderTool_ExpandIncludes(text, includeFolder, &expanded, error)) {
        *error = body.string() + ": " + *error;
        return false;
    }
    container.glsl = std::move(expanded);
    *bytes = qvD3D11_WriteShaderContainer(container);
    return true;
}

}  // namespace

std::vector<std::uint8_t> qv_ShaderTool_Compile(const qvShaderToolJob& job, const fs::path& includeFolder, std::string* error) {
    std::string source;
    if (!qv_ShaderTool_ReadText(job.source, &source)) {
        *error = "cannot read " + job.source.string();
        return {};
    }
    std::vector<qvD3DShaderMacro> macros;
    // The macros only borrow the strings' characters, so the loop binds by reference; copies would
    // leave dangling pointers by the time of the compile.
    for (const auto& [name, value] : job.defines) macros.push_back({name.c_str(), value.c_str()});
    // A pair of nulls ends the list, which carries no count.
    macros.push_back({nullptr, nullptr});
    qvFolderInclude include(includeFolder);
    qvD3DBlob* code = nullptr;
    qvD3DBlob* messages = nullptr;
    const std::string sourceName = job.sourceName.empty() ? job.source.filename().string() : job.sourceName;
    const qvHRESULT hr = qvD3DCompile(source.data(), source.size(), sourceName.c_str(), macros.data(), &include,
                                      job.entry.c_str(), job.profile.c_str(), QVD3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code,
                                      &messages);
    std::vector<std::uint8_t> bytes;
    // Messages from a successful compile are dropped; on failure their trailing nulls and newlines
    // are trimmed.
    if (qvD3D_Failed(hr) || !code) {
        *error = messages ? std::string(static_cast<const char*>(messages->GetBufferPointer()), messages->GetBufferSize())
                          : job.source.string() + ": compile failed";
        while (!error->empty() && (error->back() == '\0' || error->back() == '\n')) error->pop_back();
    } else {
        const auto* at = static_cast<const std::uint8_t*>(code->GetBufferPointer());
        bytes.assign(at, at + code->GetBufferSize());
        // Callers recognize failure by empty bytes, so a body that cannot be attached discards the
        // compiled code too.
        if (!AttachBody(job.source, includeFolder, &bytes, error)) bytes.clear();
    }
    if (code) code->Release();
    if (messages) messages->Release();
    return bytes;
}

std::string qv_ShaderTool_EmbedSource(const std::string& table, const std::vector<qvShaderToolEmbedded>& shaders,
                                      std::string* error) {
    if (!IsIdentifier(table)) {
        *error = "table name '" + table + "' is not an identifier";
        return {};
    }
    std::set<std::string> seen;
    for (const qvShaderToolEmbedded& shader : shaders) {
        if (!IsIdentifier(shader.name)) {
            *error = "shader name '" + shader.name + "' is not an identifier";
            return {};
        }
        // A repeated name would define the same k_ array twice in the generated source.
        if (!seen.insert(shader.name).second) {
            *error = "shader name '" + shader.name + "' is given twice";
            return {};
        }
    }
    std::string out = "// Made by qvshc from the shader sources named below; edit those, not this file.\n"
                      "#include \"platform/d3dcompiler/qvD3DEmbeddedShader.h\"\n\nnamespace {\n\n";
    for (const qvShaderToolEmbedded& shader : shaders) {
        out += "alignas(4) const std::uint8_t k_" + shader.name + "[] = {";
        for (std::size_t i = 0; i < shader.bytes.size(); ++i) {
            char byte[16];
            // Sixteen bytes to a row: indexes 0, 16, 32 start a new indented line. The longest
            // piece is 10 characters and a null, which fits the buffer.
            std::snprintf(byte, sizeof byte, "%s0x%02x,", i % 16 == 0 ? "\n    " : " ", shader.bytes[i]);
            out += byte;
        }
        out += "\n};\n";
    }
    out += "\n}  // namespace\n\n";
    // A const at namespace scope has internal linkage unless declared extern first; without these
    // lines other sources could not link to the table. The byte arrays stay private in the unnamed
    // namespace.
    out += "extern const qvEmbeddedShader " + table + "[];\nextern const std::size_t " + table + "Count;\n\n";
    out += "const qvEmbeddedShader " + table + "[] = {\n";
    for (const qvShaderToolEmbedded& shader : shaders) {
        out += "    {" + Quoted(shader.name) + ", " + Quoted(shader.profile) + ", k_" + shader.name + ", sizeof k_" +
               shader.name + "},\n";
    }
    // C++ has no zero-length arrays, so an empty table gets one null record while its count stays
    // 0.
    if (shaders.empty()) out += "    {nullptr, nullptr, nullptr, 0},\n";
    out += "};\nconst std::size_t " + table + "Count = " + std::to_string(shaders.size()) + ";\n";
    return out;
}
