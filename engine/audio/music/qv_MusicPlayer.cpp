/*
 * Drives the soundtrack by holding up to two open tracks, the audible one and the one that will
 * replace it. A play request opens the current playlist entry; after that each update sets the
 * volume from the playing position and, once the track enters its closing ten seconds, opens the
 * next entry and fades it in beside the old one. When the old channel finishes, the second track
 * is moved into the first one's place. Pausing and stopping act on both tracks. Tags travel apart
 * from the sound: the audio thread fills one shared request, which must be delivered and reset
 * before it serves another track.
 */
#include "engine/audio/music/qv_MusicPlayer.h"

#include "engine/audio/deferred/qv_AudioProxyLock.h"
#include "engine/audio/deferred/qv_AudioThread.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/audio/system/qv_SoundGroup.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/tree/qv_ContentFileInfo.h"
#include "engine/content/tree/qv_ContentSearchResults.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/system/diag/qv_Log.h"

#include <algorithm>
#include <cstring>

namespace QV {
namespace {

constexpr std::int32_t kFadeMs = 10000;
// The inverse of kFadeMs, so position times this runs from 0 to 1 over one fade: 2500 ms gives
// 0.25. Change the two together.
constexpr float kFadePerMs = 0.0001f;
// Added per update and not per millisecond, so the speed of this climb follows the rate of the
// calls.
constexpr float kVolumeStep = 0.03f;
// Reshuffles of a playlist looking for a first track other than the one playing: a playlist whose every
// entry names that track would never give one.
constexpr int kMaxPrepareShuffles = 16;

// Appends an entry unless the playlist is full (a full one logs what it drops).
void AddEntry(qvMusicPlaylist& playlist, const std::string& path) {
    if (playlist.entries.size() >= kQvMusicMaxPlaylistEntries) {
        qv_Log("AUDIO: playlist %s is full (%zu entries); %s is dropped", playlist.folder.c_str(),
               kQvMusicMaxPlaylistEntries, path.c_str());
        return;
    }
    playlist.entries.push_back(qvMusicPlaylistEntry{path, true});
}

}  // namespace

// ---- Playlists -----------------------------------------------------------------------------------------

void qvMusicPlaylist::Shuffle() {
    // The copy is needed because entries are overwritten in place while the loop still reads the
    // old order. Positions already taken are drawn again, so the last of n entries needs about n
    // draws on average. Since the index stays, Current() may name a different track afterwards.
    const std::vector<qvMusicPlaylistEntry> copied = entries;
    const auto n = static_cast<std::int32_t>(copied.size());
    std::vector<bool> taken(copied.size(), false);
    for (const qvMusicPlaylistEntry& entry : copied) {
        std::int32_t at = qv_RandomInt(0, n - 1);
        while (taken[static_cast<std::size_t>(at)]) at = qv_RandomInt(0, n - 1);
        taken[static_cast<std::size_t>(at)] = true;
        entries[static_cast<std::size_t>(at)] = entry;
    }
}

// Searches forward from the index, then wraps and tries the current entry last. With three enabled
// entries and index 2 it lands on 0; with a single enabled entry it returns true on that same
// entry. Index -1 starts the search at entry 0.
bool qvMusicPlaylist::MoveNext() {
    const auto n = static_cast<std::int32_t>(entries.size());
    for (std::int32_t i = index + 1; i < n; ++i) {
        if (entries[i].enabled) {
            index = i;
            return true;
        }
    }
    for (std::int32_t i = 0; i <= index && i < n; ++i) {
        if (entries[i].enabled) {
            index = i;
            return true;
        }
    }
    return false;
}

// Unlike MoveNext this does not wrap. On the first enabled entry it keeps the index and still
// returns true, so stepping back from there plays the same track again.
bool qvMusicPlaylist::MovePrevious() {
    for (std::int32_t i = index - 1; i >= 0; --i) {
        if (entries[static_cast<std::size_t>(i)].enabled) {
            index = i;
            return true;
        }
    }
    return Current() && Current()->enabled;
}

// ---- The player ----------------------------------------------------------------------------------------

qvMusicPlayer::qvMusicPlayer() : m_tagRequest(std::make_unique<AsyncDataSetter<qvAudioMp3TagData*>>()) {}

qvMusicPlayer::~qvMusicPlayer() {
    // Fires the track change callback unless the state is already stopped, so its user pointer
    // must still be valid here. StopTracks is called again because Start() and PlayNext() can open
    // a track without changing the state.
    SetState(kStopped);
    StopTracks();
    m_playlists.clear();
    if (m_preloaded) qv_SoundBuffer_Release(m_preloaded);
    // A tag read still queued writes into the request: let it run first.
    if (!m_tagRequest->IsSet() && !m_tagsDelivered && qv_AudioThread_IsRunning() && !qv_AudioThread_IsCurrent()) {
        qvConditionVariableOneWaiter waiter;
        waiter.QueueSignalAndWait();
    }
    // Tags that arrived but were never handed over are the player's to free; handed-over ones are m_tags.
    if (m_tagRequest->IsSet() && !m_tagsDelivered) delete m_tagRequest->Get();
}

int qvMusicPlayer::AddFolderPlaylist(const char* folder) {
    auto playlist = std::make_unique<qvMusicPlaylist>();
    playlist->folder = std::string(kQvMusicFolder) + (folder ? folder : "");
    CSearchResults results;
    qv_Content_Search(playlist->folder.c_str(), "*.MP3", true, results, nullptr);
    // The search names its matches without their extension; each is looked up as the track it is.
    for (std::size_t i = 0; i < results.GetCount(); ++i) {
        ContentFileInfo record;
        const std::string name = std::string(results.GetItem(i).name.Data()) + ".mp3";
        // The searched name is stored, not the record's path; the record only confirms that the
        // track exists.
        if (qv_Content_FindEntry(name.c_str(), &record, nullptr) && record.found) AddEntry(*playlist, name);
    }
    playlist->ResetIndex();
    // The index is already 0, so whichever entry lands in front is the one played first. A config
    // playlist is left in the order of its section.
    playlist->Shuffle();
    m_playlists.push_back(std::move(playlist));
    if (!m_current) m_current = m_playlists.back().get();
    return static_cast<int>(m_playlists.size()) - 1;
}

int qvMusicPlayer::AddConfigPlaylist(const char* section, const char* file) {
    auto playlist = std::make_unique<qvMusicPlaylist>();
    playlist->folder = kQvMusicFolder;
    if (qvScript* script = qv_Scripting_Open((playlist->folder + (file ? file : "")).c_str())) {
        if (section && qv_Scripting_FindSection(script, section)) {
            while (const char* line = qv_Scripting_ReadLine(script)) {
                // The next section header ends the list. A file or section that isn't found gives
                // an empty playlist, which is still added and gets an index.
                if (line[0] == '[') break;
                ContentFileInfo record;
                const std::string path = playlist->folder + line;
                // The entry keeps the folder's name: the found record's path is the content tree's own,
                // which the file layer cannot open (the sound layer's look-up resolves the name again).
                if (qv_Content_FindEntry(path.c_str(), &record, nullptr) && record.found) AddEntry(*playlist, path);
            }
        }
        qv_Scripting_Close(script);
    }
    playlist->ResetIndex();
    m_playlists.push_back(std::move(playlist));
    if (!m_current) m_current = m_playlists.back().get();
    return static_cast<int>(m_playlists.size()) - 1;
}

qvMusicPlaylist* qvMusicPlayer::GetPlaylist(int index) const {
    return index >= 0 && index < GetPlaylistCount() ? m_playlists[static_cast<std::size_t>(index)].get() : nullptr;
}

void qvMusicPlayer::SetTrackChangeCallback(TrackChangeCallback callback, void* user) {
    m_trackChange = callback;
    m_trackChangeUser = user;
}

void qvMusicPlayer::SetTagsCallback(TagsCallback callback, void* user) {
    m_tagsCallback = callback;
    m_tagsUser = user;
}

void qvMusicPlayer::CallTrackChange() {
    if (m_trackChange) m_trackChange(m_trackChangeUser);
}

// Takes a request, which isn't always the state that results. Requests 3 and 4 enter and leave the
// context pause: playing goes 0 to 5 and back to 0, while a paused player goes 2 to 3 and back to
// 2. State 5 thus means that playing resumes on leaving, and 3 that it stays paused.
void qvMusicPlayer::SetState(std::int32_t request) {
    // A repeated request changes nothing, so stopping twice gives one callback.
    if (request == m_state) return;
    const bool hasTrack = m_track != nullptr;
    switch (request) {
        case kPlaying:
            if (m_state == kPausedInContext) {
                // Playing was asked for during the context pause: the track is opened and paused
                // at once, so that request 4 only has to unpause it.
                if (!hasTrack) {
                    Start();
                    Pause();
                }
                m_state = kContextPaused;
            } else if (m_state == kPaused) {
                Unpause();
                m_state = kPlaying;
            } else {
                // Stopped always starts; after a context resume or pause only without a track.
                if (m_state == kStopped || !hasTrack) Start();
                m_state = kPlaying;
            }
            break;
        case kStopped:
            StopTracks();
            // Runs after the tracks are released but before the state changes: the callback finds
            // no current track, while GetState() still gives the old state.
            CallTrackChange();
            m_state = kStopped;
            break;
        case kPaused:
            // A pause during the context pause only cancels the resume; the channels are paused
            // already.
            if (m_state == kContextPaused) m_state = kPausedInContext;
            else {
                if (m_state == kPlaying) Pause();
                m_state = kPaused;
            }
            break;
        case kPausedInContext:
            if (m_state == kPlaying) {
                Pause();
                m_state = kContextPaused;
            } else {
                m_state = kPausedInContext;
            }
            break;
        case 4:
            if (m_state == kContextPaused) {
                Unpause();
                m_state = kPlaying;
            } else {
                m_state = kPaused;
            }
            break;
        case kContextPaused:
            m_state = kContextPaused;
            break;
        default:
            break;
    }
}

// Returns null when the buffer can't be had; a track may also come back without a channel, so
// users of the channel check for it. The references taken here are given back by ReleaseTrack, not
// by the destructor of the track.
std::unique_ptr<qvMusicTrack> qvMusicPlayer::CreateTrack(const std::string& path, bool looping) {
    // Looping: loaded whole; otherwise a stream, both opened at once.
    qvSoundBuffer* buffer = qv_Audio_GetSoundBuffer(path.c_str(), false, looping, !looping, true, looping);
    if (!buffer) return nullptr;
    buffer->group = m_group;
    auto track = std::make_unique<qvMusicTrack>();
    track->buffer = buffer;
    track->looping = looping;
    track->channel = qv_SoundBuffer_CreateChannel(buffer, m_group);
    if (track->channel) qv_SoundChannel_AddRef(track->channel);
    track->volume = m_group && m_group->settings.volume.has ? m_group->settings.volume.value : 1.0f;
    if (track->channel) qv_SoundChannel_SetVolume(track->channel, 0.0f);
    return track;
}

// The one place where a track's references are dropped. Resetting or overwriting a track pointer
// without it would leak both of them.
void qvMusicPlayer::ReleaseTrack(std::unique_ptr<qvMusicTrack>& track) {
    if (!track) return;
    if (track->channel) qv_SoundChannel_Release(track->channel);
    if (track->buffer) qv_SoundBuffer_Release(track->buffer);
    track.reset();
}

void qvMusicPlayer::Preload(const std::string& path) {
    // One track is held open ahead; the one held before is let go.
    qvSoundBuffer* buffer = qv_Audio_GetSoundBuffer(path.c_str(), false, false, true, false, false);
    if (m_preloaded) qv_SoundBuffer_Release(m_preloaded);
    // A failed open leaves null here, so nothing is held ahead and the earlier buffer is gone.
    m_preloaded = buffer;
}

void qvMusicPlayer::PreloadFollowing() {
    // Back to the entry that plays afterwards: stepping back from a wrapped step would land on the first
    // entry instead, and the last track would then play again and again.
    const std::int32_t playing = m_current->index;
    if (m_current->MoveNext()) Preload(m_current->Current()->path);
    m_current->index = playing;
}

void qvMusicPlayer::DeliverTags() {
    if (m_tagsDelivered || !m_tagRequest->IsSet()) return;
    // Set before the callback runs, so a DeliverTags call made from inside it returns at once.
    m_tagsDelivered = true;
    // Frees the previous tags: a pointer given to the callback holds only until the next delivery.
    m_tags.reset(m_tagRequest->Get());
    if (m_tagsCallback) m_tagsCallback(m_tags.get(), m_tagsUser);
}

void qvMusicPlayer::RequestTags(const qvMusicTrack& track) {
    // Tags that have arrived for the previous track are handed over first, since the reset below
    // would lose them.
    DeliverTags();
    // The table handed over is the player's now; the request is made ready for the new track's.
    if (m_tagRequest->IsSet()) m_tagRequest->Reset();
    if (!track.buffer || !track.buffer->sound) return;
    m_tagsDelivered = false;
    track.buffer->sound->ReadTags(m_tagRequest.get());
}

void qvMusicPlayer::PlayCurrentEntry() {
    const qvMusicPlaylistEntry* entry = m_current ? m_current->Current() : nullptr;
    if (!entry) return;
    // Expects m_track to be empty, as Start checks and StopTracks ensures; assigning over a live
    // track would lose its references.
    m_track = CreateTrack(entry->path, false);
    if (!m_track) return;
    RequestTags(*m_track);
    // The callback can already read the new track from the player, though its channel isn't
    // playing yet.
    CallTrackChange();
    if (m_track->channel) qv_SoundChannel_Play(m_track->channel);
}

int qvMusicPlayer::Start() {
    // Plays the entry at the index without stepping, and leaves a track that is already open
    // alone.
    if (!m_current || m_track) return 0;
    PlayCurrentEntry();
    // The track after this one opens ahead, so the cross-fade does not wait for it.
    if (m_track) PreloadFollowing();
    return 0;
}

void qvMusicPlayer::PlayNext() {
    StopTracks();
    if (m_current && m_current->MoveNext()) PlayCurrentEntry();
}

void qvMusicPlayer::PlayPrevious() {
    StopTracks();
    if (m_current && m_current->MovePrevious()) PlayCurrentEntry();
}

void qvMusicPlayer::Pause() {
    if (!m_current || !m_track) return;
    // During a cross-fade both tracks sound, so both are paused. The state is the caller's to
    // change.
    for (qvMusicTrack* track : {m_track.get(), m_next.get()})
        if (track && track->channel) qv_SoundChannel_SetPaused(track->channel, true);
}

void qvMusicPlayer::Unpause() {
    if (!m_current || !m_track) return;
    for (qvMusicTrack* track : {m_track.get(), m_next.get()})
        if (track && track->channel) qv_SoundChannel_SetPaused(track->channel, false);
}

void qvMusicPlayer::StopTracks() {
    for (std::unique_ptr<qvMusicTrack>* track : {&m_track, &m_next}) {
        if (*track && (*track)->channel && !qv_SoundChannel_IsFinished((*track)->channel))
            qv_SoundChannel_Stop((*track)->channel);
        ReleaseTrack(*track);
    }
}

// Sets the volume for the current position and returns true only while the track is fading out,
// which is the sign for Update to bring in the next one. A missing or finished channel gives
// false.
bool qvMusicPlayer::FadeStep(qvMusicTrack& track) {
    qvSoundChannel* channel = track.channel;
    if (!channel || qv_SoundChannel_IsFinished(channel)) return false;
    const auto position = static_cast<std::int32_t>(qv_SoundChannel_GetPositionMs(channel));
    if (position < kFadeMs) {
        qv_SoundChannel_SetVolume(channel, static_cast<float>(position) * kFadePerMs * track.volume);
        return false;
    }
    std::int32_t remaining = static_cast<std::int32_t>(qv_SoundChannel_GetLengthMs(channel)) - position;
    if (track.fadeOutStart > 0) {
        // Shifts the remaining time so that the fade starts at the request. In a 200000 ms track
        // asked at 50000, fadeOutStart is 150000; at 54000 the remaining 146000 becomes 6000, a
        // factor of 0.6, and past 60000 it is negative and the channel is stopped.
        remaining = remaining + kFadeMs - track.fadeOutStart;
        if (remaining < 0) {
            if (!track.looping) qv_SoundChannel_Stop(channel);
            return false;
        }
    }
    if (remaining < kFadeMs) {
        qv_SoundChannel_SetVolume(channel, static_cast<float>(remaining) * kFadePerMs * track.volume);
        return true;
    }
    // Between the fades the volume climbs towards 1.0 by one step a call, for instance from 0.94
    // to 0.97.
    const float volume = channel->settings.volume.has ? channel->settings.volume.value : 1.0f;
    if (volume < 1.0f) qv_SoundChannel_SetVolume(channel, std::min(1.0f, volume + kVolumeStep));
    return false;
}

void qvMusicPlayer::RequestFadeOut(qvMusicTrack& track) {
    if (!track.channel) return;
    const std::int32_t remaining = static_cast<std::int32_t>(qv_SoundChannel_GetRemainingMs(track.channel));
    // With under ten seconds left the track's own closing fade already applies, so -1 leaves it to
    // that.
    track.fadeOutStart = remaining < kFadeMs ? -1 : remaining;
}

// Steps the playlist for good, unlike PreloadFollowing, and starts the entry silent; later updates
// fade it in. Does nothing while a next track is held, which also keeps m_next from being
// overwritten.
void qvMusicPlayer::PrepareNextTrack() {
    if (m_next || !m_current) return;
    m_current->MoveNext();
    if (m_current->index == -1) {
        m_current->ResetIndex();
        m_current->MoveNext();
    }
    const qvMusicPlaylistEntry* entry = m_current->Current();
    if (!entry) return;
    // In loop mode the next track repeats, so no follower is opened ahead.
    if (m_loopMode == 1) {
        m_next = CreateTrack(entry->path, true);
    } else {
        m_next = CreateTrack(entry->path, false);
        PreloadFollowing();
    }
    if (!m_next) return;
    RequestTags(*m_next);
    m_endNoticeArmed = true;
    if (m_next->channel) qv_SoundChannel_Play(m_next->channel);
}

void qvMusicPlayer::Update() {
    DeliverTags();
    if (!m_track) {
        SetState(kStopped);
        return;
    }
    // FadeStep has to come first in this test: it also moves the volume of looping tracks, which
    // never call for a successor. The first true result opens the next track, and later ones fade
    // it in.
    if (FadeStep(*m_track) && !m_track->looping) {
        if (!m_next) PrepareNextTrack();
        else FadeStep(*m_next);
        return;
    }
    if (m_track->channel && qv_SoundChannel_IsFinished(m_track->channel)) {
        // Given once per prepared track, before the release, so the callback still sees the ended
        // track as current and its successor as next.
        if (m_trackChange && m_endNoticeArmed) {
            m_endNoticeArmed = false;
            CallTrackChange();
        }
        ReleaseTrack(m_track);
        // Without a next track this leaves m_track null, and the following update sets the state
        // to stopped.
        m_track = std::move(m_next);
    }
}

void qvMusicPlayer::SelectPlaylist(int index) {
    // Loop mode ends even when the index is invalid or names the current playlist.
    m_loopMode = 0;
    qvMusicPlaylist* target = GetPlaylist(index);
    if (!target || target == m_current || !m_current || m_current->index == -1) return;
    m_current = target;
    if (m_track && m_state == kPlaying) {
        // Clearing the flag lets Update accept the fade-out and open a track from the new
        // playlist; a looping track would go on without one.
        m_track->looping = false;
        RequestFadeOut(*m_track);
    }
}

// Reshuffles another playlist and opens its coming track ahead, without switching to it;
// SelectPlaylist does that.
void qvMusicPlayer::PreparePlaylist(int index) {
    qvMusicPlaylist* target = GetPlaylist(index);
    if (!target || target == m_current || !m_current || !m_current->Current()) return;
    const std::string playing = m_current->Current()->path;
    std::string candidate = target->Current() ? target->Current()->path : std::string();
    if (target->entries.size() > 1) {
        for (int attempt = 0; attempt < kMaxPrepareShuffles; ++attempt) {
            target->Shuffle();
            target->ResetIndex();
            target->MoveNext();
            candidate = target->Current() ? target->Current()->path : std::string();
            // Steps back so that the MoveNext in PrepareNextTrack lands on the candidate: index 0
            // goes to 1 for the look and returns to 0. If all attempts give the playing track, the
            // last candidate is kept.
            target->MovePrevious();
            if (candidate != playing) break;
        }
    }
    if (!candidate.empty()) Preload(candidate);
}

// The playing track fades out, and the one that follows it is opened looping from the newly
// shuffled order.
void qvMusicPlayer::StartLoopMode() {
    m_loopMode = 1;
    if (m_current) m_current->Shuffle();
    if (m_track && m_state == kPlaying) RequestFadeOut(*m_track);
}

void qvMusicPlayer::ScaleVolume(float factor) {
    if (!m_group) return;
    const float volume = m_group->groupVolume.has ? m_group->groupVolume.value : 1.0f;
    // Scales the present volume, so calls add up: 0.5 twice leaves a quarter. An unset volume
    // counts as 1.
    qv_SoundGroup_SetVolume(m_group, volume * factor);
}

// Outside the playing state nothing is stepped, so fades stand still and arrived tags wait for
// playing to resume or for a direct DeliverTags call.
void qv_MusicPlayer_Update(qvMusicPlayer* player) {
    if (player && player->GetState() == qvMusicPlayer::kPlaying) player->Update();
}

}  // namespace QV
