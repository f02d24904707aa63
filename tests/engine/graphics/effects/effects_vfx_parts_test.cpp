// The VFX manager's pending-lump list and sequence, its task group, the triangle-area table of model
// emitters and the culling cone tests.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/effects/qv_VFXCulling.h"
#include "engine/graphics/effects/qv_VFXPendingLumps.h"
#include "engine/graphics/effects/qv_VFXTaskGroup.h"
#include "engine/graphics/effects/qv_VFXTriangleAreas.h"

namespace qv_effects_vfx_parts_test {

TEST(VFXPendingLumps, NextSequenceNeverHandsOutZero) {
    QV::VFXPendingLumpList list;
    EXPECT_EQ(list.NextSequence(), 1);
    EXPECT_EQ(list.sequence.load(), 2);
    EXPECT_EQ(list.NextSequence(), 2);
    list.sequence = -1;
    EXPECT_EQ(list.NextSequence(), -1);
    EXPECT_EQ(list.NextSequence(), 1) << "the wrap through 0 skips it";
    list.sequence = 0x7FFFFFFF;
    EXPECT_EQ(list.NextSequence(), 0x7FFFFFFF);
    EXPECT_EQ(list.sequence.load(), -0x7FFFFFFF - 1) << "the counter wraps without undefined behaviour";
}

TEST(VFXPendingLumps, FlushDetachesClearsFlagsAndSlotsBelowTheCount) {
    QV::Lump root("root");
    QV::Lump* lumps[4];
    int slot_targets[4] = {};
    QV::VFXPendingLumpList list(4);
    list.root = &root;
    for (int i = 0; i < 4; ++i) {
        lumps[i] = new QV::Lump("pending");
        ASSERT_EQ(root.AppendChild(lumps[i]), 0);
        list.entries[static_cast<std::size_t>(i)] = lumps[i];
        list.slots[static_cast<std::size_t>(i)] = &slot_targets[i];
        list.busy[static_cast<std::size_t>(i)] = 1;
    }

    list.Flush();  // empty: nothing happens
    EXPECT_EQ(lumps[0]->parent, &root);
    EXPECT_EQ(list.busy[0].load(), 1u);

    list.count = 3;
    list.Flush();
    EXPECT_EQ(list.count.load(), 3u) << "the owner empties the list";
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lumps[i]->parent, nullptr) << i;
        EXPECT_EQ(list.busy[i].load(), 0u) << i;
        EXPECT_EQ(list.slots[i], nullptr) << i;
    }
    EXPECT_EQ(lumps[3]->parent, &root) << "past the count";
    EXPECT_EQ(list.busy[3].load(), 1u);
    EXPECT_NE(list.slots[3], nullptr);

    // One entry: a negative index does nothing; past the count the lump is detached but its flag stays;
    // the slot is never touched.
    list.FlushEntry(-1);
    EXPECT_EQ(lumps[3]->parent, &root);
    list.FlushEntry(3);
    EXPECT_EQ(lumps[3]->parent, nullptr);
    EXPECT_EQ(list.busy[3].load(), 1u);
    list.count = 4;
    list.FlushEntry(3);
    EXPECT_EQ(list.busy[3].load(), 0u);
    EXPECT_NE(list.slots[3], nullptr);
    // A count larger than the arrays reaches no memory past them.
    list.count = 9;
    list.Flush();
    for (QV::Lump* lump : lumps) delete lump;
}

TEST(VFXTaskGroup, FiveHundredTwelveSlotsOnQueueZero) {
    const std::unique_ptr<QV::TaskGroup> group = qv_VFX_CreateTaskGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetCapacity(), 512u);
    EXPECT_EQ(group->GetQueueIndex(), 0);
    EXPECT_EQ(group->GetPending(), 0);
}

// A model of the given triangles over five positions; the caller releases it.
QV::Model* AreaModel(const char* name, std::initializer_list<QV::ModelRenderFace> faces) {
    QV::Model* model = qv_Model_Create(0, 0, nullptr, name, 0);
    auto* g = new QV::ModelGeometry();
    g->positions = {{0, 0, 0}, {2, 0, 0}, {0, 0, 2}, {0, 3, 0}, {4, 0, 0}};
    g->normals.assign(5, qvV3{0, 1, 0});
    g->faces = faces;
    g->model = model;
    model->geometry = g;
    return model;
}

TEST(VFXTriangleAreas, BuildComputeAndResetWithRunningTotals) {
    QV::Model* model = AreaModel("areas", {{{0, 1, 2}, 0, 0}, {{0, 1, 3}, 0, 0}, {{0, 7, 2}, 0, 0}, {{0, 4, 2}, 0, 0}});
    QV::VFXTriangleAreaTable table;
    table.Build(model);
    EXPECT_EQ(table.model, model);
    ASSERT_EQ(table.count, 4);
    EXPECT_EQ(table.positions, model->geometry->positions.data());
    EXPECT_EQ(table.extra, model->geometry->normals.data());
    EXPECT_EQ(table.minArea, kQvFloatMax);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(table.areas[static_cast<std::size_t>(i)].area, -1.0f);
        EXPECT_EQ(table.areas[static_cast<std::size_t>(i)].total, 0.0f);
    }

    table.ComputeAreas();
    const float areas[] = {2.0f, 3.0f, 0.0f, 4.0f};  // the third indexes past the positions: area 0
    const float totals[] = {2.0f, 5.0f, 5.0f, 9.0f};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(table.areas[i].area, areas[i]) << i;
        EXPECT_FLOAT_EQ(table.areas[i].total, totals[i]) << i;
    }
    EXPECT_FLOAT_EQ(table.totalArea, 9.0f);
    EXPECT_EQ(table.minArea, 0.0f);
    EXPECT_FLOAT_EQ(table.maxArea, 4.0f);
    // Computed areas are kept: a second fill gives the same table.
    table.ComputeAreas();
    EXPECT_FLOAT_EQ(table.totalArea, 9.0f);
    EXPECT_FLOAT_EQ(table.areas[3].total, 9.0f);

    // A smaller model reuses the pairs; a larger one gets a new array. Both start uncomputed.
    QV::Model* small = AreaModel("small", {{{0, 1, 3}, 0, 0}});
    const QV::VFXTriangleArea* before = table.areas.get();
    table.Reset(small);
    EXPECT_EQ(table.areas.get(), before);
    ASSERT_EQ(table.count, 1);
    EXPECT_EQ(table.areas[0].area, -1.0f);
    EXPECT_EQ(table.totalArea, 0.0f);
    table.ComputeAreas();
    EXPECT_FLOAT_EQ(table.totalArea, 3.0f);
    table.Reset(model);
    ASSERT_EQ(table.count, 4);
    table.ComputeAreas();
    EXPECT_FLOAT_EQ(table.totalArea, 9.0f);

    // No model: an empty table.
    table.Reset(nullptr);
    EXPECT_EQ(table.count, 0);
    table.ComputeAreas();
    EXPECT_EQ(table.totalArea, 0.0f);
    qv_Model_Release(small);
    qv_Model_Release(model);
}

TEST(VFXCulling, ConeTests) {
    struct Case {
        qvV3 v;
        float a, b, c;
        bool xz, xyz;
    };
    const qvV3 forward = {0.0f, 0.0f, 1.0f};
    const Case cases[] = {
        {forward, 0.0f, 0.0f, 0.0f, true, true},     // a zero direction: cosine 0
        {forward, 0.0f, 1.0f, 1.0f, false, false},   // XZ (0, 1) straight ahead; XYZ (0, 1, 1): cosine 0.707
        {forward, 0.0f, 10.0f, 10.0f, false, false}, // the length does not matter
        {forward, 0.0f, 1.0f, 2.0f, false, true},    // XYZ (0, 2, 1): cosine 0.447
        {forward, 1.0f, 0.0f, 0.0f, true, true},     // at right angles
        {forward, 0.0f, -5.0f, -5.0f, true, true},   // behind
        {forward, 1.0f, 3.0f, 3.0f, false, false},   // XZ cosine 0.95; XYZ (1, 3, 3): 0.69
        {forward, 4.0f, 1.0f, 1.0f, true, true},     // XZ cosine 0.24 (below 0.25)
        {forward, 3.0f, 1.0f, 1.0f, false, true},    // XZ cosine 0.32; XYZ (3, 1, 1): 0.30
    };
    for (const Case& t : cases) {
        EXPECT_EQ(qv_VFX_OutsideConeXZ(t.v, t.a, t.b), t.xz) << t.a << "," << t.b;
        EXPECT_EQ(qv_VFX_OutsideConeXYZ(t.v, t.a, t.c, t.b), t.xyz) << t.a << "," << t.c << "," << t.b;
    }
}

}  // namespace qv_effects_vfx_parts_test
