// The menu sound system over the audio system's no-sound output: sound names and their buffers'
// references, plays by id and name with their volumes and pans, handles that wrap and replace, sounds that
// end by themselves, the stream-only bulk operations and the script object. The audio thread starts once
// per process, so each scenario runs in a child on the manual clock.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/services/qv_ZorvSound.h"
#include "tests/engine/audio/audio_test_clock.h"
#include "tests/engine/scripting/lua_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace qv_menu_sound_test {
namespace {

using namespace qv_audio_test;
using qv_test::RunInChild;

struct Files {
    qv_test::TempFolder folder;
    std::string click = folder.Path() + "/Click.wav";      // 0.1 s
    std::string music = folder.Path() + "/Music.wav";      // 10 s
    Files() {
        const std::string shortWave = SilentWav(22050, 2205);
        const std::string longWave = SilentWav(22050, 220500);
        qv_test::WriteBytes(click, std::vector<std::uint8_t>(shortWave.begin(), shortWave.end()));
        qv_test::WriteBytes(music, std::vector<std::uint8_t>(longWave.begin(), longWave.end()));
    }
};

// The audio system and the menu sound system, with "sound" published in a Lua state.
struct Running {
    Running() {
        StartManualClock(1000);
        qv_Audio_Create(true, 16, 0);
        qv_ZorvSound_Acquire();
        qv_ZorvSound_SetVolume(1.0f);
        lua_State* L = lua.GetOwnedState();
        luaL_openlibs(L);
        CZorvSoundInterface::RegisterClass(L);
        QV::CLuaStack stack(L);
        CZorvSoundInterface::PushOrNil(stack, qv_ZorvSound_GetInterface());
        lua_setglobal(L, "sound");
    }
    ~Running() {
        qv_ZorvSound_Release();
        SleepsPassTimeOnThisThread();
        qv_Audio_Delete();
    }
    std::string Eval(const std::string& expression) { return qv_luatest::EvalIn(lua.getState(), expression); }
    CZorvSoundSystem& System() { return *qv_ZorvSound_Get(); }

    QV::CLuaState lua;
};

void StepAndUpdate(int ms) {
    StepClock(ms);
    qv_Audio_Update();
}

TEST(MenuSound, NamesAreSharedAndEachAddTakesAReferenceOnTheBuffer) {
    Files files;
    RunInChild([&files] {
        Running running;
        CZorvSoundSystem& sound = running.System();
        // Only backslashes separate folders: a path with forward slashes is its own name, upper-cased.
        std::string upper = files.click;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::int32_t id = sound.addSound(files.click.c_str(), nullptr, false, "ui", 0);
        QV_CHILD_CHECK(id == 0);
        QV_CHILD_CHECK(sound.GetSounds().at(0)->name == upper) << sound.GetSounds().at(0)->name;
        // A name given, and the same name again under another path: the same sound, one more reference.
        const std::int32_t named = sound.addSound(files.click.c_str(), "CLICK.WAV", false, "ui", 0);
        QV_CHILD_CHECK(named == 1);
        qvSoundBuffer* buffer = sound.GetSounds().at(named)->buffers.at(0);
        const std::int32_t references = buffer->references;
        QV_CHILD_CHECK(sound.addSound(files.music.c_str(), "click.wav", false, nullptr, 0) == named);
        QV_CHILD_CHECK(buffer->references == references + 1);
        QV_CHILD_CHECK(sound.FindSound("Click.Wav") == named);
        // Without a name the last backslash-separated component of the upper-cased path names it.
        const std::int32_t derived = sound.addSound(("X:\\SOUNDS\\UI\\" + std::string("Click.wav")).c_str(), nullptr, false, nullptr, 0);
        QV_CHILD_CHECK(derived == named) << "CLICK.WAV is taken";
        QV_CHILD_CHECK(buffer->references == references + 2);
        // Unloaded, the sound lets go of the references of all three loads of its name (a reference of the
        // test's own keeps the buffer to count them).
        qv_SoundBuffer_AddRef(buffer);
        sound.UnloadSound(named);
        QV_CHILD_CHECK(sound.FindSound("CLICK.WAV") == -1);
        QV_CHILD_CHECK(buffer->references == references - 1 + 1) << buffer->references;
        qv_SoundBuffer_Release(buffer);
        // Refused paths.
        QV_CHILD_CHECK(sound.addSound(nullptr, "x", false, nullptr, 0) == -1);
        QV_CHILD_CHECK(sound.addSound(std::string(300, 'a').c_str(), "long", false, nullptr, 0) == -1);
        QV_CHILD_CHECK(sound.FindSound("long") == -1);
        sound.UnloadAll();
        QV_CHILD_CHECK(sound.GetSounds().empty());
        QV_CHILD_CHECK(sound.addSound(files.click.c_str(), "again", false, nullptr, 0) == 0) << "ids restart";
    });
}

TEST(MenuSound, PlaysTakeTheirVolumeAndPan) {
    Files files;
    RunInChild([&files] {
        Running running;
        CZorvSoundSystem& sound = running.System();
        QV_CHILD_CHECK(sound.addSound(files.music.c_str(), "music", false, "ui", 0) == 0);
        StepAndUpdate(40);
        struct Case {
            const char* call;
            float volume;
            bool panSet;
            float pan;
        };
        qv_ZorvSound_SetVolume(0.5f);
        const Case cases[] = {
            {"sound:play(0, 7)", 0.7f, false, 0.0f},
            {"sound:play('music')", 0.5f, false, 0.0f},
            {"sound:play_centre('music')", 0.5f, false, 0.0f},
            {"sound:play_back(0)", 0.5f, true, 0.0f},
            {"sound:play_left(0)", 0.5f, true, -1.0f},
            {"sound:play_right('MUSIC')", 0.5f, true, 1.0f},
            {"sound:play_panned('music', 0.25, 9)", 0.5f, true, 0.25f},
        };
        for (const Case& c : cases) {
            const std::string handle = running.Eval(c.call);
            QV_CHILD_CHECK(handle != "-1") << c.call;
            qvSoundChannel* channel = sound.GetChannel(std::stoi(handle));
            QV_CHILD_CHECK(channel) << c.call;
            QV_CHILD_CHECK(channel->proxy->GetVolume() == c.volume) << c.call;
            // A play without a pan leaves the buffer's default (the centre here).
            QV_CHILD_CHECK(channel->proxy->GetPan() == (c.panSet ? c.pan : 0.0f)) << c.call;
        }
        QV_CHILD_CHECK(running.Eval("sound:play(nil)") == "true");
        QV_CHILD_CHECK(running.Eval("sound:play()") == "false");
        QV_CHILD_CHECK(running.Eval("sound:play('nothing')") == "-1");
        qv_ZorvSound_SetMuted(true);
        QV_CHILD_CHECK(running.Eval("sound:play(0)") == "-1");
        qv_ZorvSound_SetMuted(false);
        QV_CHILD_CHECK(qv_ZorvSound_PlayPanned("music", 0.5f) >= 0);
        QV_CHILD_CHECK(qv_ZorvSound_PlayPanned("nothing", 0.5f) == -1);
    });
}

TEST(MenuSound, HandlesWrapReplaceAndGoWhenTheSoundEnds) {
    Files files;
    constexpr int kPlaysPerUpdate = 256;
    RunInChild([&files] {
        Running running;
        CZorvSoundSystem& sound = running.System();
        QV_CHILD_CHECK(sound.addSound(files.music.c_str(), "music", false, nullptr, 0) == 0);
        QV_CHILD_CHECK(sound.addSound(files.click.c_str(), "click", false, nullptr, 0) == 1);
        StepAndUpdate(40);
        const std::int32_t first = sound.Play(0, 0, -1, 0.0f);
        QV_CHILD_CHECK(first == 0);
        qvSoundChannel* kept = sound.GetChannel(first);
        for (int i = 1; i < 65536; ++i) {
            const std::int32_t handle = sound.Play(1, 0, -1, 0.0f);
            QV_CHILD_CHECK(handle == i) << i;
            sound.Stop(handle);
            // As the game's frames do: the channels ended by the plays that took their layer channels leave
            // the audio system's list, which each play searches (without it the loop's cost grew with the
            // square of its length).
            if (i % kPlaysPerUpdate == 0) qv_Audio_Update();
        }
        // The counter wrapped: handle 0 again, and the sound still under it is stopped first.
        QV_CHILD_CHECK(sound.Play(1, 0, -1, 0.0f) == 0);
        QV_CHILD_CHECK(sound.GetPlayingCount() == 1 && sound.GetChannel(0) != kept);
        // The click (0.1 s) ends by itself and leaves the table.
        StepAndUpdate(300);
        QV_CHILD_CHECK(!sound.IsPlaying(0));
        QV_CHILD_CHECK(sound.GetPlayingCount() == 0);
        QV_CHILD_CHECK(running.Eval("sound:is_playing(0)") == "false");
        QV_CHILD_CHECK(!sound.IsPlaying(-1) && sound.GetChannel(-1) == nullptr);
    });
}

TEST(MenuSound, StreamsAreStoppedAndPausedApart) {
    Files files;
    RunInChild([&files] {
        Running running;
        CZorvSoundSystem& sound = running.System();
        QV_CHILD_CHECK(running.Eval("sound:load_stream('" + files.music + "', 'music', 'ui', 0)") == "0");
        QV_CHILD_CHECK(running.Eval("sound:load_sound('" + files.music + "', 'effect', 'ui', 2)") == "1");
        StepAndUpdate(40);
        const std::int32_t stream = sound.Play(0, 0, -1, 0.0f);
        const std::int32_t effect = sound.Play(1, 0, -1, 0.0f);
        QV_CHILD_CHECK(stream >= 0 && effect >= 0);
        QV_CHILD_CHECK(running.Eval("sound:is_playing()") == "true");
        running.Eval("sound:pause_streams()");
        QV_CHILD_CHECK(qv_SoundChannel_IsPaused(sound.GetChannel(stream)));
        QV_CHILD_CHECK(!qv_SoundChannel_IsPaused(sound.GetChannel(effect)));
        running.Eval("sound:resume_all()");
        QV_CHILD_CHECK(!qv_SoundChannel_IsPaused(sound.GetChannel(stream)));
        running.Eval("sound:pause(" + std::to_string(effect) + ")");
        QV_CHILD_CHECK(qv_SoundChannel_IsPaused(sound.GetChannel(effect)));
        running.Eval("sound:stop_streams()");
        QV_CHILD_CHECK(!sound.IsPlaying(stream) && sound.IsPlaying(effect));
        running.Eval("sound:stop_all()");
        QV_CHILD_CHECK(sound.GetPlayingCount() == 0);
        StepAndUpdate(40);
        QV_CHILD_CHECK(running.Eval("sound:is_playing()") == "false");
    });
}

}  // namespace
}  // namespace qv_menu_sound_test
