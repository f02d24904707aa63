#include "tools/datagen/qv_ZadWriter.h"

#include <limits>

#include "engine/files/zip/qv_ZipLayout.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/platform/qv_ByteWriter.h"

namespace {

// "Version needed to extract" and "made by" of a stored entry without folders' attributes: ZIP 2.0, MS-DOS.
constexpr std::uint16_t kQvZadVersion = 20;

struct Placed {
    std::uint32_t crc = 0;
    std::uint32_t size = 0;
    std::uint32_t localOffset = 0;
};

bool Fits(std::size_t value, std::uint64_t limit) { return static_cast<std::uint64_t>(value) <= limit; }

// The fields a local header and a central directory entry share, from "version needed" to the name
// length.
void PutEntryFields(std::vector<std::uint8_t>& out, const qvZadEntry& entry, const Placed& placed) {
    QV::ByteWriter<std::vector<std::uint8_t>> write(out);
    write.U16(kQvZadVersion);
    write.U16(0);  // flags
    write.U16(kQvZipMethodStored);
    write.U16(kQvZadDosTime);
    write.U16(kQvZadDosDate);
    write.U32(placed.crc);
    write.U32(placed.size);  // compressed size: stored
    write.U32(placed.size);
    write.U16(static_cast<std::uint32_t>(entry.name.size()));
}

}  // namespace

std::vector<std::uint8_t> qv_Datagen_WriteZad(const std::vector<qvZadEntry>& entries) {
    constexpr std::uint64_t kU16 = std::numeric_limits<std::uint16_t>::max();
    constexpr std::uint64_t kU32 = std::numeric_limits<std::uint32_t>::max();
    if (!Fits(entries.size(), kU16)) return {};
    std::vector<std::uint8_t> out;
    QV::ByteWriter<std::vector<std::uint8_t>> write(out);
    std::vector<Placed> placed;
    placed.reserve(entries.size());
    for (const qvZadEntry& entry : entries) {
        if (entry.name.empty() || !Fits(entry.name.size(), kU16) || !Fits(entry.data.size(), kU32) ||
            !Fits(out.size(), kU32))
            return {};
        Placed at;
        at.crc = qv_CRC32(0, entry.data.data(), entry.data.size());
        at.size = static_cast<std::uint32_t>(entry.data.size());
        at.localOffset = static_cast<std::uint32_t>(out.size());
        write.U32(kQvZipLocalSignature);
        PutEntryFields(out, entry, at);
        write.U16(0);  // extra field length
        write.Bytes(entry.name.data(), entry.name.size());
        write.Bytes(entry.data.data(), entry.data.size());
        placed.push_back(at);
    }
    const std::size_t directoryOffset = out.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        write.U32(kQvZipCentralSignature);
        write.U16(kQvZadVersion);  // made by
        PutEntryFields(out, entries[i], placed[i]);
        write.U16(0);  // extra field length
        write.U16(0);  // comment length
        write.U16(0);  // disk of the entry
        write.U16(0);  // internal attributes
        write.U32(0);  // external attributes
        write.U32(placed[i].localOffset);
        write.Bytes(entries[i].name.data(), entries[i].name.size());
    }
    const std::size_t directorySize = out.size() - directoryOffset;
    if (!Fits(out.size(), kU32)) return {};
    write.U32(kQvZipEndSignature);
    write.U16(0);  // this disk
    write.U16(0);  // the directory's disk
    write.U16(static_cast<std::uint32_t>(entries.size()));
    write.U16(static_cast<std::uint32_t>(entries.size()));
    write.U32(static_cast<std::uint32_t>(directorySize));
    write.U32(static_cast<std::uint32_t>(directoryOffset));
    write.U16(0);  // comment length
    return out;
}
