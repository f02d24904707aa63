// Water splashes: what an object touching water looks and sounds like. Once per step the dynamics tells an
// object in water its submersion (0 dry .. 1 under); its splash handler decides, with hysteresis, when it
// enters and leaves the water (in above 0.5, out below 0.45, unchanged at 0.25 or less), plays the entry
// and exit sounds by vertical speed, keeps a loop sound whose volume follows speed and depth, starts an
// impact effect on entry, and each frame keeps a spray ring (the wake) where the object's box cuts the
// water plane, with a kick-up effect on it.
//
// The contact is the object's body: its lump, mass, shape, velocities, water plane, water id and in-water
// flag are the body's.
//
// Vehicles own a handler each (the vehicle sounds); every other object borrows one of the pool's ten (the
// object sounds) for as long as it is in the water or the handler's effects still play. The pool lives
// from the race's set-up to its clean-up; with all ten in use further objects make no splash.
//
// Ownership: a handler owns its "splash" lump (with the wake model and the kick-up effect) and its impact
// lump; both hang under the pool's "Splashes" lump while in use, which hangs under the race's root from
// the pool's creation to its destruction (so no splash lump goes with the level's tree). The pool owns its
// handlers and its lump.
//
// A mapped object's lump dying takes its handler back (the pool watches lump deaths while it lives);
// owners also give theirs back with WaterSplash_Remove when the body goes.
//
// Threads: the pool's map and free list are guarded by the pool's lock; a handler is used by one thread at
// a time (the dynamics step, then the race's frame).
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

class CGameParameters;
class qvQuadArrayModel;
struct qvForm;
struct qvPhysicsObject;
struct qvShape;
struct qvSoundBuffer;
struct qvSoundChannel;
namespace QV {
class Lump;
class VFXInstance;
}  // namespace QV

struct WaterSplashSounds {
    const char* entrySmall;
    const char* entryLarge;
    const char* exitSmall;
    const char* exitLarge;
    const char* loop;
};
inline constexpr WaterSplashSounds kObjectSplashSounds{"object_splash1", "object_splash2", "object_splash_exit1",
                                                       "object_splash_exit2", "object_splash_loop"};
inline constexpr WaterSplashSounds kVehicleSplashSounds{"splash1", "splash2", "splash_exit1", "splash_exit2",
                                                        "splash_loop"};

class WaterSplashHandler {
public:
    static constexpr float kEnterSubmersion = 0.5f;
    static constexpr float kLeaveSubmersion = 0.45f;
    static constexpr float kMinimumSubmersion = 0.25f;
    static constexpr float kSplashSpeed = 3.0f;       // vertical m/s for a sound
    static constexpr float kLargeSplashSpeed = 10.0f;
    static constexpr float kMph = 2.23694f;
    static constexpr float kLoopMinimumMph = 3.0f;
    static constexpr float kLoopFade = 0.1f;
    static constexpr float kWakeWidth = 0.2f;
    static constexpr int kWakeQuads = 6;
    static constexpr std::uint32_t kSplashLumpFlag = 0x10000000u;

    explicit WaterSplashHandler(const WaterSplashSounds& sounds);
    ~WaterSplashHandler();
    WaterSplashHandler(const WaterSplashHandler&) = delete;
    WaterSplashHandler& operator=(const WaterSplashHandler&) = delete;

    // The wake model and lump, the two effects (named by the parameters; null: the current race's) with
    // their bindings, and the loop's sound buffer.
    void SetupEffects(const CGameParameters* parameters = nullptr);
    // Served for the contact: a vehicle's wake uses its shape's first polyhedron, anything else its largest
    // form.
    void Bind(qvPhysicsObject* contact);
    // One step of the contact (see the header comment); quiet only refreshes the colour.
    void UpdateImmersion(qvPhysicsObject* contact, float submersion, bool quiet);
    // One frame: the kick-up amount and the wake.
    void Update();
    // The loop stopped and let go, out of the water, the contact forgotten, both lumps off the scene and
    // the kick-up stopped.
    void Release();
    // The contact is gone: the handler only waits for its effects to finish.
    void Forget() { m_contact = nullptr; }
    bool AnyEffectPlaying() const;
    // During a replay the impact stays on the water plane.
    void KeepImpactOnPlane();

    // The lump its splashes hang under: the pool's (null: none while no pool lives) unless one is given.
    void SetSplashRoot(QV::Lump* root) { m_root = root; }
    QV::Lump* Root() const;
    qvPhysicsObject* GetContact() const { return m_contact; }
    bool IsInWater() const { return m_inWater; }
    float GetKickupAmount() const { return m_kickupAmount; }
    float GetImpactAmount() const { return m_impactAmount; }
    float GetImpactSize() const { return m_impactSize; }
    float GetLoopVolume() const { return m_loopVolume; }
    float GetLoopPitch() const { return m_loopPitch; }
    qvSoundChannel* GetLoopChannel() const { return m_loopChannel; }
    const qvColour& GetColour() const { return m_colour; }
    const qvForm* GetChosenForm() const { return m_form; }
    QV::Lump* GetSplashLump() const { return m_splashLump; }
    QV::Lump* GetImpactLump() const { return m_impactLump; }
    qvQuadArrayModel* GetWakeModel() const { return m_wake; }
    const WaterSplashSounds& GetSounds() const { return m_sounds; }
    // The sound names the last step played (null for none), for the caller's record.
    const char* GetLastSound() const { return m_lastSound; }

    // The loop's volume and pitch for a speed (mph) and submersion, by the two speed parameters.
    static void LoopLevels(float mph, float submersion, float volumeSpeed, float frequencySpeed, float* volume, float* pitch);

private:
    void StartImpact(const qvPhysicsObject& contact);
    void UpdateLoop(const qvPhysicsObject& contact, float submersion);
    void StopLoop();
    void StopKickup();
    void StartEffect(QV::VFXInstance* instance);

    WaterSplashSounds m_sounds;
    qvSoundBuffer* m_loopBuffer = nullptr;  // one reference
    qvSoundChannel* m_loopChannel = nullptr;  // one reference
    bool m_inWater = false;
    qvQuadArrayModel* m_wake = nullptr;  // held by the splash lump
    QV::Lump* m_splashLump = nullptr;    // owned
    QV::VFXInstance* m_kickup = nullptr;
    QV::Lump* m_kickupLump = nullptr;    // the splash lump's child
    QV::VFXInstance* m_impact = nullptr;
    QV::Lump* m_impactLump = nullptr;    // owned
    float m_kickupAmount = 0.0f;
    float m_impactAmount = 0.0f;
    float m_impactSize = 0.0f;
    qvPhysicsObject* m_contact = nullptr;  // borrowed; null once the object has gone
    qvColour m_colour{1.0f, 1.0f, 1.0f, 1.0f};
    std::uint32_t m_waterId = 0;
    const qvForm* m_form = nullptr;  // borrowed from the contact's shape; null: the shape's bounds
    float m_loopVolume = 0.0f;
    float m_loopPitch = 0.0f;
    float m_volumeSpeed = 30.0f;
    float m_frequencySpeed = 60.0f;
    const char* m_lastSound = nullptr;
    QV::Lump* m_root = nullptr;  // borrowed; null: the pool's
};

// The volume of a form by its kind for the splash: boxes (1, 11, 7) their bounds, polyhedra (2, 10) their
// hull, the sphere 4/3 pi r^3, the capsule length x 2 pi r^2 + 4/3 pi r^3, the flat kinds 3 and 4 none; any
// other kind is logged ("Shape volume: Unknown shape") and counts 0.
float WaterSplash_FormVolume(const qvForm& form);
// The form of the shape with the largest volume (the first of equals), or null.
const qvForm* WaterSplash_LargestForm(const qvShape* shape);
// The water colour for an id from a table of count colours indexed by id; an id outside the table takes
// the first entry, and an empty table white.
qvColour WaterSplash_ColourFor(std::uint32_t waterId, const qvColour* table, int count);

// ---- The pool ----
inline constexpr int kWaterSplashPoolSize = 10;
// Ten object handlers, the pool's lump hung under the splash root (the race's set-up).
void WaterSplash_CreatePool(QV::Lump* splashRoot);
// Every handler deleted, the pool's lump taken off the root (the race's clean-up).
void WaterSplash_DestroyPool();
// The contact's handler, or with create a free one for a contact in water; null (see the header comment).
WaterSplashHandler* WaterSplash_Acquire(qvPhysicsObject* contact, bool create);
// The contact's handler released and back in the free list.
void WaterSplash_Remove(qvPhysicsObject* contact);
// Once a frame: every mapped handler updated; a finished one whose contact went or left the water is freed.
void WaterSplash_UpdateAll();
// Every mapped handler released and freed.
void WaterSplash_ReleaseAll();
// The counts of free and mapped handlers.
int WaterSplash_FreeCount();
int WaterSplash_InUseCount();
// The lump splashes hang under while the pool lives, else null.
QV::Lump* WaterSplash_GetRoot();
// A borrowing object's step: its handler (a new one when it enters water and one is free) told the
// submersion. The callers are the water-contact call-backs of pedestrians and accessories.
void WaterSplash_OnContact(qvPhysicsObject* contact, float submersion, bool quiet);
