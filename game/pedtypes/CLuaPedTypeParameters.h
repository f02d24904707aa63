// CLuaPedTypeParameters: the tuning record of one pedestrian type (forces, joint strengths, the scared
// behaviour, the breakable torso, sounds, credits and the body settings), with its built-in defaults. Every
// type definition begins with one, and the ped manager's defaults record holds the one new definitions are
// copied from.
//
// Validate runs every check and reports each failure through PedType_Report; the record is not changed.
//
// From Lua (a pedestrian record class): params.Key reads a field (nil for an unknown key), params.Key = v
// writes it with the field's type (a wrong type raises the stack's parameter error; an unknown key is
// dropped). A whole value (Read) is a table applied field by field, or an object of the class copied.
//
// Threads: the thread that loads the ped types.
#pragma once

#include <cstdint>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/pedtypes/CLuaPedBloodRecords.h"
#include "game/pedtypes/CLuaPedDamageMaterials.h"
#include "game/pedtypes/CLuaPedVector.h"
#include "game/pedtypes/CLuaQVStringArray.h"
#include "game/pedtypes/CLuaSoundName.h"
#include "game/pedtypes/CLuaTypeWeightDef.h"

class CLuaPedTypeParameters {
public:
    static constexpr const char* LuaClassName = "CLuaPedTypeParameters";
    static const LuaMethodEntry<CLuaPedTypeParameters> LuaMethods[];
    static const PedField<CLuaPedTypeParameters> LuaFields[];

    // The folder every breakable-torso replacement lies in.
    static constexpr const char* kPedsFolderPrefix = "[#PEDS]\\";
    // The shortest time between two blood splats of a ped, in milliseconds.
    static constexpr std::int32_t kMinSplatIntervalMs = 40;

    float LimbRippingOmega = 0.0f;
    float KillForce = 100.0f;
    float SplatForce = 100.0f;
    float JointWeakness_Head = 15000.0f;
    float JointWeakness_Arms = 15000.0f;
    float JointWeakness_Legs = 18000.0f;
    // Taken when a runtime type is built from the record; what the script interface resets a tunable to.
    float BaseKillForce = 0.0f;
    float BaseSplatForce = 0.0f;
    float BaseJointWeakness_Head = 0.0f;
    float BaseJointWeakness_Arms = 0.0f;
    float BaseJointWeakness_Legs = 0.0f;
    bool LoseLimbSoStayScared = false;
    float Version = 0.0f;
    std::string BodyformName;
    CLuaPedVector<CLuaCategoryWeight> Category;
    float TimeBetweenSplats = 0.5f;
    float SplatSize = 1.0f;
    float BreakableTorso_Impulse = 1250.0f;
    float BreakableTorso_Force = 150.0f;
    qvV2 BreakableTorso_RandomRotation{0.0f, 0.0f};
    std::string BreakableTorso_Replacement = "[#PEDS]\\gibs\\organs";
    bool StoodUp = true;
    bool isFlipped = false;
    float PedMass = 70.0f;
    bool MakeNoLegs = false;
    CLuaSoundName SoundName;
    float Scared_Duration = 20.0f;
    float Scared_CarSeenRangeScalerFromBehind = 0.0f;
    float Scared_CarSeenRange = 20.0f;
    float Scared_CarHeardRange = 30.0f;
    float Scared_DeadPedRange = 20.0f;
    float Scared_HurtPedRange = 20.0f;
    float Scared_FlapsRange = 0.0f;
    float Scared_IdleRange = 0.0f;
    float Scared_IdleSpeed = 0.0f;
    float Scared_IdleRevs = 0.0f;
    float Scared_BlockedFallOverChance = 90.0f;
    bool IgnorePanicGround = false;
    bool DieWhenFallOver = false;
    CLuaQVStringArray Attribute;
    float CreditsForKill = 0.0f;
    std::u16string KillBonus;
    float KillBonusPercentageChange = 100.0f;
    std::int32_t SplatIntervalMs = kMinSplatIntervalMs;
    std::int32_t BloodIndex = 0;
    float TurnSpeed = 90.0f;
    float TurnRange = 20.0f;
    qvV2 HeightRange{1.0f, 1.0f};
    bool FollowIncline = false;
    float Radius = 0.34f;
    CLuaPedDamageMaterials DamageMaterials;
    std::string AudioFile;
    std::string LoopingFile;
    float DamagePerSecond = 20.0f;
    CLuaQVStringArray BloodImpact;
    CLuaQVStringArray BloodSurfing;
    CLuaQVStringArray Immolate;
    CLuaBloodLoss BloodLoss;
    CLuaPedBloodSpurt BloodSpurt;
    // Loaded by the check (Validate); deleted with the record.
    CLuaEffectsMap Effects;

    // The built-in defaults; "LimbRippingOmega" and "CreditsForKill" come from the game's tuning.
    CLuaPedTypeParameters();

    // Writes "TimeBetweenSplats" and its whole milliseconds (never below kMinSplatIntervalMs).
    void SetTimeBetweenSplats(float seconds);
    // Writes "BreakableTorso_Replacement", putting kPedsFolderPrefix in front unless the text starts with it.
    void SetBreakableTorsoReplacement(const std::string& path);
    // Copies the five tunables into their base copies.
    void TakeBaseCopies();
    // One of the five tunables by name, any case ("KillForce", "SplatForce", "JointWeakness_Head",
    // "JointWeakness_Arms", "JointWeakness_Legs"): the current value, or with base its base copy; null for
    // any other name.
    float* FindTunable(const char* name, bool base);

    // Every check in order, each reported: an empty "BodyformName", a "Scared_CarSeenRangeScalerFromBehind"
    // outside 0..1 and a "Scared_Duration" below 2 fail; an empty "SoundName" is only reported; last the
    // effects are loaded, each reported. True when none failed.
    bool Validate();

    // Takes the first argument as described above and removes it.
    void Read(IStack& stack);
    // The record's text: one "Key = value\r" line per field the dump shows.
    std::string Dump() const;

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);
};
