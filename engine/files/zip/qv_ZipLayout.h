// qv_ZipLayout: the numbers of the ZIP layout that ZAD archives use, and the little-endian readers that
// take its fields byte by byte (a record may start at any address, so nothing is read through a cast).
//
// End-of-central-directory record (22 bytes, then the comment):
//   0 u32 signature 0x06054b50 | 4 u16 this disk | 6 u16 directory disk | 8 u16 entries on this disk
//   10 u16 entries in total | 12 u32 directory size | 16 u32 directory offset | 20 u16 comment length n
// Central directory entry (46 bytes, then name, extra field and comment):
//   0 u32 signature 0x02014b50 | 4 u16 made by | 6 u16 needed | 8 u16 flags | 10 u16 method
//   12 u16 DOS time | 14 u16 DOS date | 16 u32 CRC-32 | 20 u32 compressed size | 24 u32 uncompressed size
//   28 u16 name length | 30 u16 extra length | 32 u16 comment length | 34 u16 disk start
//   36 u16 internal attributes | 38 u32 external attributes | 42 u32 local header offset
// Local header (30 bytes, then name and extra field): 0 u32 signature 0x04034b50 | 26 u16 name length
//   | 28 u16 extra length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/system/platform/qv_LittleEndian.h"

inline constexpr std::uint32_t kQvZipEndSignature = 0x06054b50;
inline constexpr std::uint32_t kQvZipCentralSignature = 0x02014b50;
inline constexpr std::uint32_t kQvZipLocalSignature = 0x04034b50;

inline constexpr std::size_t kQvZipEndRecordBytes = 22;
inline constexpr std::size_t kQvZipCentralEntryBytes = 46;
inline constexpr std::size_t kQvZipLocalHeaderBytes = 30;

// General-purpose flag of ZAD entries: the offset field holds the data offset itself.
inline constexpr std::uint16_t kQvZipFlagDataOffset = 0x100;

// Compression methods: 0 stored, 56 one LZ4 block, anything else raw deflate.
inline constexpr std::uint16_t kQvZipMethodStored = 0;
inline constexpr std::uint16_t kQvZipMethodDeflate = 8;
inline constexpr std::uint16_t kQvZipMethodLZ4 = 56;

// An uncompressed size that is not known: the entry is read as stored with its compressed size.
inline constexpr std::uint32_t kQvZipUnknownSize = 0xFFFFFFFFu;

// The records' fields are little-endian.
inline constexpr auto qv_Zip_ReadU16 = &QV::LittleEndian::ReadU16;
inline constexpr auto qv_Zip_ReadU32 = &QV::LittleEndian::ReadU32;
