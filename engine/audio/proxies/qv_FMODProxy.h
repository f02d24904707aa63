// The sound proxies: the engine-side stand-ins for the sound layer's objects. Game and engine code on any
// thread holds proxies, never layer pointers. Each proxy keeps the layer pointer in a slot that only the
// audio thread fills, and copies of the values callers read. A setter updates the copy and queues the
// layer call; a getter reads the copy under the audio proxy lock and never waits for the audio thread.
// Creations that must see the layer's answer (groups, DSP units, reverbs) queue the work and a signal and
// wait for it; sounds are created asynchronously and report their open state.
//
// Every cached field and list below is guarded by the audio proxy lock (qv_AudioProxyLock.h); layer
// pointer slots are written on the audio thread only.
#pragma once

#include "engine/audio/deferred/qv_AudioProxyLock.h"
#include "engine/audio/proxies/qv_SoundTagValue.h"
#include "platform/fmod/qvFmod.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class qvFMODProxy_Sound;
class qvFMODProxy_Channel;
class qvFMODProxy_ChannelGroup;
class qvFMODProxy_DSP;
class qvFMODProxy_Reverb;
class qvFMODProxy_System;

namespace QV {

// One tag record of a sound's tag table: the tag reader's record, under the name the tag table uses.
using qvAudioMp3TagRecord = SoundTagValue;

struct qvAudioMp3TagData {
    std::vector<qvAudioMp3TagRecord> tags;  // in the sound's tag order
};

// A value filled once, later, on another thread: setting does nothing when a value is already held.
template <class V>
class AsyncDataSetter {
public:
    using Callback = void (*)(AsyncDataSetter& setter);
    explicit AsyncDataSetter(Callback callback = nullptr) : m_callback(callback) {}
    // True when this call stored the value.
    bool Set(V value) {
        bool expected = false;
        if (!m_set.compare_exchange_strong(expected, true)) return false;
        m_value = value;
        m_ready.store(true);
        if (m_callback) m_callback(*this);
        return true;
    }
    bool IsSet() const { return m_ready.load(); }
    V Get() const { return m_value; }
    // Makes a filled setter ready for the next value. Once it is set the other thread is done with it,
    // so only a set one is reset; false (nothing changed) while a fill is still awaited.
    bool Reset() {
        if (!m_ready.load()) return false;
        m_value = V{};
        m_ready.store(false);
        m_set.store(false);
        return true;
    }

private:
    Callback m_callback;
    V m_value{};
    std::atomic<bool> m_set{false};
    std::atomic<bool> m_ready{false};
};

}  // namespace QV

// ---- Channel group -------------------------------------------------------------------------------------

class qvFMODProxy_ChannelGroup {
public:
    // Hangs itself under the master group when a system proxy exists.
    qvFMODProxy_ChannelGroup();
    // Audio thread: the layer group exists; reads its volume, pause state and name; a group other than
    // the master is added under the master's layer group.
    void Bind(qvFMOD::ChannelGroup* group);
    // Audio thread (queued by the parent's owner): nothing when already a child of this group.
    void AddChild(qvFMODProxy_ChannelGroup* child);
    void QueueAddChild(qvFMODProxy_ChannelGroup* child);
    void SetVolume(float volume);
    void SetPaused(bool paused);
    void SetPitch(float pitch);
    void SetMute(bool mute);
    void Stop();
    void AddDSP(qvFMODProxy_DSP* dsp);
    // Queues the detach and the release (which deletes the proxy); the master is never released.
    void Release();
    // This group, then every descendant depth first.
    void CollectTree(std::vector<qvFMODProxy_ChannelGroup*>& list);

    float GetVolume() const;
    bool GetPaused() const;
    qvFMODProxy_ChannelGroup* GetParent() const;
    qvFMOD::ChannelGroup* GetFMODGroup() const;
    const char* GetName() const { return m_name; }
    qvFMOD::ChannelGroup** Slot() { return &m_group; }
    qvConditionVariableOneWaiter& Waiter() { return m_waiter; }

    // Audio thread parts of Release.
    void DetachFromParent();
    void ReleaseNow();

private:
    friend class qvFMODProxy_System;
    friend class qvFMODProxy_EventSystem;  // the device recovery rebuilds the layer group
    char m_name[256] = {};
    qvFMOD::ChannelGroup* m_group = nullptr;
    float m_volume = 1.0f;
    bool m_paused = false;
    qvFMODProxy_ChannelGroup* m_parent = nullptr;
    std::vector<qvFMODProxy_ChannelGroup*> m_children;
    qvConditionVariableOneWaiter m_waiter;
    bool m_isMaster = false;
};

// ---- Sound ---------------------------------------------------------------------------------------------

class qvFMODProxy_Sound {
public:
    explicit qvFMODProxy_Sound(const char* name);
    // Audio thread: the layer sound exists (or null after a failed create).
    void Bind(qvFMOD::Sound* sound);
    // Audio thread (queued).
    void PollOpenState();
    // The cached state (0 ready, 1 loading, 2 failed); while loading, a poll is queued.
    int GetOpenState(int* out = nullptr);
    bool IsSettled() const;
    void SetMode(std::uint32_t mode);
    void SetDefaults(float frequency, float volume, float pan, int priority);
    void SetVariations(float frequency, float volume, float pan);
    // Queued; the tag list goes to the setter unless it already holds one.
    void ReadTags(QV::AsyncDataSetter<QV::qvAudioMp3TagData*>* setter);
    void ReadTagsNow(QV::AsyncDataSetter<QV::qvAudioMp3TagData*>* setter);
    void WriteVoiceData(qvFMODProxy_Channel* channel, std::uint32_t minimumOffset, std::uint32_t bytes,
                        const void* data);
    // Queues the layer release and deletes the proxy once that has run.
    void Release();
    void DeleteNow();

    std::uint32_t GetMode() const;
    void GetDefaults(float* frequency, float* volume, float* pan, int* priority) const;
    // Unit 4: PCM bytes, 1: milliseconds; any other leaves the out-parameter untouched.
    void GetLength(unsigned int* length, std::uint32_t unit) const;
    void Get3DMinMaxDistance(float* min, float* max) const;
    void Get3DConeSettings(float* inside, float* outside, float* outsideVolume) const;
    const char* GetName() const { return m_name; }
    qvFMOD::Sound* GetFMODSound() const;
    qvFMOD::Sound** Slot() { return &m_sound; }

private:
    friend class qvFMODProxy_EventSystem;  // the device recovery makes the layer sound again
    void ReadCached();  // under the lock, with a sound
    char m_name[256] = {};
    qvFMOD::Sound* m_sound = nullptr;
    std::uint32_t m_mode = 0;
    float m_frequency = 0.0f, m_volume = 0.0f, m_pan = 0.0f;
    int m_priority = 0;
    unsigned int m_lengthBytes = 0, m_lengthMs = 0;
    float m_minDistance = 0.0f, m_maxDistance = 0.0f;
    float m_coneInside = 0.0f, m_coneOutside = 0.0f, m_coneOutsideVolume = 0.0f;
    int m_openState = qvFMOD::kOpenStateLoading;
};

// ---- Channel -------------------------------------------------------------------------------------------

class qvFMODProxy_Channel {
public:
    explicit qvFMODProxy_Channel(int index);
    // Audio thread, from a play: stores sound and layer channel, reads the index, refreshes, installs the
    // channel callback.
    void Bind(qvFMODProxy_Sound* sound, qvFMOD::Channel* channel);
    // Audio thread: reads every cached value back from the layer.
    void Refresh();
    void SetPaused(bool paused);
    void SetMute(bool mute);
    void SetVolume(float volume);
    void SetFrequency(float frequency);
    void SetPan(float pan);
    void Set3DDopplerLevel(float level);
    void Set3DMinMaxDistance(float min, float max);
    void SetMode(std::uint32_t mode);
    void SetPosition(unsigned int milliseconds);
    void SetChannelGroup(qvFMODProxy_ChannelGroup* group);
    void Set3DAttributes(const qvFMOD::Vector& position, const qvFMOD::Vector& velocity);
    void AddDSP(qvFMODProxy_DSP* dsp);
    void Stop();
    // Queued: stores the target; an end that came first is handled at once.
    void SetEndNotification(void* target);
    void SetEndNotificationNow(void* target);
    void SetUserCallback(qvFMOD::ChannelCallback callback);
    // Audio thread, under the lock: the end of play.
    void HandleEnd();
    // Marks the channel ended (a play that found nothing to play).
    void MarkEnded();

    qvFMOD::Channel* GetFMODChannel() const;
    std::uint32_t GetMode() const;
    float GetVolume() const;
    bool GetMute() const;
    float GetPan() const;
    float GetFrequency() const;
    void Get3DMinMaxDistance(float* min, float* max) const;
    int GetPriority() const;
    bool IsPlaying() const;
    bool GetPaused() const;
    bool IsInUse() const;
    bool HasEnded() const;
    int GetIndex() const;
    qvFMODProxy_Sound* GetSound() const;
    qvFMODProxy_ChannelGroup* GetGroup() const;
    // Unit 1: milliseconds, 4: PCM bytes; any other leaves the out-parameter untouched.
    void GetPosition(unsigned int* position, std::uint32_t unit) const;
    qvFMOD::Channel** Slot() { return &m_channel; }

    // The layer's channel callback.
    static qvFMOD::Result ChannelCallback(qvFMOD::Channel* channel, int type, void* data1, void* data2);

private:
    friend class qvFMODProxy_System;
    friend class qvFMODProxy_EventSystem;  // the device recovery replays the channel
    qvFMODProxy_Sound* m_sound = nullptr;
    qvFMODProxy_ChannelGroup* m_group = nullptr;
    qvFMOD::Channel* m_channel = nullptr;
    std::uint32_t m_mode = 0;
    qvFMOD::Vector m_position, m_velocity;
    unsigned int m_positionMs = 0, m_positionBytes = 0;
    float m_volume = 0.0f;
    bool m_mute = false;
    int m_index = 0;
    float m_pan = 0.0f, m_frequency = 0.0f, m_minDistance = 0.0f, m_maxDistance = 0.0f;
    int m_priority = 0;
    bool m_playing = false, m_paused = false, m_inUse = false;
    float m_doppler = 0.0f;
    bool m_ended = false;
    void* m_endTarget = nullptr;
    qvFMOD::ChannelCallback m_userCallback = nullptr;

    // Sets queued for the audio thread and not yet applied there, per value.
    enum { kSetPaused, kSetMute, kSetVolume, kSetFrequency, kSetPan, kSetDoppler, kSetDistance, kSetMode, kSetPosition, kSetCount };
    int m_pendingSets[kSetCount] = {};
    void BeginPendingSet(int field);
    void EndPendingSetLater(int field);
    void EndPendingSet(int field);
    // The audio thread's copy of a set value into its cached field, skipped when a later set of the same
    // value is already queued: that set wrote its newer value at once, which an older copy must not undo.
    void QueueAlterIfLatest(int field, bool* target, bool value);
    void QueueAlterIfLatest(int field, float* target, float value);
    void AlterBoolIfLatest(int field, bool* target, bool value);
    void AlterFloatIfLatest(int field, float* target, float value);
};

// ---- DSP -----------------------------------------------------------------------------------------------

class qvFMODProxy_DSP {
public:
    explicit qvFMODProxy_DSP(qvFMOD::DspDescription* description);
    // Audio thread (queued).
    void Create(qvFMOD::System* system);
    void SetParameter(int index, float value);
    void Release();
    void Remove();
    void SetBypass(bool bypass);
    void SetAttachedGroupName(const char* name);
    // The cached value, read by the mixer without the proxy lock (each value is atomic).
    float GetCachedParameter(int index) const;
    const char* GetAttachedGroupName() const;
    qvFMOD::DSP* GetFMODDSP() const;
    qvFMOD::DSP** Slot() { return &m_dsp; }
    void* GetUserData() const { return m_userdata; }

private:
    friend class qvFMODProxy_EventSystem;  // the device recovery makes the layer unit again
    qvFMOD::DspDescription* m_description;
    qvFMOD::DSP* m_dsp = nullptr;
    void* m_userdata;
    std::unique_ptr<std::atomic<float>[]> m_parameters;
    int m_parameterCount = 0;
    char m_attachedGroup[256] = {};
};

// ---- Reverb --------------------------------------------------------------------------------------------

class qvFMODProxy_Reverb {
public:
    // Audio thread (queued).
    void Create(qvFMOD::System* system);
    void SetProperties(const qvFMOD::ReverbProperties& properties);
    void SetPropertiesNow(qvFMOD::ReverbProperties properties);
    void Set3DAttributes(const qvFMOD::Vector& position, float minDistance, float maxDistance);
    void Set3DAttributesNow(qvFMOD::Vector position, float minDistance, float maxDistance);
    void SetActive(bool active);
    // Queues the layer release and frees the proxy once that has run.
    void Release();
    void DeleteNow();
    qvFMOD::ReverbProperties GetProperties() const;
    qvFMOD::Reverb** Slot() { return &m_reverb; }

private:
    qvFMOD::Reverb* m_reverb = nullptr;
    qvFMOD::ReverbProperties m_properties;
};

// ---- System --------------------------------------------------------------------------------------------

class qvFMODProxy_System {
public:
    // Publishes itself as the system proxy and starts the audio thread.
    qvFMODProxy_System();
    ~qvFMODProxy_System();
    static qvFMODProxy_System* Get();

    // Audio thread, after the layer is up: stores the system and its channel count, binds the master
    // group and makes one channel proxy per software channel.
    void BindSystem(qvFMOD::System* system, int channelCount);
    void CreateChannelTable(int channelCount);

    // A free channel proxy with a play queued, or, when all are in use, the one with the smallest cached
    // priority, stopped at once on this thread and marked ended. Null with no channel table.
    qvFMODProxy_Channel* PlaySound(qvFMODProxy_Sound* sound);
    // Null for an empty name without extended information; otherwise a loading proxy, its creation queued.
    qvFMODProxy_Sound* CreateSound(const char* name, std::uint32_t mode, const qvFMOD::CreateSoundExInfo* info);
    // Synchronous: they return once the audio thread has made the layer object.
    qvFMODProxy_ChannelGroup* CreateChannelGroup(const char* name);
    qvFMODProxy_DSP* CreateDSP(qvFMOD::DspDescription* description);
    qvFMODProxy_Reverb* CreateReverb();
    void SetAmbientReverb(const qvFMOD::ReverbProperties& properties);
    void Set3DNumListeners(int count);
    void TakeFinishedList(std::vector<void*>& list);
    // Under the lock, on the audio thread: an ended channel's notification target.
    void AddFinished(void* target);

    qvFMOD::System* GetFMODSystem() const;
    qvFMOD::System** Slot() { return &m_system; }
    int GetChannelCount() const;
    bool IsEnabled() const;
    void SetEnabled(bool enabled);
    void SetDeviceListChanged(bool changed);
    bool GetDeviceListChanged() const;
    int GetNumDrivers() const;
    unsigned GetVersion() const;
    void SetDriverInfo(int drivers, unsigned version);
    qvFMODProxy_ChannelGroup& MasterGroup() { return m_master; }
    qvFMODProxy_Channel* GetChannel(int index) const;
    void SetListener(const qvFMOD::Vector& position, const qvFMOD::Vector& velocity);
    qvFMOD::Vector GetListenerPosition() const;

    // Audio thread: the layer system after a device recovery re-made it.
    void RebindSystem(qvFMOD::System* system);
    // Audio thread bodies of the synchronous creations.
    void CreateChannelGroupNow(qvFMODProxy_ChannelGroup* group, const char* name);
    void SetAmbientReverbNow(qvFMOD::ReverbProperties properties);

private:
    int m_channelCount = 0;
    int m_numDrivers = 0;
    unsigned m_version = 0;
    qvFMOD::System* m_system = nullptr;
    qvFMODProxy_ChannelGroup m_master;
    qvFMOD::Vector m_listenerPosition, m_listenerVelocity;
    bool m_enabled = false;
    bool m_deviceListChanged = false;
    std::vector<std::unique_ptr<qvFMODProxy_Channel>> m_channels;
    std::vector<void*> m_finished;
};
