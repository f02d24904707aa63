#pragma once
// Text helpers that go through the file layer: CRCs of files, loading an XML text file into a pooled
// wide string, and picking the next free numbered file name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/files/qv_FileHandle.h"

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

// path holds one "%" where a six-digit number goes ("shot%.png"); capacity is the size of the buffer
// that holds path. Tries "%06d" of 0 to 999,999 in turn and leaves in path the first name that does
// not open for reading, returning true. False, with path unchanged, when the six digits do not fit in
// capacity or every name exists. A path without "%" is left as it is (true).
// Choosing a name this way races with any other writer: a caller that creates the file must create it
// exclusively (O_CREAT | O_EXCL) and, when it exists after all (EEXIST), ask again.
bool qv_MakeNumberedFileName(char* path, size_t capacity);
