/*
 * Files timed events in a local and a host buffer, plays them by mechanics time and carries the
 * host buffer between machines. The host side packs the events around its time into nine slots;
 * the receiver rebuilds the sender's full time, merges each slot into its own host buffer and
 * lowers the re-simulation time where something changed. A roll-back first drops the unconfirmed
 * local events, then the stepping plays what remains through PlayAt. All functions share the one
 * events state record, whose two players may be unset.
 */
#include "engine/dynamics/events/qv_DynEvents.h"

#include "engine/dynamics/events/qv_DynEventsState.h"
#include "engine/network/bits/qv_BitStream.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <algorithm>
#include <limits>
#include <cstring>
#include <vector>

namespace {

constexpr int kQvRefused = 30;
constexpr std::uint32_t kQvTypeBits = 4;
constexpr std::uint32_t kQvSizeBits = 12;
// The time field takes two whole bytes ahead of the bit stream, so the stream itself starts at
// byte 2.
constexpr int kQvTimeFieldSize = 2;

qvDynEventsState& qvEvents() { return qv_Dynamics_EventsState(); }

// Checked at filing for both buffers, so the encoder can write type and size into their 4 and 12
// bits without losing high bits.
bool qvFitsWire(int type, int size) {
    if (type >= 0 && type <= kQvTimedEventTypeLimit && size >= 0 && size <= kQvTimedEventSizeLimit) return true;
    qv_Log("Timed events: an event of type %d and %d bytes does not fit the wire fields; refused\n", type, size);
    return false;
}

std::int32_t qvStep() { return qv_Time_GetMechanicsStepMs(); }

// Time is not compared because the caller only passes events of the slot being merged; player and
// confirmed flag play no part either.
bool qvSameEvent(const qvTimedEvent& stored, int type, const std::vector<std::uint8_t>& data) {
    return stored.type == type && stored.data == data;
}

}  // namespace

void CLocalEventPlayer::PlayEvent(int, const std::uint8_t*, int) {}

CLocalEventPlayer& CLocalEventPlayer::Instance() {
    static CLocalEventPlayer player;
    return player;
}

int qv_DynEvents_AddLocalWithFlag(int type, std::int32_t time, const std::uint8_t* data, int size,
                                  QV::IDynEventPlayer* player, bool confirmed, std::uint8_t** copy) {
    if (!qvFitsWire(type, size)) return kQvRefused;
    qvTimedEvent* event = qvEvents().local.Add(time, type, data, size, player, confirmed);
    // A refused event leaves *copy untouched. For an event of size 0 the pointer must not be read
    // through.
    if (copy) *copy = event->data.data();
    return 0;
}

int qv_DynEvents_AddLocal(int type, std::int32_t time, const std::uint8_t* data, int size, QV::IDynEventPlayer* player,
                          std::uint8_t** copy) {
    return qv_DynEvents_AddLocalWithFlag(type, time, data, size, player, true, copy);
}

int qv_DynEvents_AddBounce(std::int32_t time, const std::uint8_t data[kQvBounceEventSize]) {
    // The player is taken at filing: a later SetBouncePlayer affects only bounces filed after it,
    // whereas the host player is looked up when events are played.
    return qv_DynEvents_AddLocalWithFlag(0, time, data, kQvBounceEventSize, qvEvents().bouncePlayer, false);
}

void qv_DynEvents_SetBouncePlayer(QV::IDynEventPlayer* player) { qvEvents().bouncePlayer = player; }

int qv_DynEvents_AddHost(int type, std::int32_t time, const std::uint8_t* data, int size) {
    if (!qvFitsWire(type, size)) return kQvRefused;
    qvEvents().host.Add(time, type, data, size, nullptr, false);
    return 0;
}

void qv_DynEvents_SetHostPlayer(QV::IDynEventPlayer* player) { qvEvents().hostPlayer = player; }

void qv_DynEvents_PlayAt(std::int32_t time) {
    qvDynEventsState& events = qvEvents();
    // EventsAt returns a snapshot, so an event that a player files for this same time is not
    // played in this pass. A player must not remove events of this time, as the list holds plain
    // pointers to them.
    for (qvTimedEvent* event : events.local.EventsAt(time)) {
        QV::IDynEventPlayer* player = event->player ? event->player : &CLocalEventPlayer::Instance();
        player->PlayEvent(event->type, event->data.data(), static_cast<int>(event->data.size()));
    }
    if (!events.hostPlayer) return;
    // This list is taken after the local players have run, so it includes host events they filed
    // for this time.
    for (qvTimedEvent* event : events.host.EventsAt(time))
        events.hostPlayer->PlayEvent(event->type, event->data.data(), static_cast<int>(event->data.size()));
}

void qv_DynEvents_DropUnconfirmed(std::int32_t time) {
    // The range is taken in 64 bits and capped, so a time near the top of the range cannot overflow.
    const auto bound = [time](std::int32_t offset) {
        return static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{time} + offset, std::int64_t{std::numeric_limits<std::int32_t>::max()}));
    };
    // For a roll-back to 1000 this covers 1040 to 11000 inclusive. Confirmed events in that range
    // stay, since nothing raises them again.
    qvEvents().local.RemoveRange(bound(kQvDropFromMs), bound(kQvDropToMs),
                                 [](const qvTimedEvent& event) { return !event.confirmed; });
}

void qv_DynEvents_ClearBuffers() {
    qvEvents().local.Clear();
    qvEvents().host.Clear();
}

void qv_DynEvents_SetNetworkDynamics(bool on) {
    qvEvents().networkDynamics = on;
    if (!on) qv_DynEvents_ClearBuffers();
}

bool qv_DynEvents_NetworkDynamics() { return qvEvents().networkDynamics; }
qvTimedEventBuffer& qv_DynEvents_LocalBuffer() { return qvEvents().local; }
qvTimedEventBuffer& qv_DynEvents_HostBuffer() { return qvEvents().host; }

// ---- The host events message ----

int qv_DynEvents_EncodeHostEvents(std::int32_t time, std::uint8_t* out, int room) {
    if (room < kQvTimeFieldSize) return 0;
    std::uint8_t work[kQvHostEventWorkArea] = {};
    qvBitStream stream;
    qv_BitStream_Init(&stream, work, sizeof work);
    bool any = false;
    const std::int32_t step = qvStep();
    for (int slot = 0; slot < kQvHostEventSlots; ++slot) {
        // With time 1000 and a step of 20 the slots run from 860 to 1020. The receiver repeats
        // this sum with its own step, so both sides must use the same one.
        const std::int32_t t = time + (slot - kQvHostEventSlotsBefore) * step;
        for (const qvTimedEvent* event : qvEvents().host.EventsAt(t)) {
            any = true;
            qv_BitStream_WriteBits(&stream, 1, 1);
            qv_BitStream_WriteBits(&stream, static_cast<std::uint32_t>(event->type), kQvTypeBits);
            qv_BitStream_WriteBits(&stream, static_cast<std::uint32_t>(event->data.size()), kQvSizeBits);
            if (!event->data.empty())
                qv_BitStream_WriteBuffer(&stream, event->data.data(), static_cast<std::uint32_t>(event->data.size()) * 8u);
        }
        // The closing 0 is written for an empty slot too: the receiver finds slots only by
        // counting these bits, and an empty slot tells it to remove what it had stored there.
        qv_BitStream_WriteBits(&stream, 0, 1);
    }
    if (!any || stream.overflow) return 0;
    // The division rounds the unused bytes down, so a partly filled byte counts as used. One event
    // of 2 bytes takes 1 + 4 + 12 + 16 bits, plus 9 closing bits: 42 of 9600. 9558 bits left give
    // 1194 bytes, so the length is 6.
    const int length = static_cast<int>(sizeof work - qv_BitStream_BitsLeft(&stream) / 8);
    if (kQvTimeFieldSize + length > room) return 0;
    QV::LittleEndian::WriteU16(out, static_cast<std::uint16_t>(static_cast<std::uint32_t>(time) & 0xFFFFu));
    std::memcpy(out + kQvTimeFieldSize, work, static_cast<std::size_t>(length));
    return kQvTimeFieldSize + length;
}

std::int32_t qv_DynEvents_SenderTime(std::int16_t field, std::int32_t estimate) {
    // All in unsigned 32-bit arithmetic: times near the wrap must not overflow a signed value.
    const auto e = static_cast<std::uint32_t>(estimate);
    // The estimate's high half is joined to the signed field, then moved by 65536 if it lands more
    // than 32768 away. Estimate 0x1FFF0 with field 16 gives 0x10010, which is 65504 behind, so the
    // result is 0x20010. Estimate 0x20010 with field -16 gives 0x1FFF0 directly. The true time
    // must lie within about 32 seconds of the estimate.
    std::uint32_t t = (e & 0xFFFF0000u) + static_cast<std::uint32_t>(static_cast<std::int32_t>(field));
    if (static_cast<std::int32_t>(t - e) > 0x8000) t -= 0x10000u;
    else if (static_cast<std::int32_t>(e - t) > 0x8000) t += 0x10000u;
    return static_cast<std::int32_t>(t);
}

bool qv_DynEvents_OnHostEventsMessage(const std::uint8_t* body, int length, std::int32_t estimate, bool known_peer) {
    qvDynEventsState& events = qvEvents();
    // An ignored message answers true, as false is kept for a body that ends inside a slot.
    if (!events.networkDynamics || !known_peer || !body || length < kQvTimeFieldSize) return true;
    const auto field = static_cast<std::int16_t>(QV::LittleEndian::ReadU16(body));
    const std::int32_t time = qv_DynEvents_SenderTime(field, estimate);
    qvBitStream stream;
    // The stream only reads the message.
    qv_BitStream_Init(&stream, const_cast<std::uint8_t*>(body) + kQvTimeFieldSize,
                      static_cast<std::uint32_t>(length - kQvTimeFieldSize));
    const std::int32_t step = qvStep();
    for (int slot = 0; slot < kQvHostEventSlots; ++slot) {
        const std::int32_t t = time + (slot - kQvHostEventSlotsBefore) * step;
        const std::vector<qvTimedEvent*> stored = events.host.EventsAt(t);
        // Every stored event starts out marked as gone; a match in the message clears its mark,
        // and those still marked after the whole slot are removed.
        for (qvTimedEvent* event : stored) event->marked = true;
        bool changed = false;
        bool complete = false;
        for (;;) {
            const std::uint32_t more = qv_BitStream_ReadBits(&stream, 1);
            if (stream.overflow) break;
            if (!more) {
                complete = true;
                break;
            }
            const auto type = static_cast<int>(qv_BitStream_ReadBits(&stream, kQvTypeBits));
            const auto size = static_cast<int>(qv_BitStream_ReadBits(&stream, kQvSizeBits));
            // The size comes from the message, so it is checked against the bits left before
            // memory is taken or data read. Setting overflow ends the slot as incomplete.
            if (stream.overflow || static_cast<std::uint64_t>(size) * 8u > qv_BitStream_BitsLeft(&stream)) {
                stream.overflow = true;
                break;
            }
            std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
            if (size > 0) qv_BitStream_ReadBuffer(&stream, data.data(), static_cast<std::uint32_t>(size) * 8u);
            qvTimedEvent* same = nullptr;
            for (qvTimedEvent* event : stored) {
                // A stored event can match only once, because its mark is cleared. If the message
                // holds two equal events and one is stored, the second is filed as new.
                if (event->marked && qvSameEvent(*event, type, data)) {
                    same = event;
                    break;
                }
            }
            if (same) {
                same->marked = false;
            } else {
                events.host.Add(t, type, data.data(), size, nullptr, false);
                changed = true;
            }
        }
        // A slot cut short keeps what it had: only a whole slot says which stored events are gone.
        if (complete && events.host.RemoveAt(t, [](const qvTimedEvent& event) { return event.marked; }) > 0) changed = true;
        // Marks survive only in a slot that was cut short; clearing them keeps the mark private to
        // one merge.
        for (qvTimedEvent* event : events.host.EventsAt(t)) event->marked = false;
        // The network states above the events take the re-simulation time through the physics' network
        // services, which they fill at their start-up; before it nothing is simulated again.
        if (changed) {
            // Done before the cut-short return below, because such a slot may already have filed
            // new events that need simulating again.
            if (const auto lower = qv_Physics_GetNetworkServices().lowerResimTime) lower(t);
        }
        if (!complete) {
            qv_Log("HostEventsMessage: the message ends inside the slot of %d; the rest is ignored\n", t);
            return false;
        }
    }
    return true;
}
