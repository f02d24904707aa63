// The behaviour modes of a ped type (its "Modes" table): which animation types a ped starts in and calms
// down into, and for each animation type it uses the modes that may follow, the events that switch it, a
// timed switch, voice lines and a few switches. Pedestrian record classes of the same names:
//   - CLuaPedPeriodic: the timed switch ("Next_Mode", "Between" (start, end), "delayInFreeCam",
//     "FallOverDead": a switch without next modes that is the ped's death);
//   - CLuaPedModeVoice: the mode's voice lines and their total weight (set by the check);
//   - CLuaPedMode: one animation type's behaviour; "Triggers" maps event names ("car_seen", "car_horn",
//     ...) to mode items; "Range" reads as a live value (writing through it changes the mode);
//   - CLuaPedModeMap: "spawn", "calmDown" and one mode per animation type named by its registered name
//     (without regard to case); the type's registry flags are ORed into the mode's flags.
//
// The checks run once when the runtime type is built from its definition; they report through
// PedType_Report, remove unusable items and empty triggers, zero or clamp bad times and set voice totals.
//
// Threads: the thread that loads the ped types (and, reading only, the race thread once they are loaded).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/pedtypes/CLuaAnimFlags.h"
#include "game/pedtypes/CLuaPedModeItems.h"
#include "game/pedtypes/CLuaPedModeVoiceItem.h"
#include "game/pedtypes/CLuaPedVector.h"

class CPedTypeDefinition;

// The trigger ids of a mode (the events that switch a ped into another mode).
inline constexpr std::int32_t kPedTriggerCarSeen = 0;
inline constexpr std::int32_t kPedTriggerCarRevs = 1;
inline constexpr std::int32_t kPedTriggerCarFlaps = 2;
inline constexpr std::int32_t kPedTriggerCarHorn = 3;
inline constexpr std::int32_t kPedTriggerCarDead = 4;
inline constexpr std::int32_t kPedTriggerPedKilled = 5;
inline constexpr std::int32_t kPedTriggerPedHurt = 6;
inline constexpr std::int32_t kPedTriggerDancing = 9;

// What the mode checks need of the type being built: its definition (animations, driver list,
// "DieWhenFallOver", and the mode map the items must name) and the body form's limb masks.
struct PedModeCheckContext {
    CPedTypeDefinition& definition;
    const std::uint64_t (&limbMasks)[kPedLimbCount];
};

class CLuaPedPeriodic {
public:
    static constexpr const char* LuaClassName = "CLuaPedPeriodic";
    static const LuaMethodEntry<CLuaPedPeriodic> LuaMethods[];

    CLuaPedModeItems NextModes;
    qvV2 Between{0.0f, 0.0f};
    bool DelayInFreeCam = false;
    bool FallOverDead = false;

    bool Validate(PedModeCheckContext& context, const char* modeName);
    std::string Dump() const;
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);
};

class CLuaPedModeVoice {
public:
    static constexpr const char* LuaClassName = "CLuaPedModeVoice";
    static const LuaMethodEntry<CLuaPedModeVoice> LuaMethods[];

    CLuaPedVector<CLuaPedModeVoiceItem> Items;
    float TotalWeight = 0.0f;

    // Sets the total weight to the sum of the items' weights; always true.
    bool Validate();
    std::string Dump() const;
    // A table appends one item per pair (the list is not emptied); an object is copied whole.
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);
};

class CLuaPedMode {
public:
    static constexpr const char* LuaClassName = "CLuaPedMode";
    static const LuaMethodEntry<CLuaPedMode> LuaMethods[];

    CLuaPedModeItems NextModes;
    std::map<std::int32_t, CLuaPedModeItems> Triggers;  // by trigger id, ascending
    CLuaPedPeriodic Periodic;
    bool Scared = false;
    bool FaceTarget = false;
    qvV2 Range{0.0f, 0.0f};  // minimum, maximum step of the walk
    CLuaAnimFlags Flags;
    bool NotScared = false;
    bool IgnoreScared = false;
    bool SameDirection = false;
    CLuaPedModeVoice Voice;
    bool HasLoopingSound = false;

    // The items of a trigger, or null when the mode has none for it.
    const CLuaPedModeItems* FindTrigger(std::int32_t id) const;
    CLuaPedModeItems* FindTrigger(std::int32_t id);

    bool Validate(PedModeCheckContext& context, const char* modeName, std::int32_t modeId);
    // The next modes, every trigger's items in ascending id order, then the periodic next modes.
    void BindToPed(const IPedBindTarget& ped, std::vector<PedModeItemProps>& out) const;
    std::string Dump() const;
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);

private:
    void ReadTriggers(IStack& stack);
};

class CLuaPedModeMap {
public:
    static constexpr const char* LuaClassName = "CLuaPedModeMap";
    static const LuaMethodEntry<CLuaPedModeMap> LuaMethods[];

    CLuaPedModeItems Spawn;
    std::map<std::int32_t, CLuaPedMode> Modes;  // by animation type number, ascending
    CLuaPedModeItems CalmDown;

    // The mode of an animation type number, or null.
    const CLuaPedMode* Find(std::int32_t state) const;
    CLuaPedMode* Find(std::int32_t state);
    bool Has(std::int32_t state) const { return Find(state) != nullptr; }
    // The props of every mode item for one pedestrian, in this order: the spawn items, the calm-down items,
    // then every mode in ascending id order (CLuaPedMode::BindToPed).
    std::vector<PedModeItemProps> BindToPed(const IPedBindTarget& ped) const;

    // The whole check of a type's modes (a driver type passes unchecked).
    bool Validate(PedModeCheckContext& context);
    std::string Dump() const;
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);
};
