// The animation player part: loading builds the file's part tree (nested players included, a file that
// nests itself stopping), sections play frame by frame with waits, loops, timed plays and halts, events
// reach the item, instructions reach the parts they name, and the scale-based size.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/parts/qv_ZorvMIPAnimation.h"
#include "engine/ui/parts/qv_ZorvMIPCustomContainer.h"
#include "engine/ui/parts/qv_ZorvMIPGraphic.h"
#include "engine/ui/parts/qv_ZorvMIPText.h"
#include "engine/ui/parts/qv_ZorvMIPZorvAnimationPlayer.h"
#include "engine/ui/services/qv_IContentEventHandler.h"
#include "engine/ui/services/qv_ZorvAnimationData.h"
#include "engine/ui/services/qv_ZorvFrameInfo.h"
#include "support/temp_folder.h"
#include "tests/engine/scripting/lua_test_support.h"
#include "tools/datagen/qv_MenuAnimWriter.h"

namespace qv_player_test {
namespace {

using W = qvMenuAnimWriter;

// Keeps what reaches the item as "name:detail", in order of arrival. Resize events are left out so
// that a test can compare the whole list with the animation events it expects.
class Events : public IContentEventHandler {
public:
    void OnContentEvent(CZorvMenuItemPart*, const char* name, const char* detail) override {
        if (std::string(name) != "resize") sent.push_back(std::string(name) + ":" + (detail ? detail : "(null)"));
    }
    std::vector<std::string> sent;
};

// Part ids the files use.
constexpr std::uint8_t kLogo = 5;
constexpr std::uint8_t kBack = 6;
constexpr std::uint8_t kNested = 7;
// Names a nested file that does not exist, so no part with this id is made.
constexpr std::uint8_t kMissingNested = 8;
constexpr std::uint8_t kLabel = 9;
constexpr std::uint8_t kFlip = 10;
constexpr std::uint8_t kBox = 12;
constexpr std::uint8_t kOtherBox = 13;

// Each test gets three menu animation files written afresh, and a player under a plain root part
// that scripts reach as the global "player". Nothing is loaded until a test asks for it.
class AnimationPlayer : public qv_luatest::LuaTest {
protected:
    void SetUp() override {
        qv_File_Init();
        // Paired with the release in TearDown.
        qv_ZorvAnimData_Acquire();
        // The part classes are registered before the player is pushed to Lua and before scripts
        // are handed parts from the loaded tree.
        CZorvMIPZorvAnimationPlayer::Register(L());
        CZorvMIPGraphic::Register(L());
        CZorvMIPAnimation::Register(L());
        CZorvMIPText::Register(L());
        nested = folder.Path() + "/nested.bin";
        self = folder.Path() + "/self.bin";
        main = folder.Path() + "/main.bin";
        {
            // The nested file: its set-up block makes one part, which the loading test counts
            // inside the inner player.
            W w;
            w.Strings({"default"});
            w.Section(W::kSetupSection).Op(80, 1).Op(100, 0);
            w.SectionOf(0).Op(101, 0);
            qv_test::WriteBytes(nested, w.Finish());
        }
        {
            W w;
            // String 1 is the path of this very file, so each player that loads it makes another
            // player that loads it again.
            w.Strings({"default", self});
            w.Section(W::kSetupSection).Op(55, 3, {W::String(1)}).Op(100, 0);
            w.SectionOf(0).Op(101, 0);
            qv_test::WriteBytes(self, w.Finish());
        }
        {
            W w;
            // 0 default, 1 intro, 2 halt, 3 nested file, 4 a file that is not there
            w.Strings({"default", "intro", "halt", nested, folder.Path() + "/none.bin"});
            w.NamedParts({{"logo", kLogo}, {"back", kBack}});
            // The set-up block builds the tree. As the loading test shows, 80 makes a graphic, 55
            // a nested player from the file named by the string index, 70 an animation and 115 a
            // custom container. For 116 the number picks the kind: 2 gives a text and 1 a custom
            // container. Of the nine entries for parts, the absent file and the unknown kind make
            // nothing, which leaves seven.
            w.Section(W::kSetupSection)
                .Op(1, 0, {W::Number(100), W::Number(50)})
                .Op(80, kLogo)
                .Op(80, kBack)
                .Op(55, kNested, {W::String(3)})
                .Op(55, kMissingNested, {W::String(4)})
                .Op(116, kLabel, {W::Number(2)})
                .Op(116, 11, {W::Number(7)})  // no such kind: nothing
                .Op(70, kFlip)
                .Op(115, kBox)
                .Op(116, kOtherBox, {W::Number(1)})
                .Op(100, 0);
            // The default section shows the logo at (10, 20), waits half a second and moves it to
            // (30, 40). Many tests read the logo's x to tell which side of the wait the player is
            // on: 10 before, 30 after.
            w.SectionOf(0)
                .Op(8, kLogo)
                .Op(3, kLogo, {W::Number(10), W::Number(20)})
                .Op(60, 0, {W::Number(0.5f)})
                .Op(3, kLogo, {W::Number(30), W::Number(40)})
                .Op(101, 0);
            // The intro section reports a trigger, sets the alpha of "back" to 128, passes over a
            // part that does not exist, moves the logo to the front and then waits 7 seconds.
            w.SectionOf(1)
                .Op(96, 0)
                .Op(46, kBack, {W::Number(128)})
                .Op(46, 99, {W::Number(7)})   // no part 99: nothing
                .Op(91, kLogo)
                .Op(60, kBack, {W::Number(7)})  // the player's own opcode, whatever the target: it waits
                .Op(101, 0);
            w.SectionOf(2).Op(102, 0);
            qv_test::WriteBytes(main, w.Finish());
        }
        // From here root owns the player, and TearDown deletes it through root.
        root.AddSubPart(player);
        CZorvMIPZorvAnimationPlayer::Push(L(), player);
        lua_setglobal(L(), "player");
        // The path goes in as a Lua value, so nothing in it has to be quoted in script text.
        lua_pushstring(L(), main.c_str());
        lua_setglobal(L(), "main_file");
    }
    void TearDown() override {
        // The parts go while the animation data is still held; the release comes after them.
        root.DeleteSubParts();
        qv_ZorvAnimData_Release();
    }
    // Updates first and dispatches after, so an event raised by the update reaches the list within
    // the same call.
    void Frame(std::uint32_t ms) {
        CZorvFrameInfo info;
        info.elapsedMs = ms;
        root.UpdateTree(info);
        root.DispatchEventsTree(&events, true);
    }
    // A failed ASSERT in a helper leaves the helper alone, not the test that called it.
    void Load() { ASSERT_EQ(Run("player:load(main_file)"), ""); }
    // Looked up anew at each call, because loading replaces the parts and a kept pointer would go
    // stale.
    CZorvMenuItemPart* Logo() { return player->FindPartById(kLogo); }

    qv_test::TempFolder folder;
    std::string nested, self, main;
    CZorvMenuItemPart root;
    CZorvMIPZorvAnimationPlayer* player = new CZorvMIPZorvAnimationPlayer;  // owned by root
    Events events;
};

TEST_F(AnimationPlayer, LoadingBuildsThePartTreeOfTheSetUpBlock) {
    Load();
    std::vector<std::uint32_t> ids;
    for (CZorvMenuItemPart* part : player->GetSubParts()) ids.push_back(part->GetPartId());
    // The parts stand in the order of the set-up block. Id 8, the missing file, and id 11, the
    // unknown kind, are absent.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{kLogo, kBack, kNested, kLabel, kFlip, kBox, kOtherBox}));
    EXPECT_NE(dynamic_cast<CZorvMIPGraphic*>(player->FindPartById(kLogo)), nullptr);
    auto* inner = dynamic_cast<CZorvMIPZorvAnimationPlayer*>(player->FindPartById(kNested));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->GetSubPartCount(), 1u);
    EXPECT_NE(dynamic_cast<CZorvMIPText*>(player->FindPartById(kLabel)), nullptr);
    EXPECT_NE(dynamic_cast<CZorvMIPAnimation*>(player->FindPartById(kFlip)), nullptr);
    EXPECT_NE(dynamic_cast<CZorvMIPCustomContainer*>(player->FindPartById(kBox)), nullptr);
    EXPECT_NE(dynamic_cast<CZorvMIPCustomContainer*>(player->FindPartById(kOtherBox)), nullptr);
    EXPECT_EQ(Eval("player:get_animation()"), main);
    EXPECT_EQ(Eval("table.concat({player:get_authored_size()}, ',')"), "100,50");
    EXPECT_FLOAT_EQ(player->GetWidth(), 100.0f);
    // Names match without regard to case, and the index a script gives counts from 1, so index 1
    // is the logo.
    EXPECT_EQ(Eval("player:get_part_by_name('LOGO') == player:get_part_by_index(1)"), "true");
    EXPECT_EQ(Eval("#player:get_all_parts_by_name_recursive('back')"), "1");
    EXPECT_EQ(Eval("player:get_part_by_name('nobody')"), "nil");
    EXPECT_EQ(Eval("player:query_section('INTRO')"), "true");
    EXPECT_EQ(Eval("player:query_section('outro')"), "false");

    // Loading again starts from nothing.
    Load();
    // Seven again and not fourteen: the old tree is dropped before the new one is built.
    EXPECT_EQ(player->GetSubPartCount(), 7u);
}

TEST_F(AnimationPlayer, AFileThatCannotLoadRaisesAndLeavesThePlayerReset) {
    Load();
    // The file loaded before is lost as well: a failed load does not bring back the earlier tree,
    // name or section.
    EXPECT_EQ(Run("player:load('missing')"), qv_luatest::RaisedInTest("CZorvMIPZorvAnimationPlayer could not load missing"));
    EXPECT_EQ(player->GetSubPartCount(), 0u);
    EXPECT_EQ(Eval("player:get_animation()"), "none");
    EXPECT_EQ(Eval("player:get_section()"), "none");
    // With nothing loaded, play answers false and does not raise.
    EXPECT_EQ(Eval("player:play('default')"), "false");
}

TEST_F(AnimationPlayer, AFileThatNestsItselfStopsAtTheNestingLimit) {
    ASSERT_EQ(Run("player:load('" + self + "')"), "");
    int depth = 0;
    // Goes down while a level has exactly one sub-part and ends at the player that made none. The
    // count is the number of players nested below the outermost one.
    for (CZorvMenuItemPart* at = player; at->GetSubPartCount() == 1; at = at->GetSubPart(0)) ++depth;
    EXPECT_EQ(depth, CZorvMIPZorvAnimationPlayer::kMaxNesting);
}

TEST_F(AnimationPlayer, SectionsResolveByNameAndFallBackToDefault) {
    Load();
    EXPECT_EQ(Eval("player:play('INTRO')"), "true");
    // The section is reported in the file's own spelling, not in the caller's.
    EXPECT_EQ(Eval("player:get_section()"), "intro");
    // False does not mean that nothing plays: the name was not found, and the default section was
    // started in its place.
    EXPECT_EQ(Eval("player:play('missing')"), "false");
    EXPECT_EQ(Eval("player:get_section()"), "default");
    EXPECT_EQ(player->GetState(), CZorvMIPZorvAnimationPlayer::kOnce);
    EXPECT_EQ(Eval("player:play()"), "false");
}

TEST_F(AnimationPlayer, AWaitHoldsTheNextInstructionsForItsTime) {
    Load();
    ASSERT_EQ(Eval("player:play('default')"), "true");
    // Playing hides the sub-parts; the section's "show" shows the logo again, then the first frame ends
    // at the wait.
    EXPECT_TRUE(Logo()->IsVisible());
    EXPECT_FALSE(player->FindPartById(kBack)->IsVisible());
    EXPECT_FLOAT_EQ(Logo()->GetX(), 10.0f);
    // This frame's time does not count towards the wait. If it did, 16 + 250 + 250 = 516 ms would
    // already be past the 500.
    Frame(16);  // the frame the play ran
    Frame(250);
    Frame(250);
    EXPECT_FLOAT_EQ(Logo()->GetX(), 10.0f);  // 500 ms is not more than the wait
    EXPECT_TRUE(events.sent.empty());
    // One millisecond takes the time from 500 to 501, the first value above the wait.
    Frame(1);
    EXPECT_FLOAT_EQ(Logo()->GetX(), 30.0f);
    EXPECT_FLOAT_EQ(Logo()->GetY(), 40.0f);
    // The timeline's end came in the same frame: played once, the player stops and says so.
    EXPECT_EQ(events.sent, (std::vector<std::string>{"animation_stop:default"}));
    EXPECT_EQ(player->GetState(), CZorvMIPZorvAnimationPlayer::kStopped);
    // A stopped player takes further time without reporting its stop again.
    Frame(1000);
    EXPECT_EQ(events.sent.size(), 1u);
}

TEST_F(AnimationPlayer, TriggersInstructionsToPartsAndBringToFront) {
    Load();
    ASSERT_EQ(Eval("player:play('intro')"), "true");
    EXPECT_FLOAT_EQ(player->FindPartById(kBack)->GetAlpha(), 128.0f);
    // The last sub-part in the list is the front one, so the logo has moved behind "back" in the
    // list.
    EXPECT_EQ(player->GetSubParts().back(), Logo());
    // The file gives 7 seconds and the player keeps milliseconds, so 7 * 1000 = 7000.
    EXPECT_FLOAT_EQ(player->GetFrameTimeMs(), 7000.0f);
    // The trigger was met inside play, but events wait for a dispatch, which comes with the next
    // frame.
    EXPECT_TRUE(events.sent.empty());
    Frame(16);
    EXPECT_EQ(events.sent, (std::vector<std::string>{"animation_trigger:simple_trigger"}));
    Frame(16);
    EXPECT_EQ(events.sent.size(), 1u);
}

TEST_F(AnimationPlayer, AnOpcodeBeyondTheMapsIsIgnored) {
    const std::string path = folder.Path() + "/opcodes.bin";
    {
        // A file of its own, with a known instruction behind the unknown one, to show that the
        // section goes on.
        W w;
        w.Strings({"default"});
        w.Section(W::kSetupSection).Op(80, kBack).Op(100, 0);
        w.SectionOf(0)
            .Op(200, kBack, {W::Number(7)})  // no map has an entry for it
            .Op(46, kBack, {W::Number(64)})
            .Op(101, 0);
        qv_test::WriteBytes(path, w.Finish());
    }
    lua_pushstring(L(), path.c_str());
    lua_setglobal(L(), "opcodes_file");
    ASSERT_EQ(Run("player:load(opcodes_file)"), "");
    ASSERT_EQ(Eval("player:play('default')"), "true");
    ASSERT_NE(player->FindPartById(kBack), nullptr);
    EXPECT_FLOAT_EQ(player->FindPartById(kBack)->GetAlpha(), 64.0f) << "the next instruction still runs";
}

TEST_F(AnimationPlayer, AHaltedPlayerPlaysAgainOnlyAfterStop) {
    Load();
    player->SetUnloadOnStop(true);
    EXPECT_EQ(Eval("player:play('halt')"), "true");
    // The section holds a single instruction, 102, and play runs the first frame at once, so the
    // player is halted by the time play returns true.
    EXPECT_EQ(player->GetState(), CZorvMIPZorvAnimationPlayer::kHalted);
    EXPECT_EQ(Eval("player:play('intro')"), "false");
    Frame(16);
    // The halt's stop is reported, and with unload on stop the tree goes with it.
    EXPECT_EQ(events.sent, (std::vector<std::string>{"animation_stop:halt"}));
    EXPECT_EQ(player->GetSubPartCount(), 0u);
    Load();
    // A new load does not lift the halt; the player has to be stopped before it plays again.
    EXPECT_EQ(Eval("player:play('intro')"), "false");
    ASSERT_EQ(Run("player:stop()"), "");
    EXPECT_EQ(Eval("player:play('intro')"), "true");
}

TEST_F(AnimationPlayer, ATimedPlayRepeatsTheDefaultSectionUntilItsTimeRunsOut) {
    Load();
    ASSERT_EQ(Run("player:play_default(2500)"), "");
    EXPECT_EQ(player->GetState(), CZorvMIPZorvAnimationPlayer::kTimed);
    int elapsed = 0;
    int positionsBack = 0;
    // The second condition ends the loop if the stop event never comes.
    while (events.sent.empty() && elapsed < 10000) {
        EXPECT_EQ(Eval("player:get_status()"), "true") << elapsed;
        const float before = Logo()->GetX();
        Frame(100);
        elapsed += 100;
        // The logo goes back from x = 30 to x = 10 just when the section starts over, so this
        // counts the repeats.
        if (before == 30.0f && Logo()->GetX() == 10.0f) ++positionsBack;  // a new run began
    }
    EXPECT_EQ(events.sent, (std::vector<std::string>{"animation_stop:default"}));
    EXPECT_GE(elapsed, 2500);
    // In steps of 100 ms a run gets past its 500 ms wait at 600 at the earliest, so 700 leaves one
    // step to spare.
    EXPECT_LT(elapsed, 2500 + 700);  // the section under way when the time ran out ends it
    EXPECT_GE(positionsBack, 3);
    EXPECT_EQ(Eval("player:get_status()"), "false");
    Frame(1000);
    EXPECT_EQ(events.sent.size(), 1u);
}

TEST_F(AnimationPlayer, SubAnimationsPlayOnceOrLoop) {
    Load();
    ASSERT_EQ(Run("player:play_sub_anim(3)"), "");
    EXPECT_EQ(player->GetState(), CZorvMIPZorvAnimationPlayer::kOnce);
    // A negative argument loops: 20 frames of 100 ms bring no stop event, and the state stays
    // kLooping.
    ASSERT_EQ(Run("player:play_sub_anim(-1)"), "");
    EXPECT_EQ(player->GetState(), CZorvMIPZorvAnimationPlayer::kLooping);
    for (int i = 0; i < 20; ++i) Frame(100);
    EXPECT_TRUE(events.sent.empty());
    EXPECT_EQ(player->GetState(), CZorvMIPZorvAnimationPlayer::kLooping);
}

TEST_F(AnimationPlayer, PausedPlayersHoldAndResumeWakesThem) {
    Load();
    // play has run the first frame before the pause, so the logo is already at x = 10.
    ASSERT_EQ(Run("player:play('default') player:pause()"), "");
    Frame(16);
    // Twice the length of the wait, but time passed while paused does not count towards it.
    Frame(1000);
    EXPECT_FLOAT_EQ(Logo()->GetX(), 10.0f);
    ASSERT_EQ(Run("player:resume()"), "");
    Frame(600);
    EXPECT_FLOAT_EQ(Logo()->GetX(), 30.0f);
    // Only "play" lifts a pause: the default and sub-animation plays select their section, hide the parts
    // and wait; the section's first frame runs at the first update after the resume.
    for (const char* start : {"player:play_default(0)", "player:play_sub_anim(0)"}) {
        ASSERT_EQ(Run(std::string("player:pause() ") + start), "") << start;
        Frame(16);
        Frame(1000);
        // The start has hidden the parts but run no instruction yet, so the logo is out of sight
        // and still at the x = 30 of the play before.
        EXPECT_FALSE(Logo()->IsVisible()) << start;
        EXPECT_FLOAT_EQ(Logo()->GetX(), 30.0f) << start;
        ASSERT_EQ(Run("player:resume()"), "");
        Frame(16);
        EXPECT_TRUE(Logo()->IsVisible()) << start;
        EXPECT_FLOAT_EQ(Logo()->GetX(), 10.0f) << start;
        Frame(600);
        EXPECT_FLOAT_EQ(Logo()->GetX(), 30.0f) << start;
    }
    ASSERT_EQ(Run("player:pause() player:play('default')"), "");
    EXPECT_FLOAT_EQ(Logo()->GetX(), 10.0f) << "play lifts the pause: the first frame runs at once";
    // As after any play, this frame stands for the one play ran itself. The 600 ms after it are
    // what carries the player past the wait.
    Frame(16);
    Frame(600);
    EXPECT_FLOAT_EQ(Logo()->GetX(), 30.0f);
}

TEST_F(AnimationPlayer, SizeIsTheAuthoredSizeTimesTheScale) {
    Load();
    ASSERT_EQ(Run("player:set_width(200)"), "");
    // The authored width is 100, so a width of 200 gives a scale of 200 / 100 = 2.
    EXPECT_FLOAT_EQ(player->GetScaleX(), 2.0f);
    EXPECT_EQ(Eval("player:get_width()"), "200");
    // Each axis is scaled on its own against the authored 100 by 50: x by 50 / 100 = 0.5 and y by
    // 100 / 50 = 2.
    EXPECT_EQ(Run("player:set_size(50, 100)"), "");
    EXPECT_EQ(Eval("table.concat({player:get_size()}, ',')"), "50,100");
    EXPECT_EQ(Eval("player:is_sizing()"), "false");
    // Without an authored size no scale gives a width.
    CZorvMIPZorvAnimationPlayer empty;
    // No file is loaded, so there is no authored width to divide by. The call returns false and
    // the scale stays at 1.
    EXPECT_FALSE(empty.SetWidth(200.0f, 0, CTransitionManager::kNone));
    EXPECT_FLOAT_EQ(empty.GetScaleX(), 1.0f);
}

TEST_F(AnimationPlayer, ThePartLookupForgetsPartsScriptsDeleted) {
    Load();
    CZorvMenuItemPart* logo = Logo();
    ASSERT_NE(logo, nullptr);
    // The part is freed here, so logo must not be used again. The look-up by id has to drop its
    // entry in the same step.
    player->DeleteSubPart(logo);
    EXPECT_EQ(player->FindPartById(kLogo), nullptr);
    // Instructions for it now do nothing (and read nothing freed).
    EXPECT_EQ(Eval("player:play('default')"), "true");
}

TEST(AnimationPlayerTable, RowsAndIdMap) {
    int rows = 0;
    std::set<std::string> names;
    // The table ends at a row without a name. Names also go into a set, so equal counts of rows
    // and names prove that no name appears twice.
    for (; CZorvMIPZorvAnimationPlayer::kLuaMethods[rows].name; ++rows) names.insert(CZorvMIPZorvAnimationPlayer::kLuaMethods[rows].name);
    EXPECT_EQ(rows, 83);
    EXPECT_EQ(names.size(), 83u);
    const CZorvMethodIdMap& map = CZorvMIPZorvAnimationPlayer::GetMethodIdMap();
    const auto nameOf = [&](std::uint32_t id) {
        // The map gives the row of the method for an instruction id; a negative entry means that
        // the id has no method.
        return map[id] < 0 ? std::string("-") : std::string(CZorvMIPZorvAnimationPlayer::kLuaMethods[map[id]].name);
    };
    EXPECT_EQ(nameOf(3), "set_position");
    EXPECT_EQ(nameOf(110), "stop");
    EXPECT_EQ(nameOf(111), "play");
    EXPECT_EQ(nameOf(56), "play_sub_anim");
    // 60 is the wait, which the player carries out itself, so no method stands behind it.
    EXPECT_EQ(nameOf(60), "-");
    PartDescription description;
    CZorvMIPZorvAnimationPlayer player;
    player.GetDescription(description);
    EXPECT_EQ(description.kind, "Part Animation");
    // A player without a file describes itself with the same "none" that get_animation returns.
    EXPECT_EQ(description.detail, "none");
}

}  // namespace
}  // namespace qv_player_test
