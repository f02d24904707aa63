// CGogVoiceChatService: the voice chat of the platform's online races, in provider slot 5 (from the
// configuration node "voice_chat_service").
//
// What runs: the players' talk state (a talk timer in milliseconds that marks "player_property_changed"
// when it runs out, and a decaying talk level), their mute flags, the push-to-talk setting, and the
// playback machinery: six slots, one per remote player slot 0-5, each with a streaming user sound
// "VoiceChat_%d" (16-bit mono, 11,025 Hz) in the "voice" group and a 90,112-byte ring of received voice.
// At start-up the service publishes its 22,528-byte staging buffer and its playback slots to the platform
// transport, which only then is ready to carry packets.
//
// Nothing turns the voice path on: capture is empty, the voice-active flag is never set (so Tick runs only
// the talk timers), and there is no voice to send.
//
// Threads: main thread. Sound writes and channel stops go through the audio system's own calls.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/services/qv_PlatformService.h"

struct qvSoundBuffer;
struct qvSoundChannel;
struct qvSoundGroup;

namespace QV::PlatformDependentServices {

inline constexpr int kVoiceSlots = 6;
inline constexpr std::uint32_t kVoiceRingBytes = 0x16000;
inline constexpr std::uint32_t kVoiceStagingBytes = 0x5800;
inline constexpr std::uint32_t kVoiceShortCaptureBytes = 8192;
inline constexpr std::int32_t kVoiceTalkMs = 1000;
inline constexpr float kVoiceTransportRate = 0.1f;

class CGogVoiceChatService final : public VoiceChatService {
public:
    struct Ring {
        std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kVoiceRingBytes, 0);
        std::uint32_t read = 0;
        std::uint32_t write = 0;
        std::uint32_t count = 0;
        // Appends what fits; the bytes appended.
        std::uint32_t Put(const std::uint8_t* data, std::uint32_t length);
    };
    struct PlaybackSlot {
        qvSoundBuffer* sound = nullptr;
        qvSoundChannel* channel = nullptr;
        std::uint32_t writePosition = 0;
        Ring ring;
        CGogVoiceChatService* owner = nullptr;  // the channel end's context
        int index = 0;
    };

    using VoiceChatService::VoiceChatService;
    ~CGogVoiceChatService() override;

    int Initialise() override;
    void OnPlayerJoined(NetworkPlayer* player) override;
    void OnPlayerLeft(NetworkPlayer* player) override;
    void ProcessIncoming(void* transportContext) override;
    void Tick() override;
    bool IsVoiceActive() const override { return m_voiceActive; }
    bool IsPlayerTalking(const NetworkPlayer* player) const override;
    bool IsPlayerVoiceCapable(const NetworkPlayer* player) const override;
    void SetPushToTalk(int device, int action) override;
    void ClearPushToTalk() override { m_pushToTalk = false; }
    NetworkPlayer* SetPlayerMuted(NetworkPlayer* player, bool muted) override;
    bool IsPlayerMuted(const NetworkPlayer* player) const override;

    // The talk timers and levels by the frame time, then (with voice active) playback; exposed for Tick.
    void TickTimers(std::int32_t frameMs);
    // Voice data for a slot's ring (the transport's voice handler would give it).
    std::uint32_t QueueVoice(int slot, const std::uint8_t* data, std::uint32_t length);
    void SetVoiceActive(bool active) { m_voiceActive = active; }
    std::uint32_t GetPendingSendTotal() const { return m_pendingSend; }
    bool IsPushToTalkSet() const { return m_pushToTalk; }
    const PlaybackSlot& Slot(int i) const { return m_slots[i]; }
    bool UsesShortBuffer() const { return m_shortBuffer; }

private:
    static void OnChannelEnd(qvSoundChannel* channel, void* user);
    void Playback();
    void SetTalkTimer(NetworkPlayer* player, std::int32_t ms);

    bool m_shortBuffer = true;
    bool m_voiceActive = false;
    std::uint32_t m_pendingSend = 0;
    std::vector<std::uint8_t> m_staging = std::vector<std::uint8_t>(kVoiceStagingBytes, 0);
    PlaybackSlot m_slots[kVoiceSlots];
    bool m_pushToTalk = false;
    int m_pushDevice = -1;
    int m_pushAction = 0;
    bool m_published = false;
};

}  // namespace QV::PlatformDependentServices
