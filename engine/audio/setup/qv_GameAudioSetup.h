// The game's audio set-up: the one object that binds the engine audio system to the game. It owns the
// soundtrack player, runs the per-frame audio update and offers the game name-based sound calls. The
// game's own audio object derives from it and adds its groups, units and listeners through the hooks.
//
// Threads: the main thread (the race may run the per-frame update on the worker that owns its game update
// while the main thread waits for it).
#pragma once

#include "engine/audio/music/qv_MusicPlayer.h"
#include "engine/audio/setup/qv_LuaGameAudio.h"
#include "engine/audio/system/qv_AudioVector.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct qvAudioEmitter;
struct qvAudioSystem;
struct qvSoundBuffer;
struct qvSoundChannel;
struct qvSoundDefinition;
struct qvSoundGroup;
class qvFMODProxy_Reverb;

namespace QV {
class CLua;
class Lump;
}

// What one script asset module declared: the buffers it loaded or referenced (one counted reference
// each) and the names of the definitions it made.
struct qvAudioAssetGroup {
    std::string name;
    std::list<qvSoundBuffer*> buffers;
    std::list<std::string> definitions;
};

class qvGameAudioSetup {
public:
    // Takes the audio system as it stands (null when audio is off) and registers itself as the instance;
    // the script object's module options go on the main scripting host (the active-data service's
    // shared context, when there is one), or on the host given.
    qvGameAudioSetup();
    explicit qvGameAudioSetup(QV::CLua* host);
    // As above, then, with audio on, the sound groups the XML document names: every element below the
    // document element is a group named by its "name" attribute (at most 255 characters, empty without
    // one), made under the group of its parent element (the root group for the top level). A document
    // that cannot be read makes no groups.
    qvGameAudioSetup(QV::CLua* host, const char* groupDocument);
    virtual ~qvGameAudioSetup();
    qvGameAudioSetup(const qvGameAudioSetup&) = delete;
    qvGameAudioSetup& operator=(const qvGameAudioSetup&) = delete;

    // Once a frame: the audio system's update, the soundtrack's while it plays, then the hook. Nothing
    // while the vehicles' event project loads.
    void Update();
    virtual void UpdateHook() {}
    virtual void FillDefaultLevels(std::int32_t* levels, int count) const;
    // Appends the reverb proxies of the current level's zones (none here).
    virtual void CollectReverbProxies(std::vector<qvFMODProxy_Reverb*>* out) const;

    // Name lookups ignore case; a miss gives null and writes nothing.
    qvSoundChannel* PlaySoundByName(const char* name) const;
    qvSoundChannel* PlaySoundAtPoint(const char* name, const qvV3& point) const;
    qvSoundChannel* PlaySoundOnLump(const char* name, QV::Lump* lump) const;
    static qvSoundDefinition* FindDefinition(const char* name);
    static qvSoundGroup* FindSoundGroup(const char* name);
    // The definition of the name, made empty and entered in the audio system's map when there is none.
    static qvSoundDefinition* FindOrCreateDefinition(const char* name);
    // Takes the definition out of the map (by its name) and frees it; nothing when the map does not hold
    // it.
    static void RemoveDefinition(qvSoundDefinition* definition);

    // Sound buffers and their channels: a paused channel on the buffer's own group, or started on the
    // group given (null: the buffer's own), at a point (no longer following a lump) or following a lump.
    static qvSoundChannel* CreateChannel(qvSoundBuffer* buffer);
    static qvSoundChannel* PlayBuffer(qvSoundBuffer* buffer, qvSoundGroup* group);
    static qvSoundChannel* PlayBufferAtPoint(const qvV3& point, qvSoundBuffer* buffer, qvSoundGroup* group);
    static qvSoundChannel* PlayBufferOnLump(QV::Lump* lump, qvSoundBuffer* buffer, qvSoundGroup* group);
    // The loaded buffer of the name in the map of that kind (no reference added), or null.
    static qvSoundBuffer* FindSoundBuffer(const char* name, bool is3D, bool looping);
    static qvSoundBuffer* FindSoundBufferByName(const char* name);
    static qvSoundBuffer* LoadSoundBuffer(const char* name, bool is3D, bool looping, bool stream, bool blocking,
                                          bool compressed);
    static void ReleaseSoundBuffer(qvSoundBuffer* buffer);

    static qvSoundGroup* GetRootGroup();
    static qvSoundGroup* CreateSoundGroup(const char* name, qvSoundGroup* parent);
    // Removes the group from the map by its name, releases its channel group and frees it.
    static void DestroySoundGroup(qvSoundGroup* group);
    // Frees the event system's loaded project record.
    static void ReleaseEventProject();

    // The interface emitter: the one voice that plays the HUD's sounds and the local players' own (the
    // game's audio object gives its announcer; none here, so every call below does nothing).
    virtual qvAudioEmitter* GetInterfaceEmitter() { return nullptr; }
    // The announcer speaks the named announcement (the variation given, -1 a picked one): mode 0 stops what
    // it says first, mode 2 drops the line while it speaks, any other mode queues behind it. The game's
    // audio object speaks; none here, so nothing is said.
    virtual void AnnouncerSay(const char* name, int mode, int variation) { (void)name, (void)mode, (void)variation; }
    // Any of its slots holds a channel or a queued sound.
    bool IsInterfaceBusy();
    // Its channels stopped and released, its queue emptied.
    void ClearInterface();
    // A sound set (the definition of the name) played on the interface emitter's voice: one variation
    // plays that one, two a random one of the two, more one not played since all were last used. Played at
    // once when the voice is idle, else queued behind (refused with eight waiting). False when nothing was
    // played or queued (no emitter, no set, an empty set, a full queue).
    bool PlaySoundSet(const char* name);
    // The set's sound for a number (1 is the first variation, 2 the second, ...) queued the same way; false
    // for a number the set has no sound for.
    bool PlaySoundSetNumber(const char* name, int number);
    // The named sound (a picked variation) played at once in one voice slot (0..7) of the interface emitter,
    // stopping what the slot still plays, or with slot -1 in a free one; false when nothing plays.
    bool PlaySoundInSlot(const char* name, int slot);

    qvAudioSystem* GetAudioSystem() const { return m_audio; }
    QV::qvMusicPlayer& GetMusicPlayer() { return m_music; }
    // While the event project loads (on a set-up job) the update does nothing.
    bool IsLoadingProject() const { return m_loadingProject.load(std::memory_order_acquire); }
    void SetLoadingProject(bool loading) { m_loadingProject.store(loading, std::memory_order_release); }
    // Loads the event project ("[#AUDIO]\\fmod\\vehicles.fev") through the event system and waits for it,
    // with the update held back (LoadProjectHeld). True when the event system then holds the project; false
    // without an event system or when the project could not be loaded (the event system logs why).
    bool LoadEventProject();
    // Runs the load with the update held back: an update that is running is waited for, and updates that
    // come while the load runs are skipped.
    template <class Load>
    void LoadProjectHeld(Load&& load) {
        std::lock_guard<std::mutex> hold(m_projectLock);
        SetLoadingProject(true);
        load();
        SetLoadingProject(false);
    }

    // The object scripts see as "audio".
    CLuaGameAudio& GetScriptObject() { return m_script; }

    // Asset groups, one per script asset module in declaration order; the last is the current one,
    // which receives what its module declares. Removing one drops its definitions from the map, then
    // its buffer references, and clears the script global of its name on the host.
    qvAudioAssetGroup* AddAssetGroup(const char* name);
    qvAudioAssetGroup* CurrentAssetGroup();
    // Only the first group of that name (the name compared exactly).
    void RemoveAssetGroup(const char* name);
    void RemoveAllAssetGroups();
    const std::list<std::unique_ptr<qvAudioAssetGroup>>& AssetGroups() const { return m_assetGroups; }

private:
    void DestroyAssetGroup(qvAudioAssetGroup& group);

    qvAudioSystem* m_audio = nullptr;
    QV::qvMusicPlayer m_music;
    std::list<std::unique_ptr<qvAudioAssetGroup>> m_assetGroups;
    CLuaGameAudio m_script;
    std::atomic<bool> m_loadingProject{false};
    std::mutex m_projectLock;  // held by a project load and by each update
};

// The registered set-up, or null before it is made and after it is gone.
qvGameAudioSetup* qv_GameAudioSetup_Get();
// A movie's speaker volumes (16.16), as the registered set-up fills them (FillDefaultLevels); left as
// they are without one. Engine start-up hands it to the movies.
void qv_GameAudioSetup_FillMovieVolumes(std::int32_t* volumes, int count);
