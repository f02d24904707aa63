// The tome reader and writer: every count and range is checked against the bytes before anything is kept.
#include "platform/occlusion/qvOcc_Tome.h"

#include <cmath>
#include <cstring>

// Turns tome bytes into a checked tome in memory, and writes such bytes from contents.
// qvOcc_CreateTome passes the buffer to Parse, which checks the header in a fixed order before
// ReadTables copies the boxes and each object's keys. The outcome stays in the handle as its
// status, and the count, box and key getters test it, so a failed tome behaves like an empty one.
// qvOcc_WriteTome emits the fields at the offsets the reader uses, so a layout change must be made
// on both sides.
struct qvOccTome {
    int status = kQvOccStatusUninitialized;
    std::uint32_t version = 0;
    std::uint32_t size = 0;
    std::uint32_t sections[8] = {};
    qvOccTomeContents contents;
};

namespace {

constexpr char kMagic[4] = {'Q', 'V', 'O', 'T'};
constexpr std::size_t kAlignment = 16;
constexpr std::uint32_t kSwappedByteOrder = 0x0D0C0B0Au;

// Assembled byte by byte, so neither the machine's byte order nor the pointer's alignment matters:
// 0D 0C 0B 0A reads as 0x0A0B0C0D.
std::uint32_t ReadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

float ReadF32(const std::uint8_t* p) {
    const std::uint32_t bits = ReadU32(p);
    float value = 0.0f;
    // Copying the bits avoids reading an integer through a float pointer, which the language does
    // not allow.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool ReadBox(const std::uint8_t* p, qvOccBox* box) {
    for (int i = 0; i < 3; ++i) {
        box->min[i] = ReadF32(p + 4 * i);
        box->max[i] = ReadF32(p + 12 + 4 * i);
        // The finite tests are needed beside the comparison, because a NaN compares false and
        // would pass it. Equal minimum and maximum are accepted, so flat boxes are valid.
        if (!std::isfinite(box->min[i]) || !std::isfinite(box->max[i]) || box->min[i] > box->max[i]) return false;
    }
    return true;
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutF32(std::vector<std::uint8_t>& out, float f) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    PutU32(out, bits);
}

void PutBox(std::vector<std::uint8_t>& out, const qvOccBox& box) {
    for (float f : box.min) PutF32(out, f);
    for (float f : box.max) PutF32(out, f);
}

// Reads the tables after a header that passed; the status the tome gets.
int ReadTables(const std::uint8_t* bytes, std::uint32_t objects, std::uint32_t clusters, std::uint32_t keys,
               qvOccTomeContents* contents) {
    const std::uint8_t* at = bytes + kQvOccTomeHeaderSize;
    // Keys follow both box tables: with 2 objects and 1 cluster they start at 80 + 64 + 24 = 168.
    const std::uint8_t* keyTable = at + objects * kQvOccTomeObjectSize + clusters * kQvOccTomeClusterSize;
    contents->objects.resize(objects);
    for (std::uint32_t i = 0; i < objects; ++i, at += kQvOccTomeObjectSize) {
        qvOccTomeObject& object = contents->objects[i];
        if (!ReadBox(at, &object.box)) return kQvOccStatusCorrupt;
        const std::uint32_t first = ReadU32(at + 24);
        const std::uint32_t count = ReadU32(at + 28);
        // Testing first before subtracting keeps keys - first from wrapping, and first + count is
        // never formed. With 10 keys, first 8 and count 3 fail because 3 > 2; first 10 with count
        // 0 passes.
        if (first > keys || count > keys - first) return kQvOccStatusCorrupt;
        object.keys.resize(count);
        for (std::uint32_t k = 0; k < count; ++k) object.keys[k] = ReadU32(keyTable + 4 * (static_cast<std::size_t>(first) + k));
    }
    contents->clusters.resize(clusters);
    for (std::uint32_t i = 0; i < clusters; ++i, at += kQvOccTomeClusterSize)
        if (!ReadBox(at, &contents->clusters[i])) return kQvOccStatusCorrupt;
    return kQvOccStatusOk;
}

int Parse(const std::uint8_t* bytes, std::size_t size, qvOccTome* tome) {
    // Checked before any byte is read, so a misaligned buffer gets this status whatever it holds.
    if (reinterpret_cast<std::uintptr_t>(bytes) % kAlignment != 0) return kQvOccStatusBadAlign;
    // Under 16 bytes the size field cannot be read. A wrong magic is still told apart when 4 bytes
    // are there; otherwise the buffer counts as too short.
    if (size < 16) return size >= 4 && std::memcmp(bytes, kMagic, 4) != 0 ? kQvOccStatusCorrupt : kQvOccStatusOutOfMemory;
    if (std::memcmp(bytes, kMagic, 4) != 0) return kQvOccStatusCorrupt;
    const std::uint32_t order = ReadU32(bytes + 8);
    // Byte order is settled before the version, which would read scrambled in the other order.
    if (order == kSwappedByteOrder) return kQvOccStatusBadEndian;
    if (order != kQvOccTomeByteOrder) return kQvOccStatusCorrupt;
    // Stored before it is judged, so qvOcc_GetTomeVersion can report the version that was refused.
    tome->version = ReadU32(bytes + 4);
    if (tome->version < kQvOccTomeVersion) return kQvOccStatusOlderVersion;
    if (tome->version > kQvOccTomeVersion) return kQvOccStatusNewerVersion;
    tome->size = ReadU32(bytes + 12);
    // The buffer may be longer than the tome, and extra bytes are ignored; a shorter one is
    // refused.
    if (size < kQvOccTomeHeaderSize || tome->size > size) return kQvOccStatusOutOfMemory;
    const std::uint32_t objects = ReadU32(bytes + 16);
    const std::uint32_t clusters = ReadU32(bytes + 20);
    const std::uint32_t keys = ReadU32(bytes + 64);
    if (objects > kQvOccMaxObjects || clusters > kQvOccMaxClusters || keys > kQvOccMaxKeys) return kQvOccStatusCorrupt;
    // Summed in 64 bits from the counts: 2 objects, 1 cluster and 5 keys need 80 + 64 + 24 + 20 =
    // 188 bytes.
    const std::uint64_t expected = kQvOccTomeHeaderSize + std::uint64_t{objects} * kQvOccTomeObjectSize +
                                   std::uint64_t{clusters} * kQvOccTomeClusterSize + std::uint64_t{keys} * 4;
    // On a mismatch, counts that need more than the buffer holds report a short buffer; other
    // mismatches are corruption.
    if (expected != tome->size) return expected > size ? kQvOccStatusOutOfMemory : kQvOccStatusCorrupt;
    qvOccTomeContents& contents = tome->contents;
    // These four counts are kept as the header gives them; no table size depends on them.
    contents.clusterPortals = ReadU32(bytes + 24);
    contents.gates = ReadU32(bytes + 28);
    contents.cells = ReadU32(bytes + 32);
    contents.tiles = ReadU32(bytes + 36);
    if (!ReadBox(bytes + 40, &contents.bounds)) return kQvOccStatusCorrupt;
    const int status = ReadTables(bytes, objects, clusters, keys, &contents);
    if (status != kQvOccStatusOk) return status;
    // Section numbers start at 1 and the array at 0. The count limits keep these products within
    // 32 bits, at most 2^20 * 32 = 33554432 here. Sections not set here stay 0.
    tome->sections[kQvOccSectionObjectData - 1] = objects * static_cast<std::uint32_t>(kQvOccTomeObjectSize);
    tome->sections[kQvOccSectionClusterGraph - 1] = clusters * static_cast<std::uint32_t>(kQvOccTomeClusterSize);
    tome->sections[kQvOccSectionMatchingData - 1] = keys * 4;
    return kQvOccStatusOk;
}

bool Usable(const qvOccTome* tome) { return tome && tome->status == kQvOccStatusOk; }

}  // namespace

qvOccTome* qvOcc_CreateTome(const void* data, std::size_t size) {
    // Held by unique_ptr so that the tome is freed if an allocation throws while the tables are
    // read.
    auto tome = std::make_unique<qvOccTome>();
    if (!data) return tome.release();
    tome->status = Parse(static_cast<const std::uint8_t*>(data), size, tome.get());
    // A tome that failed keeps nothing of what it began to read.
    if (tome->status != kQvOccStatusOk) tome->contents = qvOccTomeContents{};
    return tome.release();
}

void qvOcc_FreeTome(qvOccTome* tome) { delete tome; }

int qvOcc_GetTomeStatus(const qvOccTome* tome) { return tome ? tome->status : kQvOccStatusUninitialized; }
std::uint32_t qvOcc_GetTomeVersion(const qvOccTome* tome) { return tome ? tome->version : 0; }
// Parse may have stored a size before failing, so this answers 0 unless the tome is usable, while
// the version getter answers regardless.
std::uint32_t qvOcc_GetTomeSize(const qvOccTome* tome) { return Usable(tome) ? tome->size : 0; }

std::uint32_t qvOcc_GetTomeSectionSize(const qvOccTome* tome, int section) {
    if (!Usable(tome) || section < 1 || section > 8) return 0;
    return tome->sections[section - 1];
}

std::uint32_t qvOcc_GetObjectCount(const qvOccTome* tome) {
    return Usable(tome) ? static_cast<std::uint32_t>(tome->contents.objects.size()) : 0;
}
std::uint32_t qvOcc_GetClusterCount(const qvOccTome* tome) {
    return Usable(tome) ? static_cast<std::uint32_t>(tome->contents.clusters.size()) : 0;
}
std::uint32_t qvOcc_GetClusterPortalCount(const qvOccTome* tome) { return Usable(tome) ? tome->contents.clusterPortals : 0; }
std::uint32_t qvOcc_GetGateCount(const qvOccTome* tome) { return Usable(tome) ? tome->contents.gates : 0; }
std::uint32_t qvOcc_GetCellCount(const qvOccTome* tome) { return Usable(tome) ? tome->contents.cells : 0; }
std::uint32_t qvOcc_GetTileCount(const qvOccTome* tome) { return Usable(tome) ? tome->contents.tiles : 0; }
qvOccBox qvOcc_GetTomeBounds(const qvOccTome* tome) { return Usable(tome) ? tome->contents.bounds : qvOccBox{}; }

std::uint32_t qvOcc_GetObjectUserKeys(const qvOccTome* tome, std::uint32_t object, std::uint32_t* out, std::uint32_t capacity) {
    if (!Usable(tome) || object >= tome->contents.objects.size()) return 0;
    const std::vector<std::uint32_t>& keys = tome->contents.objects[object].keys;
    // Copies what fits but returns the full number: 5 keys with capacity 3 copy 3 and return 5. A
    // null out just asks for the number.
    for (std::uint32_t i = 0; out && i < capacity && i < keys.size(); ++i) out[i] = keys[i];
    return static_cast<std::uint32_t>(keys.size());
}

// The pointer leads into the tome and is valid until qvOcc_FreeTome; a bad index or an unusable
// tome gives null.
const qvOccBox* qvOcc_GetObjectBox(const qvOccTome* tome, std::uint32_t object) {
    if (!Usable(tome) || object >= tome->contents.objects.size()) return nullptr;
    return &tome->contents.objects[object].box;
}

const qvOccBox* qvOcc_GetClusterBox(const qvOccTome* tome, std::uint32_t cluster) {
    if (!Usable(tome) || cluster >= tome->contents.clusters.size()) return nullptr;
    return &tome->contents.clusters[cluster];
}

// Contents are written unchecked: boxes must be finite and ordered and counts within the limits,
// or the reader will refuse the bytes.
std::vector<std::uint8_t> qvOcc_WriteTome(const qvOccTomeContents& contents) {
    std::uint32_t keys = 0;
    for (const qvOccTomeObject& object : contents.objects) keys += static_cast<std::uint32_t>(object.keys.size());
    const auto objects = static_cast<std::uint32_t>(contents.objects.size());
    const auto clusters = static_cast<std::uint32_t>(contents.clusters.size());
    // Worked out up front because the size field comes before the tables it covers.
    const std::uint32_t total = static_cast<std::uint32_t>(kQvOccTomeHeaderSize + objects * kQvOccTomeObjectSize +
                                                           clusters * kQvOccTomeClusterSize + keys * 4u);
    std::vector<std::uint8_t> out;
    out.reserve(total);
    for (char c : kMagic) out.push_back(static_cast<std::uint8_t>(c));
    PutU32(out, kQvOccTomeVersion);
    PutU32(out, kQvOccTomeByteOrder);
    PutU32(out, total);
    PutU32(out, objects);
    PutU32(out, clusters);
    PutU32(out, contents.clusterPortals);
    PutU32(out, contents.gates);
    PutU32(out, contents.cells);
    PutU32(out, contents.tiles);
    PutBox(out, contents.bounds);
    PutU32(out, keys);
    // The fields so far fill 68 bytes; this adds the 12 zero bytes that bring the header to 80.
    out.resize(kQvOccTomeHeaderSize, 0);
    std::uint32_t first = 0;
    for (const qvOccTomeObject& object : contents.objects) {
        PutBox(out, object.box);
        // The index of the object's first key in the shared table: objects with 3, 0 and 2 keys
        // get 0, 3 and 3.
        PutU32(out, first);
        PutU32(out, static_cast<std::uint32_t>(object.keys.size()));
        first += static_cast<std::uint32_t>(object.keys.size());
    }
    for (const qvOccBox& cluster : contents.clusters) PutBox(out, cluster);
    // Keys must go out in the same object order as above, or the first indices would point at
    // other objects' keys.
    for (const qvOccTomeObject& object : contents.objects)
        for (std::uint32_t key : object.keys) PutU32(out, key);
    return out;
}
