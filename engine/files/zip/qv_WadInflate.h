// One-shot unpacking of archive data whose unpacked size is known: raw deflate fed through a caller's
// 8 KiB staging buffer (so no allocation is made for the input), and LZ4 blocks.
//
// Both succeed only when the data decode completely to exactly the destination size; a corrupt, cut or
// overlong stream fails and the destination's contents are then undefined.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kQvWadStagingSize = 8192;

// kind 1: the stream starts with a two-byte header, which is skipped. staging holds kQvWadStagingSize
// bytes.
bool qv_WadFile_Inflate(const std::uint8_t* source, std::size_t sourceSize, std::uint8_t* destination,
                        std::size_t destinationSize, std::uint8_t* staging, int kind);
// An LZ4 block expands at most this many times (each length byte adds at most 255 bytes): a size its
// compressed bytes cannot produce is refused before anything is allocated for it.
inline constexpr std::uint64_t kQvLz4MaxExpansion = 255;
// Decodes an LZ4 block into at most destinationCapacity bytes: the decoded size, or a negative value for
// a block that is malformed or does not fit.
int qv_Lz4_Decode(const void* source, void* destination, int sourceSize, int destinationCapacity);
bool qv_Lz4_DecodeExact(const std::uint8_t* source, std::size_t sourceSize, std::uint8_t* destination,
                        std::size_t destinationSize);
