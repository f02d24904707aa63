/*
 * Sets up the FMOD event system on the audio thread, keeps it running and takes it down again.
 * Calls from the game side mostly take the proxy lock and queue work, which the audio thread then
 * runs, often in a method ending in Now. The constructor, LoadProject and Release also wait for
 * that thread, so they must not be called from it or with the lock held. The audio thread's hooks
 * and the layer's callback find the one proxy through g_eventSystem. Release deletes the proxy, so
 * nothing may use it afterwards.
 */
#include "engine/audio/proxies/qv_FMODProxy_EventSystem.h"

#include "engine/audio/deferred/qv_AudioDeferredCall.h"
#include "engine/audio/deferred/qv_AudioThread.h"
#include "engine/audio/proxies/qv_FMODProxy_Event.h"
#include "engine/audio/qv_AudioFileAccess.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/time/qv_Timer.h"

#include "engine/system/diag/qv_Log.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>
#include <cstdio>

namespace {

// Atomic because the audio thread and the layer's callback read it without the proxy lock. It is
// null until the constructor publishes the proxy and again at the end of Release.
std::atomic<qvFMODProxy_EventSystem*> g_eventSystem{nullptr};

void* HeapAlloc(unsigned int size, unsigned int) { return qv_Mem_New(size, 0); }
void* HeapRealloc(void* block, unsigned int size, unsigned int) { return qv_Mem_Realloc(block, size, 0); }
void HeapFree(void* block, unsigned int) { qv_Mem_Free(block); }

constexpr int kSpeakerMode51 = 5;
constexpr int kDefaultEventChannels = 256;
constexpr int kLayerBlockAlign = -1;             // the layer's own read alignment
constexpr unsigned kAllMemoryBits = 0xFFFFFFFFu;  // every kind of memory

}  // namespace

qvFMODProxy_EventSystem* qvFMODProxy_EventSystem::Get() { return g_eventSystem.load(); }

// When this returns, Initialise has run, whether or not it succeeded: the signal is queued behind
// it, so a failed set-up still wakes the caller.
qvFMODProxy_EventSystem::qvFMODProxy_EventSystem(bool flag, int channelCount, std::uint32_t poolSize)
    : m_poolSize(poolSize) {
    // Refused before anything is queued on this object, which the error would free.
    qv_AudioThread_RefuseWait();
    m_waiter.Reset();
    g_eventSystem.store(this);
    qv_QueueDeferredCall(this, &qvFMODProxy_EventSystem::Initialise, flag, channelCount, poolSize);
    m_waiter.QueueSignalAndWait();
}

qvFMODProxy_EventSystem::~qvFMODProxy_EventSystem() = default;

// There are two memory models. A pool size of 0 hands the layer the engine heap functions; any
// other size, say 1048576, hands it one block of that size and no functions, so it must live
// within that block.
qvFMOD::Result qvFMODProxy_EventSystem::InitialiseMemory() {
    if (m_poolSize == 0)
        return qvFMOD::Memory_Initialize(nullptr, 0, HeapAlloc, HeapRealloc, HeapFree, kAllMemoryBits);
    // One block for the life of the proxy: a re-initialisation hands the same block again.
    if (!m_poolBlock) m_poolBlock = qv_Mem_New(m_poolSize, 0);
    return qvFMOD::Memory_Initialize(m_poolBlock, int(m_poolSize), nullptr, nullptr, nullptr, kAllMemoryBits);
}

// These calls come before init because FMOD takes the channel counts, speaker mode and output at
// that point. The return value reports the file hooks alone.
bool qvFMODProxy_EventSystem::SetUpSystem(qvFMOD::System* system, int channelCount) {
    QV_ASSERT_MSG(system, "SetUpSystem needs its system");
    system->setHardwareChannels(0);
    system->setSoftwareChannels(channelCount);
    system->setCallback(SystemCallback);
    system->setSpeakerMode(kSpeakerMode51);
    system->setOutput(qvFMOD::kOutputAutoDetect);
    return system->setFileSystem(qv_AudioFile_Open, qv_AudioFile_Close, qv_AudioFile_Read, qv_AudioFile_Seek,
                                 kLayerBlockAlign) == qvFMOD::kResultOk;
}

// A channel count of 0 becomes 256; any other count is used as given. Only an output failure leads
// to the second attempt, on the silent output, so that a machine without a sound device can still
// run the audio code.
void qvFMODProxy_EventSystem::InitWithFallback(qvFMOD::System* system, int channelCount) {
    const int count = channelCount ? channelCount : kDefaultEventChannels;
    if (m_eventSystem->init(count, 0, nullptr, 0) == qvFMOD::kResultOutputInit) {
        system->setOutput(qvFMOD::kOutputNoSound);
        m_eventSystem->init(count, 0, nullptr, 0);
        m_noSound = true;
    }
}

// Creation stops at the first step that fails. The memory set-up has to come first, since FMOD
// accepts it only before any of its objects exist, and BindSystem comes last, after init has been
// called.
void qvFMODProxy_EventSystem::Initialise(bool, int channelCount, std::uint32_t) {
    qvAudioProxyLock lock;
    m_channelCount = channelCount;
    qvFMOD::Result result = InitialiseMemory();
    if (result == qvFMOD::kResultOk) result = qvFMOD::EventSystem_Create(&m_eventSystem);
    qvFMOD::System* system = nullptr;
    if (result == qvFMOD::kResultOk) result = m_eventSystem->getSystemObject(&system);
    if (result == qvFMOD::kResultOk && system) {
        int drivers = 0;
        unsigned version = 0;
        system->getNumDrivers(&drivers);
        if (SetUpSystem(system, channelCount)) system->getVersion(&version);
        m_system.SetDriverInfo(drivers, version);
        InitWithFallback(system, channelCount);
        m_system.BindSystem(system, channelCount);
    }
}

void qv_AudioThread_UpdateEventSystem() {
    if (qvFMODProxy_EventSystem* events = qvFMODProxy_EventSystem::Get()) events->Update();
}

void qv_AudioThread_SignalEventSystemShutdown() {
    if (qvFMODProxy_EventSystem* events = qvFMODProxy_EventSystem::Get()) events->SignalShutdown();
}

// Runs one period: deal with a changed device list, update the layer, then copy its state into the
// proxies for other threads to read. It does nothing while either layer pointer is null, which
// covers a failed creation and the time after Release has cleared m_eventSystem.
void qvFMODProxy_EventSystem::Update() {
    // The shut-down clears the pointer under the lock on its own thread; the layer object itself lives
    // until its queued release runs here, after this update.
    qvFMOD::EventSystem* eventSystem = GetFMODEventSystem();
    qvFMOD::System* system = m_system.GetFMODSystem();
    if (!eventSystem || !system) return;
    if (m_system.GetDeviceListChanged()) {
        int drivers = 0;
        system->getNumDrivers(&drivers);
        if (drivers > 0) system->setDriver(0);
        // Cleared before the recovery, so that a change reported while it runs is still seen on
        // the next update.
        m_system.SetDeviceListChanged(false);
        RecoverDevice();
        // A recovery makes both again.
        eventSystem = GetFMODEventSystem();
        system = m_system.GetFMODSystem();
        if (!eventSystem || !system) return;
    }
    eventSystem->update();
    system->update();
    qvFMOD::Vector position, velocity;
    system->get3DListenerAttributes(0, &position, &velocity, nullptr, nullptr);
    m_system.SetListener(position, velocity);
    // Only channels marked as playing are read back. Refresh clears the mark when the layer
    // reports the end, so a finished channel is read one last time and then skipped.
    for (int i = 0; i < m_system.GetChannelCount(); ++i) {
        qvFMODProxy_Channel* channel = m_system.GetChannel(i);
        if (!channel || !channel->IsPlaying()) continue;
        channel->Refresh();
    }
}

namespace {
// The listener call: the event system and copies of the four vectors.
class CFMODSetListenerAttributes final : public QV::SOUNDSYSTEM_DEFERRED::IFMODDeferredCall {
public:
    CFMODSetListenerAttributes(qvFMOD::EventSystem* events, int listener, const qvFMOD::Vector& position,
                               const qvFMOD::Vector& velocity, const qvFMOD::Vector& forward, const qvFMOD::Vector& up)
        : m_events(events), m_listener(listener), m_position(position), m_velocity(velocity), m_forward(forward),
          m_up(up) {}
    void Execute() override {
        if (m_events) m_events->set3DListenerAttributes(m_listener, &m_position, &m_velocity, &m_forward, &m_up);
    }

private:
    qvFMOD::EventSystem* m_events;
    int m_listener;
    qvFMOD::Vector m_position, m_velocity, m_forward, m_up;
};
}  // namespace

// The event system pointer is taken now, not when the call runs. It still holds at shut-down
// because Release queues the layer's release behind the calls already waiting.
void qvFMODProxy_EventSystem::SetListenerAttributes(int listener, const qvFMOD::Vector& position,
                                                    const qvFMOD::Vector& velocity, const qvFMOD::Vector& forward,
                                                    const qvFMOD::Vector& up) {
    qvAudioProxyLock lock;
    qv_AudioQueue_Make<CFMODSetListenerAttributes>(m_eventSystem, listener, position, velocity, forward, up);
}

void qvFMODProxy_EventSystem::SetMasterCategoryPaused(bool paused) {
    qvAudioProxyLock lock;
    qv_QueueDeferredCall(this, &qvFMODProxy_EventSystem::SetMasterCategoryPausedNow, paused);
}

// Both pointers are tested here rather than at the queueing, since the project may have been
// unloaded in between.
void qvFMODProxy_EventSystem::SetMasterCategoryPausedNow(bool paused) {
    qvAudioProxyLock lock;
    if (!m_eventSystem || !m_project) return;
    qvFMOD::EventCategory* category = nullptr;
    if (m_eventSystem->getCategory("master", &category) == qvFMOD::kResultOk) category->setPaused(paused);
}

namespace {
// The project load: the event system, a heap copy of the path, and the proxy the project goes to.
class CFMODEventSystemLoadProject final : public QV::SOUNDSYSTEM_DEFERRED::IFMODDeferredCall {
public:
    CFMODEventSystemLoadProject(qvFMOD::EventSystem* events, const char* path, qvFMODProxy_EventProject* proxy)
        : m_events(events), m_path(path), m_proxy(proxy) {}
    // Bind is reached on every outcome, so the proxy is settled before the waiting LoadProject
    // returns. Without an event system the result stays kResultUninitialized, which keeps the
    // already-loaded branch away from the null pointer.
    void Execute() override {
        qvFMOD::EventProject* project = nullptr;
        qvFMOD::Result result = qvFMOD::kResultUninitialized;
        if (m_events) result = m_events->load(m_path.c_str(), nullptr, &project);
        if (result == qvFMOD::kResultMemory)
            if (qvFMODProxy_EventSystem* events = qvFMODProxy_EventSystem::Get())
                events->QueueMemoryReport(false, true, false);
        // The layer kept its project when the old proxy was detached, so this load is refused and
        // the project it holds is fetched instead.
        if (result == qvFMOD::kResultAlreadyLoaded) m_events->getProjectByIndex(0, &project);
        if (m_events && result != qvFMOD::kResultOk && result != qvFMOD::kResultAlreadyLoaded)
            qv_Log("AUDIO: %s", m_events->getLastError().c_str());
        m_proxy->Bind(project);
    }

private:
    qvFMOD::EventSystem* m_events;
    std::string m_path;
    qvFMODProxy_EventProject* m_proxy;
};
}  // namespace

// The lock covers only the swap and the queueing. It must be free before the wait, because queued
// calls take it on the audio thread and would otherwise block for ever.
void qvFMODProxy_EventSystem::LoadProject() {
    qv_AudioThread_RefuseWait();
    auto* project = new qvFMODProxy_EventProject(kQvAudioEventProjectPath);
    qvConditionVariableOneWaiter waiter;
    {
        qvAudioProxyLock lock;
        if (m_project) {
            // The layer keeps its project; the new proxy takes it over.
            m_project->Detach();
            delete m_project;
        }
        m_project = project;
        qv_AudioQueue_Make<CFMODEventSystemLoadProject>(m_eventSystem, project->GetPath(), project);
    }
    waiter.QueueSignalAndWait();
}

void qvFMODProxy_EventSystem::UnloadProject() {
    qvAudioProxyLock lock;
    // The layer frees a project's events with it: live event proxies let go of theirs first, so that a
    // later Release or Start queues nothing on a freed event.
    if (m_project)
        for (qvFMODProxy_Event* event : m_liveEvents) event->ForgetLayer();
    delete m_project;
    m_project = nullptr;
}

// The pointer stays good only until the next LoadProject or UnloadProject, which delete the
// project proxy.
qvFMODProxy_EventProject* qvFMODProxy_EventSystem::GetProject() const {
    qvAudioProxyLock lock;
    return m_project;
}

// The text up to the first slash is dropped without being compared with the loaded project:
// "vehicles/cars/engine" looks up "cars/engine", and "cars" is looked up as it is.
qvFMODProxy_EventGroup* qvFMODProxy_EventSystem::FindGroup(const char* path) const {
    qvAudioProxyLock lock;
    if (!path || !m_project) return nullptr;
    const char* slash = std::strchr(path, '/');
    return m_project->FindGroup(slash ? slash + 1 : path);
}

void qvFMODProxy_EventSystem::AddLiveEvent(qvFMODProxy_Event* event) {
    qvAudioProxyLock lock;
    m_liveEvents.push_back(event);
}

void qvFMODProxy_EventSystem::RemoveLiveEvent(qvFMODProxy_Event* event) {
    qvAudioProxyLock lock;
    m_liveEvents.erase(std::remove(m_liveEvents.begin(), m_liveEvents.end(), event), m_liveEvents.end());
}

void qvFMODProxy_EventSystem::LogMissingLayerOnce(const std::string& file) {
    qvAudioProxyLock lock;
    if (m_missingLayers.insert(file).second) qv_Log("AUDIO: event layer \"%s\" could not be read", file.c_str());
}

// Returns a copy, so that the caller can walk it without the lock while events come and go. The
// pointers are not owned.
std::vector<qvFMODProxy_Event*> qvFMODProxy_EventSystem::GetLiveEvents() const {
    qvAudioProxyLock lock;
    return m_liveEvents;
}

void qvFMODProxy_EventSystem::AttachMasterCategory(qvFMODProxy_ChannelGroup* group) {
    qvAudioProxyLock lock;
    qv_QueueDeferredCall(this, &qvFMODProxy_EventSystem::AttachMasterCategoryNow, group);
}

// Hangs the master category's layer group under the given group, so that the group's volume and
// pause reach the events too. The group must already have its layer object, so its binding has to
// run earlier.
void qvFMODProxy_EventSystem::AttachMasterCategoryNow(qvFMODProxy_ChannelGroup* group) {
    qvAudioProxyLock lock;
    if (!m_eventSystem || !group || !group->GetFMODGroup()) return;
    qvFMOD::EventCategory* category = nullptr;
    if (m_eventSystem->getCategory("master", &category) != qvFMOD::kResultOk) return;
    qvFMOD::ChannelGroup* categoryGroup = nullptr;
    if (category->getChannelGroup(&categoryGroup) == qvFMOD::kResultOk)
        group->GetFMODGroup()->addGroup(categoryGroup);
}

void qvFMODProxy_EventSystem::QueueMemoryReport(bool log, bool second, bool breakdown) {
    qv_QueueDeferredCall(this, &qvFMODProxy_EventSystem::MemoryReport, log, second, breakdown);
}

// A pool of 1048576 bytes with 524288 used reads "pooled (using: 524288/1048576)"; a pool size of
// 0 selects the other form.
std::string qvFMODProxy_EventSystem::MemoryReportSummary(std::uint32_t poolSize, unsigned used) {
    char line[160];
    if (poolSize)
        std::snprintf(line, sizeof line, "AUDIO: Memory model: pooled (using: %u/%u) bytes.\n", used, poolSize);
    else
        std::snprintf(line, sizeof line, "AUDIO: Memory model: non-pooled, using: %u bytes.\n", used);
    return line;
}

std::string qvFMODProxy_EventSystem::MemoryReportBreakdown(const qvFMOD::MemoryUsageDetails& details) {
    struct Row {
        const char* label;
        unsigned value;
    };
    const Row rows[] = {
        {"  - System: ", details.system},         {"  - Event system: ", details.eventSystem},
        {"  - Channel groups: ", details.channelGroups}, {"  - Channels: ", details.channels},
        {"  - DSPs: ", details.dsps},             {"  - Reverb data: ", details.reverb},
        {"  - Sound data: ", details.sound},
    };
    std::string text = "AUDIO: Memory breakdown (bytes): \n";
    for (const Row& row : rows) text += row.label + std::to_string(row.value) + "\n";
    text += "\n\n";
    return text;
}

void qvFMODProxy_EventSystem::MemoryReport(bool log, bool, bool breakdown) {
    qvAudioProxyLock lock;
    if (!m_eventSystem || !log) return;
    unsigned used = 0;
    qvFMOD::MemoryUsageDetails details;
    m_eventSystem->getMemoryInfo(kAllMemoryBits, kAllMemoryBits, &used, &details);
    qv_Log("%s", MemoryReportSummary(m_poolSize, used).c_str());
    if (breakdown) qv_Log("%s", MemoryReportBreakdown(details).c_str());
}

// Takes the layer as an argument because Release has cleared m_eventSystem by the time this runs.
// The proxies are gathered first, sounds and effect units through the hooks and groups from the
// master down, so that their pointers can be cleared.
void qvFMODProxy_EventSystem::ReleaseLayerNow(qvFMOD::EventSystem* layer) {
    QV_ASSERT_MSG(layer, "ReleaseLayerNow needs its layer");
    qvAudioProxyLock lock;
    const qvAudioRecoveryHooks& hooks = qv_Audio_GetRecoveryHooks();
    std::vector<qvFMODProxy_Sound*> sounds;
    if (hooks.collectSounds) hooks.collectSounds(sounds);
    std::vector<qvFMODProxy_ChannelGroup*> groups;
    m_system.MasterGroup().CollectTree(groups);
    std::vector<qvFMODProxy_DSP*> dsps;
    if (hooks.collectDSPs) hooks.collectDSPs(dsps);
    // Forgotten before the release: the release's callbacks delete effect units, and their proxies with them.
    ForgetLayerPointers(sounds, groups, dsps);
    layer->release();
    m_system.RebindSystem(nullptr);
}

qvFMOD::EventSystem* qvFMODProxy_EventSystem::GetFMODEventSystem() const {
    qvAudioProxyLock lock;
    return m_eventSystem;
}

bool qvFMODProxy_EventSystem::IsNoSound() const {
    qvAudioProxyLock lock;
    return m_noSound;
}

// Only raises a flag: the recovery rebuilds the layer, which must not happen inside the layer's
// own callback, so Update does it.
qvFMOD::Result qvFMODProxy_EventSystem::SystemCallback(qvFMOD::System*, int type, void*, void*) {
    if (type == qvFMOD::kSystemCallbackDeviceListChanged)
        if (qvFMODProxy_EventSystem* events = Get()) events->m_system.SetDeviceListChanged(true);
    return qvFMOD::kResultOk;
}

// The order matters: queue the layer's release, stop the thread, wait for its signal, join it, and
// only then unpublish the proxy. The signal reaches m_waiter through Get, so clearing
// g_eventSystem earlier would leave the wait hanging.
void qvFMODProxy_EventSystem::Release() {
    UnloadProject();
    {
        qvAudioProxyLock lock;
        m_liveEvents.clear();
        // The layer goes on the audio thread, after what was queued before it; calls queued after it must
        // find no layer object to touch (a sound still opening polls its state), so the proxies forget theirs
        // there and then.
        if (m_eventSystem) qv_QueueDeferredCall(this, &qvFMODProxy_EventSystem::ReleaseLayerNow, m_eventSystem);
        m_eventSystem = nullptr;
    }
    // Reset before the thread is told to stop; a later reset could wipe out a signal already
    // given.
    m_waiter.Reset();
    qv_AudioThread_SetRunning(false);
    m_waiter.Wait();
    // The thread's last act was the signal; it is joined so that nothing of it outlives the shut-down.
    qv_AudioThread_Join();
    g_eventSystem.store(nullptr);
    // Copied out because the deletion takes the member away. The block is freed last, since the
    // layer worked inside it until its release.
    void* pool = m_poolBlock;
    delete this;
    if (pool) qv_Mem_Free(pool);
}
