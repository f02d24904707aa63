#include "engine/audio/setup/qv_GameAudioSetup.h"

#include <mutex>

#include "engine/audio/proxies/qv_FMODProxy_Event.h"
#include "engine/audio/proxies/qv_FMODProxy_EventSystem.h"
#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/system/qv_AudioEmitter.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/files/xml/qv_XmlDoc.h"
#include "engine/scripting/state/qv_Lua.h"

#include <atomic>

namespace {

// Read by the device recovery on the audio thread too.
std::atomic<qvGameAudioSetup*> g_setup{nullptr};

// The device recovery's look at the registered set-up's reverbs (on the audio thread).
void CollectRegisteredReverbs(std::vector<qvFMODProxy_Reverb*>& out) {
    if (qvGameAudioSetup* setup = g_setup.load()) setup->CollectReverbProxies(&out);
}

// The group tree of a group document, depth first: each element a group under its parent element's.
void MakeGroupTree(qvXmlDoc* doc, qvXmlNode* parent, qvSoundGroup* parentGroup) {
    // The tree is never deeper than the reader's nesting limit, so neither is the recursion.
    for (qvXmlNode* node = qv_XmlDoc_NextChild(doc, parent, nullptr); node;
         node = qv_XmlDoc_NextChild(doc, parent, node)) {
        char name[256] = "";
        qv_XmlDoc_ParseAttributes(doc, node);
        if (qvXmlAttr* attribute = qv_XmlDoc_FindAttribute(doc, node, nullptr, "name"))
            qv_XmlDoc_AttributeValueToBuffer(doc, attribute, name, static_cast<std::int32_t>(sizeof name));
        qvSoundGroup* group = qv_Audio_CreateSoundGroup(name, parentGroup);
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

qvGameAudioSetup::qvGameAudioSetup(QV::CLua* host) : m_audio(qv_Audio_Get()), m_script(this, host) {
    g_setup = this;
    qv_Audio_GetRecoveryHooks().collectReverbs = &CollectRegisteredReverbs;
}

qvGameAudioSetup::qvGameAudioSetup(QV::CLua* host, const char* groupDocument) : qvGameAudioSetup(host) {
    if (!m_audio || !groupDocument) return;
    qvXmlDoc* doc = qv_XmlDoc_Load(groupDocument);
    if (!doc) return;
    if (doc->root) MakeGroupTree(doc, doc->root, qv_Audio_GetRootGroup());
    qv_XmlDoc_Free(doc);
}

qvGameAudioSetup::~qvGameAudioSetup() {
    // The asset groups' references go with the set-up (their script globals go with the scripting host),
    // while the audio system they came from still stands.
    if (m_audio && qv_Audio_Get() == m_audio) {
        for (auto& group : m_assetGroups) {
            for (const std::string& definition : group->definitions) qv_Audio_RemoveSoundDefinition(definition.c_str());
            for (qvSoundBuffer* buffer : group->buffers) qv_SoundBuffer_Release(buffer);
        }
    }
    m_assetGroups.clear();
    qvGameAudioSetup* self = this;
    if (!g_setup.compare_exchange_strong(self, nullptr)) return;
    qv_Audio_GetRecoveryHooks().collectReverbs = nullptr;
}

void qvGameAudioSetup::Update() {
    std::unique_lock<std::mutex> hold(m_projectLock, std::try_to_lock);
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
    LoadProjectHeld([events] { events->LoadProject(); });
    const qvFMODProxy_EventProject* project = events->GetProject();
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
    qvSoundDefinition* definition = emitter ? FindDefinition(name) : nullptr;
    return definition && qv_AudioEmitter_QueueDefinition(emitter, definition, -1, kInterfaceVoice);
}

bool qvGameAudioSetup::PlaySoundSetNumber(const char* name, int number) {
    qvAudioEmitter* emitter = GetInterfaceEmitter();
    qvSoundDefinition* definition = emitter ? FindDefinition(name) : nullptr;
    // -1 would ask the definition to pick: a number below 1 has no sound of its own.
    if (!definition || number < 1) return false;
    qvSoundBuffer* buffer = qv_SoundDefinition_GetVariation(definition, number - 1);
    return buffer && qv_AudioEmitter_QueueSoundBuffer(emitter, buffer, kInterfaceVoice);
}

bool qvGameAudioSetup::PlaySoundInSlot(const char* name, int slot) {
    qvAudioEmitter* emitter = GetInterfaceEmitter();
    qvSoundDefinition* definition = emitter && slot >= -1 ? FindDefinition(name) : nullptr;
    return definition && qv_AudioEmitter_PlayDefinition(emitter, definition, slot) != nullptr;
}

qvSoundDefinition* qvGameAudioSetup::FindDefinition(const char* name) {
    return name ? qv_Audio_FindSoundDefinition(name) : nullptr;
}

qvSoundGroup* qvGameAudioSetup::FindSoundGroup(const char* name) { return name ? qv_Audio_FindSoundGroup(name) : nullptr; }

qvAudioAssetGroup* qvGameAudioSetup::AddAssetGroup(const char* name) {
    auto group = std::make_unique<qvAudioAssetGroup>();
    group->name = name ? name : "";
    m_assetGroups.push_back(std::move(group));
    return m_assetGroups.back().get();
}

qvAudioAssetGroup* qvGameAudioSetup::CurrentAssetGroup() {
    return m_assetGroups.empty() ? nullptr : m_assetGroups.back().get();
}

void qvGameAudioSetup::DestroyAssetGroup(qvAudioAssetGroup& group) {
    if (QV::CLua* host = m_script.GetHost()) {
        QV::CStack stack(*host);
        stack.clearGlobal(group.name.c_str());
    }
    for (const std::string& definition : group.definitions) qv_Audio_RemoveSoundDefinition(definition.c_str());
    for (qvSoundBuffer* buffer : group.buffers) qv_SoundBuffer_Release(buffer);
    group.definitions.clear();
    group.buffers.clear();
}

void qvGameAudioSetup::RemoveAssetGroup(const char* name) {
    if (!name) return;
    for (auto it = m_assetGroups.begin(); it != m_assetGroups.end(); ++it) {
        if ((*it)->name != name) continue;
        DestroyAssetGroup(**it);
        m_assetGroups.erase(it);
        return;
    }
}

void qvGameAudioSetup::RemoveAllAssetGroups() {
    for (auto& group : m_assetGroups) DestroyAssetGroup(*group);
    m_assetGroups.clear();
}
