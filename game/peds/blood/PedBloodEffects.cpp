/*
 * Loads the blood effects a ped type lists and keeps them for one body. Setup fills the spurt
 * lists from the definition, then picks one impact and one surfing name and loads those two lump
 * trees, which the object owns until Destroy or a replacement deletes them. The spurt names are
 * handed out in rotation, and a separate search finds the first named effect in a lump tree.
 */
#include "game/peds/blood/PedBloodEffects.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXInstance.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/pedtypes/IPedRandom.h"

namespace {

// The effect library's load hint for a spurt: loaded now with what it refers to.
constexpr std::uint32_t kSpurtLoadHint = 1;

// One name of the list: the first in a network race, else drawn; null for an empty list.
QV::Lump* LoadOneOf(const CLuaQVStringArray& list, IPedRandom& random, bool networkRace) {
    if (list.Empty()) return nullptr;
    std::size_t index = 0;
    if (!networkRace) {
        // Drawn even from a list of one name: every ped set up takes one step of the generator, so the draws
        // after it do not depend on how many names a type lists.
        const std::int64_t step = random.Step();
        // The step is scaled by the list size and divided by 32768, so a step from 0 to 32767
        // stays inside the list: with 3 names, step 20000 gives 60000 >> 15 = 1. The 64-bit
        // product leaves room for the multiplication.
        index = static_cast<std::size_t>((static_cast<std::int64_t>(list.Size()) * step) >> 15);
    }
    const QV::LumpContext context;
    return QV::Lump::LoadFromFile(list.Items[index].c_str(), context);
}

}  // namespace

bool PedNameList::Next(std::string& out) {
    if (m_names.empty()) {
        out.clear();
        return false;
    }
    // Two names come out as second, first, second: index 0 moves to 1, then 2 reaches the count
    // and wraps to 0.
    if (++m_index >= static_cast<std::int32_t>(m_names.size())) m_index = 0;
    out = m_names[static_cast<std::size_t>(m_index)];
    return true;
}

void PedNameList::Clear() {
    // Swapping with an empty temporary gives the storage back, which clear() need not do.
    std::vector<std::string>().swap(m_names);
    m_index = 0;
}

PedBloodEffects::~PedBloodEffects() { Destroy(); }

void PedBloodEffects::LoadSpurts(const CPedTypeDefinition* definition) {
    if (!definition) return;
    // The order must match the Slot values, since one loop index serves both arrays.
    const CLuaPedBloodSpurtPair* groups[kSlots] = {&definition->BloodSpurt.Head, &definition->BloodSpurt.Arms,
                                                   &definition->BloodSpurt.Legs, &definition->BloodSpurt.Split};
    for (int slot = 0; slot < kSlots; ++slot) {
        Spurt& spurt = m_spurts[static_cast<std::size_t>(slot)];
        for (const std::string& name : groups[slot]->Torso.Items) {
            qv_VFX_GetEffect(name.c_str(), kSpurtLoadHint);
            spurt.torso.Add(name);
        }
        for (const std::string& name : groups[slot]->Limb.Items) {
            qv_VFX_GetEffect(name.c_str(), kSpurtLoadHint);
            spurt.limb.Add(name);
        }
    }
}

void PedBloodEffects::Setup(const CPedTypeDefinition* definition, IPedRandom& random, bool networkRace) {
    LoadSpurts(definition);
    if (!definition) return;
    delete m_impact;
    m_impact = LoadOneOf(definition->BloodImpact, random, networkRace);
    delete m_surfing;
    m_surfing = LoadOneOf(definition->BloodSurfing, random, networkRace);
}

int PedBloodEffects::SlotForPart(int kind) {
    switch (kind) {
        case 2: case 3: case 6: case 7: return kLegs;
        case 4: case 5: case 12: case 13: case 15: case 16: case 17: case 18: return kArms;
        case 8: return kHead;
        default: return kNone;
    }
}

void PedBloodEffects::AdoptImpactLump(QV::Lump* lump) {
    // Adopting the lump already held would otherwise delete it and keep a dangling pointer.
    if (lump == m_impact) return;
    delete m_impact;
    m_impact = lump;
}

void PedBloodEffects::Destroy() {
    for (int slot = kSlots - 1; slot >= 0; --slot) {
        m_spurts[static_cast<std::size_t>(slot)].torso.Clear();
        m_spurts[static_cast<std::size_t>(slot)].limb.Clear();
    }
    delete m_impact;
    // Nulled so that the destructor, which calls Destroy again, does not delete it twice.
    m_impact = nullptr;
    delete m_surfing;
    m_surfing = nullptr;
}

QV::Lump* PedEffects_FirstNamed(QV::Lump* root, const char** name) {
    for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) {
        QV::LumpObject* object = at->GetObject();
        const QV::VFXInstance* effect = object ? object->AsVFXInstance() : nullptr;
        const char* named = effect ? effect->GetEffectName() : nullptr;
        // The caller's name is left untouched unless a lump is found.
        if (!named || !*named) continue;
        *name = named;
        return at;
    }
    return nullptr;
}
