// qvSoundGroup: a named channel group of the sound layer with settings that the channels created in it
// inherit (their own settings and the buffer's are applied over the group's, the root's first). The
// group's pitch and volume act on the layer's channel group itself, and so on every channel under it.
//
// Threads: the game and engine update thread; the proxy carries what the audio thread shares.
#pragma once

#include "engine/audio/qv_SoundSettings.h"

#include <cstdint>

struct qvAudioSystem;
class qvFMODProxy_ChannelGroup;
class qvFMODProxy_DSP;

// What qv_SoundGroup_SetSettings takes: the inherited channel settings, then the group's own pitch and
// volume.
struct qvSoundGroupSettings {
    // "group_volume" and "group_pitch" first, then the channel keys (qvChannelSettings::ReadKey).
    bool ReadKey(const QV::CLuaTableIterator& element);
    // The set group entries, "group_volume" then "group_pitch", then the channel entries.
    void Write(QV::CLuaTable& table) const;

    qvChannelSettings channel{0};
    qvOptional::Value<float> groupPitch;
    qvOptional::Value<float> groupVolume;
};

struct qvSoundGroup {
    qvAudioSystem* owner = nullptr;
    qvFMODProxy_ChannelGroup* proxy = nullptr;
    qvChannelSettings settings{0};
    qvOptional::Value<float> groupPitch;
    qvOptional::Value<float> groupVolume;
    qvSoundGroup* parent = nullptr;  // null only for the root
    std::uint8_t eventHost = 0;      // the event system's "master" category hangs under this group
};

// Replaces the inherited settings; a group pitch or volume that is set is applied to the layer group.
void qv_SoundGroup_SetSettings(qvSoundGroup* group, const qvSoundGroupSettings& settings);
void qv_SoundGroup_SetPitch(qvSoundGroup* group, float pitch);
void qv_SoundGroup_SetVolume(qvSoundGroup* group, float volume);
// Applies the group's own settings onto settings.
void qv_SoundGroup_CombineSettings(const qvSoundGroup* group, qvChannelSettings& settings);
// Marks the group as the events' host and queues hanging the event system's "master" category under it.
void qv_SoundGroup_SetEventHost(qvSoundGroup* group);
// Writes the group's set settings into the table: "group_volume", "group_pitch", then its channel entries
// (as qvSoundGroupSettings::Write).
void qv_SoundGroup_WriteLua(const qvSoundGroup* group, QV::CLuaTable& table);
void qv_SoundGroup_Mute(qvSoundGroup* group);
void qv_SoundGroup_Unmute(qvSoundGroup* group);
void qv_SoundGroup_Stop(qvSoundGroup* group);
void qv_SoundGroup_Pause(qvSoundGroup* group);
void qv_SoundGroup_Resume(qvSoundGroup* group);
// The cached paused flag; false without a proxy.
bool qv_SoundGroup_IsPaused(const qvSoundGroup* group);
void qv_SoundGroup_AddDSP(qvSoundGroup* group, qvFMODProxy_DSP* dsp);
