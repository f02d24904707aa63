// The channel group, channel, sound, DSP and reverb proxies.
#include "engine/audio/deferred/qv_AudioDeferredCall.h"
#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/proxies/qv_FMODProxy_EventSystem.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_Memory.h"

#include <algorithm>
#include <cstring>

using qvFMOD::Channel;
using qvFMOD::ChannelGroup;

namespace {

// Names of 256 characters or more are cut at 255.
void CopyTagName(char (&to)[256], const char* from) {
    const std::size_t length = from ? std::min<std::size_t>(std::strlen(from), sizeof to - 1) : 0;
    if (length) std::memcpy(to, from, length);
    to[length] = 0;
}

// The voice-data write into a user sound (a copy of the data on the heap; the call itself fits a slot).
class CFMODWriteVoiceData final : public QV::SOUNDSYSTEM_DEFERRED::IFMODDeferredCall {
public:
    // The data is copied here, so the caller's buffer may go as soon as the constructor returns.
    // With 0 bytes a one-byte block is still made and data is not read.
    CFMODWriteVoiceData(qvFMODProxy_Sound* sound, qvFMODProxy_Channel* channel, std::uint32_t bytes,
                        std::uint32_t minimumOffset, const void* data)
        : m_sound(sound), m_channel(channel), m_bytes(bytes), m_minimumOffset(minimumOffset),
          m_data(std::make_unique<std::uint8_t[]>(bytes ? bytes : 1)) {
        if (bytes) std::memcpy(m_data.get(), data, bytes);
    }
    // The lock covers only the reading of the two layer pointers, so a long copy does not hold up
    // other threads. With a channel, playback is paused and the data goes in at or after the play
    // position. Without one, the whole sound is zeroed first and the position stays 0.
    void Execute() override {
        qvFMOD::Sound* sound;
        qvFMOD::Channel* channel = nullptr;
        {
            qvAudioProxyLock lock;
            sound = m_sound->GetFMODSound();
            if (m_channel) channel = m_channel->GetFMODChannel();
        }
        if (!sound) return;
        unsigned int position = 0;
        void *part1 = nullptr, *part2 = nullptr;
        unsigned int length1 = 0, length2 = 0;
        if (channel) {
            channel->setPaused(true);
            channel->getPosition(&position, qvFMOD::kTimeUnitPcmBytes);
        } else {
            unsigned int length = 0;
            sound->getLength(&length, qvFMOD::kTimeUnitPcmBytes);
            if (length && sound->lock(0, length, &part1, &part2, &length1, &length2) == qvFMOD::kResultOk) {
                std::memset(part1, 0, length1);
                if (part2) std::memset(part2, 0, length2);
                sound->unlock(part1, part2, length1, length2);
            }
        }
        // Takes whichever is further on: at position 4000 with a minimum of 1000 the write starts
        // at 4000, and without a channel it starts at the minimum itself.
        const unsigned int offset = std::max(position, m_minimumOffset);
        if (sound->lock(offset, m_bytes, &part1, &part2, &length1, &length2) == qvFMOD::kResultOk) {
            // FMOD splits a range that runs past the end of the sound in two. For 1000 bytes with
            // 600 left before the end, part1 takes the first 600 and part2, at the start of the
            // sound, takes the other 400.
            if (length1 < m_bytes) {
                std::memcpy(part1, m_data.get(), length1);
                if (part2) std::memcpy(part2, m_data.get() + length1, std::min(length2, m_bytes - length1));
            } else {
                std::memcpy(part1, m_data.get(), m_bytes);
                std::memset(static_cast<std::uint8_t*>(part1) + m_bytes, 0, length1 - m_bytes);
            }
            sound->unlock(part1, part2, length1, length2);
        }
        if (channel) channel->setPaused(false);
    }

private:
    qvFMODProxy_Sound* m_sound;
    qvFMODProxy_Channel* m_channel;
    std::uint32_t m_bytes, m_minimumOffset;
    std::unique_ptr<std::uint8_t[]> m_data;
};

// Holds the proxy and not the layer's channel: the channel is looked up when the call runs, and a
// proxy without one by then is skipped. The vectors are copies, as the caller's may be gone.
class CFMODChannelSet3DAttributes final : public QV::SOUNDSYSTEM_DEFERRED::IFMODDeferredCall {
public:
    CFMODChannelSet3DAttributes(qvFMODProxy_Channel* channel, const qvFMOD::Vector& position,
                                const qvFMOD::Vector& velocity)
        : m_channel(channel), m_position(position), m_velocity(velocity) {}
    void Execute() override {
        qvFMOD::Channel* channel;
        {
            qvAudioProxyLock lock;
            channel = m_channel->GetFMODChannel();
        }
        if (channel) channel->set3DAttributes(&m_position, &m_velocity);
    }

private:
    qvFMODProxy_Channel* m_channel;
    qvFMOD::Vector m_position, m_velocity;
};

}  // namespace

// ---- Channel group -------------------------------------------------------------------------------------

qvFMODProxy_ChannelGroup::qvFMODProxy_ChannelGroup() {
    m_waiter.Reset();
    qvAudioProxyLock lock;
    // A new group joins the proxy tree under the master at once, before it has a layer group; Bind
    // makes the link in the layer. Without a system proxy it starts with no parent.
    if (qvFMODProxy_System* system = qvFMODProxy_System::Get()) {
        m_parent = &system->MasterGroup();
        m_parent->m_children.push_back(this);
    }
}

// Gives the proxy its layer group. The cached volume, pause and name are overwritten with the
// layer's own values, and the group is then hung under the master's layer group if that exists.
// The master skips this step, since it cannot be its own child.
void qvFMODProxy_ChannelGroup::Bind(ChannelGroup* group) {
    QV_ASSERT_MSG(group, "Bind needs its group");
    qvAudioProxyLock lock;
    m_group = group;
    group->getVolume(&m_volume);
    group->getPaused(&m_paused);
    group->getName(m_name, sizeof m_name);
    if (!m_isMaster)
        if (qvFMODProxy_System* system = qvFMODProxy_System::Get())
            if (ChannelGroup* master = system->MasterGroup().m_group) master->addGroup(group);
}

// Moves a child here from wherever it was. It leaves the old parent's list before joining this
// one, so that it is not in two lists and CollectTree does not visit it twice. The layer's groups
// are linked only if both exist; a null child or one already here changes nothing.
void qvFMODProxy_ChannelGroup::AddChild(qvFMODProxy_ChannelGroup* child) {
    qvAudioProxyLock lock;
    if (!child || child->m_parent == this) return;
    if (child->m_parent) {
        auto& siblings = child->m_parent->m_children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), child), siblings.end());
    }
    child->m_parent = this;
    m_children.push_back(child);
    if (m_group && child->m_group) m_group->addGroup(child->m_group);
}

void qvFMODProxy_ChannelGroup::QueueAddChild(qvFMODProxy_ChannelGroup* child) {
    qvAudioProxyLock lock;
    qv_QueueDeferredCall(this, &qvFMODProxy_ChannelGroup::AddChild, child);
}

// The cached value changes at once, so GetVolume gives it before the layer has it. The queued call
// holds the address of m_group and reads it when it runs, so the proxy must outlive the calls
// queued on it.
void qvFMODProxy_ChannelGroup::SetVolume(float volume) {
    qvAudioProxyLock lock;
    m_volume = volume;
    qv_QueueDeferredSlotCall(&m_group, &ChannelGroup::setVolume, volume);
}
void qvFMODProxy_ChannelGroup::SetPaused(bool paused) {
    qvAudioProxyLock lock;
    m_paused = paused;
    qv_QueueDeferredSlotCall(&m_group, &ChannelGroup::setPaused, paused);
}
void qvFMODProxy_ChannelGroup::SetPitch(float pitch) {
    qvAudioProxyLock lock;
    qv_QueueDeferredSlotCall(&m_group, &ChannelGroup::setPitch, pitch);
}
void qvFMODProxy_ChannelGroup::SetMute(bool mute) {
    qvAudioProxyLock lock;
    qv_QueueDeferredSlotCall(&m_group, &ChannelGroup::setMute, mute);
}
void qvFMODProxy_ChannelGroup::Stop() {
    qvAudioProxyLock lock;
    qv_QueueDeferredSlotCall(&m_group, &ChannelGroup::stop);
}
// Unlike m_group, the unit's layer pointer is read now and not when the call runs, so the unit
// must have been created before this is called.
void qvFMODProxy_ChannelGroup::AddDSP(qvFMODProxy_DSP* dsp) {
    QV_ASSERT_MSG(dsp, "AddDSP needs its dsp");
    qvAudioProxyLock lock;
    qv_QueueDeferredSlotCall(&m_group, &ChannelGroup::addDSP, dsp->GetFMODDSP(),
                             static_cast<qvFMOD::DSPConnection**>(nullptr));
    dsp->SetAttachedGroupName(m_name);
}

// If the master holds A, and A holds B and C, detaching A leaves B and C directly under the master
// and A with no links at all. A group without a parent is left unchanged, children included.
void qvFMODProxy_ChannelGroup::DetachFromParent() {
    qvAudioProxyLock lock;
    if (!m_parent) return;
    // The children move up to the parent, as the layer moves their groups when this one is released.
    for (qvFMODProxy_ChannelGroup* child : m_children) {
        child->m_parent = m_parent;
        m_parent->m_children.push_back(child);
    }
    m_children.clear();
    auto& siblings = m_parent->m_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    m_parent = nullptr;
}

// After DetachFromParent the child list is normally empty. A group that had no parent still has
// its children, and they are cut loose here so that none points at the deleted proxy.
void qvFMODProxy_ChannelGroup::ReleaseNow() {
    {
        qvAudioProxyLock lock;
        if (m_group) m_group->release();
        m_group = nullptr;
        for (qvFMODProxy_ChannelGroup* child : m_children) child->m_parent = nullptr;
        m_children.clear();
    }
    delete this;
}

// Both steps are queued, so calls already waiting on this group still find it alive. Detaching
// must come first, or the parent's list would keep a pointer to a deleted group.
void qvFMODProxy_ChannelGroup::Release() {
    qvAudioProxyLock lock;
    if (m_isMaster) return;
    qv_QueueDeferredCall(this, &qvFMODProxy_ChannelGroup::DetachFromParent);
    qv_QueueDeferredCall(this, &qvFMODProxy_ChannelGroup::ReleaseNow);
}

// Lists a group before its children. The lock is taken again at each level, so it has to be one
// that the same thread can take repeatedly.
void qvFMODProxy_ChannelGroup::CollectTree(std::vector<qvFMODProxy_ChannelGroup*>& list) {
    qvAudioProxyLock lock;
    list.push_back(this);
    for (qvFMODProxy_ChannelGroup* child : m_children) child->CollectTree(list);
}

float qvFMODProxy_ChannelGroup::GetVolume() const {
    qvAudioProxyLock lock;
    return m_volume;
}
bool qvFMODProxy_ChannelGroup::GetPaused() const {
    qvAudioProxyLock lock;
    return m_paused;
}
qvFMODProxy_ChannelGroup* qvFMODProxy_ChannelGroup::GetParent() const {
    qvAudioProxyLock lock;
    return m_parent;
}
ChannelGroup* qvFMODProxy_ChannelGroup::GetFMODGroup() const {
    qvAudioProxyLock lock;
    return m_group;
}

// ---- Sound ---------------------------------------------------------------------------------------------

qvFMODProxy_Sound::qvFMODProxy_Sound(const char* name) { CopyTagName(m_name, name); }

// Needs a bound sound and the lock held. The copies let the getters answer without touching the
// layer; the length is kept in both units that GetLength serves.
void qvFMODProxy_Sound::ReadCached() {
    m_sound->getDefaults(&m_frequency, &m_volume, &m_pan, &m_priority);
    m_sound->get3DMinMaxDistance(&m_minDistance, &m_maxDistance);
    m_sound->get3DConeSettings(&m_coneInside, &m_coneOutside, &m_coneOutsideVolume);
    m_sound->getMode(&m_mode);
    m_sound->getLength(&m_lengthBytes, qvFMOD::kTimeUnitPcmBytes);
    m_sound->getLength(&m_lengthMs, qvFMOD::kTimeUnitMs);
}

// A null sound counts as a failed load: the poll turns it into the error state and nothing is
// read. For a sound still opening, the values read here are read again once it settles.
void qvFMODProxy_Sound::Bind(qvFMOD::Sound* sound) {
    qvAudioProxyLock lock;
    m_sound = sound;
    PollOpenState();
    if (m_sound) ReadCached();
}

// Ready and error are final: once either is reached, the layer is not asked again. The cached
// values are read at that change because the length, for one, may not be known while the sound is
// opening.
void qvFMODProxy_Sound::PollOpenState() {
    qvAudioProxyLock lock;
    if (!m_sound) {
        m_openState = qvFMOD::kOpenStateError;
        return;
    }
    if (m_openState == qvFMOD::kOpenStateReady || m_openState == qvFMOD::kOpenStateError) return;
    int state = m_openState;
    m_sound->getOpenState(&state, nullptr, nullptr);
    m_openState = state;
    if (state == qvFMOD::kOpenStateReady || state == qvFMOD::kOpenStateError) ReadCached();
}

// Answers with the last polled state and queues a fresh poll, so the caller sees progress by
// asking again: a first call may say "opening" and a later one "ready". Once settled, nothing more
// is queued.
int qvFMODProxy_Sound::GetOpenState(int* out) {
    qvAudioProxyLock lock;
    if (m_openState != qvFMOD::kOpenStateReady && m_openState != qvFMOD::kOpenStateError)
        qv_QueueDeferredCall(this, &qvFMODProxy_Sound::PollOpenState);
    if (out) *out = m_openState;
    return m_openState;
}

// Makes the same test without queueing a poll, so waiting on this alone does not advance the
// state.
bool qvFMODProxy_Sound::IsSettled() const {
    qvAudioProxyLock lock;
    return m_openState == qvFMOD::kOpenStateReady || m_openState == qvFMOD::kOpenStateError;
}

void qvFMODProxy_Sound::SetMode(std::uint32_t mode) {
    qvAudioProxyLock lock;
    qv_QueueDeferredSlotCall(&m_sound, &qvFMOD::Sound::setMode, mode);
}
void qvFMODProxy_Sound::SetDefaults(float frequency, float volume, float pan, int priority) {
    qvAudioProxyLock lock;
    qv_QueueDeferredSlotCall(&m_sound, &qvFMOD::Sound::setDefaults, frequency, volume, pan, priority);
}
void qvFMODProxy_Sound::SetVariations(float frequency, float volume, float pan) {
    qvAudioProxyLock lock;
    qv_QueueDeferredSlotCall(&m_sound, &qvFMOD::Sound::setVariations, frequency, volume, pan);
}

void qvFMODProxy_Sound::ReadTags(QV::AsyncDataSetter<QV::qvAudioMp3TagData*>* setter) {
    qvAudioProxyLock lock;
    qv_QueueDeferredCall(this, &qvFMODProxy_Sound::ReadTagsNow, setter);
}

// Collects the tags into a new record for the setter. A setter that is null or already filled ends
// the work before anything is allocated. A sound without tags, or no sound at all, still delivers
// an empty record, so the requester gets an answer.
void qvFMODProxy_Sound::ReadTagsNow(QV::AsyncDataSetter<QV::qvAudioMp3TagData*>* setter) {
    if (!setter || setter->IsSet()) return;
    auto* data = new QV::qvAudioMp3TagData();
    {
        qvAudioProxyLock lock;
        int count = 0;
        if (m_sound) m_sound->getNumTags(&count, nullptr);
        for (int i = 0; i < count; ++i) {
            qvFMOD::Tag tag;
            // A tag that cannot be read is passed over, so the record may hold fewer entries than
            // the layer counted.
            if (m_sound->getTag(nullptr, i, &tag) != qvFMOD::kResultOk) continue;
            const char* name = tag.name ? tag.name : "";
            switch (tag.datatype) {
            case qvFMOD::kTagDataInt: {
                std::int32_t value = 0;
                // Copied with memcpy because the layer's buffer need not be aligned. With fewer
                // than 4 bytes the value stays 0, but the tag is still recorded.
                if (tag.data && tag.datalen >= 4) std::memcpy(&value, tag.data, 4);
                data->tags.emplace_back(name, value);
                break;
            }
            case qvFMOD::kTagDataFloat: {
                float value = 0.0f;
                if (tag.data && tag.datalen >= 4) std::memcpy(&value, tag.data, 4);
                data->tags.emplace_back(name, value);
                break;
            }
            case qvFMOD::kTagDataString: {
                // The layer's text need not end inside its length: copy what fits and terminate it.
                char text[QV::SoundTagValue::kTextCapacity] = {};
                if (tag.data) std::memcpy(text, tag.data, std::min<std::size_t>(tag.datalen, sizeof text - 1));
                data->tags.emplace_back(name, static_cast<const char*>(text));
                break;
            }
            case qvFMOD::kTagDataStringUtf16: {
                // One unit more than the record keeps, so that a leading byte-order mark still leaves a
                // full field of text.
                char16_t wide[QV::SoundTagValue::kWideCapacity + 1] = {};
                // The limit is in bytes, as datalen is: the whole array less one character, which
                // stays zero and ends the text.
                if (tag.data) std::memcpy(wide, tag.data, std::min<std::size_t>(tag.datalen, sizeof wide - sizeof wide[0]));
                data->tags.emplace_back(name, static_cast<const char16_t*>(wide));
                break;
            }
            default:
                break;  // binary and other tags have no record
            }
        }
    }
    // On success the record belongs to the setter; on refusal it is still owned here and has to be
    // deleted.
    if (!setter->Set(data)) delete data;
}

// The call takes the size ahead of the minimum offset, the reverse of this method's order. Both
// are plain integers, so the compiler would not notice a swap.
void qvFMODProxy_Sound::WriteVoiceData(qvFMODProxy_Channel* channel, std::uint32_t minimumOffset,
                                       std::uint32_t bytes, const void* data) {
    qvAudioProxyLock lock;
    qv_AudioQueue_Make<CFMODWriteVoiceData>(this, channel, bytes, minimumOffset, data);
}

void qvFMODProxy_Sound::Release() {
    {
        qvAudioProxyLock lock;
        qv_QueueDeferredSlotCall(&m_sound, &qvFMOD::Sound::release);
    }
    // The queued release reads the slot: the proxy stays until it has run, then goes with the call below.
    qv_QueueDeferredCall(this, &qvFMODProxy_Sound::DeleteNow);
}

void qvFMODProxy_Sound::DeleteNow() { delete this; }

std::uint32_t qvFMODProxy_Sound::GetMode() const {
    qvAudioProxyLock lock;
    return m_mode;
}
void qvFMODProxy_Sound::GetDefaults(float* frequency, float* volume, float* pan, int* priority) const {
    qvAudioProxyLock lock;
    if (frequency) *frequency = m_frequency;
    if (volume) *volume = m_volume;
    if (pan) *pan = m_pan;
    if (priority) *priority = m_priority;
}
// Only the two cached units are answered. For another unit the caller's variable is left as it
// was, so it should be set beforehand.
void qvFMODProxy_Sound::GetLength(unsigned int* length, std::uint32_t unit) const {
    qvAudioProxyLock lock;
    if (!length) return;
    if (unit == qvFMOD::kTimeUnitPcmBytes) *length = m_lengthBytes;
    if (unit == qvFMOD::kTimeUnitMs) *length = m_lengthMs;
}
void qvFMODProxy_Sound::Get3DMinMaxDistance(float* min, float* max) const {
    qvAudioProxyLock lock;
    if (min) *min = m_minDistance;
    if (max) *max = m_maxDistance;
}
void qvFMODProxy_Sound::Get3DConeSettings(float* inside, float* outside, float* outsideVolume) const {
    qvAudioProxyLock lock;
    if (inside) *inside = m_coneInside;
    if (outside) *outside = m_coneOutside;
    if (outsideVolume) *outsideVolume = m_coneOutsideVolume;
}
qvFMOD::Sound* qvFMODProxy_Sound::GetFMODSound() const {
    qvAudioProxyLock lock;
    return m_sound;
}

// ---- Channel -------------------------------------------------------------------------------------------

qvFMODProxy_Channel::qvFMODProxy_Channel(int index) {
    qvAudioProxyLock lock;
    m_index = index;
    Refresh();
}

// Reads the channel's state before installing the callback, so that an end reported straight away
// finds the proxy filled in. ChannelCallback finds the proxy through the channel's user data,
// which is not set here and has to be in place.
void qvFMODProxy_Channel::Bind(qvFMODProxy_Sound* sound, Channel* channel) {
    QV_ASSERT_MSG(channel, "Bind needs its channel");
    qvAudioProxyLock lock;
    m_sound = sound;
    m_channel = channel;
    channel->getIndex(&m_index);
    Refresh();
    channel->setCallback(ChannelCallback);
}

// A value set on this thread holds until the audio thread has applied it: the layer's channel has the
// old one until then, and reading it back would undo the set for a while (a channel just played would
// read as paused).
void qvFMODProxy_Channel::BeginPendingSet(int field) { ++m_pendingSets[field]; }
// The count lets sets overlap. Each BeginPendingSet needs one matching call here, queued after the
// layer's own; if one is missed, the count does not return to 0 and Refresh stops reading that
// field.
void qvFMODProxy_Channel::EndPendingSetLater(int field) {
    qv_QueueDeferredCall(this, &qvFMODProxy_Channel::EndPendingSet, field);
}
void qvFMODProxy_Channel::EndPendingSet(int field) {
    qvAudioProxyLock lock;
    --m_pendingSets[field];
}
void qvFMODProxy_Channel::QueueAlterIfLatest(int field, bool* target, bool value) {
    qv_QueueDeferredCall(this, &qvFMODProxy_Channel::AlterBoolIfLatest, field, target, value);
}
void qvFMODProxy_Channel::QueueAlterIfLatest(int field, float* target, float value) {
    qv_QueueDeferredCall(this, &qvFMODProxy_Channel::AlterFloatIfLatest, field, target, value);
}
// Take SetPaused(true) followed at once by SetPaused(false), which brings the count to 2. The
// first queued write finds 2 and is skipped, its EndPendingSet lowers the count to 1, and the
// second finds 1 and stores false. Without the test, the older value would replace the newer for a
// while.
void qvFMODProxy_Channel::AlterBoolIfLatest(int field, bool* target, bool value) {
    qvAudioProxyLock lock;
    if (m_pendingSets[field] <= 1) *target = value;
}
void qvFMODProxy_Channel::AlterFloatIfLatest(int field, float* target, float value) {
    qvAudioProxyLock lock;
    if (m_pendingSets[field] <= 1) *target = value;
}

// Copies the layer channel's state into the proxy, leaving out fields with a set still waiting:
// after SetVolume(0.5) on a channel the layer holds at 1.0, m_volume stays 0.5 until the queue has
// caught up. The byte position, priority and playing mark have no count of their own and are read
// each time.
void qvFMODProxy_Channel::Refresh() {
    qvAudioProxyLock lock;
    if (!m_channel) return;
    const auto settled = [this](int field) { return m_pendingSets[field] == 0; };
    if (settled(kSetMode)) m_channel->getMode(&m_mode);
    if (settled(kSetPosition)) m_channel->getPosition(&m_positionMs, qvFMOD::kTimeUnitMs);
    m_channel->getPosition(&m_positionBytes, qvFMOD::kTimeUnitPcmBytes);
    if (settled(kSetVolume)) m_channel->getVolume(&m_volume);
    if (settled(kSetMute)) m_channel->getMute(&m_mute);
    if (settled(kSetPan)) m_channel->getPan(&m_pan);
    if (settled(kSetFrequency)) m_channel->getFrequency(&m_frequency);
    if (settled(kSetDistance)) m_channel->get3DMinMaxDistance(&m_minDistance, &m_maxDistance);
    m_channel->getPriority(&m_priority);
    bool playing = false;
    m_channel->isPlaying(&playing);
    m_playing = playing;
    if (settled(kSetPaused)) m_channel->getPaused(&m_paused);
    if (settled(kSetDoppler)) m_channel->get3DDopplerLevel(&m_doppler);
}

// The pattern for most setters below: count the set, change the cached value, then queue the layer
// call, the cached write and the end of the count. The end must be queued last, or a Refresh could
// read the old value back from the layer.
void qvFMODProxy_Channel::SetPaused(bool paused) {
    qvAudioProxyLock lock;
    BeginPendingSet(kSetPaused);
    m_paused = paused;
    qv_QueueDeferredChannelCallBool(&m_channel, &Channel::setPaused, paused);
    QueueAlterIfLatest(kSetPaused, &m_paused, paused);
    EndPendingSetLater(kSetPaused);
}
void qvFMODProxy_Channel::SetMute(bool mute) {
    qvAudioProxyLock lock;
    BeginPendingSet(kSetMute);
    m_mute = mute;
    qv_QueueDeferredChannelCallBool(&m_channel, &Channel::setMute, mute);
    QueueAlterIfLatest(kSetMute, &m_mute, mute);
    EndPendingSetLater(kSetMute);
}
void qvFMODProxy_Channel::SetVolume(float volume) {
    qvAudioProxyLock lock;
    BeginPendingSet(kSetVolume);
    m_volume = volume;
    qv_QueueDeferredChannelCallFloat(&m_channel, &Channel::setVolume, volume);
    QueueAlterIfLatest(kSetVolume, &m_volume, volume);
    EndPendingSetLater(kSetVolume);
}
void qvFMODProxy_Channel::SetFrequency(float frequency) {
    qvAudioProxyLock lock;
    // A repeat of the cached frequency queues nothing: setting 44100 twice running makes one layer
    // call.
    if (frequency == m_frequency) return;
    BeginPendingSet(kSetFrequency);
    m_frequency = frequency;
    qv_QueueDeferredChannelCallFloat(&m_channel, &Channel::setFrequency, frequency);
    QueueAlterIfLatest(kSetFrequency, &m_frequency, frequency);
    EndPendingSetLater(kSetFrequency);
}
void qvFMODProxy_Channel::SetPan(float pan) {
    qvAudioProxyLock lock;
    BeginPendingSet(kSetPan);
    m_pan = pan;
    qv_QueueDeferredChannelCallFloat(&m_channel, &Channel::setPan, pan);
    QueueAlterIfLatest(kSetPan, &m_pan, pan);
    EndPendingSetLater(kSetPan);
}
// m_doppler is changed by the queued write and not here, so the cached level follows only after
// the layer has been given the new one.
void qvFMODProxy_Channel::Set3DDopplerLevel(float level) {
    qvAudioProxyLock lock;
    BeginPendingSet(kSetDoppler);
    qv_QueueDeferredChannelCallFloat(&m_channel, &Channel::set3DDopplerLevel, level);
    QueueAlterIfLatest(kSetDoppler, &m_doppler, level);
    EndPendingSetLater(kSetDoppler);
}
// Both distances share one count, so there is one begin and one end, with the two cached writes
// queued between the layer call and the end.
void qvFMODProxy_Channel::Set3DMinMaxDistance(float min, float max) {
    qvAudioProxyLock lock;
    BeginPendingSet(kSetDistance);
    m_minDistance = min;
    m_maxDistance = max;
    qv_QueueDeferredChannelCall(&m_channel, &Channel::set3DMinMaxDistance, min, max);
    QueueAlterIfLatest(kSetDistance, &m_minDistance, min);
    QueueAlterIfLatest(kSetDistance, &m_maxDistance, max);
    EndPendingSetLater(kSetDistance);
}
void qvFMODProxy_Channel::SetMode(std::uint32_t mode) {
    qvAudioProxyLock lock;
    BeginPendingSet(kSetMode);
    m_mode = mode;
    qv_QueueDeferredChannelCall(&m_channel, &Channel::setMode, mode);
    EndPendingSetLater(kSetMode);
}
// Only the millisecond position changes at once; the byte position follows at a later Refresh.
void qvFMODProxy_Channel::SetPosition(unsigned int milliseconds) {
    qvAudioProxyLock lock;
    BeginPendingSet(kSetPosition);
    m_positionMs = milliseconds;
    qv_QueueDeferredChannelCall(&m_channel, &Channel::setPosition, milliseconds, qvFMOD::kTimeUnitMs);
    EndPendingSetLater(kSetPosition);
}
void qvFMODProxy_Channel::SetChannelGroup(qvFMODProxy_ChannelGroup* group) {
    qvAudioProxyLock lock;
    m_group = group;
    qv_QueueDeferredChannelCall(&m_channel, &Channel::setChannelGroup, group ? group->GetFMODGroup() : nullptr);
}
void qvFMODProxy_Channel::Set3DAttributes(const qvFMOD::Vector& position, const qvFMOD::Vector& velocity) {
    qvAudioProxyLock lock;
    // Kept for a device recovery, which places the replayed channel where it was.
    m_position = position;
    m_velocity = velocity;
    qv_AudioQueue_Make<CFMODChannelSet3DAttributes>(this, position, velocity);
}
void qvFMODProxy_Channel::AddDSP(qvFMODProxy_DSP* dsp) {
    QV_ASSERT_MSG(dsp, "AddDSP needs its dsp");
    qvAudioProxyLock lock;
    qv_QueueDeferredChannelCall(&m_channel, &Channel::addDSP, dsp->GetFMODDSP(),
                                static_cast<qvFMOD::DSPConnection**>(nullptr));
}
// The cached state is not touched here. FMOD reports a stopped channel through its end callback,
// and ChannelCallback does the rest.
void qvFMODProxy_Channel::Stop() {
    qvAudioProxyLock lock;
    qv_QueueDeferredChannelCall(&m_channel, &Channel::stop);
}

void qvFMODProxy_Channel::SetEndNotification(void* target) {
    qvAudioProxyLock lock;
    qv_QueueDeferredCall(this, &qvFMODProxy_Channel::SetEndNotificationNow, target);
}
// The end and the request to hear of it can come in either order. If the channel ended first,
// m_ended is set and the end is handled here with the target just stored; otherwise the target
// waits for HandleEnd.
void qvFMODProxy_Channel::SetEndNotificationNow(void* target) {
    qvAudioProxyLock lock;
    m_endTarget = target;
    if (m_ended) HandleEnd();
}
void qvFMODProxy_Channel::SetUserCallback(qvFMOD::ChannelCallback callback) {
    qvAudioProxyLock lock;
    m_userCallback = callback;
}
void qvFMODProxy_Channel::MarkEnded() {
    qvAudioProxyLock lock;
    m_ended = true;
}

// With no target the end is only remembered, and the proxy keeps its sound and stays in use. With
// one, the proxy is given up for reuse and the target goes on the system's finished list. Target
// and mark are then cleared, so one end is reported once.
void qvFMODProxy_Channel::HandleEnd() {
    qvAudioProxyLock lock;
    if (!m_endTarget) {
        m_ended = true;
        return;
    }
    m_playing = false;
    m_sound = nullptr;
    m_inUse = false;
    m_group = nullptr;
    if (qvFMODProxy_System* system = qvFMODProxy_System::Get()) system->AddFinished(m_endTarget);
    m_endTarget = nullptr;
    m_ended = false;
}

// The layer knows only its own channel; the user data leads back to the proxy, and a channel
// without it is ignored. The user's callback gets each event type, while the proxy itself acts
// only on the end.
qvFMOD::Result qvFMODProxy_Channel::ChannelCallback(Channel* channel, int type, void* data1, void* data2) {
    QV_ASSERT_MSG(channel, "ChannelCallback needs its channel");
    void* userdata = nullptr;
    channel->getUserData(&userdata);
    auto* proxy = static_cast<qvFMODProxy_Channel*>(userdata);
    if (!proxy) return qvFMOD::kResultOk;
    qvFMOD::ChannelCallback user;
    {
        qvAudioProxyLock lock;
        user = proxy->m_userCallback;
    }
    if (user) user(channel, type, data1, data2);
    // The end of a layer channel the proxy no longer plays (one stopped when the proxy was stolen, whose
    // end arrives after the next play) is not the proxy's end.
    bool current;
    {
        qvAudioProxyLock lock;
        current = proxy->m_channel == channel;
    }
    if (type == qvFMOD::kChannelCallbackEnd && current) {
        qvFMODProxy_EventSystem* events = qvFMODProxy_EventSystem::Get();
        // During a device recovery the channels are to be played again, so their ends must not
        // free the proxies or reach the finished list.
        if (!events || !events->IsRecovering()) proxy->HandleEnd();
    }
    return qvFMOD::kResultOk;
}

// HandleEnd leaves this pointer in place, so a non-null result does not mean that the channel is
// still playing.
Channel* qvFMODProxy_Channel::GetFMODChannel() const {
    qvAudioProxyLock lock;
    return m_channel;
}
std::uint32_t qvFMODProxy_Channel::GetMode() const {
    qvAudioProxyLock lock;
    return m_mode;
}
float qvFMODProxy_Channel::GetVolume() const {
    qvAudioProxyLock lock;
    return m_volume;
}
bool qvFMODProxy_Channel::GetMute() const {
    qvAudioProxyLock lock;
    return m_mute;
}
float qvFMODProxy_Channel::GetPan() const {
    qvAudioProxyLock lock;
    return m_pan;
}
float qvFMODProxy_Channel::GetFrequency() const {
    qvAudioProxyLock lock;
    return m_frequency;
}
void qvFMODProxy_Channel::Get3DMinMaxDistance(float* min, float* max) const {
    qvAudioProxyLock lock;
    if (min) *min = m_minDistance;
    if (max) *max = m_maxDistance;
}
int qvFMODProxy_Channel::GetPriority() const {
    qvAudioProxyLock lock;
    return m_priority;
}
bool qvFMODProxy_Channel::IsPlaying() const {
    qvAudioProxyLock lock;
    return m_playing;
}
bool qvFMODProxy_Channel::GetPaused() const {
    qvAudioProxyLock lock;
    return m_paused;
}
bool qvFMODProxy_Channel::IsInUse() const {
    qvAudioProxyLock lock;
    return m_inUse;
}
bool qvFMODProxy_Channel::HasEnded() const {
    qvAudioProxyLock lock;
    return m_ended;
}
int qvFMODProxy_Channel::GetIndex() const {
    qvAudioProxyLock lock;
    return m_index;
}
qvFMODProxy_Sound* qvFMODProxy_Channel::GetSound() const {
    qvAudioProxyLock lock;
    return m_sound;
}
qvFMODProxy_ChannelGroup* qvFMODProxy_Channel::GetGroup() const {
    qvAudioProxyLock lock;
    return m_group;
}
void qvFMODProxy_Channel::GetPosition(unsigned int* position, std::uint32_t unit) const {
    qvAudioProxyLock lock;
    if (!position) return;
    if (unit == qvFMOD::kTimeUnitMs) *position = m_positionMs;
    if (unit == qvFMOD::kTimeUnitPcmBytes) *position = m_positionBytes;
}

// ---- DSP -----------------------------------------------------------------------------------------------

qvFMODProxy_DSP::qvFMODProxy_DSP(qvFMOD::DspDescription* description)
    : m_description(description), m_userdata(description ? description->userdata : nullptr) {
    // A null description gives a unit with no parameters, and Create then does nothing. The
    // description is kept by pointer and read again in Create, so it has to live at least until
    // then.
    m_parameterCount = description ? description->numparameters : 0;
    if (m_parameterCount > 0) {
        // The array is not resized later, so queued writes can hold addresses into it. Each value
        // starts at the description's default, or at 0 when there are no parameter descriptions.
        m_parameters = std::make_unique<std::atomic<float>[]>(std::size_t(m_parameterCount));
        for (int i = 0; i < m_parameterCount; ++i)
            m_parameters[std::size_t(i)].store(description->paramdesc ? description->paramdesc[i].defaultval : 0.0f);
    }
}

void qvFMODProxy_DSP::Create(qvFMOD::System* system) {
    if (system && m_description) system->createDSP(m_description, &m_dsp);
}

namespace {
// The cached parameter write that follows the layer call (the value is atomic: the mixer reads it unlocked).
class CStoreParameter final : public QV::SOUNDSYSTEM_DEFERRED::IFMODDeferredCall {
public:
    // The slot points into the unit's parameter array, so the unit's proxy must still exist when
    // this runs.
    CStoreParameter(std::atomic<float>* slot, float value) : m_slot(slot), m_value(value) {}
    void Execute() override { m_slot->store(m_value, std::memory_order_relaxed); }

private:
    std::atomic<float>* m_slot;
    float m_value;
};
}  // namespace

// The index is checked for the cache only. With 3 parameters, 0 to 2 go to the layer and the
// cache, while 3 goes to the layer alone.
void qvFMODProxy_DSP::SetParameter(int index, float value) {
    qvAudioProxyLock lock;
    qv_QueueDeferredSlotCall(&m_dsp, &qvFMOD::DSP::setParameter, index, value);
    if (index >= 0 && index < m_parameterCount) {
        qv_AudioQueue_Make<CStoreParameter>(&m_parameters[std::size_t(index)], value);
    }
}
// Releases the layer's unit only; no deletion of the proxy is queued here, unlike in the sound and
// reverb versions.
void qvFMODProxy_DSP::Release() {
    qvAudioProxyLock lock;
    qv_QueueDeferredSlotCall(&m_dsp, &qvFMOD::DSP::release);
}
void qvFMODProxy_DSP::Remove() {
    qvAudioProxyLock lock;
    qv_QueueDeferredSlotCall(&m_dsp, &qvFMOD::DSP::remove);
}
void qvFMODProxy_DSP::SetBypass(bool bypass) {
    qvAudioProxyLock lock;
    qv_QueueDeferredSlotCall(&m_dsp, &qvFMOD::DSP::setBypass, bypass);
}
void qvFMODProxy_DSP::SetAttachedGroupName(const char* name) {
    qvAudioProxyLock lock;
    CopyTagName(m_attachedGroup, name);
}
// Takes no lock, so the mixer can read a parameter without waiting. An index out of range gives 0.
float qvFMODProxy_DSP::GetCachedParameter(int index) const {
    return index >= 0 && index < m_parameterCount ? m_parameters[std::size_t(index)].load(std::memory_order_relaxed)
                                                  : 0.0f;
}
const char* qvFMODProxy_DSP::GetAttachedGroupName() const { return m_attachedGroup; }
qvFMOD::DSP* qvFMODProxy_DSP::GetFMODDSP() const {
    qvAudioProxyLock lock;
    return m_dsp;
}

// ---- Reverb --------------------------------------------------------------------------------------------

void qvFMODProxy_Reverb::Create(qvFMOD::System* system) {
    qvAudioProxyLock lock;
    if (system) system->createReverb(&m_reverb);
    if (m_reverb) m_reverb->getProperties(&m_properties);
}
void qvFMODProxy_Reverb::SetPropertiesNow(qvFMOD::ReverbProperties properties) {
    if (m_reverb) m_reverb->setProperties(&properties);
}
// The whole set is copied into the call, so the caller's can go at once. m_properties is not
// changed here; GetProperties gives the cached set.
void qvFMODProxy_Reverb::SetProperties(const qvFMOD::ReverbProperties& properties) {
    qvAudioProxyLock lock;
    qv_AudioQueue_Push(new QV::SOUNDSYSTEM_DEFERRED::CFMODDeferredCall<
                       qvFMODProxy_Reverb, void (qvFMODProxy_Reverb::*)(qvFMOD::ReverbProperties),
                       qvFMOD::ReverbProperties>(this, &qvFMODProxy_Reverb::SetPropertiesNow, properties));
}
void qvFMODProxy_Reverb::Set3DAttributesNow(qvFMOD::Vector position, float minDistance, float maxDistance) {
    if (m_reverb) m_reverb->set3DAttributes(&position, minDistance, maxDistance);
}
void qvFMODProxy_Reverb::Set3DAttributes(const qvFMOD::Vector& position, float minDistance, float maxDistance) {
    qvAudioProxyLock lock;
    qv_QueueDeferredCall(this, &qvFMODProxy_Reverb::Set3DAttributesNow, position, minDistance, maxDistance);
}
void qvFMODProxy_Reverb::SetActive(bool active) {
    qvAudioProxyLock lock;
    qv_QueueDeferredSlotCall(&m_reverb, &qvFMOD::Reverb::setActive, active);
}
// The release is queued ahead of the deletion because it reads m_reverb from the proxy when it
// runs.
void qvFMODProxy_Reverb::Release() {
    qvAudioProxyLock lock;
    qv_QueueDeferredSlotCall(&m_reverb, &qvFMOD::Reverb::release);
    qv_QueueDeferredCall(this, &qvFMODProxy_Reverb::DeleteNow);
}
void qvFMODProxy_Reverb::DeleteNow() { delete this; }
qvFMOD::ReverbProperties qvFMODProxy_Reverb::GetProperties() const {
    qvAudioProxyLock lock;
    return m_properties;
}
