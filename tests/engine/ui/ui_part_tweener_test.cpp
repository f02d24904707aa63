// The animation tweener part: loading builds the set-up block's parts and runs "default" to its first
// wait; sections become keyframe tracks (absolute, relative and multiplied tints); playing resumes each
// track from the sub-part's current value and reports "animation_stop" once every track arrived; the
// replay rules, the size as a scale, a failed load and a sub-part that scripts removed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/ui/parts/qv_ZorvMIPAnimation.h"
#include "engine/ui/parts/qv_ZorvMIPCustomContainer.h"
#include "engine/ui/parts/qv_ZorvMIPDataPlayer.h"
#include "engine/ui/parts/qv_ZorvMIPFrame.h"
#include "engine/ui/parts/qv_ZorvMIPGraphic.h"
#include "engine/ui/parts/qv_ZorvMIPText.h"
#include "engine/ui/parts/qv_ZorvMIPZorvAnimationPlayer.h"
#include "engine/ui/parts/qv_ZorvMIPZorvAnimationTweener.h"
#include "engine/ui/parts/qv_ZorvTweenData.h"
#include "engine/ui/services/qv_IContentEventHandler.h"
#include "engine/ui/services/qv_ZorvAnimationData.h"
#include "engine/ui/services/qv_ZorvFrameInfo.h"
#include "support/temp_folder.h"
#include "tests/engine/scripting/lua_test_support.h"
#include "tools/datagen/qv_MenuAnimWriter.h"

namespace qv_tweener_test {
namespace {

using W = qvMenuAnimWriter;

class Events : public IContentEventHandler {
public:
    void OnContentEvent(CZorvMenuItemPart*, const char* name, const char* detail) override {
        if (std::string(name) != "resize") sent.push_back(std::string(name) + ":" + (detail ? detail : "(null)"));
    }
    std::vector<std::string> sent;
};

// Opcodes the files use.
enum : std::uint8_t {
    kSetAuthoredSize = 1,
    kSetPosition = 3,
    kMoveX = 13,
    kSetPositionX = 17,
    kSetAlpha = 46,
    kWait = 60,
    kCreateAnimation = 70,
    kCreateGraphic = 80,
    kCreateFrame = 88,
    kSetBrightness = 85,
    kSetTint = 86,
    kContentEnd = 100,
    kTimelineEnd = 101,
    kCreatePart = 116,
};
constexpr float kLinear = 1.0f;

// Part ids.
constexpr std::uint8_t kGlow = 5;
constexpr std::uint8_t kSlider = 6;
constexpr std::uint8_t kLabel = 7;
constexpr std::uint8_t kFlip = 8;
constexpr std::uint8_t kBox = 9;
constexpr std::uint8_t kNothing = 10;

// A timed instruction: the values, the seconds and the transition kind.
W::Arg N(float v) { return W::Number(v); }

class Tweener : public qv_luatest::LuaTest {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_ZorvAnimData_Acquire();
        CZorvMIPZorvAnimationTweener::Register(L());
        CZorvMIPGraphic::Register(L());
        CZorvMIPText::Register(L());
        file = folder.Path() + "/tween.bin";
        W w;
        // 0 default, 1 fade, 2 slide, 3 tint, 4 still (no timed keyframes)
        w.Strings({"default", "fade", "slide", "tint", "still"});
        w.NamedParts({{"glow", kGlow}, {"slider", kSlider}});
        w.Section(W::kSetupSection)
            .Op(kSetAuthoredSize, 0, {N(400), N(400)})
            .Op(kCreateGraphic, kGlow)
            .Op(kCreateGraphic, kSlider)
            .Op(kCreatePart, kLabel, {N(2)})
            .Op(kCreatePart, kNothing, {N(3)})  // no such kind: nothing
            .Op(kCreateAnimation, kFlip)
            .Op(kCreateFrame, kBox)
            .Op(kContentEnd, 0);
        // "default" runs at load up to its wait: the slider is placed, the glow's alpha is not set.
        w.SectionOf(0)
            .Op(kSetPosition, kSlider, {N(20), N(30)})
            .Op(kWait, 0, {N(1)})
            .Op(kSetAlpha, kGlow, {N(9)})
            .Op(kTimelineEnd, 0);
        w.SectionOf(1)
            .Op(kSetAlpha, kGlow, {N(0)})
            .Op(kSetAlpha, kGlow, {N(255), N(0.5f), N(kLinear)}, true)
            .Op(kTimelineEnd, 0);
        w.SectionOf(2)
            .Op(kSetPositionX, kSlider, {N(100), N(1), N(kLinear)}, true)
            .Op(kSetPositionX, kSlider, {N(200), N(1), N(kLinear)}, true)
            .Op(kMoveX, kSlider, {N(-50), N(1), N(kLinear)}, true)
            .Op(kTimelineEnd, 0);
        w.SectionOf(3)
            .Op(kSetTint, kGlow, {N(4), N(0.5f), N(0.5f), N(0.5f), N(1), N(kLinear)}, true)
            .Op(kSetBrightness, kGlow, {N(0.3f), N(1), N(kLinear)}, true)
            .Op(kSetBrightness, kGlow, {N(-0.25f), N(1), N(kLinear)}, true)
            .Op(kSetTint, kGlow, {N(1), N(0.5f)})  // untimed: the green start only
            .Op(kTimelineEnd, 0);
        w.SectionOf(4).Op(kSetAlpha, kGlow, {N(3)}).Op(kTimelineEnd, 0);
        // A section whose name index lies past the strings: unnamed, and built all the same.
        w.Section(W::kStringKey | 60).Op(kSetAlpha, kGlow, {N(1), N(1), N(kLinear)}, true).Op(kTimelineEnd, 0);
        qv_test::WriteBytes(file, w.Finish());
        root.AddSubPart(tweener);
        CZorvMIPZorvAnimationTweener::Push(L(), tweener);
        lua_setglobal(L(), "tweener");
        lua_pushstring(L(), file.c_str());
        lua_setglobal(L(), "tween_file");
    }
    void TearDown() override {
        root.DeleteSubParts();
        qv_ZorvAnimData_Release();
    }
    void Frame(std::uint32_t ms) {
        CZorvFrameInfo info;
        info.elapsedMs = ms;
        root.UpdateTree(info);
        root.DispatchEventsTree(&events, true);
    }
    void Frames(int count, std::uint32_t ms) {
        for (int i = 0; i < count; ++i) Frame(ms);
    }
    void Load() { ASSERT_EQ(Run("tweener:load(tween_file)"), ""); }
    CZorvMenuItemPart* Part(std::uint8_t id) { return tweener->FindPartById(id); }
    const CTweenTrack* Track(const char* section, std::uint8_t part, TweenTarget target) {
        const std::uint32_t id = tweener->GetDataPlayer()->FindSectionLabel(section);
        auto* tween = const_cast<CTweenAnimation*>(tweener->GetTweenData());
        const CTweenSection* found = tween ? tween->Find(id) : nullptr;
        const CTweenPartTracks* tracks = found ? found->Find(part) : nullptr;
        return tracks ? tracks->Find(target) : nullptr;
    }

    qv_test::TempFolder folder;
    std::string file;
    CZorvMenuItemPart root;
    CZorvMIPZorvAnimationTweener* tweener = new CZorvMIPZorvAnimationTweener;  // owned by root
    Events events;
};

TEST_F(Tweener, LoadingBuildsTheSetUpPartsAndRunsDefaultToItsFirstWait) {
    Load();
    std::vector<std::uint32_t> ids;
    for (CZorvMenuItemPart* part : tweener->GetSubParts()) ids.push_back(part->GetPartId());
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{kGlow, kSlider, kLabel, kFlip, kBox})) << "create_part 3 makes nothing";
    EXPECT_NE(dynamic_cast<CZorvMIPGraphic*>(Part(kGlow)), nullptr);
    EXPECT_NE(dynamic_cast<CZorvMIPText*>(Part(kLabel)), nullptr) << "create_part 2 is a text part";
    EXPECT_NE(dynamic_cast<CZorvMIPAnimation*>(Part(kFlip)), nullptr);
    EXPECT_NE(dynamic_cast<CZorvMIPFrame*>(Part(kBox)), nullptr);
    EXPECT_FLOAT_EQ(Part(kSlider)->GetX(), 20.0f);
    EXPECT_FLOAT_EQ(Part(kGlow)->GetAlpha(), 255.0f) << "after the wait: not run";
    EXPECT_EQ(Eval("tweener:get_animation()"), file);
    EXPECT_EQ(Eval("tweener:get_section()"), "default") << "before any play: section index 0";
    EXPECT_EQ(Eval("tweener:get_authored_size()"), "400");
    EXPECT_EQ(Eval("tweener:query_section('FADE')"), "true");
    EXPECT_EQ(Eval("tweener:query_section('nope')"), "false");
    EXPECT_EQ(Eval("tweener:get_part_by_name('slider'):get_part_id()"), "6");
    EXPECT_EQ(Eval("#tweener:get_all_parts_by_name_recursive('glow')"), "1");
}

TEST_F(Tweener, SectionsBecomeKeyframesFromTheirTimedInstructions) {
    Load();
    struct Case {
        const char* section;
        std::uint8_t part;
        TweenTarget target;
        std::vector<CTweenKey> keys;
    };
    const Case cases[] = {
        // The untimed alpha is the start of the timed one.
        {"fade", kGlow, twnr_alpha, {{0, 255, 500, 1}}},
        // Without an untimed value first, a track starts at 1; a relative move counts from the last end.
        {"slide", kSlider, twnr_position_x, {{1, 100, 1000, 1}, {100, 200, 1000, 1}, {200, 150, 1000, 1}}},
        // Tints multiply; brightening leaves them, darkening by 0.25 scales them by 0.75.
        {"tint", kGlow, twnr_tint_red, {{1, 0.5f, 1000, 1}, {0.5f, 0.5f, 1000, 1}, {0.5f, 0.375f, 1000, 1}}},
        {"tint", kGlow, twnr_tint_blue, {{1, 0.5f, 1000, 1}, {0.5f, 0.5f, 1000, 1}, {0.5f, 0.375f, 1000, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        const CTweenTrack* track = Track(c.section, c.part, c.target);
        ASSERT_NE(track, nullptr);
        ASSERT_EQ(track->Keys().size(), c.keys.size());
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            EXPECT_FLOAT_EQ(track->Keys()[i].start, c.keys[i].start) << i;
            EXPECT_FLOAT_EQ(track->Keys()[i].end, c.keys[i].end) << i;
            EXPECT_EQ(track->Keys()[i].durationMs, c.keys[i].durationMs) << i;
            EXPECT_EQ(track->Keys()[i].kind, c.keys[i].kind) << i;
        }
    }
    EXPECT_EQ(Track("still", kGlow, twnr_alpha), nullptr) << "untimed values give no keyframes";
    // The section past the names is kept, without a name.
    const auto& sections = tweener->GetTweenData()->Sections();
    const auto unnamed = sections.find(W::kStringKey | 60);
    ASSERT_NE(unnamed, sections.end());
    EXPECT_EQ(unnamed->second->GetName(), "");
}

TEST_F(Tweener, PlayResumesFromTheCurrentValueAndStopsOnArrival) {
    Load();
    CZorvMenuItemPart* glow = Part(kGlow);
    glow->SetAlpha(127.5f, 0, CTransitionManager::kNone);
    ASSERT_EQ(Run("tweener:play('fade')"), "");
    // Half way from 0 to 255: a quarter second is left.
    Frame(125);
    EXPECT_NEAR(glow->GetAlpha(), 191.25f, 0.5f);
    Frame(125);
    EXPECT_FLOAT_EQ(glow->GetAlpha(), 255.0f);
    Frames(2, 16);
    EXPECT_EQ(events.sent, (std::vector<std::string>{"animation_stop:fade"}));
    EXPECT_EQ(tweener->GetCurrentSection(), nullptr);
    Frames(3, 16);
    EXPECT_EQ(events.sent.size(), 1u) << "one stop only";
}

TEST_F(Tweener, ATrackResumesAtTheKeyframeWhoseRangeHoldsTheValue) {
    Load();
    CZorvMenuItemPart* slider = Part(kSlider);
    slider->SetPositionX(150, 0, CTransitionManager::kNone);
    tweener->PlaySection("slide");
    const CTweenTrack* track = Track("slide", kSlider, twnr_position_x);
    EXPECT_EQ(track->GetIndex(), 1u) << "150 lies in 100 -> 200";
    Frame(250);
    EXPECT_NEAR(slider->GetX(), 175.0f, 0.01f) << "half the keyframe's second for the half left";
    Frame(250);
    EXPECT_FLOAT_EQ(slider->GetX(), 200.0f);
    Frame(16);  // arrival moves to the relative keyframe
    EXPECT_EQ(track->GetIndex(), 2u);
    Frame(500);
    EXPECT_NEAR(slider->GetX(), 200.0f - 50.0f * 0.516f, 0.01f) << "the arrival's frame counts";
}

TEST_F(Tweener, TheSectionPlayingIsNotRestartedButAFinishedOneIs) {
    Load();
    CZorvMenuItemPart* glow = Part(kGlow);
    glow->SetAlpha(0, 0, CTransitionManager::kNone);
    tweener->PlaySection("fade");
    Frame(250);
    const float halfway = glow->GetAlpha();
    tweener->PlaySection("fade");  // playing: nothing
    Frame(250);
    EXPECT_FLOAT_EQ(glow->GetAlpha(), 255.0f) << "the first run went on to its end: " << halfway;
    Frames(2, 16);
    ASSERT_EQ(events.sent.size(), 1u);
    glow->SetAlpha(0, 0, CTransitionManager::kNone);
    tweener->PlaySection("fade");
    EXPECT_NE(tweener->GetCurrentSection(), nullptr);
    Frame(250);
    EXPECT_NEAR(glow->GetAlpha(), 127.5f, 0.5f) << "started again";
    // A section without timed keyframes, and one the file lacks falling back to "default" (untimed), do
    // nothing.
    tweener->PlaySection("still");
    tweener->PlaySection("nothing-like-it");
    EXPECT_EQ(tweener->GetSectionName(), std::string("fade"));
}

TEST_F(Tweener, TintKeyframesApplyTheirEndsAsBytes) {
    Load();
    CZorvMenuItemPart* glow = Part(kGlow);
    tweener->PlaySection("tint");
    Frame(1000);
    EXPECT_NEAR(glow->GetRed(), 127.5f, 0.01f);
    EXPECT_NEAR(glow->GetBlue(), 127.5f, 0.01f);
    Frames(3, 1000);
    EXPECT_NEAR(glow->GetRed(), 0.375f * 255.0f, 0.5f);
    Frames(3, 16);
    EXPECT_EQ(events.sent, (std::vector<std::string>{"animation_stop:tint"}));
}

TEST_F(Tweener, SetSizeSetsTheScaleOfTheAuthoredSize) {
    // Without an authored size the scale stays (no division by zero).
    ASSERT_EQ(Run("tweener:set_size(200, 100)"), "");
    EXPECT_FLOAT_EQ(tweener->GetScaleX(), 1.0f);
    Load();
    ASSERT_EQ(Run("tweener:set_size(200, 100)"), "");
    EXPECT_FLOAT_EQ(tweener->GetScaleX(), 0.5f);
    EXPECT_FLOAT_EQ(tweener->GetScaleY(), 0.25f);
    EXPECT_EQ(Eval("select(2, tweener:get_size())"), "400") << "the size stays the authored one";
    tweener->LockSize(true);
    ASSERT_EQ(Run("tweener:set_size(400, 400)"), "");
    EXPECT_FLOAT_EQ(tweener->GetScaleX(), 0.5f) << "locked";
}

TEST_F(Tweener, AFailedLoadLeavesNothing) {
    Load();
    tweener->PlaySection("fade");
    EXPECT_EQ(Run("tweener:load('missing.anim')"), qv_luatest::RaisedInTest("Could not load missing.anim"));
    EXPECT_EQ(tweener->GetSubPartCount(), 0u);
    EXPECT_EQ(tweener->GetTweenData(), nullptr);
    EXPECT_EQ(tweener->GetCurrentSection(), nullptr);
    EXPECT_EQ(Eval("tweener:get_animation()"), "none");
    EXPECT_EQ(Eval("tweener:get_section()"), "none");
    tweener->PlaySection("fade");  // nothing to play
    Frame(16);
    EXPECT_TRUE(events.sent.empty());
}

TEST_F(Tweener, ASubPartRemovedByAScriptIsNoLongerFound) {
    Load();
    ASSERT_NE(Part(kGlow), nullptr);  // cached now
    tweener->DeleteSubPart(Part(kGlow));
    // A new part under the same id is found, not the deleted one (AddressSanitizer catches a stale read).
    auto* other = new CZorvMIPGraphic;
    other->SetPartId(kGlow);
    tweener->AddSubPart(other);
    EXPECT_EQ(Part(kGlow), other);
    EXPECT_EQ(Eval("tweener:get_part_by_name('glow') ~= nil"), "true");
    tweener->DeleteSubPart(other);
    EXPECT_EQ(Part(kGlow), nullptr);
    tweener->PlaySection("fade");
    Frame(16);
    EXPECT_EQ(events.sent, (std::vector<std::string>{"animation_stop:fade"})) << "no part: nothing left to play";
}

}  // namespace
}  // namespace qv_tweener_test
