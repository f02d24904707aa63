// The system proxy, the play call and the synchronous creations.
#include "engine/audio/deferred/qv_AudioDeferredCall.h"
#include "engine/audio/deferred/qv_AudioThread.h"
#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/proxies/qv_FMODProxy_EventSystem.h"

#include <atomic>
#include <algorithm>
#include <cstring>

namespace {

// Set by the constructor and cleared by the destructor; atomic because Get() reads it without
// taking the proxy lock.
std::atomic<qvFMODProxy_System*> g_system{nullptr};

// Starting bound of the steal search in PlaySound: only a priority strictly below it is picked,
// and when there is none the first channel is taken.
constexpr int kStealStartPriority = 0x0FFFFFFF;

// The sound creation: too large for a slot (it carries the whole extended information), so heap-made.
class CFMODCreateSound final : public QV::SOUNDSYSTEM_DEFERRED::IFMODDeferredCall {
public:
    // Runs on the caller's thread and copies the info, or else the name, for use when Execute runs
    // later. The name is read only without an info, which is why CreateSound accepts a null name
    // when an info is given.
    CFMODCreateSound(qvFMODProxy_System* system, const char* name, std::uint32_t mode,
                     const qvFMOD::CreateSoundExInfo* info, qvFMODProxy_Sound* proxy)
        : m_system(system), m_mode(mode), m_hasInfo(info != nullptr), m_proxy(proxy) {
        if (info) {
            m_info = *info;
            m_name = std::make_unique<char[]>(info->length ? info->length : 1);  // zero-filled
        } else {
            const std::size_t length = std::strlen(name);
            m_name = std::make_unique<char[]>(length + 1);
            std::memcpy(m_name.get(), name, length + 1);
        }
    }
    // The system is fetched here and not at queueing, so a RebindSystem in between takes effect.
    // When no sound results, the proxy, which the caller already holds, stays unbound.
    void Execute() override {
        qvFMOD::System* system = m_system->GetFMODSystem();
        qvFMOD::Sound* sound = nullptr;
        if (system) {
            const qvFMOD::Result result =
                system->createSound(m_name.get(), m_mode, m_hasInfo ? &m_info : nullptr, &sound);
            if (result == qvFMOD::kResultMemory)
                if (qvFMODProxy_EventSystem* events = qvFMODProxy_EventSystem::Get())
                    events->QueueMemoryReport(false, true, false);
        }
        if (sound) m_proxy->Bind(sound);
    }

private:
    qvFMODProxy_System* m_system;
    std::unique_ptr<char[]> m_name;
    std::uint32_t m_mode;
    qvFMOD::CreateSoundExInfo m_info;
    bool m_hasInfo;
    // Not owned, like m_system: both must stay alive until the call has run.
    qvFMODProxy_Sound* m_proxy;
    unsigned char m_padding[72] = {};  // keeps the call the size of its original record, past a slot
};

// The play: run on the audio thread with the channel proxy already handed out.
class CFMODPlaySound final : public QV::SOUNDSYSTEM_DEFERRED::IFMODDeferredCall {
public:
    CFMODPlaySound(qvFMODProxy_System* system, qvFMODProxy_Sound* sound, qvFMODProxy_Channel* channel, bool paused)
        : m_system(system), m_sound(sound), m_channel(channel), m_paused(paused) {}
    // Every way of not playing falls through to MarkEnded: a null sound, a disabled system, an
    // open error, no FMOD system or sound, or a playSound that yields no channel. The caller was
    // given the channel proxy before any of this was known, so the failure has to be recorded on
    // the proxy itself.
    void Execute() override {
        qvFMOD::Channel* played = m_channel->GetFMODChannel();
        if (m_sound && m_system->IsEnabled()) {
            m_sound->PollOpenState();
            if (m_sound->GetOpenState() != qvFMOD::kOpenStateError) {
                qvFMOD::Sound* sound = m_sound->GetFMODSound();
                qvFMOD::System* system = m_system->GetFMODSystem();
                played = nullptr;
                if (system && sound) system->playSound(-1, sound, m_paused, &played);
                if (played) {
                    m_channel->Bind(m_sound, played);
                    // Lets code that is handed only the FMOD channel find its proxy again.
                    played->setUserData(m_channel);
                    return;
                }
            }
        }
        m_channel->MarkEnded();
    }

private:
    qvFMODProxy_System* m_system;
    qvFMODProxy_Sound* m_sound;
    qvFMODProxy_Channel* m_channel;
    bool m_paused;
};

}  // namespace

qvFMODProxy_System* qvFMODProxy_System::Get() { return g_system.load(); }

qvFMODProxy_System::qvFMODProxy_System() {
    m_master.m_isMaster = true;
    // Published before the audio thread is started, so that calls running there can already reach
    // it through Get().
    g_system.store(this);
    qv_AudioThread_Start();
}

qvFMODProxy_System::~qvFMODProxy_System() {
    // A failed exchange overwrites its first argument, hence the local copy. The global is cleared
    // only while it still points to this object, so destroying an older proxy leaves a newer one
    // registered.
    qvFMODProxy_System* self = this;
    g_system.compare_exchange_strong(self, nullptr);
}

// CreateChannelTable takes the proxy lock again while it is held here, so the lock has to be
// re-entrant. If the master group cannot be fetched, m_master keeps its binding and the table is
// still rebuilt.
void qvFMODProxy_System::BindSystem(qvFMOD::System* system, int channelCount) {
    qvAudioProxyLock lock;
    m_system = system;
    m_channelCount = channelCount;
    qvFMOD::ChannelGroup* master = nullptr;
    if (system && system->getMasterChannelGroup(&master) == qvFMOD::kResultOk) m_master.Bind(master);
    CreateChannelTable(channelCount);
}

// Swaps only the system pointer; the master group's binding, the channel count and the channel
// table stay as they are.
void qvFMODProxy_System::RebindSystem(qvFMOD::System* system) {
    qvAudioProxyLock lock;
    m_system = system;
}

void qvFMODProxy_System::CreateChannelTable(int channelCount) {
    qvAudioProxyLock lock;
    // Destroys the old channel proxies, so pointers obtained from PlaySound or GetChannel must not
    // be used afterwards.
    m_channels.clear();
    for (int i = 0; i < channelCount; ++i) m_channels.push_back(std::make_unique<qvFMODProxy_Channel>(i));
}

qvFMODProxy_Channel* qvFMODProxy_System::PlaySound(qvFMODProxy_Sound* sound) {
    qvAudioProxyLock lock;
    if (m_channels.empty()) return nullptr;
    for (auto& channel : m_channels) {
        if (channel->m_inUse) continue;
        // Claimed under the lock before the play is queued, so that another PlaySound cannot hand
        // out the same channel.
        channel->m_inUse = true;
        channel->m_sound = nullptr;
        channel->m_ended = false;  // an end reported to nobody belongs to the last play
        channel->m_paused = true;  // the play starts paused
        qv_AudioQueue_Make<CFMODPlaySound>(this, sound, channel.get(), true);
        return channel.get();
    }
    // No channel is free, so the one with the lowest priority value is looked for. The comparison
    // is strict, so the first of equals wins: priorities 128, 64, 64 give the second channel.
    qvFMODProxy_Channel* lowest = nullptr;
    int priority = kStealStartPriority;
    for (auto& channel : m_channels)
        if (channel->m_priority < priority) {
            priority = channel->m_priority;
            lowest = channel.get();
        }
    if (!lowest) lowest = m_channels.front().get();
    // Stolen on this thread at once: the layer takes its own lock innermost.
    if (lowest->m_channel) {
        lowest->m_channel->stop();
        lowest->m_channel->setUserData(lowest);
    }
    lowest->m_inUse = true;
    lowest->m_sound = nullptr;
    lowest->m_ended = true;
    lowest->m_paused = true;
    // The channel it played for is told by its owner; the late end of the stopped layer channel must not
    // reach it again.
    lowest->m_endTarget = nullptr;
    return lowest;
}

// Returns the proxy before the FMOD sound exists; the queued call binds it later. Null comes back
// only for a missing or empty name without an info, so a non-null result does not mean that the
// sound could be created.
qvFMODProxy_Sound* qvFMODProxy_System::CreateSound(const char* name, std::uint32_t mode,
                                                   const qvFMOD::CreateSoundExInfo* info) {
    if (!info && (!name || !*name)) return nullptr;
    qvAudioProxyLock lock;
    auto* proxy = new qvFMODProxy_Sound(info ? "" : name);
    qv_AudioQueue_Push(new CFMODCreateSound(this, name, mode, info, proxy));
    return proxy;
}

void qvFMODProxy_System::CreateChannelGroupNow(qvFMODProxy_ChannelGroup* group, const char* name) {
    qvFMOD::ChannelGroup* created = nullptr;
    if (m_system) m_system->createChannelGroup(name, &created);
    if (created) group->Bind(created);
}

qvFMODProxy_ChannelGroup* qvFMODProxy_System::CreateChannelGroup(const char* name) {
    // Waiting on the audio thread would block the very thread that has to run the queued calls, so
    // this comes before anything is allocated or queued.
    qv_AudioThread_RefuseWait();
    auto* group = new qvFMODProxy_ChannelGroup();
    group->Waiter().Reset();
    {
        qvAudioProxyLock lock;
        // Cuts the name to the field, leaving room for the terminator; a null name becomes an
        // empty one.
        const std::size_t length = name ? std::min<std::size_t>(std::strlen(name), sizeof group->m_name - 1) : 0;
        if (length) std::memcpy(group->m_name, name, length);
        group->m_name[length] = 0;
        qv_QueueDeferredCall(this, &qvFMODProxy_System::CreateChannelGroupNow, group,
                             static_cast<const char*>(group->m_name));
        // Queued behind the creation, so that the wait ends only after the creation has been
        // tried. The group is returned even if it stayed unbound.
        qv_QueueDeferredCall(&group->Waiter(), &qvConditionVariableOneWaiter::Signal);
    }
    // Waits with the lock released: calls on the audio thread take it too, as the play does
    // through IsEnabled(), and could not proceed if it were held here.
    group->Waiter().Wait();
    return group;
}

qvFMODProxy_DSP* qvFMODProxy_System::CreateDSP(qvFMOD::DspDescription* description) {
    qv_AudioThread_RefuseWait();
    auto* dsp = new qvFMODProxy_DSP(description);
    qvConditionVariableOneWaiter waiter;
    {
        qvAudioProxyLock lock;
        qv_QueueDeferredCall(dsp, &qvFMODProxy_DSP::Create, m_system);
    }
    // The waiter lives on this stack frame, so the function must not return before the signal has
    // arrived.
    waiter.QueueSignalAndWait();
    return dsp;
}

qvFMODProxy_Reverb* qvFMODProxy_System::CreateReverb() {
    qv_AudioThread_RefuseWait();
    auto* reverb = new qvFMODProxy_Reverb();
    qvConditionVariableOneWaiter waiter;
    {
        qvAudioProxyLock lock;
        qv_QueueDeferredCall(reverb, &qvFMODProxy_Reverb::Create, m_system);
    }
    waiter.QueueSignalAndWait();
    return reverb;
}

void qvFMODProxy_System::SetAmbientReverbNow(qvFMOD::ReverbProperties properties) {
    // The address is that of this call's own copy of the properties, valid until the call returns.
    if (m_system) m_system->setReverbAmbientProperties(&properties);
}

void qvFMODProxy_System::SetAmbientReverb(const qvFMOD::ReverbProperties& properties) {
    qvAudioProxyLock lock;
    // A whole reverb record: past a slot, heap-made.
    qv_AudioQueue_Push(new QV::SOUNDSYSTEM_DEFERRED::CFMODDeferredCall<
                       qvFMODProxy_System, void (qvFMODProxy_System::*)(qvFMOD::ReverbProperties),
                       qvFMOD::ReverbProperties>(this, &qvFMODProxy_System::SetAmbientReverbNow, properties));
}

void qvFMODProxy_System::Set3DNumListeners(int count) {
    qvAudioProxyLock lock;
    qv_QueueDeferredSlotCall(&m_system, &qvFMOD::System::set3DNumListeners, count);
}

// Swaps instead of copying, so whatever the caller's list held becomes the new pending list; pass
// an empty one, or its old entries come back with the next take.
void qvFMODProxy_System::TakeFinishedList(std::vector<void*>& list) {
    qvAudioProxyLock lock;
    list.swap(m_finished);
}

void qvFMODProxy_System::AddFinished(void* target) {
    qvAudioProxyLock lock;
    m_finished.push_back(target);
}

qvFMOD::System* qvFMODProxy_System::GetFMODSystem() const {
    qvAudioProxyLock lock;
    return m_system;
}
int qvFMODProxy_System::GetChannelCount() const {
    qvAudioProxyLock lock;
    return m_channelCount;
}
bool qvFMODProxy_System::IsEnabled() const {
    qvAudioProxyLock lock;
    return m_enabled;
}
void qvFMODProxy_System::SetEnabled(bool enabled) {
    qvAudioProxyLock lock;
    m_enabled = enabled;
}
void qvFMODProxy_System::SetDeviceListChanged(bool changed) {
    qvAudioProxyLock lock;
    m_deviceListChanged = changed;
}
bool qvFMODProxy_System::GetDeviceListChanged() const {
    qvAudioProxyLock lock;
    return m_deviceListChanged;
}
int qvFMODProxy_System::GetNumDrivers() const {
    qvAudioProxyLock lock;
    return m_numDrivers;
}
unsigned qvFMODProxy_System::GetVersion() const {
    qvAudioProxyLock lock;
    return m_version;
}
void qvFMODProxy_System::SetDriverInfo(int drivers, unsigned version) {
    qvAudioProxyLock lock;
    m_numDrivers = drivers;
    m_version = version;
}
qvFMODProxy_Channel* qvFMODProxy_System::GetChannel(int index) const {
    qvAudioProxyLock lock;
    // An index outside the table gives null, as does any index before the table is made.
    return index >= 0 && index < int(m_channels.size()) ? m_channels[std::size_t(index)].get() : nullptr;
}
void qvFMODProxy_System::SetListener(const qvFMOD::Vector& position, const qvFMOD::Vector& velocity) {
    qvAudioProxyLock lock;
    m_listenerPosition = position;
    m_listenerVelocity = velocity;
}
qvFMOD::Vector qvFMODProxy_System::GetListenerPosition() const {
    qvAudioProxyLock lock;
    return m_listenerPosition;
}
