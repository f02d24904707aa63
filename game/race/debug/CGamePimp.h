// CGamePimp: the race's "Pedestrian_Diagnostic" object (Lua class "Pedestrian_Diagnostic") for a
// pedestrian tool script: the navigation map's debug display, the ped manager's distance limits and
// switches, the cached ped types and the ped the tool works on (the manager's tool ped: rag-doll, limbs,
// explosion, damage look, fearlessness).
//
// It exists only while the ped manager has its tool switched on ("imp_enabled" of "debugging.ped"): the
// race's every-time ped manager step makes it with the level's navigation map (possibly null) and
// publishes it. The methods marked "needs navigation" do nothing without that map (they drop their
// arguments and give no result); the display commands also need the map to be loaded.
//
// Threads: the methods run on the thread that calls the game's script context, under its lock.
#pragma once

#include "engine/scripting/binding/qv_LuaClass.h"

#include <cstdint>
#include <string>

class CLevelNavMap;
class IPedVehicleFinder;
class CLuaPedAnimationArray;
class CPedTypeDefinition;
class CLuaPedAnimationEntry;
class CPedManager;
struct PedAnimFileEntry;

class CGamePimp : public QV::CLuaClass<CGamePimp> {
public:
    static constexpr const char* kLuaClassName = "Pedestrian_Diagnostic";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CGamePimp> kLuaMethods[];
    // The global the race publishes it under.
    static constexpr const char* kGlobal = "Pedestrian_Diagnostic";

    // Both borrowed: the race keeps the map (with its level) and the manager for longer than this object.
    // The vehicle finder (may be null) is what a ped made by the tool looks for rides with.
    CGamePimp(CLevelNavMap* navigationData, CPedManager* manager, IPedVehicleFinder* vehicleFinder = nullptr)
        : m_navigationData(navigationData), m_manager(manager), m_vehicleFinder(vehicleFinder) {}

    bool IsSupported() const { return m_supported != 0; }
    void SetSupported(bool on) { m_supported = on ? 1 : 0; }
    CLevelNavMap* GetNavigationData() const { return m_navigationData; }

    int querySupport(IStack& stack);
    // ---- The navigation map's debug display ----
    // [mode, default -1]: queues the map display command (0, mode). Needs navigation.
    int setNavmapMode(IStack& stack);
    // The display's show mode; -1 without a loaded map.
    int getNavmapMode(IStack& stack);
    int refreshNavmap(IStack& stack);
    // (visible): bit 0 of the map display's flags is cleared when visible, set when hidden.
    int SetNavMapWasVisible(IStack& stack);
    int SetSpawnWasVisible(IStack& stack);
    // [type, default -1]: queues the join display command (1, type). Needs navigation.
    int setDisplayedJoinType(IStack& stack);
    int getDisplayedJoinType(IStack& stack);
    int refreshJoins(IStack& stack);
    // ---- The manager's distance limits: getters answer the integer -1 without navigation; a negative
    // distance changes nothing ----
    int getMaxDistanceFont(IStack& stack);
    int setMaxDistanceFont(IStack& stack);
    int getMaxDistanceBehind(IStack& stack);
    int setMaxDistanceBehind(IStack& stack);
    int getMaxDistanceShapeCheck(IStack& stack);
    int setMaxDistanceShapeCheck(IStack& stack);
    // ---- Types ----
    // The cached types' names, sorted, joined with ",".
    int PedGetTypes(IStack& stack);
    // (type): 1 when the cache has or can build the type, else 0.
    int PedCachedType(IStack& stack);
    int PedGetModelPartInfo(IStack& stack);
    int PedGetAnimationInfo(IStack& stack);
    int PedGetAnimationSpeed(IStack& stack);
    int PedGetOriginalAnimationSpeed(IStack& stack);
    int PedSetAnimationSpeed(IStack& stack);
    int PedSetAnimationLock(IStack& stack);
    int PedResetProperty(IStack& stack);
    int PedSetProperty(IStack& stack);
    int PedGetProperty(IStack& stack);
    // ---- The tool ped ----
    // (limb): "L Arm", "R Arm", "L Leg", "R Leg" or "Head" (any case): rag-doll, then the limb goes;
    // false for another name or without a tool ped.
    int PedDetachBone(IStack& stack);
    int PedDropStuff(IStack& stack);
    int PedExplode(IStack& stack);
    // (mode): a mode name of the animation types that the tool ped's set has: the ped is switched to it and
    // true; otherwise to no mode (-1) and false (false as well without a tool ped).
    int PedSetMode(IStack& stack);
    int PedRagDoll(IStack& stack);
    // (flag): the manager's fearless flag and the tool ped's.
    int PedFearless(IStack& stack);
    // The 4 texture and 16 prop position names.
    int PedGetParts(IStack& stack);
    // Every name of the ped animation types, in their numbering.
    int PedGetAnims(IStack& stack);
    int CreatePed(IStack& stack);
    int PedSetGlobalTime(IStack& stack);
    int PedGetAnimationBlendSpeed(IStack& stack);
    int PedSetAnimationBlendSpeed(IStack& stack);
    int WalkInStraightLine(IStack& stack);
    // (look): "normal" 0, "bloody" 1, "charred" 2 (any case) as the tool ped's damage look; other texts
    // change nothing.
    int PedSetDamage(IStack& stack);
    int PedSplit(IStack& stack);

    // The limb code of a limb name (any case); 0 for none.
    static int LimbCodeOf(const char* name);
    // The damage look of a name (any case); -1 for none.
    static int DamageLookOf(const char* name);

private:
    // Without navigation: drops the arguments and answers true (the method gives no result).
    bool LacksNavigation(IStack& stack);
    // The loaded map of the navigation data, null without one.
    bool HasLoadedMap() const;
    // The definition of a loaded type (the type cache's), null when none.
    CPedTypeDefinition* FindLoadedDefinition(const std::string& typeName) const;
    // The animation list of a loaded type for an animation type name, null when either is not found; the
    // entry of an index in it, null outside the list.
    CLuaPedAnimationArray* FindAnimationList(const std::string& typeName, const std::string& animName) const;
    CLuaPedAnimationEntry* FindAnimationEntry(const std::string& typeName, const std::string& animName,
                                              std::int32_t index) const;
    // Takes (type, animation type name, index) off the stack: the manager's file entry of that animation
    // entry's loaded animation, null when the type, the entry or its animation is missing.
    const PedAnimFileEntry* FindLoadedAnimation(IStack& stack) const;
    int SetDistance(IStack& stack, void (CPedManager::*set)(float));
    int GetDistance(IStack& stack, float (CPedManager::*get)() const);

    CLevelNavMap* m_navigationData;
    CPedManager* m_manager;
    IPedVehicleFinder* m_vehicleFinder;
    std::uint8_t m_supported = 1;
};
