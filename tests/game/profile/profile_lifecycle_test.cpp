// The profile life cycle: fetching the local players' profiles, loading a stored text into the tree as
// data (and refusing what does not read so), an older layout moved up, saving only what changed, the
// listeners and the manager's update, and who owns the profiles.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/scripting/data/qv_DataObject.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/profile/CProfile.h"
#include "game/profile/CProfileManager.h"
#include "game/profile/CSaveSlot.h"
#include "game/profile/PlayerProfileFile.h"
#include "game/profile/PlayerProfileKeys.h"
#include "game/profile/PlayerProfileText.h"
#include "profile_storage_support.h"

namespace qv_profile_test {
namespace life_tests {
namespace {

namespace fs = std::filesystem;
using PlayerProfile::CManager;
using PlayerProfile::CProfile;
using PlayerProfile::CPDManager;

constexpr const char* kKey = "PK10B30R600";  // the profile of id 256

// A storage that keeps texts in memory and answers as it is told.
class MemoryStorage : public Wrakk::IStorage {
public:
    int Setup(bool) override { return 1; }
    // Each attempt is noted, but the text reaches `stored` only with result 1, so `saved` counts
    // failed and unfinished saves too. The done and status pointers are kept so that a test can
    // finish the operation later, as a slow storage would.
    int Save(const std::string& key, const std::string& text, bool* done, std::int32_t* status) override {
        saved.push_back({key, text});
        lastDone = done;
        lastStatus = status;
        if (saveResult == 1) stored[key] = text;
        return saveResult;
    }
    // The key is noted even when nothing is stored under it. An unknown key answers -1 and leaves
    // the output alone; the digest answer is optional and comes from `digestMatches`.
    int Load(const std::string& key, std::string& out, bool* digestValid, bool* done, std::int32_t* status, bool) override {
        loads.push_back(key);
        lastDone = done;
        lastStatus = status;
        const auto found = stored.find(key);
        if (found == stored.end()) return -1;
        // An asynchronous storage fills the buffer too, and says later that it is done.
        out = found->second;
        if (digestValid) *digestValid = digestMatches;
        return loadResult;
    }
    void ListProfiles(std::vector<std::string>& out) override {
        for (const auto& [key, text] : stored) out.push_back(key);
    }
    // The recording variants go through the plain ones, so a test sees the same lists whichever of
    // the two the manager calls.
    void ListProfilesAndRecord(std::vector<std::string>& out) override { ListProfiles(out); }
    int SaveAndRecord(const std::string& key, const std::string& text, bool* done, std::int32_t* status) override {
        return Save(key, text, done, status);
    }
    int LoadAndRecord(const std::string& key, std::string& out, bool* valid, bool* done, std::int32_t* status,
                      bool importLocal) override {
        return Load(key, out, valid, done, status, importLocal);
    }
    std::int32_t GetLastResult() override { return 0; }
    void DisableSaving() override {}
    void RetrySaveOperation() override {}
    void RefuseStoredCopy(const std::string& key) override { refused.push_back(key); }

    struct Saved {
        std::string key;
        std::string text;
    };
    std::map<std::string, std::string> stored;
    std::vector<Saved> saved;
    std::vector<std::string> loads;
    std::vector<std::string> refused;
    bool digestMatches = true;
    // Results as the tests use them: 1 is finished at once, 0 finishes later through the done
    // flag, -1 has failed.
    int saveResult = 1;
    int loadResult = 1;
    bool* lastDone = nullptr;
    std::int32_t* lastStatus = nullptr;
};

// A listener that notes what it hears and may act while it hears it.
class NotedListener : public PlayerProfile::CProfileListeners {
public:
    // Passing the manager to the base is what joins the listener; the tests make no further call
    // for it. A null manager joins nothing.
    explicit NotedListener(CManager* manager) : CProfileListeners(manager) {}
    void OnProfileLoaded(const char* key) override { heard.push_back(std::string("loaded ") + key); }
    void OnProfileSaving(const char* key) override {
        // Noted before the callback runs, because the callback may take this very listener off the
        // manager.
        heard.push_back(std::string("saving ") + key);
        if (onSaving) onSaving();
    }
    std::vector<std::string> heard;
    std::function<void()> onSaving;
};

// The storage is declared before the manager, so it is destroyed after it and the manager's
// pointer to it holds for the manager's whole life.
class ProfileLife : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        manager.SetStorage(&storage);
        application.manager = &manager;
    }
    // The text of a new profile of the id (what a refused load must leave).
    static std::string DefaultText(std::int32_t id) {
        // A manager of its own keeps this profile out of the fixture's one, so asking for the
        // default text changes nothing that a test is looking at.
        CPDManager fresh;
        return CProfile(id, fresh).GetTree().GetText();
    }
    QV::CDataObject& Player(CProfile& profile) { return profile.GetPlayerNode(); }

    MemoryStorage storage;
    CPDManager manager;
};

TEST_F(ProfileLife, ANewProfileSavedAndLoadedAgainHasTheSameTree) {
    Wrakk::CStorage disk;
    disk.Setup(false);
    manager.SetStorage(&disk);
    // The braces hold the local player's index, the player's name and the id from which the key is
    // made.
    CProfile* made = manager.Fetch({0, u"Player1Gog", 256});
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetKey(), kKey);
    Player(*made).FindNamed("bgm_volume", true)->SetInt(35);
    made->GetSlot(2)->GetMiscTable("career_saves.default").FindNamed("max_level", true)->SetInt(4);
    // Taken before saving, as the tree that the second manager loads is compared with this text as
    // a whole.
    const std::string text = made->GetTree().GetText();
    ASSERT_TRUE(made->Save());
    EXPECT_TRUE(fs::exists(LocalFile(kKey)));

    // A second manager on the same disk plays the next start of the game. The listener is made
    // before the fetch, or it would miss the load, and the list is refreshed first because that is
    // how the manager learns what the disk holds.
    CPDManager later;
    later.SetStorage(&disk);
    NotedListener listener(&later);
    later.RefreshProfileList();
    ASSERT_TRUE(later.HasStoredProfile(256));
    CProfile* loaded = later.Fetch({0, u"Player1Gog", 256});
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->IsDigestValid());
    EXPECT_EQ(loaded->GetTree().GetText(), text);
    // Loading sets the checksum from the loaded text. That is why the save at the end finds
    // nothing to write; with a checksum left at 0 each start would write the file again.
    EXPECT_EQ(loaded->GetChangeChecksum(), PlayerProfile_FilteredTextCrc(text));
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"loaded PK10B30R600"}));
    EXPECT_FALSE(loaded->Save()) << "nothing changed since it was loaded";
}

// A stored text need not be complete: it is laid over a new profile, and what it lacks keeps its
// default. A slot number out of range, as 0 and 7 are, falls back to slot 1 and does not make the
// load fail.
TEST_F(ProfileLife, AStoredTextIsAppliedOverTheDefaults) {
    struct Case {
        const char* what;
        const char* text;
        int activeSlot;
    } cases[] = {
        {"slot 2 stays active", "Players = { PK10B30R600 = { active_slot = 2, name = 'Ann' } }", 2},
        {"slot 0 is no slot", "Players = { PK10B30R600 = { active_slot = 0 } }", 1},
        {"slot 7 is no slot", "Players = { PK10B30R600 = { active_slot = 7 } }", 1},
        {"no slot named", "Players = { PK10B30R600 = { name = 'Ann' } }", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CProfile profile(256, manager);
        EXPECT_TRUE(profile.ApplyStoredData(c.text, true));
        EXPECT_EQ(profile.GetActiveSlotIndex(), c.activeSlot);
        // The tree must agree with the index in use. Otherwise the refused number would be saved
        // again and come back with the next load.
        EXPECT_EQ(Player(profile).FindNamed("active_slot", false)->GetInt(), c.activeSlot);
        EXPECT_EQ(Player(profile).FindNamed("bgm_volume", false)->GetInt(), 80) << "a key the text lacks keeps its default";
    }
    // Each slot reads its collected powerups again.
    CProfile profile(256, manager);
    // The powerups are one text with a comma after each name, which every slot turns into its own
    // set. Slot 2 is not in the text and must not pick up slot 1's "mine".
    ASSERT_TRUE(profile.ApplyStoredData("Players = { PK10B30R600 = { Slot_1 = { collected_powerups = 'mine,' },"
                                        " Slot_3 = { collected_powerups = 'nitro,rams,' } } }",
                                        true));
    EXPECT_TRUE(profile.GetSlot(1)->HasCollectedPowerup("mine"));
    EXPECT_FALSE(profile.GetSlot(2)->HasCollectedPowerup("mine"));
    EXPECT_TRUE(profile.GetSlot(3)->HasCollectedPowerup("rams"));
}

// Only the node under the profile's own key is taken. The others are a plain foreign key, a key
// differing in its last character alone, and a listed value with no name, so neither a prefix
// match nor a merge of all of Players would pass.
TEST_F(ProfileLife, NodesOfOtherPlayersInAStoredTextAreNeitherMergedNorSavedAgain) {
    CProfile profile(256, manager);
    ASSERT_TRUE(profile.ApplyStoredData("Players = { PK10B30R600 = { name = 'Ann' }, PX = { name = 'Eve', cash = 9 },"
                                        " PK10B30R601 = { name = 'Bob' }, [1] = 'listed' }",
                                        true));
    EXPECT_EQ(ProfileSetting_GetText(Player(profile), "name"), "Ann");
    QV::CDataObject* players = profile.GetTree().GetRoot().FindNamed("Players", false);
    ASSERT_NE(players, nullptr);
    // Stops the test unless there is exactly one child, since the next line reads the first
    // without asking.
    ASSERT_EQ(players->GetNamedChildren().size(), 1u);
    EXPECT_EQ((*players->GetNamedChildren().begin())->GetName(), "PK10B30R600");
    EXPECT_TRUE(players->GetListedChildren().empty());
    // The saved text is searched as well as the tree, because it is what would carry another
    // player's data into the file.
    const std::string text = profile.GetTree().GetText();
    EXPECT_EQ(text.find("Eve"), std::string::npos) << text;
    EXPECT_EQ(text.find("Bob"), std::string::npos) << text;
    EXPECT_EQ(text.find("listed"), std::string::npos) << text;
}

// In the older layout the statistics and collectibles sit in Slot_1. They are moved, not copied:
// the player node gets them and the slot's nodes are gone afterwards. Along with the move, lesson
// 19 becomes -1.
TEST_F(ProfileLife, AnOlderLayoutMovesTheFirstSlotsStatsAndCollectiblesUp) {
    CProfile old(256, manager);
    ASSERT_TRUE(old.ApplyStoredData("Players = { PK10B30R600 = { Slot_1 = { stats = { kills = 3 }, collectibles = "
                                    "{ COLLECTIBLE_A = true }, interactive_tutorial = { next_sequence_lesson = 19 } } } }",
                                    true));
    EXPECT_EQ(Player(old).FindPath("stats.kills")->GetInt(), 3);
    EXPECT_TRUE(Player(old).FindPath("collectibles.COLLECTIBLE_A")->GetBool());
    QV::CDataObject& slot = old.GetSlot(1)->GetNode();
    EXPECT_EQ(slot.FindNamed("stats", false), nullptr);
    EXPECT_EQ(slot.FindNamed("collectibles", false), nullptr);
    EXPECT_EQ(slot.FindPath("interactive_tutorial.next_sequence_lesson")->GetInt(), -1);

    // Where the player node has its own, nothing moves, and lesson 19 stays.
    CProfile current(256, manager);
    // Both places hold kills here, 1 and 3, and both must survive as they are. Moving anyway would
    // overwrite the player's newer statistics with the slot's.
    ASSERT_TRUE(current.ApplyStoredData("Players = { PK10B30R600 = { stats = { kills = 1 }, Slot_1 = { stats = { kills = 3 },"
                                        " interactive_tutorial = { next_sequence_lesson = 19 } } } }",
                                        true));
    EXPECT_EQ(Player(current).FindPath("stats.kills")->GetInt(), 1);
    EXPECT_EQ(current.GetSlot(1)->GetNode().FindPath("stats.kills")->GetInt(), 3);
    EXPECT_EQ(current.GetSlot(1)->GetNode().FindPath("interactive_tutorial.next_sequence_lesson")->GetInt(), 19);
}

TEST_F(ProfileLife, ATextThatIsNotDataIsRefusedAndTheDefaultsStay) {
    // Each round opens one table, the first being Players itself, so 65 rounds are one table more
    // than the limit tested at the end.
    std::string deep = "Players = ";
    for (int i = 0; i < 65; ++i) deep += "{ a = ";
    deep += "1";
    for (int i = 0; i < 65; ++i) deep += " }";
    // The cases fall into groups: texts that do not parse, run on, or reach for library functions;
    // texts whose Players is no table; tables that nest too deep or hold themselves; and a good
    // text whose digest is wrong. The loop inside pcall is there because pcall catches errors, and
    // a limit that only raises one could be caught and the loop go on.
    struct Case {
        const char* what;
        std::string text;
        bool digest;
    } cases[] = {
        {"a syntax error", "Players = { PK10B30R600 = { name = 'x' ", true},
        {"an endless loop", "while true do end", true},
        {"an endless loop inside pcall", "while true do pcall(function() while true do end end) end", true},
        {"ending the process", "os.exit(1)", true},
        {"writing a file", "io.open('owned', 'w'):write('x')", true},
        {"building a huge text", "local s = 'x' while true do s = s .. s end", true},
        {"a string library call", "Players = { PK10B30R600 = { name = string.rep('x', 9) } }", true},
        {"no table in Players", "Players = nil", true},
        {"a number in Players", "Players = 5", true},
        {"tables nested 65 deep", deep, true},
        {"a table that holds itself", "local t = {} t.t = t Players = { PK10B30R600 = t }", true},
        {"a digest that does not match", "Players = { PK10B30R600 = { name = 'Ann' } }", false},
    };
    const std::string defaults = DefaultText(256);
    NotedListener listener(&manager);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log capture, the session log and the profile are new for each case, so a report left
        // by the case before cannot satisfy this one.
        qv_test::LogCapture log;
        application.sessionLog.clear();
        CProfile profile(256, manager);
        EXPECT_FALSE(profile.ApplyStoredData(c.text, c.digest));
        // The whole tree is compared, which also catches a text that was applied in part before it
        // was refused.
        EXPECT_EQ(profile.GetTree().GetText(), defaults);
        EXPECT_EQ(profile.GetChangeChecksum(), 0u) << "the exit save writes the defaults";
        const std::string rule(95, '-');
        const std::string report = std::string("Failed to load player save game: PK10B30R600  (valid_hash:") +
                                   (c.digest ? "TRUE" : "FALSE") + ")\n" + rule + "\nSave game failure, save data follows:\n" +
                                   c.text + "\n" + rule + "\n";
        EXPECT_NE(qv_test::LogCapture::Lines().find(report), std::string::npos) << qv_test::LogCapture::Lines();
        // The comparison goes both ways: the warning must be there when the digest is wrong and
        // must be absent when the digest was good and the text was refused for another reason.
        EXPECT_EQ(application.Log().find("Warning: Save game invalid. Using default.") != std::string::npos, !c.digest)
            << application.Log();
        EXPECT_EQ(storage.refused.back(), kKey) << "the storage keeps the copy aside";
    }
    // The case that writes a file would have made this one in the working directory had its code
    // been able to run.
    EXPECT_FALSE(fs::exists("owned"));
    EXPECT_TRUE(listener.heard.empty()) << "listeners hear of no refused load";

    // 64 tables deep is the most a profile may nest.
    std::string deepest = "Players = ";
    for (int i = 0; i < 64; ++i) deepest += "{ a = ";
    deepest += "1";
    for (int i = 0; i < 64; ++i) deepest += " }";
    CProfile profile(256, manager);
    // This text has no node for the profile's key, and it is accepted all the same: having nothing
    // for this player is no reason to refuse a text.
    EXPECT_TRUE(profile.ApplyStoredData(deepest, true));
}

// A refused file may be the player's only copy, so it must not be lost when the defaults are saved
// over it. The loading leaves the file as it is, and the save puts the old contents beside it
// under ".bad" before its own text takes the name.
TEST_F(ProfileLife, ARefusedFileIsKeptAsBadBeforeTheFirstSaveWritesTheDefaults) {
    Wrakk::CStorage disk;
    disk.Setup(false);
    manager.SetStorage(&disk);
    const std::string stored = PlayerProfile_ToLocalLineEnds(PlayerProfile_MakeStoredText("while true do end"));
    // Binary mode keeps the converted line ends as they are, so the byte comparisons below hold.
    // The stream is a temporary: it is closed at the end of the statement, and the file is
    // complete before the list is refreshed.
    std::ofstream(LocalFile(kKey), std::ios::binary) << stored;
    manager.RefreshProfileList();
    // A refused load still gives the player a usable profile, holding the defaults.
    CProfile* profile = manager.Fetch({0, u"Player1Gog", 256});
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(qv_test::ReadAll(LocalFile(kKey)), stored) << "nothing is touched before a save";
    // Succeeds with nothing edited since, because a refused load leaves the change checksum at 0
    // and the defaults count as unsaved.
    ASSERT_TRUE(profile->Save());
    EXPECT_EQ(qv_test::ReadAll(LocalFile(kKey) + ".bad"), stored);
    EXPECT_NE(qv_test::ReadAll(LocalFile(kKey)), stored);
}

TEST_F(ProfileLife, ASaveWritesOnlyAChangedTextAndListenersSeeItFirst) {
    NotedListener listener(&manager);
    CProfile* profile = manager.Fetch({0, u"Player1Gog", 256});
    // A profile that has never been stored counts as changed, so its first save writes; the second
    // finds the same text and returns false.
    ASSERT_TRUE(profile->Save());
    EXPECT_FALSE(profile->Save()) << "nothing changed";
    ASSERT_EQ(storage.saved.size(), 1u);

    // The time of the last save alone is no change.
    profile->GetActiveSlot()->GetNode().FindNamed("last_save_time", true)->SetString("08:15 01/03/2028");
    EXPECT_FALSE(profile->Save());
    // An accent in a name is one.
    Player(*profile).FindNamed("name", true)->SetString("Ren\xC3\xA9");
    EXPECT_TRUE(profile->Save());
    ASSERT_EQ(storage.saved.size(), 2u);

    // What a listener writes while it hears of the save reaches the file with the next save.
    listener.heard.clear();
    // The text to be written is made before the listeners are told, so a change made by one of
    // them is not in it. The checksum belongs to the written text, hence the change is still seen
    // as unsaved afterwards and is not lost.
    listener.onSaving = [&] { Player(*profile).FindNamed("camera_type_id", true)->SetInt(3); };
    // A real change is needed here: an unchanged profile is not saved.
    Player(*profile).FindNamed("bgm_volume", true)->SetInt(10);
    EXPECT_TRUE(profile->Save());
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"saving PK10B30R600"}));
    EXPECT_EQ(storage.saved.back().text.find("camera_type_id = 3"), std::string::npos);
    // With the listener quiet, camera_type_id from the last round is the only difference left, and
    // it alone must make the next save write.
    listener.onSaving = nullptr;
    EXPECT_TRUE(profile->Save());
    EXPECT_NE(storage.saved.back().text.find("camera_type_id = 3"), std::string::npos);
}

// The checksum is set back to 0 on failure. Were it kept at the new text's value, the next save
// would see no change and the data would never reach the storage. The two entries in `saved` are
// the failed attempt and the good one.
TEST_F(ProfileLife, AFailedSaveIsTriedAgainByTheNextOne) {
    CProfile* profile = manager.Fetch({0, u"Player1Gog", 256});
    storage.saveResult = -1;
    EXPECT_FALSE(profile->Save());
    EXPECT_EQ(profile->GetChangeChecksum(), 0u);
    storage.saveResult = 1;
    EXPECT_TRUE(profile->Save());
    EXPECT_EQ(storage.saved.size(), 2u);
    EXPECT_FALSE(profile->Save());
}

TEST_F(ProfileLife, TheUpdateWaitsForAnUnfinishedOperationBeforeItRunsTheCallbacks) {
    CProfile* profile = manager.Fetch({0, u"Player1Gog", 256});
    // A result of 0 means begun, not done. Save still answers true, and the profile stays busy
    // until a later Update finds the done flag set.
    storage.saveResult = 0;  // the storage finishes later
    ASSERT_TRUE(profile->Save());
    EXPECT_TRUE(profile->IsBusy());
    EXPECT_TRUE(manager.IsAnyProfileBusy());
    int ran = 0;
    manager.QueueCallback([&] {
        ++ran;
        // The queue grows while it is being worked through, so the pass must cope with additions:
        // one Update takes `ran` from 0 to 2.
        manager.QueueCallback([&] { ++ran; });  // queued meanwhile: runs in the same pass
    });
    manager.Update();
    EXPECT_EQ(ran, 0);
    *storage.lastDone = true;
    *storage.lastStatus = CProfile::kStatusNone;
    // With flag and status filled in through the kept pointers, this pass first completes the save
    // and then runs the callbacks, which may thus rely on no profile being busy.
    manager.Update();
    EXPECT_EQ(ran, 2);
    EXPECT_FALSE(profile->IsBusy());
    EXPECT_EQ(profile->GetFinishedOperation(), CProfile::kSaving);
    EXPECT_FALSE(profile->Save()) << "the finished save committed its text";
    manager.Update();
    EXPECT_EQ(ran, 2) << "the queue was emptied";

    // A load that finishes later is applied when it does.
    const std::string key = PlayerProfile_ProfileKey(7);
    storage.stored[key] = "Players = { " + key + " = { name = 'Late' } }";
    manager.RefreshProfileList();
    storage.loadResult = 0;
    // Made after the save above, so the one notice it hears is that of the load.
    NotedListener listener(&manager);
    CProfile* later = manager.Fetch({1, u"Player 2 Gog", 7});
    ASSERT_TRUE(later->IsBusy());
    // The storage has already filled the buffer at this point. Only the done flag says that the
    // text may be used, so the name is still the default.
    EXPECT_EQ(later->GetPlayerNode().FindNamed("name", false)->GetString(), "PLAYER_1") << "not applied yet";
    // An Update without the done flag must leave the operation open; the same call after the flag
    // is set applies the text and tells the listeners.
    manager.Update();
    EXPECT_TRUE(later->IsBusy());
    *storage.lastDone = true;
    manager.Update();
    EXPECT_FALSE(later->IsBusy());
    EXPECT_EQ(later->GetFinishedOperation(), CProfile::kLoading);
    EXPECT_EQ(later->GetPlayerNode().FindNamed("name", false)->GetString(), "Late");
    EXPECT_EQ(listener.heard, (std::vector<std::string>{"loaded " + key}));
    EXPECT_EQ(manager.GetLocalStorageStatus(), 0);
}

// Follows one manager through a player's changes of profile: who is active, what gets saved on the
// way and which objects stay alive. The steps build on each other, so their order matters.
TEST_F(ProfileLife, FetchingMakesTheDefaultsForAnUnknownIdAndSavesAProfileItReplaces) {
    EXPECT_EQ(PlayerProfile_ProfileKey(256), kKey);
    CProfile* first = manager.Fetch({0, u"Player1Gog", 256});
    CProfile* second = manager.Fetch({1, u"Player 2 Gog", 1});
    EXPECT_EQ(first->GetKey(), kKey);
    EXPECT_EQ(second->GetKey(), "PJ100");
    EXPECT_EQ(application.sessionLog, (std::vector<std::string>{"Profile not found, creating defaults."}))
        << "said for the first local player only";
    EXPECT_EQ(manager.FindActiveProfile(0), first);
    EXPECT_EQ(manager.FindActiveProfile(1), second);
    EXPECT_EQ(manager.FindActiveProfile(2), nullptr);
    EXPECT_EQ(manager.GetSlotProfileData(1), &second->GetActiveSlot()->GetNode());
    // An index with no active profile gives null, so callers have to check before they use the
    // node.
    EXPECT_EQ(manager.GetSlotProfileData(5), nullptr);

    // The same profile again: nothing saved, nothing lost.
    EXPECT_EQ(manager.Fetch({0, u"Player1Gog", 256}), first);
    EXPECT_TRUE(storage.saved.empty());

    // Another profile for the first player: the one it had is saved, and stays known.
    CProfile* other = manager.Fetch({0, u"Player1Gog", 5});
    EXPECT_NE(other, first);
    ASSERT_EQ(storage.saved.size(), 1u);
    EXPECT_EQ(storage.saved[0].key, kKey);
    EXPECT_EQ(manager.GetKnownProfiles().at(kKey).get(), first);

    // Replacing the profile a player uses keeps the old one alive for that player.
    CProfile* replacement = manager.CreateDefaultProfile(5);
    EXPECT_NE(replacement, other);
    EXPECT_EQ(manager.FindActiveProfile(0), other);
    EXPECT_EQ(other->GetKey(), PlayerProfile_ProfileKey(5));
    EXPECT_EQ(manager.Fetch({0, u"Player1Gog", 5}), replacement);

    // The list of stored profiles keeps every profile made.
    manager.RefreshProfileList();
    EXPECT_TRUE(manager.HasStoredProfile(256));
    EXPECT_EQ(manager.GetOrLoadProfile(256), first);
}

// The profile is listed as stored, and still the storage is not asked for it: the caller gets a
// profile, but nothing is read. GetOrLoadProfile also differs from Fetch in that an unknown id
// gives null and no defaults are made.
TEST_F(ProfileLife, AStoredProfileIsNotLoadedDuringAnAutomatedRun) {
    storage.stored[kKey] = "Players = { PK10B30R600 = { name = 'Ann' } }";
    manager.RefreshProfileList();
    application.automated = true;
    CProfile* profile = manager.GetOrLoadProfile(256);
    ASSERT_NE(profile, nullptr);
    EXPECT_TRUE(storage.loads.empty());
    EXPECT_EQ(manager.GetOrLoadProfile(99), nullptr) << "an unknown key";
}

TEST_F(ProfileLife, ListenersJoinOnceLeaveWhenTheyGoAndMayLeaveWhileTheyHear) {
    auto first = std::make_unique<NotedListener>(&manager);
    NotedListener second(&manager);
    // The constructor has already joined this listener, so adding it again must change nothing:
    // the count is 2 and not 3, and each notice is heard once.
    manager.AddListener(first.get());
    EXPECT_EQ(manager.GetListenerCount(), 2u);
    // The listener leaves in the middle of a notification. The manager must go on to the next one
    // without skipping it or using a place in the list that has gone.
    first->onSaving = [&] { manager.RemoveListener(first.get()); };
    manager.NotifyProfileSaving(kKey);
    EXPECT_EQ(first->heard, (std::vector<std::string>{"saving PK10B30R600"}));
    EXPECT_EQ(second.heard, (std::vector<std::string>{"saving PK10B30R600"})) << "the next one still hears";
    EXPECT_EQ(manager.GetListenerCount(), 1u);
    manager.NotifyProfileLoaded(kKey);
    EXPECT_EQ(second.heard.back(), "loaded PK10B30R600");
    EXPECT_EQ(first->heard.size(), 1u);
    manager.AddListener(first.get());
    // Destroying a listener takes it off the manager, which would otherwise call an object that no
    // longer exists.
    first.reset();
    EXPECT_EQ(manager.GetListenerCount(), 1u) << "a listener leaves when it goes";

    // A listener that outlives its manager leaves nothing behind.
    auto lasting = std::make_unique<NotedListener>(nullptr);
    {
        CPDManager brief;
        lasting = std::make_unique<NotedListener>(&brief);
    }
    // The manager is already gone here, so the listener must not try to leave it: a manager that
    // ends has to release its listeners first.
    lasting.reset();

    int granted = 0;
    // Both requests are answered at once, inside the call, and with 1 each; no Update is needed,
    // and the sum is 2.
    manager.RequestOnlineAccess([&](int answer) { granted += answer; });
    manager.RequestMultiplayerAccess([&](int answer) { granted += answer; });
    EXPECT_EQ(granted, 2);
}

}  // namespace
}  // namespace life_tests
}  // namespace qv_profile_test
