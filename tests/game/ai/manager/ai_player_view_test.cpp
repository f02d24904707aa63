// The AI's test of whether a local player sees a point: inside the view volume of the player's viewport
// (each plane moved out by the margin) and within range of its camera.
#include <gtest/gtest.h>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "game/ai/manager/AIPlayerView.h"

namespace {

// A 1280 x 720 view through a camera at the origin looking along +z, 45 degrees each side across: at a
// distance d ahead the view reaches d to either side.
struct PlayerView {
    QV::Lump* camera = QV::Lump::CreateCamera(nullptr, 45.0f);
    QV::Viewport viewport;
    PlayerView() {
        QV::Viewport::Description description;
        description.width = 1280;
        description.height = 720;
        description.camera = camera;
        viewport.Setup(description);
    }
    ~PlayerView() { delete camera; }
};

TEST(AIPlayerView, APointIsSeenInsideTheViewWithinTheMarginAndTheRange) {
    PlayerView view;
    struct Case {
        qvV3 point;
        bool seen;
        const char* why;
    };
    const Case cases[] = {
        {{0, 0, 50}, true, "straight ahead"},
        {{0, 0, -5}, false, "behind the camera"},
        {{0, 0, 150}, false, "beyond the range"},
        {{50.5f, 0, 50}, true, "outside the side plane by 0.35: within the margin"},
        {{53, 0, 50}, false, "outside the side plane by 2.1"},
    };
    for (const Case& c : cases) EXPECT_EQ(AI_IsInPlayerView(view.viewport, c.point, 1.0f, 100.0f), c.seen) << c.why;
    // The camera moves and the view with it.
    view.camera->SetPosition({0, 0, 200});
    EXPECT_TRUE(AI_IsInPlayerView(view.viewport, {0, 0, 250}, 1.0f, 100.0f));
    EXPECT_FALSE(AI_IsInPlayerView(view.viewport, {0, 0, 50}, 1.0f, 100.0f)) << "now behind it";
}

TEST(AIPlayerView, AViewWithoutACameraOrASizeSeesNothing) {
    QV::Viewport bare;
    EXPECT_FALSE(AI_IsInPlayerView(bare, {0, 0, 10}, 1.0f, 100.0f));
    PlayerView view;
    QV::Viewport::Description empty;
    empty.camera = view.camera;
    view.viewport.Setup(empty);
    EXPECT_FALSE(AI_IsInPlayerView(view.viewport, {0, 0, 10}, 1.0f, 100.0f)) << "no pixels";
}

}  // namespace
