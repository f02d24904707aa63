// Lumps that draw forms and shapes: polyhedron meshes, boxes and their placements, shapes, capsule and
// half-space placements, unknown kinds.
#include "engine/content/lump/qv_FormLumps.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/system/diag/qv_Debug.h"
#include "tests/engine/content/model/model_TestSupport.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace qv_formlumps_test {

using QV::Lump;

// Forms are counted references, so the pointer gives up its reference through Release instead of
// deleting. A form appended to a shape can therefore outlive either holder.
struct FormReleaser {
    void operator()(qvForm* form) const {
        if (form) form->Release();
    }
};
using FormPtr = std::unique_ptr<qvForm, FormReleaser>;

// Only the corner points of a unit cube are filled in; the faces come from qv_Form_UpdateDerived,
// which runs last, when points and rounding are set. The check is an EXPECT because ASSERT cannot
// be used in a function that returns a value.
FormPtr CubeHull(int kind, float rounding = 0.0f) {
    FormPtr form(qv_Form_New(kind, 8, 0, 0));
    // The bits of i choose the corner: bit 0 is x, bit 1 is y, bit 2 is z. Corner 5 is (1, 0, 1).
    for (int i = 0; i < 8; ++i) form->poly.points[i] = {(i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f, (i & 4) ? 1.0f : 0.0f};
    form->poly.rounding = rounding;
    EXPECT_EQ(qv_Form_UpdateDerived(form.get()), 0);
    return form;
}

// Null stands for a missing lump, a lump without an object, or an object without a model, so a
// test can check the whole chain with one ASSERT.
QV::Model* ModelOf(const Lump* lump) { return lump && lump->object ? lump->object->GetModel() : nullptr; }

TEST(FormLumps, PolyhedraBecomeMeshesOfTheirFacesAndBoxesCarryTheirPlacement) {
    FormPtr cube = CubeHull(QV_FORM_POLYHEDRON);
    std::unique_ptr<Lump> mesh(qv_Lump_CreateFromForm(cube.get()));
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->name, "Polyhedron");
    QV::Model* model = ModelOf(mesh.get());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(qv_Model_GetFaceCount(model), 12) << "six square faces, two triangles each";
    EXPECT_EQ(model->boundMax.x, 1.0f);

    // A rounded hull is pushed out by its rounding.
    FormPtr rounded = CubeHull(QV_FORM_ROUNDED_POLYHEDRON, 0.25f);
    std::unique_ptr<Lump> roundMesh(qv_Lump_CreateFromForm(rounded.get()));
    ASSERT_NE(roundMesh, nullptr);
    // The cube runs from 0 to 1, so a rounding of 0.25 moves the upper side to 1.25 and the lower
    // one to -0.25. The wider tolerance allows for the pushed-out points being computed.
    EXPECT_NEAR(ModelOf(roundMesh.get())->boundMax.y, 1.25f, 2e-3f);
    EXPECT_NEAR(ModelOf(roundMesh.get())->boundMin.z, -0.25f, 2e-3f);
    EXPECT_GT(qv_Model_GetFaceCount(ModelOf(roundMesh.get())), 12) << "strips along the edges";

    // Only the copy loses its planes; the eight points are still there. Without planes there are
    // no faces to draw, and the result is null, not an empty lump.
    qvFormPoly empty = cube->poly;
    empty.num_planes = 0;
    EXPECT_EQ(qv_Lump_CreatePolyhedron(empty, 0.0f), nullptr);

    // A Cuboid's box is carried by its matrix; the lump stays at the identity.
    FormPtr cuboid(qv_Form_New(QV_FORM_CUBOID));
    cuboid->cuboid.local_box = {{0, 0, 0}, {1, 2, 3}};
    qv_M34_SetIdentity(&cuboid->cuboid.matrix);
    // The box's x range of 0 to 1 moves to 10 to 11. The model's bounds show the shift, while the
    // lump's own translation stays 0; applying it in both places would move the box twice.
    cuboid->cuboid.matrix.m[3][0] = 10.0f;
    std::unique_ptr<Lump> box(qv_Lump_CreateFromForm(cuboid.get()));
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(box->name, "box");
    EXPECT_NEAR(ModelOf(box.get())->boundMin.x, 10.0f, 1e-5f);
    EXPECT_EQ(box->localMatrix.m[3][0], 0.0f);

    FormPtr wire = CubeHull(QV_FORM_POLYHEDRON);
    // The type is changed after the hull is built, so the data is that of a good polyhedron and
    // the null result comes from the type alone.
    wire->type = QV_FORM_WIREFRAME;
    EXPECT_EQ(qv_Lump_CreateFromForm(wire.get()), nullptr);

    // A shape: the wire frame is not drawn, the box is.
    qvShape* shape = qv_Shape_Create(QV_FORM_NULL);
    FormPtr aligned(qv_Form_CreateBoxFromBounds({{0, 0, 0}, {1, 1, 1}}));
    shape->AppendForm(wire.get());
    shape->AppendForm(aligned.get());
    std::unique_ptr<Lump> drawn(qv_Lump_CreateFromShape(shape));
    EXPECT_STREQ(drawn->name, "shape");
    ASSERT_NE(drawn->firstChild, nullptr);
    EXPECT_STREQ(drawn->firstChild->name, "box");
    EXPECT_EQ(drawn->firstChild->nextSibling, nullptr);
    // Drops the test's reference to the shape. The two forms have their own holders in wire and
    // aligned, which release them at the end of the test.
    shape->Release();
}

TEST(FormLumps, CapsuleAndHalfSpacePlacements) {
    qvFormTicTac tictac{};
    // Both ends coincide, so there is no axis to turn to: the rotation stays the identity and only
    // end0 is carried over. The length starts at -1 to show that the call writes it.
    tictac.end0 = tictac.end1 = {1, 2, 3};
    qvM34 placement;
    float length = -1.0f;
    qv_Form_CapsulePlacement(tictac, &placement, &length);
    EXPECT_EQ(length, 0.0f);
    EXPECT_EQ(placement.m[0][0], 1.0f);
    EXPECT_EQ(placement.m[1][1], 1.0f);
    EXPECT_EQ(placement.m[3][2], 3.0f);
    tictac.end1 = {1, 2, 7};
    qv_Form_CapsulePlacement(tictac, &placement, &length);
    // The ends are (1, 2, 3) and (1, 2, 7): length 7 - 3 = 4, and row X becomes (0, 0, 1).
    EXPECT_EQ(length, 4.0f);
    EXPECT_EQ(placement.m[0][2], 1.0f) << "row X along the axis";

    FormPtr half(qv_Form_New(QV_FORM_HALF_SPACE));
    half->half.plane = {{0, 0, 1}, 2.0f};
    qvV3 up;
    // The origin is the normal times the distance, here (0, 0, 2). For this vertical normal the
    // horizontal hint would be the zero vector, so up is the Y axis instead.
    ASSERT_TRUE(qv_Form_HalfSpacePlacement(*half, &placement, &up));
    EXPECT_EQ(up.y, 1.0f);
    EXPECT_EQ(placement.m[3][2], 2.0f);
    EXPECT_NEAR(placement.m[2][2], -1.0f, 1e-6f) << "facing -n";
    // With n = (1, 0, 0) and distance -1, the hint gives up = (0, -1, 0) and the origin is (-1, 0,
    // 0).
    half->half.plane = {{1, 0, 0}, -1.0f};
    ASSERT_TRUE(qv_Form_HalfSpacePlacement(*half, &placement, &up));
    EXPECT_EQ(up.y, -1.0f) << "the horizontal hint (n.y, -n.x, 0)";
    EXPECT_EQ(placement.m[3][0], -1.0f);
}

// Measured from the vertices themselves, so the checks do not rest on the bounds stored in the
// model.
qvBox ModelVertexBounds(const Lump* lump) { return qv_modeltest::VertexBounds(ModelOf(lump)); }

TEST(FormLumps, SpheresCapsulesAndHalfSpacesAreDrawnWhereTheFormIs) {
    FormPtr sphere(qv_Form_New(QV_FORM_SPHERE));
    sphere->sphere.centre = {1, 2, 3};
    sphere->sphere.radius = 2.0f;
    std::unique_ptr<Lump> ball(qv_Lump_CreateFromForm(sphere.get()));
    ASSERT_NE(ModelOf(ball.get()), nullptr);
    EXPECT_STREQ(ball->name, "sphere");
    EXPECT_EQ(qv_Model_GetFaceCount(ModelOf(ball.get())), 200) << "subdivision level 4";
    qvBox box = ModelVertexBounds(ball.get());
    EXPECT_NEAR(box.min.y, 0.0f, 1e-5f) << "the poles lie on the Y axis";
    EXPECT_NEAR(box.max.y, 4.0f, 1e-5f);
    // The box alone would also fit other solids; this holds each vertex to the distance 2 from the
    // centre.
    for (const QV::ModelAppVertex& v : ModelOf(ball.get())->appData->vertices) {
        const qvV3 d = {v.position.x - 1.0f, v.position.y - 2.0f, v.position.z - 3.0f};
        EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 2.0f, 1e-5f);
    }
    EXPECT_EQ(ball->localMatrix.m[3][0], 0.0f) << "the placement is in the vertices";

    // A capsule along +Z from (1, 2, 3), and one of length 0 drawn at end0.
    FormPtr tictac(qv_Form_New(QV_FORM_TICTAC));
    tictac->tictac.radius = 0.5f;
    tictac->tictac.end0 = {1, 2, 3};
    tictac->tictac.end1 = {1, 2, 7};
    std::unique_ptr<Lump> capsule(qv_Lump_CreateFromForm(tictac.get()));
    ASSERT_NE(ModelOf(capsule.get()), nullptr);
    EXPECT_STREQ(capsule->name, "Tic Tac");
    box = ModelVertexBounds(capsule.get());
    // The caps add the radius at both ends: z runs from 3 - 0.5 to 7 + 0.5, and x reaches 1 + 0.5.
    EXPECT_NEAR(box.min.z, 2.5f, 1e-5f);
    EXPECT_NEAR(box.max.z, 7.5f, 1e-5f);
    EXPECT_NEAR(box.max.x, 1.5f, 1e-5f);
    // With equal ends the capsule shrinks to a ball of radius 0.5 about (1, 2, 3): x from 0.5 to
    // 1.5, z up to 3.5.
    tictac->tictac.end1 = tictac->tictac.end0;
    std::unique_ptr<Lump> point(qv_Lump_CreateFromForm(tictac.get()));
    box = ModelVertexBounds(point.get());
    EXPECT_NEAR(box.min.x, 0.5f, 1e-5f);
    EXPECT_NEAR(box.max.x, 1.5f, 1e-5f);
    EXPECT_NEAR(box.max.z, 3.5f, 1e-5f);

    // The half-space card lies in the plane z = 2 and faces +Z.
    FormPtr half(qv_Form_New(QV_FORM_HALF_SPACE));
    half->half.plane = {{0, 0, 1}, 2.0f};
    std::unique_ptr<Lump> plane(qv_Lump_CreateFromForm(half.get()));
    ASSERT_NE(ModelOf(plane.get()), nullptr);
    EXPECT_STREQ(plane->name, "half_space");
    box = ModelVertexBounds(plane.get());
    EXPECT_NEAR(box.min.z, 2.0f, 1e-5f);
    EXPECT_NEAR(box.max.z, 2.0f, 1e-5f);
    EXPECT_NEAR(box.max.x, 2.5f, 1e-5f);
    qvPlane facing;
    qv_Model_GetFacePlane(ModelOf(plane.get()), 0, &facing, nullptr);
    // The drawn face looks along the plane's normal, although row Z of the half-space placement
    // points the opposite way. Turning one without the other would show the card's back.
    EXPECT_NEAR(facing.n.z, 1.0f, 1e-5f);

    // A shape of a wire frame and a sphere: one child, the sphere.
    FormPtr wire = CubeHull(QV_FORM_POLYHEDRON);
    wire->type = QV_FORM_WIREFRAME;
    qvShape* shape = qv_Shape_Create(QV_FORM_NULL);
    shape->AppendForm(wire.get());
    shape->AppendForm(sphere.get());
    std::unique_ptr<Lump> drawn(qv_Lump_CreateFromShape(shape));
    ASSERT_NE(drawn->firstChild, nullptr);
    EXPECT_STREQ(drawn->firstChild->name, "sphere");
    EXPECT_EQ(drawn->firstChild->nextSibling, nullptr);
    shape->Release();
}

TEST(FormLumps, AnUnknownKindIsFatal) {
    // An unknown type throws, unlike the wire frame, which is a known kind that gives null. The
    // failing check after the call is reached only if it returns.
    QV_RUN_IN_CHILD({
        qvForm odd;
        odd.type = 12;
        try {
            qv_Lump_CreateFromForm(&odd);
            QV_CHILD_CHECK(false);
        } catch (const QV::FatalErrorException& error) {
            QV_CHILD_CHECK(std::string(error.Text()).find("Unknown shape") != std::string::npos);
        }
    });
}

}  // namespace qv_formlumps_test
