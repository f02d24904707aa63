// The custom container part: what it hands its content (draw transform, size, alpha and target; pointer
// points in its own space; input), the events a content posts, set_content and get_content through the
// content's own script class, a content that goes while attached, and set_centred.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/ui/parts/qv_ZorvMIPCustomContainer.h"
#include "engine/ui/services/qv_IContentEventHandler.h"
#include "engine/ui/services/qv_ZorvFrameInfo.h"
#include "tests/engine/scripting/lua_test_support.h"

namespace qv_custom_test {
namespace {

// Keeps the arguments of the latest call to each method and counts the calls, so the tests can see
// exactly what the container passes on. Draw, pointer and update have separate counters because
// some tests must prove that a call did not happen.
class TestContent : public IZorvMIPCustom<TestContent> {
public:
    static constexpr const char* kLuaClassName = "TestCustomContent";
    // The tests make the object in C++ and hand it to Lua with Push.
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<TestContent> kLuaMethods[];

    ~TestContent() override = default;
    void Update() override { ++updates; }
    void Draw(const qvM23& t, float w, float h, std::uint8_t a, qvImage* target) override {
        transform = t;
        width = w;
        height = h;
        alpha = a;
        drawTarget = target;
        ++draws;
    }
    // The answer is settable so that a test can show the container returns the content's own
    // result instead of a fixed one.
    bool HandleInput(IZorvInput* input) override {
        lastInput = input;
        return answer;
    }
    bool HandlePointer(float x, float y, IZorvInput*) override {
        pointer = {x, y};
        ++pointers;
        return answer;
    }
    // Posting hands over pointers into strings that are destroyed on the next line, so PostEvent
    // has to copy each name. A container that kept the pointers would read freed memory when it
    // sends.
    void DispatchEvents(IZorvContentEventHandler& events) override {
        for (const std::string& name : toPost) events.PostEvent(name.c_str());
        toPost.clear();  // the copies are gone before the container sends them
    }

    int updates = 0, draws = 0, pointers = 0;
    qvM23 transform{};
    float width = 0, height = 0;
    std::uint8_t alpha = 0;
    qvImage* drawTarget = nullptr;
    IZorvInput* lastInput = nullptr;
    // Starts at a point that no test expects, so a call that did not arrive cannot pass for one
    // that did.
    qvV2 pointer{-1, -1};
    bool answer = true;
    std::vector<std::string> toPost;
};
// The script class has no methods of its own; the null row is the end mark that method tables
// need.
const QV::LuaClassMethod<TestContent> TestContent::kLuaMethods[] = {{nullptr, nullptr}};

// Joins name and detail with a colon, so "resize:" means a resize with an empty detail.
class Events : public IContentEventHandler {
public:
    void OnContentEvent(CZorvMenuItemPart*, const char* name, const char* detail) override {
        sent.push_back(std::string(name) + ":" + detail);
    }
    std::vector<std::string> sent;
};

class CustomContainer : public qv_luatest::LuaTest {
protected:
    // Both script classes are registered before an object of either is pushed. Lua gets the
    // addresses of the fixture's own objects, and the fixture goes on owning them.
    CustomContainer() {
        CZorvMIPCustomContainer::Register(L());
        TestContent::RegisterCustomClass(L());
        CZorvMIPCustomContainer::Push(L(), &container);
        lua_setglobal(L(), "box");
        TestContent::Push(L(), content.get());
        lua_setglobal(L(), "content");
    }
    // Held by pointer so that a test can end the content while it is still attached. Declared
    // before the container, so at the end of a test the container goes first.
    std::unique_ptr<TestContent> content = std::make_unique<TestContent>();
    CZorvMIPCustomContainer container;
    Events events;
};

TEST_F(CustomContainer, WithoutContentNothingIsDrawnOrAnsweredAndOnlyResizeIsSent) {
    // The size must differ from the default of 10 by 10, or no resize would be marked.
    container.SetSize(20.0f, 20.0f, 0, CTransitionManager::kNone);
    CZorvFrameInfo frame;
    container.Update(frame);
    container.Draw(CZorvDrawState());
    EXPECT_FALSE(container.HandleInput(nullptr));
    EXPECT_FALSE(container.HandlePointer(1.0f, 1.0f, nullptr));
    container.DispatchEvents(&events);
    EXPECT_EQ(events.sent, (std::vector<std::string>{"resize:"}));
    EXPECT_EQ(Eval("box:get_content()"), "nil");
    PartDescription description;
    container.GetDescription(description);
    EXPECT_EQ(description.kind, "Part Custom Container");
}

// Each rejected value is passed while a content is attached, so the null result shows that the old
// content was dropped and not just that the new one was refused.
TEST_F(CustomContainer, ContentIsSetByItsScriptObjectAndAnythingElseLeavesNone) {
    ASSERT_EQ(Run("box:set_content(content)"), "");
    EXPECT_EQ(container.GetContent(), content.get());
    // The script gets back the very object it passed in, not a second wrapper that compares as
    // different.
    EXPECT_EQ(Eval("box:get_content() == content"), "true");
    ASSERT_EQ(Run("box:set_content({})"), "");
    EXPECT_EQ(container.GetContent(), nullptr);
    ASSERT_EQ(Run("box:set_content(content) box:set_content(box)"), "");  // a part is no content
    EXPECT_EQ(container.GetContent(), nullptr);
    ASSERT_EQ(Run("box:set_content(content) box:set_content(nil)"), "");
    EXPECT_EQ(container.GetContent(), nullptr);
}

TEST_F(CustomContainer, TheContentDrawsWithThePartsTransformSizeAndAlpha) {
    container.SetContent(content.get());
    container.SetSize(40.0f, 30.0f, 0, CTransitionManager::kNone);
    CZorvDrawState state;
    // The two transforms get different x shifts, 7 and 3, so the value the content receives tells
    // which one was used.
    state.screenTransform.m[2][0] = 7.0f;
    state.targetTransform.m[2][0] = 3.0f;
    // The alpha handed on is the top byte of the state's colour, here 0x40.
    state.colour = 0x40FFFFFFu;
    container.Draw(state);
    EXPECT_FLOAT_EQ(content->transform.m[2][0], 7.0f);
    EXPECT_FLOAT_EQ(content->width, 40.0f);
    EXPECT_FLOAT_EQ(content->height, 30.0f);
    EXPECT_EQ(content->alpha, 0x40);
    EXPECT_EQ(content->drawTarget, nullptr);
    // During a mask pass: the target transform and the target.
    auto* target = reinterpret_cast<qvImage*>(&state);
    state.offscreenTarget = target;
    container.Draw(state);
    EXPECT_FLOAT_EQ(content->transform.m[2][0], 3.0f);
    EXPECT_EQ(content->drawTarget, target);
    CZorvFrameInfo frame;
    container.Update(frame);
    EXPECT_EQ(content->updates, 1);
}

TEST_F(CustomContainer, PointersArriveInThePartsOwnSpace) {
    container.SetContent(content.get());
    // The container maps pointers with the transform held in its draw state. The test writes it
    // directly, so no render is needed first.
    qvM23& screen = container.GetDrawState().screenTransform;
    screen.m[0][0] = 2.0f;
    screen.m[1][1] = 2.0f;
    screen.m[2][0] = 100.0f;
    screen.m[2][1] = 50.0f;
    // The inverse takes off the shift and then the scale: (120 - 100) / 2 = 10 and (70 - 50) / 2 =
    // 10.
    EXPECT_TRUE(container.HandlePointer(120.0f, 70.0f, nullptr));
    EXPECT_FLOAT_EQ(content->pointer.x, 10.0f);
    EXPECT_FLOAT_EQ(content->pointer.y, 10.0f);
    content->answer = false;
    EXPECT_FALSE(container.HandlePointer(120.0f, 70.0f, nullptr));
    EXPECT_FALSE(container.HandleInput(nullptr));
    // A collapsed transform has no local point: the content is not asked.
    screen.m[0][0] = 0.0f;
    const int asked = content->pointers;
    EXPECT_FALSE(container.HandlePointer(120.0f, 70.0f, nullptr));
    EXPECT_EQ(content->pointers, asked);
}

// One dispatch both collects the names from the content and sends them on, in the order posted.
// The second dispatch shows that neither side kept them.
TEST_F(CustomContainer, PostedEventsReachTheItemInTheSameDispatchOnce) {
    container.SetContent(content.get());
    content->toPost = {"CMiniMapCustomPart_event_one", "second"};
    container.DispatchEvents(&events);
    EXPECT_EQ(events.sent, (std::vector<std::string>{"CMiniMapCustomPart_event_one:", "second:"}));
    events.sent.clear();
    container.DispatchEvents(&events);
    EXPECT_TRUE(events.sent.empty());
}

// The link has to be cleared from both ends. A content may sit in several containers, so its end
// must reach all of them and not just the latest one.
TEST_F(CustomContainer, AContentThatGoesLeavesItsContainersEmpty) {
    CZorvMIPCustomContainer other;
    container.SetContent(content.get());
    other.SetContent(content.get());
    content.reset();
    EXPECT_EQ(container.GetContent(), nullptr);
    EXPECT_EQ(other.GetContent(), nullptr);
    // Drawing after the content has gone must take the same path as a container that never had
    // one.
    container.Draw(CZorvDrawState());
    // And a container that goes first is forgotten by its content.
    auto kept = std::make_unique<TestContent>();
    {
        CZorvMIPCustomContainer brief;
        brief.SetContent(kept.get());
    }
    kept.reset();  // must not touch the container that went
}

// The origin becomes half the size: 64 by 32 gives 32 and 16. The lock holds back only the move,
// so size and origin change while x stays at 5.
TEST_F(CustomContainer, CentringSetsSizeAndOriginAndMovesUnlessLocked) {
    container.SetPosition(5.0f, 6.0f, 0, CTransitionManager::kNone);
    container.LockPosition(true);
    ASSERT_EQ(Run("box:set_centred(64, 32)"), "");
    EXPECT_FLOAT_EQ(container.GetWidth(), 64.0f);
    EXPECT_FLOAT_EQ(container.GetHeight(), 32.0f);
    EXPECT_FLOAT_EQ(container.GetOriginX(), 32.0f);
    EXPECT_FLOAT_EQ(container.GetOriginY(), 16.0f);
    EXPECT_FLOAT_EQ(container.GetX(), 5.0f);
    container.LockPosition(false);
    // Unlocked, the position is set equal to the new origin, 5 and 10, which puts the top left
    // corner on the parent's origin. The old x was 5 as well, so it is the y, going from 6 to 10,
    // that proves the move.
    ASSERT_EQ(Run("box:set_centred(10, 20)"), "");
    EXPECT_FLOAT_EQ(container.GetX(), 5.0f);
    EXPECT_FLOAT_EQ(container.GetY(), 10.0f);
}

// The loop counts rows up to the null name. The set drops repeats, so equal counts mean that no
// script name is listed twice.
TEST(CustomContainerTable, RowsAndIdMap) {
    int rows = 0;
    std::set<std::string> names;
    for (; CZorvMIPCustomContainer::kLuaMethods[rows].name; ++rows) names.insert(CZorvMIPCustomContainer::kLuaMethods[rows].name);
    EXPECT_EQ(rows, 64);
    EXPECT_EQ(names.size(), 64u);
    // Maps a method id to its row in the table, or to -1 where the class lacks that method, so a
    // value has to be checked before it is used as an index.
    const CZorvMethodIdMap& map = CZorvMIPCustomContainer::GetMethodIdMap();
    EXPECT_STREQ(CZorvMIPCustomContainer::kLuaMethods[map[46]].name, "set_alpha");
    EXPECT_EQ(map[45], -1);  // no colour channels
}

}  // namespace
}  // namespace qv_custom_test
