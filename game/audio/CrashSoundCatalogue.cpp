/*
 * Plays crash sound levels and hands each one out as a counted wrapper over its channel. The
 * settings come from a block that an earlier level lookup has filled, so the lookup must run
 * before Play. Each new wrapper goes into the held set, and taking it out of that set decides who
 * drops the audio's reference: the channel's end callback, or the destructor for the sounds still
 * there.
 */
#include "game/audio/CrashSoundCatalogue.h"

#include <atomic>

#include "engine/audio/system/qv_SoundChannel.h"
#include "game/audio/CrashSoundsDefinition.h"
#include "game/audio/CrashSoundsXMLHandler.h"

class CCrashSoundChannel final : public ICrashSound {
public:
    // Holds a channel reference, and one reference of its own for the audio until the channel ends.
    CCrashSoundChannel(qvSoundChannel* channel, CCrashSoundCatalogue* catalogue) : m_channel(channel), m_catalogue(catalogue) {
        qv_SoundChannel_AddRef(m_channel);
        qv_SoundChannel_SetEndCallback(m_channel, &CCrashSoundChannel::Ended, this);
    }

    // Relaxed order is enough, because a caller can only add a reference while one is already
    // held.
    void AddRef() override { m_references.fetch_add(1, std::memory_order_relaxed); }
    void Release() override {
        if (m_references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        // The callback goes first: the channel may outlive this wrapper, and a later end would
        // then call into deleted memory.
        qv_SoundChannel_SetEndCallback(m_channel, nullptr, nullptr);
        qv_SoundChannel_Release(m_channel);
        delete this;
    }
    bool IsFinished() const override { return qv_SoundChannel_IsFinished(m_channel); }
    void Stop() override { qv_SoundChannel_Stop(m_channel); }
    void SetVolume(float volume) override { qv_SoundChannel_SetVolume(m_channel, volume); }
    void SetPitch(float pitch) override { qv_SoundChannel_SetPitch(m_channel, pitch); }
    // The catalogue goes before the channel ended: no end may reach it, and the audio's reference goes.
    void DropAudioHold() {
        qv_SoundChannel_SetEndCallback(m_channel, nullptr, nullptr);
        Release();
    }

private:
    ~CCrashSoundChannel() = default;
    // The set gives each wrapper up once, so the audio's reference is dropped once. The Release
    // may delete self, so nothing may touch it afterwards.
    static void Ended(qvSoundChannel* /*channel*/, void* user) {
        auto* self = static_cast<CCrashSoundChannel*>(user);
        if (self->m_catalogue->TakeAudioHold(self)) self->Release();
    }

    qvSoundChannel* m_channel;
    CCrashSoundCatalogue* m_catalogue;
    std::atomic<int> m_references{1};
};

CCrashSoundCatalogue::~CCrashSoundCatalogue() {
    std::unordered_set<CCrashSoundChannel*> held;
    {
        // The set is emptied under the lock, but the references are dropped outside it:
        // TakeAudioHold takes the same non-recursive mutex.
        std::lock_guard<std::mutex> hold(m_lock);
        held.swap(m_audioHeld);
    }
    for (CCrashSoundChannel* sound : held) sound->DropAudioHold();
}

std::size_t CCrashSoundCatalogue::GetAudioHeldCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_audioHeld.size();
}

bool CCrashSoundCatalogue::TakeAudioHold(CCrashSoundChannel* sound) {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_audioHeld.erase(sound) != 0;
}

ICrashSoundsDefinition* CCrashSoundCatalogue::CreateDefinition(const std::string& folder) {
    return new CCrashSoundsDefinition(folder);
}

int CCrashSoundCatalogue::Parse(ICrashSoundsDefinition* definition, const std::string& path, const char* text,
                                std::size_t size) {
    // The cast is unchecked: the definition must be one that CreateDefinition made.
    return CrashSounds_ParseInto(static_cast<CCrashSoundsDefinition*>(definition), path, text, size);
}

ICrashSound* CCrashSoundCatalogue::Play(ICrashSoundsLevel* level, QV::Lump* lump, const qvV3& world_point, float volume,
                                        const CrashSoundParameterBlock& parameters) {
    if (!level) return nullptr;
    // A copy, because the level and the sample fold their own settings into it while the caller's
    // block stays as the lookup left it.
    qvChannelSettings settings = *CrashSounds_SettingsIn(&parameters);
    qvSoundChannel* channel =
        static_cast<CCrashSoundsLevelDefinition*>(level)->Play(lump, lump ? nullptr : &world_point, volume, settings);
    if (!channel) return nullptr;
    // The count starts at 1, which is the audio's reference. The returned pointer carries none for
    // the caller, who must AddRef to keep it.
    auto* sound = new CCrashSoundChannel(channel, this);
    std::lock_guard<std::mutex> hold(m_lock);
    m_audioHeld.insert(sound);
    return sound;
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
