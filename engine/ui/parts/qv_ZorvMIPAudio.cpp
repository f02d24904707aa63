/*
 * Gives scripts control of one sound through two handles: the sound loaded from a file and the
 * instance last started from it. Load fills the first; Play needs it and fills the second, which
 * stopping, pausing and resuming then act on. A negative handle means there is none. The script
 * methods further down take their arguments off the stack and hand them to these operations.
 * Volume and pans go through the part's transitions into plain fields, which the getters read
 * back. The sound system is fetched again for each operation and may be null, which every use
 * checks.
 */
#include "engine/ui/parts/qv_ZorvMIPAudio.h"

#include <string>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/services/qv_ZorvScriptArgs.h"
#include "engine/ui/services/qv_ZorvSound.h"

using namespace qv_zorv_args;

// The table holds pointers to members of this class, so a shared free function is wrapped in an
// instance of CallShared to fit in.
#define QV_AUDIO_SHARED(name, method) {name, &CZorvMIPAudio::CallShared<method>}
// The C++ name also becomes the script name, so renaming a method renames it for scripts too.
#define QV_AUDIO_OWN(name) {#name, &CZorvMIPAudio::name}

const QV::LuaClassMethod<CZorvMIPAudio> CZorvMIPAudio::kLuaMethods[] = {
    QV_AUDIO_SHARED("get_part_id", qv_ZorvPart_GetPartId),
    QV_AUDIO_SHARED("set_part_id", qv_ZorvPart_SetPartId),
    QV_AUDIO_SHARED("set_debug", qv_ZorvPart_SetDebug),
    QV_AUDIO_OWN(load),
    QV_AUDIO_OWN(play),
    QV_AUDIO_OWN(stop),
    QV_AUDIO_OWN(pause),
    QV_AUDIO_OWN(resume),
    QV_AUDIO_OWN(set_pan),
    QV_AUDIO_OWN(set_fb_pan),
    QV_AUDIO_OWN(set_volume),
    QV_AUDIO_OWN(get_pan),
    QV_AUDIO_OWN(get_fb_pan),
    QV_AUDIO_OWN(get_volume),
    QV_AUDIO_SHARED("set_anchor_part", qv_ZorvPart_SetAnchorPart),
    QV_AUDIO_SHARED("set_anchor", qv_ZorvPart_SetAnchor),
    QV_AUDIO_SHARED("lock_position", qv_ZorvPart_LockPosition),
    QV_AUDIO_SHARED("lock_rotation", qv_ZorvPart_LockRotation),
    QV_AUDIO_SHARED("lock_size", qv_ZorvPart_LockSize),
    {nullptr, nullptr},
};

namespace {

// The return converts to the second base class, which can change the address; a plain cast of the
// function pointer would skip that adjustment.
CZorvMenuItemPart* ReadAudio(QV::CLuaStack& stack) { return CZorvMIPAudio::Read(stack); }

// The part's sounds join no category: only the animation data's sound loads go to the menus' "ui" group.
constexpr const char* kQvAudioGroup = nullptr;

}  // namespace

CZorvMIPAudio::~CZorvMIPAudio() {
    // The instance is stopped while its sound is still loaded; only then is the sound given back.
    Stop();
    if (m_sound >= 0) {
        if (CZorvSoundSystem* sound = qv_ZorvSound_Get()) sound->UnloadSound(m_sound);
    }
}

void CZorvMIPAudio::Register(lua_State* L) {
    RegisterClass(L);
    qv_ZorvPart_RegisterClass(kLuaClassName, &ReadAudio);
}

void CZorvMIPAudio::PushToLua(IStack& stack) { PushOrNil(stack, this); }

bool CZorvMIPAudio::Load(const char* path) {
    Stop();
    CZorvSoundSystem* sound = qv_ZorvSound_Get();
    // The path is the sound's id: the system reuses an entry by id, so one fixed id for every part would
    // make each of them play whichever file came first.
    const std::int32_t loaded = sound && path && *path ? sound->addSound(path, path, false, kQvAudioGroup, 0) : -1;
    // Loading the same path again yields the same id, and the entry must then stay. After a failed
    // load the id is -1, so the previous sound is given back and the part ends up with none.
    if (loaded != m_sound && m_sound >= 0 && sound) sound->UnloadSound(m_sound);
    m_sound = loaded;
    return m_sound >= 0;
}

bool CZorvMIPAudio::Play(bool flag, float volume) {
    Stop();
    TransitionTo(&m_volume, volume, kNone, 0);
    CZorvSoundSystem* sound = qv_ZorvSound_Get();
    // Without a sound or a sound system the handle becomes -1, so later Stop, Pause and Resume
    // calls return at once and do not address the earlier instance.
    m_instance = m_sound >= 0 && sound ? sound->Play(m_sound, flag ? 1u : 0u, -1, 0.0f) : -1;
    return m_instance >= 0;
}

// The handle stays after a stop: the sound system ignores handles it no longer knows.
void CZorvMIPAudio::Stop() {
    if (m_instance < 0) return;
    if (CZorvSoundSystem* sound = qv_ZorvSound_Get()) sound->Stop(m_instance);
}

void CZorvMIPAudio::Pause() {
    if (m_instance < 0) return;
    if (CZorvSoundSystem* sound = qv_ZorvSound_Get()) sound->Pause(m_instance);
}

void CZorvMIPAudio::Resume() {
    if (m_instance < 0) return;
    if (CZorvSoundSystem* sound = qv_ZorvSound_Get()) sound->Resume(m_instance);
}

void CZorvMIPAudio::SetVolume(float value, std::uint32_t durationMs, std::uint32_t transition) {
    TransitionTo(&m_volume, value, transition, durationMs);
}

void CZorvMIPAudio::SetPan(float value, std::uint32_t durationMs, std::uint32_t transition) {
    TransitionTo(&m_pan, value, transition, durationMs);
}

void CZorvMIPAudio::SetFrontBackPan(float value, std::uint32_t durationMs, std::uint32_t transition) {
    TransitionTo(&m_frontBackPan, value, transition, durationMs);
}

// ---- Script methods -----------------------------------------------------------------------------------

int CZorvMIPAudio::load(IStack& stack) {
    // The path starts out empty, and Load answers an empty path with false after dropping the
    // sound held so far.
    std::string path;
    stack.get_textAsString(path);
    return PushBool(stack, Load(path.c_str()));
}

int CZorvMIPAudio::play(IStack& stack) {
    // Each read takes its argument off the stack, so the same size test serves both. play() gives
    // false and 1.0, play(true) gives true and 1.0, play(true, 0.5) gives true and 0.5.
    bool flag = false;
    float volume = 1.0f;
    if (stack.size() >= 1) flag = Bool(stack);
    if (stack.size() >= 1) volume = Scalar(stack);
    return PushBool(stack, Play(flag, volume));
}

int CZorvMIPAudio::stop(IStack& stack) {
    Stop();
    return Done(stack);
}

int CZorvMIPAudio::pause(IStack& stack) {
    Pause();
    return Done(stack);
}

int CZorvMIPAudio::resume(IStack& stack) {
    Resume();
    return Done(stack);
}

namespace {

// One body for the three animated setters. The member to call is a template argument, so each
// setter gets its own instance and nothing is looked up at run time.
template <void (CZorvMIPAudio::*Set)(float, std::uint32_t, std::uint32_t)>
int SetAnimated(CZorvMIPAudio& audio, IStack& stack) {
    const float value = Scalar(stack);
    std::uint32_t durationMs = 0, transition = 0;
    ReadTransitionArgs(stack, &durationMs, &transition);
    (audio.*Set)(value, durationMs, transition);
    return Done(stack);
}

int PushScalar(IStack& stack, float value) {
    // Leftover arguments are cleared before the push; clearing afterwards would take the result
    // with them.
    Done(stack);
    stack.push_qvScalar(value);
    return 1;
}

}  // namespace

int CZorvMIPAudio::set_pan(IStack& stack) { return SetAnimated<&CZorvMIPAudio::SetPan>(*this, stack); }
int CZorvMIPAudio::set_fb_pan(IStack& stack) { return SetAnimated<&CZorvMIPAudio::SetFrontBackPan>(*this, stack); }
int CZorvMIPAudio::set_volume(IStack& stack) { return SetAnimated<&CZorvMIPAudio::SetVolume>(*this, stack); }
int CZorvMIPAudio::get_pan(IStack& stack) { return PushScalar(stack, m_pan); }
int CZorvMIPAudio::get_fb_pan(IStack& stack) { return PushScalar(stack, m_frontBackPan); }
int CZorvMIPAudio::get_volume(IStack& stack) { return PushScalar(stack, m_volume); }
