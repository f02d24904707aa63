// Entry names of archives come from outside the program. Before a name becomes a content path the
// indexer asks here whether it is safe: a name that climbs out of its folder ("..") or names an absolute
// place (a leading "\" or "/", a drive letter) could reach files outside the archive, and NUL or control
// characters would cut or disguise the path. Such entries are skipped.
#pragma once

#include <cstddef>

#include "engine/files/zip/qv_ZipArchive.h"

// True when the name (length bytes, which may hold a NUL) is safe to use as a content path: no path
// component equal to ".." (components split at "\" and "/"), no leading "\" or "/", no drive letter
// ("X:" at the start), no NUL and no control character (below 0x20, or 0x7F).
bool qv_Zip_IsSafeEntryName(const char* name, std::size_t length);

// The check for a directory entry: runs qv_Zip_IsSafeEntryName on its name and, when it is refused,
// logs "unsafe entry name" with the archive path and the name (control characters shown as "\xNN").
bool qv_Zip_CheckEntryName(const QV::CZIP_File& archive, const qvZipEntryInfo& info);
// The same for a name met anywhere else (the pre-load reader's table of contents): true when safe,
// otherwise logged with the archive path and false.
bool qv_Zip_CheckEntryName(const char* archive_path, const char* name, std::size_t length);
