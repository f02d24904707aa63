// "NAVMAP.QVN": the navigation map cached beside its level, one reader and one writer.
//
// Little-endian, packed, no padding:
//
//   offset  size  field
//   0       4     version, always 538
//   4       4     world checksum (qv_Nav_ComputeChecksum when written)
//   8       4     source count (signed)
//   12      88 n  sources: name (64: the lump's name after its last backslash, cut to 63, NUL-padded),
//                 bounds min (3 floats), bounds max (3 floats)
//   .       4     region count (signed)
//   .             regions, each:
//                   header (14): flags u32, face count u16, join count u16, pool count u16, cover height f32
//                   faces (28 + 20 t): source index u16, triangle count u16, bounds min and max (6 floats),
//                     then t triangles: direction f32, model triangle u32, three edge codes u32
//                   joins (9 each): type u8, target face u16, start u8, end u8, target triangle u16,
//                     target region u16
//                   pools: count u16, then count join indices u16
//   .       4     trailer 0xBEEFB00B (never checked: a missing or different trailer reads the same)
//
// The names are written for people who look at the file; the reader takes only the bounds. The file holds
// no vertices: the checksum and the source count tie it to the level geometry it was built from.
//
// The reader checks every count against the bytes that are there, and every index a record carries (a
// face's source, an edge's triangle, join or pool, a pool's joins, the targets of same-region and
// new-region joins) against the arrays it names: a file that fails is handled like one of another version
// (deleted, so that the caller rebuilds it). It never reads past its buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace QV {
class Lump;
}
struct qvNavMap;
struct qvNavBuildParams;

inline constexpr std::uint32_t kQvNavFileVersion = 538;
inline constexpr std::uint32_t kQvNavFileTrailer = 0xBEEFB00Bu;
inline constexpr std::size_t kQvNavFileHeaderBytes = 12;
inline constexpr std::size_t kQvNavFileSourceBytes = 88;
inline constexpr std::size_t kQvNavFileSourceNameBytes = 64;
inline constexpr std::size_t kQvNavFileRegionHeaderBytes = 14;
inline constexpr std::size_t kQvNavFileFaceBytes = 28;
inline constexpr std::size_t kQvNavFileTriangleBytes = 20;
inline constexpr std::size_t kQvNavFileJoinBytes = 9;
// The file's name in the level folder, and the format that makes its path.
inline constexpr const char* kQvNavFileName = "NAVMAP.QVN";

// A whole file already read by the caller; it stays the caller's.
struct qvNavFileData {
    const std::uint8_t* bytes;
    std::size_t size;
};

// Reads the map of the world root from the path, or from the caller's data (the file is then not opened).
// Without data, the file is read from the macro's folder on disk (qv_Content_WritePath), else through the
// content. Null for a missing file or one shorter than 4 bytes; null, with the file deleted, for another
// version, a checksum or source count that does not match the world, or a damaged file.
qvNavMap* qv_Nav_Read(const char* path, QV::Lump* worldRoot, const qvNavBuildParams* params, const qvNavFileData* fileData);
// Writes the map to a temporary file beside the path and moves it over the path, so that a crash never
// leaves half a file. A path through a folder macro is written to that folder on disk
// (qv_Content_WritePath). A failure leaves no file and is logged. Always 0.
int qv_Nav_Write(const qvNavMap* map, const char* path);
// The file's bytes as qv_Nav_Write writes them.
void qv_Nav_Serialise(const qvNavMap* map, std::string& out);
// Makes the file writable, then deletes it (a folder macro as for qv_Nav_Write).
void qv_Nav_DeleteFile(const char* path);
