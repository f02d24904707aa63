// The vehicle's crash sounds: the requests of a frame (hits, scrapes, breaks, parts falling off) gathered
// in a fixed array of events, turned once per frame into sounds. A one-shot sound plays out by itself; a
// continuous one is started once, kept alive with the latest volume and pitch while a request for the
// same level at the same lump arrives every frame, and stopped in the first frame without one.
//
// Which samples exist comes from crash sounds definitions: the vehicle's ("CrashSoundsConfig_Car" in its
// folder) with the race's default as its fallback, or the default alone, and optionally a part's own.
//
// Process-wide: the crash sounds switch (on while the race runs) and the crash-sound lock, in the
// vehicles' shared record.
//
// Threads: requests may come from any thread (the damage jobs); recording is serialised by the crash-sound
// lock and allocates nothing. The per-frame step runs in the vehicle's damage update on the game-update
// thread and takes no lock.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/vehicles/damage/ICrashSoundCatalogue.h"

class CCarStructure;
class CVehiclePart;
struct CrashSounds;

// The frame's capacity for requests; later ones are dropped.
inline constexpr int kCrashSoundsMaxEvents = 1024;
// The race state in which requests are taken.
inline constexpr int kCrashSoundsRaceState = 4;
inline constexpr const char* kCrashSoundsVehicleFile = "CrashSoundsConfig_Car";
inline constexpr const char* kCrashSoundsDefaultFolder = "[#AUDIO]\\Crash_Sounds\\";
inline constexpr const char* kCrashSoundsDefaultFile = "CrashSoundsConfig_Default";

struct CrashSoundEvent {
    ICrashSoundsLevel* level = nullptr;  // never null in a stored event
    float volume = 0.0f;
    float pitch = 0.0f;
    QV::Lump* lump = nullptr;
    qvV3 point{};  // in the car's frame; used only without a lump
    std::int32_t category = 0;
    std::int32_t subType = 0;
    float intensity = 0.0f;
    ICrashSoundsDefinition* definition = nullptr;
    CCarStructure* owner = nullptr;
    ICrashSound* sound = nullptr;
    std::uint8_t touched = 0;
    CrashSounds* crashSounds = nullptr;
    CrashSoundParameterBlock parameters{};
};

struct CrashSounds {
    ICrashSoundsDefinition* definition = nullptr;  // one reference
    CCarStructure* owner = nullptr;
    std::int32_t pending = 0;
    std::vector<CrashSoundEvent> events;  // kCrashSoundsMaxEvents entries, made once
    std::list<CrashSoundEvent> playing;   // continuous sounds, in the order they started
};

// ---- The catalogue slot and the switch ----
void CrashSounds_SetCatalogue(ICrashSoundCatalogue* catalogue);
ICrashSoundCatalogue* CrashSounds_GetCatalogue();
// The race switches the crash sounds on as it starts running (and the race audio when it resumes).
void CrashSounds_SwitchOn();
// Switches them off and empties the pending requests of every player's vehicle in the current race.
void CrashSounds_SwitchOffAll();
// The switch is on, no replay plays back, and the current race is in state 4 and running.
bool CrashSounds_AreActive();

// ---- Life and loading ----
void CrashSounds_Init(CrashSounds* sounds, CCarStructure* owner);
// Stops and releases every continuous sound, then the definition's reference.
void CrashSounds_Destroy(CrashSounds* sounds);
// folder + "\" + name + ".xml", read whole and parsed by the catalogue; the definition (one reference) or
// null on any failure.
ICrashSoundsDefinition* CrashSoundsDefinition_Load(const std::string& folder, const std::string& name);
// "CrashSoundsConfig_Car" from the vehicle's folder with the race's default as its fallback, or the
// default alone (one more reference) when the vehicle has none.
void CrashSounds_LoadForVehicle(CrashSounds* sounds, const std::string& folder);

// ---- Requests ----
// The part's own definition when it holds a sound for the request, else the vehicle's; at the part's lump.
void CrashSounds_Play(CrashSounds* sounds, int category, int sub_type, CVehiclePart* part, float intensity,
                      float volume, float pitch);
void CrashSounds_PlayAtLump(CrashSounds* sounds, float intensity, int category, int sub_type, QV::Lump* lump,
                            float volume, float pitch);
// At a point of the car's frame, pitch factor 1.
void CrashSounds_PlayAtPoint(CrashSounds* sounds, float intensity, int category, int sub_type, const qvV3& point,
                             float volume);
// Stores one request (point may be null); dropped when the level is missing or has no samples, or when
// the frame's array is full.
void CrashSounds_Record(CrashSounds* sounds, CCarStructure* owner, ICrashSoundsDefinition* definition, int category,
                        int sub_type, float intensity, QV::Lump* lump, const qvV3* point, float volume, float pitch);

// ---- The per-frame step ----
void CrashSounds_Update(CrashSounds* sounds);
void CrashSounds_ClearTouched(CrashSounds* sounds);
void CrashSounds_Sort(CrashSounds* sounds);
void CrashSounds_StartEvents(CrashSounds* sounds);
void CrashSounds_UpdatePlaying(CrashSounds* sounds);
void CrashSounds_KeepPlaying(CrashSounds* sounds, CrashSoundEvent* event);
bool CrashSounds_RefreshPlaying(CrashSounds* sounds, const CrashSoundEvent& event);

// ---- One event ----
void CrashSoundEvent_Construct(CrashSoundEvent* event, CrashSounds* sounds);
bool CrashSoundEvent_Init(CrashSoundEvent* event, CCarStructure* owner, ICrashSoundsDefinition* definition,
                          int category, int sub_type, float intensity, QV::Lump* lump, const qvV3* point,
                          float volume, float pitch);
// The frame's order: category up, sub-type up, intensity down, volume down (a strict ordering: equal
// events keep their arrival order in the stable sort).
bool CrashSoundEvent_Before(const CrashSoundEvent& a, const CrashSoundEvent& b);
bool CrashSoundEvent_SameSource(const CrashSoundEvent& a, const CrashSoundEvent& b);
