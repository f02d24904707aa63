#include "engine/network/qv_Guarantee.h"

#include "engine/network/qv_DataDistState.h"
#include "engine/network/qv_NetTrace.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_Time.h"

#include <cstring>
#include <deque>
#include <vector>

namespace {

constexpr float kQvIntervalGrowth = 1.2f;
constexpr std::uint8_t kQvRemoved = 0xFF;

// One stored message. Its bytes (head and message) take `bytes` bytes of the ring at `offset`; the
// fields below are the head's.
struct StoredRecord {
    std::uint32_t offset = 0;
    std::uint32_t bytes = 0;
    std::uint8_t mode = 0;
    std::uint8_t attempts = 0;
    std::uint16_t id = 0;
    std::uint32_t mask = 0;             // modes 3 and 8: the members that have not answered
    qvNetMember* member = nullptr;      // modes 4 and 7
    qvNetAddress address;               // mode 5
    std::int32_t priority = 0;
    std::uint32_t flags = 0;
    std::uint16_t sequence = 0;
    bool sequenced = false;
    std::uint8_t routingByte = 0;
    bool hasRoutingByte = false;
    std::uint16_t routing = 0;          // as requested (the stored message carries none)
    std::uint32_t size = 0;             // of the stored message
    std::uint32_t lastSendMs = 0;
    std::uint32_t intervalMs = 0;
};

struct Buffer {
    std::vector<std::uint8_t> ring = std::vector<std::uint8_t>(kQvGuaranteeBufferBytes);
    std::deque<StoredRecord> records;  // oldest first
    std::uint32_t write = 0;
    std::uint32_t firstInterval = kQvGuaranteeFirstIntervalMs;
    std::vector<std::uint8_t> scratch = std::vector<std::uint8_t>(0x10000);  // a reservation that stores nothing
    std::vector<std::uint8_t> compacted;  // the ring's other half while it is compacted
};

Buffer& Ring() {
    static Buffer buffer;
    return buffer;
}

std::uint32_t RoundUp4(std::uint32_t n) { return (n + 3u) & ~3u; }

std::uint8_t* MessageOf(const StoredRecord& r) { return Ring().ring.data() + r.offset + kQvGuaranteeHeadBytes; }

void Notify(const StoredRecord& r, bool failed) {
    // A handler may store new messages over the ring: it gets a copy of the message.
    std::vector<std::uint8_t> message(MessageOf(r), MessageOf(r) + r.size);
    qvNetMessageTypeDesc* type = qv_NetMessage_GetType(message.data());
    if (!type) return;
    qvNetDelivery d;
    d.mode = r.mode;
    d.size = static_cast<int>(r.size);
    d.header = message.data();
    if (r.mode == kQvNetModeHost || r.mode == kQvNetModeMember) {
        d.member = r.member;
        if (r.member) d.address = r.member->address;
    } else if (r.mode == kQvNetModeAddress) {
        d.address = r.address;
    } else if (r.mode != kQvNetModeAll && r.mode != kQvNetModeLoopback && r.mode != kQvNetModeMembers) {
        // Storing admits no other mode: a record holding one is a broken buffer.
        qv_SetErrorLocation("qv_DataDist", 0);
        qv_FatalError("CRITICAL ERROR", "Unsupported style");
        return;
    }
    const qvNetNotifyHandler handler = failed ? type->failed : type->delivered;
    if (handler) handler(&d);
}

// Moves every record down to the start of the ring, oldest first. Once the ring has wrapped the oldest
// records lie at its end and the newest at its start, so moving them in place would lay the oldest over
// the newest before those moved: the records go through a copy of the ring.
void Compact(Buffer& b) {
    b.compacted.resize(b.ring.size());
    std::uint32_t at = 0;
    for (StoredRecord& r : b.records) {
        std::memcpy(b.compacted.data() + at, b.ring.data() + r.offset, r.bytes);
        r.offset = at;
        at += r.bytes;
    }
    b.ring.swap(b.compacted);
    b.write = at;
}

// Where a record of n bytes goes: the write position, or the start when it would pass the end; false
// when it would reach the oldest record. The live records run from the oldest to the write position,
// wrapping round the end at most once.
bool Place(const Buffer& b, std::uint32_t n, std::uint32_t* at) {
    if (b.records.empty()) {
        *at = 0;
        return n <= kQvGuaranteeBufferBytes;
    }
    const std::uint32_t oldest = b.records.front().offset;
    if (b.write > oldest) {
        if (b.write + n <= kQvGuaranteeBufferBytes) {
            *at = b.write;
            return true;
        }
        *at = 0;
        return n <= oldest;
    }
    *at = b.write;
    return b.write + n <= oldest;
}

void FailOldest(Buffer& b) {
    const StoredRecord oldest = b.records.front();
    b.records.pop_front();
    Notify(oldest, true);
    if (b.records.empty()) b.write = 0;
}

// The copy that travels: the stored message, the guarantee id, the sequence word, the routing byte.
std::vector<std::uint8_t> WireCopy(const StoredRecord& r, std::uint16_t routing) {
    std::vector<std::uint8_t> copy(MessageOf(r), MessageOf(r) + r.size);
    const auto stored = static_cast<std::uint16_t>(copy[0] | (copy[1] << 8));
    if (r.hasRoutingByte) {
        // A routing byte travels only under a routing that announces it, or the receiver's walk of the
        // bundle fails: a relayed copy keeps its own (the byte names its first sender), anything else says
        // "a routing byte, no relay".
        routing = r.routing == kQvNetRouteRelayed || r.routing == kQvNetRouteRelayOne ? r.routing : kQvNetRouteByteOnly;
    }
    const auto word = static_cast<std::uint16_t>((stored & ~kQvNetWordRoutingMask) | kQvNetWordGuaranteed | routing);
    copy[0] = static_cast<std::uint8_t>(word);
    copy[1] = static_cast<std::uint8_t>(word >> 8);
    copy.push_back(static_cast<std::uint8_t>(r.id));
    copy.push_back(static_cast<std::uint8_t>(r.id >> 8));
    if (r.sequenced) {
        copy.push_back(static_cast<std::uint8_t>(r.sequence));
        copy.push_back(static_cast<std::uint8_t>(r.sequence >> 8));
    }
    if (r.hasRoutingByte) copy.push_back(r.routingByte);
    return copy;
}

// One send of a record; false when the record is to be dropped without a word (its member is gone).
bool SendRecord(StoredRecord& r) {
    qvDataDistState& s = qv_DataDist_State();
    ++r.attempts;
    const bool routed = (r.flags & kQvNetTypeRouted) != 0;
    switch (r.mode) {
        case kQvNetModeAll: {
            qvNetAddress listed;
            listed.kind = kQvNetAddrListed;
            listed.length = kQvNetMaskBytes;
            for (int id = 0; id < 32; ++id) qv_NetAddress_SetMember(listed, id, (r.mask >> id) & 1u);
            // Every route is direct: a routed type to all goes straight to each member, as to one.
            const std::vector<std::uint8_t> copy = WireCopy(r, routed ? kQvNetRouteDirectRouted : kQvNetRouteDirect);
            qv_DataDist_AppendCopy(s.modeBundles[kQvNetModeMembers], listed, copy.data(),
                                   static_cast<std::uint32_t>(copy.size()), r.priority);
            return true;
        }
        case kQvNetModeHost:
        case kQvNetModeMember: {
            if (!r.member || (r.member->flags & kQvNetMemberGone)) {
                r.attempts = kQvGuaranteeGiveUp;
                return false;
            }
            // left out(network): a guaranteed routed message to a member reached through another member
            // still goes to it directly: the relay would answer its guarantee, and the record waits for
            // the member's own answer, so relaying it needs the guarantee to follow the route.
            const std::vector<std::uint8_t> copy = WireCopy(r, routed ? kQvNetRouteDirectRouted : kQvNetRouteDirect);
            qv_DataDist_AppendCopy(r.member->bundle, r.member->address, copy.data(),
                                   static_cast<std::uint32_t>(copy.size()), r.priority);
            return true;
        }
        case kQvNetModeAddress: {
            const std::vector<std::uint8_t> copy = WireCopy(r, kQvNetRouteDirect);
            qv_DataDist_SendCopyNow(r.address, copy.data(), static_cast<std::uint32_t>(copy.size()), r.priority);
            return true;
        }
        case kQvNetModeMembers:
            for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m)) {
                if (m->id >= 32 || !((r.mask >> m->id) & 1u)) continue;
                const std::vector<std::uint8_t> copy = WireCopy(r, kQvNetRouteDirect);
                qv_DataDist_AppendCopy(m->bundle, m->address, copy.data(), static_cast<std::uint32_t>(copy.size()),
                                       r.priority);
            }
            return true;
        default:
            return true;
    }
}

std::uint32_t MaskOfOthers() {
    std::uint32_t mask = 0;
    for (qvNetMember* m = qv_DataDist_FirstMember(); m; m = qv_DataDist_NextMember(m)) {
        if ((m->flags & (kQvNetMemberLocal | kQvNetMemberLeaving)) || m->id >= 32) continue;
        mask |= 1u << m->id;
    }
    return mask;
}

// On the host, a sequenced message for one member waits until that member knows the host: before it,
// the member could not order it against the host's stream.
bool HeldForHost(const StoredRecord& r) {
    if (!r.sequenced || r.mode != kQvNetModeMember || !r.member || !qv_DataDist_IsHost()) return false;
    const qvNetMember* host = nullptr;
    for (qvNetMember* m = qv_DataDist_FirstMember(); m && !host; m = qv_DataDist_NextMember(m))
        if (m->flags & kQvNetMemberHost) host = m;
    if (!host || host->id >= 32) return false;
    return (r.member->knownMask & (1u << host->id)) == 0;
}

}  // namespace

int qv_Guarantee_Store(qvNetMessageRequest* request, std::uint16_t word, std::uint8_t mode, std::uint32_t size,
                       std::uint32_t flags, int priority) {
    Buffer& b = Ring();
    // The reservation resolves a player to its member before it stores anything.
    if (mode == kQvNetModePlayer) return kQvNetErrNoSuchPlayer;
    if (mode == kQvNetModeBroadcast) {
        qv_SetErrorLocation("qv_DataDist", 0);
        qv_FatalError("CRITICAL ERROR", "Can't guarantee a broadcast");
        return kQvNetErrGeneric;
    }
    if (mode != kQvNetModeAll && mode != kQvNetModeHost && mode != kQvNetModeAddress && mode != kQvNetModeMember &&
        mode != kQvNetModeMembers) {
        qv_SetErrorLocation("qv_DataDist", 0);
        qv_FatalError("CRITICAL ERROR", "Unsupported style %d", mode);
        return kQvNetErrGeneric;
    }
    const bool routing_byte = (request->requestFlags & kQvNetReqRoutingByte) != 0;
    const std::uint32_t trailers = 2u + ((flags & kQvNetTypeSequenced) ? 2u : 0u) + (routing_byte ? 1u : 0u);
    if (size + trailers > qv_DataDist_GetLargestBundle() - kQvNetBundleHeaderBytes) {
        qv_Log(mode == kQvNetModeAddress ? "Error Message is too big for bundle addr!"
                                         : "Error Message is too big for bundle MS!");
        return kQvNetErrGeneric;
    }

    StoredRecord r;
    r.mode = mode;
    r.priority = priority;
    r.flags = flags;
    r.size = size;
    r.routingByte = request->routingByte;
    r.hasRoutingByte = routing_byte;
    r.routing = word & kQvNetWordRoutingMask;
    switch (mode) {
        case kQvNetModeAll: r.mask = MaskOfOthers(); break;
        case kQvNetModeHost: r.member = qv_DataDist_GetHostMember(); break;
        case kQvNetModeMember: r.member = request->target; break;
        case kQvNetModeAddress: r.address = request->address; break;
        case kQvNetModeMembers:
            for (int i = 0; i < request->targetCount && i < 32 && request->targets; ++i) {
                if (request->targets[i] && request->targets[i]->id < 32) r.mask |= 1u << request->targets[i]->id;
            }
            break;
        default: break;
    }
    const bool nobody = ((mode == kQvNetModeAll || mode == kQvNetModeMembers) && r.mask == 0) ||
                        ((mode == kQvNetModeHost || mode == kQvNetModeMember) && !r.member);
    if (nobody) {
        // Nobody to reach: nothing is stored and nothing sent; the caller's body goes to scratch.
        std::memset(b.scratch.data(), 0, size);
        request->header = b.scratch.data();
        return 0;
    }

    r.bytes = RoundUp4(kQvGuaranteeHeadBytes + size);
    std::uint32_t at = 0;
    if (!Place(b, r.bytes, &at)) {
        Compact(b);
        while (!Place(b, r.bytes, &at)) {
            qv_Log("Guarantee message buffer full");
            FailOldest(b);
        }
    }
    r.offset = at;
    b.write = at + r.bytes;
    r.id = qv_Guarantee_TakeId();
    std::uint8_t* message = MessageOf(r);
    std::memset(message - kQvGuaranteeHeadBytes, 0, r.bytes);
    std::uint16_t stored_word = word & static_cast<std::uint16_t>(~kQvNetWordRoutingMask);
    if (flags & kQvNetTypeSequenced) {
        qvNetMember* counter_of = mode == kQvNetModeAll ? qv_DataDist_GetLocalMember() : r.member;
        std::uint16_t number = 0;
        if (counter_of) {
            std::uint16_t& next = mode == kQvNetModeAll ? counter_of->nextAllOut : counter_of->nextDirectOut;
            number = next;
            next = static_cast<std::uint16_t>((next + 1) & kQvSeqNumberMask);
        }
        r.sequence = static_cast<std::uint16_t>(number | (mode == kQvNetModeAll ? 0 : kQvSeqPerMember) |
                                                (b.records.empty() ? kQvSeqResync : 0));
        r.sequenced = true;
        stored_word |= kQvNetWordSequenced;
    }
    if (size >= 256) {
        stored_word |= kQvNetWordSize16;
        message[2] = static_cast<std::uint8_t>(size);
        message[3] = static_cast<std::uint8_t>(size >> 8);
    } else {
        message[2] = static_cast<std::uint8_t>(size);
    }
    message[0] = static_cast<std::uint8_t>(stored_word);
    message[1] = static_cast<std::uint8_t>(stored_word >> 8);
    b.records.push_back(r);
    request->header = message;
    return 0;
}

void qv_Guarantee_Resend() {
    Buffer& b = Ring();
    const auto now = static_cast<std::uint32_t>(qv_Time_GetGameTimeMs());
    for (std::size_t i = 0; i < b.records.size();) {
        StoredRecord& r = b.records[i];
        if (r.attempts >= kQvGuaranteeGiveUp) {
            const qvNetMessageTypeDesc* type = qv_NetMessage_GetType(MessageOf(r));
            const char* name = type && type->name ? type->name : "(unnamed)";
            qv_NetTrace("Guarantee Fail num %d, %s", r.id, name);
            qv_Log("Guarantee message fail %d, %s", r.id, name);
            const StoredRecord failed = r;
            b.records.erase(b.records.begin() + static_cast<std::ptrdiff_t>(i));
            Notify(failed, true);
            continue;
        }
        if (r.attempts == 0) {
            if (HeldForHost(r)) {
                ++i;
                continue;
            }
            if (!SendRecord(r)) {
                b.records.erase(b.records.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            r.lastSendMs = now;
            r.intervalMs = b.firstInterval;
        } else if (static_cast<std::int32_t>(now - r.lastSendMs - r.intervalMs) >= 0) {
            if (r.attempts < kQvGuaranteeGiveUp - 1) {
                if (!SendRecord(r)) {
                    b.records.erase(b.records.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
            } else {
                r.attempts = kQvGuaranteeGiveUp;
            }
            r.lastSendMs += r.intervalMs;
            r.intervalMs = static_cast<std::uint32_t>(static_cast<float>(r.intervalMs) * kQvIntervalGrowth);
        }
        ++i;
    }
    if (b.records.empty()) b.write = 0;
}

void qv_Guarantee_SetResendInterval(std::uint32_t ms) { Ring().firstInterval = ms; }

int qv_Guarantee_ReplyReceived(qvNetDelivery* delivery) {
    if (!delivery || delivery->size < 4) return 0;
    const auto id = static_cast<std::uint16_t>(delivery->header[2] | (delivery->header[3] << 8));
    Buffer& b = Ring();
    for (std::size_t i = 0; i < b.records.size(); ++i) {
        StoredRecord& r = b.records[i];
        if (r.id != id || r.attempts == 0) continue;
        const qvNetMember* from = delivery->member;
        if ((r.mode == kQvNetModeAll || r.mode == kQvNetModeMembers) && from) {
            if (from->id < 32) r.mask &= ~(1u << from->id);
            if (r.mask != 0) return 0;
        }
        const StoredRecord done = r;
        b.records.erase(b.records.begin() + static_cast<std::ptrdiff_t>(i));
        if (b.records.empty()) b.write = 0;
        Notify(done, false);
        return 0;
    }
    return 0;  // an id that matches nothing changes nothing
}

void qv_Guarantee_MemberGone(const qvNetMember* member) {
    if (!member) return;
    Buffer& b = Ring();
    for (std::size_t i = 0; i < b.records.size();) {
        StoredRecord& r = b.records[i];
        bool settled = false;
        if ((r.mode == kQvNetModeAll || r.mode == kQvNetModeMembers) && member->id < 32) {
            r.mask &= ~(1u << member->id);
            settled = r.mask == 0;
        } else if ((r.mode == kQvNetModeHost || r.mode == kQvNetModeMember) && r.member == member) {
            settled = true;
        }
        if (!settled) {
            ++i;
            continue;
        }
        StoredRecord done = r;
        done.member = nullptr;  // the member record goes right after this
        b.records.erase(b.records.begin() + static_cast<std::ptrdiff_t>(i));
        Notify(done, false);
    }
    if (b.records.empty()) b.write = 0;
}

int qv_Guarantee_Pending() { return static_cast<int>(Ring().records.size()); }

int qv_Guarantee_GetRecordCount() { return static_cast<int>(Ring().records.size()); }

std::uint32_t qv_Guarantee_GetBytesUsed() {
    std::uint32_t n = 0;
    for (const StoredRecord& r : Ring().records) n += r.bytes;
    return n;
}

void qv_Guarantee_Clear() {
    Buffer& b = Ring();
    b.records.clear();
    b.write = 0;
}
