// qv_ValueIO: single values, vectors, matrices, strings and arrays moved between program memory and
// either a memory cursor or an open engine file, so that binary records can be written and read back
// value by value.
//
// Encoding: little-endian, no padding, tags or length prefixes. A float is 32-bit IEEE; a vector (qvV3)
// is x, y, z (12 bytes); a qvM33 is 9 floats row after row (36 bytes); a qvM34 is its four rows X, Y, Z
// axis and translation (48 bytes); a string is its characters and its zero terminator.
//
// Memory cursors come in two forms:
//  - the plain form (cursor only) is for records this process made itself: the caller guarantees room;
//  - the bounded form (cursor and end) is for anything read from a file or the wire: a read that would
//    pass the end, or a string without a terminator before it, fails (false) and leaves the cursor and
//    the destination untouched.
// Every operation advances the cursor by exactly the bytes it moved; a count of 0 moves nothing.
//
// String reads always leave a terminated buffer: at most n - 1 characters and the zero (an empty buffer
// for n = 0 is not written at all). A longer string is cut; the cursor still ends behind the whole string
// (memory), or the file after the n bytes read (file).
//
// File operations go through the file layer (qv_FWrite / qv_FRead with raise-on-error set, so a read
// that fails in the middle of a file raises "File Read Error"). Reads past the end of a file give 0 for
// the missing value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/files/io/qv_FileHandle.h"
#include "engine/maths/vector/qv_MathsTypes.h"

// ---- Memory cursor: writes (each returns the bytes written) -------------------------------------

std::size_t qv_MemWriteString(std::uint8_t** cursor, const char* string);
std::size_t qv_MemWriteInt32s(std::uint8_t** cursor, const std::int32_t* source, std::size_t count);
std::size_t qv_MemWriteInt16s(std::uint8_t** cursor, const std::int16_t* source, std::size_t count);
std::size_t qv_MemWriteMatrix34(std::uint8_t** cursor, const qvM34& matrix);
std::size_t qv_MemWriteVector(std::uint8_t** cursor, const qvV3& vector);
std::size_t qv_MemWriteFloat(std::uint8_t** cursor, float value);
std::size_t qv_MemWriteByte(std::uint8_t** cursor, std::uint8_t value);
std::size_t qv_MemWriteInt16(std::uint8_t** cursor, std::int16_t value);
std::size_t qv_MemWriteInt32(std::uint8_t** cursor, std::int32_t value);

// ---- Memory cursor: reads of trusted records ----------------------------------------------------

void qv_MemReadInt32s(const std::uint8_t** cursor, std::int32_t* destination, std::size_t count);
void qv_MemReadInt16s(const std::uint8_t** cursor, std::int16_t* destination, std::size_t count);
// Takes the bytes up to and including the first zero and returns how many it took.
std::size_t qv_MemReadString(const std::uint8_t** cursor, char* buffer, std::size_t n);
void qv_MemReadVector(const std::uint8_t** cursor, qvV3* out);
void qv_MemRead8Bytes(const std::uint8_t** cursor, void* destination);
std::uint8_t qv_MemReadByte(const std::uint8_t** cursor);
std::int64_t qv_MemReadInt64(const std::uint8_t** cursor);
// Single unsigned and float values, at any address (the byte, vector, array and write forms of the same
// kinds are qv_MemReadByte, qv_MemReadVector, qv_MemReadInt16s and qv_MemWriteByte/Int16/Int32).
std::uint16_t qv_MemReadU16(const std::uint8_t** cursor);
std::uint32_t qv_MemReadU32(const std::uint8_t** cursor);
float qv_MemReadFloat(const std::uint8_t** cursor);

// ---- Memory cursor: bounded reads (file and wire data) ------------------------------------------

bool qv_MemReadInt32s(const std::uint8_t** cursor, const std::uint8_t* end, std::int32_t* destination,
                      std::size_t count);
bool qv_MemReadInt16s(const std::uint8_t** cursor, const std::uint8_t* end, std::int16_t* destination,
                      std::size_t count);
// *consumed (optional) receives the bytes taken, terminator included.
bool qv_MemReadString(const std::uint8_t** cursor, const std::uint8_t* end, char* buffer, std::size_t n,
                      std::size_t* consumed);
bool qv_MemReadVector(const std::uint8_t** cursor, const std::uint8_t* end, qvV3* out);
bool qv_MemRead8Bytes(const std::uint8_t** cursor, const std::uint8_t* end, void* destination);
bool qv_MemReadByte(const std::uint8_t** cursor, const std::uint8_t* end, std::uint8_t* out);
bool qv_MemReadInt64(const std::uint8_t** cursor, const std::uint8_t* end, std::int64_t* out);

// ---- Engine file: writes ------------------------------------------------------------------------

// One write of the whole block; the result is what qv_FWrite returns.
std::size_t qv_FWriteInt32s(qvFileHandle* file, const std::int32_t* source, std::size_t count);
std::size_t qv_FWriteInt16s(qvFileHandle* file, const std::int16_t* source, std::size_t count);
// One write of the characters and the terminator; returns length + 1.
std::size_t qv_FWriteString(qvFileHandle* file, const char* string);
// One write per float, in memory order; each returns its fixed size (36, 12, 8) whatever the layer wrote.
std::size_t qv_FWriteMatrix33(qvFileHandle* file, const qvM33& matrix);
std::size_t qv_FWriteVector(qvFileHandle* file, const qvV3& vector);
std::size_t qv_FWriteVector2(qvFileHandle* file, const qvV2& vector);
std::size_t qv_FWriteByte(qvFileHandle* file, std::uint8_t value);
std::size_t qv_FWriteInt16(qvFileHandle* file, std::int16_t value);
std::size_t qv_FWriteInt64(qvFileHandle* file, std::int64_t value);
// Unsigned and float forms, one write each; each returns its fixed size (1, 2, 4, 4).
std::size_t qv_FWriteU8(qvFileHandle* file, std::uint8_t value);
std::size_t qv_FWriteU16(qvFileHandle* file, std::uint16_t value);
std::size_t qv_FWriteU32(qvFileHandle* file, std::uint32_t value);
std::size_t qv_FWriteFloat(qvFileHandle* file, float value);

// ---- Engine file: reads -------------------------------------------------------------------------

// One read of the whole block; the result is what qv_FRead returns.
std::size_t qv_FReadInt32s(qvFileHandle* file, std::int32_t* destination, std::size_t count);
std::size_t qv_FReadInt16s(qvFileHandle* file, std::int16_t* destination, std::size_t count);
// One byte per read until a zero byte or n bytes were read; returns the bytes read.
std::size_t qv_FReadString(qvFileHandle* file, char* buffer, std::size_t n);
float qv_FReadFloat(qvFileHandle* file);
std::uint8_t qv_FReadByte(qvFileHandle* file);
std::int16_t qv_FReadInt16(qvFileHandle* file);
std::int32_t qv_FReadInt32(qvFileHandle* file);
std::uint16_t qv_FReadU16(qvFileHandle* file);
std::uint32_t qv_FReadU32(qvFileHandle* file);
// One read per float, in memory order (x, y, z for a vector).
void qv_FReadMatrix33(qvFileHandle* file, qvM33* out);
void qv_FReadMatrix34(qvFileHandle* file, qvM34* out);
void qv_FReadVector(qvFileHandle* file, qvV3* out);

// ---- Matrices and variable-length integers ------------------------------------------------------

// A qvM34 as twelve 4-byte writes, rows X, Y, Z, translation; returns 48 whatever the layer wrote.
std::size_t qv_FWriteM34(qvFileHandle* file, const qvM34& matrix);
// The four 12-byte rows, in order (a trusted record).
void qv_MemReadM34(const std::uint8_t** cursor, qvM34* out);

// Variable-length unsigned integers: 7-bit groups, most significant first, bit 7 set on every byte but
// the last; 1 byte below 0x80 up to 5 bytes from 0x10000000 (127 is 7F, 128 is 81 00, 0xFFFFFFFF is
// 8F FF FF FF 7F). The lump paths of level octrees use this coding.
inline constexpr int kQvVarU32MaxBytes = 5;
// Puts the coding of value into out (room for 5 bytes); returns its byte count.
int qv_VarU32_Encode(std::uint32_t value, std::uint8_t* out);
// One 1-byte write per byte of the coding; returns the byte count (1..5) whatever the layer wrote.
std::size_t qv_FWriteVarU32(qvFileHandle* file, std::uint32_t value);
// A trusted record: reads up to the first byte with bit 7 clear, but never more than 5 bytes (a longer run
// of continuation bytes stops there; its value is what the 5 bytes gave).
std::uint32_t qv_MemReadVarU32(const std::uint8_t** cursor);
// File or wire data: false, cursor and value untouched, when the coding passes the end or runs past
// 5 bytes without an ending byte.
bool qv_MemReadVarU32(const std::uint8_t** cursor, const std::uint8_t* end, std::uint32_t* out);

// ---- Stream-shaped forms (argument order of fwrite / fread) -------------------------------------

// Writes count elements through the file layer's write entry; returns the elements written. The file's
// written-byte position advances by the bytes that reached the file.
std::size_t qv_FWriteCounted(const void* data, std::size_t element_size, std::size_t count, qvFileHandle* file);
// Reads through the file layer's read entry and returns the elements read; a read of nothing is checked
// by qv_FReadFailed (raise on error), whose result (0) is returned.
std::size_t qv_FReadChecked(void* buffer, std::size_t element_size, std::size_t count, qvFileHandle* file);
