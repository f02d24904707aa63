/*
 * Loads the menu's sounds under integer ids, plays them on channels known by handles, and offers
 * both to scripts. A load finds or creates a buffer and stores it in m_sounds; a play picks a
 * buffer of that entry, makes a channel and enters it in m_playing, where it stays until it is
 * stopped or its end callback removes it. Entries in both maps own references, so code that
 * removes one must also release what it holds. The system itself is shared through a use count.
 */
#include "engine/system/diag/qv_Assert.h"
#include "engine/ui/services/qv_ZorvSound.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/ui/services/qv_ZorvScriptArgs.h"
#include "platform/fmod/qvFmod.h"

using namespace qv_zorv_args;

namespace qv_zorv_sound {
namespace {

CZorvSoundSystem* g_system = nullptr;
int g_uses = 0;
// Kept outside the system, so the volume can be set before one exists and survives its deletion.
float g_volume = 1.0f;

// Either bit asks for looping: flags 2, 4 and 6 loop, 0 and 1 do not.
constexpr std::uint32_t kLoopMask = 6;
// The audio system's buffer maps are indexed 3D + 2 x looping; the menu's sounds are never positional.
int KindIndex(bool looping) { return looping ? 2 : 0; }

// PlayById and PlayByName set the pan flag for every kind but kCentre, so a kBack sound has its
// pan set to 0, while a centred one leaves the new channel's pan alone.
float PanOfKind(int kind) {
    switch (kind) {
    case CZorvSoundSystem::kLeft: return -1.0f;
    case CZorvSoundSystem::kRight: return 1.0f;
    default: return 0.0f;
    }
}

}  // namespace
}  // namespace qv_zorv_sound

using namespace qv_zorv_sound;

// ---- The system ---------------------------------------------------------------------------------------

CZorvSoundSystem::CZorvSoundSystem() : m_interface(std::make_unique<CZorvSoundInterface>(this)) {}

// Callbacks are cleared before the releases, so that no channel reports to a system being torn
// down. The interface points back to this system and goes last.
CZorvSoundSystem::~CZorvSoundSystem() {
    for (auto& [handle, channel] : m_playing) {
        qv_SoundChannel_SetEndCallback(channel, nullptr, nullptr);
        qv_SoundChannel_Release(channel);
    }
    m_playing.clear();
    UnloadAll();
    m_interface.reset();
}

qvSoundBuffer* CZorvSoundSystem::CreateBuffer(const std::string& path, bool stream, const char* group,
                                              std::uint32_t loopFlags) {
    qvAudioSystem* audio = qv_Audio_Get();
    if (!audio) return nullptr;
    const bool looping = (loopFlags & kLoopMask) != 0;
    qvSoundBuffer* buffer = nullptr;
    // Looping and one-shot buffers sit in separate maps, so the same path with other loop flags
    // does not find the same cache entry.
    const auto& cache = audio->buffers[KindIndex(looping)];
    if (const auto found = cache.find(qv_HashNameNoCase(path.c_str())); found != cache.end() && found->second) {
        buffer = found->second;
        // ReleaseLoads later drops one reference per load; without this one it would take away a
        // reference that belongs to another user.
        qv_SoundBuffer_AddRef(buffer);
    } else {
        buffer = qv_Audio_CreateSoundBuffer(path.c_str(), false, looping, stream, false, !stream);
    }
    if (!buffer) return nullptr;
    const auto named = group ? audio->groups.find(qv_HashNameNoCase(group)) : audio->groups.end();
    buffer->group = named != audio->groups.end() ? named->second : nullptr;
    return buffer;
}

// Returns the sound's id, or -1 when the path is null or too long or no buffer can be had. A name
// that is already loaded gives back its first id, and the path, stream, group and loop flags of
// the later call have no effect.
std::int32_t CZorvSoundSystem::addSound(const char* path, const char* name, bool stream, const char* group,
                                        std::uint32_t loopFlags) {
    if (!path || std::strlen(path) > kMaxPath) {
        // The id field shows what the call answers.
        qv_Log("CZorvSoundSystem::addSound => File \"%s\" could not be found, pSoundId=\"%d\".", path ? path : "(null)", -1);
        return -1;
    }
    std::string upper(path);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string soundName;
    if (name && *name) {
        soundName = name;
    } else {
        // Without a name, the part after the last backslash is used: sfx\click.wav is stored as
        // CLICK.WAV. Forward slashes do not split, so such a path becomes the name in full.
        const std::size_t slash = upper.rfind('\\');
        soundName = slash == std::string::npos ? upper : upper.substr(slash + 1);
    }
    const std::int32_t existing = FindSound(soundName.c_str());
    if (existing >= 0) {
        CZorvSoundEntry& entry = *m_sounds[existing];
        // One reference per buffer for each load, matching the count that ReleaseLoads works
        // through; the two must change together.
        for (qvSoundBuffer* buffer : entry.buffers)
            if (buffer) qv_SoundBuffer_AddRef(buffer);
        ++entry.loads;
        return existing;
    }
    qvSoundBuffer* buffer = CreateBuffer(upper, stream, group, loopFlags);
    if (!buffer) return -1;
    auto entry = std::make_unique<CZorvSoundEntry>();
    entry->name = soundName;
    entry->buffers.push_back(buffer);
    // Taken after the buffer exists, so a failed load uses up no id.
    const std::int32_t id = m_nextSoundId++;
    m_sounds[id] = std::move(entry);
    return id;
}

// Ignores case, so a name derived from an upper-cased path is found however the caller spells it.
std::int32_t CZorvSoundSystem::FindSound(const char* name) const {
    if (!name) return -1;
    for (const auto& [id, entry] : m_sounds) {
        if (strcasecmp(entry->name.c_str(), name) == 0) return id;
    }
    return -1;
}

void CZorvSoundSystem::UnloadSound(std::int32_t id) {
    const auto found = m_sounds.find(id);
    if (found == m_sounds.end()) return;
    // The sound goes with every load's references: a name loaded again (every menu button loads its clicks)
    // holds one per load, which would otherwise never be let go.
    ReleaseLoads(*found->second);
    m_sounds.erase(found);
}

// With loads at 3, each buffer is released three times. The count then drops to 0, so a second
// call releases nothing.
void CZorvSoundSystem::ReleaseLoads(CZorvSoundEntry& entry) {
    for (std::int32_t load = 0; load < entry.loads; ++load)
        for (qvSoundBuffer* buffer : entry.buffers)
            if (buffer) qv_SoundBuffer_Release(buffer);
    entry.loads = 0;
}

// Returns a handle from 0 to 65535, or -1 when nothing was started: unknown id, no buffer, muted
// system or no channel.
std::int32_t CZorvSoundSystem::Play(std::int32_t id, std::uint32_t flags, std::int32_t volumeTenths, float pan) {
    const auto found = m_sounds.find(id);
    if (found == m_sounds.end() || found->second->buffers.empty()) return -1;
    const std::vector<qvSoundBuffer*>& buffers = found->second->buffers;
    qvSoundBuffer* buffer =
        buffers.size() == 1 ? buffers[0] : buffers[static_cast<std::size_t>(qv_RandomInt(0, static_cast<std::int32_t>(buffers.size()) - 1))];
    if (!buffer || m_muted) return -1;
    // Handles repeat after 65536 plays: a counter of 65536 gives 0 again. A channel still holding
    // that handle is stopped first, since overwriting its entry would lose the reference it owns.
    const std::int32_t handle = static_cast<std::int32_t>(m_nextHandle & 0xFFFFu);
    ++m_nextHandle;
    if (m_playing.count(handle)) Stop(handle);
    qvSoundChannel* channel = qv_SoundBuffer_CreateChannel(buffer, nullptr);
    if (!channel) return -1;
    // This reference belongs to the m_playing entry; StopChannel or OnChannelFinished gives it
    // back.
    qv_SoundChannel_AddRef(channel);
    m_playing[handle] = channel;
    // Registered before the channel starts, with the map entry already in place, so that even a
    // very short sound is cleaned up when it ends.
    qv_SoundChannel_SetEndCallback(channel, &CZorvSoundSystem::OnChannelFinished, this);
    // Volume comes in tenths: 5 gives 0.5 and 0 gives silence, while a negative value selects the
    // module volume. It is applied once here, so a later qv_ZorvSound_SetVolume does not reach
    // this channel.
    qv_SoundChannel_SetVolume(channel, volumeTenths >= 0 ? static_cast<float>(volumeTenths) * 0.1f : g_volume);
    if (flags & kPanFlag) qv_SoundChannel_SetPan(channel, pan);
    qv_SoundChannel_Play(channel);
    return handle;
}

std::int32_t CZorvSoundSystem::PlayById(std::int32_t id, int kind, std::int32_t volumeTenths) {
    return Play(id, kind == kCentre ? 0u : kPanFlag, volumeTenths, PanOfKind(kind));
}

std::int32_t CZorvSoundSystem::PlayByName(const char* name, int kind) {
    const std::int32_t id = FindSound(name);
    if (id < 0) return -1;
    return Play(id, kind == kCentre ? 0u : kPanFlag, -1, PanOfKind(kind));
}

// Callers have already taken the channel out of m_playing, so the reference dropped here is the
// map's. Clearing the callback first keeps the stop from calling back into this system.
void CZorvSoundSystem::StopChannel(qvSoundChannel* channel) {
    if (!channel) return;
    qv_SoundChannel_SetEndCallback(channel, nullptr, nullptr);
    if (!qv_SoundChannel_IsFinished(channel)) qv_SoundChannel_Stop(channel);
    qv_SoundChannel_Release(channel);
}

void CZorvSoundSystem::Stop(std::int32_t handle) {
    if (handle == -1) return;
    const auto found = m_playing.find(handle);
    if (found == m_playing.end()) return;
    qvSoundChannel* channel = found->second;
    m_playing.erase(found);
    StopChannel(channel);
}

// Accepts null, so Pause and Resume can pass on GetChannel's result for an unknown handle.
void CZorvSoundSystem::SetPaused(qvSoundChannel* channel, bool paused) {
    if (channel && !qv_SoundChannel_IsFinished(channel)) qv_SoundChannel_SetPaused(channel, paused);
}

void CZorvSoundSystem::Pause(std::int32_t handle) { SetPaused(GetChannel(handle), true); }

void CZorvSoundSystem::Resume(std::int32_t handle) { SetPaused(GetChannel(handle), false); }

// Tells whether the handle is still in m_playing, so a paused sound counts as playing.
bool CZorvSoundSystem::IsPlaying(std::int32_t handle) const { return GetChannel(handle) != nullptr; }

qvSoundChannel* CZorvSoundSystem::GetChannel(std::int32_t handle) const {
    if (handle == -1) return nullptr;
    const auto found = m_playing.find(handle);
    return found == m_playing.end() ? nullptr : found->second;
}

// Goes by the mode of the buffer, not by how the sound was asked for; the channel must not be
// null.
bool CZorvSoundSystem::IsStream(const qvSoundChannel* channel) {
    QV_ASSERT_MSG(channel, "IsStream needs its channel");
    return channel->buffer && (channel->buffer->mode & qvFMOD::kModeCreateStream) != 0;
}

void CZorvSoundSystem::StopAll() {
    std::map<std::int32_t, qvSoundChannel*> playing;
    // Empties the map before the first stop, so the loop walks a local copy that no other method
    // can change.
    playing.swap(m_playing);
    for (auto& [handle, channel] : playing) StopChannel(channel);
}

void CZorvSoundSystem::PauseAll() {
    for (auto& [handle, channel] : m_playing) SetPaused(channel, true);
}

void CZorvSoundSystem::ResumeAll() {
    for (auto& [handle, channel] : m_playing) SetPaused(channel, false);
}

void CZorvSoundSystem::PauseStreams() {
    for (auto& [handle, channel] : m_playing)
        if (IsStream(channel)) SetPaused(channel, true);
}

void CZorvSoundSystem::StopStreams() {
    for (auto it = m_playing.begin(); it != m_playing.end();) {
        if (!IsStream(it->second)) {
            ++it;
            continue;
        }
        // The channel is copied out first, because erase destroys the element; the loop goes on
        // from the iterator that erase returns.
        qvSoundChannel* channel = it->second;
        it = m_playing.erase(it);
        StopChannel(channel);
    }
}

// Channels are stopped before the buffers they play are released. Both counters restart at 0, so
// ids and handles kept from before may come to mean other sounds and must be dropped.
void CZorvSoundSystem::UnloadAll() {
    StopAll();
    for (auto& [id, entry] : m_sounds) ReleaseLoads(*entry);
    m_sounds.clear();
    m_nextHandle = 0;
    m_nextSoundId = 0;
}

// Searches by channel, as the callback does not carry the handle. The return right after the erase
// matters, since the iterator is no longer valid.
void CZorvSoundSystem::OnChannelFinished(qvSoundChannel* channel, void* user) {
    auto* system = static_cast<CZorvSoundSystem*>(user);
    if (!system) return;
    for (auto it = system->m_playing.begin(); it != system->m_playing.end(); ++it) {
        if (it->second != channel) continue;
        system->m_playing.erase(it);
        qv_SoundChannel_SetEndCallback(channel, nullptr, nullptr);
        qv_SoundChannel_Release(channel);
        return;
    }
}

// ---- Module functions ---------------------------------------------------------------------------------

void qv_ZorvSound_Acquire() {
    // The first user creates the system and the last release deletes it, so pointers from
    // qv_ZorvSound_Get are good only while a use is held.
    if (g_uses++ == 0) g_system = new CZorvSoundSystem();
}

void qv_ZorvSound_Release() {
    // A release without a matching acquire is ignored, which keeps the count from going below 0.
    if (g_uses <= 0) return;
    if (--g_uses == 0) {
        delete g_system;
        g_system = nullptr;
    }
}

CZorvSoundSystem* qv_ZorvSound_Get() { return g_system; }

CZorvSoundInterface* qv_ZorvSound_GetInterface() { return g_system ? g_system->GetInterface() : nullptr; }

void qv_ZorvSound_UnloadAll() {
    if (g_system) g_system->UnloadAll();
}

void qv_ZorvSound_SetMuted(bool muted) {
    if (g_system) g_system->SetMuted(muted);
}

bool qv_ZorvSound_IsMuted() { return g_system && g_system->IsMuted(); }

// Clamps to 0..1: 1.5 becomes 1 and -0.2 becomes 0. A NaN fails the first comparison and also
// gives 0.
void qv_ZorvSound_SetVolume(float volume) { g_volume = volume > 0.0f ? (volume < 1.0f ? volume : 1.0f) : 0.0f; }

float qv_ZorvSound_GetVolume() { return g_volume; }

std::int32_t qv_ZorvSound_PlayPanned(const char* name, float pan) {
    if (!g_system) return -1;
    const std::int32_t id = g_system->FindSound(name);
    if (id < 0) return -1;
    return g_system->Play(id, CZorvSoundSystem::kPanFlag, -1, pan);
}

// ---- The script object --------------------------------------------------------------------------------

const QV::LuaClassMethod<CZorvSoundInterface> CZorvSoundInterface::kLuaMethods[] = {
    {"load_sound", &CZorvSoundInterface::load_sound},
    {"load_stream", &CZorvSoundInterface::load_stream},
    {"play", &CZorvSoundInterface::play},
    {"play_panned", &CZorvSoundInterface::play_panned},
    {"loop", &CZorvSoundInterface::play},
    {"play_centre", &CZorvSoundInterface::play_centre},
    {"play_left", &CZorvSoundInterface::play_left},
    {"play_right", &CZorvSoundInterface::play_right},
    {"play_back", &CZorvSoundInterface::play_back},
    {"stop", &CZorvSoundInterface::stop},
    {"pause", &CZorvSoundInterface::pause},
    {"resume", &CZorvSoundInterface::resume},
    {"is_playing", &CZorvSoundInterface::is_playing},
    {"stop_all", &CZorvSoundInterface::stop_all},
    {"stop_streams", &CZorvSoundInterface::stop_streams},
    {"pause_all", &CZorvSoundInterface::pause_all},
    {"pause_streams", &CZorvSoundInterface::pause_streams},
    {"resume_all", &CZorvSoundInterface::resume_all},
    {"dbg_report", &CZorvSoundInterface::dbg_report},
    {nullptr, nullptr},
};

// Reads follow the script's argument order: path, name, group, loop flags. An empty name makes
// addSound derive one from the path.
int CZorvSoundInterface::Load(IStack& stack, bool stream) {
    std::string path;
    std::string name;
    std::string group;
    stack.get_textAsString(path);
    stack.get_textAsString(name);
    stack.get_textAsString(group);
    const std::uint32_t loopFlags = U32(stack);
    Done(stack);
    stack.push_qvS32(m_system->addSound(path.c_str(), name.c_str(), stream, group.c_str(), loopFlags));
    return 1;
}

int CZorvSoundInterface::load_sound(IStack& stack) { return Load(stack, false); }

int CZorvSoundInterface::load_stream(IStack& stack) { return Load(stack, true); }

// No argument answers false, and a nil answers true without playing anything. Otherwise the result
// is the handle, or -1 when nothing was started; Lua counts -1 as true, so scripts have to compare
// the number.
int CZorvSoundInterface::PlayKind(IStack& stack, int kind) {
    if (stack.size() < 1) return PushBool(stack, false);
    if (stack.isNil(1)) {
        stack.popFront(1);
        return PushBool(stack, true);
    }
    std::int32_t handle = -1;
    auto* lua = dynamic_cast<QV::CLuaStack*>(&stack);
    // The exact type is checked on a Lua stack, because Lua's own number test also accepts numeric
    // strings. The string "12" is thus looked up as a name and the number 12 as an id.
    const bool isNumber = lua ? lua_type(lua->getState(), 1) == LUA_TNUMBER : stack.isNumber(1);
    if (isNumber) {
        const std::int32_t id = static_cast<std::int32_t>(U32(stack));
        // A volume is read after a numeric id alone; behind a name, further arguments are dropped
        // by PushS32.
        const std::int32_t volume = stack.size() >= 1 ? S32(stack) : -1;
        handle = m_system->PlayById(id, kind, volume);
    } else {
        std::string name;
        stack.get_textAsString(name);
        handle = m_system->PlayByName(name.c_str(), kind);
    }
    return PushS32(stack, handle);
}

int CZorvSoundInterface::play(IStack& stack) { return PlayKind(stack, CZorvSoundSystem::kCentre); }
int CZorvSoundInterface::play_centre(IStack& stack) { return PlayKind(stack, CZorvSoundSystem::kCentre); }
int CZorvSoundInterface::play_left(IStack& stack) { return PlayKind(stack, CZorvSoundSystem::kLeft); }
int CZorvSoundInterface::play_right(IStack& stack) { return PlayKind(stack, CZorvSoundSystem::kRight); }
int CZorvSoundInterface::play_back(IStack& stack) { return PlayKind(stack, CZorvSoundSystem::kBack); }

int CZorvSoundInterface::play_panned(IStack& stack) {
    std::int32_t id = -1;
    auto* lua = dynamic_cast<QV::CLuaStack*>(&stack);
    if (stack.size() >= 1 && lua && lua_type(lua->getState(), 1) == LUA_TNUMBER) {
        id = static_cast<std::int32_t>(U32(stack));
    } else {
        std::string name;
        stack.get_textAsString(name);
        id = m_system->FindSound(name.c_str());
    }
    const float pan = Scalar(stack);
    Scalar(stack);  // read and not used
    // The -1 selects the module volume, so scripts cannot give a panned sound a volume of its own.
    return PushS32(stack, id < 0 ? -1 : m_system->Play(id, CZorvSoundSystem::kPanFlag, -1, pan));
}

int CZorvSoundInterface::stop(IStack& stack) {
    m_system->Stop(S32(stack));
    return Done(stack);
}

int CZorvSoundInterface::pause(IStack& stack) {
    m_system->Pause(S32(stack));
    return Done(stack);
}

int CZorvSoundInterface::resume(IStack& stack) {
    m_system->Resume(S32(stack));
    return Done(stack);
}

int CZorvSoundInterface::is_playing(IStack& stack) {
    // Without a handle the question goes to the audio system as a whole instead of to m_playing.
    if (stack.size() >= 1 && !stack.isNil(1)) return PushBool(stack, m_system->IsPlaying(S32(stack)));
    return PushBool(stack, qv_Audio_HasActiveChannels());
}

int CZorvSoundInterface::stop_all(IStack& stack) {
    m_system->StopAll();
    return Done(stack);
}

int CZorvSoundInterface::stop_streams(IStack& stack) {
    m_system->StopStreams();
    return Done(stack);
}

int CZorvSoundInterface::pause_all(IStack& stack) {
    m_system->PauseAll();
    return Done(stack);
}

int CZorvSoundInterface::pause_streams(IStack& stack) {
    m_system->PauseStreams();
    return Done(stack);
}

int CZorvSoundInterface::resume_all(IStack& stack) {
    m_system->ResumeAll();
    return Done(stack);
}

int CZorvSoundInterface::dbg_report(IStack& stack) { return Done(stack); }
