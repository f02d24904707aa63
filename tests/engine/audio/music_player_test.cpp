// The soundtrack player over the no-sound output and a loose content folder: playlists from the playlist
// file and folder scans, the shuffle and the stepping, the state machine, the fades and cross-fades of
// 30-second tracks, and the tags of a starting track. Scenarios that play run in a child on the manual
// clock (the audio thread starts once per process).
#include "tests/support/child_process.h"
#include "engine/audio/music/qv_MusicPlayer.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/audio/system/qv_SoundGroup.h"
#include "engine/content/front/qv_Content.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "tests/engine/audio/audio_test_clock.h"
#include "tests/platform/fmod/qvFmod_TestFiles.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace music_player_test {
namespace {

using qv_test::RunInChild;
using namespace qv_audio_test;
using QV::qvMusicPlayer;

// 1149 × 26.12 ms is about 30.01 s, long enough for a 10 s fade-in and a 10 s cross-fade with a
// stretch between them.
constexpr int kThirtySeconds = 1149;  // frames of 26.12 ms

// A content folder whose "[CONTENT_PATHS]" is the folder itself, with its music under Audio\Music.
struct MusicFolder {
    // The folder is filled outside the child and mounted inside it, because the mount belongs to
    // the process that plays. The lambdas capture this object by reference, so it has to outlive
    // the RunInChild() call.
    qv_test::TempFolder folder;
    std::string music;
    MusicFolder() {
        music = folder.Path() + "/Audio/Music";
        std::filesystem::create_directories(music);
    }
    // The name may hold subfolders, as in "Race/Deep/y.mp3", so the parent folders are made first.
    // The length is in frames: 4 are about 0.1 s, enough for a test that only lists the file.
    void Track(const std::string& name, int frames = kThirtySeconds) const {
        std::filesystem::create_directories(std::filesystem::path(music + "/" + name).parent_path());
        qv_test::WriteBytes(music + "/" + name, fmodtest::Mp3(frames));
    }
    void Text(const std::string& name, const std::string& text) const {
        // The stream is a temporary that closes at the end of the statement, so the whole text is
        // on disk before anything reads it.
        std::ofstream(music + "/" + name) << text;
    }
    // Checks run through the child's macro, so call this inside RunInChild() only. After
    // qv_Content_Shutdown() it can be called again to mount the folder afresh.
    void Mount() const {
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        QV_CHILD_CHECK(qv_Content_AddLooseFolder(folder.Path().c_str(), "Data_Core\\Content", true, 1) == 0);
        qv_Content_AddSectionEntry("CONTENT_PATHS", "Data_Core\\Content", "content");
    }
};

// Accepts both kinds of slash, since content paths may mix them. Without a slash, npos + 1 is 0
// and the whole string is the name.
std::string FileName(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

// Keeps the order of the playlist and does not look at the enabled flag.
std::vector<std::string> Names(const QV::qvMusicPlaylist& playlist) {
    std::vector<std::string> names;
    for (const auto& entry : playlist.entries) names.push_back(FileName(entry.path));
    return names;
}

// The clock is set first and the content is mounted before the audio system is created, so tracks
// can be found as soon as a player asks for them.
qvAudioSystem* StartAudio(const MusicFolder& music) {
    StartManualClock(1000);
    music.Mount();
    qvAudioSystem* audio = qv_Audio_Create(true, 16, 0);
    QV_CHILD_CHECK(audio);
    return audio;
}

// The reverse of the start: the audio system goes first, while the content its tracks came from is
// still mounted. Players should be stopped or destroyed by then.
void EndAudio() {
    SleepsPassTimeOnThisThread();
    qv_Audio_Delete();
    qv_Content_SetEnabled(false);
    qv_Content_Shutdown();
}

// Reads the level set on the channel itself, without the scaling of its group. -1 stands for no
// track, no channel or no level set, so it cannot be mistaken for the 0.0 of a silent track.
float Volume(const QV::qvMusicTrack* track) {
    return track && track->channel && track->channel->settings.volume.has ? track->channel->settings.volume.value : -1.0f;
}

// Steps the clock and the player together for ms milliseconds.
void Play(qvMusicPlayer& player, int ms) {
    // Goes in whole steps of 20 ms, so a time between two steps is rounded up. The fades are
    // stepped by the player's update, so a single large clock step would not give the same course.
    for (int done = 0; done < ms; done += 20) {
        StepClock(20);
        qv_Audio_Update();
        QV::qv_MusicPlayer_Update(&player);
    }
}

TEST(MusicPlayer, ConfigPlaylistsKeepTheFilesThatExistInFileOrder) {
    MusicFolder music;
    music.Track("b.mp3", 4);
    music.Track("a.mp3", 4);
    // The section holds a file that does not exist and an indented name. The first must be
    // dropped, the second trimmed, and b.mp3 must stay ahead of a.mp3.
    music.Text("_playlists.cfg", "[menu]\nmissing.mp3\n  b.mp3\na.mp3\n[race]\na.mp3\n");
    music.Text("other.TXT", "[menu]\na.mp3\n");
    RunInChild([&music] {
        // Building playlists needs only the content, so no audio system is created here.
        StartManualClock(1000);
        music.Mount();
        qvMusicPlayer player;
        QV_CHILD_CHECK(player.AddConfigPlaylist("menu", "_playlists.cfg") == 0);
        QV_CHILD_CHECK(player.GetCurrentPlaylist() == player.GetPlaylist(0)) << "the first one added is current";
        QV_CHILD_CHECK((Names(*player.GetPlaylist(0)) == std::vector<std::string>{"b.mp3", "a.mp3"}));
        // A playlist with entries starts at index 0; one without has -1, as the absent file shows
        // below.
        QV_CHILD_CHECK(player.GetPlaylist(0)->index == 0);
        QV_CHILD_CHECK(player.AddConfigPlaylist("race", "_playlists.cfg") == 1);
        QV_CHILD_CHECK((Names(*player.GetPlaylist(1)) == std::vector<std::string>{"a.mp3"}));
        // Adding a second playlist must not change the current one.
        QV_CHILD_CHECK(player.GetCurrentPlaylist() == player.GetPlaylist(0));
        // A missing section or file gives an empty playlist; the file is tried again as ".TXT".
        QV_CHILD_CHECK(player.GetPlaylist(player.AddConfigPlaylist("credits", "_playlists.cfg"))->entries.empty());
        QV_CHILD_CHECK(player.GetPlaylist(player.AddConfigPlaylist("menu", "absent.cfg"))->index == -1);
        QV_CHILD_CHECK(Names(*player.GetPlaylist(player.AddConfigPlaylist("menu", "other.cfg"))).size() == 1);
        // A folder scan finds the tracks below it, shuffled.
        music.Track("Race/x.mp3", 4);
        music.Track("Race/Deep/y.mp3", 4);
        // The two new files were written after the first mount. Mounting again lets the scan start
        // from a folder that already holds them.
        qv_Content_Shutdown();
        music.Mount();
        // Sorted before the comparison because the scan shuffles its result. a.mp3 and b.mp3 lie
        // above "Race" and must not turn up.
        std::vector<std::string> scanned = Names(*player.GetPlaylist(player.AddFolderPlaylist("Race")));
        std::sort(scanned.begin(), scanned.end());
        QV_CHILD_CHECK((scanned == std::vector<std::string>{"x.mp3", "y.mp3"}));
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    });
}

TEST(MusicPlayer, StepsSkipDisabledEntriesNextWrapsAndPreviousStopsAtTheFirst) {
    QV::qvMusicPlaylist playlist;
    for (const char* name : {"a", "b", "c", "d"}) playlist.entries.push_back({name, true});
    // With "c" switched off, going forward from 1 has to land on 3, and going back from 3 on 1.
    playlist.entries[2].enabled = false;
    const struct {
        std::int32_t from;
        bool next;
        std::int32_t to;
    } cases[] = {
        {-1, true, 0}, {1, true, 3}, {3, true, 0}, {0, false, 0}, {3, false, 1}, {-1, false, -1},
    };
    for (const auto& c : cases) {
        playlist.index = c.from;
        if (c.next) playlist.MoveNext();
        else playlist.MovePrevious();
        EXPECT_EQ(playlist.index, c.to) << (c.next ? "next" : "previous") << " from " << c.from;
    }
    // With every entry disabled the search must end after looking at them all and report false,
    // rather than go round for ever.
    for (auto& entry : playlist.entries) entry.enabled = false;
    playlist.index = 1;
    EXPECT_FALSE(playlist.MoveNext());
    EXPECT_EQ(playlist.index, 1) << "nothing enabled: the index stays";
}

TEST(MusicPlayer, AShuffleKeepsEveryEntryOnceAndAOneEntryPlaylistDrawsNothing) {
    qv_Random_SetSeed(1234);
    QV::qvMusicPlaylist one;
    one.entries.push_back({"only", true});
    one.Shuffle();
    // The next raw draw after the shuffle must equal the first draw after the same seed, which
    // holds only if the shuffle took no number from the shared generator.
    const std::uint32_t after = qv_RandomRaw();
    qv_Random_SetSeed(1234);
    EXPECT_EQ(qv_RandomRaw(), after) << "a one-entry shuffle stepped the generator";

    QV::qvMusicPlaylist many;
    for (int i = 0; i < 50; ++i) many.entries.push_back({std::to_string(i), true});
    many.index = 7;
    many.Shuffle();
    std::vector<std::string> names;
    for (const auto& entry : many.entries) names.push_back(entry.path);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> expected;
    for (int i = 0; i < 50; ++i) expected.push_back(std::to_string(i));
    // Both lists are sorted as text, where "10" comes before "2", so the expected one cannot be
    // left in counting order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
    // Three non-empty names join to "012" only if they are "0", "1" and "2" in their old places.
    // The fixed seed keeps the outcome the same from run to run.
    EXPECT_NE(names[0] + names[1] + names[2], "012") << "not shuffled";
    // The index stays a position: after a shuffle it may point to another entry than before.
    EXPECT_EQ(many.index, 7);
}

TEST(MusicPlayer, TracksFadeInCrossFadeAndAnotherPlaylistFadesTheTrackOut) {
    MusicFolder music;
    music.Track("one.mp3");
    music.Track("two.mp3");
    music.Track("three.mp3");
    music.Text("_playlists.cfg", "[menu]\none.mp3\ntwo.mp3\n[race]\nthree.mp3\n");
    RunInChild([&music] {
        StartAudio(music);
        qvSoundGroup* group = qv_Audio_CreateSoundGroup("music", nullptr);
        QV_CHILD_CHECK(group);
        // Sets the group's level to 0.5, which becomes the peak of the fades: the levels checked
        // below are fractions of 0.5, not of 1.
        group->settings.volume = {1, 0.5f};
        qvMusicPlayer player;
        player.SetMusicGroup(group);
        player.AddConfigPlaylist("menu", "_playlists.cfg");
        const int race = player.AddConfigPlaylist("race", "_playlists.cfg");
        player.GetPlaylist(0)->index = 0;
        int changes = 0;
        // The callback is a plain function without captures, so the counter travels through the
        // user pointer.
        player.SetTrackChangeCallback([](void* user) { ++*static_cast<int*>(user); }, &changes);
        player.SetState(qvMusicPlayer::kPlaying);
        QV_CHILD_CHECK(player.GetState() == qvMusicPlayer::kPlaying && player.GetCurrentTrack() && changes == 1);
        const QV::qvMusicTrack* first = player.GetCurrentTrack();
        // Checked before the first update, as each later update raises the level.
        QV_CHILD_CHECK(Volume(first) == 0.0f) << "a new track starts silent";

        // The music group's level 0.5 is the track's: half of it 5 s in.
        Play(player, 5000);
        // 5 s of a 10 s fade to 0.5 give 0.25. One 20 ms step adds 0.001, so the tolerance leaves
        // room for about ten steps.
        QV_CHILD_CHECK(std::fabs(Volume(first) - 0.25f) < 0.01f) << Volume(first);
        // After the fade-in the level climbs by 0.03 a step, up to 1.0 rather than the track's level.
        Play(player, 5040);
        const float climbing = Volume(first);
        QV_CHILD_CHECK(climbing > 0.5f && climbing < 0.6f) << climbing;
        Play(player, 20);
        // Exactly one step lies between the two readings, so their difference is the climb per
        // update.
        QV_CHILD_CHECK(std::fabs(Volume(first) - (climbing + 0.03f)) < 1e-4f) << climbing << " then " << Volume(first);
        // 50 steps, while the remaining way from just above 0.5 to 1.0 takes about 17 of 0.03. The
        // level must then stay at exactly 1.0.
        Play(player, 1000);
        QV_CHILD_CHECK(Volume(first) == 1.0f) << Volume(first);
        // About 11 s in, roughly 19 s remain, too early for the next track to start.
        QV_CHILD_CHECK(!player.GetNextTrack());

        // The last 10 s overlap the next track's first 10 s.
        Play(player, 10100);
        QV_CHILD_CHECK(player.GetNextTrack() && player.GetCurrentTrack() == first) << "no cross-fade by 20.1 s";
        // Taken while the track is still the next one. The same object later becomes the current
        // track, so the pointer serves for the rest of the test.
        const QV::qvMusicTrack* second = player.GetNextTrack();
        // This brings the clock to about 26.2 s: the first track has some 3.8 s left, near 0.19,
        // and the second is some 6.2 s in, near 0.31. Their sum is 0.5.
        Play(player, 5000);
        // Half-way through, one fades out as the other fades in: together they hold the track level.
        QV_CHILD_CHECK(Volume(first) > 0.15f && Volume(second) > 0.15f &&
                       std::fabs(Volume(first) + Volume(second) - 0.5f) < 0.03f)
            << Volume(first) << " / " << Volume(second);
        // Now past 32 s, beyond the first track's end at about 30 s, so the second must have taken
        // its place.
        Play(player, 6000);
        QV_CHILD_CHECK(player.GetCurrentTrack() == second && !player.GetNextTrack()) << "the first never ended";
        QV_CHILD_CHECK(changes == 2) << changes << ": the end after a cross-fade tells once";

        // Another playlist: the track fades out over 10 s and the new playlist's track comes in at once.
        Play(player, 2000);
        // The second track still has about 16 s to play here, so the fade that follows comes from
        // the change of playlist and not from the track's end.
        player.SelectPlaylist(race);
        Play(player, 40);
        QV_CHILD_CHECK(player.GetNextTrack() && FileName(player.GetCurrentPlaylist()->Current()->path) == "three.mp3")
            << "the new playlist's track did not start at once";
        Play(player, 5000);
        // 5.04 s into the fade-out about half of the 0.5 is left, near 0.25.
        QV_CHILD_CHECK(Volume(second) > 0.2f && Volume(second) < 0.3f) << Volume(second);
        Play(player, 5200);
        // Compares the address only; the faded track must not be read any more at this point.
        QV_CHILD_CHECK(player.GetCurrentTrack() != second) << "the faded track still plays";

        player.SetState(qvMusicPlayer::kStopped);
        // Stopping drops both tracks at once, without a fade and without an update.
        QV_CHILD_CHECK(!player.GetCurrentTrack() && !player.GetNextTrack());
        // The soundtrack's level scales the music group's own: twice a half is a quarter.
        player.ScaleVolume(0.5f);
        player.ScaleVolume(0.5f);
        // groupVolume is a field apart from settings.volume, which holds the 0.5 set at the start.
        // The second call multiplies what the first left: 0.5 × 0.5 = 0.25, exact in a float,
        // hence the plain comparison.
        QV_CHILD_CHECK(group->groupVolume.has && group->groupVolume.value == 0.25f) << group->groupVolume.value;
        EndAudio();
    });
}

// Each cross-fade moves on to the entry after the one that played, wrapping at the end: a two-track
// playlist alternates.
TEST(MusicPlayer, ThePlaylistMovesOnTrackByTrackAndWrapsAtItsEnd) {
    MusicFolder music;
    // 460 × 26.12 ms is about 12 s, so the 10 s overlap begins some 2 s into a track and the test
    // gets through several changes quickly.
    music.Track("one.mp3", 460);  // 12 s each
    music.Track("two.mp3", 460);
    music.Text("_playlists.cfg", "[menu]\none.mp3\ntwo.mp3\n");
    RunInChild([&music] {
        StartAudio(music);
        qvMusicPlayer player;
        player.AddConfigPlaylist("menu", "_playlists.cfg");
        const QV::qvMusicPlaylist& playlist = *player.GetPlaylist(0);
        // The player's tracks are recognised by their buffers, so the test fetches the buffers of
        // both files and holds a reference to each. They are given back at the end, before the
        // audio system is deleted.
        qvSoundBuffer* buffers[2];
        for (int i = 0; i < 2; ++i) {
            buffers[i] = qv_Audio_GetSoundBuffer(playlist.entries[i].path.c_str(), false, false, true, true, false);
            QV_CHILD_CHECK(buffers[i]);
        }
        player.SetState(qvMusicPlayer::kPlaying);
        std::vector<int> order;
        // Ends at the fourth change or after 2500 × 20 ms = 50 s, so a playlist that stands still
        // fails the comparison instead of hanging the child.
        for (int step = 0; step < 2500 && order.size() < 4; ++step) {
            Play(player, 20);
            const QV::qvMusicTrack* track = player.GetCurrentTrack();
            // -1 means no current track and 9 a buffer of neither file. Both would be recorded in
            // the order and spoil the comparison, so a gap between two tracks is noticed too.
            const int playing = !track ? -1 : track->buffer == buffers[0] ? 0 : track->buffer == buffers[1] ? 1 : 9;
            // Only changes are recorded; the many steps in which the same track plays on leave a
            // single entry.
            if (order.empty() || order.back() != playing) order.push_back(playing);
        }
        QV_CHILD_CHECK((order == std::vector<int>{0, 1, 0, 1})) << order.size() << " tracks, then " << order.back();
        player.SetState(qvMusicPlayer::kStopped);
        for (qvSoundBuffer* buffer : buffers) qv_SoundBuffer_Release(buffer);
        EndAudio();
    });
}

TEST(MusicPlayer, TheStateMachineFollowsItsTable) {
    MusicFolder music;
    music.Track("one.mp3");
    music.Text("_playlists.cfg", "[menu]\none.mp3\n");
    RunInChild([&music] {
        qvAudioSystem* audio = StartAudio(music);
        // Without a current track this is false, so rows that expect no track also expect not
        // paused.
        const auto paused = [audio](const qvMusicPlayer& player) {
            const QV::qvMusicTrack* track = player.GetCurrentTrack();
            return track && qv_SoundChannel_IsPaused(track->channel);
        };
        (void)audio;
        // Each row lists the requests made in turn, then the resulting state, whether there is a
        // track and whether its channel is paused. The state is not always the last request: 3
        // after 0 gives 5, while 3 with nothing playing stays 3, and a following 0 then ends in 5
        // with a paused track.
        const struct {
            std::vector<std::int32_t> requests;
            std::int32_t state;
            bool track, paused;
        } cases[] = {
            {{0}, 0, true, false},
            {{0, 2}, 2, true, true},
            {{0, 2, 0}, 0, true, false},
            {{0, 3}, 5, true, true},
            {{0, 3, 4}, 0, true, false},
            {{0, 4}, 2, true, false},  // a context resume while playing pauses nothing
            {{0, 3, 0}, 0, true, true},  // play while context-paused keeps the channels paused
            {{3}, 3, false, false},
            {{3, 0}, 5, true, true},     // started, then paused at once
            {{0, 1}, 1, false, false},
            {{2, 5}, 5, false, false},
        };
        for (const auto& c : cases) {
            // A new player for each row, so no state carries over. It is also gone at the end of
            // the round, before EndAudio() runs.
            qvMusicPlayer player;
            player.AddConfigPlaylist("menu", "_playlists.cfg");
            for (std::int32_t request : c.requests) player.SetState(request);
            std::string trace;
            // Names the failing row by its requests, such as "0 3 4 ".
            for (std::int32_t request : c.requests) trace += std::to_string(request) + " ";
            QV_CHILD_CHECK(player.GetState() == c.state) << trace << "gives " << player.GetState();
            QV_CHILD_CHECK((player.GetCurrentTrack() != nullptr) == c.track) << trace;
            QV_CHILD_CHECK(paused(player) == c.paused) << trace;
        }
        EndAudio();
    });
}

// Preparing a playlist looks for a first track other than the one playing, and gives up when every
// entry is that track.
TEST(MusicPlayer, PreparingAPlaylistOfOnlyThePlayingTrackEnds) {
    MusicFolder music;
    music.Track("one.mp3", 40);
    // All three entries of "race" are the track that "menu" plays, so a search for a different one
    // can never succeed. It has to stop by itself or the child would not finish.
    music.Text("_playlists.cfg", "[menu]\none.mp3\n[race]\none.mp3\none.mp3\none.mp3\n");
    RunInChild([&music] {
        StartAudio(music);
        qvMusicPlayer player;
        player.AddConfigPlaylist("menu", "_playlists.cfg");
        const int race = player.AddConfigPlaylist("race", "_playlists.cfg");
        player.SetState(qvMusicPlayer::kPlaying);
        player.PreparePlaylist(race);
        // Having given up, the playlist stands at its first entry. Preparing must not make it
        // current; that is left to SelectPlaylist().
        QV_CHILD_CHECK(player.GetPlaylist(race)->index == 0 && player.GetCurrentPlaylist() == player.GetPlaylist(0));
        player.SetState(qvMusicPlayer::kStopped);
        EndAudio();
    });
}

TEST(MusicPlayer, AStartingTracksTagsReachTheCallbackFromTheUpdate) {
    MusicFolder music;
    music.Track("one.mp3");
    music.Track("two.mp3");
    music.Text("_playlists.cfg", "[menu]\none.mp3\ntwo.mp3\n");
    RunInChild([&music] {
        StartAudio(music);
        qvMusicPlayer player;
        player.AddConfigPlaylist("menu", "_playlists.cfg");
        // Collects what the callback reports: how often it was called and the last title. It is
        // reached through the user pointer and lives until the end of the scenario.
        struct Seen {
            int calls = 0;
            std::string title;
        } seen;
        player.SetTagsCallback(
            [](const QV::qvAudioMp3TagData* tags, void* user) {
                auto* s = static_cast<Seen*>(user);
                // Counts each call, with or without a title among the tags, so a repeated delivery
                // shows. The title is copied into the string, so nothing of the tag data is kept
                // after the call.
                ++s->calls;
                for (const auto& tag : tags->tags)
                    if (std::string(tag.name) == "TIT2") s->title = tag.value.text;
            },
            &seen);
        player.SetState(qvMusicPlayer::kPlaying);
        QV_CHILD_CHECK(seen.calls == 0) << "tags are handed over by the update only";
        // Stands between the start of the track and the single update that has to deliver its
        // tags.
        Barrier();
        Play(player, 20);
        QV_CHILD_CHECK(seen.calls == 1 && seen.title == "Song") << seen.calls << " " << seen.title;
        QV_CHILD_CHECK(player.GetCurrentTags() && !player.GetCurrentTags()->tags.empty());
        // Two more updates of the same track must not deliver its tags again.
        Play(player, 40);
        QV_CHILD_CHECK(seen.calls == 1) << "once per track";
        // The next track's tags come as it starts.
        player.PlayNext();
        Barrier();
        Play(player, 20);
        // Both files come from the same generator with the same length, so their titles would not
        // differ. Only the count shows that a second set arrived.
        QV_CHILD_CHECK(seen.calls == 2) << seen.calls;
        player.SetState(qvMusicPlayer::kStopped);
        EndAudio();
    });
}

}  // namespace
}  // namespace music_player_test
