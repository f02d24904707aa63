// The collision shape of a part that leaves the car's body: capsules around the part's own lumps, hulls of
// its models, the lumps that take part, the empty shape when nothing can be built, and a crushable part's
// kept shape reshaped by its tracker.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "game/vehicles/structure/shape/CCollisionShapeTracker.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/actions/PartCollisionShape.h"
#include "crumple_TestSupport.h"
#include "structure_TestSupport.h"
#include "support/system/log_capture.h"

namespace {

using qv_structure_test::StructureTest;

// The text names the part, so a test that counts this line has to load a part called arm; under
// another name the count would not match.
constexpr const char* kNoShapeLine = "Racer: Oh dear - couldn't create a collision shape for part arm even in its "
                                     "undamaged form";

// An arm (its own box, a grip box below it that no part claims, a bolt lump that is another part's) on a
// body; the arm's parameters are set by the test before the shape is first asked for.
class PartCollisionShapeTest : public StructureTest {
protected:
    // The grip has a lump but no PART of its own, so it falls to the arm, while the bolt is
    // declared as a PART. The bolt's box lies 50 to 60 units out so that taking it in by mistake
    // would push the bounds far past anything the tests expect.
    void Build(const qvBox& arm_box, const qvBox& grip_box) {
        AddLump("body");
        AddLump("arm", Lump("body"), &arm_box);
        AddLump("grip", Lump("arm"), &grip_box);
        const qvBox far{{50, 50, 50}, {60, 60, 60}};
        AddLump("bolt", Lump("arm"), &far);
        ASSERT_EQ(Load("<ROOT name='car'><PART name='body'><PART name='arm'><WELD PARTNER='body'/>"
                       "<PART name='bolt'/></PART></PART></ROOT>"),
                  0);
        arm = Part("arm");
    }
    CVehiclePart* arm = nullptr;
};

// The boxes of arm and grip join to x [-1, 1], y [0, 4], z [-0.5, 0.5], so the extents are 2, 4
// and 1. The capsule's ends lie on the two faces across the chosen axis, centred on the other two
// axes, and are not pulled in by the radius. The radius is a quarter of the sum of the other two
// extents: for type 1, along x, (4 + 1) / 4 = 1.25.
TEST_F(PartCollisionShapeTest, CapsulesRunAlongTheChosenAxisOfThePartsOwnLumps) {
    const struct {
        std::int32_t shapeType;
        qvV3 end0, end1;
        float radius;
    } cases[] = {
        {1, {-1, 2, 0}, {1, 2, 0}, (4 + 1) * 0.25f},
        {2, {0, 0, 0}, {0, 4, 0}, (2 + 1) * 0.25f},
        {3, {0, 2, -0.5f}, {0, 2, 0.5f}, (2 + 4) * 0.25f},
    };
    // The arm spans x [-1, 1] and y [0, 2]; its grip, y [2, 4]; the bolt belongs to another part.
    Build({{-1, 0, -0.5f}, {1, 2, 0.5f}}, {{-0.5f, 2, 0}, {0.5f, 4, 0.5f}});
    for (const auto& k : cases) {
        // A rigid part hands back its kept shape on later calls, so without this each case after
        // the first would be given the capsule of the case before and the new ShapeType would have
        // no effect.
        CollisionShapeTracker_Destroy(&arm->shapeTracker);
        arm->parameters.ShapeType = k.shapeType;
        qvShape* shape = Part_GetCollisionShape(arm);
        ASSERT_NE(shape, nullptr);
        ASSERT_NE(shape->forms, nullptr) << k.shapeType;
        const qvForm* form = shape->forms;
        EXPECT_EQ(form->type, QV_FORM_TICTAC);
        EXPECT_EQ(form->next, nullptr);
        for (const auto& [got, want] : {std::pair{form->tictac.end0, k.end0}, std::pair{form->tictac.end1, k.end1}}) {
            EXPECT_FLOAT_EQ(got.x, want.x) << k.shapeType;
            EXPECT_FLOAT_EQ(got.y, want.y) << k.shapeType;
            EXPECT_FLOAT_EQ(got.z, want.z) << k.shapeType;
        }
        EXPECT_FLOAT_EQ(form->tictac.radius, k.radius) << k.shapeType;
        EXPECT_EQ(form->tictac.flag_ds, 0);
        // The tracker holds two separate shapes: the one handed out and a reference that stays as
        // first built. The second request must give back the same pointer, not an equal copy.
        EXPECT_NE(arm->shapeTracker.reference, nullptr) << "an untouched copy is kept";
        EXPECT_NE(arm->shapeTracker.reference, shape);
        EXPECT_EQ(Part_GetCollisionShape(arm), shape) << "a rigid part's shape is kept";
    }
}

// Each reason for leaving a lump out is tried on the grip by itself and undone before the next
// one. If the animated entry or the physics body stayed, the later checks could fail for the wrong
// reason.
TEST_F(PartCollisionShapeTest, ThePartsLumpsAloneTakePart) {
    Build({{-1, 0, -0.5f}, {1, 2, 0.5f}}, {{-0.5f, 2, 0}, {0.5f, 4, 0.5f}});
    QV::Lump* grip = Lump("grip");
    EXPECT_TRUE(Part_LumpBelongsToShape(arm, arm->lump));
    EXPECT_TRUE(Part_LumpBelongsToShape(arm, grip));
    EXPECT_FALSE(Part_LumpBelongsToShape(arm, Lump("bolt"))) << "another part's lump";
    arm->animation.animatedLumps.push_back(grip);
    EXPECT_FALSE(Part_LumpBelongsToShape(arm, grip)) << "an animated lump moves by itself";
    arm->animation.animatedLumps.clear();
    qv_Lump_CreatePhysics(grip, nullptr, nullptr);
    EXPECT_FALSE(Part_LumpBelongsToShape(arm, grip)) << "a lump with a body of its own";
    qv_Lump_DestroyPhysics(grip, true);
    // This lump has neither a model nor a child, so it adds nothing. Giving it one child below is
    // enough to make it count, even though that child has no model either.
    QV::Lump* empty = AddLump("empty", grip);
    EXPECT_FALSE(Part_LumpBelongsToShape(arm, empty)) << "nothing to show";
    AddLump("leaf", empty);
    EXPECT_TRUE(Part_LumpBelongsToShape(arm, empty)) << "a null lump above others";
}

// A failed build still returns a shape, only one with no forms, and a reference is kept as well.
// The caller therefore gets an object and not null; what differs between the cases is whether a
// line is logged.
TEST_F(PartCollisionShapeTest, APartWithoutAShapeCollidesWithNothingAndMostSayWhy) {
    qv_test::LogCapture capture;
    AddLump("body");
    AddLump("arm", Lump("body"));  // no model below it
    ASSERT_EQ(Load("<ROOT name='car'><PART name='body'><PART name='arm'><WELD PARTNER='body'/></PART></PART>"
                   "</ROOT>"),
              0);
    arm = Part("arm");
    const struct {
        const char* what;
        std::int32_t shapeType, wheelIndex;
        int lines;
    } cases[] = {
        {"a capsule over no lump is not worth a line", 1, -1, 0},
        {"no hull", 0, -1, 1},
        {"a wheel never says", 0, 2, 0},
    };
    for (const auto& k : cases) {
        // The capture spans all three cases, so the count taken before each request is subtracted.
        // The wheel case would otherwise see the line that the hull case wrote.
        const int before = qv_test::LogCapture::Count(kNoShapeLine);
        CollisionShapeTracker_Destroy(&arm->shapeTracker);
        arm->parameters.ShapeType = k.shapeType;
        arm->wheelIndex = k.wheelIndex;
        qvShape* shape = Part_GetCollisionShape(arm);
        ASSERT_NE(shape, nullptr) << k.what;
        EXPECT_EQ(shape->forms, nullptr) << k.what;
        EXPECT_NE(arm->shapeTracker.reference, nullptr) << k.what;
        EXPECT_EQ(qv_test::LogCapture::Count(kNoShapeLine) - before, k.lines) << k.what << "\n"
                                                                               << qv_test::LogCapture::Lines();
    }
}

// With ShapeType 0 each model of the part's own lumps becomes one polyhedron, chained through
// next. Crushability is set by hand after loading, so this covers a crushable part whose hulls
// come from its models.
TEST_F(PartCollisionShapeTest, GeometryGivesAHullPerModelAndACrushablePartKeepsItsShape) {
    Build({{-1, 0, -0.5f}, {1, 2, 0.5f}}, {{-0.5f, 2, 0}, {0.5f, 4, 0.5f}});
    arm->parameters.ShapeType = 0;
    arm->parameters.Crushability = 1.0f;
    qvShape* first = Part_GetCollisionShape(arm);
    ASSERT_NE(first, nullptr);
    int forms = 0;
    for (const qvForm* form = first->forms; form; form = form->next) {
        EXPECT_EQ(form->type, QV_FORM_POLYHEDRON);
        ++forms;
    }
    EXPECT_EQ(forms, 2) << "the arm's model and the grip's; the bolt is another part's";
    // Each bound is reached by one lump alone: y = 4 by the top of the grip, x = -1 by the side of
    // the arm. Together they show that both boxes are in, and the far bolt is not.
    EXPECT_NEAR(first->bounds.max.y, 4.0f, 1e-4f);
    EXPECT_NEAR(first->bounds.min.x, -1.0f, 1e-4f);
    qvShape* reference = arm->shapeTracker.reference;

    qvShape* second = Part_GetCollisionShape(arm);
    EXPECT_EQ(second, arm->shapeTracker.shape) << "the tracker's shape";
    EXPECT_EQ(arm->shapeTracker.reference, reference) << "reshaped from the reference, not built again";
    int secondForms = 0;
    for (const qvForm* form = second->forms; form; form = form->next) ++secondForms;
    EXPECT_EQ(secondForms, 2);
}

// A crushable cube whose lump sits at x = 5: its shape is the hull of its crumple points, in its own frame.
TEST_F(PartCollisionShapeTest, ACrushablePartsShapeIsTheHullOfItsCrumplePoints) {
    qv_crumple_test::Mesh cube;
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i choose the sign of x, y and z, so corner 5 (binary 101) is (0.5,
        // -0.5, 0.5). The faces below use these numbers, two triangles to a side, wound so that
        // the cross product of their first two edges points out of the cube.
        cube.positions.push_back({(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f});
    }
    cube.faces = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                  {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    QV::Lump* lump = AddLump("block");
    // Row 3 of the matrix holds the translation. If the shape were built in the parent's frame its
    // x bounds would be 4.5 and 5.5, while the checks below expect -0.5 and 0.5.
    lump->localMatrix.m[3][0] = 5.0f;
    QV::Model* mesh = qv_crumple_test::MakeModel("block", cube);
    lump->SetObject(mesh);
    // The test gives up its own reference once the lump has the model, and from here on it reaches
    // the model through the lump only.
    mesh->Release();
    ASSERT_EQ(Load("<ROOT name='car'><PART name='block'>CDamageParameters:Set_Crushability(1)<WELD PARTNER='car'/>"
                   "</PART></ROOT>"),
              0);
    CVehiclePart* block = Part("block");
    ASSERT_NE(block->crumpleModel, nullptr);
    qvShape* shape = Part_GetCollisionShape(block);
    ASSERT_NE(shape, nullptr);
    ASSERT_NE(shape->forms, nullptr);
    EXPECT_EQ(shape->forms->next, nullptr) << "one hull over the points";
    EXPECT_EQ(shape->forms->Polyhedron()->num_points, 8);
    EXPECT_NEAR(shape->bounds.min.x, -0.5f, 1e-4f);
    EXPECT_NEAR(shape->bounds.max.x, 0.5f, 1e-4f);

    // Points moved since: the crush amount is brought up to date (quietly) before the tracker reshapes.
    for (CCrumplePoint* p : block->crumpleModel->points) {
        p->position.z += 0.25f;
        p->state = kCrumplePoint_Moved;
    }
    block->crumpleModel->changed = true;
    EXPECT_EQ(Part_GetCollisionShape(block), block->shapeTracker.shape);
    EXPECT_NEAR(block->crushAmount, 0.25f, 1e-5f);
    EXPECT_EQ(block->reshaped, 0) << "quiet";
}

}  // namespace
