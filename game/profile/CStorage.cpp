/*
 * Loads, saves and lists profiles, in the cloud when it is available and otherwise in a local
 * folder. Setup comes first: it makes the folders, starts the cloud service and deals with saves
 * that were interrupted. Load notes where a profile came from; when a copy is marked as refused,
 * the next Save must keep it aside before it writes. Save adds a digest to the text and Load
 * checks it. In an automated run Load, Save and ListProfiles return at once.
 */
#include "game/profile/CStorage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "engine/services/qv_GogStorage.h"
#include "engine/services/qv_RemoteStorage.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_PCSystem.h"
#include "engine/system/text/qv_StringCase.h"
#include "game/core/IGameApplication.h"
#include "game/profile/PlayerProfileFile.h"
#include "game/profile/ProfileFolder.h"

namespace {

// The shell's id of the user's documents folder.
constexpr int kPersonalFolderId = 0x0005;
constexpr const char* kProfileExtension = ".lua";

void SessionLog(const std::string& text) {
    // Without an application the text is dropped.
    if (IGameApplication* application = IGameApplication::GetInstance()) application->SessionLog(text.c_str(), false, false);
}

bool AutomatedRun() {
    const IGameApplication* application = IGameApplication::GetInstance();
    return application && application->IsAutomatedRun();
}

// A stored file's name as a profile name: upper-cased, from its last "." on taken off.
std::string ProfileNameOf(std::string name) {
    // The name "player.one.lua" becomes "PLAYER.ONE": only the last dot and what follows it go.
    qv_String_ToUpper(name);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

// Names arrive here already upper-cased, so files that differ only in case, or a profile held both
// in the cloud and locally, appear once.
void AppendOnce(std::vector<std::string>& out, const std::string& name) {
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
}

// A line the player who starts the game from a terminal must see: the session log, the log and standard
// error.
void ReportToPlayer(const std::string& line) {
    SessionLog(line);
    qv_Log("%s", line.c_str());
    std::fprintf(stderr, "%s\n", line.c_str());
}

// A local file whose text is whole: its digest matches (what a write that was cut short never has).
bool IsCompleteStoredFile(const std::string& bytes) {
    std::string text;
    return PlayerProfile_SplitStoredText(PlayerProfile_FromLocalLineEnds(bytes), text);
}

}  // namespace

std::string PlayerProfile_DocumentsFolder() {
    if (const char* documents = qv_System_GetSpecialFolder(kPersonalFolderId)) return documents;
    // A TMPDIR that is not an absolute path is ignored. With TMPDIR set to /var/tmp and user id
    // 1000, the folder is /var/tmp/qv-1000.
    const char* temporary = std::getenv("TMPDIR");
    const std::string base = temporary && temporary[0] == '/' ? temporary : "/tmp";
    const std::string folder = base + "/qv-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    // The temporary folder is everyone's: a name someone else made (or a link) is not this user's folder.
    struct stat st {};
    // The result of mkdir is not looked at, since the folder may exist from an earlier run; this
    // check decides instead. lstat does not follow a link, so a link under this name fails
    // S_ISDIR.
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) return folder;
    std::string own = folder + "-XXXXXX";
    // mkdtemp replaces the six X characters in the string itself, so own then holds the name of
    // the folder it made.
    return ::mkdtemp(own.data()) ? own : folder;
}

namespace Wrakk {

CStorage::CStorage() = default;
CStorage::~CStorage() = default;

std::unique_ptr<QV::IRemoteStorage> CStorage::MakeRemoteStorage() {
    // The platform's cloud storage (the local platform client keeps it in the user's own folder).
    return QV::CreateRemoteStorage();
}

// Returns 1 when the local folder is ready and 0 when it cannot be made, even if the cloud works.
// A cloud service that fails to start is no failure of Setup: it is dropped and the local folder
// serves alone.
int CStorage::Setup(bool useCloud) {
    const std::string base = PlayerProfile_DocumentsFolder() + "/" + kBaseFolderName;
    ProfileFolder_Make(base);
    m_cloud.reset();
    if (useCloud) {
        m_cloud = MakeRemoteStorage();
        if (m_cloud && m_cloud->Setup() != 0) {
            SessionLog("ERROR: Failed to setup remote storage.");
            m_cloud.reset();
        }
    }
    m_localFolder = base + "/" + kLocalFolderName;
    if (!ProfileFolder_Make(m_localFolder)) return 0;
    // Recovery restores and removes files in the player's folder, which an automated run must not
    // do.
    if (!AutomatedRun()) RecoverInterruptedSaves();
    return 1;
}

void CStorage::RecoverInterruptedSaves() {
    for (const ProfileFolderRecovery& done : ProfileFolder_RecoverTemporaries(m_localFolder, IsCompleteStoredFile, kMaxStoredBytes)) {
        const std::string shown = m_localFolder + "/" + done.name;
        // A restored profile is reported where the player sees it; a leftover that was only
        // removed goes to the session log.
        if (done.recovered) {
            ReportToPlayer("The player profile " + shown + " was missing: recovered from the save that was interrupted (" +
                           done.temporary + ")");
        } else {
            SessionLog("Removed " + done.temporary + ", left by an interrupted save of " + shown);
        }
    }
}

std::string CStorage::LocalFileName(const std::string& key) const {
    return ProfileFolder_FindName(m_localFolder, key + kProfileExtension);
}

// The path as the player finds the file: the folder is a path of this system, and so is its separator.
std::string CStorage::LocalFileText(const std::string& key) const { return m_localFolder + "/" + LocalFileName(key); }

// The key "ABC" gives "\ABC.lua"; ListProfiles strips the separator again.
std::string CStorage::CloudFileName(const std::string& key) { return "\\" + key + kProfileExtension; }

// Asked anew at each call, so a Load and a later Save can use different places if the availability
// changes.
bool CStorage::UseCloud() const { return m_cloud && m_cloud->IsAvailable(); }

// True only when the whole file was read; otherwise *bytes is left alone. An empty file counts as
// not read and logs no error.
bool CStorage::ReadCloud(const std::string& key, std::string* bytes) {
    QV_ASSERT_MSG(m_cloud, "the cloud is read through the storage's cloud service");
    std::unique_ptr<QV::IRemoteStorageFile> file = m_cloud->OpenFile(CloudFileName(key));
    if (!file) return false;
    std::uint32_t size = 0;
    bool read = false;
    if (file->GetSize(size) == 0 && size > 0) {
        std::string data;
        // The size is checked before the buffer is made, so an oversized file is never allocated;
        // it ends in the same error as a failed read.
        if (size <= kMaxStoredBytes) {
            data.resize(size);
            read = file->Read(data.data(), size) == 0;
        }
        if (read) {
            *bytes = std::move(data);
        } else {
            SessionLog("ERROR: Steam Cloud file read failure");
        }
    }
    // Reached on success and on failure alike, so an opened file is handed back to the service in
    // each case.
    m_cloud->CloseFile(std::move(file));
    return read;
}

// Returns 1 when a stored copy was found and -1 when not. A copy with a wrong digest still returns
// 1, so the caller must look at *digestValid as well. An automated run returns 1 and leaves out
// and *digestValid as the caller set them.
int CStorage::Load(const std::string& key, std::string& out, bool* digestValid, bool*, std::int32_t*, bool importLocal) {
    if (AutomatedRun()) return 1;
    std::string stored;
    bool found = false;
    bool valid = false;
    // A cloud read that yields nothing falls through to the local file; importLocal goes straight
    // there.
    if (UseCloud() && !importLocal) {
        SessionLog("Loading player profile (CLOUD): " + CloudFileName(key));
        found = ReadCloud(key, &stored);
        if (found) m_loadedFrom[key] = Source::kCloud;
    }
    if (!found) {
        const std::string shown = LocalFileText(key);
        SessionLog((importLocal ? "Loading player profile (IMPORT LOCAL): " : "Loading player profile (LOCAL): ") + shown);
        std::string bytes;
        std::string error;
        switch (ProfileFolder_ReadFile(m_localFolder + "/" + LocalFileName(key), kMaxStoredBytes, &bytes, &error)) {
            case ProfileFileRead::kRead:
                // Save writes the file with local line ends, so they are turned back before the
                // digest is checked.
                stored = PlayerProfile_FromLocalLineEnds(bytes);
                found = true;
                m_loadedFrom[key] = Source::kLocal;
                break;
            case ProfileFileRead::kMissing: break;
            case ProfileFileRead::kTooLarge:
            case ProfileFileRead::kUnreadable:
                // Unreadable is not absent: the defaults stand in, and the file waits aside for the player.
                SessionLog("ERROR: Player profile " + shown + " cannot be read (" + error + "): the defaults are used");
                // Noted as local although nothing was read: KeepRefusedCopy looks here to learn
                // which copy to keep.
                m_loadedFrom[key] = Source::kLocal;
                m_refused.insert(key);
                break;
        }
    }
    if (found) valid = PlayerProfile_SplitStoredText(stored, out);
    if (digestValid) *digestValid = valid;
    return found ? 1 : -1;
}

void CStorage::RefuseStoredCopy(const std::string& key) {
    // A key with no recorded source has no stored copy to protect, so nothing is marked.
    if (m_loadedFrom.count(key)) m_refused.insert(key);
}

// Returns true when the key may be written again. On failure the key stays in m_refused, so that
// Save fails and the next one tries again.
bool CStorage::KeepRefusedCopy(const std::string& key) {
    const std::string name = LocalFileName(key);
    std::string aside;
    bool kept = false;
    std::string what;
    // A refused key has its source recorded before it enters m_refused, so this lookup finds an
    // entry and adds none.
    if (m_loadedFrom[key] == Source::kCloud) {
        what = "The cloud copy " + CloudFileName(key);
        std::string bytes;
        // The cloud copy is read again and written aside in the local folder, since Load did not
        // keep its bytes.
        kept = m_cloud && ReadCloud(key, &bytes) && ProfileFolder_WriteAside(m_localFolder, name, bytes, &aside);
    } else {
        what = "The player profile " + LocalFileText(key);
        // A file gone meanwhile leaves nothing to keep.
        kept = ProfileFolder_KeepAside(m_localFolder, name, &aside);
    }
    if (!kept) {
        const std::string line = "ERROR: " + what + " could not be read and cannot be kept aside: it is not written over";
        SessionLog(line);
        qv_Log("%s", line.c_str());
        return false;
    }
    // An empty name means there was no file left to keep, so there is nothing to report.
    if (!aside.empty()) {
        // The player who starts the game from a terminal sees it too, as with a damaged configuration.
        ReportToPlayer(what + " could not be read: kept as " + aside);
    }
    m_refused.erase(key);
    return true;
}

bool CStorage::WriteCloud(const std::string& key, const std::string& bytes) {
    QV_ASSERT_MSG(m_cloud, "the cloud is written through the storage's cloud service");
    std::unique_ptr<QV::IRemoteStorageFile> file = m_cloud->OpenFile(CloudFileName(key));
    if (!file) return false;
    // Save has already held the size to kMaxStoredBytes before it calls this.
    const bool written = file->Write(bytes.data(), static_cast<std::uint32_t>(bytes.size())) == 0;
    m_cloud->CloseFile(std::move(file));
    return written;
}

int CStorage::Save(const std::string& key, const std::string& text, bool*, std::int32_t*) {
    if (AutomatedRun()) return 1;
    // This must come before any write, which would otherwise replace the only copy of a profile
    // that could not be read.
    if (m_refused.count(key) && !KeepRefusedCopy(key)) return -1;
    const std::string stored = PlayerProfile_MakeStoredText(text);
    std::string error;
    bool written = false;
    std::string shown;
    if (UseCloud()) {
        shown = CloudFileName(key);
        // The limit is the one ReadCloud applies, so a text too large to be read back is not
        // written.
        written = stored.size() <= kMaxStoredBytes && WriteCloud(key, stored);
        if (!written) error = "the cloud refused it";
    } else {
        shown = LocalFileText(key);
        // The folder name is empty until Setup has set it; the write is then skipped and the error
        // below says why.
        written = !m_localFolder.empty() &&
                  ProfileFolder_WriteFile(m_localFolder, LocalFileName(key), PlayerProfile_ToLocalLineEnds(stored), &error);
        if (m_localFolder.empty()) error = "no save-game folder";
    }
    if (!written) {
        SessionLog("ERROR: Failed to write player profile " + shown);
        const std::string line = "ERROR: Failed to write player profile " + shown + " (" + error + ")";
        qv_Log("%s", line.c_str());
        // The player is told once while the saves of the profile keep failing, not at every save.
        if (m_failingSaves.insert(key).second) std::fprintf(stderr, "%s: the progress is not saved\n", line.c_str());
        return -1;
    }
    // A success ends the run of failures, so a later failure is told to the player again.
    m_failingSaves.erase(key);
    return 1;
}

// Appends to out without clearing it: cloud names first, then the local ones that are not there
// yet.
void CStorage::ListProfiles(std::vector<std::string>& out) {
    if (AutomatedRun()) return;
    if (UseCloud()) {
        for (const QV::RemoteStorageEntry& entry : m_cloud->ListFiles()) {
            std::string name = entry.name;
            // The platform may hand names back with the leading separator they were stored under.
            while (!name.empty() && (name[0] == '\\' || name[0] == '/')) name.erase(0, 1);
            // Copies kept aside are not profiles and must not be offered as such.
            if (!name.empty() && !ProfileFolder_IsAsideName(name)) AppendOnce(out, ProfileNameOf(name));
        }
    }
    if (m_localFolder.empty()) return;
    for (const std::string& name : ProfileFolder_List(m_localFolder)) AppendOnce(out, ProfileNameOf(name));
}

void CStorage::ListProfilesAndRecord(std::vector<std::string>& out) {
    ListProfiles(out);
    // Listing has no result of its own, so 1 is recorded even when no profile was found.
    m_lastResult = 1;
}

// Stores the result of Save in m_lastResult and returns the same value; LoadAndRecord shares that
// field, so it holds the latest of these calls.
int CStorage::SaveAndRecord(const std::string& key, const std::string& text, bool* done, std::int32_t* status) {
    m_lastResult = Save(key, text, done, status);
    return m_lastResult;
}

int CStorage::LoadAndRecord(const std::string& key, std::string& out, bool* digestValid, bool* done, std::int32_t* status,
                            bool importLocal) {
    m_lastResult = Load(key, out, digestValid, done, status, importLocal);
    return m_lastResult;
}

}  // namespace Wrakk
