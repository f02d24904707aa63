// PlayerProfile::CProfile: one player's profile: its data tree with every default (CProfileTree), its
// active save slot, and its life with the storage: loading the stored text into the tree and writing the
// tree back when its text changed.
//
// States: idle, loading (pendingOperation 1) or saving (2). The storage moves a profile out of loading or
// saving by setting operationDone (an asynchronous storage only: the local storage answers at once).
//
// Loading. The stored text is read as data, never run as a program: it runs in a Lua state with no
// library at all (QV::CLuaDataState::kNoLibraries), with an instruction and a memory limit, and its
// "Players" table is read whole or not at all (no table nested deeper than kProfileMaxTableDepth, no table
// that holds itself). A text that does not read so, leaves no table in "Players" or whose digest did not
// match is refused: the tree keeps its defaults, listeners hear nothing, the engine log gets the failure
// report with the text, and the storage keeps the refused copy aside before the first save writes over it.
//
// Saving. The change checksum (PlayerProfile_FilteredTextCrc of the tree's text) is that of the text last
// loaded or written; a save whose text has the same checksum writes nothing. Listeners hear
// OnProfileSaving before the write; what they change reaches the file with the next save. The checksum
// is committed only when the write succeeded (or an asynchronous save finished with status 0), so a failed
// save is tried again by the next one.
//
// Threads: construction, BeginLoad and ApplyStoredData on the start-up loader lane before the main loop
// uses the profile; everything else on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game/profile/CProfileTree.h"

namespace QV {
class CDataObject;
}

namespace PlayerProfile {

class CManager;
class CSaveSlot;

class CProfile {
public:
    // Operations in progress or finished.
    static constexpr std::int32_t kNoOperation = 0;
    static constexpr std::int32_t kLoading = 1;
    static constexpr std::int32_t kSaving = 2;
    // Storage statuses.
    static constexpr std::int32_t kStatusNone = 0;
    static constexpr std::int32_t kStatusRetry = 1;
    static constexpr std::int32_t kStatusStorageFull = 2;

    // The profile of the id with every default; the manager gives it its storage and listeners.
    CProfile(std::int32_t profileId, CManager& manager);
    CProfile(const CProfile&) = delete;
    CProfile& operator=(const CProfile&) = delete;
    ~CProfile();

    // ---- Storage ----
    // Asks the storage for the stored text and applies it when it answers at once.
    void BeginLoad();
    // Applies a stored text (see above); true when it was taken.
    bool ApplyStoredData(const std::string& text, bool digestValid);
    // Finishes an asynchronous operation once the storage is done; true while one is still pending.
    bool PollStorage();
    // Writes the tree when its text changed; true when a write was made or started.
    bool Save();
    std::uint32_t ComputeChangeChecksum() const;
    std::uint32_t GetChangeChecksum() const { return m_changeChecksum; }
    // An older file's layout moved to today's in the read table T (T.Players.<key>): the first slot's
    // "stats" (its tutorial lesson 19 becoming -1) and "collectibles" up to the player node where that has
    // none.
    void MigrateOldLayout(QV::CDataObject& table) const;
    // The read table T with only this profile's node, T.Players.<key>, taken out of it; every other node
    // of T.Players is logged and left behind.
    QV::CDataObject OwnPlayerNode(QV::CDataObject& table) const;

    // ---- Slots ----
    // Slot n (1 to 3) becomes a new slot with its defaults; the active one stays active. Other n: nothing.
    void ResetSlot(int n);
    // 1, 2 or 3.
    int GetActiveSlotIndex() const { return m_activeSlot; }
    // n outside 1 to 3 becomes 1; "active_slot" = n; markUsed sets the slot's "slot_used".
    void SetActiveSlot(int n, bool markUsed);
    // Slot n, or the active slot for any other n.
    CSaveSlot* GetSlot(int n) const;
    CSaveSlot* GetActiveSlot() const { return GetSlot(m_activeSlot); }

    // ---- Queries ----
    const std::string& GetKey() const { return m_tree.GetKey(); }
    bool IsBusy() const { return m_pendingOperation != kNoOperation; }
    std::int32_t GetPendingOperation() const { return m_pendingOperation; }
    std::int32_t GetFinishedOperation() const { return m_finishedOperation; }
    std::int32_t GetStorageStatus() const { return m_storageStatus; }
    void ClearStorageStatus() { m_storageStatus = kStatusNone; }
    bool IsDigestValid() const { return m_digestValid; }
    CProfileTree& GetTree() { return m_tree; }
    const CProfileTree& GetTree() const { return m_tree; }
    QV::CDataObject& GetPlayerNode() const { return m_tree.GetPlayerNode(); }

private:
    // "active_slot" read as an integer, validated to 1-3 and written back.
    void ValidateActiveSlot();
    // Reads the text as data into table (T.Players); false, with the reason, when it does not read so.
    bool ReadStoredText(const std::string& text, QV::CDataObject& table, std::string* reason) const;
    void ReportRefusal(const std::string& text, const std::string& reason) const;

    CManager& m_manager;
    CProfileTree m_tree;
    int m_activeSlot = 1;
    std::unique_ptr<std::string> m_storageBuffer;  // while a load is in progress
    bool m_digestValid = false;
    bool m_operationDone = false;
    std::int32_t m_storageStatus = kStatusNone;
    std::int32_t m_pendingOperation = kNoOperation;
    std::int32_t m_finishedOperation = kNoOperation;
    std::uint32_t m_changeChecksum = 0;
    std::uint32_t m_pendingChecksum = 0;  // the text an asynchronous save is writing
};

}  // namespace PlayerProfile
