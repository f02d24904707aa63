// The occlusion tome: the level's visibility database, written offline (tools/datagen) and handed to the
// kit whole. This project's tome holds the level's static objects as boxes, each with the user keys the
// engine matches its lumps by, and clusters (boxes the visibility queries report as seen).
//
// Layout, every field little-endian, the data start 16-byte aligned:
//
//   offset  size  field
//   0       4     magic "QVOT"
//   4       4     version (kQvOccTomeVersion)
//   8       4     byte-order marker 0x0A0B0C0D (read as 0x0D0C0B0A: the other byte order)
//   12      4     total size of the tome in bytes, header included
//   16      4     object count          (at most kQvOccMaxObjects)
//   20      4     cluster count         (at most kQvOccMaxClusters)
//   24      4     cluster portal count
//   28      4     gate count
//   32      4     cell count
//   36      4     tile count
//   40      24    bounds: minimum x, y, z, maximum x, y, z (floats)
//   64      4     user key count        (at most kQvOccMaxKeys)
//   68      12    zero
//   80            objects: per object 32 bytes: box (6 floats), first key, key count
//                 clusters: per cluster 24 bytes: box (6 floats)
//                 user keys: 4 bytes each
//
// The total size must equal 80 + 32 objects + 24 clusters + 4 keys; every object's key range lies within
// the key table and its box is finite with minimum <= maximum. A tome that breaks any of this is reported
// by its status (below) and answers no queries.
//
// Threads: a tome is immutable after it is made; any number of threads may query it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

inline constexpr std::uint32_t kQvOccTomeVersion = 1;
inline constexpr std::uint32_t kQvOccTomeByteOrder = 0x0A0B0C0Du;
inline constexpr std::size_t kQvOccTomeHeaderSize = 80;
inline constexpr std::size_t kQvOccTomeObjectSize = 32;
inline constexpr std::size_t kQvOccTomeClusterSize = 24;
// Bounds that keep a corrupt header from asking for absurd tables.
inline constexpr std::uint32_t kQvOccMaxObjects = 1u << 20;
inline constexpr std::uint32_t kQvOccMaxClusters = 1u << 20;
inline constexpr std::uint32_t kQvOccMaxKeys = 1u << 22;

// The tome status codes (their texts are the engine's, see the tome record).
enum qvOccTomeStatus : int {
    kQvOccStatusOk = 0,
    kQvOccStatusUninitialized = 1,
    kQvOccStatusCorrupt = 2,
    kQvOccStatusOlderVersion = 3,
    kQvOccStatusNewerVersion = 4,
    kQvOccStatusBadEndian = 5,
    kQvOccStatusBadAlign = 6,
    kQvOccStatusOutOfMemory = 7,
};

// The section sizes a tome reports, 1 .. 8.
enum qvOccTomeSection : int {
    kQvOccSectionPortalData = 1,
    kQvOccSectionViewTree = 2,
    kQvOccSectionAccurateLocation = 3,
    kQvOccSectionPortalGeometry = 4,
    kQvOccSectionObjectData = 5,
    kQvOccSectionTileCommon = 6,
    kQvOccSectionClusterGraph = 7,
    kQvOccSectionMatchingData = 8,
};

struct qvOccBox {
    float min[3] = {};
    float max[3] = {};
};

struct qvOccTomeObject {
    qvOccBox box;
    std::vector<std::uint32_t> keys;
};

// What the writer writes and the reader gives back.
struct qvOccTomeContents {
    std::vector<qvOccTomeObject> objects;
    std::vector<qvOccBox> clusters;
    std::uint32_t clusterPortals = 0;
    std::uint32_t gates = 0;
    std::uint32_t cells = 0;
    std::uint32_t tiles = 0;
    qvOccBox bounds;
};

struct qvOccTome;

// A tome handle made from bytes (copied; the caller's buffer may go). A null pointer gives status 1.
// Every handle must be freed, whatever its status.
qvOccTome* qvOcc_CreateTome(const void* data, std::size_t size);
void qvOcc_FreeTome(qvOccTome* tome);
// Status of a handle (1 for null).
int qvOcc_GetTomeStatus(const qvOccTome* tome);
std::uint32_t qvOcc_GetTomeVersion(const qvOccTome* tome);
std::uint32_t qvOcc_GetTomeSize(const qvOccTome* tome);
std::uint32_t qvOcc_GetTomeSectionSize(const qvOccTome* tome, int section);
// Counts and bounds: 0 and an empty box unless the status is 0.
std::uint32_t qvOcc_GetObjectCount(const qvOccTome* tome);
std::uint32_t qvOcc_GetClusterCount(const qvOccTome* tome);
std::uint32_t qvOcc_GetClusterPortalCount(const qvOccTome* tome);
std::uint32_t qvOcc_GetGateCount(const qvOccTome* tome);
std::uint32_t qvOcc_GetCellCount(const qvOccTome* tome);
std::uint32_t qvOcc_GetTileCount(const qvOccTome* tome);
qvOccBox qvOcc_GetTomeBounds(const qvOccTome* tome);
// The user keys of one object: how many, and up to capacity of them copied to out.
std::uint32_t qvOcc_GetObjectUserKeys(const qvOccTome* tome, std::uint32_t object, std::uint32_t* out, std::uint32_t capacity);
const qvOccBox* qvOcc_GetObjectBox(const qvOccTome* tome, std::uint32_t object);
const qvOccBox* qvOcc_GetClusterBox(const qvOccTome* tome, std::uint32_t cluster);

// The tome's bytes for the contents (the bounds are written as given).
std::vector<std::uint8_t> qvOcc_WriteTome(const qvOccTomeContents& contents);
