#include "engine/audio/system/qv_SoundGroup.h"

#include "engine/audio/proxies/qv_FMODProxy.h"

void qv_SoundGroup_SetSettings(qvSoundGroup* group, const qvSoundGroupSettings& settings) {
    group->settings = settings.channel;
    if (settings.groupPitch.has) qv_SoundGroup_SetPitch(group, settings.groupPitch.value);
    if (settings.groupVolume.has) qv_SoundGroup_SetVolume(group, settings.groupVolume.value);
}

void qv_SoundGroup_SetPitch(qvSoundGroup* group, float pitch) {
    group->groupPitch.has = 1;
    group->groupPitch.value = pitch;
    if (group->proxy) group->proxy->SetPitch(pitch);
}

void qv_SoundGroup_SetVolume(qvSoundGroup* group, float volume) {
    group->groupVolume.has = 1;
    group->groupVolume.value = volume;
    if (group->proxy) group->proxy->SetVolume(volume);
}

void qv_SoundGroup_CombineSettings(const qvSoundGroup* group, qvSoundParams& settings) {
    settings.Combine(group->settings);
}

void qv_SoundGroup_SetEventHost(qvSoundGroup* group) { group->eventHost = 1; }

void qv_SoundGroup_Mute(qvSoundGroup* group) {
    if (group->proxy) group->proxy->SetMute(true);
}
void qv_SoundGroup_Unmute(qvSoundGroup* group) {
    if (group->proxy) group->proxy->SetMute(false);
}
void qv_SoundGroup_Stop(qvSoundGroup* group) {
    if (group->proxy) group->proxy->Stop();
}
void qv_SoundGroup_Pause(qvSoundGroup* group) {
    if (group->proxy) group->proxy->SetPaused(true);
}
void qv_SoundGroup_Resume(qvSoundGroup* group) {
    if (group->proxy) group->proxy->SetPaused(false);
}
bool qv_SoundGroup_IsPaused(const qvSoundGroup* group) { return group->proxy && group->proxy->GetPaused(); }
void qv_SoundGroup_AddDSP(qvSoundGroup* group, qvFMODProxy_DSP* dsp) {
    if (group->proxy && dsp) group->proxy->AddDSP(dsp);
}
