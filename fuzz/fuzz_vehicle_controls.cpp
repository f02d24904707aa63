// Fuzzes the reader of a human-driven vehicle's controls blocks as other machines send them: the block
// header and up to 32 records coded against each other.
// Properties checked: the reader never moves past the input's end; every decoded record applies within
// the controls' ranges; records read without running out code back to the same records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/network/bits/qv_BitStream.h"
#include "fuzz/qv_FuzzSupport.h"
#include "game/vehicles/vehicle/network/VehicleControls.h"

namespace {

// Treats the first input byte as a record count and the rest as a bit stream, decodes that many
// records and checks the values they apply. If the stream did not run out, the records are encoded
// and decoded again and must come out equal. Encoder and decoder both handle the header first,
// since its flags govern every record, and then carry each record forward as the base for the
// next. The seeds come from the same encoder.
constexpr int kQvFuzzBlockRecords = 32;

std::vector<std::uint8_t> QvFuzzEncode(const std::vector<VehicleControls>& records) {
    std::vector<std::uint8_t> bytes(1024);
    qvBitStream out;
    qv_BitStream_Init(&out, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    std::uint32_t flags = 0;
    VehicleControls_WriteHeader(records.data(), static_cast<int>(records.size()), &out, &flags);
    VehicleControls previous;
    for (const VehicleControls& record : records) {
        VehicleControls_Encode(record, previous, &out, flags);
        previous = record;
    }
    // Counts a partly filled last byte: a cursor 10 bytes in with a nonzero offset gives 11 bytes,
    // and without the extra one the final bits would be lost.
    bytes.resize(static_cast<std::size_t>(out.cursor - bytes.data()) + (out.offset ? 1 : 0));
    return bytes;
}

// Returns count records even when the stream runs out; overflow tells the caller whether they can
// be relied on to code back.
std::vector<VehicleControls> QvFuzzDecode(const std::uint8_t* data, std::size_t size, int count, bool* overflow) {
    std::vector<std::uint8_t> bytes(data, data + size);
    qvBitStream in;
    qv_BitStream_Init(&in, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    std::uint32_t flags = 0;
    VehicleControls previous;
    // Must come before the first record, which needs both the flags and the starting value of
    // previous.
    VehicleControls_ReadHeader(&in, &flags, &previous);
    std::vector<VehicleControls> records;
    for (int i = 0; i < count; ++i) {
        VehicleControls record;
        VehicleControls_Decode(&record, previous, &in, flags);
        // Standing exactly at the end is allowed, as that is where a fully read stream finishes.
        if (in.cursor > bytes.data() + bytes.size()) qv_fuzz::Fail("the reader moved past the input");
        records.push_back(record);
        previous = record;
    }
    *overflow = in.overflow;
    return records;
}

std::vector<std::string> QvFuzzControlsSeeds() {
    std::vector<std::string> seeds;
    const auto seed = [&seeds](const std::vector<VehicleControls>& records) {
        const std::vector<std::uint8_t> bytes = QvFuzzEncode(records);
        // Puts the record count in front, where the fuzz entry looks for it; 32 survives its % 33
        // unchanged.
        seeds.push_back(std::string(1, static_cast<char>(records.size())) + std::string(bytes.begin(), bytes.end()));
    };
    // Identical records, so each one equals the record it is coded against.
    seed(std::vector<VehicleControls>(kQvFuzzBlockRecords));
    std::vector<VehicleControls> driving(kQvFuzzBlockRecords);
    for (int i = 0; i < kQvFuzzBlockRecords; ++i) {
        // Mixes rates of change: the second byte stays 6, the third is 0x86 only at records 0, 9,
        // 18 and 27, the fourth grows by 7 up to 217, and the recover flag holds from record 21
        // on.
        driving[static_cast<std::size_t>(i)].bytes = {static_cast<std::uint8_t>((i & 1) | (i > 20 ? kControls_Recover : 0)), 6,
                                                     static_cast<std::uint8_t>(i % 9 == 0 ? 0x86 : 0),
                                                     static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i % 4)};
    }
    seed(driving);
    return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzControlsSeeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 1 << 12) return 0;
    // Gives 0 to 32: a first byte of 40 asks for 7 records, and 33 asks for none, leaving just the
    // header to read.
    const int count = data[0] % (kQvFuzzBlockRecords + 1);
    bool overflow = false;
    const std::vector<VehicleControls> records = QvFuzzDecode(data + 1, size - 1, count, &overflow);
    for (const VehicleControls& record : records) {
        const float throttle = VehicleControls_ApplyPedal(record.bytes[1]);
        const float axis = VehicleControls_ApplyAxis(record.bytes[3]);
        // Written as a negated range so that a NaN, which fails every comparison, is caught too.
        if (!(throttle >= 0.0f && throttle <= 1.0f) || !(axis >= -1.0f && axis <= 1.0f)) {
            qv_fuzz::Fail("a decoded record applies out of range");
        }
    }
    // Range checks above apply to all records, but after an overflow the round trip is skipped.
    if (!overflow) {
        const std::vector<std::uint8_t> again = QvFuzzEncode(records);
        bool again_overflow = false;
        // Compares records rather than bytes, because the input may hold unused bytes after the
        // last record.
        if (QvFuzzDecode(again.data(), again.size(), count, &again_overflow) != records || again_overflow) {
            qv_fuzz::Fail("decoded records do not code back to themselves");
        }
    }
    return 0;
}
