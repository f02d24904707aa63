// qvAudioEmitter: a sound source owned by a game object (a ped's voice, a vehicle, the announcer). Eight
// voices, each playing one channel and holding a queue of up to eight sounds that play one after another,
// all placed at one point or following one lump. The owner holds the emitter by value, initialises it
// (which registers it with the audio system, whose update steps it every frame) and destroys it before
// its memory goes.
//
// References: a slot holds one reference on its channel, and each queue entry one on its buffer. A slot's
// channel is released by the update once it finished, when find-free-slot takes the slot, or by clear.
//
// Threads: the game and engine update thread only; the audio system's list lock guards only its
// registration.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

namespace QV {
class Lump;
}
struct qvSoundBuffer;
struct qvSoundChannel;
struct qvSoundDefinition;

inline constexpr int kQvAudioEmitter_Slots = 8;
inline constexpr int kQvAudioEmitter_QueueLength = 8;
inline constexpr int kQvAudioEmitter_NameField = 64;

// Placement modes: channels are not placed, placed at the fixed position, or follow the lump.
inline constexpr std::uint32_t kQvAudioEmitter_Unplaced = 0;
inline constexpr std::uint32_t kQvAudioEmitter_Fixed = 1;
inline constexpr std::uint32_t kQvAudioEmitter_Following = 2;

struct qvAudioEmitterQueueEntry {
    std::int32_t delayMs = 0;
    qvSoundBuffer* buffer = nullptr;  // one reference; null ends the queue
};

struct qvAudioEmitterSlot {
    qvSoundChannel* channel = nullptr;  // one reference; null while idle
    qvAudioEmitterQueueEntry queue[kQvAudioEmitter_QueueLength];  // packed from the first entry
};

struct qvAudioEmitter {
    char debugName[kQvAudioEmitter_NameField] = {};
    char attachedName[kQvAudioEmitter_NameField] = {};
    std::uint32_t mode = kQvAudioEmitter_Unplaced;
    QV::Lump* lump = nullptr;
    qvV3 position{0, 0, 0};
    qvAudioEmitterSlot slots[kQvAudioEmitter_Slots];
};

// Placement none, every slot idle, then registered with the audio system.
void qv_AudioEmitter_Init(qvAudioEmitter* emitter);
// Keeps at most 63 characters (a debug name only; null clears it).
void qv_AudioEmitter_SetDebugName(qvAudioEmitter* emitter, const char* name);
// Follows the lump, named after it, and every slot's channel follows it too. A null lump gives the name
// "NULL" and the following mode without a lump: nothing is moved and later sounds are not placed.
void qv_AudioEmitter_Attach(qvAudioEmitter* emitter, QV::Lump* lump);
// Fixed at the position; every slot's live channel stops following and is placed there.
void qv_AudioEmitter_SetPosition(qvAudioEmitter* emitter, const qvV3& position);
// The first slot with no channel and an empty queue; when all are busy slot 0 is taken over (its channel
// stopped unless finished, and released) and 0 returned.
int qv_AudioEmitter_FindFreeSlot(qvAudioEmitter* emitter);
// Plays the buffer in the slot (-1: a free slot), placed by the emitter's mode; the channel or null (no
// buffer, a slot outside 0..7, or no channel to be had). A channel still in the slot is stopped unless
// finished and released first.
qvSoundChannel* qv_AudioEmitter_PlayBufferInSlot(qvAudioEmitter* emitter, qvSoundBuffer* buffer, int slot);
// Plays at once in a slot without a channel (position -1), else queues the buffer with delay 0 (one
// reference) and gives its queue position. False with position 8 when the queue is full, for a slot
// outside 0..7, a null buffer or a play that got no channel; no reference is then kept.
bool qv_AudioEmitter_QueueSoundBuffer(qvAudioEmitter* emitter, qvSoundBuffer* buffer, int slot,
                                      int* position = nullptr);
// The definition's variation (-1: picked) queued in the slot, or with slot -1 in the first of slots 0..7
// that accepts it.
bool qv_AudioEmitter_QueueDefinition(qvAudioEmitter* emitter, qvSoundDefinition* definition, int variation,
                                     int slot);
// The same by the definition's name in the audio system's map; false for a name not in it.
bool qv_AudioEmitter_QueueByName(qvAudioEmitter* emitter, const char* name, int variation, int slot);
// Plays the definition in the slot (-1: a free slot): unplaced, at the emitter's position or on its lump.
// The channel (the slot holds a reference) or null. A channel still in the slot is stopped unless finished
// and released first.
qvSoundChannel* qv_AudioEmitter_PlayDefinition(qvAudioEmitter* emitter, qvSoundDefinition* definition, int slot);
qvSoundChannel* qv_AudioEmitter_PlayByName(qvAudioEmitter* emitter, const char* name, int slot);

// Any slot with a channel or a queued buffer.
bool qv_AudioEmitter_IsBusy(const qvAudioEmitter* emitter);
bool qv_AudioEmitter_IsSlotBusy(const qvAudioEmitter* emitter, int slot);
bool qv_AudioEmitter_SlotHasChannel(const qvAudioEmitter* emitter, int slot);
qvSoundChannel* qv_AudioEmitter_GetSlotChannel(const qvAudioEmitter* emitter, int slot);

// The audio update's step: finished channels released, queue delays run down, and the head of an idle
// slot's queue started once its delay ran out.
void qv_AudioEmitter_Update(qvAudioEmitter* emitter, std::int32_t frameMs);
// Every channel stopped (unless finished) and every reference dropped; the placement stays.
void qv_AudioEmitter_Clear(qvAudioEmitter* emitter);
// Unregistered; live channels stop following and are muted at once, then cleared.
void qv_AudioEmitter_Destroy(qvAudioEmitter* emitter);
