// CLuaPedFilter: when an animation entry (or a behaviour mode item) may be used for a ped: a prop it must
// or must not carry, lost limbs (CLuaPedAnimationBones), navigation area flags under it, zones it must or
// must not be inside, lying face down or on its side, and enough free rag-doll joints. Pedestrian record
// classes ("CLuaPedFilter", "CLuaPedAnimationBones").
//
// Prop names are upper-cased in place when written and tested by their CRC-32. The zone names are resolved
// per ped (ResolveZones) and the two indices kept with the ped, never in this shared record: every ped of
// a type has its own zone list.
//
// Threads: written while a type file runs; tested on the race thread afterwards (read only).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/pedtypes/CLuaQVStringArray.h"

// Navigation area flags a filter names.
inline constexpr std::uint32_t kQvPedAreaWalkable = 1;
inline constexpr std::uint32_t kQvPedAreaPanicable = 4;
inline constexpr std::uint32_t kQvPedAreaSitable = 8;

// The limbs a bone list names, in the order of the body form's limb masks.
enum PedLimb { kPedLimbLeftArm, kPedLimbRightArm, kPedLimbLeftLeg, kPedLimbRightLeg, kPedLimbHead, kPedLimbCount };

class CLuaPedAnimationBones {
public:
    static constexpr const char* LuaClassName = "CLuaPedAnimationBones";
    static const LuaMethodEntry<CLuaPedAnimationBones> LuaMethods[];

    CLuaQVStringArray Mask;
    CLuaQVStringArray Lost;
    bool NotAnswer = false;
    std::uint64_t MaskBits = 0;
    std::uint64_t LostBits = 0;

    // The two masks from the limb names (unknown names add nothing), with the body form's bone mask of
    // each limb.
    void Resolve(const std::uint64_t (&limbMasks)[kPedLimbCount]);
    // Whether a ped with these bones still attached passes.
    bool Test(std::uint64_t presentBones) const;
    std::string Dump() const;
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);
};

// What a filter asks of one ped, gathered by the caller.
struct PedFilterFacts {
    std::uint64_t presentBones = ~std::uint64_t{0};
    const std::vector<std::uint32_t>* propNameCrcs = nullptr;  // the CRC-32 of each carried prop's name
    bool onMesh = false;
    std::uint32_t areaFlags = 0;                   // of the polygon under the ped, when on the mesh
    const std::vector<bool>* zonesInside = nullptr;  // the ped's zone list: inside or not
    std::int32_t neededZone = -1;                  // the filter's zones in that list (ResolveZones)
    std::int32_t notNeededZone = -1;
    bool faceDown = false;                         // the lump's Z axis points down
    bool xAxisDown = false;                        // the lump's X axis points down
};

class CLuaPedFilter {
public:
    static constexpr const char* LuaClassName = "CLuaPedFilter";
    static const LuaMethodEntry<CLuaPedFilter> LuaMethods[];

    struct ZoneIndices {
        std::int32_t needed = -1;
        std::int32_t notNeeded = -1;
    };

    std::string NeededProp;
    std::uint32_t NeededPropCrc = 0;
    std::string NotNeededProp;
    std::uint32_t NotNeededPropCrc = 0;
    bool BonesSet = false;
    CLuaPedAnimationBones Bones;
    std::uint32_t NeededAppFlags = 0;
    std::uint32_t NotNeededAppFlags = 0;
    std::string NeededZone;
    std::string NotNeededZone;
    bool FaceDownSet = false;
    bool FaceDown = false;
    bool LayingOnLeftSideSet = false;
    bool LayingOnLeftSide = false;
    bool JointsNeeded = false;

    // The positions of the two zone names in a ped's zone list (-1 when absent or unnamed).
    ZoneIndices ResolveZones(const std::vector<std::string>& pedZones) const;
    // The tests in order; the first that fails answers false.
    bool Test(const PedFilterFacts& ped) const;
    std::string Dump() const;
    // The names of the area flags set in a word: " WALKABLE , PANICABLE " for 1 | 4.
    static std::string AreaFlagNames(std::uint32_t flags);
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);
};
