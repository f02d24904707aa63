// The host side of the shader compiler, shared by the tools that compile the project's shader sources
// at build time: qvshc (built-in shaders turned into byte arrays that the engine links) and datagen (the
// sample shader archive).
//
// Includes resolve below one folder only; a name that is absolute or climbs out of it with ".." is
// refused, so a source cannot make the tool read files elsewhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3dcompiler/qvD3DCompiler.h"

// Opens includes below one folder; the compiler closes what it opened (and the destructor what it did not).
class qvFolderInclude final : public qvD3DInclude {
public:
    explicit qvFolderInclude(std::filesystem::path folder) : m_folder(std::move(folder)) {}
    ~qvFolderInclude();
    qvFolderInclude(const qvFolderInclude&) = delete;
    qvFolderInclude& operator=(const qvFolderInclude&) = delete;

    qvHRESULT Open(std::uint32_t includeType, const char* name, const void* parentData, const void** data,
                   std::uint32_t* bytes) override;
    qvHRESULT Close(const void* data) override;

private:
    std::filesystem::path m_folder;
    std::vector<std::string*> m_open;
};

// One shader to compile: its source file, the name the container records for it (the file's name when
// empty; the device names the shader by it), the profile ("vs_4_1", "gs_4_1", "ps_4_1" ...), the entry
// point and the defines (name, value).
struct qvShaderToolJob {
    std::filesystem::path source;
    std::string sourceName;
    std::string profile;
    std::string entry = "shadermain";
    std::vector<std::pair<std::string, std::string>> defines;
};

// The whole file; false when it cannot be read.
bool qv_ShaderTool_ReadText(const std::filesystem::path& path, std::string* out);
// Compiles the job's source with includes below includeFolder (no includes when empty), and carries the
// GLSL body that sits beside it ("name.glsl" for "name.hlsl", its includes expanded from the same folder)
// in the container when there is one (the drawing back end compiles it). The container's bytes, or empty with error set to the compiler's messages (or what could not be read).
std::vector<std::uint8_t> qv_ShaderTool_Compile(const qvShaderToolJob& job, const std::filesystem::path& includeFolder,
                                                std::string* error);

// A GLSL body with each line '#include "name"' replaced by that file of the include folder (found as the
// compiler's includes are: below the folder only); false with error set for a name that cannot be opened.
bool qv_ShaderTool_ExpandIncludes(const std::string& text, const std::filesystem::path& includeFolder, std::string* out,
                                  std::string* error);

// One compiled shader of an embedded table: the name the engine looks it up by, its profile and bytes.
struct qvShaderToolEmbedded {
    std::string name;
    std::string profile;
    std::vector<std::uint8_t> bytes;
};

// A C++ source defining `const qvEmbeddedShader <table>[]` and `const std::size_t <table>Count` (see
// platform/d3dcompiler/qvD3DEmbeddedShader.h) over the shaders in the order given. Empty with error set
// for a table or shader name that is not a C++ identifier or a name given twice.
std::string qv_ShaderTool_EmbedSource(const std::string& table, const std::vector<qvShaderToolEmbedded>& shaders,
                                      std::string* error);
