/*
 * Keeps a group's settings in two parts: channel settings, which are only stored here and merged
 * on request, and the group's own pitch and volume, which are stored and also sent to the proxy.
 * Mute, pause, stop and effects go to the proxy alone, so they leave no trace in the group and are
 * not written to Lua. Without a proxy the stored values still change, but nothing is sent.
 */
#include "engine/audio/system/qv_SoundGroup.h"

#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/proxies/qv_FMODProxy_EventSystem.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/system/diag/qv_Assert.h"

void qv_SoundGroup_SetSettings(qvSoundGroup* group, const qvSoundGroupSettings& settings) {
    QV_ASSERT_MSG(group, "qv_SoundGroup_SetSettings needs its group");
    // The channel settings are replaced whole, while the group's pitch and volume change only if
    // set: passing just a volume of 0.5 keeps the earlier pitch.
    group->settings = settings.channel;
    if (settings.groupPitch.has) qv_SoundGroup_SetPitch(group, settings.groupPitch.value);
    if (settings.groupVolume.has) qv_SoundGroup_SetVolume(group, settings.groupVolume.value);
}

void qv_SoundGroup_SetPitch(qvSoundGroup* group, float pitch) {
    QV_ASSERT_MSG(group, "qv_SoundGroup_SetPitch needs its group");
    // The flag makes the value part of what qv_SoundGroup_WriteLua writes out.
    group->groupPitch.has = 1;
    group->groupPitch.value = pitch;
    if (group->proxy) group->proxy->SetPitch(pitch);
}

void qv_SoundGroup_SetVolume(qvSoundGroup* group, float volume) {
    QV_ASSERT_MSG(group, "qv_SoundGroup_SetVolume needs its group");
    group->groupVolume.has = 1;
    group->groupVolume.value = volume;
    if (group->proxy) group->proxy->SetVolume(volume);
}

void qv_SoundGroup_CombineSettings(const qvSoundGroup* group, qvChannelSettings& settings) {
    QV_ASSERT_MSG(group, "qv_SoundGroup_CombineSettings needs its group");
    // Only this group's settings are merged; parents are not visited, so a caller wanting the
    // inherited chain has to call this for each group, root first.
    settings.Combine(group->settings);
}

void qv_SoundGroup_SetEventHost(qvSoundGroup* group) {
    QV_ASSERT_MSG(group, "qv_SoundGroup_SetEventHost needs its group");
    group->eventHost = 1;
    // The events' sounds are mixed under the host from now on, so its volume, pause and mute reach them
    // as they reach its channels. The queue runs after the group's own creation, so its layer group exists.
    qvFMODProxy_EventSystem* events = group->owner ? group->owner->eventSystem : nullptr;
    if (events && group->proxy) events->AttachMasterCategory(group->proxy);
}

void qv_SoundGroup_Mute(qvSoundGroup* group) {
    QV_ASSERT_MSG(group, "qv_SoundGroup_Mute needs its group");
    if (group->proxy) group->proxy->SetMute(true);
}
void qv_SoundGroup_Unmute(qvSoundGroup* group) {
    QV_ASSERT_MSG(group, "qv_SoundGroup_Unmute needs its group");
    if (group->proxy) group->proxy->SetMute(false);
}
void qv_SoundGroup_Stop(qvSoundGroup* group) {
    QV_ASSERT_MSG(group, "qv_SoundGroup_Stop needs its group");
    if (group->proxy) group->proxy->Stop();
}
void qv_SoundGroup_Pause(qvSoundGroup* group) {
    QV_ASSERT_MSG(group, "qv_SoundGroup_Pause needs its group");
    if (group->proxy) group->proxy->SetPaused(true);
}
void qv_SoundGroup_Resume(qvSoundGroup* group) {
    QV_ASSERT_MSG(group, "qv_SoundGroup_Resume needs its group");
    if (group->proxy) group->proxy->SetPaused(false);
}
// Reads the group without an assert, so the caller must pass a valid one.
bool qv_SoundGroup_IsPaused(const qvSoundGroup* group) { return group->proxy && group->proxy->GetPaused(); }
void qv_SoundGroup_AddDSP(qvSoundGroup* group, qvFMODProxy_DSP* dsp) {
    QV_ASSERT_MSG(group, "qv_SoundGroup_AddDSP needs its group");
    if (group->proxy && dsp) group->proxy->AddDSP(dsp);
}

bool qvSoundGroupSettings::ReadKey(const QV::CLuaTableIterator& element) {
    // Evaluation stops at the first reader that returns true, so a key taken as a group entry is
    // not offered to the channel settings.
    return qvOptional::ReadFloat(groupVolume, element, "group_volume") ||
           qvOptional::ReadFloat(groupPitch, element, "group_pitch") || channel.ReadKey(element);
}

void qv_SoundGroup_WriteLua(const qvSoundGroup* group, QV::CLuaTable& table) {
    if (!group) return;
    // Going through the settings struct keeps the key names in one writer, which must match those
    // in ReadKey for a written table to load again.
    qvSoundGroupSettings settings;
    settings.channel = group->settings;
    settings.groupPitch = group->groupPitch;
    settings.groupVolume = group->groupVolume;
    settings.Write(table);
}

void qvSoundGroupSettings::Write(QV::CLuaTable& table) const {
    if (groupVolume.has) table["group_volume"] = groupVolume.value;
    if (groupPitch.has) table["group_pitch"] = groupPitch.value;
    channel.Write(table);
}
