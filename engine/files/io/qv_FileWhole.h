// Whole-file helpers of the file layer: copying a byte range of one file into a new file, comparing two
// files, and making a disk file writable. They go through the file layer (qv_FOpen and friends), so they
// work on whatever backing serves the paths.
#pragma once

#include <cstdint>

// Copies length bytes from start of the source (everything from start on when length is 0) into a new
// destination file, in pieces of at most 1,024 bytes. Returns 0; 20 when either file cannot be opened
// (what was opened is closed); 21 when the source is shorter than start, than length, or than start plus
// length; 14 when the copy block cannot be allocated.
int qv_File_CopyRange(const char* source, const char* destination, std::uint32_t start, std::uint32_t length);

// True when both files have the same CRC-32 of their contents (a file that cannot be opened counts as
// 0); without quick, the contents are also compared block by block and must match, sizes included.
bool qv_File_Compare(const char* a, const char* b, bool quick);

// Moves a finished file over the target in one step (the old target, if any, is replaced whole), both
// paths resolved as the file layer resolves them. The disk backing has no rename entry of its own, so
// this is how writers that must never leave half a file (write to a temporary name, then replace) finish.
// False when either path cannot be resolved or the system refuses the rename.
bool qv_File_Replace(const char* from, const char* to);

// Gives the owner write permission on a disk file (the path resolved as the file layer resolves it).
// False when the file cannot be found or changed.
bool qv_File_MakeWritable(const char* path);
