// PedBloodEffects: the blood effects a ped type gives each body: the spurts that play where the head, an
// arm, a leg or the waist comes apart (a list of effect names for the torso side and one for the limb side
// of each), and the blood-impact and blood-surfing effect hierarchies (one of each list's names, loaded).
// PedNameList hands out its names in turn.
//
// Ownership: kept by value by the body's dynamics instance; the two effect hierarchies are owned.
//
// Threads: the game-update thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/system/diag/qv_Assert.h"

class CPedTypeDefinition;
class IPedRandom;
namespace QV {
class Lump;
}

// The first lump of the tree (depth first, the root itself first) whose object is an effect with a name,
// or null; *name is that effect's name.
QV::Lump* PedEffects_FirstNamed(QV::Lump* root, const char** name);

class PedNameList {
public:
    void Add(const std::string& name) { m_names.push_back(name); }
    // The next name in turn: the index moves first (wrapping at the count), so the first call gives the
    // second name (or the only one). False, with an empty name, for an empty list.
    bool Next(std::string& out);
    void Clear();
    std::size_t Size() const { return m_names.size(); }
    const std::vector<std::string>& Names() const { return m_names; }

private:
    std::vector<std::string> m_names;
    std::int32_t m_index = 0;
};

class PedBloodEffects {
public:
    enum Slot { kHead = 0, kArms = 1, kLegs = 2, kSplit = 3, kSlots = 4, kNone = -1 };
    struct Spurt {
        PedNameList torso;
        PedNameList limb;
    };

    PedBloodEffects() = default;
    PedBloodEffects(const PedBloodEffects&) = delete;
    PedBloodEffects& operator=(const PedBloodEffects&) = delete;
    ~PedBloodEffects();

    // The spurts loaded and listed, then one "BloodImpact" and one "BloodSurfing" hierarchy each loaded: the
    // first name in a network race, else one drawn with the generator (the ped manager's); an empty list gives
    // none. Nothing without a definition.
    void Setup(const CPedTypeDefinition* definition, IPedRandom& random, bool networkRace);
    // Step one of Setup alone: every spurt name of the definition's four groups loaded and listed.
    void LoadSpurts(const CPedTypeDefinition* definition);
    // The spurt slot of a body part kind: 2, 3, 6, 7 the legs; 4, 5, 12, 13, 15 to 18 the arms; 8 the head;
    // none otherwise (the split is never a part's).
    static int SlotForPart(int kind);
    Spurt& GetSpurt(int slot) {
        // SlotForPart answers kNone for a part without spurts: the caller checks before it asks.
        QV_ASSERT(slot >= 0 && slot < kSlots);
        return m_spurts[static_cast<std::size_t>(slot)];
    }
    QV::Lump* GetImpactLump() const { return m_impact; }
    QV::Lump* GetSurfingLump() const { return m_surfing; }
    // A blood-impact hierarchy made by hand (a tool's or a test's) replaces the loaded one; the set owns it.
    void AdoptImpactLump(QV::Lump* lump);
    // Every list emptied (the split's first, the head's last) and the two hierarchies deleted.
    void Destroy();

private:
    std::array<Spurt, kSlots> m_spurts;
    QV::Lump* m_impact = nullptr;   // owned
    QV::Lump* m_surfing = nullptr;  // owned
};
