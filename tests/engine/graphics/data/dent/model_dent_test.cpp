// Model dents: the reach and the fall-off, jitter that depends only on positions, kinds without a closest
// point, boxes out of reach, the sweep limit, and "DENT" records played backwards and forwards.
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelHandles.h"
#include "engine/graphics/data/dent/qv_ModelDent.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/replay/replay_TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qv_model_dent_test {

struct Released {
    void operator()(QV::ReferenceCount* object) const {
        if (object) object->Release();
    }
};
using FormPtr = std::unique_ptr<qvForm, Released>;

// A post above the plane y = 0, pushing down: its foot spans x and z -0.5..0.5.
FormPtr Post() { return FormPtr(qv_Form_CreateBoxFromBounds({{-0.5f, 0.0f, -0.5f}, {0.5f, 1.0f, 0.5f}})); }
const qvV3 kDown = {0.0f, -1.0f, 0.0f};

// A model whose render geometry holds exactly these positions (its bounds around them).
QV::Model* PointsModel(const std::vector<qvV3>& points) {
    QV::Model* model = qv_Model_Create(0, 0, nullptr, "panel", 0);
    qv_Model_NewGeometry(model);
    model->geometry->positions = points;
    qvV3 lo = points[0], hi = points[0];
    for (const qvV3& p : points) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    model->boundMin = lo;
    model->boundMax = hi;
    return model;
}

qvDentDesc Dent(const qvForm* form, float depth, float radius) {
    qvDentDesc desc;
    desc.form = form;
    desc.direction = &kDown;
    desc.depth = depth;
    desc.scale = 1.0f;
    desc.radius = radius;
    desc.backDepth = 0.2f;
    return desc;
}

TEST(ModelDent, ADentFadesFromTheFullAmountOnTheAxisToNothingAtTheRadius) {
    FormPtr post = Post();
    // On the axis 0.1 in front; exactly at the radius (2 beyond the foot's edge); 0.1 behind the post's
    // top, within backDepth; beyond the reach in front; 0.5 behind the top.
    QV::Model* model = PointsModel({{0, -0.1f, 0}, {2.5f, -0.1f, 0}, {0, 1.1f, 0}, {0, -1.5f, 0}, {0, 1.5f, 0}});
    qvDentDesc desc = Dent(post.get(), 1.0f, 2.0f);
    ASSERT_TRUE(qv_Dent_Model(&desc, model));
    const std::vector<qvV3>& p = model->geometry->positions;
    EXPECT_NEAR(p[0].y, -0.1f - 0.9f, 1e-6f) << "the full amount a - e";
    EXPECT_FLOAT_EQ(p[1].y, -0.1f) << "fall-off 0 at the radius";
    EXPECT_NEAR(p[2].y, 1.1f - 1.0f, 1e-6f) << "behind the surface: taken as on it";
    EXPECT_FLOAT_EQ(p[3].y, -1.5f) << "beyond the reach";
    EXPECT_FLOAT_EQ(p[4].y, 1.5f) << "beyond the back depth";
    EXPECT_NEAR(desc.maxMoved, 1.0f, 1e-6f);
    EXPECT_EQ(desc.maxIndex, 2);
    EXPECT_EQ(desc.outOfReach, 0);
    EXPECT_EQ(model->geometry->flags & QV::kModelGeometry_Busy, 0u) << "rebuilt";

    // Depth x scale below 0.05: nothing moves.
    const std::vector<qvV3> before = model->geometry->positions;
    qvDentDesc shallow = Dent(post.get(), 0.1f, 2.0f);
    shallow.scale = 0.4f;
    EXPECT_FALSE(qv_Dent_Model(&shallow, model));
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(model->geometry->positions[i].y, before[i].y);
    model->Release();
}

TEST(ModelDent, JitterDependsOnlyOnThePositionAndAFreePointDentsToo) {
    FormPtr post = Post();
    const std::vector<qvV3> points = {{0.1f, -0.2f, 0.05f}, {0.3f, -0.1f, -0.2f}, {0.7f, -0.3f, 0.4f}};
    QV::Model* a = PointsModel(points);
    QV::Model* b = PointsModel(points);
    qvDentDesc da = Dent(post.get(), 1.0f, 1.5f), db = Dent(post.get(), 1.0f, 1.5f);
    da.jitter = db.jitter = 0.5f;
    ASSERT_TRUE(qv_Dent_Model(&da, a));
    ASSERT_TRUE(qv_Dent_Model(&db, b));
    qvDentDesc plain = Dent(post.get(), 1.0f, 1.5f);
    qvV3 free_point = points[0];
    ASSERT_TRUE(qv_Dent_Point(&plain, &free_point));
    bool varied = false;
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_EQ(a->geometry->positions[i].y, b->geometry->positions[i].y) << i;
        varied |= i == 0 && a->geometry->positions[0].y != free_point.y;
    }
    EXPECT_TRUE(varied) << "the jitter changed the amount";
    a->Release();
    b->Release();
}

TEST(ModelDent, KindsWithoutAClosestPointAndBoxesOutOfReachDentNothing) {
    const qvV3 near = {0, -0.1f, 0};
    for (int kind : {QV_FORM_NULL, QV_FORM_CRUSHABLE_CUBOID}) {
        FormPtr form(kind == QV_FORM_NULL ? new qvForm() : qv_Form_New(kind));
        QV::Model* model = PointsModel({near});
        qvDentDesc desc = Dent(form.get(), 1.0f, 2.0f);
        EXPECT_FALSE(qv_Dent_Model(&desc, model)) << kind;
        EXPECT_EQ(model->geometry->positions[0].y, near.y);
        model->Release();
    }
    // Bounds that claim the model lies far below: rejected before its vertices are visited.
    FormPtr post = Post();
    QV::Model* model = PointsModel({near});
    model->boundMin = {-1, -50, -1};
    model->boundMax = {1, -40, 1};
    qvDentDesc desc = Dent(post.get(), 1.0f, 2.0f);
    EXPECT_FALSE(qv_Dent_Model(&desc, model));
    EXPECT_EQ(desc.outOfReach, 1);
    EXPECT_EQ(model->geometry->positions[0].y, near.y);
    // To the side beyond the radius.
    const qvBox aside = {{10, -1, -1}, {12, 0, 1}};
    EXPECT_TRUE(qv_Dent_IsOutOfReach(&desc, aside, 0.0f, 2.0f));
    EXPECT_FALSE(qv_Dent_IsOutOfReach(&desc, aside, 0.0f, 20.0f));
    // A half-space: the box's corner nearest the solid decides.
    FormPtr floor(qv_Form_New(QV_FORM_HALF_SPACE));
    floor->half.plane = {{0, 1, 0}, 0.0f};
    const qvV3 up = {0, 1, 0};
    qvDentDesc lift = Dent(floor.get(), 1.0f, 2.0f);
    lift.direction = &up;
    EXPECT_TRUE(qv_Dent_IsOutOfReach(&lift, {{0, 3, 0}, {1, 4, 1}}, 0.0f, 2.0f));
    EXPECT_FALSE(qv_Dent_IsOutOfReach(&lift, {{0, 0.5f, 0}, {1, 4, 1}}, 0.0f, 2.0f));
    model->Release();
}

TEST(ModelDent, TheSweepShortensTheDepthAndLeavesTheFormsShapeAsItWas) {
    FormPtr post = Post();
    qvShape* own = qv_Shape_CreateFromForm(post.get());  // the post belongs to a shape of its own
    FormPtr other = FormPtr(qv_Form_CreateBoxFromBounds({{-3, 3, -3}, {3, 4, 3}}));
    own->AppendForm(other.get());
    qvForm* const next = post->next;
    // A slab 1 below the post's foot: moving down by 4, the post touches it at a quarter of the way.
    qvShape* slab = qv_Shape_Create(0);
    FormPtr slabForm(qv_Form_CreateBoxFromBounds({{-5, -3, -5}, {5, -1, 5}}));
    slab->AppendForm(slabForm.get());
    slab->UpdateBounds(false);
    qvDentDesc desc = Dent(post.get(), 4.0f, 1.0f);
    qv_Dent_LimitBySweep(&desc, slab);
    EXPECT_NEAR(desc.depth, 1.0f, 1e-4f);
    EXPECT_EQ(post->next, next);
    EXPECT_EQ(own->forms, post.get());
    // Touching already: depth 0; without a shape nothing changes.
    FormPtr touching(qv_Form_CreateBoxFromBounds({{-1, -0.5f, -1}, {1, 0.5f, 1}}));
    qvShape* under = qv_Shape_CreateFromForm(touching.get());
    under->UpdateBounds(false);
    qvDentDesc stuck = Dent(post.get(), 4.0f, 1.0f);
    qv_Dent_LimitBySweep(&stuck, under);
    EXPECT_EQ(stuck.depth, 0.0f);
    qvDentDesc alone = Dent(post.get(), 4.0f, 1.0f);
    qv_Dent_LimitBySweep(&alone, nullptr);
    EXPECT_EQ(alone.depth, 4.0f);
    // The shapes and the forms' own handles let go in turn: a count changed by the sweep would show as a
    // double release here.
    own->Release();
    slab->Release();
    under->Release();
}

class DentReplayTest : public qv_replay_test::ReplayTest {
protected:
    void SetUp() override {
        ReplayTest::SetUp();
        ASSERT_NE(qv_Dent_RegisterRecordType(), nullptr);
    }
    void TearDown() override {
        if (qv_AR_IsPlayingBack()) qv_AR_StopPlayback();
        ReplayTest::TearDown();
    }
    static void RunUntilHalted() {
        for (int i = 0; i < 1000 && !qv_AR_IsHalted(); ++i) qv_AR_UpdatePlayback();
    }
};

TEST_F(DentReplayTest, ARecordedDentIsUndoneBackwardsAndRedoneForwardsInWholeSteps) {
    FormPtr post = Post();
    const std::vector<qvV3> points = {{0, -0.1f, 0}, {0.9f, -0.2f, 0.3f}, {1.4f, -0.05f, -0.6f}, {3, -0.1f, 0}};
    QV::Model* model = PointsModel(points);
    LiveFrame();
    qvDentDesc desc = Dent(post.get(), 0.8f, 1.5f);
    desc.jitter = 0.3f;
    desc.record = 1;
    ASSERT_TRUE(qv_Dent_Model(&desc, model));
    EXPECT_EQ(qv_AR_GetDentType()->items_recorded, 1u);
    const std::vector<qvV3> dented = model->geometry->positions;
    const float step = (0.3f + 0.8f) / 255.0f;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const float moved = points[i].y - dented[i].y;
        EXPECT_NEAR(moved / step, std::round(moved / step), 1e-3f) << "whole steps, vertex " << i;
    }
    LiveFrame();
    LiveFrame();
    ASSERT_EQ(qv_AR_StartPlayback(nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(qv_AR_Resume(), 0);
    RunUntilHalted();
    for (std::size_t i = 0; i < points.size(); ++i) EXPECT_NEAR(model->geometry->positions[i].y, points[i].y, 1e-6f) << i;
    ASSERT_EQ(qv_AR_Resume(), 0);
    RunUntilHalted();
    for (std::size_t i = 0; i < points.size(); ++i) EXPECT_NEAR(model->geometry->positions[i].y, dented[i].y, 1e-6f) << i;
    qv_AR_StopPlayback();
    model->Release();
}

TEST_F(DentReplayTest, ARecordOfAModelGoneSinceKeepsItsSizeAndPlaysAsNothing) {
    FormPtr post = Post();
    QV::Model* model = PointsModel({{0, -0.1f, 0}, {0.2f, -0.1f, 0}, {0.1f, -0.3f, 0.1f}});
    const std::uint32_t handle = qv_Model_GetLiveHandle(model, 3);
    std::uint8_t record[28] = {};
    std::memcpy(record, &handle, 4);
    const float step = 0.01f;
    std::memcpy(record + 16, &step, 4);
    record[20] = 10;
    EXPECT_EQ(qv_Dent_RecordSize(nullptr, record), 26);
    model->Release();
    std::uint32_t count = 0;
    EXPECT_EQ(qv_Model_FindLiveHandle(handle, &count), nullptr);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(qv_Dent_RecordSize(nullptr, record), 26) << "the size outlives the model";
    qv_Dent_Play(record, 1.0f);  // nothing to move, nothing touched
    // A model whose vertex count changed gets a new handle; the old one names nothing.
    QV::Model* grown = PointsModel({{0, 0, 0}, {1, 0, 0}});
    const std::uint32_t two = qv_Model_GetLiveHandle(grown, 2);
    EXPECT_EQ(qv_Model_GetLiveHandle(grown, 2), two);
    const std::uint32_t three = qv_Model_GetLiveHandle(grown, 3);
    EXPECT_NE(three, two);
    EXPECT_EQ(qv_Model_FindLiveHandle(two, nullptr), nullptr);
    EXPECT_EQ(qv_Model_FindLiveHandle(three, nullptr), grown);
    grown->Release();
}

}  // namespace qv_model_dent_test
