// The soundtrack: MP3 tracks under "[CONTENT_PATHS]\Audio\Music\", in playlists read from a section of the
// playlist file or gathered by a folder scan, shuffled, streamed one at a time into the music group with a
// 10 s fade-in, a 10 s cross-fade into the next track (opened ahead without blocking) and a 10 s fade-out
// when another playlist is chosen. A small state machine covers play, stop, pause and the context pause
// the game uses while it is paused.
//
// Threads: the main thread. The tags of a starting track are read on the audio thread, which only fills
// the tag request; the player hands them to its tag callback from its own update.
#pragma once

#include "engine/audio/proxies/qv_FMODProxy.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct qvSoundBuffer;
struct qvSoundChannel;
struct qvSoundGroup;

namespace QV {

inline constexpr const char* kQvMusicFolder = "[CONTENT_PATHS]\\Audio\\Music\\";
// A shuffle draws positions of 15 bits times the count: more entries than this could never all be placed.
inline constexpr std::size_t kQvMusicMaxPlaylistEntries = 32768;

struct qvMusicPlaylistEntry {
    std::string path;
    bool enabled = true;
};

struct qvMusicPlaylist {
    std::string folder;
    std::int32_t index = -1;
    std::vector<qvMusicPlaylistEntry> entries;

    // Each entry to a free random position; one entry draws nothing. The index stays.
    void Shuffle();
    // The next (previous) enabled entry becomes current; false (the index kept) when there is none.
    bool MoveNext();
    bool MovePrevious();
    // 0, or -1 when empty.
    void ResetIndex() { index = entries.empty() ? -1 : 0; }
    const qvMusicPlaylistEntry* Current() const {
        return index >= 0 && index < static_cast<std::int32_t>(entries.size()) ? &entries[index] : nullptr;
    }
};

struct qvMusicTrack {
    qvSoundBuffer* buffer = nullptr;    // one reference
    qvSoundChannel* channel = nullptr;  // one reference
    std::int32_t fadeOutStart = -1;     // remaining ms when a fade-out was asked for
    float volume = 1.0f;
    bool looping = false;
};

class qvMusicPlayer {
public:
    enum State : std::int32_t { kPlaying = 0, kStopped = 1, kPaused = 2, kPausedInContext = 3, kContextPaused = 5 };
    using TrackChangeCallback = void (*)(void* user);
    using TagsCallback = void (*)(const qvAudioMp3TagData* tags, void* user);

    qvMusicPlayer();
    ~qvMusicPlayer();
    qvMusicPlayer(const qvMusicPlayer&) = delete;
    qvMusicPlayer& operator=(const qvMusicPlayer&) = delete;

    // Each returns the new playlist's index; the first playlist added becomes current.
    int AddFolderPlaylist(const char* folder);
    int AddConfigPlaylist(const char* section, const char* file);

    void SetState(std::int32_t request);
    std::int32_t GetState() const { return m_state; }
    // The per-frame step while playing.
    void Update();
    int Start();
    void PlayNext();
    void PlayPrevious();
    void Pause();
    void Unpause();
    void StopTracks();
    void SelectPlaylist(int index);
    void PreparePlaylist(int index);
    void StartLoopMode();
    void ScaleVolume(float factor);

    void SetMusicGroup(qvSoundGroup* group) { m_group = group; }
    qvSoundGroup* GetMusicGroup() const { return m_group; }
    void SetTrackChangeCallback(TrackChangeCallback callback, void* user);
    // Called from the update once a started track's tags have arrived.
    void SetTagsCallback(TagsCallback callback, void* user);
    // Hands tags that arrived since the last call to the tag callback (main thread).
    void DeliverTags();

    int GetPlaylistCount() const { return static_cast<int>(m_playlists.size()); }
    qvMusicPlaylist* GetPlaylist(int index) const;
    qvMusicPlaylist* GetCurrentPlaylist() const { return m_current; }
    const qvMusicTrack* GetCurrentTrack() const { return m_track.get(); }
    const qvMusicTrack* GetNextTrack() const { return m_next.get(); }
    const qvAudioMp3TagData* GetCurrentTags() const { return m_tags.get(); }
    std::int32_t GetLoopMode() const { return m_loopMode; }

private:
    std::unique_ptr<qvMusicTrack> CreateTrack(const std::string& path, bool looping);
    void ReleaseTrack(std::unique_ptr<qvMusicTrack>& track);
    void PlayCurrentEntry();
    void PrepareNextTrack();
    void RequestTags(const qvMusicTrack& track);
    bool FadeStep(qvMusicTrack& track);
    static void RequestFadeOut(qvMusicTrack& track);
    void Preload(const std::string& path);
    // Opens the entry after the current one ahead; the current one stays current.
    void PreloadFollowing();
    void CallTrackChange();

    std::vector<std::unique_ptr<qvMusicPlaylist>> m_playlists;
    std::int32_t m_state = kStopped;
    std::int32_t m_loopMode = 0;
    qvSoundGroup* m_group = nullptr;
    qvMusicPlaylist* m_current = nullptr;
    std::unique_ptr<qvMusicTrack> m_track;
    std::unique_ptr<qvMusicTrack> m_next;
    TrackChangeCallback m_trackChange = nullptr;
    void* m_trackChangeUser = nullptr;
    TagsCallback m_tagsCallback = nullptr;
    void* m_tagsUser = nullptr;
    std::unique_ptr<qvAudioMp3TagData> m_tags;
    std::unique_ptr<AsyncDataSetter<qvAudioMp3TagData*>> m_tagRequest;
    bool m_tagsDelivered = true;
    bool m_endNoticeArmed = true;
    qvSoundBuffer* m_preloaded = nullptr;  // the track opened ahead; one reference
};

void qv_MusicPlayer_Update(qvMusicPlayer* player);

}  // namespace QV
