// Writing WAD archives (always version 0x0202) and signing them.
//
// A builder is a qvWADArchive made for writing (flag 0x4000000). Its use has three stages:
//   1. declare every entry path, once per copy of its data the archive is to hold (qv_WAD_AddEntry);
//      paths are split at "/" and "\", upper-cased, and every path starts with the same root folder;
//   2. hand over the data of each copy in the order it is to lie in the file (qv_WAD_AddEntryData); the
//      first call writes the header and the names, and leaves room for the tables;
//   3. qv_WAD_FinishBuilder writes the tables and closes the file.
// Whatever the outcome, qv_WAD_Close releases the builder afterwards (and closes the file of a builder
// that did not finish). While building, the archive's entry_count, folder_count, offset_count and
// stamp_count hold F, R, O and D; a caller may set the archive's extra header (extra and extra_size, an
// engine block the archive then owns) before the first data are written.
//
// With archive flag 0x2 every copy starts with a 32-bit prefix: the uncompressed size followed by a zlib
// stream, 0xFFFFFFFF followed by the data as they are, or 0 alone for an empty copy. Bits 0xF0 choose
// how the builder compresses: 0x00 zlib level 0, 0x10 level 1, 0x20 level 9, 0x40 zlib's default level,
// 0x80 every level from 0 to 9 with the smallest output kept. Compressed data are kept only when the
// ratio (0.97 unless set) times the length is at least their size.
//
// A builder is used by one thread. Nothing is reported: every refusal is a false or null result.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/files/wad/qv_WADFile.h"
#include "engine/files/zip/qv_Zlib.h"

inline constexpr std::uint32_t kQvWADKindMask = 0xF0;
inline constexpr std::uint32_t kQvWADKindStored = 0x00;
inline constexpr std::uint32_t kQvWADKindFastest = 0x10;
inline constexpr std::uint32_t kQvWADKindBest = 0x20;
inline constexpr std::uint32_t kQvWADKindDefault = 0x40;
inline constexpr std::uint32_t kQvWADKindSmallest = 0x80;
inline constexpr std::size_t kQvWADPrivateKeyBytes = 5 * 512;  // unused, d, q^-1 mod p, p, q

// Opens path "wb" (archive redirection suspended) and makes a builder with the given archive flags.
// Null when the file cannot be opened or the builder allocated (the file is closed again then).
qvWADArchive* qv_WAD_CreateBuilder(const char* path, std::uint32_t flags);
// Declares one more copy of the entry at path (a new entry has one). Refused once data were written,
// for a path without a folder, a component of more than 256 characters, a first component other than
// the root's, a 256th copy of one entry, or more than 2^24 copies in all.
bool qv_WAD_AddEntry(qvWADArchive* builder, const char* path);
// Writes the next copy of the entry's data at the end of the file, 4-byte aligned. compressed_length 0
// lets the builder compress (with flag 0x2); a value below length says data already hold a zlib stream
// of that many bytes that inflates to length bytes; any other value stores the data as they are. The
// stamps are recorded with flag 0x200 (one per entry: the first copy's). Refused for an undeclared
// entry, a copy beyond those declared, a short write, or a file that would pass 4 GiB. After a short
// write (or a failed seek) the builder refuses everything but qv_WAD_Close.
bool qv_WAD_AddEntryData(qvWADArchive* builder, const char* path, const void* data, std::uint32_t length,
                         std::uint16_t stamp1, std::uint16_t stamp2, std::uint32_t compressed_length);
// Writes the offset table, the node records, renamed names and the stamps, and closes the file. Refused
// (the file stays open and unfinished) when an entry has fewer copies written than declared or a write
// fails.
bool qv_WAD_FinishBuilder(qvWADArchive* builder);
// Gives the entry at path the last component of new_path, upper-cased, which must be exactly as long as
// the old name. Refused when the entry is missing, the lengths differ, the old name is shared with
// another folder or entry (renaming one would rename both), or the new name is already in use.
bool qv_WAD_RenameEntry(qvWADArchive* builder, const char* path, const char* new_path);
void qv_WAD_SetCompressionRatio(qvWADArchive* builder, float ratio);

// Compresses length bytes with the kind's level(s) into a zlib stream; free with qv_Zlib_FreeBlock.
// Null for an unknown kind or a failed compression.
qvZlibBlock* qv_WAD_Compress(std::uint32_t kind, const void* data, std::uint32_t length);
// Writes the 32-bit length, then the compressed bytes, to a new file (redirection suspended).
bool qv_WAD_WriteCompressedFile(std::uint32_t kind, const void* data, std::uint32_t length, const char* path);

// Appends a 512-byte signature to the file at path: the SHA-256 digest of the whole file, random
// padding up to the modulus's length, raised to the private exponent (through the primes). The public
// key is 1,024 bytes as qv_WAD_SetPublicKey takes it; the private key is read from private_key_path at
// run time, kQvWADPrivateKeyBytes of 512-byte little-endian numbers, and a warning is logged when that
// file can be read by its group or others. Refused for a modulus under 2048 bits, a key file that is
// missing, unreadable or of another size, a key whose signature does not verify, or an I/O failure; the
// file is changed only when the finished signature has verified.
bool qv_WAD_SignFile(const char* path, const char* private_key_path, const void* public_key);

// Releases a builder's state (qv_WAD_Close calls it).
void qv_WAD_FreeWriter(qvWADArchive* builder);
