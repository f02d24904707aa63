// The ZIP-layout archive writer of the sample generator: the engine reads ZAD archives but writes none,
// so the sample's archives are made here, in the layout its reader takes (engine/files/zip/qv_ZipLayout.h).
//
// Every entry is stored (method 0), so the bytes depend on nothing but the entries: no compressor's
// version can change them. Entries are written in the order given (the caller sorts them), each with the
// same fixed DOS date and time, no extra fields and no comments:
//
//   local header (30) + name + data     one per entry, in order
//   central directory entry (46) + name one per entry, in the same order
//   end-of-central-directory record (22)
//
// Limits: the layout's 16-bit entry count and name lengths and 32-bit sizes and offsets; an archive that
// would pass them is refused (an empty result), never written with wrapped fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct qvZadEntry {
    std::string name;  // "/" between folders, as ZIP tools write it
    std::vector<std::uint8_t> data;
};

// The fixed modification stamp of every entry: 1980-01-01 00:00:00, the first day the DOS date holds.
inline constexpr std::uint16_t kQvZadDosDate = (1 << 5) | 1;
inline constexpr std::uint16_t kQvZadDosTime = 0;

// The archive's bytes; empty when an entry has no name or the archive would pass the layout's limits.
std::vector<std::uint8_t> qv_Datagen_WriteZad(const std::vector<qvZadEntry>& entries);
