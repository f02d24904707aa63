/*
 * Compiles the shaders a manifest lists and packs them into one archive, together with a list of
 * their hashes and a fixed header. The manifest is read and checked first, then each source is
 * compiled, hashed and queued as an entry, and the entries are sorted before the archive writer
 * gets them. An empty result means failure at each of these stages, with the reason passed up as
 * text and printed only by the outermost function.
 */
#include "tools/datagen/qv_SampleShaders.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "tools/datagen/qv_DatagenFiles.h"
#include "tools/datagen/qv_ZadWriter.h"
#include "tools/qvshc/qv_ShaderTool.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kShaderHeader = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Header/>\r\n";

// The size test comes first because the offset is unsigned: for "vx" against "_vx" it would wrap.
bool EndsWith(const std::string& text, const char* end) {
    const std::size_t n = std::char_traits<char>::length(end);
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

}  // namespace

const char* qv_Datagen_ShaderProfile(const std::string& name) {
    if (EndsWith(name, "_vx")) return "vs_4_1";
    if (EndsWith(name, "_gx")) return "gs_4_1";
    if (EndsWith(name, "_fx")) return "ps_4_1";
    return nullptr;
}

// The error text is set on failure but not cleared on success, so callers pass in an empty string.
// A manifest of nothing but comments gives an empty list and no error.
std::vector<qvSampleShader> qv_Datagen_ReadShaderManifest(const std::string& shaderFolder, std::string* error) {
    std::string text;
    if (!qv_ShaderTool_ReadText(fs::path(shaderFolder) / "manifest.txt", &text)) {
        *error = "no manifest.txt in " + shaderFolder;
        return {};
    }
    std::vector<qvSampleShader> shaders;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        // Stripped before the empty test, so that a blank line in a CRLF manifest is skipped too.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        qvSampleShader shader;
        std::string extra;
        // Exactly two words are accepted; a third, or a name without a known suffix, rejects the
        // whole manifest.
        if (!(words >> shader.name >> shader.source) || (words >> extra) || !qv_Datagen_ShaderProfile(shader.name)) {
            *error = "manifest.txt line " + std::to_string(number) + " is not \"<name>_vx|_gx|_fx <source>\"";
            return {};
        }
        shaders.push_back(shader);
    }
    return shaders;
}

std::string qv_Datagen_ShaderHashText(const std::vector<std::uint8_t>& blob) {
    const XXH128_hash_t hash = XXH3_128bits(blob.data(), blob.size());
    // Two halves of 16 zero-padded digits, the high one first, and the terminator.
    char text[33];
    std::snprintf(text, sizeof text, "%016llX%016llX", static_cast<unsigned long long>(hash.high64),
                  static_cast<unsigned long long>(hash.low64));
    return text;
}

std::vector<std::uint8_t> qv_Datagen_ShaderArchive(const std::string& sampleFolder, std::string* error) {
    const fs::path folder = fs::path(sampleFolder) / kQvSampleShaderFolder;
    const std::vector<qvSampleShader> shaders = qv_Datagen_ReadShaderManifest(folder.string(), error);
    if (shaders.empty()) {
        if (error->empty()) *error = "the manifest names no shader";
        return {};
    }
    std::vector<qvZadEntry> entries;
    std::vector<std::string> hashLines;
    for (const qvSampleShader& shader : shaders) {
        // Not null here, as the manifest reader has refused names without a profile.
        const char* profile = qv_Datagen_ShaderProfile(shader.name);
        qvShaderToolJob job;
        job.source = folder / shader.source;
        job.sourceName = shader.source;
        job.profile = profile;
        std::string messages;
        const std::vector<std::uint8_t> code = qv_ShaderTool_Compile(job, folder / "include", &messages);
        if (code.empty()) {
            *error = shader.name + ": " + messages;
            return {};
        }
        // A shader "sky_vx" becomes "vs_4_1/sky_vx". Its hash line must be made before the entry
        // is moved away.
        qvZadEntry entry{std::string(profile) + "/" + shader.name, code};
        hashLines.push_back(entry.name + "," + qv_Datagen_ShaderHashText(entry.data) + "\r\n");
        entries.push_back(std::move(entry));
    }
    std::sort(hashLines.begin(), hashLines.end());
    std::string hashList;
    for (const std::string& line : hashLines) hashList += line;
    // Added after the hash list is complete, so the list covers the shaders alone.
    entries.push_back({".METADATA/Hash_csv.txt", {hashList.begin(), hashList.end()}});
    const std::string header = kShaderHeader;
    entries.push_back({".METADATA/Header.XML", {header.begin(), header.end()}});
    // Sorting makes the order independent of the manifest's and brings equal names together, which
    // the duplicate check below relies on.
    std::sort(entries.begin(), entries.end(), [](const qvZadEntry& a, const qvZadEntry& b) { return a.name < b.name; });
    for (std::size_t i = 1; i < entries.size(); ++i)
        if (entries[i].name == entries[i - 1].name) {
            *error = "the manifest names " + entries[i].name + " twice";
            return {};
        }
    std::vector<std::uint8_t> archive = qv_Datagen_WriteZad(entries);
    if (archive.empty()) *error = "the archive passes the layout's limits";
    return archive;
}

bool qv_Datagen_WriteShaderArchive(const std::string& sampleFolder) {
    std::string error;
    const std::vector<std::uint8_t> archive = qv_Datagen_ShaderArchive(sampleFolder, &error);
    // Nothing is written in this case, so an archive already on disk stays as it was.
    if (archive.empty()) {
        std::fprintf(stderr, "datagen: the shader archive: %s\n", error.c_str());
        return false;
    }
    return qv_Datagen_WriteFile(fs::path(sampleFolder) / kQvSampleShaderArchive, archive);
}
