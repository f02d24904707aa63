// The small blood and effect records of a ped type's parameters, as pedestrian record classes:
//   - CLuaLostLimbs: the bleeding rate of each lost limb ("right_arm", "left_arm", "right_leg", "left_leg",
//     "head"), all 0 by default;
//   - CLuaBloodLoss: "TotalBlood" (1), "WhenHit" (0) and the lost limbs' rates ("LostLimbsRates");
//   - CLuaPedBloodSpurtPair: the spurt effects of a wound on the torso side ("torso") and on the limb side
//     ("limb");
//   - CLuaPedBloodSpurt: the pairs of the head, the arms, the legs and a split body;
//   - CLuaEffectsMap: the type's named effects, from a key (exact case) to an effect file and the effect
//     hierarchy loaded from it (owned; none until Load).
//
// Keys are matched without regard to case except the effects map's. Every record also has a reader from an
// object of its class (a copy); the effects map's copy holds the names only, never the loaded effects.
//
// Threads: the thread that loads the ped types; read-only afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "game/pedtypes/CLuaQVStringArray.h"
#include "game/pedtypes/CLuaTypeBinding.h"

namespace QV {
class Lump;
}

class CLuaLostLimbs {
public:
    static constexpr const char* LuaClassName = "CLuaLostLimbs";
    static const LuaMethodEntry<CLuaLostLimbs> LuaMethods[];
    enum Limb { kRightArm = 0, kLeftArm = 1, kRightLeg = 2, kLeftLeg = 3, kHead = 4, kLimbs = 5 };

    std::array<float, kLimbs> Rates{};

    // The rate of a body whose limbs' bone masks (in the order of Limb) are given: every limb with no bone
    // left in `attached` adds its rate; a limb whose mask is empty always counts as gone.
    float BleedRate(const std::array<std::uint64_t, kLimbs>& limbMasks, std::uint64_t attached) const;
    std::string Dump() const;
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);
};

class CLuaBloodLoss {
public:
    static constexpr const char* LuaClassName = "CLuaBloodLoss";
    static const LuaMethodEntry<CLuaBloodLoss> LuaMethods[];

    float TotalBlood = 1.0f;
    float WhenHit = 0.0f;
    CLuaLostLimbs LostLimbsRates;

    std::string Dump() const;
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);
};

class CLuaPedBloodSpurtPair {
public:
    static constexpr const char* LuaClassName = "CLuaPedBloodSpurtPair";
    static const LuaMethodEntry<CLuaPedBloodSpurtPair> LuaMethods[];
    // The spurt every list names until a script says otherwise.
    static constexpr const char* kDefaultSpurt = "[#PEDS]\\gibs\\spurt";

    CLuaPedBloodSpurtPair();
    CLuaQVStringArray Torso;
    CLuaQVStringArray Limb;

    std::string Dump() const;
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);
};

class CLuaPedBloodSpurt {
public:
    static constexpr const char* LuaClassName = "CLuaPedBloodSpurt";
    static const LuaMethodEntry<CLuaPedBloodSpurt> LuaMethods[];

    CLuaPedBloodSpurtPair Head;
    CLuaPedBloodSpurtPair Arms;
    CLuaPedBloodSpurtPair Legs;
    CLuaPedBloodSpurtPair Split;

    // The head, arms and legs pairs ("Split" is not printed).
    std::string Dump() const;
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);
};

class CLuaEffectsMap {
public:
    static constexpr const char* LuaClassName = "CLuaEffectsMap";
    static const LuaMethodEntry<CLuaEffectsMap> LuaMethods[];

    struct Entry {
        std::string file;
        QV::Lump* effect = nullptr;  // owned
    };

    CLuaEffectsMap() = default;
    // Copies hold the keys and file names, never the loaded effects.
    CLuaEffectsMap(const CLuaEffectsMap& other);
    CLuaEffectsMap& operator=(const CLuaEffectsMap& other);
    ~CLuaEffectsMap();

    // The entry under the key (or a new one) names the file and holds no effect.
    void Set(const std::string& key, const std::string& file);
    // The entry of the key (exact case), or null.
    const Entry* Find(const std::string& key) const;
    std::size_t Size() const { return m_entries.size(); }
    // Every effect loaded (again) in key order, each reported; one that does not load keeps none.
    void Load();
    // Every loaded effect deleted and the map emptied.
    void Clear();
    void Read(IStack& stack);

    int Index(IStack& stack);
    int NewIndex(IStack& stack);
    int Gc(IStack& stack);
    int ToString(IStack& stack);

private:
    void DropEffects();
    std::map<std::string, Entry> m_entries;
};
