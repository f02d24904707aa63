// The renderer's small geometry helpers and the lump distance order: extents, projection, light-grid
// snapping, first solid ancestors, and an order that keeps 0x1000 lumps right after their parents while
// being a strict weak order.
#include "engine/graphics/render/qv_VisibilityUtils.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/render/qv_RenderListSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace qv_visibility_utils_test {

TEST(VisibilityUtils, ExtentsDistancesProjectionAndSnapping) {
    const qvBox box{{-1, 0, 2}, {3, 6, 4}};
    struct Case {
        qvV3 direction;
        float extent;
    } cases[] = {{{1, 0, 0}, 2.0f}, {{0, -1, 0}, 3.0f}, {{0, 0, 1}, 1.0f}, {{0.6f, 0.8f, 0}, 0.5f * (2.4f + 4.8f)}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(qv_Box_ExtentAlong(c.direction, box), c.extent);

    EXPECT_EQ(QV::Graphics::qv_RefractivePlanes_PointDistance({}, qvV3{1, 2, 3}), 100000.0f) << "no planes";
    EXPECT_EQ(QV::Graphics::qv_RefractivePlanes_BoxDistance({}, box), 100000.0f);
    // y = 1: the box centre is 2 above and reaches 3 down, so it lies 1 below.
    EXPECT_FLOAT_EQ(QV::Graphics::qv_RefractivePlanes_BoxDistance({QV::Graphics::RefractivePlane{0, 1, 0, 1}}, box), -1.0f);

    qvM44 m{};
    m.m[0][0] = 2;
    m.m[1][1] = 2;
    m.m[2][2] = 1;
    m.m[2][3] = 1;  // w = z
    m.m[3][0] = 1;
    const qvV3 projected = qv_M44_ProjectPoint(m, qvV3{1, 1, 4});
    EXPECT_FLOAT_EQ(projected.x, 0.75f);
    EXPECT_FLOAT_EQ(projected.y, 0.5f);
    EXPECT_FLOAT_EQ(projected.z, 1.0f);

    const qvV3 axes[3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    const qvV3 snapped = qv_LightGrid_Snap(axes, qvV3{7.5f, -3.25f, 9.9f}, 4.0f, 2.0f);
    EXPECT_FLOAT_EQ(snapped.z, 8.0f) << "along the first axis, down to a multiple of 4";
    EXPECT_FLOAT_EQ(snapped.x, 6.0f) << "along the second, of 2";
    EXPECT_FLOAT_EQ(snapped.y, -3.25f) << "the third is kept";
}

TEST(VisibilityUtils, RegionCodeReadsTheThirdColumnHighBitFirst) {
    struct Case {
        float x, y, z;
        int code;
    } cases[] = {
        {1, 0, 0, 0x20}, {-1, 0, 0, 0x10}, {0, -1, 0, 0x08}, {0, 1, 0, 0x04}, {0, 0, -1, 0x02}, {0, 0, 1, 0x01},
        {0, 0, 0, 0}, {2, -3, 0.5f, 0x20 | 0x08 | 0x01},
    };
    for (const Case& c : cases) {
        qvM44 m{};
        m.m[0][2] = c.x;
        m.m[1][2] = c.y;
        m.m[2][2] = c.z;
        m.m[2][0] = 5.0f;  // other columns play no part
        EXPECT_EQ(qv_M44_RegionCode(m), c.code) << c.x << " " << c.y << " " << c.z;
    }
}

TEST(VisibilityUtils, FirstSolidAncestorSkipsFollowers) {
    QV::Lump root("root"), middle("middle"), leaf("leaf");
    root.AttachChild(&middle);
    middle.AttachChild(&leaf);
    EXPECT_EQ(qv_Lump_FirstSolidAncestor(&leaf), &middle);
    middle.flags |= kQvLumpFlagFollowsParent;
    EXPECT_EQ(qv_Lump_FirstSolidAncestor(&leaf), &root);
    root.flags |= kQvLumpFlagFollowsParent;
    EXPECT_EQ(qv_Lump_FirstSolidAncestor(&leaf), &root) << "all flagged: the topmost";
    EXPECT_EQ(qv_Lump_FirstSolidAncestor(&root), nullptr);
    leaf.Detach();
    middle.Detach();
}

// Heads are ordered by distance; followers come right after their parent whatever their own distance,
// and shuffled input gives the same order every time (std::sort's strict weak order holds).
TEST(VisibilityUtils, DistanceOrderKeepsFollowersAfterTheirParents) {
    std::vector<std::unique_ptr<QV::Lump>> owned;
    const auto make = [&](const char* name, float x, QV::Lump* parent, bool follows) {
        owned.push_back(std::make_unique<QV::Lump>(name));
        QV::Lump* lump = owned.back().get();
        if (parent) parent->AttachChild(lump);
        if (follows) lump->flags |= kQvLumpFlagFollowsParent;
        lump->worldMatrix.m[3][0] = x;
        return lump;
    };
    QV::Lump* far = make("far", 50, nullptr, false);
    QV::Lump* near = make("near", 5, nullptr, false);
    QV::Lump* farChild = make("farChild", 1, far, true);  // nearest of all, but follows its far parent
    QV::Lump* nearChild = make("nearChild", 90, near, true);
    QV::Lump* loose = make("loose", 20, far, false);  // a child without the flag sorts on its own
    const std::vector<QV::Lump*> expected{near, nearChild, loose, far, farChild};
    std::vector<QV::Lump*> lumps = expected;
    std::mt19937 shuffle(7);
    for (int round = 0; round < 10; ++round) {
        std::shuffle(lumps.begin(), lumps.end(), shuffle);
        qv_Lumps_SortByDistance(lumps, qvV3{0, 0, 0});
        EXPECT_EQ(lumps, expected) << round;
    }
    for (auto& lump : owned) lump->Detach();
}

}  // namespace qv_visibility_utils_test
