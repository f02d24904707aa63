#include "engine/audio/system/qv_AudioEmitter.h"

#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/system/diag/qv_Assert.h"

#include <cstdio>

namespace {

bool ValidSlot(int slot) { return slot >= 0 && slot < kQvAudioEmitter_Slots; }

void CopyName(char (&field)[kQvAudioEmitter_NameField], const char* name) {
    std::snprintf(field, sizeof field, "%s", name ? name : "");
}

// Stops the slot's channel unless it finished and drops the slot's reference. A stopped channel stays in
// the channel list until its end arrives; it stops following too, so it never reads a lump its owner may
// free in the meantime.
void DropChannel(qvAudioEmitterSlot& slot) {
    qvSoundChannel* channel = slot.channel;
    if (!channel) return;
    slot.channel = nullptr;
    if (!qv_SoundChannel_IsFinished(channel)) channel->followed = nullptr;
    qv_SoundChannel_Stop(channel);
    qv_SoundChannel_Release(channel);
}

void PlaceByMode(const qvAudioEmitter* emitter, qvSoundChannel* channel) {
    if (emitter->mode == kQvAudioEmitter_Fixed) qv_SoundChannel_SetPosition(channel, emitter->position);
    else if (emitter->mode == kQvAudioEmitter_Following) qv_SoundChannel_FollowLump(channel, emitter->lump);
}

int ResolveSlot(qvAudioEmitter* emitter, int slot) {
    return slot == -1 ? qv_AudioEmitter_FindFreeSlot(emitter) : slot;
}

}  // namespace

void qv_AudioEmitter_Init(qvAudioEmitter* emitter) {
    QV_ASSERT_MSG(emitter, "an emitter to work on");
    emitter->mode = kQvAudioEmitter_Unplaced;
    emitter->lump = nullptr;
    emitter->position = qvV3{0, 0, 0};
    for (qvAudioEmitterSlot& slot : emitter->slots) slot = qvAudioEmitterSlot{};
    qv_Audio_AddEmitter(emitter);
}

void qv_AudioEmitter_SetDebugName(qvAudioEmitter* emitter, const char* name) { CopyName(emitter->debugName, name); }

namespace {

void AttachSlots(qvAudioEmitter* emitter, QV::Lump* lump) {
    emitter->mode = kQvAudioEmitter_Following;
    emitter->lump = lump;
    CopyName(emitter->attachedName, lump ? lump->GetName() : "NULL");
    if (!lump) return;
    for (qvAudioEmitterSlot& slot : emitter->slots)
        if (slot.channel) qv_SoundChannel_FollowLump(slot.channel, lump);
}

}  // namespace

void qv_AudioEmitter_Attach(qvAudioEmitter* emitter, QV::Lump* lump) {
    QV_ASSERT_MSG(emitter, "an emitter to work on");
    // A vehicle attaches its emitter at its run's set-up, on a set-up job, while the main thread's audio
    // update may step the emitter: the update's lock keeps them apart, as for clear and destroy.
    if (qvAudioSystem* audio = qv_Audio_Get()) {
        qvLockGuard<qvRecursiveMutex> lock(audio->listLock);
        AttachSlots(emitter, lump);
        return;
    }
    AttachSlots(emitter, lump);
}

void qv_AudioEmitter_SetPosition(qvAudioEmitter* emitter, const qvV3& position) {
    QV_ASSERT_MSG(emitter, "an emitter to work on");
    emitter->mode = kQvAudioEmitter_Fixed;
    emitter->position = position;
    // Placing a finished channel does nothing, so only live ones move.
    for (qvAudioEmitterSlot& slot : emitter->slots)
        if (slot.channel) qv_SoundChannel_SetPosition(slot.channel, position);
}

int qv_AudioEmitter_FindFreeSlot(qvAudioEmitter* emitter) {
    QV_ASSERT_MSG(emitter, "an emitter to work on");
    for (int i = 0; i < kQvAudioEmitter_Slots; ++i) {
        const qvAudioEmitterSlot& slot = emitter->slots[i];
        if (!slot.channel && !slot.queue[0].buffer) return i;
    }
    // Every voice is busy: the oldest slot gives way. Its queue stays for the update to play.
    DropChannel(emitter->slots[0]);
    return 0;
}

qvSoundChannel* qv_AudioEmitter_PlayBufferInSlot(qvAudioEmitter* emitter, qvSoundBuffer* buffer, int slot) {
    if (!buffer) return nullptr;
    slot = ResolveSlot(emitter, slot);
    if (!ValidSlot(slot)) return nullptr;
    qvSoundChannel* channel = qv_SoundBuffer_CreateChannel(buffer, nullptr);
    if (!channel) return nullptr;
    // A channel the caller left in an explicitly named slot would otherwise lose its reference for good.
    DropChannel(emitter->slots[slot]);
    emitter->slots[slot].channel = channel;
    PlaceByMode(emitter, channel);
    qv_SoundChannel_AddRef(channel);
    qv_SoundChannel_Play(channel);
    return channel;
}

bool qv_AudioEmitter_QueueSoundBuffer(qvAudioEmitter* emitter, qvSoundBuffer* buffer, int slot, int* position) {
    int where = kQvAudioEmitter_QueueLength;
    bool accepted = false;
    if (buffer && ValidSlot(slot)) {
        qvAudioEmitterSlot& s = emitter->slots[slot];
        if (!s.channel) {
            accepted = qv_AudioEmitter_PlayBufferInSlot(emitter, buffer, slot) != nullptr;
            if (accepted) where = -1;
        } else {
            for (int i = 0; i < kQvAudioEmitter_QueueLength; ++i) {
                if (s.queue[i].buffer) continue;
                s.queue[i] = {0, buffer};
                qv_SoundBuffer_AddRef(buffer);
                where = i;
                accepted = true;
                break;
            }
        }
    }
    if (position) *position = where;
    return accepted;
}

bool qv_AudioEmitter_QueueDefinition(qvAudioEmitter* emitter, qvSoundDefinition* definition, int variation,
                                     int slot) {
    if (!definition) return false;
    qvSoundBuffer* buffer = qv_SoundDefinition_GetVariation(definition, variation);
    if (!buffer) return false;
    if (slot != -1) return qv_AudioEmitter_QueueSoundBuffer(emitter, buffer, slot);
    for (int i = 0; i < kQvAudioEmitter_Slots; ++i)
        if (qv_AudioEmitter_QueueSoundBuffer(emitter, buffer, i)) return true;
    return false;
}

bool qv_AudioEmitter_QueueByName(qvAudioEmitter* emitter, const char* name, int variation, int slot) {
    return qv_AudioEmitter_QueueDefinition(emitter, qv_Audio_FindSoundDefinition(name), variation, slot);
}

qvSoundChannel* qv_AudioEmitter_PlayDefinition(qvAudioEmitter* emitter, qvSoundDefinition* definition, int slot) {
    if (!definition) return nullptr;
    slot = ResolveSlot(emitter, slot);
    if (!ValidSlot(slot)) return nullptr;
    qvSoundChannel* channel = nullptr;
    if (emitter->mode == kQvAudioEmitter_Fixed) channel = qv_SoundDefinition_PlayAtPoint(definition, emitter->position);
    else if (emitter->mode == kQvAudioEmitter_Following) channel = qv_SoundDefinition_PlayOnLump(definition, emitter->lump);
    else channel = qv_SoundDefinition_Play(definition);
    // A channel the caller left in an explicitly named slot is stopped and released, never leaked.
    DropChannel(emitter->slots[slot]);
    emitter->slots[slot].channel = channel;
    if (channel) qv_SoundChannel_AddRef(channel);
    return channel;
}

qvSoundChannel* qv_AudioEmitter_PlayByName(qvAudioEmitter* emitter, const char* name, int slot) {
    return qv_AudioEmitter_PlayDefinition(emitter, qv_Audio_FindSoundDefinition(name), slot);
}

bool qv_AudioEmitter_IsSlotBusy(const qvAudioEmitter* emitter, int slot) {
    QV_ASSERT_MSG(emitter, "an emitter to work on");
    if (!ValidSlot(slot)) return false;
    const qvAudioEmitterSlot& s = emitter->slots[slot];
    return s.channel || s.queue[0].buffer;
}

bool qv_AudioEmitter_IsBusy(const qvAudioEmitter* emitter) {
    for (int i = 0; i < kQvAudioEmitter_Slots; ++i)
        if (qv_AudioEmitter_IsSlotBusy(emitter, i)) return true;
    return false;
}

bool qv_AudioEmitter_SlotHasChannel(const qvAudioEmitter* emitter, int slot) {
    QV_ASSERT_MSG(emitter, "an emitter to work on");
    return ValidSlot(slot) && emitter->slots[slot].channel;
}

qvSoundChannel* qv_AudioEmitter_GetSlotChannel(const qvAudioEmitter* emitter, int slot) {
    QV_ASSERT_MSG(emitter, "an emitter to work on");
    return ValidSlot(slot) ? emitter->slots[slot].channel : nullptr;
}

void qv_AudioEmitter_Update(qvAudioEmitter* emitter, std::int32_t frameMs) {
    QV_ASSERT_MSG(emitter, "an emitter to work on");
    for (int i = 0; i < kQvAudioEmitter_Slots; ++i) {
        qvAudioEmitterSlot& slot = emitter->slots[i];
        if (slot.channel && qv_SoundChannel_IsFinished(slot.channel)) {
            qv_SoundChannel_Release(slot.channel);
            slot.channel = nullptr;
        }
        if (!slot.queue[0].buffer) continue;
        for (qvAudioEmitterQueueEntry& entry : slot.queue) {
            if (!entry.buffer) break;
            entry.delayMs -= frameMs;
        }
        if (slot.channel || slot.queue[0].delayMs > 0) continue;
        qvSoundBuffer* head = slot.queue[0].buffer;
        for (int q = 0; q + 1 < kQvAudioEmitter_QueueLength; ++q) slot.queue[q] = slot.queue[q + 1];
        slot.queue[kQvAudioEmitter_QueueLength - 1] = {};
        qv_AudioEmitter_PlayBufferInSlot(emitter, head, i);
        qv_SoundBuffer_Release(head);  // the channel holds its own reference by now
    }
}

namespace {

void ClearSlots(qvAudioEmitter* emitter) {
    for (qvAudioEmitterSlot& slot : emitter->slots) {
        DropChannel(slot);
        for (qvAudioEmitterQueueEntry& entry : slot.queue) {
            if (!entry.buffer) break;
            qv_SoundBuffer_Release(entry.buffer);
        }
        slot = qvAudioEmitterSlot{};
    }
}

void DestroySlots(qvAudioEmitter* emitter) {
    qv_Audio_RemoveEmitter(emitter);
    for (qvAudioEmitterSlot& slot : emitter->slots) {
        if (!slot.channel) continue;
        slot.channel->followed = nullptr;
        qv_SoundChannel_SetMute(slot.channel, true);
    }
    ClearSlots(emitter);
}

}  // namespace

// An owner that goes on a set-up job (a race's cars at its clean-up) clears or destroys its emitter while
// the main thread's audio update may be stepping it: the update holds the audio lists' lock throughout, so
// these take it too (it is recursive: the update's own calls are fine).
void qv_AudioEmitter_Clear(qvAudioEmitter* emitter) {
    QV_ASSERT_MSG(emitter, "an emitter to work on");
    if (qvAudioSystem* audio = qv_Audio_Get()) {
        qvLockGuard<qvRecursiveMutex> lock(audio->listLock);
        ClearSlots(emitter);
        return;
    }
    ClearSlots(emitter);
}

void qv_AudioEmitter_Destroy(qvAudioEmitter* emitter) {
    QV_ASSERT_MSG(emitter, "an emitter to work on");
    if (qvAudioSystem* audio = qv_Audio_Get()) {
        qvLockGuard<qvRecursiveMutex> lock(audio->listLock);
        DestroySlots(emitter);
        return;
    }
    DestroySlots(emitter);
}
