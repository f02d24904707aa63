/*
 * Gives scripts two ways into the game audio: direct calls on the global "audio", and Lua modules
 * whose assignments declare sound groups, assets or DSP units. The constructor puts three option
 * functions on the host; when a module runs one, Option gives its table a metatable that sends new
 * names to a __newindex handler, which builds the engine object. The handlers store nothing in the
 * module, so a name assigned again is declared again. Groups must come before the children or DSP
 * units that name them, and buffers before the sound sets that list them.
 */
#include "engine/audio/setup/qv_LuaGameAudio.h"

#include "engine/audio/ambient/qv_AmbientAudioManager.h"
#include "engine/audio/dsp/qv_AudioBaseDSP.h"
#include "engine/audio/dsp/qv_AudioDSPUnits.h"
#include "engine/audio/music/qv_MusicPlayer.h"
#include "engine/audio/qv_SoundDefinition.h"
#include "engine/audio/qv_SoundSettings.h"
#include "engine/audio/reverb/qv_AudioReverbManager.h"
#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/audio/system/qv_SoundGroup.h"
#include "engine/scripting/binding/qv_LuaThunktor.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/diag/qv_Log.h"

#include <strings.h>

#include <utility>

const QV::LuaClassMethod<CLuaGameAudio> CLuaGameAudio::kLuaMethods[] = {
    {"load", &CLuaGameAudio::Load},
    {"setDefaultReverbMode", &CLuaGameAudio::SetDefaultReverbMode},
    {"setDefaultAmbientAudio", &CLuaGameAudio::SetDefaultAmbientAudio},
    {"add_temporary_soundtrack", &CLuaGameAudio::AddTemporarySoundtrack},
    {"next_temporary_soundtrack", &CLuaGameAudio::NextTemporarySoundtrack},
    {"clear_temporary_soundtracks", &CLuaGameAudio::ClearTemporarySoundtracks},
    {"pause_soundtrack", &CLuaGameAudio::PauseSoundtrack},
    {"pause_soundtrack_context", &CLuaGameAudio::PauseSoundtrackContext},
    {"resume_soundtrack", &CLuaGameAudio::ResumeSoundtrack},
    {"resume_soundtrack_context", &CLuaGameAudio::ResumeSoundtrackContext},
    {"play_event", &CLuaGameAudio::PlayEvent},
    {"play_event_then_restart_soundtrack", &CLuaGameAudio::PlayEventThenRestartSoundtrack},
    {"set_dsp_param", &CLuaGameAudio::SetDspParam},
    {"enable_dsp", &CLuaGameAudio::EnableDsp},
    {"set_group_pitch", &CLuaGameAudio::SetGroupPitch},
    {"change_soundtrack_volume", &CLuaGameAudio::ChangeSoundtrackVolume},
    {nullptr, nullptr},
};

namespace {

// Definition names have room for 63 characters: a longer key would be cut and hash as another name.
constexpr std::size_t kMaxEntryName = 63;
constexpr std::int32_t kDefaultAssetPriority = 127;

// A closure's bound call that reaches the object through the shared link: once the object is gone the
// call raises the null-object error.
class CLinkedThunktor final : public QV::ILuaThunktor {
public:
    CLinkedThunktor(std::shared_ptr<CLuaGameAudio::Link> link, CLuaGameAudio::Handler handler)
        : m_link(std::move(link)), m_handler(handler) {}
    // The link is read at each call because the object may have gone since the closure was made.
    // The error has to leave this method, as the next line uses the pointer.
    int Call(QV::CLuaStack& stack) override {
        CLuaGameAudio* object = m_link->object;
        if (!object) stack.error("Attempt to call null object (did you type '.' instead of ':') ?");
        return (object->*m_handler)(stack);
    }

private:
    std::shared_ptr<CLuaGameAudio::Link> m_link;
    CLuaGameAudio::Handler m_handler;
};

void PushLinkedClosure(lua_State* L, const std::shared_ptr<CLuaGameAudio::Link>& link, CLuaGameAudio::Handler handler) {
    qv_LuaPushThunktorClosure(L, new CLinkedThunktor(link, handler));
}

bool IsEntryKey(const QV::CLuaTableIterator& element, const char* key) {
    const char* name = element.GetKeyString();
    return name && strcasecmp(name, key) == 0;
}

// The text of argument 1, taken off the stack and copied (a popped string may be collected).
std::string TakeTextArgument(IStack& stack) {
    const char* text = nullptr;
    stack.get_qvText(text);
    // Two calls in a row read two successive arguments, since the first moves the second to
    // position 1. Callers get an empty string instead of null.
    return text ? std::string(text) : std::string();
}

// Drops the module table and checks for a text key and a table value (the handlers' common start).
bool TakeDeclaration(IStack& stack, std::string* key) {
    auto& lua = static_cast<QV::CLuaStack&>(stack);
    lua_State* L = lua.getState();
    // Lua calls __newindex with table, key and value. Dropping the table leaves the key at 1 and
    // the value at 2; once the key is removed below, the value stands alone at 1, where the
    // handlers read it.
    lua.popFirst();
    // The exact type is compared, as lua_isstring also accepts numbers: an assignment such as m[1]
    // = {} is refused. On refusal the caller has to clear the stack.
    if (lua_type(L, 1) != LUA_TSTRING || lua_type(L, 2) != LUA_TTABLE) return false;
    *key = lua_tostring(L, 1);
    lua_remove(L, 1);
    return true;
}

bool CheckDeclaredName(const char* kind, const std::string& name) {
    if (name.size() <= kMaxEntryName) return true;
    qv_Log("%s: entry name '%s' is longer than %zu characters; ignored", kind, name.c_str(), kMaxEntryName);
    return false;
}

void RestartSoundtrackAtEnd(qvSoundChannel*, void* user) {
    static_cast<QV::qvMusicPlayer*>(user)->SetState(QV::qvMusicPlayer::kPlaying);
}

}  // namespace

CLuaGameAudio::CLuaGameAudio(qvGameAudioSetup* owner, QV::CLua* host)
    : m_owner(owner), m_host(host), m_link(std::make_shared<Link>()) {
    m_link->object = this;
    if (!m_host) return;
    QV::CStack stack(*m_host);
    lua_State* L = stack.getState();
    const std::pair<const char*, Handler> options[] = {
        {"audio_groups", &CLuaGameAudio::GroupsOption},
        {"audio_assets", &CLuaGameAudio::AssetsOption},
        {"audio_dsp", &CLuaGameAudio::DspOption},
    };
    for (const auto& [name, handler] : options) {
        PushLinkedClosure(L, m_link, handler);
        lua_setglobal(L, name);
    }
}

CLuaGameAudio::~CLuaGameAudio() {
    // Cut first, so that a closure called during or after the clean-up finds null and raises an
    // error. The three option globals stay on the host and answer the same way.
    m_link->object = nullptr;
    if (!m_host) return;
    QV::CStack stack(*m_host);
    // Covers the host alone: any other context the object was published to needs its own Clear
    // before destruction.
    stack.clearGlobal("audio");
}

void CLuaGameAudio::Publish(QV::CLua* context) {
    if (context) SetGlobal(*context, "audio", this);
}

void CLuaGameAudio::Clear(QV::CLua* context) {
    if (!context) return;
    QV::CStack stack(*context);
    stack.clearGlobal("audio");
}

void CLuaGameAudio::UnloadModule(const char* name) {
    if (m_host && name) m_host->unloadModule(name);
}

// ---- Methods of "audio" -----------------------------------------------------------------------------

int CLuaGameAudio::Load(IStack& stack) {
    const std::string name = TakeTextArgument(stack);
    if (m_host) m_host->requireOptional(name.c_str());
    return 0;
}

int CLuaGameAudio::SetDefaultReverbMode(IStack& stack) {
    const std::string name = TakeTextArgument(stack);
    QV::qvAudioReverbManager::SetAmbientReverb(QV::qvAudioReverbManager::PresetIdByName(name.c_str()));
    return 0;
}

int CLuaGameAudio::SetDefaultAmbientAudio(IStack& stack) {
    const std::string name = TakeTextArgument(stack);
    QV::qv_AmbientAudio_SetDefaultName(name.c_str());
    return 0;
}

int CLuaGameAudio::AddTemporarySoundtrack(IStack& stack) {
    // The temporary soundtracks are declared by scripts but play nothing: the arguments are only taken.
    const std::string name = TakeTextArgument(stack);
    bool flag = false;
    stack.get_qvBool(flag);
    return 0;
}

int CLuaGameAudio::NextTemporarySoundtrack(IStack&) { return 0; }

int CLuaGameAudio::ClearTemporarySoundtracks(IStack&) { return 0; }

int CLuaGameAudio::PauseSoundtrack(IStack&) {
    m_owner->GetMusicPlayer().SetState(QV::qvMusicPlayer::kPaused);
    return 0;
}

int CLuaGameAudio::PauseSoundtrackContext(IStack&) {
    m_owner->GetMusicPlayer().SetState(QV::qvMusicPlayer::kPausedInContext);
    return 0;
}

int CLuaGameAudio::ResumeSoundtrack(IStack&) {
    m_owner->GetMusicPlayer().SetState(QV::qvMusicPlayer::kPlaying);
    return 0;
}

int CLuaGameAudio::ResumeSoundtrackContext(IStack&) {
    // Request 4 resumes what a context pause held.
    m_owner->GetMusicPlayer().SetState(4);
    return 0;
}

int CLuaGameAudio::PlayEvent(IStack& stack) {
    const std::string name = TakeTextArgument(stack);
    m_owner->PlaySoundByName(name.c_str());
    return 0;
}

int CLuaGameAudio::PlayEventThenRestartSoundtrack(IStack& stack) {
    const std::string name = TakeTextArgument(stack);
    qvSoundDefinition* definition = qvGameAudioSetup::FindDefinition(name.c_str());
    qvSoundChannel* channel = definition ? qv_SoundDefinition_CreateChannel(definition) : nullptr;
    // Leaving before the music is touched matters: with no channel there is no end callback, so a
    // pause made here would have nothing to lift it.
    if (!channel) return 0;
    QV::qvMusicPlayer& music = m_owner->GetMusicPlayer();
    // Callback, pause and play must keep this order. A very short sound then still finds its
    // callback, and its request for kPlaying comes after the pause instead of being overruled by
    // it. The player is passed by address and has to outlive the channel.
    qv_SoundChannel_SetEndCallback(channel, &RestartSoundtrackAtEnd, &music);
    music.SetState(QV::qvMusicPlayer::kPaused);
    qv_SoundChannel_Play(channel);
    return 0;
}

int CLuaGameAudio::SetDspParam(IStack& stack) {
    const std::string unitName = TakeTextArgument(stack);
    const std::string parameter = TakeTextArgument(stack);
    float value = 0.0f;
    stack.get_qvScalar(value);
    QV::qvAudioBaseDSP* unit = qv_Audio_FindDSP(unitName.c_str());
    if (!unit) return 0;
    const qvFMOD::DspDescription& description = unit->GetDescription();
    // Turns the parameter's name into the index SetParameterValue takes. The first match in any
    // case wins, and an unknown name changes nothing. A description without a parameter array ends
    // the loop before it is read.
    for (int i = 0; i < unit->GetParameterCount() && description.paramdesc; ++i) {
        if (strcasecmp(description.paramdesc[i].name, parameter.c_str()) == 0) {
            unit->SetParameterValue(i, value);
            break;
        }
    }
    return 0;
}

int CLuaGameAudio::EnableDsp(IStack& stack) {
    const std::string unitName = TakeTextArgument(stack);
    bool on = false;
    stack.get_qvBool(on);
    if (QV::qvAudioBaseDSP* unit = qv_Audio_FindDSP(unitName.c_str())) unit->SetBypass(!on);
    return 0;
}

int CLuaGameAudio::SetGroupPitch(IStack& stack) {
    const std::string groupName = TakeTextArgument(stack);
    float pitch = 1.0f;
    stack.get_qvScalar(pitch);
    if (qvSoundGroup* group = qvGameAudioSetup::FindSoundGroup(groupName.c_str())) qv_SoundGroup_SetPitch(group, pitch);
    return 0;
}

int CLuaGameAudio::ChangeSoundtrackVolume(IStack& stack) {
    float factor = 1.0f;
    stack.get_qvScalar(factor);
    m_owner->GetMusicPlayer().ScaleVolume(factor);
    return 0;
}

// ---- Module options --------------------------------------------------------------------------------

int CLuaGameAudio::GroupsOption(IStack& stack) { return Option(stack, Kind::kGroups); }
int CLuaGameAudio::AssetsOption(IStack& stack) { return Option(stack, Kind::kAssets); }
int CLuaGameAudio::DspOption(IStack& stack) { return Option(stack, Kind::kDsp); }

// Lua's module function calls each option with the new module table, after setting _NAME in it.
// The kind picks the handlers attached here and the name used in the error text.
int CLuaGameAudio::Option(IStack& stack, Kind kind) {
    auto& lua = static_cast<QV::CLuaStack&>(stack);
    lua_State* L = lua.getState();
    const char* option = kind == Kind::kGroups ? "audio_groups" : kind == Kind::kAssets ? "audio_assets" : "audio_dsp";
    QV::CLuaTable module(lua);
    lua.get_CLuaTable(module);
    QV::CLuaTableIterator nameElement = module["_NAME"];
    // An option called outside "module" has no module name to declare under: nothing is declared.
    if (!nameElement.IsString()) lua.error("%s: module table has no _NAME", option);
    const std::string name = nameElement.GetText();
    // Entries do not remember this group: they ask for CurrentAssetGroup when they are declared,
    // and so join whichever group is current at that moment.
    if (kind == Kind::kAssets) m_owner->AddAssetGroup(name.c_str());

    const Handler newIndex = kind == Kind::kGroups   ? &CLuaGameAudio::GroupsNewIndex
                             : kind == Kind::kAssets ? &CLuaGameAudio::AssetsNewIndex
                                                     : &CLuaGameAudio::DspNewIndex;
    // Groups can be read back by name. In the other two kinds a name the table lacks reads as nil,
    // standard globals included, since module makes this table the chunk's environment.
    const Handler index = kind == Kind::kGroups ? &CLuaGameAudio::GroupsIndex : &CLuaGameAudio::NilIndex;
    // The stack holds the module, then the metatable, then one closure at a time. lua_setfield
    // pops the closure, so -2 is the metatable in each of those calls; at lua_setmetatable it is
    // the module.
    module.Push(L);
    lua_newtable(L);
    PushLinkedClosure(L, m_link, newIndex);
    lua_setfield(L, -2, "__newindex");
    PushLinkedClosure(L, m_link, index);
    lua_setfield(L, -2, "__index");
    PushLinkedClosure(L, m_link, &CLuaGameAudio::ToString);
    lua_setfield(L, -2, "__tostring");
    if (kind != Kind::kGroups) {
        PushLinkedClosure(L, m_link, &CLuaGameAudio::Collect);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    lua_settop(L, 0);
    return 0;
}

int CLuaGameAudio::ToString(IStack& stack) {
    lua_settop(static_cast<QV::CLuaStack&>(stack).getState(), 0);
    return 0;
}

int CLuaGameAudio::Collect(IStack& stack) {
    auto& lua = static_cast<QV::CLuaStack&>(stack);
    lua.popFirst();
    lua_settop(lua.getState(), 0);
    return 0;
}

int CLuaGameAudio::NilIndex(IStack& stack) {
    lua_State* L = static_cast<QV::CLuaStack&>(stack).getState();
    lua_settop(L, 0);
    lua_pushnil(L);
    return 1;
}

// Builds a new table from the live group at each read, because the module table keeps no
// declaration. A name without a group, or a key that is not a string, reads as nil.
int CLuaGameAudio::GroupsIndex(IStack& stack) {
    auto& lua = static_cast<QV::CLuaStack&>(stack);
    lua_State* L = lua.getState();
    lua.popFirst();
    qvSoundGroup* group = lua_type(L, 1) == LUA_TSTRING ? qvGameAudioSetup::FindSoundGroup(lua_tostring(L, 1)) : nullptr;
    lua_settop(L, 0);
    if (!group) {
        lua_pushnil(L);
        return 1;
    }
    QV::CLuaTable table(lua);
    qv_SoundGroup_WriteLua(group, table);
    table.Push(L);
    return 1;
}

// Reads the whole entry before creating anything, because Lua walks a table in no fixed order and
// the parent must be known when the group is created.
int CLuaGameAudio::GroupsNewIndex(IStack& stack) {
    auto& lua = static_cast<QV::CLuaStack&>(stack);
    lua_State* L = lua.getState();
    std::string name;
    if (!TakeDeclaration(stack, &name)) {
        lua_settop(L, 0);
        return 0;
    }
    QV::CLuaTable entry(lua);
    lua.get_CLuaTable(entry);
    qvSoundGroupSettings settings;
    std::string parentName;
    bool hasParent = false;
    bool attachEvents = false;
    for (QV::CLuaTableIterator element = entry.Begin(); element != entry.End(); element.Next()) {
        if (IsEntryKey(element, "parent")) {
            parentName = element.GetText();
            hasParent = true;
        } else if (IsEntryKey(element, "attachEvents")) {
            attachEvents = element.GetBool();
        } else {
            settings.ReadKey(element);
        }
    }
    lua_settop(L, 0);
    qvSoundGroup* parent = hasParent ? qvGameAudioSetup::FindSoundGroup(parentName.c_str()) : nullptr;
    // A missing parent and an unknown one both fall back to the root group. With music = { parent
    // = "master" }, music lands under the root if master is not declared yet, so parents go first.
    if (!parent) parent = qv_Audio_GetRootGroup();
    qvSoundGroup* group = qv_Audio_CreateSoundGroup(name.c_str(), parent);
    if (!group) return 0;
    qv_SoundGroup_SetSettings(group, settings);
    if (attachEvents) qv_SoundGroup_SetEventHost(group);
    return 0;
}

// Tells apart two forms of entry: one with a "sounds" field groups existing buffers under a
// definition, any other describes a single asset. Walking the keys finds the field in any case,
// such as Sounds, which lua_getfield would miss.
int CLuaGameAudio::AssetsNewIndex(IStack& stack) {
    auto& lua = static_cast<QV::CLuaStack&>(stack);
    lua_State* L = lua.getState();
    std::string name;
    if (!TakeDeclaration(stack, &name) || !CheckDeclaredName("audio_assets", name)) {
        lua_settop(L, 0);
        return 0;
    }
    // The value stays at position 1 while it is walked.
    lua_pushnil(L);
    // Stack position of the "sounds" value; 0 means none, as positions start at 1. With the table
    // at 1 and the key at 2, the value lands at 3. The loop breaks at once, so that position still
    // holds when the set is declared.
    int sounds = 0;
    while (lua_next(L, 1)) {
        lua_pop(L, 1);
        // The type test also protects the walk: lua_tostring turns a number key into a string in
        // place, which would confuse the next lua_next.
        if (lua_type(L, -1) == LUA_TSTRING && strcasecmp(lua_tostring(L, -1), "sounds") == 0) {
            lua_pushvalue(L, -1);
            lua_rawget(L, 1);
            if (!lua_isnil(L, -1)) sounds = lua_gettop(L);
            else lua_pop(L, 1);
            if (sounds) break;
        }
    }
    if (sounds) {
        // A "sounds" field that is no table declares nothing.
        if (lua_type(L, sounds) == LUA_TTABLE) DeclareSoundSet(L, name, sounds);
    } else {
        DeclareAsset(L, name, 1);
    }
    lua_settop(L, 0);
    return 0;
}

// Makes a sound buffer from one entry table and, if the entry sets event, adds it to a definition
// of the same name.
void CLuaGameAudio::DeclareAsset(lua_State* L, const std::string& name, int value) {
    QV::CLuaStack lua(L);
    // The value is copied before lua_insert shifts the positions up by one. The copy goes to
    // position 1 because arguments are taken from the bottom of the stack.
    lua_pushvalue(L, value);
    lua_insert(L, 1);
    QV::CLuaTable entry(lua);
    lua.get_CLuaTable(entry);
    qvSoundSettings settings(0);
    bool event = false;
    for (QV::CLuaTableIterator element = entry.Begin(); element != entry.End(); element.Next()) {
        if (!settings.ReadKey(element) && IsEntryKey(element, "event")) event = element.GetBool();
    }
    // Set after the keys have been read, so the name the script assigned to wins over anything the
    // table put in this field.
    settings.name.has = 1;
    name.copy(settings.name.text, sizeof settings.name.text - 1);
    if (!settings.priority.has) settings.priority = {1, kDefaultAssetPriority};
    if (!settings.asset.has) {
        qv_Log("audio_assets: entry '%s' names no asset; ignored", name.c_str());
        return;
    }
    qvAudioAssetGroup* group = m_owner->CurrentAssetGroup();
    // mode3D counts only as exactly 1, and loopOffMode passes true unless it is 1. The last three
    // flags need both has and value; asynchronous is negated, so an entry that sets none of them
    // passes false, true, false.
    qvSoundBuffer* buffer = qv_Audio_GetSoundBuffer(settings.asset.text, settings.mode3D == 1, settings.loopOffMode != 1,
                                                    settings.isStream.has && settings.isStream.value,
                                                    !(settings.asynchronous.has && settings.asynchronous.value),
                                                    settings.compress.has && settings.compress.value);
    if (!buffer) return;
    qv_SoundBuffer_SetSettings(buffer, settings);
    // A sound not open yet waits in the loading list, whose poll pushes the settings once it is.
    if (qv_SoundBuffer_HasFinishedOpening(buffer)) qv_SoundBuffer_ApplyModeAndDefaults(buffer);
    else if (buffer->sound) qv_Audio_WatchLoading(buffer);
    // The group keeps the reference the look-up gave (without a group nothing would drop it).
    if (group) group->buffers.push_back(buffer);
    else qv_SoundBuffer_Release(buffer);
    if (!event) return;
    qvSoundDefinition* definition = qv_Audio_FindOrCreateSoundDefinition(name.c_str());
    if (!definition) return;
    qv_SoundDefinition_AddVariation(definition, buffer);
    if (group) group->definitions.push_back(name);
}

// The definition is made before the list is read, so it exists even if none of the listed names is
// known. Values that are not strings are passed over, and a name listed twice is handed to the
// definition twice.
void CLuaGameAudio::DeclareSoundSet(lua_State* L, const std::string& name, int sounds) {
    qvSoundDefinition* definition = qv_Audio_FindOrCreateSoundDefinition(name.c_str());
    if (!definition) return;
    QV::CLuaStack lua(L);
    lua_pushvalue(L, sounds);
    lua_insert(L, 1);
    QV::CLuaTable list(lua);
    lua.get_CLuaTable(list);
    for (QV::CLuaTableIterator element = list.Begin(); element != list.End(); element.Next()) {
        if (!element.IsString()) continue;
        // Names no buffer was declared under are skipped.
        if (qvSoundBuffer* buffer = qv_Audio_FindSoundBuffer(element.GetText()))
            qv_SoundDefinition_AddVariation(definition, buffer);
    }
    if (qvAudioAssetGroup* group = m_owner->CurrentAssetGroup()) group->definitions.push_back(name);
}

// Walks the entry twice: first to find DSPType and create the unit, then to apply the rest. Lua
// gives keys in no fixed order, so in a single pass a parameter could turn up before there was a
// unit to set it on.
int CLuaGameAudio::DspNewIndex(IStack& stack) {
    auto& lua = static_cast<QV::CLuaStack&>(stack);
    lua_State* L = lua.getState();
    std::string name;
    if (!TakeDeclaration(stack, &name)) {
        lua_settop(L, 0);
        return 0;
    }
    QV::CLuaTable entry(lua);
    lua.get_CLuaTable(entry);
    const char* type = nullptr;
    for (QV::CLuaTableIterator element = entry.Begin(); element != entry.End(); element.Next()) {
        if (IsEntryKey(element, "DSPType") && element.IsString()) type = element.GetText();
    }
    QV::qvAudioBaseDSP* unit = type ? qv_Audio_CreateDSP(type, name.c_str()) : nullptr;
    if (!unit) {
        lua_settop(L, 0);
        return 0;
    }
    // The unit starts bypassed and stays so until its entry has enabled = true or a script calls
    // enable_dsp. Only a real boolean counts: enabled = 1 leaves it bypassed.
    unit->SetBypass(true);
    const qvFMOD::DspDescription& description = unit->GetDescription();
    std::string parentName;
    bool hasParent = false;
    for (QV::CLuaTableIterator element = entry.Begin(); element != entry.End(); element.Next()) {
        const char* key = element.GetKeyString();
        if (!key) continue;
        for (int i = 0; i < unit->GetParameterCount() && description.paramdesc; ++i) {
            if (strcasecmp(description.paramdesc[i].name, key) == 0) unit->SetParameterValue(i, element.GetScalar());
        }
        if (IsEntryKey(element, "enabled")) {
            if (element.IsBool() && element.GetBool()) unit->SetBypass(false);
        } else if (!hasParent && IsEntryKey(element, "parent")) {
            parentName = element.GetText();
            hasParent = true;
        }
    }
    lua_settop(L, 0);
    // Unlike a sound group, a unit without a parent is not put under the root. It stays registered
    // by name, where set_dsp_param and enable_dsp find it, but is attached to no group.
    if (!hasParent) return 0;
    qvSoundGroup* group = qvGameAudioSetup::FindSoundGroup(parentName.c_str());
    if (!group) {
        qv_Log("audio_dsp: unit '%s' names no group '%s' as its parent; left unattached", name.c_str(), parentName.c_str());
        return 0;
    }
    qv_SoundGroup_AddDSP(group, unit->GetProxy());
    return 0;
}
