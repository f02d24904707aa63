// QV::Graphics::ShaderBlobProvider: where the renderer's shader loading finds compiled shaders: the bytes
// of a named blob file, and the 128-bit digest under which a named shader's compiled blob is known.
//
// ContentSystemShaderBlobProvider is the game's: built from the shader archive's metadata (key -> names,
// as the archive's hash list gives it; qvHashList of the content library), where each key ends in the
// 32 hexadecimal digits of its digest. Every name of a key gets that digest; a name listed twice keeps
// the first. A key with fewer than 32 digits at its end, or another character among them, is refused
// with a log line naming its paths rather than read as a wrong digest. Digests are looked up as
// "profile/name" (the hash list's form), blobs read as "profile\name" through the file layer; a shader
// name with a ".." part or a drive is refused before any file is opened, so archive names cannot lead
// the read elsewhere.
//
// The render device owns the providers it is given (RenderDevice::AddShaderBlobProvider) and asks them
// in order.
//
// Threads: built on the loader lane, then only read; reads take no lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace QV::Graphics {

using ShaderDigest = std::array<std::uint8_t, 16>;

class ShaderBlobProvider {
public:
    virtual ~ShaderBlobProvider() = default;
    // The bytes of the blob: 0 with an engine-heap block (the caller frees it with qv_Mem_Free) and its
    // size, else an error code with nothing handed out.
    virtual int ReadBlob(const char* name, const char* profile, void** outData, std::size_t* outSize) = 0;
    // The blob's 16-byte content digest: 0, or an error code with nothing written.
    virtual int GetBlobDigest(const char* name, const char* profile, ShaderDigest* outDigest) = 0;
};

class ContentSystemShaderBlobProvider : public ShaderBlobProvider {
public:
    // metadata: each key with the names it stands for, in key order.
    explicit ContentSystemShaderBlobProvider(const std::map<std::string, std::vector<std::string>>& metadata);

    // profile + "\\" + name through the file layer: 20 when it cannot be opened (or the name is
    // refused), 30 when it is empty, 14 when no block of its size can be had, 15 when it reads short.
    int ReadBlob(const char* name, const char* profile, void** outData, std::size_t* outSize) override;
    // The digest of profile + "/" + name: 0 and the 16 bytes, or 20 when it is not known.
    int GetBlobDigest(const char* name, const char* profile, ShaderDigest* outDigest) override;
    std::size_t GetCount() const { return m_digests.size(); }

private:
    std::map<std::string, ShaderDigest> m_digests;
};

// The digest a metadata key ends in; false (nothing written) for a key without 32 hexadecimal digits at
// its end.
bool qv_ShaderBlob_ParseDigest(const std::string& key, ShaderDigest* out);

}  // namespace QV::Graphics

// The loader lane's step after it mounted the shader archive: builds the provider from the metadata and
// appends it to the graphics system's render device's providers. False, with nothing kept, when there is
// no graphics system.
bool qv_Graphics_InstallShaderBlobProvider(const std::map<std::string, std::vector<std::string>>& metadata);
