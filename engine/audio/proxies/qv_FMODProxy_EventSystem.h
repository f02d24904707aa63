// The event system proxy: the root of the sound side. It owns the system proxy (and through it the audio
// thread), brings the sound layer up on the audio thread, runs the update the audio thread calls every
// period, and stops the audio thread at shut-down.
#pragma once

#include "engine/audio/proxies/qv_FMODProxy.h"
#include "platform/fmod/qvFmod_Event.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

class qvFMODProxy_EventProject;
class qvFMODProxy_Sound;
class qvFMODProxy_DSP;

// What the device recovery asks of the audio system above the proxies (installed by it; empty slots give
// nothing): its sound and DSP proxies, its listener count, and the master event category attached again
// under the groups that host it.
class qvFMODProxy_Reverb;

struct qvAudioRecoveryHooks {
    void (*collectSounds)(std::vector<qvFMODProxy_Sound*>& sounds) = nullptr;
    void (*collectDSPs)(std::vector<qvFMODProxy_DSP*>& dsps) = nullptr;
    int (*listenerCount)() = nullptr;
    void (*attachEventCategories)() = nullptr;
    // The game audio set-up's reverbs (the current level's zones).
    void (*collectReverbs)(std::vector<qvFMODProxy_Reverb*>& reverbs) = nullptr;
};
qvAudioRecoveryHooks& qv_Audio_GetRecoveryHooks();
class qvFMODProxy_EventGroup;
class qvFMODProxy_Event;

// The event project every load reads.
inline constexpr const char* kQvAudioEventProjectPath = "[#AUDIO]\\fmod\\vehicles.fev";

class qvFMODProxy_EventSystem {
public:
    // Publishes itself, starts the audio thread, queues the initialisation and waits for it.
    qvFMODProxy_EventSystem(bool flag, int channelCount, std::uint32_t poolSize);
    static qvFMODProxy_EventSystem* Get();

    // Audio thread: memory model, event system, system set-up, init with the no-sound fallback, the master
    // group and the channel table; signals on every outcome.
    void Initialise(bool flag, int channelCount, std::uint32_t poolSize);
    // Audio thread, every period.
    void Update();
    void SetListenerAttributes(int listener, const qvFMOD::Vector& position, const qvFMOD::Vector& velocity,
                               const qvFMOD::Vector& forward, const qvFMOD::Vector& up);
    void SetMasterCategoryPaused(bool paused);
    void SetMasterCategoryPausedNow(bool paused);
    void AttachMasterCategory(qvFMODProxy_ChannelGroup* group);
    void AttachMasterCategoryNow(qvFMODProxy_ChannelGroup* group);
    // Loads the event project (waiting for the audio thread); a missing or malformed project leaves an
    // empty project proxy and logs the layer's text. A second load replaces the proxy, and the layer then
    // answers "already loaded" and hands over the project it holds.
    void LoadProject();
    void UnloadProject();
    qvFMODProxy_EventProject* GetProject() const;
    // A group by name; a path "project/group" finds the same group as the bare name.
    qvFMODProxy_EventGroup* FindGroup(const char* path) const;
    void AddLiveEvent(qvFMODProxy_Event* event);
    void RemoveLiveEvent(qvFMODProxy_Event* event);
    std::vector<qvFMODProxy_Event*> GetLiveEvents() const;
    // Logs that an event layer's file could not be read, once per file for the life of the proxy.
    void LogMissingLayerOnce(const std::string& file);

    // The memory report, queued for the audio thread: with `log`, the memory model's line (and with
    // `breakdown` the figures by kind) go to the engine log. The second flag has no effect.
    void QueueMemoryReport(bool log, bool second, bool breakdown);
    void MemoryReport(bool log, bool second, bool breakdown);
    // The report's two texts: the memory model's summary, and the breakdown (empty unless asked for).
    static std::string MemoryReportSummary(std::uint32_t poolSize, unsigned used);
    // The bytes of the layer's fixed pool (0: it allocates from the engine heap as it goes).
    std::uint32_t GetPoolSize() const { return m_poolSize; }
    static std::string MemoryReportBreakdown(const qvFMOD::MemoryUsageDetails& details);
    // Queues the event system's release, stops the audio thread (its drain runs the release), and deletes
    // the proxy.
    void Release();
    // The audio thread's last act.
    void SignalShutdown() { m_waiter.Signal(); }

    qvFMODProxy_System& SystemProxy() { return m_system; }
    qvFMOD::EventSystem* GetFMODEventSystem() const;
    bool IsNoSound() const;
    // Set while the device recovery rebuilds the layer: channel ends are ignored.
    bool IsRecovering() const { return m_recovering.load(); }
    void SetRecovering(bool recovering) { m_recovering.store(recovering); }

    // Audio thread, after a device-list change: when the game started without sound, rebuilds every layer
    // object (groups, units, sounds, playing channels, listeners, the project and live events) on the new
    // output (qv_FMODProxy_Recovery.cpp).
    void RecoverDevice();

    // The layer's system callback.
    static qvFMOD::Result SystemCallback(qvFMOD::System* system, int type, void* data1, void* data2);

private:
    ~qvFMODProxy_EventSystem();
    qvFMOD::Result InitialiseMemory();
    // The system's set-up calls; false when the file hook was refused.
    bool SetUpSystem(qvFMOD::System* system, int channelCount);
    // init, and on "output failed" the no-sound output and init again (the no-sound flag set).
    void InitWithFallback(qvFMOD::System* system, int channelCount);
    // Recovery steps: every slot into the released layer cleared; one channel played again as it was.
    // Audio thread, at shut-down: the layer released and every proxy's pointer into it forgotten.
    void ReleaseLayerNow(qvFMOD::EventSystem* layer);
    void ForgetLayerPointers(const std::vector<qvFMODProxy_Sound*>& sounds,
                             const std::vector<qvFMODProxy_ChannelGroup*>& groups,
                             const std::vector<qvFMODProxy_DSP*>& dsps);
    void ReplayChannel(qvFMOD::System* system, qvFMODProxy_Channel* channel);
    qvFMOD::EventSystem* m_eventSystem = nullptr;
    qvFMODProxy_System m_system;
    qvConditionVariableOneWaiter m_waiter;
    bool m_noSound = false;
    std::atomic<bool> m_recovering{false};
    std::uint32_t m_poolSize = 0;
    void* m_poolBlock = nullptr;
    int m_channelCount = 0;
    qvFMODProxy_EventProject* m_project = nullptr;
    std::vector<qvFMODProxy_Event*> m_liveEvents;
    std::set<std::string> m_missingLayers;
};
