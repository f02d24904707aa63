// Profile storage: the stored form with its digest line, the local save-game folder and the cloud, where
// loading looks first, listing, automated runs, and what happens to a write that fails or a file that
// cannot be read.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/profile/PlayerProfileFile.h"
#include "game/profile/ProfileFolder.h"
#include "profile_storage_support.h"

namespace qv_profile_test {
namespace storage_tests {
namespace {

namespace fs = std::filesystem;

// In upper case, as the listing returns its names. A test can therefore compare a listed name with
// it directly, and a lower-case file name is a real difference in letter case.
constexpr const char* kKey = "PK10B30R600";
// The text as the game handles it, with bare LF line ends. Local files hold CRLF instead, so a
// load that returns exactly this text has also converted the line ends back.
const std::string kText = "Players = \n{\n  PK10B30R600 = \n  {\n    bgm_volume = 80, \n    name = \"Ann\"\n  }\n}\n";

// Puts bytes on the disk behind the storage's back. Binary mode keeps CR and LF as given, and the
// temporary stream closes at the end of the statement, so the file is complete on return. The
// stream makes no folders, so the tests set a storage up first.
void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The names in the folder that the listing would hide (hidden files: a write's temporary files).
std::vector<std::string> HiddenFiles(const std::string& folder) {
    std::vector<std::string> hidden;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The iterator leaves out "." and "..", so they need no exception here.
        if (name[0] == '.') hidden.push_back(name);
    }
    return hidden;
}

TEST_F(StorageTest, AProfileIsStoredLocallyWithCrLfLineEndsAndLoadsBackWithAValidDigest) {
    Wrakk::CStorage storage;
    ASSERT_EQ(storage.Setup(false), 1);
    EXPECT_EQ(storage.GetLocalFolder(), SaveFolder());
    ASSERT_EQ(storage.Save(kKey, kText, nullptr, nullptr), 1);

    const std::string stored = qv_test::ReadAll(LocalFile(kKey));
    // The digest line takes 11 bytes: 2 for "--", 7 for the digest and 2 for CRLF. The test stops
    // here on a shorter file because substr(9) would throw if fewer than 9 bytes were there.
    ASSERT_GE(stored.size(), 11u);
    EXPECT_EQ(stored.substr(0, 2), "--");
    // The digest equals that of the LF text, though the file below it holds CRLF; the conversion
    // of line ends must not affect it.
    EXPECT_EQ(stored.substr(2, 7), PlayerProfile_FileDigest(kText));
    EXPECT_EQ(stored.substr(9), "\r\n" + PlayerProfile_ToLocalLineEnds(kText));
    EXPECT_TRUE(HiddenFiles(SaveFolder()).empty()) << "no temporary file is left behind";

    std::string text;
    bool valid = false;
    EXPECT_EQ(storage.Load(kKey, text, &valid, nullptr, nullptr, false), 1);
    EXPECT_TRUE(valid);
    EXPECT_EQ(text, kText);
    EXPECT_NE(application.Log().find("Loading player profile (LOCAL): " + SaveFolder() + "/PK10B30R600.lua"),
              std::string::npos)
        << application.Log();

    // A file whose line ends lost their CRs (a tool rewrote them) reads the same.
    WriteFile(LocalFile(kKey), PlayerProfile_MakeStoredText(kText));
    EXPECT_EQ(storage.Load(kKey, text, &valid, nullptr, nullptr, false), 1);
    EXPECT_TRUE(valid);
    EXPECT_EQ(text, kText);

    // `valid` is still true from the load before, so the check after this one proves that a failed
    // load resets it instead of leaving it alone.
    EXPECT_EQ(storage.Load("PH100", text, &valid, nullptr, nullptr, false), -1) << "no such profile";
    EXPECT_FALSE(valid);
}

TEST_F(StorageTest, TheCloudCopyHoldsTheBytesUnchangedAndWinsWhileItIsAvailable) {
    // Declared before the storage and so destroyed after it, since the storage's cloud refers to
    // these files.
    MemoryCloud::Files cloud;
    CloudStorage storage(&cloud);
    storage.Setup(true);
    ASSERT_TRUE(storage.HasCloud());
    ASSERT_EQ(storage.Save(kKey, kText, nullptr, nullptr), 1);
    // The cloud form keeps LF after the digest and in the text, where the local file has CRLF. The
    // entry's name has no leading backslash, although the log line further down shows one.
    EXPECT_EQ(cloud.bytes["PK10B30R600.lua"], "--" + PlayerProfile_FileDigest(kText) + "\n" + kText);
    EXPECT_FALSE(fs::exists(LocalFile(kKey))) << "the cloud is written instead of the local folder";

    std::string text;
    bool valid = false;
    EXPECT_EQ(storage.Load(kKey, text, &valid, nullptr, nullptr, false), 1);
    EXPECT_TRUE(valid);
    EXPECT_EQ(text, kText);
    EXPECT_EQ(application.sessionLog.back(), "Loading player profile (CLOUD): \\PK10B30R600.lua");

    // While the platform says its storage cannot be used, the local folder serves.
    cloud.available = false;
    // The storage was set up while the cloud was available, so this save shows that availability
    // counts at the time of the save and not just at the set-up.
    ASSERT_EQ(storage.Save(kKey, kText, nullptr, nullptr), 1);
    EXPECT_TRUE(fs::exists(LocalFile(kKey)));
}

TEST_F(StorageTest, TheDigestIgnoresBlanksAndLineBreaksButNotAChangedValue) {
    Wrakk::CStorage storage;
    storage.Setup(false);
    // Taken from the unchanged text and put before each altered one, so a case is valid exactly
    // when its alteration leaves the digest the same. Turning 80 into 81 must break it, while tabs
    // for spaces must not.
    const std::string digest = "--" + PlayerProfile_FileDigest(kText) + "\r\n";
    struct Case {
        const char* what;
        std::string stored;
        bool valid;
    } cases[] = {
        {"as written", digest + PlayerProfile_ToLocalLineEnds(kText), true},
        {"re-indented with tabs", digest + "Players =\t{\r\n\tPK10B30R600 =\t{ bgm_volume = 80, name = \"Ann\" }\r\n}", true},
        {"blank lines and accents outside the counted bytes", digest + "\r\n\r\n" + kText + "\n\xC3\xA9\n", true},
        {"a changed digit", digest + "Players = { PK10B30R600 = { bgm_volume = 81, name = \"Ann\" } }", false},
        {"no digest line", kText, false},
        {"an empty file", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(LocalFile(kKey), c.stored);
        std::string text;
        // Starts as the opposite of the expected answer, so a load that never sets it fails the
        // case.
        bool valid = !c.valid;
        // The result is 1 for the invalid cases too, even for the empty file: it says that the
        // file was read, while `valid` says whether the digest fits. A caller has to look at both.
        EXPECT_EQ(storage.Load(kKey, text, &valid, nullptr, nullptr, false), 1);
        EXPECT_EQ(valid, c.valid);
    }
    // A form without a digest line is handed on whole.
    std::string whole;
    EXPECT_FALSE(PlayerProfile_SplitStoredText(kText, whole));
    EXPECT_EQ(whole, kText);
}

TEST_F(StorageTest, LoadingFallsBackFromTheCloudToTheLocalFile) {
    MemoryCloud::Files cloud;
    CloudStorage storage(&cloud);
    storage.Setup(true);
    // Written straight into the local folder, so the cloud starts without a copy.
    WriteFile(LocalFile(kKey), PlayerProfile_ToLocalLineEnds(PlayerProfile_MakeStoredText(kText)));
    std::string text;
    bool valid = false;

    // No cloud copy: the cloud line, then the local line, and the local file is read.
    EXPECT_EQ(storage.Load(kKey, text, &valid, nullptr, nullptr, false), 1);
    EXPECT_TRUE(valid);
    EXPECT_EQ(text, kText);
    // Guards the index below: with fewer than two lines, size() - 2 would wrap around to a huge
    // unsigned number.
    ASSERT_GE(application.sessionLog.size(), 2u);
    EXPECT_EQ(application.sessionLog[application.sessionLog.size() - 2], "Loading player profile (CLOUD): \\PK10B30R600.lua");
    EXPECT_EQ(application.sessionLog.back(), "Loading player profile (LOCAL): " + SaveFolder() + "/PK10B30R600.lua");

    // A cloud copy that cannot be read: the same, with the read failure said.
    cloud.bytes["PK10B30R600.lua"] = "--" + PlayerProfile_FileDigest("x") + "\nx";
    cloud.failReads = true;
    application.sessionLog.clear();
    EXPECT_EQ(storage.Load(kKey, text, &valid, nullptr, nullptr, false), 1);
    EXPECT_EQ(text, kText);
    EXPECT_NE(application.Log().find("ERROR: Steam Cloud file read failure\nLoading player profile (LOCAL): "),
              std::string::npos)
        << application.Log();

    // Importing the local save reads the local file although the cloud has one, and the next save goes to
    // the cloud.
    cloud.failReads = false;
    // Emptied so that the whole log can be compared: an extra line about the cloud would fail the
    // check.
    application.sessionLog.clear();
    // The last argument asks for the import. The cloud is readable again and still holds "x", so
    // it is the argument alone that leads to the local file.
    EXPECT_EQ(storage.Load(kKey, text, &valid, nullptr, nullptr, true), 1);
    EXPECT_EQ(text, kText);
    EXPECT_EQ(application.Log(), "Loading player profile (IMPORT LOCAL): " + SaveFolder() + "/PK10B30R600.lua\n");
    // A text of its own, so the cloud entry can match neither the old "x" nor the imported profile
    // by chance.
    ASSERT_EQ(storage.Save(kKey, "Players = {}", nullptr, nullptr), 1);
    EXPECT_EQ(cloud.bytes["PK10B30R600.lua"], PlayerProfile_MakeStoredText("Players = {}"));
}

TEST_F(StorageTest, ACloudThatFailsToSetUpLeavesTheLocalFolderAlone) {
    MemoryCloud::Files cloud;
    // A result other than 0 counts as a failed set-up.
    cloud.setupResult = 1;
    CloudStorage storage(&cloud);
    storage.Setup(true);
    EXPECT_FALSE(storage.HasCloud());
    EXPECT_EQ(application.Log(), "ERROR: Failed to setup remote storage.\n");
    ASSERT_EQ(storage.Save(kKey, kText, nullptr, nullptr), 1);
    EXPECT_TRUE(fs::exists(LocalFile(kKey)));
    // The cloud still calls itself available here, so the failed set-up alone must keep the
    // storage from writing to it.
    EXPECT_EQ(cloud.writes, 0);

    // Without the cloud wanted none is made.
    MemoryCloud::Files unused;
    // Its files are available and would set up without error, so the false passed to Setup is what
    // decides.
    CloudStorage local(&unused);
    local.Setup(false);
    EXPECT_FALSE(local.HasCloud());
}

TEST_F(StorageTest, EachStoredProfileIsListedOnceAndTemporaryAndKeptFilesAreNot) {
    MemoryCloud::Files cloud;
    CloudStorage storage(&cloud);
    storage.Setup(true);
    // PK1 is in the cloud and in the local folder, to show that the two lists are merged without
    // duplicates; "c" is in the cloud alone.
    cloud.bytes["PK1.lua"] = "x";
    cloud.bytes["c.lua"] = "x";
    // Just the last extension is cut and the rest is put in upper case: "a.b.lua" becomes "A.B",
    // and "noext" is listed as "NOEXT". The name starting with a dot and the ".bad" names must be
    // skipped, so PK2 does not appear at all.
    for (const char* name : {"a.b.lua", "noext", "PK1.lua", ".PK1.lua.41.0.tmp", "PK2.lua.bad", "PK2.lua.bad3"}) {
        WriteFile(SaveFolder() + "/" + name, "x");
    }
    // A folder does not count as a profile, whatever its name ends in.
    fs::create_directory(SaveFolder() + "/folder.lua");
    std::vector<std::string> names;
    storage.ListProfiles(names);
    // Sorted because the check is about which names are listed, not about their order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A.B", "C", "NOEXT", "PK1"}));

    // This variant keeps its result in the storage, where GetLastResult finds it.
    storage.ListProfilesAndRecord(names);
    EXPECT_EQ(storage.GetLastResult(), 1);
}

TEST_F(StorageTest, DuringAnAutomatedRunNothingIsListedLoadedOrSaved) {
    Wrakk::CStorage storage;
    storage.Setup(false);
    // A good profile is in place before the run is declared automated, so the empty text below
    // means that it was not read rather than not there.
    WriteFile(LocalFile(kKey), PlayerProfile_MakeStoredText(kText));
    application.automated = true;
    std::vector<std::string> names;
    storage.ListProfiles(names);
    EXPECT_TRUE(names.empty());
    std::string text;
    bool valid = false;
    // Skipped calls report 1, as successful ones do, so the callers take no error path. The result
    // therefore does not tell whether anything was loaded or saved.
    EXPECT_EQ(storage.Load(kKey, text, &valid, nullptr, nullptr, false), 1);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(storage.Save("PH100", kText, nullptr, nullptr), 1);
    EXPECT_FALSE(fs::exists(LocalFile("PH100")));
    EXPECT_TRUE(application.sessionLog.empty()) << application.Log();
}

// While it lives, files this process writes may hold at most `bytes` bytes (a disk that fills up).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_previous);
        // Has to come before the limit: the default action of SIGXFSZ ends the process, whereas
        // with the signal ignored the write returns an error that the storage can handle.
        m_handler = signal(SIGXFSZ, SIG_IGN);
        // Lowers the soft limit and keeps the hard one, since an ordinary process may raise its
        // soft limit again but not its hard limit.
        const rlimit limited{bytes, m_previous.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        // The limit goes first and the handler second, so at no moment is the limit in force with
        // the default action back.
        setrlimit(RLIMIT_FSIZE, &m_previous);
        signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_previous{};
    sighandler_t m_handler;
};

TEST_F(StorageTest, AFailedWriteIsReportedAndThePreviousFileStaysWhole) {
    Wrakk::CStorage storage;
    storage.Setup(false);
    ASSERT_EQ(storage.Save(kKey, kText, nullptr, nullptr), 1);
    const std::string before = qv_test::ReadAll(LocalFile(kKey));
    {
        // 16 bytes hold the 11-byte digest line and 5 bytes of the text, so the write begins and
        // then breaks off. The block lifts the limit before the checks.
        FileSizeLimit full(16);
        // A longer text than the stored one, so any part of it reaching the real file would show
        // in the comparison with `before`.
        EXPECT_EQ(storage.SaveAndRecord(kKey, kText + "-- more\n", nullptr, nullptr), -1);
    }
    EXPECT_EQ(storage.GetLastResult(), -1);
    EXPECT_EQ(application.sessionLog.back(),
              "ERROR: Failed to write player profile " + SaveFolder() + "/PK10B30R600.lua");
    EXPECT_EQ(qv_test::ReadAll(LocalFile(kKey)), before);
    EXPECT_TRUE(HiddenFiles(SaveFolder()).empty());
    EXPECT_EQ(storage.Save(kKey, kText + "-- more\n", nullptr, nullptr), 1) << "the next save writes";
}

TEST_F(StorageTest, AFileTooLargeToReadIsRefusedUntouchedAndKeptAsideBeforeTheFirstSave) {
    Wrakk::CStorage storage;
    storage.Setup(false);
    // One byte over the limit. The parentheses matter: braces would choose the initializer-list
    // constructor.
    const std::string huge(Wrakk::CStorage::kMaxStoredBytes + 1, 'x');
    WriteFile(LocalFile(kKey), huge);
    std::string text;
    // Starts as true so that the refusal has to clear it.
    bool valid = true;
    EXPECT_EQ(storage.Load(kKey, text, &valid, nullptr, nullptr, false), -1);
    EXPECT_FALSE(valid);
    EXPECT_TRUE(text.empty());
    EXPECT_NE(application.sessionLog.back().find("PK10B30R600.lua cannot be read ("), std::string::npos)
        << application.Log();
    EXPECT_EQ(fs::file_size(LocalFile(kKey)), huge.size()) << "the file is untouched";

    // The refused load made the storage remember this key. Saving over the file would destroy what
    // the player had, so its content must be under ".bad" before the new profile takes the name.
    ASSERT_EQ(storage.Save(kKey, kText, nullptr, nullptr), 1);
    EXPECT_EQ(fs::file_size(LocalFile(kKey) + ".bad"), huge.size());
    EXPECT_EQ(qv_test::ReadAll(LocalFile(kKey)), PlayerProfile_ToLocalLineEnds(PlayerProfile_MakeStoredText(kText)));
    EXPECT_NE(application.Log().find("could not be read: kept as " + LocalFile(kKey) + ".bad"), std::string::npos);

    // The copy is kept once: the next save writes as any other.
    ASSERT_EQ(storage.Save(kKey, kText + "\n", nullptr, nullptr), 1);
    // The save above cleared the memory of the refusal. Otherwise each further save would set
    // aside a good profile and the folder would fill with copies.
    EXPECT_FALSE(fs::exists(LocalFile(kKey) + ".bad2"));

    // A later refusal finds the first copy there and keeps its own beside it.
    WriteFile(LocalFile(kKey), huge);
    // The result was checked for the same file above; here the load just marks the file as refused
    // again. The second copy is numbered 2, as the first has no number.
    storage.Load(kKey, text, &valid, nullptr, nullptr, false);
    ASSERT_EQ(storage.Save(kKey, kText, nullptr, nullptr), 1);
    EXPECT_EQ(fs::file_size(LocalFile(kKey) + ".bad2"), huge.size());
}

TEST_F(StorageTest, ARefusedCloudCopyIsKeptInTheLocalFolder) {
    MemoryCloud::Files cloud;
    CloudStorage storage(&cloud);
    storage.Setup(true);
    // The digest does not fit the text, but the bytes can be read. The load thus returns 1 with
    // `valid` false and hands the decision to the caller.
    cloud.bytes["PK10B30R600.lua"] = "--0000000\nPlayers = { broken";
    std::string text;
    bool valid = true;
    ASSERT_EQ(storage.Load(kKey, text, &valid, nullptr, nullptr, false), 1);
    EXPECT_FALSE(valid);
    // This is how the caller says that it cannot use what it loaded. For a file too large to read,
    // the storage notes the refusal itself.
    storage.RefuseStoredCopy(kKey);
    ASSERT_EQ(storage.Save(kKey, kText, nullptr, nullptr), 1);
    // The copy keeps the cloud's bytes as they were, digest line and LF included, and lands in the
    // local folder although the profile lives in the cloud.
    EXPECT_EQ(qv_test::ReadAll(LocalFile(kKey) + ".bad"), "--0000000\nPlayers = { broken");
    EXPECT_EQ(cloud.bytes["PK10B30R600.lua"], PlayerProfile_MakeStoredText(kText));
}

TEST_F(StorageTest, AFileNamedInAnotherLetterCaseIsLoadedAndSavedWhereItIs) {
    Wrakk::CStorage storage;
    storage.Setup(false);
    // On a file system that tells letter cases apart, this is another file than LocalFile(kKey),
    // which is what the checks below rely on.
    const std::string lower = SaveFolder() + "/pk10b30r600.lua";
    WriteFile(lower, PlayerProfile_ToLocalLineEnds(PlayerProfile_MakeStoredText(kText)));
    std::vector<std::string> names;
    storage.ListProfiles(names);
    // The listing gives the upper-case key, not the file's own spelling, so loading and saving by
    // that key must find the real name again.
    ASSERT_EQ(names, std::vector<std::string>{kKey});
    std::string text;
    bool valid = false;
    ASSERT_EQ(storage.Load(kKey, text, &valid, nullptr, nullptr, false), 1);
    EXPECT_TRUE(valid);
    EXPECT_EQ(text, kText);
    EXPECT_NE(application.Log().find("(LOCAL): " + SaveFolder() + "/pk10b30r600.lua"), std::string::npos)
        << application.Log();

    // Saving to the key's own spelling would leave two files for one profile, with the older one
    // still in the folder.
    ASSERT_EQ(storage.Save(kKey, kText + "-- more\n", nullptr, nullptr), 1);
    EXPECT_FALSE(fs::exists(LocalFile(kKey))) << "no second file beside the player's";
    EXPECT_EQ(qv_test::ReadAll(lower), PlayerProfile_ToLocalLineEnds(PlayerProfile_MakeStoredText(kText + "-- more\n")));

    // The exact name wins over another letter case.
    WriteFile(LocalFile(kKey), PlayerProfile_ToLocalLineEnds(PlayerProfile_MakeStoredText(kText)));
    ASSERT_EQ(storage.Load(kKey, text, &valid, nullptr, nullptr, false), 1);
    EXPECT_EQ(text, kText);
}

TEST_F(StorageTest, AProfileNameTakenByAFolderFailsEverySaveAndTellsThePlayerOnce) {
    Wrakk::CStorage storage;
    storage.Setup(false);
    // A file cannot be renamed over a folder, so the write to the temporary file succeeds and the
    // last step fails. That also tests whether the temporary file is removed after a failed
    // rename.
    fs::create_directory(LocalFile(kKey));
    testing::internal::CaptureStderr();
    EXPECT_EQ(storage.Save(kKey, kText, nullptr, nullptr), -1);
    EXPECT_EQ(storage.Save(kKey, kText + "\n", nullptr, nullptr), -1);
    const std::string told = testing::internal::GetCapturedStderr();
    const std::string line =
        "ERROR: Failed to write player profile " + SaveFolder() + "/PK10B30R600.lua (rename failed: ";
    ASSERT_NE(told.find(line), std::string::npos) << told;
    // The search goes on one character after the first match, so a hit would be a second message.
    // The assertion above makes sure that there is a first one.
    EXPECT_EQ(told.find(line, told.find(line) + 1), std::string::npos) << "told once while it keeps failing: " << told;
    EXPECT_NE(told.find("the progress is not saved"), std::string::npos) << told;
    EXPECT_TRUE(fs::is_directory(LocalFile(kKey)));
    EXPECT_TRUE(HiddenFiles(SaveFolder()).empty());

    // Once a save went through, the next failure is told again.
    fs::remove(LocalFile(kKey));
    ASSERT_EQ(storage.Save(kKey, kText, nullptr, nullptr), 1);
    fs::remove(LocalFile(kKey));
    fs::create_directory(LocalFile(kKey));
    testing::internal::CaptureStderr();
    EXPECT_EQ(storage.Save(kKey, kText + "\n", nullptr, nullptr), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(line), std::string::npos);
}

TEST_F(StorageTest, TheSetUpPutsBackAProfileLeftOnlyAsACompleteTemporaryFileAndRemovesTheRest) {
    // Its set-up makes the save folder, so that the leftovers can be placed there. The recovery
    // under test is done by the second storage's set-up.
    Wrakk::CStorage first;
    first.Setup(false);
    const std::string whole = PlayerProfile_ToLocalLineEnds(PlayerProfile_MakeStoredText(kText));
    const std::string older = PlayerProfile_ToLocalLineEnds(PlayerProfile_MakeStoredText(kText + "-- older\n"));
    const std::string folder = SaveFolder();
    // PK10B30R600: a crash after the write, before the rename, with an older complete one and a cut one.
    WriteFile(folder + "/.PK10B30R600.lua.77.1.tmp", older);
    WriteFile(folder + "/.PK10B30R600.lua.77.2.tmp", whole);
    // Half of the bytes under a digest made for the whole text. It is the newest file and has the
    // highest number, so choosing by time or name alone would put back a broken profile.
    WriteFile(folder + "/.PK10B30R600.lua.78.0.tmp", whole.substr(0, whole.size() / 2));
    // The times are set by hand because files written one right after another may get the same
    // time. With ages of two hours and one hour, "77.2" must win over "77.1".
    fs::last_write_time(folder + "/.PK10B30R600.lua.77.1.tmp", fs::file_time_type::clock::now() - std::chrono::hours(2));
    fs::last_write_time(folder + "/.PK10B30R600.lua.77.2.tmp", fs::file_time_type::clock::now() - std::chrono::hours(1));
    // PK2: only a cut one, nothing to put back. PK3: its profile is there; the temporary file is abandoned.
    WriteFile(folder + "/.PK2.lua.5.0.tmp", "--12");
    // The temporary file beside it is complete but holds another text, so the check on PK3 would
    // notice if it replaced the profile.
    WriteFile(folder + "/PK3.lua", whole);
    WriteFile(folder + "/.PK3.lua.5.1.tmp", older);
    // Starts with a dot but lacks the form of a temporary save file, so the cleaning must leave it
    // alone.
    WriteFile(folder + "/.hidden", "not a save's");

    Wrakk::CStorage storage;
    testing::internal::CaptureStderr();
    ASSERT_EQ(storage.Setup(false), 1);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(qv_test::ReadAll(LocalFile(kKey)), whole) << "the newest complete one";
    EXPECT_FALSE(fs::exists(LocalFile("PK2")));
    EXPECT_EQ(qv_test::ReadAll(LocalFile("PK3")), whole);
    // All five temporary files are gone: the chosen one became the profile, and the others were
    // deleted.
    EXPECT_EQ(HiddenFiles(folder), std::vector<std::string>{".hidden"});
    EXPECT_NE(told.find("The player profile " + folder +
                        "/PK10B30R600.lua was missing: recovered from the save that was "
                        "interrupted (" +
                        folder + "/.PK10B30R600.lua.77.2.tmp)"),
              std::string::npos)
        << told;
    EXPECT_EQ(told.find("PK3"), std::string::npos) << "only what was put back is told: " << told;
    // Removals go to the session log, while a recovery is also told on stderr, where the player
    // can see it.
    EXPECT_NE(application.Log().find("Removed " + folder + "/.PK2.lua.5.0.tmp, left by an interrupted save of"),
              std::string::npos)
        << application.Log();
    std::string text;
    bool valid = false;
    ASSERT_EQ(storage.Load(kKey, text, &valid, nullptr, nullptr, false), 1);
    EXPECT_TRUE(valid);
    EXPECT_EQ(text, kText);
}

// A plain TEST without the fixture: these functions take all they need as arguments and want
// neither the application nor a documents folder.
TEST(ProfileFolder, KeptAsideNamesAreKnownAndAWriteNeedsAFolder) {
    // A kept-aside name ends in ".bad", with or without digits after it. A bare "bad" lacks the
    // dot, and in ".badly" and ".badge" letters follow, so such files still count as ordinary
    // ones.
    for (const char* name : {"PK1.lua.bad", "PK1.lua.bad2", "x.bad99"}) EXPECT_TRUE(ProfileFolder_IsAsideName(name)) << name;
    for (const char* name : {"PK1.lua", "bad", "PK1.lua.badly", "PK1.badge"}) EXPECT_FALSE(ProfileFolder_IsAsideName(name)) << name;
    std::string error;
    // The folder is not created on demand. The write fails at its first step, the temporary file,
    // and gives the reason through `error`.
    EXPECT_FALSE(ProfileFolder_WriteFile("/nonexistent/qv", "a.lua", "x", &error));
    EXPECT_NE(error.find("cannot create a temporary file"), std::string::npos) << error;
}

}  // namespace
}  // namespace storage_tests
}  // namespace qv_profile_test
