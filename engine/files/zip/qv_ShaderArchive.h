// The compiled-shader archive. All shaders of the game's effects are compiled ahead of time into one
// ZAD archive, which the game's start-up reads whole into memory (the application keeps that block for
// the rest of the run) and mounts here; the renderer then reads the blobs through the content system.
#pragma once

#include <cstddef>

// The archive's name, under which its image is mounted.
inline constexpr const char* kQvShaderArchiveName = "DATA_MISC\\PC\\Shader_000.ZAD";

// Mounts an image of the shader archive under kQvShaderArchiveName: the image is registered as a memory
// archive (not owned: the caller keeps it), so that its entries are read from memory. A null image or
// size 0 (the archive is missing) registers nothing and removes an earlier image. Returns true.
bool qv_Shaders_MountArchiveImage(const void* image, std::size_t size);
// The same for the archive file on disk, read through the file layer. Returns true.
bool qv_Shaders_MountArchive(const char* path);
