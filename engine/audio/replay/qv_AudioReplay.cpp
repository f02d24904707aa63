/*
 * Turns the audio calls of flagged channels into fixed-size items and turns those items back into
 * sound during playback. Opening registers the record type and fills the recording slots; the
 * recording functions then build items for the recorder, which hands them back to Play, while Step
 * passes on the speed and updates the audio. Both directions meet in g_replay, which holds the
 * buffer table behind the items' ids and the replay channels found by recorded identity. Closing
 * empties the slots first, then drops the channels before the buffers they were created from.
 */
#include "engine/audio/replay/qv_AudioReplay.h"

#include "engine/audio/proxies/qv_AudioEventRecording.h"
#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/proxies/qv_FMODProxy_Event.h"
#include "engine/audio/proxies/qv_FMODProxy_EventSystem.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/diag/qv_Assert.h"

#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr std::int32_t kRecordLimit = 500000;
// Undoing an item replays it backwards.
constexpr int kReverseByApplying = 1;

// State shared by recording and playback. Buffers are only appended until the close clears the
// table, so an id stays valid for as long as the type is open.
struct ReplayState {
    qvARSessionType* type = nullptr;
    // The recorder's type generation at registration. Once it differs from the current one, type
    // points to something already freed and must be neither used nor unregistered.
    std::uint32_t typesGeneration = 0;
    // The buffer table: an item's buffer is its index + 1 (0: none); one reference each.
    std::vector<qvSoundBuffer*> buffers;
    std::unordered_map<const qvSoundBuffer*, std::uint32_t> bufferIds;
    // The replay channels and the recorded identities they play; one reference each.
    std::vector<std::pair<qvSoundChannel*, std::uint32_t>> channels;
    float speed = 1.0f;
    bool savedEventsPaused = false;
};

ReplayState g_replay;

// A replay setting that was never given counts as no. Playback is excluded because replay channels
// go through the same channel calls and would otherwise be recorded again.
bool Recorded(const qvSoundChannel* channel) {
    return channel && channel->settings.replay.has && channel->settings.replay.value && g_replay.type &&
           !qv_AR_IsPlayingBack();
}

// Ids are positions plus one: the first buffer sits at buffers[0] and gets 1, the next gets 2. The
// reference is taken once, on first sight; a buffer seen again returns its old id.
std::uint32_t BufferId(qvSoundBuffer* buffer) {
    if (!buffer) return 0;
    const auto found = g_replay.bufferIds.find(buffer);
    if (found != g_replay.bufferIds.end()) return found->second;
    qv_SoundBuffer_AddRef(buffer);
    g_replay.buffers.push_back(buffer);
    const auto id = static_cast<std::uint32_t>(g_replay.buffers.size());
    g_replay.bufferIds.emplace(buffer, id);
    return id;
}

qvSoundBuffer* BufferById(std::uint32_t id) {
    return id > 0 && id <= g_replay.buffers.size() ? g_replay.buffers[id - 1] : nullptr;
}

void Record(const qvAudioReplayItem& item) { qv_AR_RecordEvent(g_replay.type, nullptr, &item); }

// The speed of the replay as its items see it: 0 unless it plays back.
float PlaybackSpeed() { return qv_AR_IsPlayingBack() ? qv_AR_GetPlaybackSpeed() : 0.0f; }

// Stops (unless finished), releases and forgets the map entry at index.
void DropAt(std::size_t index) {
    QV_ASSERT_MSG(index < g_replay.channels.size(), "an entry of the replay's channel map");
    qvSoundChannel* channel = g_replay.channels[index].first;
    // The entry goes first, so a lookup by identity during the stop can no longer find it. The
    // release comes last because the calls before it still use the pointer.
    g_replay.channels.erase(g_replay.channels.begin() + static_cast<std::ptrdiff_t>(index));
    if (!qv_SoundChannel_IsFinished(channel)) qv_SoundChannel_Stop(channel);
    qv_SoundChannel_Release(channel);
}

void CreateStep(const qvAudioReplayItem& item) {
    if (PlaybackSpeed() != 1.0f) return;
    // Counts down because DropAt erases the entry, which shifts only the entries after it.
    // Removing an older channel of this identity keeps identities unique in the table, which
    // matters because FindChannel and StopStep end at the first match.
    for (std::size_t i = g_replay.channels.size(); i-- > 0;)
        if (g_replay.channels[i].second == item.channel) DropAt(i);
    qvSoundBuffer* buffer = BufferById(item.buffer);
    qvSoundChannel* channel = buffer ? qv_SoundBuffer_CreateChannel(buffer, nullptr) : nullptr;
    if (!channel) return;
    // The table's own reference, given back in DropAt.
    qv_SoundChannel_AddRef(channel);
    if (qv_AudioReplay_IsMuted()) qv_SoundChannel_SetMute(channel, true);
    g_replay.channels.emplace_back(channel, item.channel);
}

void StartStep(const qvAudioReplayItem& item) {
    if (PlaybackSpeed() != 1.0f) return;
    qvSoundChannel* channel = qv_AudioReplay_FindChannel(item.channel);
    if (!channel) return;
    qv_SoundChannel_Play(channel);
    qv_SoundChannel_SetSpeed(channel, g_replay.speed);
}

// Unlike creating and starting, this works at any speed, so channels also go away in slow or
// backward playback.
void StopStep(const qvAudioReplayItem& item) {
    for (std::size_t i = 0; i < g_replay.channels.size(); ++i) {
        if (g_replay.channels[i].second != item.channel) continue;
        DropAt(i);
        return;
    }
}

// Items name an event by serial, so one that has been released is simply not found. Serial 0
// stands for no event, as in the recording functions.
qvFMODProxy_Event* LiveEvent(std::uint32_t serial) {
    qvFMODProxy_EventSystem* events = qvFMODProxy_EventSystem::Get();
    if (!events || serial == 0) return nullptr;
    for (qvFMODProxy_Event* event : events->GetLiveEvents())
        if (event->GetSerial() == serial) return event;
    return nullptr;
}

void Play(qvARSessionType*, const void* payload, const qvARBlendContext*, void*, float) {
    qvAudioReplayItem item;
    // The payload is untyped bytes; the copy avoids relying on its alignment.
    std::memcpy(&item, payload, sizeof item);
    // Zero counts as forwards, but creating and starting still need exactly 1, so they do nothing
    // while the replay stands still.
    const bool forwards = PlaybackSpeed() >= 0.0f;
    qvSoundChannel* channel = nullptr;
    switch (item.kind) {
        case kQvAudioReplay_Created:
            if (forwards) CreateStep(item);
            break;
        case kQvAudioReplay_Ended:
            if (!forwards) CreateStep(item);
            break;
        case kQvAudioReplay_Started:
        case kQvAudioReplay_Stopped:
            // The direction decides the step: a Started item goes to StartStep at speed 1 and to
            // StopStep at speed -1, where undoing a start means dropping the channel.
            if ((item.kind == kQvAudioReplay_Started) == forwards) StartStep(item);
            else StopStep(item);
            break;
        case kQvAudioReplay_Moved: {
            channel = qv_AudioReplay_FindChannel(item.channel);
            if (!channel || qv_SoundChannel_IsFinished(channel)) break;
            // The first three values are the new position and the last three the old one, so going
            // backwards puts the channel where it was before the move.
            const float* at = forwards ? &item.values[0] : &item.values[3];
            qv_SoundChannel_SetPosition(channel, qvV3{at[0], at[1], at[2]});
            break;
        }
        case kQvAudioReplay_Volume:
        case kQvAudioReplay_Pitch:
            channel = qv_AudioReplay_FindChannel(item.channel);
            if (!channel) break;
            // For a volume change from 0.5 to 0.8 the item holds 0.8 and then 0.5: forwards sets
            // 0.8, backwards restores 0.5.
            if (item.kind == kQvAudioReplay_Volume) qv_SoundChannel_SetVolume(channel, item.values[forwards ? 0 : 1]);
            else qv_SoundChannel_SetPitch(channel, item.values[forwards ? 0 : 1]);
            break;
        // Forwards applies the recorded flag, backwards its opposite: a recorded pause (1) pauses
        // the event at speed 1 and resumes it at speed -1.
        case kQvAudioReplay_EventPaused:
            // An event released since it was recorded is no longer live: nothing to drive.
            if (qvFMODProxy_Event* event = LiveEvent(item.channel)) event->SetPaused((item.buffer != 0) == forwards);
            break;
        case kQvAudioReplay_EventParameter:
            if (qvFMODProxy_Event* event = LiveEvent(item.channel)) {
                if (qvFMODProxy_EventParameter* parameter = event->GetParameter(static_cast<int>(item.buffer)))
                    parameter->SetValue(item.values[1]);
            }
            break;
        case kQvAudioReplay_FollowsLump: {
            channel = qv_AudioReplay_FindChannel(item.channel);
            QV::Lump* lump = qv_AudioReplay_FindLump(item.buffer);
            if (!channel || !lump || qv_SoundChannel_IsFinished(channel)) break;
            // The copy keeps the channel's other settings and changes just the 3D mode;
            // SetMode3D(1) also sets 0x10 and clears 0x8 in the flag word. The mode is applied
            // before the channel is told to follow the lump.
            qvChannelSettings settings = channel->settings;
            settings.SetMode3D(1);
            qv_SoundChannel_ApplySettings(channel, settings);
            qv_SoundChannel_FollowLump(channel, lump);
            break;
        }
        default:
            break;
    }
}

// Every replay channel stopped and dropped (with the audio system gone they went with it).
void DropAll() {
    if (qv_Audio_Get())
        while (!g_replay.channels.empty()) DropAt(g_replay.channels.size() - 1);
    g_replay.channels.clear();
}

// The speed goes first, so the update already runs with the channels' new speed and mute state.
void Step() {
    qv_AudioReplay_SetSpeed(PlaybackSpeed());
    qv_Audio_Update();
}

}  // namespace

namespace {

// The recording points of the channels and the event proxies, which stand below the replay, reach it
// through their slots while the record type is open: outside that time every recording point would find no
// record type and record nothing.
void InstallRecorders(bool on) {
    qvSoundChannelRecordHooks& channels = qv_SoundChannel_GetRecordHooks();
    // Release order makes earlier writes, such as the stored record type, visible to a thread that
    // reads the slot with acquire order.
    channels.channel.store(on ? qv_AudioReplay_RecordChannel : nullptr, std::memory_order_release);
    channels.move.store(on ? qv_AudioReplay_RecordMove : nullptr, std::memory_order_release);
    channels.level.store(on ? qv_AudioReplay_RecordLevel : nullptr, std::memory_order_release);
    channels.follow.store(on ? qv_AudioReplay_RecordFollow : nullptr, std::memory_order_release);
    qvAudioEventRecordHooks& events = qv_AudioEvent_GetRecordHooks();
    events.paused.store(on ? qv_AudioReplay_RecordEventPaused : nullptr, std::memory_order_release);
    events.parameter.store(on ? qv_AudioReplay_RecordEventParameter : nullptr, std::memory_order_release);
}

// The race opens and closes the replay from its set-up and clean-up jobs while the main thread's audio
// update ends channels, whose last items it records: the replay's state changes under the list lock that
// update holds, so an end recorded there sees the record type whole or not at all.
class ChannelListHold {
public:
    // The system is looked up once and kept, so the destructor unlocks the same lock that was
    // taken here. Without an audio system nothing is locked.
    ChannelListHold() QV_NO_THREAD_SAFETY_ANALYSIS : m_audio(qv_Audio_Get()) {
        if (m_audio) m_audio->listLock.Lock();
    }
    ~ChannelListHold() QV_NO_THREAD_SAFETY_ANALYSIS {
        if (m_audio) m_audio->listLock.Unlock();
    }
    ChannelListHold(const ChannelListHold&) = delete;
    ChannelListHold& operator=(const ChannelListHold&) = delete;

private:
    qvAudioSystem* m_audio;
};

}  // namespace

qvARSessionType* qv_AudioReplay_Open() {
    // The recorder frees every type at its shut-down: a type kept from before is gone.
    if (g_replay.type && g_replay.typesGeneration != qv_AR_GetSessionTypesGeneration()) {
        const ChannelListHold hold;
        g_replay.type = nullptr;
    }
    if (!g_replay.type) {
        // The registration runs without the list lock; only storing its result takes it.
        qvARSessionType* type = qv_AR_RegisterSessionType(sizeof(qvAudioReplayItem), nullptr, Step, Play, kQvARNoObject,
                                                          kReverseByApplying, nullptr, "AudioAR", kRecordLimit);
        const ChannelListHold hold;
        g_replay.type = type;
        g_replay.typesGeneration = qv_AR_GetSessionTypesGeneration();
    }
    if (g_replay.type) {
        qv_AR_GetHooks().audioSetReplaySpeed = qv_AudioReplay_SetSpeed;
        const ChannelListHold hold;
        // Installed after the type is stored, so a call that arrives through a slot finds it set.
        InstallRecorders(true);
    }
    return g_replay.type;
}

void qv_AudioReplay_Close() {
    // The events are left as they are: only a replay's end pauses them.
    qvARSessionType* type = nullptr;
    {
        const ChannelListHold hold;
        InstallRecorders(false);
        // Channels go before the buffer references are released below, since each was created from
        // one of those buffers.
        DropAll();
        type = std::exchange(g_replay.type, nullptr);
        // With the audio system gone its buffers went with it.
        if (qv_Audio_Get())
            for (qvSoundBuffer* buffer : g_replay.buffers) qv_SoundBuffer_Release(buffer);
        g_replay.buffers.clear();
        g_replay.bufferIds.clear();
    }
    // A type from an older generation was already freed by the recorder, so it is forgotten
    // without being unregistered.
    if (type && g_replay.typesGeneration == qv_AR_GetSessionTypesGeneration()) qv_AR_UnregisterSessionType(type);
    // The hook is cleared only while it is still this function, so another one installed since
    // stays in place.
    if (qv_AR_GetHooks().audioSetReplaySpeed == qv_AudioReplay_SetSpeed) qv_AR_GetHooks().audioSetReplaySpeed = nullptr;
    qv_AudioReplay_ForgetLumps();
    g_replay.speed = 1.0f;
}

qvARSessionType* qv_AudioReplay_GetType() { return g_replay.type; }

void qv_AudioReplay_RecordChannel(std::int32_t kind, qvSoundChannel* channel) {
    if (!Recorded(channel)) return;
    qvAudioReplayItem item{};
    item.kind = kind;
    item.channel = channel->identity;
    item.buffer = BufferId(channel->buffer);
    Record(item);
}

void qv_AudioReplay_RecordMove(qvSoundChannel* channel, const qvV3& position, const qvV3& previous) {
    if (!Recorded(channel)) return;
    qvAudioReplayItem item{};
    item.kind = kQvAudioReplay_Moved;
    item.channel = channel->identity;
    const float values[6] = {position.x, position.y, position.z, previous.x, previous.y, previous.z};
    std::memcpy(item.values, values, sizeof values);
    Record(item);
}

void qv_AudioReplay_RecordEventPaused(std::uint32_t event, bool paused) {
    if (!g_replay.type || qv_AR_IsPlayingBack() || event == 0) return;
    qvAudioReplayItem item{};
    item.kind = kQvAudioReplay_EventPaused;
    item.channel = event;
    item.buffer = paused ? 1u : 0u;
    Record(item);
}

void qv_AudioReplay_RecordEventParameter(std::uint32_t event, int index, float value) {
    if (!g_replay.type || qv_AR_IsPlayingBack() || event == 0) return;
    qvAudioReplayItem item{};
    item.kind = kQvAudioReplay_EventParameter;
    item.channel = event;
    item.buffer = static_cast<std::uint32_t>(index);
    // Index 1, because buffer shares its storage with values[0]: writing the value there would
    // overwrite the parameter's index.
    item.values[1] = value;
    Record(item);
}

void qv_AudioReplay_RecordLevel(std::int32_t kind, qvSoundChannel* channel, float value, float previous) {
    if (!Recorded(channel)) return;
    qvAudioReplayItem item{};
    item.kind = kind;
    item.channel = channel->identity;
    item.values[0] = value;
    item.values[1] = previous;
    Record(item);
}

void qv_AudioReplay_RecordFollow(qvSoundChannel* channel, QV::Lump* lump) {
    if (!lump || !Recorded(channel)) return;
    qvAudioReplayItem item{};
    item.kind = kQvAudioReplay_FollowsLump;
    item.channel = channel->identity;
    item.buffer = qv_AudioReplay_LumpId(lump);
    Record(item);
}

void qv_AudioReplay_SetSpeed(float speed) {
    // A channel created since the last change loses nothing by this early return, as StartStep
    // gives it the stored speed.
    if (speed == g_replay.speed) return;
    qv_Audio_SetEventsPaused(speed != 1.0f);
    g_replay.speed = speed;
    // Muting follows the recorder's state and not the argument: a speed of 1 set while nothing
    // plays back leaves the channels muted.
    const bool muted = qv_AudioReplay_IsMuted();
    for (const auto& [channel, identity] : g_replay.channels) {
        qv_SoundChannel_SetSpeed(channel, speed);
        qv_SoundChannel_SetMute(channel, muted);
    }
}

float qv_AudioReplay_GetSpeed() { return g_replay.speed; }

bool qv_AudioReplay_IsMuted() { return !(qv_AR_IsPlayingBack() && qv_AR_GetPlaybackSpeed() == 1.0f); }

void qv_AudioReplay_Start() {
    const qvAudioSystem* audio = qv_Audio_Get();
    g_replay.savedEventsPaused = audio && audio->eventsPaused;
}

void qv_AudioReplay_End() {
    DropAll();
    if (qv_Audio_Get() && !g_replay.savedEventsPaused) qv_Audio_SetEventsPaused(true);
}

// The pointer is borrowed: no reference is added, and it holds only until the entry is dropped.
// Null is normal, for instance when playback passed the creation at another speed.
qvSoundChannel* qv_AudioReplay_FindChannel(std::uint32_t identity) {
    for (const auto& [channel, id] : g_replay.channels)
        if (id == identity) return channel;
    return nullptr;
}

std::size_t qv_AudioReplay_GetChannelCount() { return g_replay.channels.size(); }
std::size_t qv_AudioReplay_GetBufferCount() { return g_replay.buffers.size(); }

