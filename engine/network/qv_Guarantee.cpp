#include "engine/network/qv_Guarantee.h"

#include "engine/network/qv_NetTrace.h"
#include "engine/system/console/qv_ConsolePrint.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_Time.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t kQvAdoptWindow = 8000;
constexpr int kQvReplyType = 8;  // "qvNmDdGuaranteereply", the layer's ninth type

struct AddressRecord {
    bool inUse = false;
    qvNetAddress address;
    const qvNetMember* member = nullptr;
    std::uint16_t ids[kQvGuaranteeRememberedIds] = {};
    int count = 0;
    bool wrapped = false;
    std::int32_t lastSeenMs = 0;
};

struct GuaranteeState {
    std::uint32_t counter = kQvGuaranteeFirstId;
    AddressRecord records[kQvGuaranteeAddressSlots];
};

GuaranteeState& AddressBook() {
    static GuaranteeState state;
    return state;
}

AddressRecord* Find(const qvNetAddress& address) {
    for (AddressRecord& r : AddressBook().records) {
        if (r.inUse && qv_DataDist_SameAddress(&r.address, &address)) return &r;
    }
    return nullptr;
}

// Socket addresses of one machine: the same kind, length, family and address bytes, whatever the port
// (bytes 2-3 of the socket address).
bool SameMachine(const qvNetAddress& a, const qvNetAddress& b) {
    return a.kind == b.kind && a.length == b.length && std::memcmp(a.data, b.data, 2) == 0 &&
           std::memcmp(a.data + 4, b.data + 4, sizeof a.data - 4) == 0;
}

// The record of an address, made when there is none and a slot qualifies. *fresh tells a new record.
AddressRecord* Lookup(const qvNetAddress& address, const qvNetMember* member, bool* fresh) {
    QV_ASSERT_MSG(fresh, "a flag for whether the record is new");
    *fresh = false;
    const std::int32_t now = qv_Time_GetGameTimeMs();
    AddressRecord* r = Find(address);
    if (!r) {
        // A machine at its share takes over its own record seen longest ago.
        int share = 0;
        for (AddressRecord& slot : AddressBook().records) {
            if (!slot.inUse || slot.member || !SameMachine(slot.address, address)) continue;
            ++share;
            if (!r || slot.lastSeenMs - r->lastSeenMs < 0) r = &slot;
        }
        if (share < kQvGuaranteeSlotsPerMachine) r = nullptr;
        for (AddressRecord& slot : AddressBook().records) {
            if (r) break;
            if (!slot.inUse) r = &slot;
        }
        if (!r) {
            // Every slot is taken: the machine outside the session heard from longest ago gives its slot up,
            // however recently that was. Machines that never join (and never stop sending) must not lock
            // out one that does; members keep theirs. What the one that gave it up loses is only its
            // memory of repeats.
            for (AddressRecord& slot : AddressBook().records) {
                if (slot.member) continue;
                if (!r || slot.lastSeenMs - r->lastSeenMs < 0) r = &slot;
            }
        }
        if (!r) return nullptr;
        *r = AddressRecord{};
        r->inUse = true;
        r->address = address;
        r->lastSeenMs = now;
        *fresh = true;
        char text[64];
        qv_NetAddress_ToText(text, sizeof text, &address);
        qv_Console_Printf("New address:%s\n", text);
    }
    if (member) r->member = member;
    return r;
}

bool Remembered(const AddressRecord& r, std::uint16_t id) {
    const int n = r.wrapped ? kQvGuaranteeRememberedIds : r.count;
    for (int i = 0; i < n; ++i) {
        if (r.ids[i] == id) return true;
    }
    return false;
}

void Remember(AddressRecord& r, std::uint16_t id) {
    r.ids[r.count] = id;
    if (++r.count == kQvGuaranteeRememberedIds) {
        r.count = 0;
        r.wrapped = true;
    }
}

void Answer(std::uint16_t id, const qvNetAddress& source, qvNetMember* member) {
    qvNetMessageRequest reply;
    reply.typeWord = kQvReplyType;
    if (member && !(member->flags & kQvNetMemberLocal)) {
        reply.mode = kQvNetModeMember;
        reply.target = member;
    } else {
        reply.mode = kQvNetModeAddress;
        reply.address = source;
    }
    if (qv_NetMessage_Reserve(&reply) == 0) {
        reply.header[2] = static_cast<std::uint8_t>(id);
        reply.header[3] = static_cast<std::uint8_t>(id >> 8);
    }
}

// a - b in 14-bit numbers, as a signed value.
int SequenceDifference(std::uint16_t a, std::uint16_t b) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((a - b) << 2)) >> 2;
}

// Delivers every waiting copy of a stream that is due (the expected one, or behind it), in order.
void DeliverWaiting(qvNetMember* member, bool per_member, qvNetDeliverFn deliver) {
    QV_ASSERT_MSG(member, "a member whose waiting messages are delivered");
    std::uint16_t& expected = per_member ? member->nextDirectIn : member->nextAllIn;
    for (;;) {
        auto it = std::find_if(member->pending.begin(), member->pending.end(),
                               [per_member](const qvNetPendingMessage& p) { return p.perMember == per_member; });
        if (it == member->pending.end()) return;
        const int d = SequenceDifference(it->number, expected);
        if (d > 0) return;  // still ahead: the gap is open
        qvNetPendingMessage waiting = std::move(*it);
        member->pending.erase(it);
        member->pendingBytes -= std::min(member->pendingBytes, qv_Guarantee_PendingCost(waiting.size));
        if (d == 0) expected = static_cast<std::uint16_t>((expected + 1) & kQvSeqNumberMask);
        qvNetDelivery delivery;
        delivery.mode = waiting.mode;
        delivery.member = member;
        delivery.size = waiting.size;
        delivery.header = waiting.bytes.data();
        delivery.address = waiting.address;
        if (qvNetMessageTypeDesc* type = qv_NetMessage_GetType(delivery.header)) deliver(type, &delivery);
    }
}

}  // namespace

std::uint32_t qv_Guarantee_GetCounter() { return AddressBook().counter; }

std::uint16_t qv_Guarantee_TakeId() { return static_cast<std::uint16_t>(AddressBook().counter++); }

void qv_Guarantee_AdoptCounter(std::uint32_t id) {
    GuaranteeState& s = AddressBook();
    if (((id - s.counter) & 0xFFFFu) < kQvAdoptWindow) s.counter = id + 1;
}

namespace {

// The newest id a record remembers (16-bit order); false when it remembers none.
bool NewestId(const AddressRecord& r, std::uint16_t* newest) {
    const int n = r.wrapped ? kQvGuaranteeRememberedIds : r.count;
    if (n == 0) return false;
    const int first = r.wrapped ? r.count : 0;  // the oldest remembered id
    *newest = r.ids[first];
    for (int k = 1; k < n; ++k) {
        const std::uint16_t id = r.ids[(first + k) % kQvGuaranteeRememberedIds];
        if (static_cast<std::uint16_t>(id - *newest) < 0x7FFF) *newest = id;
    }
    return true;
}

}  // namespace

std::uint16_t qv_Guarantee_NextIdFrom(const qvNetAddress* address) {
    const AddressRecord* r = address ? Find(*address) : nullptr;
    std::uint16_t newest = 0;
    if (!r || !NewestId(*r, &newest)) return 0;
    // The id after 0xFFFF is given as 1: 0 means "no record" to the caller.
    return newest == 0xFFFF ? 1 : static_cast<std::uint16_t>(newest + 1);
}

void qv_Guarantee_Forget(const qvNetAddress* address) {
    if (AddressRecord* r = address ? Find(*address) : nullptr) {
        r->count = 0;
        r->wrapped = false;
    }
}

void qv_Guarantee_Restart(const qvNetAddress* address) {
    AddressRecord* r = address ? Find(*address) : nullptr;
    if (!r) return;
    std::uint16_t newest = 0;
    const bool any = NewestId(*r, &newest);
    r->count = 0;
    r->wrapped = false;
    if (any) Remember(*r, newest);
}

void qv_Guarantee_ForgetAll() {
    for (AddressRecord& r : AddressBook().records) r = AddressRecord{};
}

void qv_Guarantee_ForgetMember(const qvNetMember* member) {
    for (AddressRecord& r : AddressBook().records) {
        if (r.member == member) r.member = nullptr;
    }
}

void qv_Guarantee_Reset() { AddressBook() = GuaranteeState{}; }

bool qv_Guarantee_Received(const qvNetMessageTypeDesc* type, std::uint16_t id, const qvNetAddress& source,
                           qvNetMember* member) {
    Answer(id, source, member);
    const std::int32_t now = qv_Time_GetGameTimeMs();
    bool fresh = false;
    AddressRecord* r = Lookup(source, member, &fresh);
    if (!r) return false;  // no room to remember it: answered, taken as a repeat
    const bool silent = fresh || now - r->lastSeenMs > kQvGuaranteeSilenceMs;
    r->lastSeenMs = now;
    if (type && (type->flags & kQvNetTypeAfterSilence) && silent) {
        Remember(*r, id);
        return true;
    }
    if (Remembered(*r, id)) return false;
    Remember(*r, id);
    return true;
}

void qv_Guarantee_DeliverInOrder(qvNetMessageTypeDesc* type, qvNetDelivery* delivery, std::uint16_t word,
                                 qvNetDeliverFn deliver) {
    QV_ASSERT_MSG(delivery, "qv_Guarantee_DeliverInOrder needs its delivery");
    qvNetMember* member = delivery->member;
    if (!member) {
        qv_NetTrace("Error: Processing OP before member arrived %s", type->name ? type->name : "(unnamed)");
        return;
    }
    const bool per_member = (word & kQvSeqPerMember) != 0;
    const auto number = static_cast<std::uint16_t>(word & kQvSeqNumberMask);
    std::uint16_t& expected = per_member ? member->nextDirectIn : member->nextAllIn;
    if (number == expected) {
        expected = static_cast<std::uint16_t>((expected + 1) & kQvSeqNumberMask);
        deliver(type, delivery);
        DeliverWaiting(member, per_member, deliver);
        return;
    }
    // Only what can still come due waits: a number behind the expected one was delivered (or skipped by a
    // resynchronisation) already, and a number that is waiting already has its copy. Numbers compare
    // modulo 2^14, so "ahead" reaches at most half the number space: that bounds the copies per stream.
    const int ahead = SequenceDifference(number, expected);
    const bool waiting = std::any_of(member->pending.begin(), member->pending.end(), [&](const qvNetPendingMessage& p) {
        return p.perMember == per_member && p.number == number;
    });
    const bool resync = (word & kQvSeqResync) != 0;
    if (!resync && (ahead <= 0 || waiting)) return;
    if (waiting) {
        // The stream restarts at a number whose copy already waits: that copy is the one delivered.
        expected = number;
        DeliverWaiting(member, per_member, deliver);
        return;
    }
    qvNetPendingMessage copy;
    copy.number = number;
    copy.perMember = per_member;
    copy.mode = delivery->mode;
    copy.size = delivery->size;
    copy.address = delivery->address;
    copy.bytes.assign(delivery->header, delivery->header + delivery->size);
    const auto at = std::find_if(member->pending.begin(), member->pending.end(), [&](const qvNetPendingMessage& p) {
        return p.perMember == per_member && SequenceDifference(p.number, number) > 0;
    });
    member->pending.insert(at, std::move(copy));
    member->pendingBytes += qv_Guarantee_PendingCost(delivery->size);
    if (word & kQvSeqResync) {
        expected = number;
        DeliverWaiting(member, per_member, deliver);
    }
}

void qv_Guarantee_DropPending(qvNetMember* member) {
    if (!member) return;
    member->pending.clear();
    member->pendingBytes = 0;
}

std::size_t qv_Guarantee_PendingCost(int size) {
    return sizeof(qvNetPendingMessage) + static_cast<std::size_t>(size > 0 ? size : 0);
}

bool qv_Guarantee_StoreIsFull(const qvNetMember* member, std::uint16_t word, int size) {
    if (!member) return false;
    const bool per_member = (word & kQvSeqPerMember) != 0;
    const auto number = static_cast<std::uint16_t>(word & kQvSeqNumberMask);
    const std::uint16_t expected = per_member ? member->nextDirectIn : member->nextAllIn;
    // Only a copy that would wait is weighed: one due now, one behind, one whose number waits already
    // and a resynchronisation (delivered at once) take no room.
    if ((word & kQvSeqResync) || SequenceDifference(number, expected) <= 0) return false;
    const bool waiting = std::any_of(member->pending.begin(), member->pending.end(), [&](const qvNetPendingMessage& p) {
        return p.perMember == per_member && p.number == number;
    });
    return !waiting && member->pendingBytes + qv_Guarantee_PendingCost(size) > kQvSeqPendingBytesPerMember;
}
