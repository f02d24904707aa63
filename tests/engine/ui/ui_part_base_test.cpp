// The part base: defaults and serials, the tree and its ownership, setters with their locks, events,
// the update walk, and anchor links that never dangle.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/services/qv_IContentEventHandler.h"
#include "engine/ui/services/qv_ZorvDisplayInfo.h"
#include "engine/ui/services/qv_ZorvFrameInfo.h"
#include "engine/ui/services/qv_ZorvScreenLayout.h"
#include "tests/support/child_process.h"

namespace {

// Counts its updates and its destruction.
class CountingPart : public CZorvMenuItemPart {
public:
    // The counter is optional and not owned. When given, it must outlive the part, because the
    // destructor writes to it.
    explicit CountingPart(int* deleted = nullptr) : m_deleted(deleted) {}
    ~CountingPart() override {
        if (m_deleted) ++*m_deleted;
    }
    // Counts visits by the update walk. Animations still advance with this override in place,
    // because UpdateTree steps them outside this method.
    void Update(const CZorvFrameInfo&) override { ++updates; }
    int updates = 0;

private:
    int* m_deleted;
};

// The name is copied into a string, so a record stays readable after the sender's pointer has
// gone.
struct Heard {
    CZorvMenuItemPart* part;
    std::string name;
};

// Keeps the sender and name of each event in order of arrival and drops the detail text.
class EventLog : public IContentEventHandler {
public:
    void OnContentEvent(CZorvMenuItemPart* part, const char* name, const char*) override {
        heard.push_back({part, name});
    }
    std::vector<Heard> heard;
};

CZorvFrameInfo Frame(std::uint32_t ms) {
    CZorvFrameInfo frame;
    frame.elapsedMs = ms;
    return frame;
}

// The two parts are built one right after the other, so no other part can take a serial between
// them. The comparisons are exact because the defaults are plain stored values.
TEST(PartBase, ANewPartHasItsDefaultsAndTheNextSerialAsItsId) {
    CountingPart first;
    CountingPart second;
    EXPECT_EQ(first.GetWidth(), 10.0f);
    EXPECT_EQ(first.GetHeight(), 10.0f);
    EXPECT_EQ(first.GetScaleX(), 1.0f);
    EXPECT_EQ(first.GetScaleY(), 1.0f);
    EXPECT_EQ(first.GetColour(), 0xFFFFFFFFu);
    EXPECT_EQ(first.GetBlendMode(), 9);
    EXPECT_EQ(first.GetAnchor(), 0u);
    EXPECT_EQ(first.GetPartId(), static_cast<std::uint32_t>(first.GetSerial()));
    EXPECT_EQ(second.GetSerial(), first.GetSerial() + 1);
    EXPECT_TRUE(first.IsActive());
    EXPECT_EQ(first.GetMaxWidth(), -1.0f);
}

// Serials are counted per process, so the first number can be seen only in a process where no
// other test has made a part.
TEST(PartBase, TheFirstPartOfAProcessIsNumberedOneHundred) {
    qv_test::RunInFreshProcess([] {
        CountingPart part;
        QV_CHILD_CHECK(part.GetSerial() == 100) << "serial " << part.GetSerial();
    });
}

TEST(PartBase, ParentsOwnTheirSubPartsAndDetachedOnesOnlyEscapeDeleteSubParts) {
    // Declared outside the block so that it can still be read after the parent has ended.
    int deleted = 0;
    {
        CountingPart parent;
        // Sub-parts are made with new because the parent deletes them. A part on the stack that
        // was still in the tree would be destroyed twice.
        auto* kept = new CountingPart(&deleted);
        auto* dropped = new CountingPart(&deleted);
        kept->SetDetached(true);
        parent.AddSubPart(kept);
        parent.AddSubPart(dropped);
        parent.DeleteSubParts();
        // Only the part that is not detached has gone; the detached one stays in the list and
        // moves to index 0.
        EXPECT_EQ(deleted, 1);
        ASSERT_EQ(parent.GetSubPartCount(), 1u);
        EXPECT_EQ(parent.GetSubPart(0), kept);
        parent.DeleteSubPart(kept);  // detached: stays
        EXPECT_EQ(parent.GetSubPartCount(), 1u);
    }
    EXPECT_EQ(deleted, 2) << "the parent's end takes the detached child with it";
}

// Ownership follows the tree: the parts still below the root at the end are deleted by it, and a
// removed one belongs to the caller again.
TEST(PartBase, TreeOperationsMoveFindAndRemoveWithoutTouchingOtherParts) {
    CountingPart root;
    auto* a = new CountingPart;
    auto* b = new CountingPart;
    auto* c = new CountingPart;
    root.AddSubPart(a);
    root.AddSubPart(b);
    a->AddSubPart(c);
    EXPECT_EQ(c->GetParentManager(), a);
    EXPECT_EQ(root.FindPart(b->GetPartId()), b);
    EXPECT_EQ(root.FindPart(c->GetPartId()), nullptr) << "only direct sub-parts are searched";
    // The search starts with the part itself, so a part can find its own id.
    EXPECT_EQ(root.FindPart(root.GetPartId()), &root);
    // Two sub-parts take indices 0 and 1; an index past the end gives null.
    EXPECT_EQ(root.GetSubPart(2), nullptr);

    // Moving a grandchild to the front of the root takes it out of its old list.
    root.AddSubPartFront(c);
    EXPECT_EQ(root.GetSubParts(), (std::vector<CZorvMenuItemPart*>{c, a, b}));
    EXPECT_EQ(a->GetSubPartCount(), 0u);
    EXPECT_EQ(c->GetParentManager(), &root);

    // Removing a part that is not in the tree changes nothing, not even the links of the parts searched.
    CountingPart stranger;
    EXPECT_FALSE(root.RemoveSubPart(&stranger));
    EXPECT_EQ(a->GetParentManager(), &root);
    EXPECT_EQ(b->GetParentManager(), &root);
    EXPECT_EQ(root.GetSubPartCount(), 3u);

    // Removal unlinks without deleting, so the test has to delete the part itself.
    EXPECT_TRUE(root.RemoveSubPart(c));
    EXPECT_EQ(c->GetParentManager(), nullptr);
    delete c;
}

// Anchor links do not own, so either end may go first. The first half ends the anchor before the
// part placed against it, the second half ends the placed parts before their target.
TEST(PartBase, AnAnchorPartThatGoesIsForgottenAndSoIsAnAnchoredPart) {
    // Held by pointer so that it can be ended while the part placed against it still lives.
    auto anchor = std::make_unique<CountingPart>();
    CountingPart placed;
    placed.SetAnchorPart(anchor.get());
    EXPECT_EQ(placed.GetAnchorPart(), anchor.get());
    anchor.reset();
    EXPECT_EQ(placed.GetAnchorPart(), nullptr);

    CountingPart target;
    {
        // This part ends while still linked, whereas the next one unlinks itself first. Both ways
        // must leave the target with no pointer to a part that has ended, which matters when the
        // target is destroyed at the end of the test.
        CountingPart gone;
        gone.SetAnchorPart(&target);
        CountingPart other;
        other.SetAnchorPart(&target);
        other.SetAnchorPart(nullptr);
    }
    // The target's end must not reach the parts that left before it.
    target.SetAnchorPart(&target);
    EXPECT_EQ(target.GetAnchorPart(), nullptr) << "a part cannot be placed against itself";
}

// DispatchEventsTree sends what has been marked since the last dispatch, and its second argument
// leaves out the part it is called on.
TEST(PartBase, SizeSettersSendOneResizeOrOnePerFrameWhileAnimating) {
    CountingPart part;
    EventLog log;
    // A value equal to the current one returns false and marks nothing, so the dispatch below
    // stays silent.
    EXPECT_FALSE(part.SetWidth(10.0f, 0, 0)) << "the current width";
    part.DispatchEventsTree(&log, false);
    EXPECT_TRUE(log.heard.empty());

    EXPECT_TRUE(part.SetWidth(20.0f, 0, 0));
    EXPECT_TRUE(part.IsSizeSet());
    part.DispatchEventsTree(&log, false);
    // The first dispatch cleared the mark, so this one must add nothing.
    part.DispatchEventsTree(&log, false);
    ASSERT_EQ(log.heard.size(), 1u);
    EXPECT_EQ(log.heard[0].name, "resize");
    EXPECT_EQ(log.heard[0].part, &part);

    log.heard.clear();
    part.SetWidth(40.0f, 500, CTransitionManager::kLinear);
    int frames = 0;
    // The dispatch comes before the step, so the first event is sent at width 20. The five steps
    // of 100 ms then add 4 each, 24, 28, 32, 36 and 40, and the loop ends as the run does. Each
    // pass sends one resize because the field is still animating.
    while (part.IsAnimating(part.WidthField())) {
        part.DispatchEventsTree(&log, false);
        part.UpdateTree(Frame(100));
        ++frames;
    }
    EXPECT_EQ(frames, 5);
    EXPECT_EQ(log.heard.size(), 5u);
    EXPECT_EQ(part.GetWidth(), 40.0f);

    // The root of an item reports for its sub-parts only.
    log.heard.clear();
    auto* child = new CountingPart;
    part.AddSubPart(child);
    // Both parts have a resize waiting here, but only the child's may arrive, because the root is
    // left out.
    part.SetWidth(1.0f, 0, 0);
    child->SetHeight(3.0f, 0, 0);
    part.DispatchEventsTree(&log, true);
    ASSERT_EQ(log.heard.size(), 1u);
    EXPECT_EQ(log.heard[0].part, child);
}

// Each lock is tested against the defaults: width 10, scale 1, position 0 and rotation 0 must
// survive the refused calls.
TEST(PartBase, LocksStopTheirSettersButNotTheVelocity) {
    CountingPart part;
    // One lock covers both scale and size, and the refused setters return false.
    part.LockSize(true);
    EXPECT_FALSE(part.SetScale(2.0f, 0, 0));
    EXPECT_FALSE(part.SetSize(50.0f, 60.0f, 0, 0));
    EXPECT_EQ(part.GetWidth(), 10.0f);
    EXPECT_EQ(part.GetScaleX(), 1.0f);

    part.LockPosition(true);
    part.SetPosition(5.0f, 5.0f, 0, 0);
    part.Move(5.0f, 5.0f, 0, 0);
    EXPECT_EQ(part.GetX(), 0.0f);
    // For a velocity, a duration of 0 means no end, unlike the setters, where 0 means at once. The
    // position lock is still on: half a second gives 100 * 0.5 = 50 and -50 * 0.5 = -25.
    part.SetVelocity(100.0f, -50.0f, 0);  // units per second, for ever
    part.UpdateTree(Frame(500));
    EXPECT_FLOAT_EQ(part.GetX(), 50.0f);
    EXPECT_FLOAT_EQ(part.GetY(), -25.0f);

    part.LockRotation(true);
    part.SetRotation(90.0f, 0, 0, 0);
    EXPECT_EQ(part.GetRotation(), 0.0f);
}

// The duration is a time and not a speed change: 100 units per second for 2000 ms is 200 units,
// reached in 20 frames of 100 ms. The last frame lands exactly on the end, so the field must no
// longer be animating.
TEST(PartBase, ATimedVelocityMovesItsRateForItsDuration) {
    CountingPart part;
    part.SetVelocity(100.0f, 0.0f, 2000);
    // The y field comes right after the x field, hence the + 1. Its velocity is 0, so no animation
    // is started for it.
    EXPECT_FALSE(part.IsAnimating(part.XField() + 1)) << "a zero axis is left alone";
    for (int frame = 0; frame < 20; ++frame) part.UpdateTree(Frame(100));
    EXPECT_FLOAT_EQ(part.GetX(), 200.0f);
    EXPECT_FALSE(part.IsAnimating(part.XField()));
}

// The result is an unwrapped angle, which may be negative or above 360, so that an animation
// towards it runs the intended way round.
TEST(PartBase, RotationTakesTheShorterWayAndNeverWraps) {
    struct Case {
        float from, to;
        std::int32_t direction;
        float expected;
    };
    // Direction 0 takes the shorter way: 10 to 350 is 340 up or 20 down, so it ends at -10. A tie
    // of 180 goes down, 10 to 190 ending at -170. Direction 1 goes up, so 350 to 10 becomes 370,
    // and -1 goes down, so 350 to 10 is simply 10.
    const Case cases[] = {
        {10.0f, 350.0f, 0, -10.0f}, {10.0f, 190.0f, 0, -170.0f}, {10.0f, 30.0f, 0, 30.0f},
        {10.0f, 350.0f, 1, 350.0f}, {350.0f, 10.0f, 1, 370.0f},  {350.0f, 10.0f, -1, 10.0f},
    };
    for (const Case& c : cases) {
        CountingPart part;
        // Direction 1 is needed to get the literal start angle: from 0, the shorter way to 350
        // would end at -10.
        part.SetRotation(c.from, 1, 0, 0);
        ASSERT_EQ(part.GetRotation(), c.from);
        part.SetRotation(c.to, c.direction, 0, 0);
        EXPECT_EQ(part.GetRotation(), c.expected) << c.from << " to " << c.to << " direction " << c.direction;
    }
    CountingPart part;
    // Rotate adds to the current angle as given, with no choice of way and no wrap at 360: 0 +
    // 370, then 370 - 20.
    part.Rotate(370.0f, 0, 0);
    EXPECT_EQ(part.GetRotation(), 370.0f);
    part.Rotate(-20.0f, 0, 0);
    EXPECT_EQ(part.GetRotation(), 350.0f);
}

// Supplies the display service and one screen layout, the one whose colour substitution the tint
// setters look up. They are taken down in the reverse order.
class TintedPart : public ::testing::Test {
protected:
    void SetUp() override {
        CZorvDisplayInfoService::Acquire();
        qv_ZorvLayouts_Create(1);
    }
    void TearDown() override {
        qv_ZorvLayouts_Clear();
        CZorvDisplayInfoService::Release();
    }
    // Built before SetUp and destroyed after TearDown, as members of a fixture are, so it exists
    // for a moment without the service and the layout.
    CountingPart part;
};

TEST_F(TintedPart, TintsBrightnessAndChannelsPackTheColour) {
    // Channels are kept as floats and cut when packed: 0.5 * 255 = 127.5 becomes 127, which is 7F.
    part.SetTintRGB(1.0f, 0.5f, 0.0f, 0, 0);
    EXPECT_EQ(part.GetColour(), 0xFFFF7F00u);
    // The replacement has 00 in its alpha byte, yet the result below has FF: the substitution
    // changes red, green and blue and leaves the part's alpha alone.
    qv_ZorvLayouts_Get(0)->SetSubstituteColour(0xFFFF7F00u, 0x00102030u);
    part.SetTintRGB(1.0f, 0.5f, 0.0f, 0, 0);
    EXPECT_EQ(part.GetColour(), 0xFF102030u) << "screen 0's substitution";

    part.SetTintChannel(3, 0.0f, 0, 0);
    EXPECT_EQ(part.GetColour(), 0xFF102030u) << "no such channel";
    // Channel 1 is green. Red 10 and blue 30 stay as the substitution left them, so the replaced
    // colour was written back to the channels and not just to the packed value.
    part.SetTintChannel(1, 1.0f, 0, 0);
    EXPECT_EQ(part.GetColour(), 0xFF10FF30u);

    // Brightness is an offset from full white that sets red, green and blue alike, whatever tint
    // was there: 255 * (1 - 0.25) = 191.25, packed as 191 or BF. Above white it is held at 255.
    part.SetBrightness(-0.25f, 0, 0);
    EXPECT_FLOAT_EQ(part.GetRed(), 191.25f);
    EXPECT_EQ(part.GetColour(), 0xFFBFBFBFu);
    part.SetBrightness(2.0f, 0, 0);
    EXPECT_EQ(part.GetColour(), 0xFFFFFFFFu);

    // Animated, the packed colour follows each step of the walk.
    part.SetAlpha(0.0f, 100, CTransitionManager::kLinear);
    EXPECT_EQ(part.GetColour() >> 24, 0xFFu);
    part.UpdateTree(Frame(50));
    EXPECT_EQ(part.GetColour() >> 24, 127u);
    part.UpdateTree(Frame(50));
    EXPECT_EQ(part.GetColour() >> 24, 0u);
}

TEST(PartBase, TheUpdateWalkVisitsOnlyMarkedSubtreesAndPausesHiddenOnesWhenAsked) {
    CountingPart root;
    auto* idle = new CountingPart;
    root.AddSubPart(idle);
    root.UpdateTree(Frame(16));
    EXPECT_EQ(idle->updates, 1) << "a new sub-part is visited once";
    root.UpdateTree(Frame(16));
    // The root was visited in the first walk only, so an idle tree costs no further Update calls.
    EXPECT_EQ(root.updates, 1) << "nothing runs and nothing marked it";
    EXPECT_EQ(idle->updates, 1);

    struct Case {
        std::uint32_t flags;
        bool running;
    };
    // The same hidden tree is run with and without the pause flag. With it the child's animation
    // stands still; without it, being hidden makes no difference.
    for (const Case c : {Case{kPartFlag_PauseHidden, false}, Case{0u, true}}) {
        CountingPart hidden;
        auto* child = new CountingPart;
        hidden.AddSubPart(child);
        hidden.SetFlags(c.flags);
        hidden.SetVisible(false);
        child->SetPositionX(100.0f, 1000, CTransitionManager::kLinear);
        // Half of a 1000 ms run to 100 gives x 50 exactly, so equality with 50 tells whether the
        // animation ran.
        hidden.UpdateTree(Frame(500));
        EXPECT_EQ(child->GetX() == 50.0f, c.running) << "flags " << c.flags << ": x " << child->GetX();
    }
}

}  // namespace

namespace {

// Logs which part each walk reached, and answers "handled" where told to.
class WalkPart : public CZorvMenuItemPart {
public:
    // All parts write to one log, which is what shows the order between them. The log is not owned
    // and must outlive the parts.
    WalkPart(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {}
    bool HandleGlobalInput(CZorvInput*) override { return Note("global"); }
    bool HandleInput(CZorvInput*) override { return Note("input"); }
    bool HandlePointer(float, float, CZorvInput*) override { return Note("pointer"); }
    void OnFocusChanged(bool) override { Note("focus"); }
    void Refresh() override { Note("refresh"); }
    // The base call has to stay: it passes the capture on to the sub-parts, and without it the
    // walk would end at the first part.
    void SetPointerCaptured(bool captured) override {
        Note("captured");
        CZorvMenuItemPart::SetPointerCaptured(captured);
    }
    bool handles = false;

private:
    // Logs before answering, so the part that handles the input appears in the log as well.
    bool Note(const char* what) {
        m_log->push_back(m_name + ":" + what);
        return handles;
    }
    std::string m_name;
    std::vector<std::string>* m_log;
};

// One tree serves for all walks: the root has a and b, and a has a1. The walks get a null input,
// which works because the overrides here do not look at it.
TEST(PartWalks, EachWalkVisitsInItsOrderAndHonoursTheFlags) {
    std::vector<std::string> log;
    WalkPart root("root", &log);
    auto* a = new WalkPart("a", &log);
    auto* b = new WalkPart("b", &log);
    auto* a1 = new WalkPart("a1", &log);
    root.AddSubPart(a);
    root.AddSubPart(b);
    a->AddSubPart(a1);

    // Without the flags the input walks visit nothing, while the pointer capture goes down.
    EXPECT_FALSE(root.GlobalInputTree(nullptr));
    EXPECT_TRUE(log.empty());
    root.SetPointerCaptured(true);
    EXPECT_EQ(log, (std::vector<std::string>{"root:captured", "a:captured", "a1:captured", "b:captured"}));

    // It is the parent's flags that let a walk go down. b gets none and is still visited, because
    // the root's flags cover its direct sub-parts.
    root.SetFlags(kPartFlags_ItemRoot);
    a->SetFlags(kPartFlag_InputToSubParts | kPartFlag_FocusToSubParts);
    struct Case {
        const char* what;
        std::function<void()> walk;
        std::vector<std::string> order;
    };
    // The root itself is missing from the input and pointer walks but present in the focus and
    // refresh walks. The last case differs from the capture check above only in the flags: now
    // that the root takes input, the capture stays with it.
    const Case cases[] = {
        {"global input: depth first, each part after its sub-parts", [&] { root.GlobalInputTree(nullptr); },
         {"a1:global", "a:global", "b:global"}},
        {"focused input", [&] { root.FocusedInputTree(nullptr); }, {"a1:input", "a:input", "b:input"}},
        {"pointer: the top part first", [&] { root.PointerTree(0, 0, nullptr); },
         {"b:pointer", "a1:pointer", "a:pointer"}},
        {"focus: sub-parts, then the part", [&] { root.FocusTree(true); },
         {"a1:focus", "a:focus", "b:focus", "root:focus"}},
        {"refresh: the part, then its sub-parts", [&] { root.RefreshTree(); },
         {"root:refresh", "a:refresh", "a1:refresh", "b:refresh"}},
        {"capture stops at an input-taking parent", [&] { root.SetPointerCaptured(false); }, {"root:captured"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        c.walk();
        EXPECT_EQ(log, c.order);
    }

    // The first part that handles ends the walk.
    log.clear();
    // a1 comes first in this walk, so once it handles the input neither a nor b is asked.
    a1->handles = true;
    EXPECT_TRUE(root.GlobalInputTree(nullptr));
    EXPECT_EQ(log, std::vector<std::string>{"a1:global"});
}

}  // namespace
