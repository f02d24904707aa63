// The device recovery: a game that started on the no-sound output (no device) rebuilds every layer
// object once a device arrives. It runs on the audio thread, inside the update, under the audio proxy lock
// for its whole run. While it runs the recovering flag is set, so the ends of the channels it stops are
// not reported to their owners: the channels are replayed, not finished.
//
// Every proxy slot that pointed into the old layer is either filled again or cleared: nothing keeps a
// pointer into the released system.
#include "engine/audio/deferred/qv_AudioDeferredCall.h"
#include "engine/audio/deferred/qv_AudioThread.h"
#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/proxies/qv_FMODProxy_Event.h"
#include "engine/audio/proxies/qv_FMODProxy_EventSystem.h"
#include "engine/system/diag/qv_Log.h"

#include <cstring>

namespace {

constexpr int kMaxListeners = 4;
constexpr int kAnyChannel = -1;
constexpr unsigned kAudioModeBit3D = 0x10;
const qvFMOD::Vector kForward{0.0f, 0.0f, 1.0f};
const qvFMOD::Vector kUp{0.0f, 1.0f, 0.0f};

struct SavedListener {
    qvFMOD::Vector position, velocity;
};

}  // namespace

qvAudioRecoveryHooks& qv_Audio_GetRecoveryHooks() {
    static qvAudioRecoveryHooks hooks;
    return hooks;
}

void qvFMODProxy_EventSystem::RecoverDevice() {
    qvAudioProxyLock lock;
    if (!m_noSound) return;
    const qvAudioRecoveryHooks& hooks = qv_Audio_GetRecoveryHooks();
    // 1-3. Out of no-sound; what was queued runs against the old objects first.
    m_noSound = false;
    qv_AudioThread_ExecuteAll();
    Update();
    // 4. What has to be made again.
    qvFMOD::System* old = m_system.GetFMODSystem();
    std::vector<qvFMODProxy_Sound*> sounds;
    if (hooks.collectSounds) hooks.collectSounds(sounds);
    std::vector<qvFMODProxy_ChannelGroup*> groups;
    m_system.MasterGroup().CollectTree(groups);
    std::vector<SavedListener> listeners;
    const int listenerCount = hooks.listenerCount ? std::min(hooks.listenerCount(), kMaxListeners) : 1;
    for (int i = 0; i < listenerCount; ++i) {
        SavedListener saved;
        if (old) old->get3DListenerAttributes(i, &saved.position, &saved.velocity, nullptr, nullptr);
        listeners.push_back(saved);
    }
    std::vector<qvFMODProxy_DSP*> dsps;
    if (hooks.collectDSPs) hooks.collectDSPs(dsps);
    // The set-up's reverbs, released with the layer and made again with their properties, placement and
    // switch after the channels.
    struct SavedReverb {
        qvFMODProxy_Reverb* proxy = nullptr;
        bool hadLayer = false;
        bool active = false;
        qvFMOD::Vector position{};
        float minDistance = 0.0f, maxDistance = 0.0f;
        qvFMOD::ReverbProperties properties{};
    };
    std::vector<qvFMODProxy_Reverb*> reverbProxies;
    if (hooks.collectReverbs) hooks.collectReverbs(reverbProxies);
    std::vector<SavedReverb> reverbs;
    for (qvFMODProxy_Reverb* proxy : reverbProxies) {
        SavedReverb saved;
        saved.proxy = proxy;
        if (qvFMOD::Reverb* layer = *proxy->Slot()) {
            saved.hadLayer = true;
            layer->getActive(&saved.active);
            layer->getProperties(&saved.properties);
            layer->get3DAttributes(&saved.position, &saved.minDistance, &saved.maxDistance);
        }
        reverbs.push_back(saved);
    }
    std::vector<bool> dspHadUnit;
    for (qvFMODProxy_DSP* dsp : dsps) dspHadUnit.push_back(dsp->m_dsp != nullptr);
    std::vector<bool> soundHadLayer;
    for (qvFMODProxy_Sound* sound : sounds) soundHadLayer.push_back(sound->m_sound != nullptr);

    // 5. Stop what plays; the ends this gives are ignored.
    SetRecovering(true);
    for (int i = 0; i < m_system.GetChannelCount(); ++i) {
        qvFMODProxy_Channel* channel = m_system.GetChannel(i);
        if (channel && channel->m_inUse && channel->m_channel) channel->m_channel->stop();
    }
    if (old) old->update();
    // 6. Release sounds, units and the project.
    for (qvFMODProxy_Sound* sound : sounds)
        if (sound->m_sound) sound->m_sound->release();
    for (qvFMODProxy_DSP* dsp : dsps)
        if (dsp->m_dsp) dsp->m_dsp->release();
    for (SavedReverb& reverb : reverbs) {
        if (qvFMOD::Reverb* layer = *reverb.proxy->Slot()) layer->release();
        *reverb.proxy->Slot() = nullptr;
    }
    if (m_project && m_project->GetFMODProject()) m_project->GetFMODProject()->release();

    // 7. The layer again, over the same memory.
    if (m_eventSystem) m_eventSystem->release();
    m_eventSystem = nullptr;
    m_system.RebindSystem(nullptr);
    ForgetLayerPointers(sounds, groups, dsps);
    qvFMOD::System* system = nullptr;
    qvFMOD::Result result = InitialiseMemory();
    if (result == qvFMOD::kResultOk) result = qvFMOD::EventSystem_Create(&m_eventSystem);
    if (result == qvFMOD::kResultOk) result = m_eventSystem->getSystemObject(&system);
    if (result != qvFMOD::kResultOk || !system || !SetUpSystem(system, m_channelCount)) {
        // Nothing more can be made. The flag must not stay set (ends would be ignored for ever), and the
        // no-sound flag lets the next device change try again.
        qv_Log("AUDIO: the sound layer could not be made again after a device change");
        m_noSound = true;
        SetRecovering(false);
        return;
    }
    InitWithFallback(system, m_channelCount);
    m_system.RebindSystem(system);

    // 8. The project, and its groups by name.
    if (m_project) {
        SetMasterCategoryPausedNow(true);
        qvFMOD::EventProject* project = nullptr;
        if (m_eventSystem->load(m_project->GetPath(), nullptr, &project) == qvFMOD::kResultOk)
            m_project->Rebind(project);
    }
    // 9. Units that had one.
    for (std::size_t i = 0; i < dsps.size(); ++i)
        if (dspHadUnit[i]) system->createDSP(dsps[i]->m_description, &dsps[i]->m_dsp);
    // 10. Groups in tree order, each under its parent, with their units.
    for (qvFMODProxy_ChannelGroup* group : groups) {
        if (group->m_isMaster) {
            system->getMasterChannelGroup(&group->m_group);
        } else {
            system->createChannelGroup(group->m_name, &group->m_group);
        }
        if (!group->m_group) continue;
        group->m_group->setPaused(group->m_paused);
        group->m_group->setVolume(group->m_volume);
        if (group->m_parent && group->m_parent->m_group) group->m_parent->m_group->addGroup(group->m_group);
        for (qvFMODProxy_DSP* dsp : dsps)
            if (dsp->m_dsp && std::strcmp(dsp->GetAttachedGroupName(), group->m_name) == 0) {
                group->m_group->addDSP(dsp->m_dsp, nullptr);
                dsp->SetAttachedGroupName(group->m_name);
            }
    }
    // 11. Sounds that had one, opened again.
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        qvFMODProxy_Sound* sound = sounds[i];
        if (!soundHadLayer[i]) continue;
        sound->m_openState = qvFMOD::kOpenStateLoading;
        system->createSound(sound->m_name, sound->m_mode, nullptr, &sound->m_sound);
        sound->PollOpenState();
    }
    // 12. Channels in use, replayed from their cached state.
    for (int i = 0; i < m_system.GetChannelCount(); ++i) {
        qvFMODProxy_Channel* channel = m_system.GetChannel(i);
        if (channel) ReplayChannel(system, channel);
    }
    // The reverbs.
    for (const SavedReverb& reverb : reverbs) {
        if (!reverb.hadLayer) continue;
        qvFMOD::Reverb** slot = reverb.proxy->Slot();
        if (system->createReverb(slot) != qvFMOD::kResultOk || !*slot) continue;
        (*slot)->setProperties(&reverb.properties);
        (*slot)->set3DAttributes(&reverb.position, reverb.minDistance, reverb.maxDistance);
        (*slot)->setActive(reverb.active);
    }
    // 13. Listeners where they were.
    for (std::size_t i = 0; i < listeners.size(); ++i)
        SetListenerAttributes(int(i), listeners[i].position, listeners[i].velocity, kForward, kUp);
    // 15. The master event category under the groups that host it.
    if (hooks.attachEventCategories) hooks.attachEventCategories();
    // 16. Live events.
    for (qvFMODProxy_Event* event : m_liveEvents) event->Recreate(m_eventSystem, m_project ? m_project->GetName() : "");
    // 17.
    SetRecovering(false);
}

void qvFMODProxy_EventSystem::ForgetLayerPointers(const std::vector<qvFMODProxy_Sound*>& sounds,
                                                  const std::vector<qvFMODProxy_ChannelGroup*>& groups,
                                                  const std::vector<qvFMODProxy_DSP*>& dsps) {
    for (qvFMODProxy_Sound* sound : sounds) sound->m_sound = nullptr;
    for (qvFMODProxy_ChannelGroup* group : groups) group->m_group = nullptr;
    for (qvFMODProxy_DSP* dsp : dsps) dsp->m_dsp = nullptr;
    for (int i = 0; i < m_system.GetChannelCount(); ++i)
        if (qvFMODProxy_Channel* channel = m_system.GetChannel(i)) channel->m_channel = nullptr;
    if (m_project) m_project->Rebind(nullptr);
    for (qvFMODProxy_Event* event : m_liveEvents) event->ForgetLayer();
}

void qvFMODProxy_EventSystem::ReplayChannel(qvFMOD::System* system, qvFMODProxy_Channel* channel) {
    if (!channel->m_inUse || !channel->m_sound || !channel->m_sound->m_sound) return;
    if (system->playSound(kAnyChannel, channel->m_sound->m_sound, true, &channel->m_channel) != qvFMOD::kResultOk) {
        channel->m_channel = nullptr;
        return;
    }
    qvFMOD::Channel* layer = channel->m_channel;
    if (channel->m_group && channel->m_group->m_group) layer->setChannelGroup(channel->m_group->m_group);
    layer->setCallback(qvFMODProxy_Channel::ChannelCallback);
    layer->setUserData(channel);
    layer->setMode(channel->m_mode);
    if (channel->m_mode & kAudioModeBit3D) layer->set3DAttributes(&channel->m_position, &channel->m_velocity);
    layer->setPosition(channel->m_positionBytes, qvFMOD::kTimeUnitPcmBytes);
    layer->setVolume(channel->m_volume);
    layer->setMute(channel->m_mute);
    layer->setPan(channel->m_pan);
    layer->setFrequency(channel->m_frequency);
    layer->set3DMinMaxDistance(channel->m_minDistance, channel->m_maxDistance);
    layer->setPriority(channel->m_priority);
    channel->m_playing = !channel->m_paused;
    layer->setPaused(channel->m_paused);
}
