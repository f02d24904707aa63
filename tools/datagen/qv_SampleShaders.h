// The sample's shader archive, "DATA_MISC\PC\Shader_000.ZAD" (data/sample/Data_Misc/PC/Shader_000.ZAD):
// every shader name of the manifest (data/sample/Shaders/manifest.txt) compiled from its declaration
// source by the engine's shader compiler, for the stage its suffix names ("_vx" vs_4_1, "_gx" gs_4_1,
// "_fx" ps_4_1). Includes are read from the manifest folder's "include" folder, the same files the game
// finds below "[#SHADERS_HEADER]" when it compiles at run time.
//
// The archive holds one entry "<profile>/<name>" per shader (its compiled container),
// ".METADATA/Header.XML" and ".METADATA/Hash_csv.txt" with one line "<profile>/<name>,<hash text>" per
// shader and CR LF ends; the hash text is the XXH3-128 of the blob as 32 upper-case hexadecimal digits.
// Names compiled from one source get identical blobs and so one hash text, which the renderer's shader
// cache shares. Entries are sorted by name, so the bytes depend only on the sources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kQvSampleShaderFolder = "Shaders";
inline constexpr const char* kQvSampleShaderArchive = "Data_Misc/PC/Shader_000.ZAD";

struct qvSampleShader {
    std::string name;    // "deferred_global_lights_1_fx"
    std::string source;  // "deferred_global_lights_fx.hlsl", below the manifest's folder
};

// The manifest's lines ('#' starts a comment); empty with error set for a line that is not "name
// source" or a name without a stage suffix.
std::vector<qvSampleShader> qv_Datagen_ReadShaderManifest(const std::string& shaderFolder, std::string* error);
// The profile a shader name compiles for, or null.
const char* qv_Datagen_ShaderProfile(const std::string& name);
// The hash text of a blob: XXH3-128 as 32 upper-case hexadecimal digits, high half first.
std::string qv_Datagen_ShaderHashText(const std::vector<std::uint8_t>& blob);
// The archive's bytes; empty with error set when a source cannot be read or compiled.
std::vector<std::uint8_t> qv_Datagen_ShaderArchive(const std::string& sampleFolder, std::string* error);
// Writes it to its place below the sample folder; false (with a message on standard error) on failure.
bool qv_Datagen_WriteShaderArchive(const std::string& sampleFolder);
