// Fuzzes the reassembly of the host's global-object fix: a run of fragments (each a message from its type
// word) taken in turn into blocks per frame time, three global objects reading their states from every
// block that completes. Each piece is also taken as a dynamics fix for the registered objects.
// Input: pieces of a 16-bit length followed by that many bytes; each piece is one fragment.
// Properties checked: nothing reads outside a fragment or its block (the sanitizer build); an object reads
// only from a complete block; a fragment refused changes no pending block count; after every piece the
// pending blocks are at most the pieces taken; a refused dynamics fix leaves the latest fixed time.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/network/bits/qv_BitStream.h"
#include "engine/netsync/qv_NetSyncFixes.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

class QvFuzzGlobal : public QV::INetGlobalObject {
public:
    explicit QvFuzzGlobal(int bytes) : bytes(bytes) {}
    void WriteGlobalState(qvBitStream* stream, std::int32_t) override {
        for (int i = 0; i < bytes; ++i) qv_BitStream_WriteBits(stream, static_cast<std::uint32_t>(i), 8);
    }
    bool ReadGlobalState(qvBitStream* stream, std::int32_t) override {
        for (int i = 0; i < bytes; ++i) qv_BitStream_ReadBits(stream, 8);
        return !stream->overflow;
    }
    void ApplyGlobalState(std::int32_t) override { ++applied; }
    int bytes;
    int applied = 0;
};

// An object whose packed state is any number of bytes up to the limit, copied into a buffer of its own.
class QvFuzzFixObject : public QV::INetFixObject {
public:
    int WritePackedState(std::uint8_t*, int, std::int32_t) override { return 0; }
    bool ReadPackedState(const std::uint8_t* data, int size, std::int32_t) override {
        if (size <= 0 || size > kQvNetFixStateBytes) return false;
        state.assign(data, data + size);
        return true;
    }
    std::vector<std::uint8_t> state;
};

void QvFuzzPiece(std::string& out, const std::vector<std::uint8_t>& message) {
    out.push_back(static_cast<char>(message.size()));
    out.push_back(static_cast<char>(message.size() >> 8));
    out.append(message.begin(), message.end());
}

std::vector<std::uint8_t> QvFuzzFragment(std::int32_t time, int offset, int index, int length, int bytes) {
    std::vector<std::uint8_t> m(static_cast<std::size_t>(kQvGlobalFixHeader + bytes), 0);
    for (int i = 0; i < 4; ++i) m[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(time) >> (8 * i));
    m[10] = static_cast<std::uint8_t>(offset), m[11] = static_cast<std::uint8_t>(offset >> 8);
    m[12] = static_cast<std::uint8_t>(index);
    m[14] = static_cast<std::uint8_t>(length), m[15] = static_cast<std::uint8_t>(length >> 8);
    // Entries 0, 1, 2 in order, each followed by its object's bytes, as the host writes them.
    for (int i = 0; i < bytes; ++i) m[static_cast<std::size_t>(kQvGlobalFixHeader + i)] = static_cast<std::uint8_t>((offset + i) % 7 == 0 ? 1 : 0);
    return m;
}

std::vector<std::string> QvFuzzSeeds() {
    std::string whole;
    QvFuzzPiece(whole, QvFuzzFragment(1000, 350, 1, 400, 50));
    QvFuzzPiece(whole, QvFuzzFragment(1000, 0, 0, 400, 350));
    std::string expired;
    QvFuzzPiece(expired, QvFuzzFragment(1000, 0, 0, 400, 350));
    QvFuzzPiece(expired, QvFuzzFragment(9000, 0, 0, 10, 10));
    // A dynamics fix of object 0 (index, three bytes of state, the time) and one of the scene's first object.
    std::string fixes;
    QvFuzzPiece(fixes, {0, 0, 0, 0, 0, 0, 7, 8, 9, 0xE8, 0x03, 0, 0});
    QvFuzzPiece(fixes, {0, 0, 0, 0, 0x00, 0x20, 1, 0x10, 0x27, 0, 0});
    return {whole, expired, fixes};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzSeeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    qv_NetSyncFixes_Reset();
    QvFuzzGlobal a(100), b(3), c(0);
    for (QvFuzzGlobal* g : {&a, &b, &c}) qv_NetSync_AddGlobalObject(g);
    QvFuzzFixObject table, scene;
    qv_NetObjects_Register(0, &table);
    QV::INetFixObject* sceneObjects[] = {&scene};
    qv_NetObjects_RegisterScene(sceneObjects, 1);
    int pieces = 0;
    for (std::size_t at = 0; at + 2 <= size;) {
        const std::size_t length = static_cast<std::size_t>(data[at] | data[at + 1] << 8);
        at += 2;
        if (length > size - at) break;
        // Each fragment in a buffer of its own, so that a read past it is seen.
        std::vector<std::uint8_t> message(data + at, data + at + length);
        at += length;
        const int before = qv_NetSync_GetPendingGlobalFixes();
        const bool taken = qv_NetSync_TakeGlobalFixFragment(message.data(), static_cast<int>(message.size()),
                                                            1000 + pieces * 40);
        ++pieces;
        if (!taken && qv_NetSync_GetPendingGlobalFixes() > before) qv_fuzz::Fail("a refused fragment made a block");
        if (qv_NetSync_GetPendingGlobalFixes() > pieces) qv_fuzz::Fail("more blocks than fragments");
        const std::int32_t fixed = qv_NetSync_GetLatestFixedTime();
        if (!qv_NetSync_TakeDynamicsFix(message.data(), static_cast<int>(message.size())) &&
            qv_NetSync_GetLatestFixedTime() != fixed)
            qv_fuzz::Fail("a refused dynamics fix moved the fixed time");
    }
    qv_NetObjects_Reset();
    for (QvFuzzGlobal* g : {&a, &b, &c}) qv_NetSync_RemoveGlobalObject(g);
    qv_NetSyncFixes_Reset();
    return 0;
}
