// CLuaPedBones: the bone names of a ped type's body, sixteen name lists under the keys "Head", "Torso",
// "Left_Arm", "Right_Arm", "Left_Leg", "Right_Leg", "Pelvis", "Left_Hand", "Right_Hand", "Left_Finger",
// "Right_Finger", "Ribs", "Boobs", "Zimmer", "Wheelchair" and "Scooter" (in this order), as a pedestrian
// record class. The body form maps them onto its skeleton.
//
// From Lua: bones.Torso = {...} hands the value to that list's reader (CLuaQVStringArray); bones.Torso
// reads the list as a "CLuaQVStringArray" object that keeps this record alive; other keys are ignored and
// read nil. The reader of the whole record (Read) takes a table (each text key applied in turn) or an
// object of the class (all sixteen lists copied); any other value is ignored.
#pragma once

#include <array>
#include <string>

#include "game/pedtypes/CLuaQVStringArray.h"

class CLuaPedBones {
public:
    static constexpr const char* LuaClassName = "CLuaPedBones";
    static const LuaMethodEntry<CLuaPedBones> LuaMethods[];

    enum List {
        kHead, kTorso, kLeftArm, kRightArm, kLeftLeg, kRightLeg, kPelvis, kLeftHand, kRightHand, kLeftFinger,
        kRightFinger, kRibs, kBoobs, kZimmer, kWheelchair, kScooter, kListCount
    };
    static const char* const kKeys[kListCount];

    std::array<CLuaQVStringArray, kListCount> Lists;

    const CLuaQVStringArray& Get(List list) const { return Lists[list]; }
    CLuaQVStringArray& Get(List list) { return Lists[list]; }
    // The list of a key (without regard to case), or null.
    CLuaQVStringArray* FindList(const std::string& key);
    // For each list in order: "\t\t" + its key + "\n", then the list's dump.
    std::string Dump() const;
    // Takes the first argument as described above and removes it.
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);
};
