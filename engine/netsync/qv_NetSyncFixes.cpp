/*
 * Builds and applies the two kinds of repair message: the host packs object state and reserves it
 * for sending, a member unpacks what arrived. All functions work on one process-wide state,
 * reached through FixState. Requests for a single object enter a ring which the host drains a few
 * at a time, finding each object through the index registry; global state is cut into fragments
 * and reserved in one call. Both receive paths raise the latest fixed time, but the global path
 * itself marks no time for re-simulation. Handlers can be installed only once the service has
 * registered its types.
 */
#include "engine/netsync/qv_NetSyncFixes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "engine/network/bits/qv_BitStream.h"
#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_NetMessageType.h"
#include "engine/network/qv_NetTrace.h"
#include "engine/netsync/qv_DynNetworkHumanInput.h"
#include "engine/netsync/qv_NetSync.h"
#include "engine/netsync/qv_NetTime.h"

namespace {

constexpr int kDynamicsFixType = 8;  // the service's position of "qvNmDynfix"
constexpr int kGlobalFixType = 9;    // the service's position of "qvNmGlobalObjectfix"
// Bytes 0 to 3 of a message hold the type word and the size field.
constexpr int kFixBodyAt = 4;
// A block names an object in 8 bits, so indices end at 255.
constexpr std::size_t kObjectLimit = 256;
// The largest value, so that std::min in qv_NetSync_MarkFixTime takes whatever time comes first.
constexpr std::int32_t kNoFixTime = 0x7FFFFFFF;

// One global fix being put together from its fragments. The first fragment to arrive fixes its
// number and length.
struct PendingBlock {
    std::uint16_t number = 0;
    std::vector<std::uint8_t> bytes;
    std::uint64_t arrived = 0;  // bit n: fragment n
    int count = -1;             // known once the fragment reaching the end arrived
    bool abandoned = false;
};

struct FixRequest {
    int member = -1;
    std::uint32_t object = 0;
    int flag = 0;
    std::int32_t time = 0;
};

// The object pointers are not owned: nothing here deletes them, so an object has to be removed or
// unregistered before it is destroyed.
struct Fixes {
    // The position is the index on the wire, so host and members must add the same objects in the
    // same order.
    std::vector<QV::INetGlobalObject*> objects;
    // The index registry: the table below 16, the scenes' objects by their numbers.
    std::array<QV::INetFixObject*, kQvNetObjectTableSize> table{};
    std::map<std::uint32_t, QV::INetFixObject*> numbered;
    std::uint32_t nextSceneIndex = kQvNetSceneFirstIndex;
    // The dynamics-fix ring, oldest first.
    std::array<FixRequest, kQvNetFixQueueSize> queue{};
    int queueHead = 0;
    int queueCount = 0;
    qvNetFixPredicate predicate = nullptr;
    qvNetFixupHandler fixup = nullptr;
    int sent = 0;   // requests answered (diagnostics)
    int taken = 0;  // fixes taken from the host
    std::map<std::int32_t, PendingBlock> pending;  // by frame time
    std::uint16_t nextBlock = 0;
    std::int32_t earliestFix = kNoFixTime;
    // Starts at 0 and only rises between resets, so it is never negative.
    std::int32_t latestFixed = 0;
};

Fixes& FixState() {
    static Fixes fixes;
    return fixes;
}

std::uint16_t FixU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened to unsigned before the shift, so a top byte of 0x80 or more does not shift
// into the sign of an int. Reading bytewise also needs no alignment.
std::int32_t FixS32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                     static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}
// Keeps the low 16 bits of the value, low byte first: 0x1234 is stored as 34 12.
void FixPutU16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void FixPutS32(std::uint8_t* p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

// Reads the entries of a complete block and applies them; false when the block named an object the list
// does not hold (nothing is applied then).
bool ReadBlock(PendingBlock& block, std::int32_t time) {
    Fixes& f = FixState();
    qvBitStream stream;
    qv_BitStream_Init(&stream, block.bytes.data(), static_cast<std::uint32_t>(block.bytes.size()));
    // Reading and applying are two passes: a bad entry late in the block returns before any object
    // has applied its state.
    std::vector<QV::INetGlobalObject*> read;
    // The block is a whole number of bytes, so up to 7 padding bits can follow the last entry;
    // stopping at 8 or fewer keeps them from being read as an index.
    while (qv_BitStream_BitsLeft(&stream) > 8 && !stream.overflow) {
        const std::uint32_t index = qv_BitStream_ReadBits(&stream, 8);
        if (index >= f.objects.size() || !f.objects[index]) return false;
        QV::INetGlobalObject* object = f.objects[index];
        // A state that ran past the end of the block refuses it even when the object reported
        // success.
        if (!object->ReadGlobalState(&stream, time) || stream.overflow) return false;
        read.push_back(object);
    }
    for (QV::INetGlobalObject* object : read) object->ApplyGlobalState(time);
    qv_NetSync_RaiseFixedTime(time);
    return true;
}

// The bits of a block of count fragments (1 to 64).
std::uint64_t AllFragments(int count) { return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1; }

// Removes the blocks whose frame time lies at least the expiry behind now: one of frame time 1000
// stays at 6000 and goes at 6001. The difference is taken in 64 bits because the frame time comes
// from the wire and could overflow 32.
void DropExpired(std::int32_t now) {
    auto& pending = FixState().pending;
    for (auto it = pending.begin(); it != pending.end();) {
        if (static_cast<std::int64_t>(now) - it->first >= kQvGlobalFixExpiryMs) {
            it = pending.erase(it);
        } else {
            break;  // ordered by frame time: the rest are newer
        }
    }
}

int DynamicsFixReceived(qvNetDelivery* d) {
    if (!qv_NetSync_IsSyncEnabled()) return 0;
    // The null test comes first so that a delivery without a sender cannot match a null host. The
    // local test keeps a host from taking its own fixes.
    if (!d->member || d->member != qv_DataDist_GetHostMember() || (d->member->flags & kQvNetMemberLocal)) return 0;
    qv_NetSync_TakeDynamicsFix(d->header, d->size);
    return 0;
}

// Position i counts from the oldest request and wraps round the ring: with the head at 126,
// position 3 is slot 1. The position equal to queueCount is the free slot that qv_NetSync_QueueFix
// fills.
FixRequest& QueuedAt(int i) {
    Fixes& f = FixState();
    return f.queue[static_cast<std::size_t>((f.queueHead + i) % kQvNetFixQueueSize)];
}

// Removes the queued request at position i (0: the oldest), keeping the others' order.
void DropQueued(int i) {
    Fixes& f = FixState();
    // The head stays put and the later requests move down one: dropping position 1 of 4 copies 2
    // to 1 and 3 to 2.
    for (int k = i; k + 1 < f.queueCount; ++k) QueuedAt(k) = QueuedAt(k + 1);
    --f.queueCount;
}

int GlobalFixReceived(qvNetDelivery* d) {
    if (!qv_NetSync_IsSyncEnabled()) return 0;
    if (!d->member || d->member != qv_DataDist_GetHostMember() || (d->member->flags & kQvNetMemberLocal)) return 0;
    qv_NetSync_TakeGlobalFixFragment(d->header, d->size, qv_NetSync_GetNetworkTime());
    return 0;
}

}  // namespace

bool qv_NetSync_TakeGlobalFixFragment(const std::uint8_t* m, int size, std::int32_t now) {
    if (!m || size < kQvGlobalFixHeader) return false;
    const std::int32_t frameTime = FixS32(m + 4);
    const std::uint16_t number = FixU16(m + 8);
    const int offset = FixU16(m + 10);
    const int index = m[12];
    const int length = FixU16(m + 14);
    const int fragment = size - kQvGlobalFixHeader;
    // These limits keep the copy and the bit shift below in range. In a 1000-byte block a fragment
    // at offset 700 may hold 300 bytes but not 301, and a message with nothing after its header is
    // refused, which also rules out a block of length 0.
    if (length > kQvGlobalFixBlockLimit || index >= kQvGlobalFixFragmentLimit || offset + fragment > length ||
        fragment <= 0) {
        qv_NetTrace("Global fix fragment %d of block %d refused (offset %d, %d bytes, block %d bytes)", index, number, offset,
                    fragment, length);
        return false;
    }
    auto& pending = FixState().pending;
    // A frame time holds one block at a time: while it is pending, fragments of another block for
    // the same time are refused rather than mixed in.
    auto [it, made] = pending.try_emplace(frameTime);
    PendingBlock& block = it->second;
    if (made) {
        block.number = number;
        block.bytes.assign(static_cast<std::size_t>(length), 0);
    } else if (block.number != number || block.bytes.size() != static_cast<std::size_t>(length)) {
        qv_NetTrace("Global fix fragment %d of block %d does not match its block", index, number);
        return false;
    }
    if (!block.abandoned) {
        std::memcpy(block.bytes.data() + offset, m + kQvGlobalFixHeader, static_cast<std::size_t>(fragment));
        // A repeated fragment sets a bit already set, so it counts once.
        block.arrived |= std::uint64_t{1} << index;
        // Fragments may come in any order. An 800-byte block comes as 350, 350 and 100 bytes; the
        // last reaches 800 at index 2, so the count is 3 and bits 0 to 2 must be set.
        if (offset + fragment == length) block.count = index + 1;
        // The count is known once the fragment that reaches the block's end arrived (-1 until then).
        if (block.count > 0 && (block.arrived & AllFragments(block.count)) == AllFragments(block.count)) {
            // The frame time is the host's, from the wire: the frame after it is on the wrapping clock.
            if (ReadBlock(block, qv_NetTime_Add(frameTime, kQvHumanInputFrameMs))) {
                // The reference block points into this entry and must not be used after the erase.
                pending.erase(it);
            } else {
                block.abandoned = true;  // kept until it expires, so that its late fragments change nothing
            }
        }
    }
    // Expiry runs after the fragment was taken, so one that completes an old block still gets it
    // applied. Refused fragments return earlier and expire nothing.
    DropExpired(now);
    return true;
}


// Before the service is made both type numbers are -1 and nothing is installed.
void qv_NetSyncFixes_Install() {
    const int number = qv_NetSync_TypeNumber(kGlobalFixType);
    if (number >= 0) qv_NetMessage_SetHandler(static_cast<std::uint16_t>(number), GlobalFixReceived);
    const int dynamics = qv_NetSync_TypeNumber(kDynamicsFixType);
    if (dynamics >= 0) qv_NetMessage_SetHandler(static_cast<std::uint16_t>(dynamics), DynamicsFixReceived);
}

// The fix predicate and the fix-up handler stay set, as do the object lists.
void qv_NetSyncFixes_Reset() {
    Fixes& f = FixState();
    f.queueHead = 0;
    f.queueCount = 0;
    f.pending.clear();
    f.nextBlock = 0;
    f.earliestFix = kNoFixTime;
    f.latestFixed = 0;
    f.sent = 0;
    f.taken = 0;
}

void qv_NetSync_SetFixupHandler(qvNetFixupHandler handler) { FixState().fixup = handler; }
qvNetFixupHandler qv_NetSync_GetFixupHandler() { return FixState().fixup; }
int qv_NetSync_GetFixesSent() { return FixState().sent; }
int qv_NetSync_GetFixesTaken() { return FixState().taken; }

void qv_NetSyncFixes_DropPendingGlobalFixes() { FixState().pending.clear(); }

// Always appends, so empty slots left inside the list by removals are not reused and count towards
// the limit. An object added twice gets two indices.
int qv_NetSync_AddGlobalObject(QV::INetGlobalObject* object) {
    Fixes& f = FixState();
    if (!object || f.objects.size() >= kObjectLimit) return kQvNetErrGeneric;
    f.objects.push_back(object);
    return 0;
}

// Removing B from A, B, C leaves C at index 2; removing C as well then drops both trailing slots,
// and the next object added gets index 1.
void qv_NetSync_RemoveGlobalObject(QV::INetGlobalObject* object) {
    auto& objects = FixState().objects;
    // The indices of the others must not move: the slot stays, empty.
    for (QV::INetGlobalObject*& o : objects) {
        if (o == object) o = nullptr;
    }
    while (!objects.empty() && !objects.back()) objects.pop_back();
}

int qv_NetSync_SendGlobalFix(qvNetMember* member, std::int32_t time) {
    Fixes& f = FixState();
    const int type = qv_NetSync_TypeNumber(kGlobalFixType);
    if (!qv_DataDist_IsHost() || type < 0) return kQvNetErrWrongState;
    // The buffer is exactly the block limit, so states that do not fit show up as stream overflow
    // and nothing is sent.
    std::vector<std::uint8_t> block(kQvGlobalFixBlockLimit);
    qvBitStream stream;
    qv_BitStream_Init(&stream, block.data(), static_cast<std::uint32_t>(block.size()));
    for (std::size_t i = 0; i < f.objects.size(); ++i) {
        QV::INetGlobalObject* object = f.objects[i];
        if (!object || (member && !object->NeedsFix(member->id))) continue;
        qv_BitStream_WriteBits(&stream, static_cast<std::uint32_t>(i), 8);
        object->WriteGlobalState(&stream, time);
    }
    if (stream.overflow) return kQvNetErrGeneric;
    const int length = static_cast<int>(qv_BitStream_BytesUsed(&stream));
    // No object needed a fix: that is success, and no block number is used up.
    if (length == 0) return 0;
    const std::uint16_t number = f.nextBlock++;
    // A full block of 20,000 bytes makes 58 fragments, indices 0 to 57, which stays within the
    // receiver's 64-bit mask.
    for (int index = 0, offset = 0; offset < length; ++index, offset += kQvGlobalFixFragmentBytes) {
        const int fragment = std::min(kQvGlobalFixFragmentBytes, length - offset);
        qvNetMessageRequest request;
        request.typeWord = static_cast<std::uint16_t>(type);
        request.mode = member ? kQvNetModeMember : kQvNetModeAll;
        request.target = member;
        request.requestFlags = kQvNetReqSize | kQvNetReqFlags;
        request.size = static_cast<std::uint32_t>(kQvGlobalFixHeader + fragment);
        qvNetMessageTypeDesc desc;
        qv_NetMessage_GetTypeDesc(type, &desc);
        // Guaranteed because one lost fragment would leave the whole block incomplete until it
        // expires.
        request.messageFlags = desc.flags | kQvNetTypeGuaranteed;
        if (const int r = qv_NetMessage_Reserve(&request); r != 0) return r;
        std::uint8_t* m = request.header;
        // The receiver adds the frame back: a state for 4000 travels as 3960 and is read and
        // applied for 4000.
        FixPutS32(m + 4, time - kQvHumanInputFrameMs);
        FixPutU16(m + 8, number);
        FixPutU16(m + 10, static_cast<std::uint32_t>(offset));
        m[12] = static_cast<std::uint8_t>(index);
        m[13] = 0;
        FixPutU16(m + 14, static_cast<std::uint32_t>(length));
        std::memcpy(m + kQvGlobalFixHeader, block.data() + offset, static_cast<std::size_t>(fragment));
    }
    return 0;
}

// Includes abandoned blocks that have not expired yet.
int qv_NetSync_GetPendingGlobalFixes() { return static_cast<int>(FixState().pending.size()); }

void qv_NetSync_MarkFixTime(std::int32_t time) {
    Fixes& f = FixState();
    f.earliestFix = std::min(f.earliestFix, time);
}

// Reading the count consumes the pending time, so a second call returns 0 until another fix is
// marked. With now 5000 and a fix at 4790 the result is 210 / 40 = 5 frames; a fix later than now
// gives 0 and is cleared too.
int qv_NetSync_GetRewindFrames(std::int32_t now) {
    Fixes& f = FixState();
    if (f.earliestFix == kNoFixTime) return 0;
    const std::int64_t frames = (static_cast<std::int64_t>(now) - f.earliestFix) / kQvHumanInputFrameMs;
    f.earliestFix = kNoFixTime;
    return static_cast<int>(std::clamp<std::int64_t>(frames, 0, kQvNetRewindFrameLimit));
}

void qv_NetSync_ClearFixTime() { FixState().earliestFix = kNoFixTime; }

std::int32_t qv_NetSync_GetFixTime() { return FixState().earliestFix; }

// From 4000, a time of 4120 returns 120; an equal or earlier time changes nothing.
std::int32_t qv_NetSync_RaiseFixedTime(std::int32_t time) {
    Fixes& f = FixState();
    if (time <= f.latestFixed) return 0;
    const std::int32_t moved = time - f.latestFixed;
    f.latestFixed = time;
    return moved;
}

std::int32_t qv_NetSync_GetLatestFixedTime() { return FixState().latestFixed; }

// ---- the object index registry ----

bool qv_NetObjects_Register(std::uint32_t index, QV::INetFixObject* object) {
    if (!object || index >= kQvNetObjectTableSize) return false;
    FixState().table[index] = object;
    // An object displaced from this index keeps its own networkIndex, which
    // qv_NetObjects_Unregister allows for.
    object->networkIndex = index;
    return true;
}

// Null entries take no number: A, null, B become 8192 and 8193, and the next scene starts at 8194.
// Machines agree on the numbers only if they register the same scenes in the same order.
std::uint32_t qv_NetObjects_RegisterScene(QV::INetFixObject* const* objects, int count) {
    Fixes& f = FixState();
    const std::uint32_t first = f.nextSceneIndex;
    for (int i = 0; objects && i < count; ++i) {
        QV::INetFixObject* object = objects[i];
        if (!object) continue;
        object->networkIndex = f.nextSceneIndex++;
        f.numbered[object->networkIndex] = object;
    }
    return first;
}

void qv_NetObjects_Unregister(QV::INetFixObject* object) {
    if (!object) return;
    Fixes& f = FixState();
    for (QV::INetFixObject*& slot : f.table)
        if (slot == object) slot = nullptr;
    for (auto it = f.numbered.begin(); it != f.numbered.end();) it = it->second == object ? f.numbered.erase(it) : std::next(it);
    // Runs after the pointers are gone, so the lookup tells whether another object now holds the
    // index; requests for that one stay. Going backwards keeps the positions still to be checked
    // unmoved by DropQueued.
    for (int i = f.queueCount - 1; i >= 0; --i)
        if (QueuedAt(i).object == object->networkIndex && !qv_NetObjects_Find(object->networkIndex)) DropQueued(i);
}

// Queued requests stay; those whose index no longer resolves are discarded when the queue is
// worked.
void qv_NetObjects_Reset() {
    Fixes& f = FixState();
    f.table.fill(nullptr);
    f.numbered.clear();
    f.nextSceneIndex = kQvNetSceneFirstIndex;
}

// Indices from 16 to 8191 are never given out and yield null.
QV::INetFixObject* qv_NetObjects_Find(std::uint32_t index) {
    Fixes& f = FixState();
    if (index < kQvNetObjectTableSize) return f.table[index];
    const auto found = f.numbered.find(index);
    return found == f.numbered.end() ? nullptr : found->second;
}

void qv_NetObjects_SetOwner(QV::INetFixObject* object, int memberId) {
    if (!object) return;
    const qvNetMember* member = memberId >= 0 ? qv_DataDist_FindMemberById(memberId) : nullptr;
    // The shift by one leaves 0 free for no owner, so member 0 is stored as 1. An id with no known
    // member is still recorded, but the local bit is cleared.
    object->ownerId = memberId >= 0 ? static_cast<std::uint32_t>(memberId) + 1 : 0;
    if (member && (member->flags & kQvNetMemberLocal))
        object->netFlags |= QV::INetFixObject::kOwnedLocallyFlag;
    else
        object->netFlags &= ~QV::INetFixObject::kOwnedLocallyFlag;
}

// ---- the dynamics-fix queue ----

void qv_NetSync_QueueFix(int memberId, std::uint32_t objectIndex, int flag, std::int32_t time) {
    Fixes& f = FixState();
    if (f.queueCount == kQvNetFixQueueSize) {
        // With the head at 5 it moves to 6, and the new request lands in slot (6 + 127) % 128 = 5,
        // the one just given up.
        f.queueHead = (f.queueHead + 1) % kQvNetFixQueueSize;  // the oldest gives way
        --f.queueCount;
    }
    QueuedAt(f.queueCount) = {memberId, objectIndex, flag, time};
    ++f.queueCount;
}

int qv_NetSync_GetQueuedFixCount() { return FixState().queueCount; }

void qv_NetSync_SetFixPredicate(qvNetFixPredicate predicate) { FixState().predicate = predicate; }

int qv_NetSync_ProcessFixQueue() {
    Fixes& f = FixState();
    const int number = qv_NetSync_TypeNumber(kDynamicsFixType);
    if (!qv_DataDist_IsHost() || number < 0) return 0;
    int sent = 0;
    // The predicate is asked again before each request. The limit counts messages sent, so
    // requests discarded on the way do not use it up.
    while (sent < kQvNetFixesPerCall && f.queueCount > 0 && (!f.predicate || f.predicate())) {
        // A copy, because DropQueued moves the next request into this slot. The fix is for this
        // oldest request's time, even when it also answers later ones.
        const FixRequest request = QueuedAt(0);
        DropQueued(0);
        // The other requests of the member for the object are answered by this one.
        for (int i = f.queueCount - 1; i >= 0; --i)
            if (QueuedAt(i).member == request.member && QueuedAt(i).object == request.object) DropQueued(i);
        QV::INetFixObject* object = qv_NetObjects_Find(request.object);
        qvNetMember* member = qv_DataDist_FindMemberById(request.member);
        if (!object || !member || (member->flags & kQvNetMemberLocal)) continue;
        std::uint8_t state[kQvNetFixStateBytes];
        const int size = object->WritePackedState(state, kQvNetFixStateBytes, request.time);
        if (size <= 0 || size > kQvNetFixStateBytes) {
            qv_NetTrace("Dynamics fix of object %u at %d not sent: no state of it fits %d bytes",
                        static_cast<unsigned>(request.object), static_cast<int>(request.time), kQvNetFixStateBytes);
            continue;
        }
        qvNetMessageRequest message;
        message.typeWord = static_cast<std::uint16_t>(number);
        message.mode = kQvNetModeMember;
        message.target = member;
        message.requestFlags |= kQvNetReqSize;
        // Index, state and time follow the header: 100 bytes of state make a message of 110. The
        // state's length is not sent; the receiver works it out from the size.
        message.size = static_cast<std::uint32_t>(kFixBodyAt + 2 + size + 4);
        // A failed reservation ends the pass; the requests behind this one stay queued for the
        // next call.
        if (qv_NetMessage_Reserve(&message) != 0) break;
        FixPutU16(message.header + kFixBodyAt, request.object);
        std::memcpy(message.header + kFixBodyAt + 2, state, static_cast<std::size_t>(size));
        FixPutS32(message.header + kFixBodyAt + 2 + size, request.time);
        ++sent;
        ++f.sent;
        qv_NetTrace("Dynamics fix of object %u at %d to member %d", static_cast<unsigned>(request.object),
                    static_cast<int>(request.time), request.member);
        if (f.fixup) f.fixup(object->GetLump(), member, request.object);
    }
    return sent;
}

bool qv_NetSync_TakeDynamicsFix(const std::uint8_t* m, int size) {
    // The index, at least one byte of state and the time.
    if (!m || size < kFixBodyAt + 2 + 1 + 4) return false;
    const std::uint32_t index = FixU16(m + kFixBodyAt);
    QV::INetFixObject* object = qv_NetObjects_Find(index);
    if (!object) {
        qv_NetTrace("Dynamics fix for unknown object %u ignored", static_cast<unsigned>(index));
        return false;
    }
    // The reverse of the sender's sum: a message of 110 bytes holds 100 of state, and the time is
    // its last 4.
    const int stateSize = size - kFixBodyAt - 2 - 4;
    const std::int32_t time = FixS32(m + size - 4);
    // A state the object cannot read leaves both fix times as they were.
    if (!object->ReadPackedState(m + kFixBodyAt + 2, stateSize, time)) return false;
    // The object now holds a past state, so the simulation has to run again from that time to
    // catch up.
    qv_NetSync_MarkFixTime(time);
    qv_NetSync_RaiseFixedTime(time);
    ++FixState().taken;
    return true;
}
