// PlayerProfile::CProfileTree: a profile's data tree with every default, and the objects over it.
//
//   root
//   └─ Players
//      └─ <profile key>          the player node: options, "stats", "developer", later "collectibles"
//         ├─ developer           the developer race settings (CDeveloperSettings)
//         └─ Slot_1 .. Slot_3    the save slots (CSaveSlot, each owning its node)
//
// Making the tree fills every absent key of the player node, developer and slot tables; a profile's
// stored values are applied to the tree afterwards (and never overwritten by a default). The profile
// (storage and life cycle) owns one tree; the text form of GetRoot() is what it saves.
//
// Threads: the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/scripting/data/qv_DataObject.h"

namespace PlayerProfile {

class CDeveloperSettings;
class CSaveSlot;

class CProfileTree {
public:
    explicit CProfileTree(std::int32_t profileId);
    CProfileTree(const CProfileTree&) = delete;
    CProfileTree& operator=(const CProfileTree&) = delete;
    ~CProfileTree();

    QV::CDataObject& GetRoot() { return m_root; }
    const QV::CDataObject& GetRoot() const { return m_root; }
    QV::CDataObject& GetPlayerNode() const { return *m_player; }
    const std::string& GetKey() const { return m_key; }
    CDeveloperSettings& GetDeveloperSettings() const { return *m_developer; }
    // Slot 1 to 3; null for another number.
    CSaveSlot* GetSlot(int index) const;
    // The slot "active_slot" names; null when it names none of the three.
    CSaveSlot* GetActiveSlot() const;
    // Slot index becomes a new slot built from the defaults (its old node with everything under it goes).
    void ResetSlot(int index);
    // The Lua text form of the whole tree.
    std::string GetText() const;

private:
    QV::CDataObject m_root;
    std::string m_key;
    QV::CDataObject* m_player;
    std::unique_ptr<CDeveloperSettings> m_developer;
    std::array<std::unique_ptr<CSaveSlot>, 3> m_slots;
};

}  // namespace PlayerProfile
