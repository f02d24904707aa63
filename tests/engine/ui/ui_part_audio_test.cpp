// The audio part over the menu sound system: loading under the file's own name (two parts, two files),
// plays that stop the instance before, the volume and pans that stay in the part, and no file.
// The audio thread starts once per process, so each scenario runs in a child on the manual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/parts/qv_ZorvMIPAudio.h"
#include "engine/ui/services/qv_ZorvFrameInfo.h"
#include "engine/ui/services/qv_ZorvSound.h"
#include "tests/engine/audio/audio_test_clock.h"
#include "tests/engine/scripting/lua_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

namespace qv_audio_part_test {
namespace {

using namespace qv_audio_test;
using qv_test::RunInChild;

// Two wave files with different contents, since SilentWav gets a different second argument for
// each. The folder is declared first because both path initialisers read it. The tests build this
// object before RunInChild, so the files exist when the child starts.
struct Files {
    qv_test::TempFolder folder;
    std::string a = folder.Path() + "/a.wav";
    std::string b = folder.Path() + "/b.wav";
    Files() {
        const std::string wave = SilentWav(22050, 22050);
        const std::string other = SilentWav(22050, 44100);
        qv_test::WriteBytes(a, std::vector<std::uint8_t>(wave.begin(), wave.end()));
        qv_test::WriteBytes(b, std::vector<std::uint8_t>(other.begin(), other.end()));
    }
};

// The audio and menu sound systems, and a Lua state with "audio" and "other" parts.
struct Running {
    // The order matters: the clock goes manual before the audio system is created, and the menu
    // sound system is acquired on top of it. The script class is registered before either part is
    // pushed.
    Running() {
        StartManualClock(1000);
        qv_Audio_Create(true, 16, 0);
        qv_ZorvSound_Acquire();
        lua_State* L = lua.GetOwnedState();
        luaL_openlibs(L);
        CZorvMIPAudio::Register(L);
        CZorvMIPAudio::Push(L, audio.get());
        lua_setglobal(L, "audio");
        CZorvMIPAudio::Push(L, other.get());
        lua_setglobal(L, "other");
    }
    // The parts are reset by hand because members are destroyed only after this body has run, when
    // the menu sound system is already released. The rest is taken down in the reverse of the
    // constructor's order.
    ~Running() {
        audio.reset();
        other.reset();
        qv_ZorvSound_Release();
        SleepsPassTimeOnThisThread();
        qv_Audio_Delete();
    }
    // The result comes back as text, so the tests compare with "true", "0.5" or "nil".
    std::string Eval(const std::string& expression) { return qv_luatest::EvalIn(lua.getState(), expression); }
    // An empty string means the chunk ran without an error.
    std::string Run(const std::string& chunk) { return qv_luatest::RunIn(lua.getState(), chunk); }
    // Dereferenced without a check: valid between the acquire in the constructor and the release
    // in the destructor.
    CZorvSoundSystem& System() { return *qv_ZorvSound_Get(); }

    QV::CLuaState lua;
    std::unique_ptr<CZorvMIPAudio> audio = std::make_unique<CZorvMIPAudio>();
    std::unique_ptr<CZorvMIPAudio> other = std::make_unique<CZorvMIPAudio>();
};

TEST(AudioPart, EachPartPlaysItsOwnFile) {
    Files files;
    RunInChild([&files] {
        Running running;
        QV_CHILD_CHECK(running.Eval("audio:load('" + files.a + "')") == "true");
        QV_CHILD_CHECK(running.Eval("other:load('" + files.b + "')") == "true");
        QV_CHILD_CHECK(running.audio->GetSound() != running.other->GetSound()) << "one fixed id would share a sound";
        CZorvSoundSystem& sound = running.System();
        // Two different files give two entries, one for each part.
        QV_CHILD_CHECK(sound.GetSounds().size() == 2u);
        // Loading another file gives back the sound held before.
        QV_CHILD_CHECK(running.Eval("other:load('" + files.a + "')") == "true");
        QV_CHILD_CHECK(running.other->GetSound() == running.audio->GetSound()) << "the same file is the same sound";
        // The second file's sound had no other holder, so its entry goes when the part changes
        // file.
        QV_CHILD_CHECK(sound.GetSounds().size() == 1u);
        // A part's sound joins no category, even with the menus' "ui" group there.
        QV_CHILD_CHECK(qv_Audio_CreateSoundGroup("ui", nullptr) != nullptr);
        // This load comes after the group exists, so a part that looked for the group would find
        // it. The check below expects one buffer with no group.
        QV_CHILD_CHECK(running.Eval("audio:load('" + files.b + "')") == "true");
        const auto& entry = sound.GetSounds().at(running.audio->GetSound());
        QV_CHILD_CHECK(entry->buffers.size() == 1u && entry->buffers[0]->group == nullptr);
    });
}

TEST(AudioPart, PlaysStopTheInstanceBeforeAndNoFilePlaysNothing) {
    Files files;
    RunInChild([&files] {
        Running running;
        CZorvSoundSystem& sound = running.System();
        // The play fails, but the part still keeps the volume passed with it, as the next check
        // shows.
        QV_CHILD_CHECK(running.Eval("audio:play(false, 0.5)") == "false") << "nothing loaded";
        QV_CHILD_CHECK(running.Eval("audio:get_volume()") == "0.5");
        QV_CHILD_CHECK(running.Eval("audio:load('" + files.a + "')") == "true");
        QV_CHILD_CHECK(running.Eval("audio:play()") == "true");
        // The id is saved because the next play replaces the part's instance.
        const std::int32_t first = running.audio->GetInstance();
        QV_CHILD_CHECK(sound.IsPlaying(first));
        QV_CHILD_CHECK(running.Eval("audio:play()") == "true");
        QV_CHILD_CHECK(!sound.IsPlaying(first)) << "the first instance was stopped";
        QV_CHILD_CHECK(sound.IsPlaying(running.audio->GetInstance()));
        // A second stop and a resume after a stop raise no error, and the check below shows that
        // the resume does not start the sound again.
        QV_CHILD_CHECK(running.Run("audio:pause() audio:resume() audio:stop() audio:stop() audio:resume()") == "");
        QV_CHILD_CHECK(!sound.IsPlaying(running.audio->GetInstance()));

        // An empty path is answered with false, while leaving the argument out is a script error.
        QV_CHILD_CHECK(running.Eval("other:load('')") == "false");
        QV_CHILD_CHECK(running.Eval("other:play()") == "false");
        QV_CHILD_CHECK(running.Run("other:load()") != "") << "a path is required";
    });
}

TEST(AudioPart, VolumeAndPansStayInThePart) {
    Files files;
    RunInChild([&files] {
        Running running;
        QV_CHILD_CHECK(running.Eval("audio:get_pan()") == "0");
        QV_CHILD_CHECK(running.Eval("audio:get_fb_pan()") == "0");
        QV_CHILD_CHECK(running.Eval("audio:load('" + files.a + "') and audio:play()") == "true");
        // Kept to compare at the end: the same channel means the volume and pan changes did not
        // restart the sound.
        qvSoundChannel* channel = running.System().GetChannel(running.audio->GetInstance());
        QV_CHILD_CHECK(channel != nullptr);
        // The second argument is a time in seconds. The pan without one changes at once.
        QV_CHILD_CHECK(running.Run("audio:set_volume(0.25, 1) audio:set_pan(-1) audio:set_fb_pan(0.5, 1)") == "");
        CZorvFrameInfo frame;
        frame.elapsedMs = 500;
        running.audio->UpdateTree(frame);
        const float half = running.audio->GetVolume();
        // Half of the one second has passed. A straight run from 1 to 0.25 would be at 0.625, but
        // any value strictly between the ends passes, so the curve is left open.
        QV_CHILD_CHECK(half < 1.0f && half > 0.25f) << half;
        // Two more frames bring the total to 1500 ms, past the end of the run, and the values must
        // rest on their targets instead of running beyond them.
        running.audio->UpdateTree(frame);
        running.audio->UpdateTree(frame);
        QV_CHILD_CHECK(running.Eval("audio:get_volume()") == "0.25");
        QV_CHILD_CHECK(running.Eval("audio:get_pan()") == "-1");
        QV_CHILD_CHECK(running.Eval("audio:get_fb_pan()") == "0.5");
        QV_CHILD_CHECK(running.System().GetChannel(running.audio->GetInstance()) == channel);
    });
}

}  // namespace
}  // namespace qv_audio_part_test
