/*
 * Carries one player's data between a stored Lua text and the tree in memory. A load gets the text
 * at once or through PollStorage; ApplyStoredData then reads it into a scratch table, moves an old
 * layout up, checks the digest and merges only this player's node over the defaults. A save goes
 * the other way and is skipped when the text's checksum equals the last committed one. Loads and
 * saves share one set of operation fields, and an asynchronous one finishes only when PollStorage
 * is called after the storage is done.
 */
#include "game/profile/CProfile.h"

#include <string>
#include <string_view>
#include <vector>

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/scripting/state/qv_LuaDataState.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/system/diag/qv_Log.h"
#include "game/core/CConfig.h"
#include "game/core/IGameApplication.h"
#include "game/profile/CProfileManager.h"
#include "game/profile/CSaveSlot.h"
#include "game/profile/CStorage.h"
#include "game/profile/PlayerProfileText.h"

namespace PlayerProfile {

namespace {

constexpr const char* kActiveSlot = "active_slot";
constexpr const char* kPlayersGlobal = "Players";
// What the stored text runs after: the global every text assigns, already a table.
constexpr const char* kPlayersPreamble = "Players={}";
// The old layout's lesson that no longer exists, and what it becomes.
constexpr std::int32_t kRetiredLesson = 19;
constexpr std::int32_t kNoLesson = -1;
// The failure report's rule line.
constexpr std::size_t kReportRuleLength = 95;
// The longest piece of the text one report line carries (the log cuts a line a little past 1024 bytes).
constexpr std::size_t kReportPieceLength = 1000;

void SessionLog(const char* text) {
    if (IGameApplication* application = IGameApplication::GetInstance()) application->SessionLog(text, false, false);
}

bool ImportLocalSave() {
    IGameApplication* application = IGameApplication::GetInstance();
    CConfig* config = application ? application->GetConfig() : nullptr;
    return config && config->FindOption("import_local_save");
}

// Moves P.Slot_1.<name> up to P.<name> when P has none; whether it moved.
bool MoveUpFromFirstSlot(QV::CDataObject& player, const char* name) {
    QV::CDataObject* slot = player.FindNamed("Slot_1", false);
    QV::CDataObject* node = slot ? slot->FindNamed(name, false) : nullptr;
    if (!node || player.FindNamed(name, false)) return false;
    player.AddChild(node->Detach());
    return true;
}

}  // namespace

CProfile::CProfile(std::int32_t profileId, CManager& manager) : m_manager(manager), m_tree(profileId) {
    ValidateActiveSlot();
}

CProfile::~CProfile() = default;

// A table under the key counts as 0 instead of being read as a number, and a value out of range
// becomes slot 1: a stored 0 or 4 gives 1, a stored 3 stays. Writing the result back keeps the
// node and m_activeSlot in agreement.
void CProfile::ValidateActiveSlot() {
    QV::CDataObject* node = m_tree.GetPlayerNode().FindNamed(kActiveSlot, true);
    const int n = node->GetType() == QV::CDataObject::kTable ? 0 : node->GetInt();
    m_activeSlot = n >= 1 && n <= CSaveSlot::kSlotCount ? n : 1;
    node->SetInt(m_activeSlot);
}

// ---- Storage ------------------------------------------------------------------------------------------------

void CProfile::BeginLoad() {
    m_digestValid = false;
    m_storageBuffer = std::make_unique<std::string>();
    // Reset before the call, because the storage gets the addresses of these fields and may set
    // them before Load returns. A flag left true by an earlier operation would make PollStorage
    // finish a load that is still running.
    m_operationDone = false;
    m_storageStatus = kStatusNone;
    Wrakk::IStorage* storage = m_manager.GetStorage();
    // 1 means the text is already in the buffer, -1 that there is nothing to apply, and another
    // value that the answer comes later. Having no storage counts as -1: the defaults stay and no
    // listener is told.
    const int result = storage ? storage->Load(GetKey(), *m_storageBuffer, &m_digestValid, &m_operationDone,
                                               &m_storageStatus, ImportLocalSave())
                               : -1;
    if (result == 1) {
        const std::unique_ptr<std::string> buffer = std::move(m_storageBuffer);
        ApplyStoredData(*buffer, m_digestValid);
    } else if (result == -1) {
        m_storageBuffer.reset();
    } else {
        m_pendingOperation = kLoading;
    }
}

bool CProfile::ReadStoredText(const std::string& text, QV::CDataObject& table, std::string* reason) const {
    QV::CLuaDataState lua(QV::CLuaDataState::kNoLibraries);
    // Lua takes a chunk name that begins with = literally, so its messages name the profile's key
    // instead of quoting the start of the text.
    const std::string chunk = "=" + GetKey() + ".lua";
    // The preamble has to run first: a text that only sets fields of Players would otherwise index
    // nil and fail. It also means that a text which never mentions Players passes with an empty
    // table.
    if (lua.Run(kPlayersPreamble, "=profile", reason) != 0 || lua.Run(text, chunk.c_str(), reason) != 0) return false;
    lua_State* L = lua.GetState();
    lua_getglobal(L, kPlayersGlobal);
    bool read = false;
    if (lua_istable(L, -1)) {
        read = table.FindNamed(kPlayersGlobal, true)->FromLuaTopLimited(L, kProfileMaxTableDepth, reason);
    } else {
        *reason = lua_isnil(L, -1) ? "it leaves no table in \"Players\"" : "it assigns something other than a table to \"Players\"";
    }
    lua_pop(L, 1);
    return read;
}

void CProfile::ReportRefusal(const std::string& text, const std::string& reason) const {
    // Why, for whoever reads the log; the report itself is the one the support tools know.
    if (!reason.empty()) qv_Log("Player profile %s refused: %s", GetKey().c_str(), reason.c_str());
    const std::string rule(kReportRuleLength, '-');
    qv_Log("Failed to load player save game: %s  (valid_hash:%s)", GetKey().c_str(), m_digestValid ? "TRUE" : "FALSE");
    qv_Log("%s", rule.c_str());
    qv_Log("Save game failure, save data follows:");
    // A log line holds about a kilobyte: the text goes line by line, a longer line in pieces.
    std::string_view rest = text;
    // Without this a text ending in a line break would add an empty line to the report.
    if (rest.ends_with('\n')) rest.remove_suffix(1);
    for (;;) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // The body runs at least once, so an empty line of the text still appears as one. A line
        // of 2500 bytes is logged as 1000, 1000 and 500.
        do {
            const std::string_view piece = line.substr(0, kReportPieceLength);
            // A piece has no terminator of its own, so its size is passed as the precision.
            qv_Log("%.*s", static_cast<int>(piece.size()), piece.data());
            line.remove_prefix(piece.size());
        } while (!line.empty());
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    qv_Log("%s", rule.c_str());
}

bool CProfile::ApplyStoredData(const std::string& text, bool digestValid) {
    m_digestValid = digestValid;
    // The text is read into a scratch table, and its data reaches the tree only after both the
    // read and the digest check have passed; a refused text leaves nothing of itself behind.
    QV::CDataObject table;
    std::string reason;
    bool ok = ReadStoredText(text, table, &reason);
    if (ok) {
        MigrateOldLayout(table);
        if (!digestValid) {
            SessionLog("Warning: Save game invalid. Using default.");
            // Reached only when the text did read, so a text that fails both checks is reported
            // with the reader's reason.
            reason = "its digest does not match its text";
            ok = false;
        } else {
            m_tree.GetRoot().MergeFrom(OwnPlayerNode(table));
            // Taken from the merged tree, not from the stored text, so defaults the file lacked do
            // not by themselves make the next Save write. After a refusal the earlier checksum
            // stays.
            m_changeChecksum = ComputeChangeChecksum();
        }
    }
    if (!ok) {
        ReportRefusal(text, reason);
        if (Wrakk::IStorage* storage = m_manager.GetStorage()) storage->RefuseStoredCopy(GetKey());
    }
    // The merge can bring in another "active_slot" than the one in m_activeSlot. Both are settled
    // here, ahead of the notification, so listeners see the checked slot.
    ValidateActiveSlot();
    for (int n = 1; n <= CSaveSlot::kSlotCount; ++n) m_tree.GetSlot(n)->ReadCollectedPowerups();
    if (ok) m_manager.NotifyProfileLoaded(GetKey().c_str());
    return ok;
}

QV::CDataObject CProfile::OwnPlayerNode(QV::CDataObject& table) const {
    // A text may carry other nodes beside this profile's (a file copied over from another profile, edited
    // by hand): they are not this player's, so they are neither merged nor saved again.
    QV::CDataObject own;
    QV::CDataObject* players = table.FindNamed(kPlayersGlobal, false);
    if (!players) return own;
    std::vector<std::string> foreign;
    for (const auto& child : players->GetNamedChildren()) {
        if (child->GetName() != GetKey()) foreign.push_back(child->GetName());
    }
    for (std::size_t i = 0; i < players->GetListedChildren().size(); ++i) {
        if (players->GetListedChildren()[i]) foreign.push_back("[" + std::to_string(i) + "]");
    }
    for (const std::string& name : foreign) qv_Log("Player profile %s: the node Players.%s is not its own: dropped", GetKey().c_str(), name.c_str());
    // The node is detached, so the caller's table no longer has it afterwards. When there is no
    // such node the result stays empty, and the load still counts as taken with the defaults.
    if (QV::CDataObject* node = players->FindNamed(GetKey(), false)) own.FindNamed(kPlayersGlobal, true)->AddChild(node->Detach());
    return own;
}

void CProfile::MigrateOldLayout(QV::CDataObject& table) const {
    QV::CDataObject* players = table.FindNamed(kPlayersGlobal, false);
    QV::CDataObject* player = players ? players->FindNamed(GetKey(), false) : nullptr;
    if (!player || !player->IsTable()) return;
    if (MoveUpFromFirstSlot(*player, "stats")) {
        QV::CDataObject* slot = player->FindNamed("Slot_1", false);
        QV::CDataObject* tutorial = slot ? slot->FindNamed("interactive_tutorial", false) : nullptr;
        QV::CDataObject* lesson = tutorial ? tutorial->FindNamed("next_sequence_lesson", false) : nullptr;
        // Looked at only when "stats" has just been moved, which marks the file as an old one; a
        // 19 in a file that already has "stats" at the player node stays.
        if (lesson && lesson->GetInt() == kRetiredLesson) lesson->SetInt(kNoLesson);
    }
    MoveUpFromFirstSlot(*player, "collectibles");
}

bool CProfile::PollStorage() {
    if (m_pendingOperation == kNoOperation || !m_operationDone) return m_pendingOperation != kNoOperation;
    m_finishedOperation = m_pendingOperation;
    // Cleared before the text is applied, so listeners called from there already find the profile
    // idle.
    m_pendingOperation = kNoOperation;
    // Tested first, for loads and saves alike: the menus are told, no text is applied and no
    // checksum is committed, so a later Save of the same text tries again.
    if (m_storageStatus == kStatusStorageFull) {
        m_manager.CallMenuFunction("call_backs", "handle_out_of_user_space");
    } else if (m_finishedOperation == kLoading && m_storageBuffer) {
        const std::unique_ptr<std::string> buffer = std::move(m_storageBuffer);
        ApplyStoredData(*buffer, m_digestValid);
    } else if (m_finishedOperation == kSaving && m_storageStatus == kStatusNone) {
        m_changeChecksum = m_pendingChecksum;
    }
    return false;
}

std::uint32_t CProfile::ComputeChangeChecksum() const { return PlayerProfile_FilteredTextCrc(m_tree.GetText()); }

bool CProfile::Save() {
    // Fixed before the listeners are notified, so the checksum and the written text belong
    // together even if a listener changes the tree.
    const std::string text = m_tree.GetText();
    const std::uint32_t checksum = PlayerProfile_FilteredTextCrc(text);
    if (checksum == m_changeChecksum) return false;
    Wrakk::IStorage* storage = m_manager.GetStorage();
    if (!storage) return false;
    m_manager.NotifyProfileSaving(GetKey().c_str());
    m_operationDone = false;
    m_storageStatus = kStatusNone;
    const int result = storage->Save(GetKey(), text, &m_operationDone, &m_storageStatus);
    if (result == 1) {
        m_changeChecksum = checksum;
        return true;
    }
    if (result == -1) return false;
    // Kept aside until PollStorage sees the save succeed. The tree may have changed by then, so
    // the checksum could not be computed from it afterwards.
    m_pendingChecksum = checksum;
    m_pendingOperation = kSaving;
    return true;
}

// ---- Slots --------------------------------------------------------------------------------------------------

void CProfile::ResetSlot(int n) { m_tree.ResetSlot(n); }

void CProfile::SetActiveSlot(int n, bool markUsed) {
    m_activeSlot = n >= 1 && n <= CSaveSlot::kSlotCount ? n : 1;
    m_tree.GetPlayerNode().FindNamed(kActiveSlot, true)->SetInt(m_activeSlot);
    // GetActiveSlot goes by m_activeSlot, so the mark has to follow the assignment above to land
    // on the new slot.
    if (markUsed) GetActiveSlot()->GetNode().FindNamed("slot_used", true)->SetBool(true);
}

CSaveSlot* CProfile::GetSlot(int n) const {
    CSaveSlot* slot = m_tree.GetSlot(n);
    // The fallback relies on m_activeSlot being in range, which both methods that write it ensure.
    return slot ? slot : m_tree.GetSlot(m_activeSlot);
}

}  // namespace PlayerProfile
