// The one-archive cache of the content system's reads: the archive it read from last stays open, so
// that a run of reads from one archive opens it once.
//
// The cached archive is either a file opened through the entry backing's table (qv_ZipEntry.h), or a
// registered image (qv_ZipMemoryArchives.h), in which case flag 0x8000000 is added and nothing is opened
// or closed. The table it was opened through is kept with it, so that it is closed through the same one.
//
// Threads: changed only under the content system's exclusive lock; no lock of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/files/io/qv_FileHandle.h"

// Makes the path's archive the cached one. The same path (exact byte comparison) does nothing.
// Otherwise the cached archive is closed, the flags are stored, and the archive is taken from the image
// registry or opened with the mode; the path is remembered when that succeeded. True when an archive is
// cached afterwards. A null path only closes.
bool qv_ZipArchiveCache_Select(const char* path, std::uint32_t flags, const char* mode);
// Closes the cached archive (unless it is an image) and forgets it.
void qv_ZipArchiveCache_Close();

// The cached archive: its open file (null for an image or when none), its image (null for a file), its
// image size, its path ("" when none) and its flags.
qvFileHandle* qv_ZipArchiveCache_GetFile();
const unsigned char* qv_ZipArchiveCache_GetImage();
std::size_t qv_ZipArchiveCache_GetImageSize();
const char* qv_ZipArchiveCache_GetPath();
std::uint32_t qv_ZipArchiveCache_GetFlags();
