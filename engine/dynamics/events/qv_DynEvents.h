// Timed game events: the local buffer (events raised on this machine, each with its player) and the
// host buffer (events the hosting machine distributes in "HostEventsMessage", played through one
// registered host player). The mechanics step plays the events of each time; a roll-back drops the
// unconfirmed local events it will raise again.
//
// The host events message, after the message layer's 4-byte header:
//
//   0-1  signed 16-bit: the low 16 bits of the sender's mechanics time T
//   2-   nine slots for T - 7 step .. T + 1 step, bit-packed least-significant bit first with no padding:
//        per event of the slot, in filing order: 1, type (4 bits), size (12 bits), size bytes; then 0
//
// Both buffers live in the dynamics state record. Threads: the game-update thread.
#pragma once

#include <cstdint>

#include "engine/dynamics/events/qv_TimedEventBuffer.h"
#include "engine/physics/solver/qv_Impacts.h"

// The default player of local events: it does nothing, so an event filed without a player is dropped
// when played.
class CLocalEventPlayer : public QV::IDynEventPlayer {
public:
    void PlayEvent(int type, const std::uint8_t* data, int size) override;
    static CLocalEventPlayer& Instance();
};

inline constexpr int kQvHostEventSlots = 9;
inline constexpr int kQvHostEventSlotsBefore = 7;  // slots before the sender's time
inline constexpr int kQvHostEventWorkArea = 1200;
// A bounce event is the bytes of one of the physics' qvBounceEvent records: an in-memory record that
// never leaves the process, sized for this build's pointers.
inline constexpr int kQvBounceEventSize = static_cast<int>(sizeof(qvBounceEvent));
// Unconfirmed local events from 40 ms to 10 s after a roll-back's time are raised again by the
// re-simulation.
inline constexpr std::int32_t kQvDropFromMs = 40;
inline constexpr std::int32_t kQvDropToMs = 10000;

// 0, or 30 (nothing filed) for a type above 15 or data above 4095 bytes, which the wire cannot carry;
// *copy (when given) receives the buffer's copy of the data.
int qv_DynEvents_AddLocal(int type, std::int32_t time, const std::uint8_t* data, int size, QV::IDynEventPlayer* player,
                          std::uint8_t** copy = nullptr);
int qv_DynEvents_AddLocalWithFlag(int type, std::int32_t time, const std::uint8_t* data, int size,
                                  QV::IDynEventPlayer* player, bool confirmed, std::uint8_t** copy = nullptr);
// An unconfirmed type-0 bounce event, played by the bounce player (none registered: dropped).
int qv_DynEvents_AddBounce(std::int32_t time, const std::uint8_t data[kQvBounceEventSize]);
void qv_DynEvents_SetBouncePlayer(QV::IDynEventPlayer* player);
int qv_DynEvents_AddHost(int type, std::int32_t time, const std::uint8_t* data, int size);
void qv_DynEvents_SetHostPlayer(QV::IDynEventPlayer* player);
// Local events of the time through their players, then host events through the host player.
void qv_DynEvents_PlayAt(std::int32_t time);
// Removes the unconfirmed local events stamped from t + 40 to t + 10000.
void qv_DynEvents_DropUnconfirmed(std::int32_t time);
void qv_DynEvents_ClearBuffers();
// The network dynamics switch: on while a network game runs; turning it off empties both buffers.
void qv_DynEvents_SetNetworkDynamics(bool on);
bool qv_DynEvents_NetworkDynamics();
qvTimedEventBuffer& qv_DynEvents_LocalBuffer();
qvTimedEventBuffer& qv_DynEvents_HostBuffer();

// The message body for the sender's time (time field and nine slots) in at most room bytes; its length,
// or 0 when no slot holds an event or it does not fit the work area.
int qv_DynEvents_EncodeHostEvents(std::int32_t time, std::uint8_t* out, int room);
// The full sender time from the 16-bit field and the receiver's estimate of the sender's time, with
// unsigned wrap-around.
std::int32_t qv_DynEvents_SenderTime(std::int16_t field, std::int32_t estimate);
// Merges a received message body of length bytes into the host buffer; ignored when the network
// dynamics switch is off or the sender is not a known peer. Stored or removed events lower the
// re-simulation time to their slot's time (through the physics' network services, which the network states
// fill). False when the body was cut short (earlier slots stay).
bool qv_DynEvents_OnHostEventsMessage(const std::uint8_t* body, int length, std::int32_t estimate, bool known_peer);
