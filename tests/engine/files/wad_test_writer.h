// Writes WAD archives for the reader's tests: every layout version, archive flags, the extra header,
// stamps, entries stored or zlib-compressed behind their prefix, entries stored several times at chosen
// offsets, and a 512-byte signature made with a test key. A key is made here, not stored: its modulus is
// the Mersenne prime 2^2203 - 1 (a prime modulus turns the check into Fermat's little theorem, which is
// all a test of the check needs), its exponent 65537.
#pragma once

#include <zlib.h>

#include <openssl/bn.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/files/crypto/qv_BigNumber.h"
#include "engine/system/hash/qv_SHA256.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/platform/qv_ByteWriter.h"

namespace qv_wad_test {

struct WadEntryLayout {
    std::string name;
    std::string data;
    bool compress = false;              // with archive flag 0x2: zlib behind the size prefix
    std::optional<std::uint32_t> claimed;  // a compressed entry's prefix, when it is to lie
    std::vector<std::uint32_t> at;      // offsets of the copies (padded up to); empty: one copy, anywhere
    bool stamp = false;
    std::uint16_t stamp1 = 0;
    std::uint16_t stamp2 = 0;
};

inline WadEntryLayout Entry(std::string name, std::string data, bool compress = false) {
    WadEntryLayout entry;
    entry.name = std::move(name);
    entry.data = std::move(data);
    entry.compress = compress;
    return entry;
}

struct WadFolderLayout {
    std::string name;
    std::vector<WadFolderLayout> folders;
    std::vector<WadEntryLayout> entries;
};

struct WadLayout {
    std::uint16_t version = 0x0202;
    std::uint32_t flags = 0;
    std::string extra;
    WadFolderLayout root{"ROOT", {}, {}};
};

inline std::string Zlib(const std::string& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              static_cast<uLong>(data.size()), 6);
    out.resize(size);
    return out;
}

namespace detail {

struct Flat {
    const WadEntryLayout* layout;
    std::string stored;
    std::uint32_t location = 0;
};

inline void Records(const WadFolderLayout& folder, std::string& names, std::string& records, std::vector<Flat>& flat,
                    std::uint32_t flags) {
    using QV::PutU32;
    PutU32(records, static_cast<std::uint32_t>(names.size()));
    names += folder.name + '\0';
    PutU32(records, static_cast<std::uint32_t>(folder.entries.size()));
    PutU32(records, static_cast<std::uint32_t>(folder.folders.size()));
    PutU32(records, 0);
    for (const WadFolderLayout& sub : folder.folders) Records(sub, names, records, flat, flags);
    for (const WadEntryLayout& entry : folder.entries) {
        Flat f{&entry, {}, 0};
        if (flags & 0x2) {
            if (entry.compress) {
                PutU32(f.stored, entry.claimed.value_or(static_cast<std::uint32_t>(entry.data.size())));
                f.stored += Zlib(entry.data);
            } else {
                PutU32(f.stored, 0xFFFFFFFFu);
                f.stored += entry.data;
            }
        } else {
            f.stored = entry.data;
        }
        PutU32(records, static_cast<std::uint32_t>(names.size()));
        names += entry.name + '\0';
        PutU32(records, static_cast<std::uint32_t>(f.stored.size()));
        PutU32(records, 0);  // the location, patched below
        PutU32(records, 0);
        flat.push_back(std::move(f));
    }
}

}  // namespace detail

// The archive's bytes. Entry records are patched with their locations once the data are placed.
inline std::string WriteWad(const WadLayout& layout) {
    using QV::PutU16;
    using QV::PutU32;
    std::string names;
    std::string records;
    std::vector<detail::Flat> flat;
    detail::Records(layout.root, names, records, flat, layout.flags);
    const bool tables = layout.version >= 0x0200;
    std::uint32_t offset_count = 0;
    std::uint32_t stamp_count = 0;
    for (const detail::Flat& f : flat) {
        offset_count += static_cast<std::uint32_t>(std::max<std::size_t>(f.layout->at.size(), 1));
        if (f.layout->stamp) ++stamp_count;
    }
    std::uint32_t header = 0;
    if (layout.version == 0x0100) header = 16;
    else if (layout.version == 0x0101) header = 24;
    else header = 8 + (layout.version == 0x0202 ? 4 + static_cast<std::uint32_t>(layout.extra.size()) : 0) + 4;
    std::uint32_t before_data = header + static_cast<std::uint32_t>(names.size()) + static_cast<std::uint32_t>(records.size());
    if (tables) before_data += ((layout.flags & 0x200) ? 4 + 8 * stamp_count : 0) + 12 + 4 * offset_count;

    // Place the data (each copy on a 4-byte boundary, at least at its wanted offset).
    std::string data;
    std::vector<std::uint32_t> offsets;
    std::size_t entry_index = 0;
    std::string stamps;
    // Where each entry's record lies, in the order of flat: the layout walked as the records were written.
    std::vector<std::size_t> entry_records;
    std::size_t r = 0;
    auto walk = [&](auto&& self, const WadFolderLayout& folder) -> void {
        r += 16;
        for (const WadFolderLayout& sub : folder.folders) self(self, sub);
        for (std::size_t i = 0; i < folder.entries.size(); ++i) {
            entry_records.push_back(r);
            r += 16;
        }
    };
    walk(walk, layout.root);
    for (detail::Flat& f : flat) {
        const std::size_t copies = std::max<std::size_t>(f.layout->at.size(), 1);
        const auto first_index = static_cast<std::uint32_t>(offsets.size());
        for (std::size_t c = 0; c < copies; ++c) {
            while ((before_data + data.size()) % 4) data += '\0';
            if (!f.layout->at.empty())
                while (before_data + data.size() < f.layout->at[c]) data += '\0';
            offsets.push_back(before_data + static_cast<std::uint32_t>(data.size()));
            data += f.stored;
        }
        f.location = tables ? (static_cast<std::uint32_t>(copies) << 24 | first_index) : offsets[first_index];
        QV::LittleEndian::WriteU32(&records[entry_records[entry_index] + 8], f.location);
        if (f.layout->stamp) {
            PutU32(stamps, f.location);
            PutU16(stamps, f.layout->stamp1);
            PutU16(stamps, f.layout->stamp2);
        }
        ++entry_index;
    }

    std::string out;
    PutU16(out, 0x1234);
    PutU16(out, layout.version);
    const auto entries = static_cast<std::uint32_t>(flat.size());
    std::uint32_t folders = static_cast<std::uint32_t>(records.size() / 16) - entries;
    if (layout.version == 0x0100) {
        PutU32(out, static_cast<std::uint32_t>(names.size()));
        PutU32(out, entries);
        PutU32(out, folders);
        out += names;
    } else if (layout.version == 0x0101) {
        PutU32(out, layout.flags);
        PutU32(out, 0);
        PutU32(out, static_cast<std::uint32_t>(names.size()));
        PutU32(out, entries);
        PutU32(out, folders);
        out += names;
    } else {
        PutU32(out, layout.flags);
        if (layout.version == 0x0202) {
            PutU32(out, static_cast<std::uint32_t>(layout.extra.size()));
            out += layout.extra;
        }
        PutU32(out, static_cast<std::uint32_t>(names.size()));
        out += names;
        if (layout.flags & 0x200) {
            PutU32(out, stamp_count);
            out += stamps;
        }
        PutU32(out, entries);
        PutU32(out, folders);
        PutU32(out, static_cast<std::uint32_t>(offsets.size()));
        for (std::uint32_t o : offsets) PutU32(out, o);
    }
    out += records;
    out += data;
    return out;
}

// ---- The test key --------------------------------------------------------------------------------------

// Numbers are libcrypto's, owned as the engine owns them (QV::BigNumber).
using BigNumber = QV::BigNumber;
inline BigNumber Word(unsigned long value) {
    BigNumber number = qv_BigNumber_New();
    BN_set_word(number.get(), value);
    return number;
}

// 2^bit + add (add may be negative).
inline BigNumber PowerOfTwoPlus(int bit, long add) {
    BigNumber number = qv_BigNumber_New();
    BN_set_bit(number.get(), bit);
    if (add >= 0) {
        BN_add_word(number.get(), static_cast<unsigned long>(add));
    } else {
        BN_sub_word(number.get(), static_cast<unsigned long>(-add));
    }
    return number;
}

inline BigNumber TestModulus() { return PowerOfTwoPlus(2203, -1); }

// The value's low size bytes, little-endian.
inline std::string LittleEndianBytes(const BIGNUM* value, std::size_t size) {
    std::vector<unsigned char> bytes(static_cast<std::size_t>(BN_num_bytes(value)));
    BN_bn2lebinpad(value, bytes.data(), static_cast<int>(bytes.size()));
    std::string out(size, '\0');
    for (std::size_t i = 0; i < bytes.size() && i < size; ++i) out[i] = static_cast<char>(bytes[i]);
    return out;
}

// n then e, 512 bytes each.
inline std::string TestPublicKey(unsigned exponent = 65537) {
    return LittleEndianBytes(TestModulus().get(), 512) + LittleEndianBytes(Word(exponent).get(), 512);
}

// a^-1 mod m.
inline BigNumber Inverse(const BIGNUM* a, const BIGNUM* m) {
    const QV::BigNumberContext context = qv_BigNumber_NewContext();
    return BigNumber(BN_mod_inverse(nullptr, a, m, context.get()));
}

// The archive with its signature appended: S = digest^d mod n, d the inverse of 65537 mod n - 1.
inline std::string Signed(const std::string& bytes) {
    std::uint8_t digest[qvSHA256_DigestSize];
    qvSHA256Context ctx;
    qv_SHA256_Start(&ctx);
    qv_SHA256_Add(&ctx, bytes.data(), bytes.size());
    qv_SHA256_Finish(&ctx, digest);
    const BigNumber m = qv_BigNumber_FromLittleEndian(digest, sizeof digest);
    const BigNumber n = TestModulus();
    const BigNumber below = TestModulus();
    BN_sub_word(below.get(), 1);
    const BigNumber d = Inverse(Word(65537).get(), below.get());
    BigNumber signature = qv_BigNumber_New();
    const QV::BigNumberContext context = qv_BigNumber_NewContext();
    BN_mod_exp(signature.get(), m.get(), d.get(), n.get(), context.get());
    return bytes + LittleEndianBytes(signature.get(), 512);
}

}  // namespace qv_wad_test
