/*
 * Keeps cached copies of FMOD's event project, groups, events and parameters for callers, and
 * turns their changes into calls queued for the audio thread. Creating an event queues its fetch
 * and blocks until the audio thread has filled the proxy and signalled. From then on setters queue
 * layer calls under the proxy lock, while getters read only what the proxy holds. A device
 * recovery swaps the layer pointers inside the existing proxies, so pointers held by callers stay
 * valid. Release ends an event and lets its proxy go behind the calls still queued for it.
 */
#include "engine/audio/proxies/qv_FMODProxy_Event.h"

#include <atomic>

#include "engine/audio/proxies/qv_AudioEventRecording.h"

#include "engine/audio/deferred/qv_AudioDeferredCall.h"
#include "engine/audio/deferred/qv_AudioThread.h"
#include "engine/audio/proxies/qv_FMODProxy_EventSystem.h"
#include "engine/system/diag/qv_Log.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

constexpr std::size_t kNameSize = 256;
constexpr unsigned kEventDataMode = 8;  // the group's event data loaded at once
constexpr int kEventDataResource = 0;
constexpr unsigned kEventMode = 0;

// Taking the array by reference ties it to buffers of exactly kNameSize. A null source gives an
// empty name, and a 300-character one keeps its first 255 characters plus the terminator.
void CopyName(char (&to)[kNameSize], const char* from) {
    const std::size_t length = from ? strnlen(from, kNameSize - 1) : 0;
    if (length) std::memcpy(to, from, length);
    to[length] = 0;
}

// The atomic increment gives creators on different threads different serials. The first is 1;
// after 4294967295 the counter wraps to 0, which is skipped, so 1 follows.
std::uint32_t NextEventSerial() {
    static std::atomic<std::uint32_t> next{0};
    std::uint32_t serial = ++next;
    if (serial == 0) serial = ++next;  // after a wrap: 0 names no event
    return serial;
}

}  // namespace

// ---- Parameters --------------------------------------------------------------------------------------------

void qvFMODProxy_EventParameter::Bind(qvFMOD::Event* event) {
    qvAudioProxyLock lock;
    // Cleared before the lookup so that a failed bind leaves no stale layer pointer; the cached
    // name, range and value then keep their earlier contents.
    m_parameter = nullptr;
    if (!event || event->getParameterByIndex(m_index, &m_parameter) != qvFMOD::kResultOk || !m_parameter) {
        m_parameter = nullptr;
        return;
    }
    int index = 0;
    char* name = nullptr;
    m_parameter->getInfo(&index, &name);
    CopyName(m_name, name);
    m_parameter->getRange(&m_minimum, &m_maximum);
    m_parameter->getValue(&m_value);
}

void qvFMODProxy_EventParameter::SetValue(float value) {
    {
        qvAudioProxyLock lock;
        if (m_parameter) qv_QueueDeferredCall(m_parameter, &qvFMOD::EventParameter::setValue, value);
        // Cached even without a layer parameter, so GetValue returns the last value set before the
        // audio thread has applied it.
        m_value = value;
    }
    // Called after the lock's block has closed, so the recording function does not run under the
    // lock taken here.
    qv_AudioEvent_RecordParameter(m_eventSerial, m_index, value);
}

void qvFMODProxy_EventParameter::GetRange(float* minimum, float* maximum) const {
    qvAudioProxyLock lock;
    if (minimum) *minimum = m_minimum;
    if (maximum) *maximum = m_maximum;
}

float qvFMODProxy_EventParameter::GetValue() const {
    qvAudioProxyLock lock;
    return m_value;
}

// ---- Groups ------------------------------------------------------------------------------------------------

void qvFMODProxy_EventGroup::Bind(qvFMOD::EventGroup* group) {
    qvAudioProxyLock lock;
    m_group = group;
    if (!group) return;
    int index = 0;
    char* name = nullptr;
    group->getInfo(&index, &name);
    group->loadEventData(kEventDataResource, kEventDataMode);
    int events = 0;
    group->getNumEvents(&events);
    m_waiter.Signal();
    CopyName(m_name, name);
}

qvFMOD::EventGroup* qvFMODProxy_EventGroup::GetFMODGroup() const {
    qvAudioProxyLock lock;
    return m_group;
}

// The caller ends the event with Release; its destructor is private, so a plain delete does not
// compile.
qvFMODProxy_Event* qvFMODProxy_EventGroup::CreateEvent(const char* name) { return new qvFMODProxy_Event(this, name); }

// ---- Projects ----------------------------------------------------------------------------------------------

qvFMODProxy_EventProject::qvFMODProxy_EventProject(const char* path) { CopyName(m_path, path); }

qvFMODProxy_EventProject::~qvFMODProxy_EventProject() {
    qvAudioProxyLock lock;
    // Queued on the layer pointer, not on this proxy, so the call can run after the proxy is gone.
    // After Detach the pointer is null and no release is queued.
    if (m_project) qv_QueueDeferredCall(m_project, &qvFMOD::EventProject::release);
    for (qvFMODProxy_EventGroup* group : m_groups) delete group;
    m_groups.clear();
    m_project = nullptr;
    m_groupCount = 0;
}

void qvFMODProxy_EventProject::Bind(qvFMOD::EventProject* project) {
    qvAudioProxyLock lock;
    m_project = project;
    if (!project) return;
    int index = 0;
    char* name = nullptr;
    project->getInfo(&index, &name);
    CopyName(m_name, name);
    project->getNumGroups(&m_groupCount);
    // Each layer index gets a proxy, even when its group comes back null, so positions in m_groups
    // match the layer's indexes. The list is appended to, so this expects a proxy with no groups
    // yet. group->Bind takes the proxy lock again on this thread, which relies on the lock being
    // re-entrant.
    for (int i = 0; i < m_groupCount; ++i) {
        qvFMOD::EventGroup* layerGroup = nullptr;
        project->getGroupByIndex(i, true, &layerGroup);
        auto* group = new qvFMODProxy_EventGroup();
        group->Bind(layerGroup);
        m_groups.push_back(group);
    }
}

void qvFMODProxy_EventProject::Rebind(qvFMOD::EventProject* project) {
    qvAudioProxyLock lock;
    m_project = project;
    // Only the slots change; the group proxies stay, since callers may hold them. With a null
    // project the lookup is skipped and each slot becomes null.
    for (qvFMODProxy_EventGroup* group : m_groups) {
        qvFMOD::EventGroup* layerGroup = nullptr;
        if (project && project->getGroup(group->GetName(), true, &layerGroup) != qvFMOD::kResultOk)
            layerGroup = nullptr;
        *group->Slot() = layerGroup;
    }
}

void qvFMODProxy_EventProject::Detach() {
    qvAudioProxyLock lock;
    m_project = nullptr;
}

qvFMODProxy_EventGroup* qvFMODProxy_EventProject::FindGroup(const char* name) const {
    qvAudioProxyLock lock;
    if (!name) return nullptr;
    for (qvFMODProxy_EventGroup* group : m_groups)
        if (strcasecmp(group->GetName(), name) == 0) return group;
    return nullptr;
}

qvFMODProxy_EventGroup* qvFMODProxy_EventProject::GetGroup(int index) const {
    qvAudioProxyLock lock;
    // The sign is tested before the cast to size_t. With three groups, index 2 gives the last one,
    // while 3 and -1 give null.
    return index >= 0 && index < int(m_groups.size()) ? m_groups[std::size_t(index)] : nullptr;
}

int qvFMODProxy_EventProject::GetNumGroups() const {
    qvAudioProxyLock lock;
    return int(m_groups.size());
}

qvFMOD::EventProject* qvFMODProxy_EventProject::GetFMODProject() const {
    qvAudioProxyLock lock;
    return m_project;
}

// ---- Events ------------------------------------------------------------------------------------------------

qvFMODProxy_Event::qvFMODProxy_Event(qvFMODProxy_EventGroup* group, const char* name) : m_serial(NextEventSerial()) {
    qv_AudioThread_RefuseWait();
    // Must come before the call is queued: the audio thread may signal at once, and a reset after
    // that would wipe the signal and leave Wait blocked.
    m_waiter.Reset();
    // CreateFromGroup looks the event up by m_name, so the name has to be in place before the call
    // is queued.
    CopyName(m_name, name);
    qvFMOD::EventGroup* layerGroup = group ? group->GetFMODGroup() : nullptr;
    if (layerGroup) {
        int index = 0;
        char* groupName = nullptr;
        layerGroup->getInfo(&index, &groupName);
        CopyName(m_groupName, groupName);
    }
    qv_QueueDeferredCall(this, &qvFMODProxy_Event::CreateFromGroup, layerGroup);
    // The proxy lock is not held here, because CreateFromGroup and Fill need it on the audio
    // thread before they can signal.
    m_waiter.Wait();
}

// Frees no parameter proxies; Release has already deleted them by the time this runs.
qvFMODProxy_Event::~qvFMODProxy_Event() = default;

void qvFMODProxy_Event::CreateFromGroup(qvFMOD::EventGroup* group) {
    {
        qvAudioProxyLock lock;
        m_event = nullptr;
        if (group && group->getEvent(m_name, kEventMode, &m_event) != qvFMOD::kResultOk) m_event = nullptr;
    }
    // Runs for an event that was not found too, since the signal the constructor waits for is sent
    // there.
    Fill();
}

void qvFMODProxy_Event::Fill() {
    qvFMODProxy_EventSystem* events = qvFMODProxy_EventSystem::Get();
    // An empty proxy joins the live list as well, and Release takes it out whatever the fetch
    // gave.
    if (events) events->AddLiveEvent(this);
    {
        qvAudioProxyLock lock;
        if (m_event && events)
            for (const qvFMOD::Event::LayerState& layer : m_event->Layers())
                if (!layer.hasSound) events->LogMissingLayerOnce(layer.file);
        if (m_event) {
            int index = 0;
            char* name = nullptr;
            m_event->getInfo(&index, &name, nullptr);
            m_index = index;
            // The layer's own name replaces the requested one, and Recreate later builds its path
            // from it.
            CopyName(m_name, name);
            m_event->getPaused(&m_paused);
            m_event->getVolume(&m_volume);
            m_event->getMute(&m_mute);
            m_event->getNumParameters(&m_parameterCount);
            for (int i = 0; i < m_parameterCount; ++i) {
                auto* parameter = new qvFMODProxy_EventParameter(i);
                // SetValue passes this serial on when it records a change, so the parameter needs
                // no pointer back to its event.
                parameter->SetEventSerial(m_serial);
                parameter->Bind(m_event);
                m_parameters.push_back(parameter);
            }
        }
    }
    // Has to stay the last step: the creator may return and use the proxy at once, so the cached
    // fields must be complete by now.
    m_waiter.Signal();
}

// The parameter proxies and cached values survive. Until Recreate succeeds, setters still update
// the cache but find no layer object to queue a call on.
void qvFMODProxy_Event::ForgetLayer() {
    qvAudioProxyLock lock;
    m_event = nullptr;
    for (qvFMODProxy_EventParameter* parameter : m_parameters) *parameter->Slot() = nullptr;
}

void qvFMODProxy_Event::Recreate(qvFMOD::EventSystem* events, const char* projectName) {
    qvAudioProxyLock lock;
    // Project "cars", group "engine" and event "idle" give "cars/engine/idle".
    const std::string path = std::string(projectName ? projectName : "") + "/" + m_groupName + "/" + m_name;
    // Cleared ahead of both early returns, so a refused path or a failed lookup leaves the proxy
    // empty.
    m_event = nullptr;
    if (path.size() > kNameSize - 1) {
        qv_Log("AUDIO: event path too long, not re-created: %.64s...", path.c_str());
        return;
    }
    if (!events || events->getEvent(path.c_str(), kEventMode, &m_event) != qvFMOD::kResultOk) {
        m_event = nullptr;
        return;
    }
    // Each proxy finds its layer parameter again by index and takes over the value the layer
    // reports.
    for (qvFMODProxy_EventParameter* parameter : m_parameters) parameter->Bind(m_event);
    // Written directly, not through SetPaused, so the recovery's unpause is not recorded as a
    // pause change.
    m_paused = false;
    qv_QueueDeferredCall(m_event, &qvFMOD::Event::setPaused, false);
    qv_QueueDeferredCall(m_event, &qvFMOD::Event::start);
}

void qvFMODProxy_Event::Start() {
    qvAudioProxyLock lock;
    if (m_event) qv_QueueDeferredCall(m_event, &qvFMOD::Event::start);
}

void qvFMODProxy_Event::Stop() {
    qvAudioProxyLock lock;
    if (m_event) qv_QueueDeferredCall(m_event, &qvFMOD::Event::stop, false);
}

void qvFMODProxy_Event::SetPaused(bool paused) {
    {
        qvAudioProxyLock lock;
        // Kept for an empty proxy too, so GetPaused answers with the last request, whether or not
        // the layer has applied it.
        m_paused = paused;
        if (m_event) qv_QueueDeferredCall(m_event, &qvFMOD::Event::setPaused, paused);
    }
    qv_AudioEvent_RecordPaused(m_serial, paused);
}

namespace {
// The event's 3D call: the proxy and copies of both vectors, read against the proxy's event when it runs.
class CFMODEventSet3DAttributes final : public QV::SOUNDSYSTEM_DEFERRED::IFMODDeferredCall {
public:
    CFMODEventSet3DAttributes(qvFMODProxy_Event* event, const qvFMOD::Vector& position, const qvFMOD::Vector& velocity)
        : m_event(event), m_position(position), m_velocity(velocity) {}
    void Execute() override {
        // The layer pointer is fetched when the call runs: an event released in the meantime gives
        // null and is skipped, and a re-created one gets the call on its new object.
        if (qvFMOD::Event* event = m_event->GetFMODEvent()) event->set3DAttributes(&m_position, &m_velocity, nullptr);
    }

private:
    // Not owned. Release queues the proxy's deletion behind calls like this one, which keeps the
    // pointer valid until they have run.
    qvFMODProxy_Event* m_event;
    qvFMOD::Vector m_position, m_velocity;
};
}  // namespace

void qvFMODProxy_Event::Set3DAttributes(const qvFMOD::Vector& position, const qvFMOD::Vector& velocity) {
    qvAudioProxyLock lock;
    qv_AudioQueue_Make<CFMODEventSet3DAttributes>(this, position, velocity);
}

void qvFMODProxy_Event::SetPitch(float pitch) {
    qvAudioProxyLock lock;
    // Queued on the proxy because the pitch belongs to the event's channel group, which
    // SetPitchNow has to ask the layer for. The value is not cached.
    qv_QueueDeferredCall(this, &qvFMODProxy_Event::SetPitchNow, pitch);
}

void qvFMODProxy_Event::SetPitchNow(float pitch) {
    qvAudioProxyLock lock;
    qvFMOD::ChannelGroup* group = nullptr;
    if (m_event && m_event->getChannelGroup(&group) == qvFMOD::kResultOk && group) group->setPitch(pitch);
}

void qvFMODProxy_Event::AddDSP(qvFMODProxy_DSP* dsp) {
    qvAudioProxyLock lock;
    // Only the pointer is queued, and AddDSPNow reads it later, so the DSP proxy must stay alive
    // until that call has run.
    qv_QueueDeferredCall(this, &qvFMODProxy_Event::AddDSPNow, dsp);
}

void qvFMODProxy_Event::AddDSPNow(qvFMODProxy_DSP* dsp) {
    qvAudioProxyLock lock;
    qvFMOD::ChannelGroup* group = nullptr;
    // A unit whose layer object does not exist when the call runs is skipped.
    if (!dsp || !dsp->GetFMODDSP()) return;
    if (m_event && m_event->getChannelGroup(&group) == qvFMOD::kResultOk && group)
        group->addDSP(dsp->GetFMODDSP(), nullptr);
}

// The result stays valid across a device recovery but not past Release, which deletes the
// parameter proxies.
qvFMODProxy_EventParameter* qvFMODProxy_Event::GetParameter(const char* name) const {
    qvAudioProxyLock lock;
    if (!name) return nullptr;
    for (qvFMODProxy_EventParameter* parameter : m_parameters)
        if (strcasecmp(parameter->GetName(), name) == 0) return parameter;
    return nullptr;
}

qvFMODProxy_EventParameter* qvFMODProxy_Event::GetParameter(int index) const {
    qvAudioProxyLock lock;
    return index >= 0 && index < int(m_parameters.size()) ? m_parameters[std::size_t(index)] : nullptr;
}

int qvFMODProxy_Event::GetNumParameters() const {
    qvAudioProxyLock lock;
    return int(m_parameters.size());
}

bool qvFMODProxy_Event::GetPaused() const {
    qvAudioProxyLock lock;
    return m_paused;
}

qvFMOD::Event* qvFMODProxy_Event::GetFMODEvent() const {
    qvAudioProxyLock lock;
    return m_event;
}

void qvFMODProxy_Event::Release(bool freeEventData, bool waitUntilReady) {
    // Done first, so that nobody walking the live list finds a proxy that is being taken apart.
    if (qvFMODProxy_EventSystem* events = qvFMODProxy_EventSystem::Get()) events->RemoveLiveEvent(this);
    {
        qvAudioProxyLock lock;
        if (m_event) qv_QueueDeferredCall(m_event, &qvFMOD::Event::release, freeEventData, waitUntilReady);
        // Turns the proxy's own waiting 3D, pitch and DSP calls into no-ops, as each checks this
        // pointer when it runs.
        m_event = nullptr;
        // Can happen at once, because queued setValue calls target the layer's parameter and not
        // these proxies.
        for (qvFMODProxy_EventParameter* parameter : m_parameters) delete parameter;
        m_parameters.clear();
    }
    // Queued calls of this proxy (its 3D, pitch and DSP calls) may still be waiting: the proxy goes once
    // they have run, or at once when nothing will run any more.
    if (qv_AudioThread_HasDrained())
        delete this;
    else
        qv_QueueDeferredCall(this, &qvFMODProxy_Event::DeleteNow);
}

// A member because the destructor is private; nothing may touch the proxy after this call.
void qvFMODProxy_Event::DeleteNow() { delete this; }
