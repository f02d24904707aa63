// The menu sound system: the interface's sound effects and music streams. It keeps a table of named sounds
// (each one or more sound buffers of the audio system, under a small sound id) and a table of the sounds
// playing (each under a 16-bit play handle). Scripts reach it through the "sound" object of class
// "__UISoundManager"; menu parts call it directly (the animation player loads its sounds into the group
// "ui" and plays them panned by its place on the screen).
//
// One system, made by the first qv_ZorvSound_Acquire and destroyed by the last release.
//
// Threads: the main thread (the audio system's end callbacks come from its per-frame update there).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/scripting/binding/qv_LuaClass.h"

struct qvSoundBuffer;
struct qvSoundChannel;
class CZorvSoundSystem;

struct CZorvSoundEntry {
    std::vector<qvSoundBuffer*> buffers;  // one reference each per load
    std::string name;
    std::int32_t loads = 1;  // the loads of the name not yet unloaded: each holds a reference on every buffer
};

class CZorvSoundInterface : public QV::CLuaClass<CZorvSoundInterface> {
public:
    static constexpr const char* kLuaClassName = "__UISoundManager";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvSoundInterface> kLuaMethods[];

    explicit CZorvSoundInterface(CZorvSoundSystem* system) : m_system(system) {}

    int load_sound(IStack& stack);
    int load_stream(IStack& stack);
    int play(IStack& stack);
    int play_panned(IStack& stack);
    int play_centre(IStack& stack);
    int play_left(IStack& stack);
    int play_right(IStack& stack);
    int play_back(IStack& stack);
    int stop(IStack& stack);
    int pause(IStack& stack);
    int resume(IStack& stack);
    int is_playing(IStack& stack);
    int stop_all(IStack& stack);
    int stop_streams(IStack& stack);
    int pause_all(IStack& stack);
    int pause_streams(IStack& stack);
    int resume_all(IStack& stack);
    int dbg_report(IStack& stack);

private:
    int Load(IStack& stack, bool stream);
    int PlayKind(IStack& stack, int kind);

    CZorvSoundSystem* m_system;
};

class CZorvSoundSystem {
public:
    // Play kinds: no pan set, full left, full right, the centre set explicitly.
    enum Kind : int { kCentre = 0, kLeft = 1, kRight = 2, kBack = 3 };
    static constexpr std::uint32_t kPanFlag = 2;
    // The longest path taken; a longer one is refused rather than cut (a cut path names another file).
    static constexpr std::size_t kMaxPath = 258;

    CZorvSoundSystem();
    ~CZorvSoundSystem();
    CZorvSoundSystem(const CZorvSoundSystem&) = delete;
    CZorvSoundSystem& operator=(const CZorvSoundSystem&) = delete;

    // The id of the sound (an existing one of the name gains a reference on each of its buffers); -1 when
    // the path is null or too long or no buffer could be made.
    std::int32_t addSound(const char* path, const char* name, bool stream, const char* group, std::uint32_t loopFlags);
    std::int32_t FindSound(const char* name) const;
    // The sound goes, with the references of every load of its name.
    void UnloadSound(std::int32_t id);
    // The play handle, or -1 (no such sound, an empty entry, muted, no channel).
    std::int32_t Play(std::int32_t id, std::uint32_t flags, std::int32_t volumeTenths, float pan);
    std::int32_t PlayById(std::int32_t id, int kind, std::int32_t volumeTenths);
    std::int32_t PlayByName(const char* name, int kind);
    void Stop(std::int32_t handle);
    void Pause(std::int32_t handle);
    void Resume(std::int32_t handle);
    bool IsPlaying(std::int32_t handle) const;
    qvSoundChannel* GetChannel(std::int32_t handle) const;
    void StopAll();
    void PauseAll();
    void ResumeAll();
    void PauseStreams();
    void StopStreams();
    void UnloadAll();

    bool IsMuted() const { return m_muted; }
    void SetMuted(bool muted) { m_muted = muted; }
    CZorvSoundInterface* GetInterface() const { return m_interface.get(); }
    const std::map<std::int32_t, std::unique_ptr<CZorvSoundEntry>>& GetSounds() const { return m_sounds; }
    std::size_t GetPlayingCount() const { return m_playing.size(); }

    // The end callback of every channel the system starts.
    static void OnChannelFinished(qvSoundChannel* channel, void* system);

private:
    void ReleaseLoads(CZorvSoundEntry& entry);
    qvSoundBuffer* CreateBuffer(const std::string& path, bool stream, const char* group, std::uint32_t loopFlags);
    void SetPaused(qvSoundChannel* channel, bool paused);
    // Stops the channel and drops the table's reference (the entry itself is the caller's).
    static void StopChannel(qvSoundChannel* channel);
    static bool IsStream(const qvSoundChannel* channel);

    std::unique_ptr<CZorvSoundInterface> m_interface;
    std::map<std::int32_t, qvSoundChannel*> m_playing;  // one reference each
    std::uint32_t m_nextHandle = 0;  // unsigned: it wraps instead of overflowing
    std::map<std::int32_t, std::unique_ptr<CZorvSoundEntry>> m_sounds;
    std::int32_t m_nextSoundId = 0;
    bool m_muted = false;
};

void qv_ZorvSound_Acquire();
void qv_ZorvSound_Release();
CZorvSoundSystem* qv_ZorvSound_Get();
CZorvSoundInterface* qv_ZorvSound_GetInterface();
void qv_ZorvSound_UnloadAll();
void qv_ZorvSound_SetMuted(bool muted);
bool qv_ZorvSound_IsMuted();
// The UI volume every play without a volume of its own uses, kept in 0..1.
void qv_ZorvSound_SetVolume(float volume);
float qv_ZorvSound_GetVolume();
// The sound of the name at the UI volume and the pan (-1 left .. +1 right); -1 without such a sound.
std::int32_t qv_ZorvSound_PlayPanned(const char* name, float pan);
