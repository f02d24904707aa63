#pragma once
// SHA-256 over a byte range of an open engine file.
//
// It lives with the file layer because it reads through it (qv_FSeek, qv_FRead); the digest itself is the
// core's (engine/system/hash/qv_SHA256.h). The file layer uses it to check signed files: all of a file except
// its last 512 bytes.

#include <cstdint>

#include "engine/files/io/qv_FileHandle.h"
#include "engine/system/hash/qv_SHA256.h"

// Hashes the bytes from `start` to `end` (exclusive) of `file`; start -1 means 0 and end -1 the file's
// length. The file is moved to `start` and read in pieces of 1 MiB through one engine block. With `text`
// the result is written as 64 lower-case hexadecimal digits (and a terminating zero), otherwise, with
// `raw`, as 32 bytes.
// False without a file (with end -1 the last error then becomes 20), when start is not below end, when
// the start cannot be reached, when the block cannot be allocated or when a read comes back short.
// The archive readers and the signer call this qv_SHA256_File.
bool qv_SHA256_FileRange(qvFileHandle* file, uint8_t* raw, char* text, int64_t start, int64_t end);
