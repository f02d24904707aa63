// Fuzzes the host's reading of a member's position check: the sync check block (a step time, each
// recorded object's check bits, then body entries) compared with this machine's records.
// Input: the block as it follows the message header.
// Properties checked: nothing reads outside the block (the sanitizer build); a mismatch is reported only
// for a time this machine has settled, at most once per record and check, and never for a record whose
// own value is 0.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/dynamics/netstate/qv_DynNetStates.h"
#include "engine/dynamics/netstate/qv_DynNetSyncCheck.h"
#include "engine/dynamics/netstate/qv_RecordedObjects.h"
#include "engine/network/bits/qv_BitStream.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

constexpr std::int32_t kQvFuzzSettled = 100000;

class QvFuzzRecord : public QV::IRecordedObject {
public:
    QvFuzzRecord(std::uint32_t value, int bits) : value(value), bits(bits) { qv_RecordedObjects_Register(this); }
    ~QvFuzzRecord() override { qv_RecordedObjects_Unregister(this); }
    void StoreState(std::int32_t) override {}
    void RestoreState(std::int32_t) override {}
    std::uint32_t GetCheckValue(std::int32_t) override { return value; }
    void ReportMismatch(int, std::int32_t time) override {
        ++reports;
        if (time > kQvFuzzSettled) qv_fuzz::Fail("a mismatch of a time not settled here");
    }
    int GetCheckBits() override { return bits; }
    std::uint32_t value;
    int bits;
    int reports = 0;
};

std::int32_t QvFuzzSettledTime() { return kQvFuzzSettled; }

std::string QvFuzzBlock(std::int32_t time, std::uint32_t a, std::uint32_t b) {
    std::vector<std::uint8_t> bytes(16, 0);
    qvBitStream out;
    qv_BitStream_Init(&out, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    qv_BitStream_WriteBits(&out, static_cast<std::uint32_t>(time), 32);
    qv_BitStream_WriteBits(&out, a & 0xFFFFu, 16);
    qv_BitStream_WriteBits(&out, b, 32);
    qv_BitStream_WriteBits(&out, 3, 5);  // one body entry: number, hash and value bits
    qv_BitStream_WriteBits(&out, 0x155, 11);
    qv_BitStream_WriteBits(&out, 0x7, 8);
    return std::string(bytes.begin(), bytes.begin() + qv_BitStream_BytesUsed(&out));
}

std::vector<std::string> QvFuzzSeeds() {
    return {QvFuzzBlock(4000, 0x1234, 0xCAFEF00D), QvFuzzBlock(4000, 0x1235, 0), QvFuzzBlock(200000, 1, 2)};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzSeeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    qv_DynNetStates_ResetSync();
    qv_DynNetStates_ResyncHooks().acknowledgedTime = &QvFuzzSettledTime;
    QvFuzzRecord world(0x1234, 16);
    QvFuzzRecord powerups(0xCAFEF00D, 32);
    QvFuzzRecord empty(0, 16);
    // The block in a buffer of its own, so that a read past it is seen.
    std::vector<std::uint8_t> block(data, data + size);
    qvDynNetSyncPeer peer;
    peer.number = 3;
    peer.pendingTime = 0;
    peer.skip = false;
    qv_DynNetStates_ReadSyncCheck(block.data(), 0, static_cast<int>(block.size()), peer);
    if (world.reports > 1 || powerups.reports > 1) qv_fuzz::Fail("a record reported twice for one check");
    if (empty.reports != 0) qv_fuzz::Fail("a record of value 0 reported a mismatch");
    qv_DynNetStates_ResyncHooks().acknowledgedTime = nullptr;
    qv_DynNetStates_ResetSync();
    return 0;
}
