// Wrakk::IStorage / Wrakk::CStorage: where profiles are kept, one file per profile named after its key.
//
// CStorage keeps them in the local save-game folder, "<documents>/Wrakkmonger Deep Havoc/savegames", and,
// when the platform's cloud storage is set up and available at the moment of the call, in the cloud
// instead ("\<key>.lua"), which then wins for reading as for writing. Each file is the profile's text
// behind a digest line (PlayerProfileFile.h): CR LF line ends locally, the bytes unchanged in the cloud.
//
// The application makes one storage, sets it up in start-up (the cloud wanted unless "disable_cloud" is
// given) and the profile manager lists, loads and saves through it. This storage always finishes at once:
// Load answers 1 (data) or -1 (none), Save 1 (written) or -1 (failed), and neither touches *done or
// *status, which an asynchronous storage would set when it finishes.
//
// Nothing is lost:
//   - a save writes a new file and renames it over the old one (ProfileFolder_WriteFile), and a failed
//     save answers -1, so the profile tries again with its next save;
//   - a stored copy the profile refused (RefuseStoredCopy: a bad digest, text that does not read as
//     data) and a local file too large or unreadable to load are kept aside as "<key>.lua.bad" before the
//     first save writes over them; when that cannot be done, the save is refused instead;
//   - a file larger than kMaxStoredBytes is never read into memory;
//   - a save that cannot be written is told to the player on standard error (once until one succeeds);
//   - a profile whose only copy is a complete temporary file (a crash between a save's write and its
//     rename) is put back by Setup, which removes every other temporary file a save left behind.
// While an automated run is active, nothing is listed, loaded or saved.
//
// Threads: Setup on the start-up main lane; ListProfiles and Load on the start-up loader lane before the
// main loop starts; Save on the main thread. No lock: the start-up's order keeps them apart.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace QV {
class IRemoteStorage;
}

namespace Wrakk {

class IStorage {
public:
    using CompletionCallback = std::function<void()>;

    virtual ~IStorage() = default;
    virtual void Update() {}
    // Makes the folders and the cloud storage; 1 when the local folder exists.
    virtual int Setup(bool useCloud) = 0;
    // Stores the text under the key: 1 written, -1 failed, another value started (see *done, *status).
    virtual int Save(const std::string& key, const std::string& text, bool* done, std::int32_t* status) = 0;
    // The stored text of the key into out (the digest line taken off) and whether its digest matched: 1
    // found, -1 none.
    virtual int Load(const std::string& key, std::string& out, bool* digestValid, bool* done, std::int32_t* status,
                     bool importLocal) = 0;
    // Appends every stored profile's name (upper-cased, from its last "." on taken off), each once.
    virtual void ListProfiles(std::vector<std::string>& out) = 0;
    virtual void HandleCorruptLoad() {}
    virtual void HandleCorruptSave() {}
    virtual void ListProfilesAndRecord(std::vector<std::string>& out) = 0;
    virtual int SaveAndRecord(const std::string& key, const std::string& text, bool* done, std::int32_t* status) = 0;
    virtual int LoadAndRecord(const std::string& key, std::string& out, bool* digestValid, bool* done,
                              std::int32_t* status, bool importLocal) = 0;
    virtual std::int32_t GetLastResult() = 0;
    virtual void DisableSaving() = 0;
    virtual void RetrySaveOperation() = 0;
    // The callback is released without being called.
    virtual void SetCompletionCallback(CompletionCallback callback) { callback = nullptr; }
    // The copy the last Load of the key gave was refused by its profile: it is kept aside before it is
    // written over.
    virtual void RefuseStoredCopy(const std::string& key) = 0;
};

class CStorage : public IStorage {
public:
    // Stored files are refused above this size: no profile comes near it.
    static constexpr std::size_t kMaxStoredBytes = std::size_t{16} << 20;
    static constexpr const char* kBaseFolderName = "Wrakkmonger Deep Havoc";
    static constexpr const char* kLocalFolderName = "savegames";

    CStorage();
    ~CStorage() override;
    CStorage(const CStorage&) = delete;
    CStorage& operator=(const CStorage&) = delete;

    int Setup(bool useCloud) override;
    int Save(const std::string& key, const std::string& text, bool* done, std::int32_t* status) override;
    int Load(const std::string& key, std::string& out, bool* digestValid, bool* done, std::int32_t* status,
             bool importLocal) override;
    void ListProfiles(std::vector<std::string>& out) override;
    void ListProfilesAndRecord(std::vector<std::string>& out) override;
    int SaveAndRecord(const std::string& key, const std::string& text, bool* done, std::int32_t* status) override;
    int LoadAndRecord(const std::string& key, std::string& out, bool* digestValid, bool* done, std::int32_t* status,
                      bool importLocal) override;
    std::int32_t GetLastResult() override { return m_lastResult; }
    void DisableSaving() override {}
    void RetrySaveOperation() override {}
    void RefuseStoredCopy(const std::string& key) override;

    // The local save-game folder (empty before Setup).
    const std::string& GetLocalFolder() const { return m_localFolder; }
    // Whether a cloud storage is set up.
    bool HasCloud() const { return m_cloud != nullptr; }
    // The local file of a key, as the messages name it ("<folder>/<key>.lua", or the stored file whose
    // name differs from that only in letter case), and the cloud's name ("\<key>.lua", the platform's).
    std::string LocalFileText(const std::string& key) const;
    static std::string CloudFileName(const std::string& key);

protected:
    // The platform's cloud storage, not yet set up (null when the platform has none).
    virtual std::unique_ptr<QV::IRemoteStorage> MakeRemoteStorage();

private:
    enum class Source { kLocal, kCloud };

    bool UseCloud() const;
    // The local file name of the key (ProfileFolder_FindName): a profile listed under another letter case
    // is read and written where it is.
    std::string LocalFileName(const std::string& key) const;
    // Puts the profiles back that a crash between a save's write and its rename left only as a temporary
    // file, removes the other temporary files, and tells the player of each profile put back.
    void RecoverInterruptedSaves();
    // Reads the cloud copy into *bytes; false (logged when it was a read error) when there is none to use.
    bool ReadCloud(const std::string& key, std::string* bytes);
    // Keeps the refused copy of the key aside; false when it is still where the save would write.
    bool KeepRefusedCopy(const std::string& key);
    bool WriteCloud(const std::string& key, const std::string& bytes);

    std::string m_localFolder;
    std::unique_ptr<QV::IRemoteStorage> m_cloud;
    std::int32_t m_lastResult = 0;
    std::map<std::string, Source> m_loadedFrom;  // where the last Load of each key found its copy
    std::set<std::string> m_refused;             // keys whose stored copy must be kept aside first
    std::set<std::string> m_failingSaves;        // keys whose last save failed (the player was told)
};

}  // namespace Wrakk

// The folder the save-game folders live in: the user's documents folder, or without one a private folder
// of this user under the temporary folder ($TMPDIR, else /tmp, + "/qv-<uid>", mode 0700).
std::string PlayerProfile_DocumentsFolder();
