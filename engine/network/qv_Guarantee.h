// qv_Guarantee: guaranteed delivery, the receiving side and the id counter.
//
// A guaranteed message carries a 16-bit guarantee id after its body (header bit 0x0800). The receiver
// answers every one at once with "qvNmDdGuaranteereply" (the id at offset 2), to the sending member when
// it is known, else to the source address, and then drops repeats: the last 64 ids received from each
// source address are remembered in one of 32 remote-address records. A type with flag 0x0040 is taken
// again whenever its sender was silent for more than 2000 ms. When every record is taken, a new source
// takes over the record of the machine outside the session heard from longest ago (members keep theirs),
// so a crowd of strangers cannot keep a joiner out; a source that finds no record at all (all 32 held by
// members) is answered and treated as a repeat.
//
// Sequenced messages (header bit 0x0200) carry a sequence word after the id: bits 0-13 the number, bit 14
// "nothing earlier was outstanding" (the receiver may resynchronise on it), bit 15 the per-member stream
// (clear: the all-members stream). Each sending member has an expected number per stream; early arrivals
// wait in a list sorted by number and are delivered as the gap closes. Numbers compare modulo 2^14.
//
// Threads: main thread.
#pragma once

#include "engine/network/qv_DataDist.h"

#include <cstddef>
#include <cstdint>

inline constexpr int kQvGuaranteeAddressSlots = 32;
inline constexpr int kQvGuaranteeRememberedIds = 64;
inline constexpr std::int32_t kQvGuaranteeSilenceMs = 2000;
// Records one machine (one address without its port) may hold while it is no member: a machine sending
// from many ports takes over its own oldest record instead of filling the table and locking joiners out.
inline constexpr int kQvGuaranteeSlotsPerMachine = 4;
inline constexpr std::uint32_t kQvGuaranteeFirstId = 666;
inline constexpr std::uint16_t kQvSeqNumberMask = 0x3FFF;
inline constexpr std::uint16_t kQvSeqResync = 0x4000;
inline constexpr std::uint16_t kQvSeqPerMember = 0x8000;
// Early arrivals a stream keeps, one per number: numbers compare modulo 2^14, so no more than half the
// number space can lie ahead of the expected one. Anything else is dropped.
inline constexpr int kQvSeqMostWaiting = (kQvSeqNumberMask + 1) / 2 - 1;
// The memory a member's early arrivals may take, its copies' records counted (qv_Guarantee_PendingCost): a
// few seconds of any honest peer's traffic out of order. An early arrival past it is neither kept nor
// answered, so that its sender sends it again once the gap has closed.
inline constexpr std::size_t kQvSeqPendingBytesPerMember = 256 * 1024;

// The process-wide id counter: each guaranteed message takes its low 16 bits.
std::uint32_t qv_Guarantee_GetCounter();
// The id the next guaranteed message takes, advancing the counter (the id wraps 65535 -> 0).
std::uint16_t qv_Guarantee_TakeId();
// Continues a sequence another machine began: when (id - counter) mod 0x10000 is below 8000 the counter
// becomes id + 1.
void qv_Guarantee_AdoptCounter(std::uint32_t id);
// One past the newest id remembered for an address (0xFFFF gives 1), 0 when the address has no record.
std::uint16_t qv_Guarantee_NextIdFrom(const qvNetAddress* address);
// Empties the remembered ids of an address; clears every record; forgets a member in them.
void qv_Guarantee_Forget(const qvNetAddress* address);
void qv_Guarantee_ForgetAll();
// The address's record keeps only its newest id (a joiner that starts its ids afresh: its earlier ids
// must not make new messages look like repeats, while the message being handled stays a repeat).
void qv_Guarantee_Restart(const qvNetAddress* address);
void qv_Guarantee_ForgetMember(const qvNetMember* member);
// Back to a new process's state (counter 666, no records).
void qv_Guarantee_Reset();

// The receive path's step for a guaranteed message from the network: answers it and says whether it is
// new (to be delivered). The header is the message's; id is its guarantee id.
bool qv_Guarantee_Received(const qvNetMessageTypeDesc* type, std::uint16_t id, const qvNetAddress& source,
                           qvNetMember* member);
// Ordered delivery: hands a sequenced message to deliver() now or later, in sending order per sender and
// stream. A sender that is no member gets nothing delivered (traced).
using qvNetDeliverFn = void (*)(qvNetMessageTypeDesc* type, qvNetDelivery* delivery);
void qv_Guarantee_DeliverInOrder(qvNetMessageTypeDesc* type, qvNetDelivery* delivery, std::uint16_t word,
                                 qvNetDeliverFn deliver);
// Forgets a member's waiting messages (it left).
void qv_Guarantee_DropPending(qvNetMember* member);
// What a waiting copy of a message of that size costs the member's store.
std::size_t qv_Guarantee_PendingCost(int size);
// Whether a sequenced message of the member (its sequence word and size) would wait in the member's
// store and finds no room there: the receive path then drops it unanswered.
bool qv_Guarantee_StoreIsFull(const qvNetMember* member, std::uint16_t word, int size);

// ---- the sending side: the guarantee buffer ----
//
// A guaranteed message is not put into a bundle when it is reserved: it is stored in a 40,960-byte ring
// (a 36-byte head and the message, rounded up to 4 bytes, records in sending order), sent with its id at
// the next flush and resent at 100 ms, then each interval x 1.2, until every addressee has answered; the
// 23rd attempt gives up ("Guarantee message fail %d, %s") and the type's failed handler runs, a full
// answer runs its delivered handler. Storing past the end of the ring compacts it; when still no room
// is left the oldest records are failed ("Guarantee message buffer full") until the new one fits.

inline constexpr std::uint32_t kQvGuaranteeBufferBytes = 40960;
inline constexpr std::uint32_t kQvGuaranteeHeadBytes = 36;
inline constexpr std::uint8_t kQvGuaranteeGiveUp = 23;
inline constexpr std::uint32_t kQvGuaranteeFirstIntervalMs = 100;

// Stores a guaranteed reservation (called by qv_NetMessage_Reserve): sets request->header to the stored
// message. 0; 123 when it cannot travel; a mode-2 request is a fatal error.
int qv_Guarantee_Store(qvNetMessageRequest* request, std::uint16_t word, std::uint8_t mode, std::uint32_t size,
                       std::uint32_t flags, int priority);
// The resend pass, first in every flush.
void qv_Guarantee_Resend();
void qv_Guarantee_SetResendInterval(std::uint32_t ms);
// The receive handler of "qvNmDdGuaranteereply".
int qv_Guarantee_ReplyReceived(qvNetDelivery* delivery);
// Records waiting for answers (the same as qv_Guarantee_GetRecordCount, for the data block's pacing).
int qv_Guarantee_Pending();
// Records waiting for answers, and the ring bytes they hold.
int qv_Guarantee_GetRecordCount();
std::uint32_t qv_Guarantee_GetBytesUsed();
// A member went: records for all or a list lose its bit (delivered when none is left), records for it
// alone are reported delivered and removed.
void qv_Guarantee_MemberGone(const qvNetMember* member);
// Empties the buffer without telling anyone (the layer closes).
void qv_Guarantee_Clear();

// ---- the guarantee self-test ("Guarantee Test": guaranteed, routed, a u32 counter at offset 4) ----
// Starts sending count messages, one at a time, each sent when the one before is confirmed, in the given
// mode (3 all members, 4 the host, 7 the given member). The console shows "GT Done %d", "GT Failed %d"
// on the sender and "GT Rec %d", "GT Duplicate %d", "GT Received %d with %d duplicates" on receivers.
int qv_Guarantee_StartTest(int count, std::uint8_t mode, qvNetMember* member);
// Gives "Guarantee Test" its three handlers (the layer does, when it registers its types).
void qv_Guarantee_InstallTestHandlers();
