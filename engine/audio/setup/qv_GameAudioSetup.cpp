#include "engine/audio/setup/qv_GameAudioSetup.h"

#include "engine/audio/qv_SoundDefinition.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundChannel.h"

namespace {

qvGameAudioSetup* g_setup = nullptr;

// Every level a unit leaves at its full value.
constexpr std::int32_t kDefaultLevel = 32768;

}  // namespace

qvGameAudioSetup* qv_GameAudioSetup_Get() { return g_setup; }

qvGameAudioSetup::qvGameAudioSetup() : m_audio(qv_Audio_Get()) { g_setup = this; }

qvGameAudioSetup::~qvGameAudioSetup() {
    if (g_setup == this) g_setup = nullptr;
}

void qvGameAudioSetup::Update() {
    if (m_loadingProject) return;
    if (m_audio) qv_Audio_Update(m_audio);
    if (m_music.GetState() == QV::qvMusicPlayer::kPlaying) QV::qv_MusicPlayer_Update(&m_music);
    UpdateHook();
}

void qvGameAudioSetup::FillDefaultLevels(std::int32_t* levels, int count) const {
    for (int i = 0; i < count; ++i) levels[i] = kDefaultLevel;
}

void qvGameAudioSetup::CollectReverbProxies(std::vector<qvFMODProxy_Reverb*>*) const {}

qvSoundChannel* qvGameAudioSetup::PlaySoundByName(const char* name) const {
    qvSoundDefinition* definition = FindDefinition(name);
    return definition ? qv_SoundDefinition_Play(definition) : nullptr;
}

qvSoundChannel* qvGameAudioSetup::PlaySoundAtPoint(const char* name, const qvV3& point) const {
    return qv_SoundSet_PlayAtPoint(m_audio, name, point);
}

qvSoundChannel* qvGameAudioSetup::PlaySoundOnLump(const char* name, QV::Lump* lump) const {
    return qv_SoundSet_PlayOnLump(m_audio, name, lump);
}

qvSoundDefinition* qvGameAudioSetup::FindDefinition(const char* name) {
    return name ? qv_Audio_FindSoundDefinition(name) : nullptr;
}

qvSoundGroup* qvGameAudioSetup::FindSoundGroup(const char* name) { return name ? qv_Audio_FindSoundGroup(name) : nullptr; }
