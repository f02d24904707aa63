// CPowerupVfxTarget: the base through which powerups show visual effects on the objects they act on
// (vehicles, pedestrians, accessory targets). The target gives an effect its lump and its live motion
// values (the five VFX inputs), plays an action's visual effect entry on itself, and keeps the effects it
// started for each effect instance so that an end action can stop them.
//
// The effect records are keyed by the effect instance that played them (one per held powerup and effect
// definition), never by the definition alone: two vehicles holding the same powerup type may act on one
// target, and one's end action must not stop the other's effects.
//
// The VFX inputs are built on the first request, and that request registers the target with the VFX
// input registry (CPowerupVfxInputRegistry), whose per-frame refresh calls back into the derived class.
// A derived class therefore leaves the registry first thing in its own destructor (UnregisterVfxInputs):
// by the time this base's destructor runs, the derived part is gone and a refresh on the main thread
// would call a destroyed object.
//
// Playing: at an attach point (PlayAtAttachPoint) an entry's effect is spawned once per effect instance,
// attach point and key text ("<key text>.<vfx_id>", compared by its CRC-32): the same entry applied again
// by the same instance at the same point spawns nothing more. Every effect of a target reads the shared
// "scale_factor", which the most recent play sets. While a replay plays back nothing is spawned, yet the
// record (handle 0) is kept. The free functions below play without records (pedestrians, accessories, the
// fixed positions of an action); a "vfx_id" naming a tendril ("tendrils." in any case) plays a tendril.
//
// Threads: the game-update thread; the main thread's refresh reads the inputs under the registry's lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_Euler.h"
#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}

// The value type code of a float VFX input, as the VFX system binds it.
inline constexpr std::int32_t kPowerupVfxInputFloat = 18;
inline constexpr int kPowerupVfxInputCount = 5;

// One VFX input of a target: its index, its name and its current value.
struct PowerupVfxInput {
    std::int32_t index;
    const char* name;
    float value;
};

// An input as the VFX system binds it: the name, where the value lives and its type code.
struct PowerupVfxInputBinding {
    const char* name;
    float* value;
    std::int32_t type;
};

// What a target needs of an action's visual effect entry to play it.
struct PowerupVfxEntryRef {
    const void* entry = nullptr;  // the action's entry (identity only)
    const char* name = "";
    const char* positionTag = "";
    float duration = 0.0f;  // seconds
    bool instantKill = false;
    bool scaleToFitOwner = false;  // scaled by the target's largest extent
};

// An effect started on a target: the lump that carries it, the entry that started it, and the playing
// code's handle of the running instance (0: none yet), and for a play at an attach point the CRC-32 of its
// key text and the point's id.
struct PowerupVfxRecord {
    QV::Lump* lump = nullptr;
    const void* entry = nullptr;
    bool instantKill = false;
    std::uintptr_t instance = 0;
    std::uint32_t nameKey = 0;
    std::int32_t attachPointId = 0;
};

class CPowerupVfxTarget {
public:
    CPowerupVfxTarget() = default;
    // A copy has the same effect records and input values, and registers on its own first request.
    CPowerupVfxTarget(const CPowerupVfxTarget& other);
    CPowerupVfxTarget& operator=(const CPowerupVfxTarget& other);
    // Stops every running effect and leaves the registry (when the derived class has not already).
    virtual ~CPowerupVfxTarget();

    // The lump effects attach to.
    virtual QV::Lump* GetLump() = 0;
    // The body's angular velocity ((0, 0, 0) without a body).
    virtual void GetAngularVelocity(qvV3* out) = 0;
    // The engine revolutions (0 for targets without an engine).
    virtual float GetRevs() = 0;
    // The body's velocity ((0, 0, 0) without a body). Named apart from the camera target's velocity,
    // which a vehicle also implements with another meaning.
    virtual void GetLocalVelocity(qvV3* out) = 0;
    // The share of the target's remaining wheels on the ground, 0 to 1.
    virtual float GetWheelRatio() = 0;
    // Plays an action's entry for the effect instance `key`, following `chase` and aimed at `target`.
    // The base plays it at the chase lump for its duration without recording it.
    virtual void PlayEntry(const PowerupVfxEntryRef& entry, const void* key, QV::Lump* chase, QV::Lump* target);

    // ---- VFX inputs ----
    // Builds the five inputs on the first call (values 0) and registers the target; then appends each
    // input's name, value address and type code (18) to out.
    void GetVfxInputs(std::vector<PowerupVfxInputBinding>* out);
    // Sets each input from the motion values ("revs", "angular_vel_y", "velocity_x/y/z").
    void RefreshVfxInputs();
    // Leaves the registry; nothing when not registered. Derived destructors call it first.
    void UnregisterVfxInputs();
    const std::vector<PowerupVfxInput>& GetInputs() const { return m_inputs; }

    // ---- Playing ----
    // The entry's effect at one attach point: placed at the position, turned by the angles and scaled per
    // row by the scale, under the parent; spawned unless the same key text already plays at that point for
    // the key (see the header comment). The target's "scale_factor" (scale.x x 0.1) is appended to the
    // bindings, which the effect reads.
    void PlayAtAttachPoint(const char* keyText, const qvV3& position, const qvEulerAngles& angles, const qvV3& scale,
                           QV::Lump* parent, const void* key, const PowerupVfxEntryRef& entry, std::int32_t attachPointId,
                           std::vector<PowerupVfxInputBinding>* bindings);
    float GetScaleFactor() const { return m_scaleFactor; }

    // ---- Started effects ----
    // Moves the running effect of that instance handle to the position; false when none is recorded.
    bool SetEffectPosition(const qvV3& position, std::uintptr_t instance);
    // Forgets the effects recorded for the key; with stop set they are stopped first (at once for an
    // instant-kill entry, else left to fade out).
    void StopEffects(const void* key, bool stop);
    // The effects recorded for the key (null: none).
    const std::vector<PowerupVfxRecord>* GetEffects(const void* key) const;

protected:
    // Keeps a started effect under the key.
    void RecordEffect(const void* key, const PowerupVfxRecord& record);

private:
    std::map<const void*, std::vector<PowerupVfxRecord>> m_effects;
    std::vector<PowerupVfxInput> m_inputs;
    bool m_registered = false;
    float m_scaleFactor = 0.0f;
};

// Whether an effect name names a tendril ("tendrils." in any case).
bool PowerupVfx_IsTendril(const char* name);
// The first record with the name key, or the end.
std::vector<PowerupVfxRecord>::const_iterator PowerupVfx_FindRecord(const std::vector<PowerupVfxRecord>& records,
                                                                    std::uint32_t nameKey);
// The entry's effect at the position under the parent (identity rotation) for the duration; a tendril
// runs from the parent's world position to the position (none without a parent). The handle, or 0 (also
// while a replay plays back).
std::uint32_t PowerupVfx_PlayByName(const PowerupVfxEntryRef& entry, const qvV3& position, QV::Lump* parent, float duration);
// A tendril of the entry from the source lump to the target lump (the attach position turned with the
// source, the target offset on the target); nothing while a replay plays back. The handle, or 0.
std::uint32_t PowerupVfx_PlayTendril(const PowerupVfxEntryRef& entry, const qvV3& attachPosition, float duration,
                                     QV::Lump* source, QV::Lump* target, const qvV3& targetOffset);
// The named effect placed as PlayAtAttachPoint places it, for the duration, without bindings. The handle,
// or 0.
std::uint32_t PowerupVfx_PlayAtPlacement(const char* name, const qvV3& position, const qvEulerAngles& angles,
                                         const qvV3& scale, float duration, QV::Lump* parent);
