// CUnitParameters: one unit of a vehicle's systems damage: which impact zones, parts, wheels and tracks
// affect it, how weak it is, how much it adds to the vehicle being wasted, and how its damage acts on the
// brakes, steering and drive.
//
// Each unit owns one object, built right after the unit's ParameterChunkRunner; the UNIT element's text is
// a chunk that sees it as "CUnitParameters". No parameter script, no derived value. Keys are exact: the
// systems-damage code looks up the zones "all", "front", "rear", "underside", "top", "right_front",
// "right_side", "right_rear", "left_front", "left_side", "left_rear" and "random"; other keys are kept
// and never read.
//
// Threads: built and scripted on the thread that loads the vehicle's structure; read without locking.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "game/tuning/CParameterObject.h"
#include "game/tuning/PropertyContainers.h"

// The two values of a solid or crushable part tied to a unit, in the order the script gives them.
struct UnitPartValues {
    float first = 0.0f;
    float second = 0.0f;
    static void Read(IStack& stack, UnitPartValues& out);
    static void Push(IStack& stack, const UnitPartValues& values);
};
// One linear contribution to being wasted: three values in script order.
struct UnitWastedContribution {
    float values[3] = {};
    static void Read(IStack& stack, UnitWastedContribution& out);
};
using QvParamMap_Text_UnitPart = std::unordered_map<std::string, UnitPartValues>;
using QvParamList_UnitWasted = std::vector<UnitWastedContribution>;

class CUnitParameters : public CParameterObject {
public:
    static constexpr const char* kClassName = "CUnitParameters";

    CUnitParameters();
    static const PropertyClassInfo kClassInfo;

    QvParamMap_Text_Float Vulnerability;  // by impact zone
    QvParamMap_Text_UnitPart SolidPart;
    QvParamMap_Text_UnitPart CrushablePart;
    QvParamMap_Text_Float ComplicatedWheel;  // by wheel name
    QvParamMap_S32_Float CaterpillarTrack;   // by track number
    bool Trailer{};
    QvParamMap_S32_Float IndexedComplicatedWheel;  // by wheel number
    float Weakness{};
    float WastedContribution{};
    float AIWastedContribution{};
    float HumanWastedContribution{};
    QvParamList_UnitWasted WastedLinearContribution;
    float DamageEffect_Brakes{};
    float DamageEffect_Steering{};
    float DamageEffect_Drive{};

    // ---- Native access ---------------------------------------------------------------------------------
    // Presence tests insert nothing.
    bool HasVulnerability(const std::string& zone) const { return Vulnerability.count(zone) != 0; }
    bool HasSolidPart(const std::string& part) const { return SolidPart.count(part) != 0; }
    bool HasCrushablePart(const std::string& part) const { return CrushablePart.count(part) != 0; }
    // Value reads: a missing key is added with 0, as the script getters do.
    float GetVulnerability(const std::string& zone) { return Vulnerability[zone]; }
    float GetComplicatedWheel(const std::string& wheel) { return ComplicatedWheel[wheel]; }
    float GetCaterpillarTrack(qvS32 track) { return CaterpillarTrack[track]; }
    float GetIndexedComplicatedWheel(qvS32 wheel) { return IndexedComplicatedWheel[wheel]; }
    const UnitPartValues& GetSolidPart(const std::string& part) { return SolidPart[part]; }
    const UnitPartValues& GetCrushablePart(const std::string& part) { return CrushablePart[part]; }

protected:
    void SetDefaults() override;
};
