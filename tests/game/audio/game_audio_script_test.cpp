// The game audio's script face over the no-sound output: the modules "audio_config" and "audio_dsp" that
// the configuration requires, asset modules, the methods of "audio" and the dispatcher's errors.
// Scenarios run in a child (the audio thread starts once per process).
#include "tests/support/child_process.h"
#include "engine/audio/dsp/qv_AudioBaseDSP.h"
#include "engine/audio/system/qv_AudioDSPMap.h"
#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/audio/system/qv_SoundGroup.h"
#include "engine/audio/ambient/qv_AmbientAudioManager.h"
#include "engine/scripting/lua_context_support.h"
#include "engine/scripting/state/qv_LuaScriptSource.h"
#include "game/audio/CGameAudio.h"
#include "tests/engine/audio/audio_test_clock.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace game_audio_script_test {
namespace {

using qv_test::RunInChild;
using namespace qv_audio_test;

// The scripts' folder and a context that finds them, with what the context prints kept.
struct Scripts {
    Scripts() {
        qv_File_Init();
        qv_luacontext::ScriptRoot() = folder.Path();
        qv_LuaScript_SetFileHooks(&qv_luacontext::kHooks);
        lua = std::make_unique<QV::CLua>();
        lua->setOutput(&channels, 0);
    }
    ~Scripts() {
        lua.reset();
        qv_LuaScript_SetFileHooks(nullptr);
    }
    void Write(const std::string& name, const std::string& text) {
        qv_files_test::WriteBytes(qv_luacontext::ToDisk(name), text);
    }
    std::string Wav(const std::string& name) {
        const std::string path = folder.Path() + "/" + name + ".wav";
        qv_files_test::WriteBytes(path, SilentWav(22050, 2205));
        return path;
    }
    // Runs text and gives what it printed (an error included).
    std::string Run(const std::string& text) {
        channels.sinks[0].text.clear();
        lua->parseStream(text.c_str());
        return channels.sinks[0].text;
    }
    qv_files_test::TempFolder folder;
    qv_luacontext::Channels channels;
    std::unique_ptr<QV::CLua> lua;
};

void StartAudio() {
    StartManualClock(1000);
    QV_CHILD_CHECK(qv_Audio_Create(true, 16, 0));
}

void EndAudio() {
    SleepsPassTimeOnThisThread();
    qv_Audio_Delete();
}

bool Bypassed(QV::qvAudioBaseDSP* unit) {
    Barrier();
    bool bypass = false;
    unit->GetProxy()->GetFMODDSP()->getBypass(&bypass);
    return bypass;
}

const char kConfig[] = R"(module("audio_config", audio_groups)
master = { group_volume = 0.9 }
music = { parent = "MASTER", group_volume = 0.8, volume = 0.5 }
sfx = { parent = "master" }
race_sounds = { parent = "sfx", attachEvents = true }
stray = { parent = "nowhere" }
ignored = 5
)";

// The file's module takes another name: "audio_dsp" is the option function's global.
const char kDsp[] = R"(module("audio_units", audio_dsp)
underwater = { DSPType = "underwater", parent = "sfx", WAVE_SHRINK = 0.25 }
underwater_global = { DSPType = "UNDERWATER", enabled = false }
tweak = { DSPType = "volume_tweaker", enabled = true, parent = "nogroup", Volume = 0.5 }
nothing = { DSPType = "reverberator" }
untyped = { enabled = true }
)";

// The configuration runs both modules on the host: the groups nest as declared (a missing or unknown
// parent gives the root), the units are made bypassed unless enabled, their parameters set without case,
// and the game audio finds what it looks up by name.
TEST(GameAudioScript, ConfigurationDeclaresTheGroupsAndUnitsItThenFinds) {
    RunInChild([] {
        StartAudio();
        Scripts scripts;
        scripts.Write("audio_config.lua", kConfig);
        scripts.Write("audio_dsp.lua", kDsp);
        {
            CGameAudio game(scripts.lua.get());
            game.Configure();
            qvSoundGroup* master = qv_Audio_FindSoundGroup("master");
            QV_CHILD_CHECK(master && master->parent == qv_Audio_GetRootGroup());
            QV_CHILD_CHECK(game.GetMusicGroup() && game.GetMusicGroup()->parent == master);
            QV_CHILD_CHECK(game.GetMusicGroup()->groupVolume.value == 0.8f && game.GetMusicGroup()->settings.volume.value == 0.5f);
            QV_CHILD_CHECK(game.GetRaceSoundsGroup() && game.GetRaceSoundsGroup()->parent == qv_Audio_FindSoundGroup("sfx"));
            QV_CHILD_CHECK(game.GetRaceSoundsGroup()->eventHost == 1);
            // The events are mixed under their host: its volume, pause and mute reach them.
            Barrier();
            const qvFMODInspect tree = qvFMOD_Inspect(qv_Audio_Get()->system->GetFMODSystem());
            QV_CHILD_CHECK(std::any_of(tree.groups.begin(), tree.groups.end(), [](const qvFMODInspect::Group& g) {
                return g.name == "master" && g.parent == "race_sounds";
            })) << "the events' category is not under its host";
            QV_CHILD_CHECK(qv_Audio_FindSoundGroup("stray")->parent == qv_Audio_GetRootGroup());
            QV_CHILD_CHECK(!qv_Audio_FindSoundGroup("ignored"));

            QV::qvAudioBaseDSP* underwater = qv_Audio_FindDSP("underwater");
            QV::qvAudioBaseDSP* global = qv_Audio_FindDSP("underwater_global");
            QV::qvAudioBaseDSP* tweak = qv_Audio_FindDSP("tweak");
            QV_CHILD_CHECK(underwater && global && tweak) << scripts.channels.sinks[0].text;
            QV_CHILD_CHECK(!qv_Audio_FindDSP("nothing") && !qv_Audio_FindDSP("untyped"));
            QV_CHILD_CHECK(underwater->GetParameterValue(0) == 0.25f) << "the parameter key ignores case";
            QV_CHILD_CHECK(tweak->GetParameterValue(0) == 0.5f);
            QV_CHILD_CHECK(Bypassed(underwater) && Bypassed(global)) << "absent or false: bypassed";
            QV_CHILD_CHECK(!Bypassed(tweak));

            // Reading the group module gives a declared group's set entries, nil for anything else.
            const std::string shown = scripts.Run(
                "local g = audio_config.music print(g.group_volume, g.volume, g.group_pitch, audio_config.nobody,"
                " audio_units.underwater)");
            QV_CHILD_CHECK(shown.find("0.80000001192093\t0.5\tnil\tnil\tnil") != std::string::npos) << shown;

            // "set_dsp_param" and "enable_dsp" through the published object.
            game.GetScriptObject().Publish(scripts.lua.get());
            scripts.Run("audio:set_dsp_param('underwater', 'Wave_Shrink', 0.75) audio:enable_dsp('underwater', true)"
                        " audio:set_dsp_param('underwater', 'nope', 1) audio:enable_dsp('absent', true)");
            QV_CHILD_CHECK(underwater->GetParameterValue(0) == 0.75f);
            QV_CHILD_CHECK(!Bypassed(underwater));
            game.SetUnderwater(false);
            QV_CHILD_CHECK(Bypassed(underwater)) << "the game audio keeps the unit it found";
        }
        // The object's globals go with it: what a script kept reports a null object.
        const std::string after = scripts.Run("print(audio) local ok, e = pcall(audio_groups, {_NAME = 'x'}) print(e)");
        QV_CHILD_CHECK(after.find("nil") == 0) << after;
        QV_CHILD_CHECK(after.find("Attempt to call null object") != std::string::npos) << after;
        EndAudio();
    });
}

// An asset module: a group named after the module; an "event" entry gives a playable definition of its
// one buffer, a plain entry only the buffer; sound sets take the declared buffers they name and skip the
// rest. Removing the group drops its definitions and clears its global.
TEST(GameAudioScript, AssetModulesDeclareBuffersAndDefinitionsIntoTheirGroup) {
    RunInChild([] {
        StartAudio();
        Scripts scripts;
        const std::string click = scripts.Wav("click");
        const std::string quiet = scripts.Wav("quiet");
        scripts.Write("ui_sounds.lua", "module('ui_sounds', audio_assets)\n"
                                       "click = { asset = '" + click + "', event = true, isLoop = false }\n"
                                       "quiet = { asset = '" + quiet + "', volume = 0.5 }\n"
                                       "both = { sounds = { 'click', 'ghost', 'quiet' } }\n"
                                       "ghosts = { sounds = { 'ghost' } }\n"
                                       "notable = { sounds = 5 }\n" +
                                       "e" + std::string(70, 'x') + " = { asset = '" + click + "', event = true }\n");
        {
            CGameAudio game(scripts.lua.get());
            game.GetScriptObject().Publish(scripts.lua.get());
            QV_CHILD_CHECK(scripts.Run("require('ui_sounds')").empty());
            QV_CHILD_CHECK(game.AssetGroups().size() == 1 && game.AssetGroups().front()->name == "ui_sounds");
            const qvAudioAssetGroup& group = *game.AssetGroups().front();
            QV_CHILD_CHECK(group.buffers.size() == 2);
            QV_CHILD_CHECK((group.definitions == std::list<std::string>{"click", "both", "ghosts"}));

            qvSoundDefinition* definition = qv_Audio_FindSoundDefinition("CLICK");
            QV_CHILD_CHECK(definition && definition->count == 1 && definition->buffers[0] == group.buffers.front());
            QV_CHILD_CHECK(!qv_Audio_FindSoundDefinition("quiet")) << "no event: only the buffer";
            QV_CHILD_CHECK(qv_Audio_FindSoundBuffer("quiet")->settings.volume.value == 0.5f);
            QV_CHILD_CHECK(qv_Audio_FindSoundBuffer("quiet")->settings.priority.value == 127);
            QV_CHILD_CHECK(qv_Audio_FindSoundDefinition("both")->count == 2);
            QV_CHILD_CHECK(qv_Audio_FindSoundDefinition("ghosts")->count == 0);
            QV_CHILD_CHECK(!qv_Audio_FindSoundDefinition("notable"));
            QV_CHILD_CHECK(!qv_Audio_FindSoundDefinition(("e" + std::string(70, 'x')).c_str())) << "names past 63";

            // "play_event": the definition plays; a buffer without one, or an unknown name, plays nothing.
            const auto channels = [] {
                qvAudioSystem* audio = qv_Audio_Get();
                qvLockGuard<qvRecursiveMutex> lock(audio->listLock);
                return audio->channels.size();
            };
            const std::size_t before = channels();
            QV_CHILD_CHECK(scripts.Run("audio:play_event('quiet') audio:play_event('unknown')").empty());
            QV_CHILD_CHECK(channels() == before);
            scripts.Run("audio:play_event('click')");
            QV_CHILD_CHECK(channels() == before + 1);

            // The soundtrack pauses for the sound and is asked to play again once it has ended.
            game.GetMusicPlayer().SetState(QV::qvMusicPlayer::kStopped);
            scripts.Run("audio:play_event_then_restart_soundtrack('click')");
            QV_CHILD_CHECK(game.GetMusicPlayer().GetState() == QV::qvMusicPlayer::kPaused);
            // The same update then runs the soundtrack, which has no playlist here and stops: any state
            // but the pause shows the request came.
            for (int step = 0; step < 20 && game.GetMusicPlayer().GetState() == QV::qvMusicPlayer::kPaused; ++step) {
                StepClock(20);
                game.Update();
            }
            QV_CHILD_CHECK(game.GetMusicPlayer().GetState() != QV::qvMusicPlayer::kPaused);

            game.RemoveAssetGroup("ui_sounds");
            QV_CHILD_CHECK(game.AssetGroups().empty());
            QV_CHILD_CHECK(!qv_Audio_FindSoundDefinition("click") && !qv_Audio_FindSoundDefinition("both"));
            QV_CHILD_CHECK(scripts.Run("print(ui_sounds)").find("nil") == 0);
        }
        EndAudio();
    });
}

// Removing by name takes only the first group of that name; an option called outside "module" raises and
// declares nothing.
TEST(GameAudioScript, RemovingTakesTheFirstGroupOfTheNameAndAnOptionNeedsAModuleName) {
    RunInChild([] {
        StartAudio();
        Scripts scripts;
        {
            CGameAudio game(scripts.lua.get());
            game.AddAssetGroup("twice");
            game.AddAssetGroup("other");
            game.AddAssetGroup("twice");
            game.RemoveAssetGroup("twice");
            QV_CHILD_CHECK(game.AssetGroups().size() == 2);
            QV_CHILD_CHECK(game.AssetGroups().front()->name == "other" && game.CurrentAssetGroup()->name == "twice");
            game.RemoveAllAssetGroups();
            QV_CHILD_CHECK(game.AssetGroups().empty());

            for (const char* option : {"audio_assets", "audio_groups", "audio_dsp"}) {
                const std::string printed = scripts.Run(std::string("local ok, e = pcall(") + option +
                                                        ", {}) print(ok, e)");
                QV_CHILD_CHECK(printed.find("false") == 0 &&
                               printed.find(std::string(option) + ": module table has no _NAME") != std::string::npos)
                    << printed;
            }
            QV_CHILD_CHECK(game.AssetGroups().empty());
        }
        EndAudio();
    });
}

// The soundtrack methods are state requests; the volume compounds; the temporary soundtracks change
// nothing; the ambient name is stored; the dispatcher names the method and the class.
TEST(GameAudioScript, SoundtrackMethodsAndDispatcherErrors) {
    RunInChild([] {
        StartAudio();
        Scripts scripts;
        {
            CGameAudio game(scripts.lua.get());
            qvSoundGroup* music = qv_Audio_CreateSoundGroup("music", nullptr);
            qv_SoundGroup_SetVolume(music, 0.8f);
            game.GetMusicPlayer().SetMusicGroup(music);
            game.GetScriptObject().Publish(scripts.lua.get());
            const struct {
                const char* call;
                std::int32_t state;
            } cases[] = {
                {"audio:pause_soundtrack()", QV::qvMusicPlayer::kPaused},
                {"audio:resume_soundtrack()", QV::qvMusicPlayer::kPlaying},
                {"audio:add_temporary_soundtrack('x', true) audio:next_temporary_soundtrack()"
                 " audio:clear_temporary_soundtracks()",
                 QV::qvMusicPlayer::kPlaying},
            };
            for (const auto& c : cases) {
                QV_CHILD_CHECK(scripts.Run(c.call).empty()) << c.call;
                QV_CHILD_CHECK(game.GetMusicPlayer().GetState() == c.state) << c.call;
            }
            scripts.Run("audio:change_soundtrack_volume(0.5) audio:change_soundtrack_volume(0.5)");
            QV_CHILD_CHECK(std::fabs(music->groupVolume.value - 0.2f) < 1e-6f);
            scripts.Run("audio:set_group_pitch('MUSIC', 1.5)");
            QV_CHILD_CHECK(music->groupPitch.value == 1.5f);
            scripts.Run("audio:setDefaultAmbientAudio('wind_loop')");
            QV_CHILD_CHECK(std::string(QV::qv_AmbientAudio_GetDefaultName()) == "wind_loop");

            const std::string dot = scripts.Run("audio.play_event('x')");
            QV_CHILD_CHECK(dot.find("Attempt to call null object (did you type '.' instead of ':') method play_event in "
                                    "class qvGameAudioSetup?") != std::string::npos)
                << dot;
        }
        EndAudio();
    });
}

}  // namespace
}  // namespace game_audio_script_test
