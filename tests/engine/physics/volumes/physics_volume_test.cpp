// Static volumes: containment of each kind at its boundaries, derived values, and meta volumes.
#include "engine/physics/volumes/qv_StaticVolume.h"

#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct RecordingGroup : QV::CStaticVolumeGroup {
    std::vector<QV::CStaticVolume*> removed;
    void RemoveVolume(QV::CStaticVolume* volume) override { removed.push_back(volume); }
};

TEST(StaticVolume, SphereAndTicTacBoundaries) {
    QV::CSphereVolume sphere;
    sphere.SetPosition({1, 0, 0});
    sphere.SetRadius(2.0f);
    EXPECT_TRUE(sphere.IsPointInside(2.9f, 0, 0));
    EXPECT_FALSE(sphere.IsPointInside(3.0f, 0, 0));  // exactly the radius: outside

    QV::CTicTacVolume tictac;
    tictac.SetEnd(0, {0, 0, 0});
    tictac.SetEnd(1, {0, 4, 0});
    tictac.SetRadius(1.0f);
    EXPECT_TRUE(tictac.IsPointInside({1.0f, 2.0f, 0.0f}));   // on the cylinder surface: inside
    EXPECT_TRUE(tictac.IsPointInside({0.0f, -0.5f, 0.0f}));  // in the cap
    EXPECT_FALSE(tictac.IsPointInside({0.0f, -1.0f, 0.0f}));  // exactly the radius beyond the end
    EXPECT_FLOAT_EQ(tictac.GetPosition().y, 2.0f);
    tictac.SetNoCaps(true);
    EXPECT_FALSE(tictac.IsPointInside({0.0f, -0.01f, 0.0f}));  // no caps: flat ends
    EXPECT_TRUE(tictac.IsPointInside({0.0f, 0.0f, 0.0f}));
}

TEST(StaticVolume, CuboidFaceAndAxisTestsAgree) {
    QV::CCuboidVolume box;
    box.SetBox({-1, -2, -3}, {1, 2, 3});
    EXPECT_TRUE(box.IsAxisAligned());
    EXPECT_FLOAT_EQ(box.GetNormal(0).z, 1.0f);  // the z-minimum face's normal points in

    // Turned 180 degrees about Y and moved: still on axis planes, still the axis test.
    qvM34 half;
    qv_M34_SetRotateYExact(&half, 180.0f);
    half.m[3][0] = 10.0f;
    box.TransformCorners(half);
    EXPECT_TRUE(box.IsAxisAligned());
    EXPECT_FLOAT_EQ(box.GetPosition().x, 10.0f);
    EXPECT_TRUE(box.IsPointInside({11.0f, 2.0f, 3.0f}));  // a corner: inside
    EXPECT_FALSE(box.IsPointInside({11.01f, 0.0f, 0.0f}));

    // Turned 30 degrees: the face test, with points on a face inside.
    QV::CCuboidVolume turned;
    qvM34 thirty;
    qv_M34_SetRotateY(&thirty, 30.0f);
    turned.TransformCorners(thirty);
    EXPECT_FALSE(turned.IsAxisAligned());
    const qvV3 on_face{1.0f * thirty.m[0][0], 0.0f, 1.0f * thirty.m[0][2]};  // (1,0,0) turned
    EXPECT_TRUE(turned.IsPointInside(on_face));
    EXPECT_FALSE(turned.IsPointInside({on_face.x * 1.01f, 0.0f, on_face.z * 1.01f}));
    EXPECT_TRUE(turned.IsPointInside({0, 0.99f, 0}));

    // Far from the origin the centre is still the middle of the corners.
    QV::CCuboidVolume far;
    far.SetBox({20000, 30000, -40000}, {20002, 30004, -39990});
    EXPECT_FLOAT_EQ(far.GetPosition().x, 20001.0f);
    EXPECT_FLOAT_EQ(far.GetPosition().y, 30002.0f);
    EXPECT_FLOAT_EQ(far.GetPosition().z, -39995.0f);
}

TEST(StaticVolume, MetaVolumesReportTheChildAndOwnTheirChildren) {
    RecordingGroup group;
    auto meta = std::make_unique<QV::CMetaVolume>();
    meta->SetGroup(&group);
    auto* sphere = new QV::CSphereVolume();
    sphere->SetGroup(&group);
    sphere->SetPosition({5, 0, 0});
    sphere->SetRadius(1.0f);
    auto* box = new QV::CCuboidVolume();
    EXPECT_EQ(meta->AddChild(sphere), 1);
    EXPECT_EQ(meta->AddChild(box), 2);
    EXPECT_EQ(sphere->GetGroup(), nullptr);
    EXPECT_EQ(sphere->GetOwningGroup(), &group);
    EXPECT_FLOAT_EQ(meta->GetBoundsMax().x, 6.0f);
    EXPECT_FLOAT_EQ(meta->GetBoundsMin().x, -1.0f);

    EXPECT_TRUE(meta->IsPointInside({5.5f, 0, 0}));
    EXPECT_EQ(meta->GetLastHitChild(), sphere);
    EXPECT_FALSE(meta->IsPointInside({3.0f, 0, 0}));  // inside the bounds, in no child
    EXPECT_EQ(meta->GetLastHitChild(), nullptr);

    // A full meta volume adds nothing; a child that goes takes itself out.
    std::vector<QV::CSphereVolume*> extra;
    for (int i = 0; i < 8; ++i) {
        extra.push_back(new QV::CSphereVolume());
        if (meta->AddChild(extra.back()) < 3 + i) {
            EXPECT_EQ(i, 6);
            break;
        }
    }
    EXPECT_EQ(meta->GetChildCount(), QV::CMetaVolume::kMaxChildren);
    delete extra.back();  // the one that did not fit
    extra.pop_back();
    delete box;
    EXPECT_EQ(meta->GetChildCount(), QV::CMetaVolume::kMaxChildren - 1);
    EXPECT_LE(meta->GetBoundsMin().x, 0.0f);

    const QV::CStaticVolume* gone = meta.get();
    meta.reset();  // deletes its children, then leaves its group
    ASSERT_EQ(group.removed.size(), 1u);
    EXPECT_EQ(group.removed[0], gone);

    // The bounds are the children's wherever they lie.
    QV::CMetaVolume distant;
    auto* remote = new QV::CSphereVolume();
    remote->SetPosition({200000, 0, 0});
    remote->SetRadius(1.0f);
    distant.AddChild(remote);
    EXPECT_FLOAT_EQ(distant.GetBoundsMin().x, 199999.0f);
    EXPECT_FLOAT_EQ(distant.GetBoundsMax().x, 200001.0f);
}

}  // namespace

#include "engine/physics/volumes/qv_StaticVolumeManager.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/time_FakeClock.h"

namespace {

struct Walker : QV::CStaticVolumeListener {
    qvV3 position{0, 0, 0};
    std::vector<std::pair<int, std::string>> events;
    void OnVolumeEvent(const QV::SStaticVolumeEvent* e) override { events.emplace_back(e->kind, e->volume->GetName()); }
    const qvV3* GetPosition() override { return &position; }
};

class VolumeManagerTest : public qv_clocks_test::ClockTest {
protected:
    void TearDown() override {
        qv_StaticVolumes_Clear();
        ClockTest::TearDown();
    }
    static void Tick() {
        qv_clocks_test::FakeClock::Advance(20);
        qv_StaticVolumes_Update();
    }
};

TEST_F(VolumeManagerTest, ListenersHearEnteredInsideAndLeft) {
    qv_StaticVolumes_Clear();
    QV::CStaticVolumeGroupImpl* group = qv_StaticVolumes_CreateGroup("TUTORIAL_GROUP");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(qv_StaticVolumes_CreateGroup("TUTORIAL_GROUP"), nullptr);
    QV::CSphereVolume* sphere = qv_StaticVolumes_NewSphere();
    sphere->SetName("pit");
    sphere->SetRadius(2.0f);
    ASSERT_TRUE(group->AddVolume(sphere));
    QV::CSphereVolume* twin = qv_StaticVolumes_NewSphere();
    twin->SetName("pit");
    EXPECT_FALSE(group->AddVolume(twin));  // names are unique within a group
    delete twin;

    Walker walker;
    EXPECT_FALSE(qv_StaticVolumes_AddListener(&walker, "tutorial_group", nullptr));  // names match exactly
    ASSERT_TRUE(qv_StaticVolumes_AddListener(&walker, "TUTORIAL_GROUP", nullptr));
    Tick();
    Tick();
    walker.position = {5, 0, 0};
    Tick();
    Tick();
    const std::vector<std::pair<int, std::string>> expected = {{0, "pit"}, {1, "pit"}, {2, "pit"}};
    EXPECT_EQ(walker.events, expected);

    // An update with no elapsed time tests nothing.
    walker.position = {0, 0, 0};
    walker.events.clear();
    qv_StaticVolumes_Update();
    EXPECT_TRUE(walker.events.empty());

    EXPECT_EQ(qv_StaticVolumes_FindFirstVolume({0, 0, 0}, "TUTORIAL_GROUP"), sphere);
    std::vector<QV::CStaticVolume*> found;
    EXPECT_EQ(qv_StaticVolumes_FindVolumes({0, 0, 0}, "NONE", &found), 0u);

    // A group that goes takes its volumes out of its listeners' lists.
    Tick();
    ASSERT_EQ(walker.GetCurrentCount(), 1);
    qv_StaticVolumes_DestroyGroup("TUTORIAL_GROUP");
    EXPECT_EQ(walker.GetCurrentCount(), 0);
}

}  // namespace
