// The script face of the game audio set-up: the object scripts see as the global "audio" (class
// "qvGameAudioSetup", 16 methods), and the three module options "audio_groups", "audio_assets" and
// "audio_dsp" through which a script module declares sound groups, sound buffers and definitions, or DSP
// units: a module made with one of them as its option turns every later assignment of a table to a name
// into a declaration.
//
//     module("audio_config", audio_groups)
//     music = { parent = "master", group_volume = 0.8 }
//
// The options live on the main scripting host given at construction. Every closure the object hands to
// Lua reaches it through a shared link that the destructor cuts, so a module table a script kept after
// the set-up went raises the null-object error instead of reaching freed memory.
//
// Threads: the thread that runs the scripts, under the script context's lock.
#pragma once

#include "engine/scripting/binding/qv_LuaClass.h"

#include <memory>
#include <string>

class qvGameAudioSetup;

namespace QV {
class CLua;
}

class CLuaGameAudio : public QV::CLuaClass<CLuaGameAudio> {
public:
    static constexpr const char* kLuaClassName = "qvGameAudioSetup";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CLuaGameAudio> kLuaMethods[];

    // Defines the three module options on the host (none without one).
    CLuaGameAudio(qvGameAudioSetup* owner, QV::CLua* host);
    ~CLuaGameAudio() override;
    CLuaGameAudio(const CLuaGameAudio&) = delete;
    CLuaGameAudio& operator=(const CLuaGameAudio&) = delete;

    // Publishes the object as the global "audio" of the context, or clears it there.
    void Publish(QV::CLua* context);
    void Clear(QV::CLua* context);
    // Unloads the module on the host, so that the next require runs it again.
    void UnloadModule(const char* name);
    QV::CLua* GetHost() const { return m_host; }

    // ---- Methods of "audio" ----
    int Load(IStack& stack);
    int SetDefaultReverbMode(IStack& stack);
    int SetDefaultAmbientAudio(IStack& stack);
    int AddTemporarySoundtrack(IStack& stack);
    int NextTemporarySoundtrack(IStack& stack);
    int ClearTemporarySoundtracks(IStack& stack);
    int PauseSoundtrack(IStack& stack);
    int PauseSoundtrackContext(IStack& stack);
    int ResumeSoundtrack(IStack& stack);
    int ResumeSoundtrackContext(IStack& stack);
    int PlayEvent(IStack& stack);
    int PlayEventThenRestartSoundtrack(IStack& stack);
    int SetDspParam(IStack& stack);
    int EnableDsp(IStack& stack);
    int SetGroupPitch(IStack& stack);
    int ChangeSoundtrackVolume(IStack& stack);

    // ---- The module options and the metamethods of their modules ----
    int GroupsOption(IStack& stack);
    int AssetsOption(IStack& stack);
    int DspOption(IStack& stack);
    int GroupsNewIndex(IStack& stack);
    int GroupsIndex(IStack& stack);
    int AssetsNewIndex(IStack& stack);
    int DspNewIndex(IStack& stack);
    int NilIndex(IStack& stack);
    int ToString(IStack& stack);
    int Collect(IStack& stack);

    using Handler = int (CLuaGameAudio::*)(IStack&);
    struct Link {
        CLuaGameAudio* object = nullptr;
    };

private:
    enum class Kind { kGroups, kAssets, kDsp };
    int Option(IStack& stack, Kind kind);
    void DeclareAsset(lua_State* L, const std::string& name, int value);
    void DeclareSoundSet(lua_State* L, const std::string& name, int sounds);

    qvGameAudioSetup* m_owner;
    QV::CLua* m_host;
    std::shared_ptr<Link> m_link;
};
