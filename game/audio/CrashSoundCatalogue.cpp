#include "game/audio/CrashSoundCatalogue.h"

#include <atomic>

#include "engine/audio/system/qv_SoundChannel.h"
#include "game/audio/CrashSoundsDefinition.h"
#include "game/audio/CrashSoundsXMLHandler.h"

namespace {

class CCrashSoundChannel final : public ICrashSound {
public:
    // Holds a channel reference, and one reference of its own for the audio until the channel ends.
    explicit CCrashSoundChannel(qvSoundChannel* channel) : m_channel(channel) {
        qv_SoundChannel_AddRef(m_channel);
        qv_SoundChannel_SetEndCallback(m_channel, &CCrashSoundChannel::Ended, this);
    }

    void AddRef() override { m_references.fetch_add(1, std::memory_order_relaxed); }
    void Release() override {
        if (m_references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        qv_SoundChannel_SetEndCallback(m_channel, nullptr, nullptr);
        qv_SoundChannel_Release(m_channel);
        delete this;
    }
    bool IsFinished() const override { return qv_SoundChannel_IsFinished(m_channel); }
    void Stop() override { qv_SoundChannel_Stop(m_channel); }
    void SetVolume(float volume) override { qv_SoundChannel_SetVolume(m_channel, volume); }
    void SetPitch(float pitch) override { qv_SoundChannel_SetPitch(m_channel, pitch); }

private:
    ~CCrashSoundChannel() = default;
    static void Ended(qvSoundChannel* /*channel*/, void* user) { static_cast<CCrashSoundChannel*>(user)->Release(); }

    qvSoundChannel* m_channel;
    std::atomic<int> m_references{1};
};

}  // namespace

ICrashSoundsDefinition* CCrashSoundCatalogue::CreateDefinition(const std::string& folder) {
    return new CCrashSoundsDefinition(folder);
}

int CCrashSoundCatalogue::Parse(ICrashSoundsDefinition* definition, const std::string& path, const char* text,
                                std::size_t size) {
    return CrashSounds_ParseInto(static_cast<CCrashSoundsDefinition*>(definition), path, text, size);
}

ICrashSound* CCrashSoundCatalogue::Play(ICrashSoundsLevel* level, QV::Lump* lump, const qvV3& world_point, float volume,
                                        const CrashSoundParameterBlock& parameters) {
    if (!level) return nullptr;
    qvChannelSettings settings = *CrashSounds_SettingsIn(&parameters);
    qvSoundChannel* channel =
        static_cast<CCrashSoundsLevelDefinition*>(level)->Play(lump, lump ? nullptr : &world_point, volume, settings);
    return channel ? new CCrashSoundChannel(channel) : nullptr;
}

void CCrashSoundCatalogue::RecordAttach(ICrashSound* sound, QV::Lump* lump) {
    // Crash sound channels carry no replay flag, so no level asks for its placing to be filed.
    (void)sound, (void)lump;
}

void CCrashSoundCatalogue::SetDiagnostics(bool on) {
    if (on) CrashSoundDiagnostics_SwitchOn();
    else CrashSoundDiagnostics_SwitchOff();
}

bool CCrashSoundCatalogue::AreDiagnosticsOn() const { return CrashSoundDiagnostics_IsOn(); }
