#pragma once
// Text helpers that go through the file layer: CRCs of files and loading an XML text file into a pooled
// wide string. (Numbered file names: engine/system/diag/qv_UniqueFileName.h.)
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/files/io/qv_FileHandle.h"

// The CRC-32 (from 0) of an open file's bytes, read from its start in pieces of at most 4096 bytes.
// A null file gives 0 and records error 20.
uint32_t qv_File_GetCrc(qvFileHandle* file);
// The same for a named file opened with "rb" (and closed again); 0 when it cannot be opened.
uint32_t qv_File_GetCrcByName(const char* name);

// Opens name with its extension replaced by ".XML" ("rb"), reads the whole file (read errors raise
// through the file layer), closes it and returns a pooled wide string (qv_WString_Delete it) holding
// the bytes decoded as UTF-8, reserved for the file's size. Null when the file cannot be opened or
// fewer bytes than its size were read. An opened file is always closed, also when a read raises.
std::u16string* qv_LoadXMLTextFile(const char* name);
