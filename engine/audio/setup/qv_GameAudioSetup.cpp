/*
 * Connects the game to the audio system through one registered object, reachable through an atomic
 * pointer that the audio thread also reads. Construction registers the object and its recovery
 * hook, and destruction takes both back only if no newer object has replaced it. Update and the
 * event project load share a mutex: a load waits for a running update, while an update skips its
 * frame rather than wait. Most sound calls turn a name into a definition or buffer and pass it on,
 * with null meaning nothing was found. Asset groups record what must be given back when they are
 * removed.
 */
#include "engine/audio/setup/qv_GameAudioSetup.h"

#include <mutex>

#include "engine/audio/proxies/qv_FMODProxy_Event.h"
#include "engine/audio/proxies/qv_FMODProxy_EventSystem.h"
#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/system/qv_AudioEmitter.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/files/xml/qv_XmlDoc.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/hash/qv_Hash.h"

#include <atomic>

namespace {

// Read by the device recovery on the audio thread too.
std::atomic<qvGameAudioSetup*> g_setup{nullptr};

// The device recovery's look at the registered set-up's reverbs (on the audio thread).
void CollectRegisteredReverbs(std::vector<qvFMODProxy_Reverb*>& out) {
    // The pointer is loaded once, so the test and the call use the same object. The call is
    // virtual, so a derived set-up can supply its zones here.
    if (qvGameAudioSetup* setup = g_setup.load()) setup->CollectReverbProxies(&out);
}

// The group tree of a group document, depth first: each element a group under its parent element's.
void MakeGroupTree(qvXmlDoc* doc, qvXmlNode* parent, qvSoundGroup* parentGroup) {
    // The tree is never deeper than the reader's nesting limit, so neither is the recursion.
    for (qvXmlNode* node = qv_XmlDoc_NextChild(doc, parent, nullptr); node;
         node = qv_XmlDoc_NextChild(doc, parent, node)) {
        // Cleared for each element, so one without a "name" attribute gets an empty name and not
        // that of the element before it.
        char name[256] = "";
        qv_XmlDoc_ParseAttributes(doc, node);
        if (qvXmlAttr* attribute = qv_XmlDoc_FindAttribute(doc, node, nullptr, "name"))
            qv_XmlDoc_AttributeValueToBuffer(doc, attribute, name, static_cast<std::int32_t>(sizeof name));
        qvSoundGroup* group = qv_Audio_CreateSoundGroup(name, parentGroup);
        // When no group could be made, the elements below are skipped too, as they would have no
        // parent group.
        if (group) MakeGroupTree(doc, node, group);
    }
}

// Every level a unit leaves at its full value.
constexpr std::int32_t kDefaultLevel = 32768;
// The interface emitter plays its sounds one after the other on one voice.
constexpr int kInterfaceVoice = 0;

}  // namespace

qvGameAudioSetup* qv_GameAudioSetup_Get() { return g_setup.load(); }

void qv_GameAudioSetup_FillMovieVolumes(std::int32_t* volumes, int count) {
    if (qvGameAudioSetup* setup = qv_GameAudioSetup_Get()) setup->FillDefaultLevels(volumes, count);
}

qvGameAudioSetup::qvGameAudioSetup() : qvGameAudioSetup(qv_Lua_GetSharedContext()) {}

// The audio system is captured once, here; the destructor compares it with the current one before
// giving anything back. The newest set-up takes over the registration from an earlier one.
qvGameAudioSetup::qvGameAudioSetup(QV::CLua* host) : m_audio(qv_Audio_Get()), m_script(this, host) {
    g_setup = this;
    qv_Audio_GetRecoveryHooks().collectReverbs = &CollectRegisteredReverbs;
}

// The delegated constructor has already registered the object, so each early return leaves a
// working set-up that merely lacks the document's groups.
qvGameAudioSetup::qvGameAudioSetup(QV::CLua* host, const char* groupDocument) : qvGameAudioSetup(host) {
    if (!m_audio || !groupDocument) return;
    qvXmlDoc* doc = qv_XmlDoc_Load(groupDocument);
    if (!doc) return;
    // The document element itself makes no group. With "music" directly below it and "menu" inside
    // "music", "music" goes under the root group and "menu" under "music".
    if (doc->root) MakeGroupTree(doc, doc->root, qv_Audio_GetRootGroup());
    qv_XmlDoc_Free(doc);
}

qvGameAudioSetup::~qvGameAudioSetup() {
    // The asset groups' references go with the set-up (their script globals go with the scripting host),
    // while the audio system they came from still stands.
    if (m_audio && qv_Audio_Get() == m_audio) {
        // Definitions go before buffers, as in DestroyAssetGroup, but the script globals are left
        // alone. If the audio system has gone or been replaced, this is skipped and only the
        // records are dropped.
        for (auto& group : m_assetGroups) {
            for (const std::string& definition : group->definitions) qv_Audio_RemoveSoundDefinition(definition.c_str());
            for (qvSoundBuffer* buffer : group->buffers) qv_SoundBuffer_Release(buffer);
        }
    }
    m_assetGroups.clear();
    qvGameAudioSetup* self = this;
    // Clears the registration only while it still names this object. If a newer set-up has
    // registered, the exchange fails and its pointer and hook stay.
    if (!g_setup.compare_exchange_strong(self, nullptr)) return;
    qv_Audio_GetRecoveryHooks().collectReverbs = nullptr;
}

void qvGameAudioSetup::Update() {
    // Never waits: if a load holds the lock, this frame's update is skipped. The lock is then held
    // to the end, UpdateHook included, so a hook must not call LoadEventProject or
    // LoadProjectHeld, which would lock the same non-recursive mutex again on the same thread.
    std::unique_lock<std::mutex> hold(m_projectLock, std::try_to_lock);
    // The flag is tested as well as the lock because SetLoadingProject can be called without
    // holding the lock.
    if (!hold.owns_lock() || IsLoadingProject()) return;
    if (m_audio) qv_Audio_Update(m_audio);
    if (m_music.GetState() == QV::qvMusicPlayer::kPlaying) QV::qv_MusicPlayer_Update(&m_music);
    UpdateHook();
}

void qvGameAudioSetup::FillDefaultLevels(std::int32_t* levels, int count) const {
    for (int i = 0; i < count; ++i) levels[i] = kDefaultLevel;
}

void qvGameAudioSetup::CollectReverbProxies(std::vector<qvFMODProxy_Reverb*>*) const {}

bool qvGameAudioSetup::LoadEventProject() {
    qvFMODProxy_EventSystem* events = qvFMODProxy_EventSystem::Get();
    if (!events) return false;
    // Returns only after the load has run, so the project read below is the result of this
    // attempt.
    LoadProjectHeld([events] { events->LoadProject(); });
    const qvFMODProxy_EventProject* project = events->GetProject();
    // A project record alone is not success; it must also hold an FMOD project.
    return project && project->GetFMODProject() != nullptr;
}

qvSoundChannel* qvGameAudioSetup::PlaySoundByName(const char* name) const {
    qvSoundDefinition* definition = FindDefinition(name);
    return definition ? qv_SoundDefinition_Play(definition) : nullptr;
}

qvSoundChannel* qvGameAudioSetup::PlaySoundAtPoint(const char* name, const qvV3& point) const {
    return qv_SoundSet_PlayAtPoint(m_audio, name, point);
}

qvSoundChannel* qvGameAudioSetup::PlaySoundOnLump(const char* name, QV::Lump* lump) const {
    return qv_SoundSet_PlayOnLump(m_audio, name, lump);
}

bool qvGameAudioSetup::IsInterfaceBusy() {
    qvAudioEmitter* emitter = GetInterfaceEmitter();
    return emitter && qv_AudioEmitter_IsBusy(emitter);
}

void qvGameAudioSetup::ClearInterface() {
    if (qvAudioEmitter* emitter = GetInterfaceEmitter()) qv_AudioEmitter_Clear(emitter);
}

bool qvGameAudioSetup::PlaySoundSet(const char* name) {
    qvAudioEmitter* emitter = GetInterfaceEmitter();
    // Without an emitter the name is not looked up at all, and the null definition makes the
    // result false.
    qvSoundDefinition* definition = emitter ? FindDefinition(name) : nullptr;
    // The -1 asks for a picked variation; PlaySoundSetNumber is the call for a particular one.
    return definition && qv_AudioEmitter_QueueDefinition(emitter, definition, -1, kInterfaceVoice);
}

bool qvGameAudioSetup::PlaySoundSetNumber(const char* name, int number) {
    qvAudioEmitter* emitter = GetInterfaceEmitter();
    qvSoundDefinition* definition = emitter ? FindDefinition(name) : nullptr;
    // -1 would ask the definition to pick: a number below 1 has no sound of its own.
    if (!definition || number < 1) return false;
    // Numbers count from 1 and variations from 0: number 3 asks for variation 2.
    qvSoundBuffer* buffer = qv_SoundDefinition_GetVariation(definition, number - 1);
    return buffer && qv_AudioEmitter_QueueSoundBuffer(emitter, buffer, kInterfaceVoice);
}

bool qvGameAudioSetup::PlaySoundInSlot(const char* name, int slot) {
    qvAudioEmitter* emitter = GetInterfaceEmitter();
    // A slot below -1 is refused here, before any lookup; the upper end is not checked here.
    qvSoundDefinition* definition = emitter && slot >= -1 ? FindDefinition(name) : nullptr;
    return definition && qv_AudioEmitter_PlayDefinition(emitter, definition, slot) != nullptr;
}

qvSoundDefinition* qvGameAudioSetup::FindDefinition(const char* name) {
    return name ? qv_Audio_FindSoundDefinition(name) : nullptr;
}

qvSoundGroup* qvGameAudioSetup::FindSoundGroup(const char* name) { return name ? qv_Audio_FindSoundGroup(name) : nullptr; }

qvSoundDefinition* qvGameAudioSetup::FindOrCreateDefinition(const char* name) {
    return name ? qv_Audio_FindOrCreateSoundDefinition(name) : nullptr;
}

void qvGameAudioSetup::RemoveDefinition(qvSoundDefinition* definition) {
    // Only the definition the map holds under its name: another of the same name is left alone.
    if (definition && qv_Audio_FindSoundDefinition(definition->name) == definition)
        qv_Audio_RemoveSoundDefinition(definition->name);
}

qvSoundChannel* qvGameAudioSetup::CreateChannel(qvSoundBuffer* buffer) {
    return buffer ? qv_SoundBuffer_CreateChannel(buffer, nullptr) : nullptr;
}

qvSoundChannel* qvGameAudioSetup::PlayBuffer(qvSoundBuffer* buffer, qvSoundGroup* group) {
    qvSoundChannel* channel = buffer ? qv_SoundBuffer_CreateChannel(buffer, group) : nullptr;
    // The channel is created first and started separately, which lets the two variants below place
    // it before it sounds.
    if (channel) qv_SoundChannel_Play(channel);
    return channel;
}

qvSoundChannel* qvGameAudioSetup::PlayBufferAtPoint(const qvV3& point, qvSoundBuffer* buffer, qvSoundGroup* group) {
    qvSoundChannel* channel = buffer ? qv_SoundBuffer_CreateChannel(buffer, group) : nullptr;
    if (!channel) return nullptr;
    // Placed before it starts, so that it is not heard from elsewhere first. A channel already
    // finished is not positioned, but it is still passed to Play and returned.
    if (!qv_SoundChannel_IsFinished(channel)) qv_SoundChannel_SetPosition(channel, point);
    qv_SoundChannel_Play(channel);
    return channel;
}

qvSoundChannel* qvGameAudioSetup::PlayBufferOnLump(QV::Lump* lump, qvSoundBuffer* buffer, qvSoundGroup* group) {
    qvSoundChannel* channel = buffer ? qv_SoundBuffer_CreateChannel(buffer, group) : nullptr;
    if (!channel) return nullptr;
    // Called for a null lump too; only the starting position below needs a real one.
    qv_SoundChannel_FollowLump(channel, lump);
    if (lump) {
        // Placed at the lump's world position from the start; the updates follow it from there.
        qvM34 world;
        lump->GetWorldMatrix(&world);
        qv_SoundChannel_Set3DAttributes(channel, qvV3{world.m[3][0], world.m[3][1], world.m[3][2]}, qvV3{0, 0, 0});
    }
    qv_SoundChannel_Play(channel);
    return channel;
}

qvSoundBuffer* qvGameAudioSetup::FindSoundBuffer(const char* name, bool is3D, bool looping) {
    qvAudioSystem* audio = qv_Audio_Get();
    if (!audio || !name) return nullptr;
    // One map for each combination: 0 is plain, 1 is 3D, 2 is looping and 3 is both. The same name
    // can be in several maps, so a 3D looping buffer is not found by asking for a plain one.
    const auto& map = audio->buffers[(is3D ? 1 : 0) + (looping ? 2 : 0)];
    // The key is a hash that ignores case, and the name itself is not compared afterwards.
    const auto found = map.find(qv_HashNameNoCase(name));
    return found == map.end() ? nullptr : found->second;
}

qvSoundBuffer* qvGameAudioSetup::FindSoundBufferByName(const char* name) { return qv_Audio_FindSoundBuffer(name); }

qvSoundBuffer* qvGameAudioSetup::LoadSoundBuffer(const char* name, bool is3D, bool looping, bool stream, bool blocking,
                                                 bool compressed) {
    return qv_Audio_GetSoundBuffer(name, is3D, looping, stream, blocking, compressed);
}

void qvGameAudioSetup::ReleaseSoundBuffer(qvSoundBuffer* buffer) { qv_Audio_FreeSoundBuffer(buffer); }

qvSoundGroup* qvGameAudioSetup::GetRootGroup() { return qv_Audio_GetRootGroup(); }

qvSoundGroup* qvGameAudioSetup::CreateSoundGroup(const char* name, qvSoundGroup* parent) {
    return qv_Audio_CreateSoundGroup(name, parent);
}

void qvGameAudioSetup::DestroySoundGroup(qvSoundGroup* group) { qv_Audio_RemoveSoundGroup(group); }

void qvGameAudioSetup::ReleaseEventProject() {
    if (qvFMODProxy_EventSystem* events = qvFMODProxy_EventSystem::Get()) events->UnloadProject();
}

// A null name is stored as an empty one, and a name already in use is accepted, giving a second
// group. The returned pointer stays valid until that group is removed, because the list holds each
// group by its own allocation.
qvAudioAssetGroup* qvGameAudioSetup::AddAssetGroup(const char* name) {
    auto group = std::make_unique<qvAudioAssetGroup>();
    group->name = name ? name : "";
    m_assetGroups.push_back(std::move(group));
    return m_assetGroups.back().get();
}

qvAudioAssetGroup* qvGameAudioSetup::CurrentAssetGroup() {
    // The last in the list, so removing the newest group makes the one before it current again.
    return m_assetGroups.empty() ? nullptr : m_assetGroups.back().get();
}

// Empties the group but leaves it in m_assetGroups; the callers erase it afterwards. This lets
// RemoveAllAssetGroups call it while walking the list.
void qvGameAudioSetup::DestroyAssetGroup(qvAudioAssetGroup& group) {
    if (QV::CLua* host = m_script.GetHost()) {
        QV::CStack stack(*host);
        stack.clearGlobal(group.name.c_str());
    }
    // The definitions leave the map before the buffer references are dropped, so a name lookup
    // cannot reach a definition of this group after its buffers have been released.
    for (const std::string& definition : group.definitions) qv_Audio_RemoveSoundDefinition(definition.c_str());
    for (qvSoundBuffer* buffer : group.buffers) qv_SoundBuffer_Release(buffer);
    // Cleared so that the same references cannot be given back a second time.
    group.definitions.clear();
    group.buffers.clear();
}

void qvGameAudioSetup::RemoveAssetGroup(const char* name) {
    if (!name) return;
    for (auto it = m_assetGroups.begin(); it != m_assetGroups.end(); ++it) {
        if ((*it)->name != name) continue;
        DestroyAssetGroup(**it);
        m_assetGroups.erase(it);
        // Returning at once is required, as the erase has invalidated the iterator. With two
        // groups named "ui", one call removes the older and leaves the newer.
        return;
    }
}

void qvGameAudioSetup::RemoveAllAssetGroups() {
    for (auto& group : m_assetGroups) DestroyAssetGroup(*group);
    m_assetGroups.clear();
}
