/*
 * Keeps each player's talk state and moves received voice from a ring per player slot into a sound
 * that plays it. QueueVoice fills a ring; each Tick first counts the talk timers down and then,
 * while voice is active, drains the rings, starts a channel where none runs and restarts the
 * speaker's talk timer. When a channel ends, its callback frees the slot for a new one. Initialise
 * has to run before the transport can become ready, because it hands over pointers into this
 * object, and the destructor withdraws them.
 */
#include "engine/services/qv_GogVoiceChatService.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/audio/deferred/qv_AudioProxyLock.h"
#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/input/qv_ControlWrapper.h"
#include "engine/network/qv_DataDist.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/services/qv_GogTransport.h"
#include "engine/system/time/qv_Time.h"

namespace QV::PlatformDependentServices {
namespace {

constexpr std::uint32_t kLongCaptureBytes = 0x5800;
// At 16-bit mono this rate uses 22,050 bytes a second, so a full ring of 90,112 bytes holds about
// four seconds of speech.
constexpr float kVoiceFrequency = 11025.0f;

// The session's players that are not leaving, by slot (id) order.
template <class F>
void ForEachPlayer(F&& f) {
    const std::uint32_t used = qv_DataDist_GetUsedPlayerIds();
    for (int id = 0; id < kQvNetMaxPlayers; ++id) {
        // The mask has one bit per id, so ids must stay below 32 for the shift to be defined.
        if (!(used & (1u << id))) continue;
        NetworkPlayer* p = qv_DataDist_FindPlayer(id);
        if (p && !p->IsLeaving()) f(p);
    }
}

}  // namespace

std::uint32_t CGogVoiceChatService::Ring::Put(const std::uint8_t* data, std::uint32_t length) {
    // Bytes that don't fit are dropped, and the unread ones are never overwritten: with 90,000
    // bytes waiting, a packet of 200 adds 112. The subtraction relies on count never passing the
    // ring's size.
    const std::uint32_t n = std::min(length, kVoiceRingBytes - count);
    for (std::uint32_t i = 0; i < n; ++i) {
        bytes[write] = data[i];
        write = (write + 1) % kVoiceRingBytes;
    }
    count += n;
    return n;
}

CGogVoiceChatService::~CGogVoiceChatService() {
    // The transport holds raw pointers to m_staging and m_slots, so they are withdrawn before the
    // members die; from then on it answers "not ready". An instance that was never initialised
    // leaves the published values alone.
    if (m_published) qv_GogTransport_SetVoice(nullptr, 0, -1.0f, nullptr);
    for (PlaybackSlot& slot : m_slots) {
        if (slot.channel) {
            // The callback goes first: OnChannelEnd would otherwise be able to release the
            // reference that is released below.
            qv_SoundChannel_SetEndCallback(slot.channel, nullptr, nullptr);
            if (!qv_SoundChannel_IsFinished(slot.channel)) qv_SoundChannel_Stop(slot.channel);
            qv_SoundChannel_Release(slot.channel);
            slot.channel = nullptr;
        }
        if (slot.sound) {
            // The user sound belongs to this service: the audio system keeps no map entry for it.
            if (slot.sound->sound) {
                qvAudioProxyLock lock;
                slot.sound->sound->Release();
            }
            delete slot.sound;
            slot.sound = nullptr;
        }
    }
}

int CGogVoiceChatService::Initialise() {
    std::fill(m_staging.begin(), m_staging.end(), 0);
    qvSoundGroup* group = qv_Audio_Get() ? qv_Audio_FindSoundGroup("voice") : nullptr;
    for (int i = 0; i < kVoiceSlots; ++i) {
        PlaybackSlot& slot = m_slots[i];
        slot.ring = Ring{};
        slot.channel = nullptr;
        slot.writePosition = 0;
        slot.owner = this;
        slot.index = i;
        // A sound from an earlier call is kept. Without an audio system the slot simply has no
        // sound, which Playback allows for.
        if (!slot.sound && qv_Audio_Get()) {
            char name[32];
            std::snprintf(name, sizeof name, "VoiceChat_%d", i);
            slot.sound = qv_Audio_CreateUserSoundBuffer(name);
            if (slot.sound) slot.sound->group = group;
        }
    }
    // Published even when no sound could be made, since game packets also wait for these values.
    qv_GogTransport_SetVoice(m_staging.data(), kVoiceStagingBytes, kVoiceTransportRate, m_slots);
    m_published = true;
    return 0;
}

void CGogVoiceChatService::OnPlayerJoined(NetworkPlayer* player) {
    if (!player) return;
    if (player->IsLocal()) {
        player->captureBuffer.assign(m_shortBuffer ? kVoiceShortCaptureBytes : kLongCaptureBytes, 0);
        player->capturedBytes = 0;
        StartCapture();
    }
    player->voiceEnabled = true;
}

void CGogVoiceChatService::OnPlayerLeft(NetworkPlayer* player) {
    if (!player) return;
    // Clearing the flag ends playback and the send total for every slot, not just this player's.
    if (player->IsLocal()) m_voiceActive = false;
    player->voiceEnabled = false;
}

void CGogVoiceChatService::ProcessIncoming(void* transportContext) {
    // The cast is unchecked: the context must be a qvNetPacket. ReceiveMessage overwrites it with
    // the next game packet and consumes voice packets on the way.
    if (transportContext && IsTransportReady()) ReceiveMessage(static_cast<qvNetPacket*>(transportContext));
}

bool CGogVoiceChatService::IsPlayerTalking(const NetworkPlayer* player) const {
    // Judged by the decaying level, not by the talk timer that Playback sets.
    return player && player->voiceCapable && player->talkLevel > 0.0f;
}

bool CGogVoiceChatService::IsPlayerVoiceCapable(const NetworkPlayer* player) const {
    return player && player->voiceCapable;
}

void CGogVoiceChatService::SetPushToTalk(int device, int action) {
    m_pushDevice = device;
    m_pushAction = action;
    m_pushToTalk = true;
}

NetworkPlayer* CGogVoiceChatService::SetPlayerMuted(NetworkPlayer* player, bool muted) {
    if (player) player->voiceMuted = muted;
    return player;
}

bool CGogVoiceChatService::IsPlayerMuted(const NetworkPlayer* player) const { return player && player->voiceMuted; }

void CGogVoiceChatService::SetTalkTimer(NetworkPlayer* player, std::int32_t ms) {
    if (!player) return;
    const bool wasTalking = player->talkTimerMs > 0;
    // A change is noted just when talking starts or stops: 0 to 1000 and 400 to 0 count, 700 to
    // 1000 doesn't.
    if (wasTalking != (ms > 0)) player->NotePropertyChanged();
    player->talkTimerMs = ms;
}

// Returns the bytes accepted, which may be fewer than length when the ring is nearly full, and 0
// for a bad slot or null data.
std::uint32_t CGogVoiceChatService::QueueVoice(int slot, const std::uint8_t* data, std::uint32_t length) {
    if (slot < 0 || slot >= kVoiceSlots || !data) return 0;
    return m_slots[slot].ring.Put(data, length);
}

void CGogVoiceChatService::Tick() { TickTimers(qv_Time_GetFrameDeltaMs()); }

void CGogVoiceChatService::TickTimers(std::int32_t frameMs) {
    if (qv_DataDist_GetState() == kQvNetStateInSession) {
        ForEachPlayer([frameMs](NetworkPlayer* p) {
            // The level falls by 1.0 a second, 0.016 for a 16 ms frame. It may end slightly below
            // zero, which still reads as silent.
            if (p->talkLevel > 0.0f) p->talkLevel -= static_cast<float>(frameMs) / 1000.0f;
            if (p->talkTimerMs > 0) {
                p->talkTimerMs -= frameMs;
                // Noted once per run-out: from 1000 in 16 ms frames the timer reaches -8 on the
                // 63rd, and later frames skip it.
                if (p->talkTimerMs <= 0) p->NotePropertyChanged();
            }
        });
    }
    if (!m_voiceActive) return;
    Playback();
    m_pendingSend = 0;
    ForEachPlayer([this](NetworkPlayer* p) {
        if (!p->IsLocal() || p->voiceMuted || p->captureBuffer.empty()) return;
        if (m_pushToTalk && !qv_GetControlWrapper()->IsActionDown(m_pushAction, m_pushDevice)) return;
        m_pendingSend += p->capturedBytes;
    });
    // Nothing captures voice, so there is never any to send.
}

void CGogVoiceChatService::Playback() {
    for (int i = 0; i < kVoiceSlots; ++i) {
        PlaybackSlot& slot = m_slots[i];
        if (slot.ring.count == 0) continue;
        // No channel means that playback has ended or not begun, so new data starts at the front
        // of the sound.
        if (!slot.channel) slot.writePosition = 0;
        // The sound takes what fits before its end; the ring gives at most that.
        const std::uint32_t room = kVoiceRingBytes - std::min(slot.writePosition, kVoiceRingBytes);
        // With the write position at 90,000 there is room for 112 bytes; of 500 waiting, 388 stay
        // in the ring.
        const std::uint32_t taken = std::min(room, slot.ring.count);
        const std::uint32_t untilEnd = std::min(taken, kVoiceRingBytes - slot.ring.read);
        if (slot.sound && untilEnd > 0) {
            qv_SoundBuffer_WriteVoiceData(slot.sound, slot.channel, slot.ring.bytes.data() + slot.ring.read, untilEnd,
                                          slot.writePosition);
        }
        slot.writePosition += untilEnd;
        slot.ring.read = (slot.ring.read + taken) % kVoiceRingBytes;
        slot.ring.count -= taken;
        // The channel is made after the write above, so it starts with voice already in the sound.
        if (!slot.channel && slot.sound) {
            slot.channel = qv_SoundBuffer_CreateChannel(slot.sound, slot.sound->group);
            if (slot.channel) {
                // This reference is given back by OnChannelEnd or, if the channel is still held
                // then, by the destructor.
                qv_SoundChannel_AddRef(slot.channel);
                qv_SoundChannel_SetEndCallback(slot.channel, &CGogVoiceChatService::OnChannelEnd, &slot);
                qv_SoundChannel_SetBaseFrequency(slot.channel, kVoiceFrequency);
                qv_SoundChannel_SetVolume(slot.channel, 1.0f);
                qv_SoundChannel_Play(slot.channel);
                slot.writePosition = 0;
            }
        }
        // The slot index doubles as the player id, so slot 2 marks player 2 as talking.
        if (NetworkPlayer* p = qv_DataDist_FindPlayer(i)) SetTalkTimer(p, kVoiceTalkMs);
    }
}

void CGogVoiceChatService::OnChannelEnd(qvSoundChannel*, void* user) {
    auto* slot = static_cast<PlaybackSlot*>(user);
    if (!slot || !slot->owner) return;
    qvSoundChannel* channel = slot->channel;
    // Cleared before the release, so the slot never points at a channel it no longer holds; the
    // next Playback with data creates another.
    slot->channel = nullptr;
    if (channel) qv_SoundChannel_Release(channel);
    if (NetworkPlayer* p = qv_DataDist_FindPlayer(slot->index)) slot->owner->SetTalkTimer(p, 0);
}

}  // namespace QV::PlatformDependentServices
