/*
 * Builds one profile's data tree, fills in its defaults and lays the settings and slot objects
 * over its nodes. Those objects work on nodes of m_root, so the tree is made before them and must
 * outlive them. Slots are numbered from 1 for callers and stored from 0.
 */
#include "game/profile/CProfileTree.h"

#include "engine/system/diag/qv_Assert.h"

#include "game/profile/CDeveloperSettings.h"
#include "game/profile/CSaveSlot.h"
#include "game/profile/PlayerProfileDefaults.h"
#include "game/profile/PlayerProfileKeys.h"
#include "game/profile/PlayerProfileText.h"

namespace PlayerProfile {

CProfileTree::CProfileTree(std::int32_t profileId)
    : m_key(PlayerProfile_ProfileKey(profileId)), m_player(m_root.FindNamed("Players", true)->FindNamed(m_key, true)) {
    FillAbsent(*m_player, PlayerNodeDefaults());
    m_player->FindNamed("stats", true);
    m_developer = std::make_unique<CDeveloperSettings>(*m_player);
    for (int index = 1; index <= CSaveSlot::kSlotCount; ++index) {
        m_slots[static_cast<std::size_t>(index - 1)] = std::make_unique<CSaveSlot>(index, *m_player);
    }
}

// Members go in reverse order of declaration, so the slots detach their nodes while m_root is
// still alive.
CProfileTree::~CProfileTree() = default;

CSaveSlot* CProfileTree::GetSlot(int index) const {
    return index >= 1 && index <= CSaveSlot::kSlotCount ? m_slots[static_cast<std::size_t>(index - 1)].get() : nullptr;
}

CSaveSlot* CProfileTree::GetActiveSlot() const {
    QV_ASSERT_MSG(m_player, "the active slot is read from the player's profile");
    const QV::CDataObject* active = m_player->FindNamed("active_slot", false);
    return active ? GetSlot(active->GetInt()) : nullptr;
}

// Pointers to the old slot, and to the car records it owned, dangle after this call.
void CProfileTree::ResetSlot(int index) {
    if (!GetSlot(index)) return;
    std::unique_ptr<CSaveSlot>& slot = m_slots[static_cast<std::size_t>(index - 1)];
    // The old slot must go first: its destructor detaches the Slot_ node, which a new slot made
    // earlier would already have taken over.
    slot.reset();
    slot = std::make_unique<CSaveSlot>(index, *m_player);
}

std::string CProfileTree::GetText() const { return PlayerProfile_WriteText(m_root); }

}  // namespace PlayerProfile
