/*
 * Moves one block of bytes as a header, chunks and an end message, with one outgoing and one
 * incoming transfer held in a process-wide state. Sending is driven by confirmations:
 * qv_DataBlock_Send copies the block and reserves the header, and later calls of
 * qv_DataBlock_Confirmed release the chunks and finally the end. On the other side
 * qv_DataBlock_Received allocates on the header, places chunks by their offset and, on the end,
 * checks the hash, inflates if needed and passes the block to the callback.
 */
#include "engine/network/qv_DataBlock.h"

#include "engine/files/zip/qv_Zlib.h"
#include "engine/network/qv_Guarantee.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/diag/qv_Assert.h"

#include <algorithm>
#include <cstring>

namespace {

// The number is the type's position in the layer's registration table, so a row inserted ahead of
// it there means changing this constant too.
constexpr int kQvBlockType = 18;  // "qvNmDdDataBlock"
// Negative offsets mark the header and the end; a chunk's offset starts at 0, so the three kinds
// cannot be confused.
constexpr std::int32_t kQvHeaderOffset = -1;
constexpr std::int32_t kQvEndOffset = -2;
// In a chunk message bytes 0-3 hold the type word and a 16-bit size, 4-7 the offset and 8-9 the
// transfer id.
constexpr std::uint32_t kQvDataAt = 10;

struct Sending {
    bool active = false;
    bool toAll = false;
    qvNetMember* target = nullptr;
    std::vector<std::uint8_t> bytes;  // what travels (compressed or not)
    // Also the offset of the next chunk to send.
    std::uint32_t sent = 0;
    // Chunks reserved and not yet confirmed; the header and the end are not counted.
    int inFlight = 0;
};

struct Receiving {
    bool started = false;
    bool compressed = false;
    std::uint32_t hash = 0;
    std::uint32_t length = 0;
    std::uint32_t uncompressed = 0;
    std::uint32_t received = 0;
    std::vector<std::uint8_t> buffer;
};

struct DataBlockState {
    Sending out;
    Receiving in;
    qvDataBlockCallback callback = nullptr;
};

DataBlockState& BlockState() {
    static DataBlockState state;
    return state;
}

// Multiplies before the xor. qv_Net_GuardWordFromName does it the other way round and gives
// different hashes, so the two are not interchangeable. Zero bytes give the starting value.
std::uint32_t BlockFnv1(const std::uint8_t* p, std::size_t n) {
    QV_ASSERT_MSG(n == 0 || p, "the bytes hashed are given with their count");
    std::uint32_t h = 0x811C9DC5u;
    for (std::size_t i = 0; i < n; ++i) h = (h * 16777619u) ^ p[i];
    return h;
}

// Stores the low byte first by shifting, so neither the machine's byte order nor the alignment of
// p matters: 1024 becomes 0, 4, 0, 0.
void BlockPutU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t BlockGetU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Takes the destination from the outgoing state, so toAll and target must be set before the first
// call.
std::uint8_t* ReserveBlockMessage(std::uint32_t size) {
    const Sending& out = BlockState().out;
    qvNetMessageRequest r;
    r.typeWord = kQvBlockType;
    r.mode = out.toAll ? kQvNetModeAll : kQvNetModeMember;
    r.target = out.target;
    r.requestFlags = kQvNetReqSize;
    r.size = size;
    return qv_NetMessage_Reserve(&r) == 0 ? r.header : nullptr;
}

bool SendChunk() {
    Sending& out = BlockState().out;
    if (out.sent >= out.bytes.size()) return false;
    // The message has its full size even for a short last chunk; the receiver derives the real
    // length from the block length.
    std::uint8_t* m = ReserveBlockMessage(kQvDataBlockChunkMessage);
    if (!m) return false;
    const std::uint32_t n = std::min<std::uint32_t>(kQvDataBlockChunkBytes, static_cast<std::uint32_t>(out.bytes.size()) - out.sent);
    BlockPutU32(m + 4, out.sent);
    m[8] = static_cast<std::uint8_t>(kQvDataBlockTransferId);
    m[9] = static_cast<std::uint8_t>(kQvDataBlockTransferId >> 8);
    std::memcpy(m + kQvDataAt, out.bytes.data() + out.sent, n);
    // Advances only once a message was reserved, so after a refusal the next call tries the same
    // chunk again.
    out.sent += n;
    ++out.inFlight;
    return true;
}

void SendEnd() {
    if (std::uint8_t* m = ReserveBlockMessage(kQvDataBlockChunkMessage)) {
        BlockPutU32(m + 4, static_cast<std::uint32_t>(kQvEndOffset));
        m[8] = static_cast<std::uint8_t>(kQvEndOffset);
        m[9] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(kQvEndOffset) >> 8);
    }
    Sending& out = BlockState().out;
    out.bytes.clear();
    // Clearing alone would keep the block's memory allocated.
    out.bytes.shrink_to_fit();
    out.active = false;
}

void FinishBlock(std::vector<std::uint8_t> data, qvNetMember* from, std::uint32_t checked) {
    DataBlockState& s = BlockState();
    // Cleared before the callback runs, so nothing the callback sets in motion is wiped
    // afterwards. The received count already reads 0 inside it.
    s.in = Receiving{};
    if (s.callback) s.callback(kQvDataBlockTransferId, std::move(data), from, checked);
}

}  // namespace

int qv_DataBlock_Send(qvNetMember* target, const void* data, std::uint32_t length) {
    DataBlockState& s = BlockState();
    if (s.out.inFlight > 0) return kQvNetErrGeneric;
    if (!data && length) return kQvNetErrGeneric;
    s.out = Sending{};
    s.out.toAll = target == nullptr;
    s.out.target = target;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    bool compressed = false;
    // Whatever deflating gives is sent, even when it came out longer: the receiver inflates by the flag.
    if (qvZlibBlock* z = qv_Zlib_Deflate(bytes, length, 1)) {
        s.out.bytes.assign(z->data, z->data + z->size);
        compressed = true;
        qv_Zlib_FreeBlock(z);
    }
    if (!compressed) s.out.bytes.assign(bytes, bytes + length);
    std::uint8_t* m = ReserveBlockMessage(kQvDataBlockHeaderMessage);
    if (!m) {
        s.out = Sending{};
        return kQvNetErrGeneric;
    }
    // Byte 3 is free here because a message under 256 bytes has a one-byte size field at 2; in a
    // chunk message it is the high byte of the size.
    m[3] = compressed ? 1 : 0;
    BlockPutU32(m + 4, static_cast<std::uint32_t>(kQvHeaderOffset));
    m[8] = static_cast<std::uint8_t>(kQvDataBlockTransferId);
    m[9] = static_cast<std::uint8_t>(kQvDataBlockTransferId >> 8);
    BlockPutU32(m + 10, static_cast<std::uint32_t>(s.out.bytes.size()));
    // The hash covers the bytes as they travel, so the receiver can compare it before inflating.
    BlockPutU32(m + 14, BlockFnv1(s.out.bytes.data(), s.out.bytes.size()));
    BlockPutU32(m + 18, compressed ? length : 0);
    s.out.active = true;
    return 0;
}

void qv_DataBlock_Confirmed(qvNetDelivery* delivery) {
    Sending& out = BlockState().out;
    // The offset occupies bytes 4-7, hence the minimum of 8. Confirmations that arrive after the
    // transfer has ended stop here as well.
    if (!out.active || !delivery || delivery->size < 8) return;
    const auto offset = static_cast<std::int32_t>(BlockGetU32(delivery->header + 4));
    if (offset == kQvEndOffset) return;
    if (offset == kQvHeaderOffset) {
        // The loop condition does the sending and stops early when the block runs out. A block of
        // 40000 bytes makes 40 chunks: 16 leave here, and the rest follow one per confirmation.
        for (int i = 0; i < kQvDataBlockChunksInFlight && SendChunk(); ++i) {
        }
        if (out.inFlight == 0) SendEnd();  // an empty block
        return;
    }
    if (out.inFlight > 0) --out.inFlight;
    if (out.sent < out.bytes.size()) SendChunk();
    // A refill replaces the chunk just confirmed, so the count falls once nothing is left to send:
    // a three-chunk block goes 3, 2, 1, 0, and the third confirmation sends the end. The end has
    // to come after the chunks because the receiver judges the block as soon as it arrives.
    if (out.inFlight == 0 || qv_Guarantee_Pending() == 0) SendEnd();
}

int qv_DataBlock_Received(qvNetDelivery* delivery) {
    DataBlockState& s = BlockState();
    if (!delivery || delivery->size < 10) return 0;  // no offset and id: nothing to go on
    const std::uint8_t* m = delivery->header;
    const auto offset = static_cast<std::int32_t>(BlockGetU32(m + 4));
    Receiving& in = s.in;
    if (offset == kQvHeaderOffset) {
        if (static_cast<std::uint32_t>(delivery->size) < kQvDataBlockHeaderMessage) return 0;
        const std::uint32_t length = BlockGetU32(m + 10);
        const std::uint32_t uncompressed = BlockGetU32(m + 18);
        // Both lengths come from the wire and size allocations, so they are tested before either
        // is used.
        if (length > kQvDataBlockLargest || uncompressed > kQvDataBlockLargest) {
            qv_Log("Data block of %u bytes (%u unpacked) refused: larger than %u", length, uncompressed,
                   kQvDataBlockLargest);
            in = Receiving{};
            return 0;
        }
        in = Receiving{};
        in.started = true;
        in.compressed = m[3] != 0;
        in.hash = BlockGetU32(m + 14);
        in.length = length;
        in.uncompressed = uncompressed;
        in.buffer.assign(length + 32, 0);
        return 0;
    }
    if (!in.started) return 0;  // a chunk or end without its header
    if (offset == kQvEndOffset) {
        // Starts as the length that travelled, or 0 on a hash mismatch. The callback is called
        // either way, so it must look at this value before using the data. An empty block gives 0
        // too.
        std::uint32_t checked = BlockFnv1(in.buffer.data(), in.length) == in.hash ? in.length : 0;
        std::vector<std::uint8_t> data;
        if (in.compressed) {
            data.assign(in.uncompressed + 31, 0);
            qvZlibOutput out;
            out.buffer = data.data();
            out.capacity = static_cast<std::uint32_t>(data.size());
            const bool ok = qv_Zlib_Inflate(in.buffer.data(), in.length, &out);
            if (!ok || out.produced != in.uncompressed) checked = 0;
            data.resize(out.produced);
            // From here on the checked length counts unpacked bytes, matching the data handed
            // over.
            if (checked) checked = in.uncompressed;
        } else {
            data.assign(in.buffer.begin(), in.buffer.begin() + in.length);
        }
        FinishBlock(std::move(data), delivery->member, checked);
        return 0;
    }
    if (offset < 0 || static_cast<std::uint32_t>(offset) >= in.length) return 0;  // outside the block
    // Cannot wrap: messages shorter than 10 bytes were turned away at the top.
    const std::uint32_t carried = static_cast<std::uint32_t>(delivery->size) - kQvDataAt;
    const std::uint32_t room = in.length - static_cast<std::uint32_t>(offset);
    // For a 2500-byte block the chunk at 2048 carries 1026 bytes after its header, but only 452
    // fit, so 452 are copied. For a full chunk the 1024 limit cuts off the two spare bytes.
    const std::uint32_t n = std::min(std::min(carried, room), static_cast<std::uint32_t>(kQvDataBlockChunkBytes));
    std::memcpy(in.buffer.data() + offset, m + kQvDataAt, n);
    // Progress for the reading below only; completeness is decided by the hash.
    in.received += n;
    return 0;
}

void qv_DataBlock_SetCallback(qvDataBlockCallback callback) { BlockState().callback = callback; }
// The length as it travels, so the deflated size for a compressed block, and 0 again once the end
// has been sent.
std::uint32_t qv_DataBlock_GetTotalLength() { return static_cast<std::uint32_t>(BlockState().out.bytes.size()); }
// Counts bytes put into messages, confirmed or not, and keeps its value after the end until the
// next send or reset.
std::uint32_t qv_DataBlock_GetBytesSent() { return BlockState().out.sent; }
std::uint32_t qv_DataBlock_GetBytesReceived() { return BlockState().in.received; }
bool qv_DataBlock_IsSending() { return BlockState().out.active; }
// The callback stays installed.
void qv_DataBlock_Reset() {
    DataBlockState& s = BlockState();
    s.out = Sending{};
    s.in = Receiving{};
}
