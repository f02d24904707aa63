// Archive metadata and file images.
//
// The compiled-shader archive stores each distinct shader blob once, under a key; its
// ".METADATA\Hash_csv.txt" lists "name,key" lines (CR LF), which become aliases so that a shader is found
// by its name. Loading such an archive: mount its ".METADATA" folder, read the hash list, mount the whole
// archive, add the aliases (qv_Content_AddAliases).
//
// File images: a texture file's atlas block (header, size word and block), a whole file, or the payload
// of a protected block (version word above 513, payload length at offset 8), used as stored or
// deciphered with RC4 under a caller's 4-byte key. That cipher is obfuscation, not protection: keys come
// from release data or configuration, and nothing secret or integrity-critical relies on it.
//
// Bad input: a hash-list line without a comma and a last line without a line feed are skipped with a
// log line; a protected block whose payload runs past the block, a block of version 513 or lower, or one
// of payload length 0 gives an empty image; a texture whose atlas block runs past the file gives none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct qvFileHandle;

using qvHashList = std::map<std::string, std::vector<std::string>>;

struct qvFileImage {
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
};

// Reads ".METADATA\Hash_csv.txt" through the file layer into out (key -> names in file order); an absent
// file leaves it empty.
void qv_Content_ReadHashList(qvHashList& out);
// The same from text already in memory.
void qv_Content_ParseHashList(const char* text, std::size_t size, qvHashList& out);
// Mount the whole shader archive at the content root (from an image named "DATA_MISC\PC\Shader_000.ZAD",
// which the caller keeps, or from the archive file), its ".METADATA" folder with it; the mount's result.
int qv_Content_MountShaderArchiveFromMemory(void* image, std::size_t size);
int qv_Content_MountShaderArchiveFromFile(const char* archivePath);
// Mount only the archive's ".METADATA" folder, under ".METADATA" (order 0): what the hash list is read from
// before the whole archive is mounted.
int qv_Content_MountShaderMetadataFromMemory(void* image, std::size_t size);
int qv_Content_MountShaderMetadataFromFile(const char* archivePath);
// The start-up loader lane's step: mounts the archive's metadata folder, reads its hash list, mounts the
// whole archive (the image stays the caller's for the run; a null or empty image mounts nothing), makes
// each listed name an alias of its key's entry and appends a blob provider built from the list to the
// graphics system's render device. False when there is no graphics system.
bool qv_Content_LoadShaderArchiveFromMemory(void* image, std::size_t size);
bool qv_Content_LoadShaderArchiveFromFile(const char* archivePath);

// Fill image (empty when there is nothing to read); the data belongs to the image.
void qv_Content_ReadTextureAtlasImage(qvFileHandle* file, qvFileImage* image);
void qv_Content_ReadFileImage(qvFileHandle* file, qvFileImage* image);
void qv_Content_ReadProtectedBlock(const std::uint8_t* block, std::size_t blockSize, qvFileImage* image, bool decipher,
                                   const std::uint8_t key[4]);
void qv_Content_ReadProtectedFile(qvFileHandle* file, qvFileImage* image, bool decipher, const std::uint8_t key[4]);
void qv_Content_FreeFileImage(qvFileImage* image);
