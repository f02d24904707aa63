// Procedural models: tessellation, the diamond and the sphere grown from it, the quad, cards and the
// half-space card, disc, ring, cylinder, torus, the capsule and its reshape, the cone, their lumps and the
// highlight arrow.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/content/model/qv_ModelPrimitives.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Error.h"
#include "tests/engine/content/model/model_TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace qv_primitives_test {

using QV::Model;

// Models are reference counted, so a smart pointer over one has to give its reference back through
// Release. The default deleter would destroy the object while others could still hold it.
struct ModelReleaser {
    void operator()(Model* model) const {
        if (model) model->Release();
    }
};
using ModelPtr = std::unique_ptr<Model, ModelReleaser>;

// A model of the given triangles (each corner carrying first-set coordinates (x, y) of its position).
ModelPtr Triangles(const std::vector<qvV3>& points, const std::vector<int>& corners) {
    // The face count is the corner count divided by three, so corners must hold whole triangles;
    // one or two left-over indices would be dropped silently.
    Model* model = qv_Model_Create(static_cast<int>(points.size()), static_cast<int>(corners.size() / 3), nullptr, "tris", 0);
    for (std::size_t i = 0; i < points.size(); ++i) model->appData->vertices[i].position = points[i];
    for (std::size_t f = 0; f < corners.size() / 3; ++f) {
        QV::ModelAppFace& face = model->appData->faces[f];
        for (int c = 0; c < 3; ++c) {
            face.vertices[c] = corners[f * 3 + static_cast<std::size_t>(c)];
            // A corner owns four floats of face.uv: the first set at c * 4 and c * 4 + 1, the
            // second set in the two after that. Copying x and y gives a linear mapping, so a point
            // interpolated along an edge must again have coordinates equal to its position.
            face.uv[c * 4 + 0] = points[static_cast<std::size_t>(face.vertices[c])].x;
            face.uv[c * 4 + 1] = points[static_cast<std::size_t>(face.vertices[c])].y;
        }
        // A recognisable value that the tessellation test looks for again on the cut faces.
        face.smoothing = 4;
    }
    return ModelPtr(model);
}

// Cross product of the two edges leaving corner 0, left unnormalised. The corners (0,0,0),
// (1,0,0), (0,1,0) give (0,0,1), so its sign shows the winding, and its length is twice the area,
// which makes it zero for a collapsed triangle.
qvV3 FaceNormal(const Model* model, const QV::ModelAppFace& face) {
    const auto& v = model->appData->vertices;
    const qvV3 a = v[static_cast<std::size_t>(face.vertices[0])].position;
    const qvV3 b = v[static_cast<std::size_t>(face.vertices[1])].position;
    const qvV3 c = v[static_cast<std::size_t>(face.vertices[2])].position;
    const qvV3 e1 = {b.x - a.x, b.y - a.y, b.z - a.z};
    const qvV3 e2 = {c.x - a.x, c.y - a.y, c.z - a.z};
    return {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
}

float Length(const qvV3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

using qv_modeltest::VertexBounds;

// n is the number of cuts per edge, so an edge falls into n + 1 parts and a face into (n + 1)
// squared. A lone triangle ends with (n + 2)(n + 3) / 2 vertices: 6 for n = 1 and 10 for n = 2.
// With two triangles sharing an edge, three of the 12 points coincide and 9 remain.
TEST(ModelPrimitives, TessellationCutsEachFaceOnAGridAndWelds) {
    const struct {
        std::vector<qvV3> points;
        std::vector<int> corners;
        std::uint32_t n;
        std::size_t faces, vertices;
    } cases[] = {
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, 1, 4, 6},
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, 2, 9, 10},
        // Two triangles sharing an edge: 12 vertices before the weld, 9 after.
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 2, 1, 3}, 1, 8, 9},
        // n = 0 keeps the faces and still merges the duplicate corner (points 0 and 3 coincide).
        {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {0, 1, 2, 3, 1, 2}, 0, 2, 3},
    };
    for (const auto& c : cases) {
        ModelPtr model = Triangles(c.points, c.corners);
        ASSERT_EQ(qv_Model_Tessellate(model.get(), c.n), 0);
        EXPECT_EQ(model->appData->faces.size(), c.faces) << "n " << c.n;
        EXPECT_EQ(model->appData->vertices.size(), c.vertices) << "n " << c.n;
        for (const QV::ModelAppFace& face : model->appData->faces) {
            // The source triangles lie in the plane z = 0 and wind towards +Z, so the sign of z
            // alone tells whether a cut face was flipped.
            EXPECT_GT(FaceNormal(model.get(), face).z, 0.0f) << "wound like the face it came from";
            EXPECT_EQ(face.smoothing, 4u);
            // The interpolated coordinates still follow the positions.
            for (int corner = 0; corner < 3; ++corner) {
                const qvV3& p = model->appData->vertices[static_cast<std::size_t>(face.vertices[corner])].position;
                EXPECT_NEAR(face.uv[corner * 4 + 0], p.x, 1e-6f);
                EXPECT_NEAR(face.uv[corner * 4 + 1], p.y, 1e-6f);
            }
        }
    }

    // Success is 0 and a refusal is a code in the return value: 72 for a null model, 76 for a
    // model that has neither vertices nor faces.
    EXPECT_EQ(qv_Model_Tessellate(nullptr, 1), 72);
    ModelPtr bare(qv_Model_Create(0, 0, nullptr, "bare", 0));
    EXPECT_EQ(qv_Model_Tessellate(bare.get(), 1), 76);
}

TEST(ModelPrimitives, DiamondAndSphere) {
    QV::Material* red = QV::Material::MaterialWithColour("red", 0xFFFF0000u);
    // The three sizes are full extents about the origin, so 2 x 4 x 6 reaches 1, 2 and 3 along the
    // axes. That is where the bounds 2 for y and -3 for z come from.
    ModelPtr diamond(qv_Model_CreateDiamond("d", red, 2.0f, 4.0f, 6.0f));
    ASSERT_NE(diamond, nullptr);
    ASSERT_EQ(diamond->appData->faces.size(), 8u);
    for (const QV::ModelAppFace& face : diamond->appData->faces) {
        const qvV3 n = FaceNormal(diamond.get(), face);
        const qvV3& p = diamond->appData->vertices[static_cast<std::size_t>(face.vertices[0])].position;
        // The diamond is convex and centred on the origin, so a corner's position serves as the
        // outward direction and no face centre is needed.
        EXPECT_GT(n.x * p.x + n.y * p.y + n.z * p.z, 0.0f) << "faces point outwards";
        EXPECT_EQ(face.colours[0], 0xFFFF0000u) << "colours come from the material";
        EXPECT_EQ(face.material, red);
    }
    EXPECT_EQ(VertexBounds(diamond.get()).max.y, 2.0f);
    EXPECT_EQ(VertexBounds(diamond.get()).min.z, -3.0f);
    // The model goes before the material, because its faces still point at it.
    diamond.reset();
    red->Release();

    // n = 0: the six axis points at the radius; n = 1: 32 faces; the level the form lumps use: 200 faces.
    const struct {
        // Tessellating the eight-sided diamond n times gives 8(n + 1)^2 faces and, once welded,
        // 4(n + 1)^2 + 2 vertices. For n = 4 that is 8 * 25 = 200 and 4 * 25 + 2 = 102. A missed
        // weld would show up as a larger vertex count.
        std::uint32_t n;
        std::size_t faces, vertices;
    } cases[] = {{0, 8, 6}, {1, 32, 18}, {4, 200, 102}};
    for (const auto& c : cases) {
        ModelPtr sphere(qv_Model_CreateSphere("ball", c.n, 2.5f));
        ASSERT_NE(sphere, nullptr);
        EXPECT_STREQ(sphere->name, "ball");
        EXPECT_EQ(sphere->appData->faces.size(), c.faces) << "n " << c.n;
        EXPECT_EQ(sphere->appData->vertices.size(), c.vertices) << "n " << c.n;
        // The cut points start out on the flat faces of the diamond, so they reach the radius only
        // by being pushed outwards; this catches a vertex that was left behind.
        for (const QV::ModelAppVertex& v : sphere->appData->vertices) EXPECT_NEAR(Length(v.position), 2.5f, 1e-5f);
        for (const QV::ModelAppFace& face : sphere->appData->faces) {
            EXPECT_EQ(face.smoothing, 1u);
            for (int corner = 0; corner < 3; ++corner) {
                const qvV3& p = sphere->appData->vertices[static_cast<std::size_t>(face.vertices[corner])].position;
                // Only the two points on the X axis pass this exact comparison. They pin the
                // direction in which u runs round the ball: 0.75 at +X and 0.25 at -X.
                if (p.z == 0.0f && p.y == 0.0f) {
                    EXPECT_NEAR(face.uv[corner * 4], p.x > 0.0f ? 0.75f : 0.25f, 1e-6f);
                }
            }
            // After the seam repair no face spans more than half the texture.
            for (int axis = 0; axis < 2; ++axis) {
                const float a = face.uv[axis], b = face.uv[4 + axis], d = face.uv[8 + axis];
                EXPECT_LE(std::fmax(std::fmax(a, b), d) - std::fmin(std::fmin(a, b), d), 1.0f);
            }
        }
    }
}

TEST(ModelPrimitives, CardsAndTheHalfSpaceCard) {
    // Two floats per vertex in vertex order, all different, so a corner that takes the wrong entry
    // is noticed. Vertex 3 owns entries 6 and 7, which are 0.7 and 0.8.
    const float table[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
    ModelPtr card(qv_Model_CreateCard("card", nullptr, 4.0f, 2.0f, table));
    ASSERT_NE(card, nullptr);
    // The card is centred on the origin: width 4 gives x from -2 to 2, height 2 gives y from -1 to
    // 1.
    EXPECT_EQ(VertexBounds(card.get()).min.x, -2.0f);
    EXPECT_EQ(VertexBounds(card.get()).max.y, 1.0f);
    const QV::ModelAppFace& second = card->appData->faces[1];
    EXPECT_EQ(second.vertices[2], 3);
    EXPECT_EQ(second.uv[8], 0.7f) << "each corner takes its vertex's table entry";
    EXPECT_EQ(second.uv[9], 0.8f);
    EXPECT_EQ(second.uv[6], 5.0f) << "second set of the middle corner";
    EXPECT_EQ(second.colours[1], 0xFFFFFFFFu) << "white without a material";

    // A lump has a single owner and ends with a plain delete, unlike a model, which is released.
    std::unique_ptr<QV::Lump> lump(QV::Lump::CreateHalfSpace());
    EXPECT_STREQ(lump->name, "half_space");
    EXPECT_EQ(lump->material, nullptr);
    // GetModel lends the pointer without a reference for the caller, so it must not go into a
    // ModelPtr; that would release the lump's own reference.
    Model* half = lump->object ? lump->object->GetModel() : nullptr;
    ASSERT_NE(half, nullptr);
    EXPECT_STREQ(half->name, "half_space");
    EXPECT_EQ(VertexBounds(half).min.x, -2.5f);
    EXPECT_EQ(VertexBounds(half).max.y, 2.5f);
    EXPECT_LT(FaceNormal(half, half->appData->faces[0]).z, 0.0f) << "the card faces its own -Z";
}

// Radius 1 around the axis segment from x = 0 to x = 3, so the round ends carry the shape to -1
// and 4. The face array is larger than the surface needs: 256 of its 288 entries are used, and the
// other 32 have all three indices at 0.
TEST(ModelPrimitives, CapsuleAndItsReshape) {
    std::unique_ptr<QV::Lump> lump(QV::Lump::CreateTicTac(1.0f, 3.0f));
    EXPECT_STREQ(lump->name, "Tic Tac");
    Model* model = lump->object ? lump->object->GetModel() : nullptr;
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->name, "tic_tac");
    EXPECT_EQ(model->appData->vertices.size(), 306u);
    ASSERT_EQ(model->appData->faces.size(), 288u);
    int used = 0;
    for (const QV::ModelAppFace& face : model->appData->faces) {
        // An entry counts as unused only when all three indices are 0; a real face may still refer
        // to vertex 0 with one corner.
        if (face.vertices[0] || face.vertices[1] || face.vertices[2]) ++used;
    }
    EXPECT_EQ(used, 256);
    EXPECT_NEAR(VertexBounds(model).min.x, -1.0f, 1e-6f);
    EXPECT_NEAR(VertexBounds(model).max.x, 4.0f, 1e-6f);
    EXPECT_NEAR(VertexBounds(model).max.y, 1.0f, 1e-6f);
    // Every used face points away from the capsule's axis segment.
    for (std::size_t f = 0; f < static_cast<std::size_t>(used); ++f) {
        const QV::ModelAppFace& face = model->appData->faces[f];
        qvV3 centre = {0, 0, 0};
        for (int v : face.vertices) {
            const qvV3& p = model->appData->vertices[static_cast<std::size_t>(v)].position;
            centre = {centre.x + p.x / 3, centre.y + p.y / 3, centre.z + p.z / 3};
        }
        // Clamping x to 0 .. 3 gives the nearest point of the axis segment. A centre at x = 3.6 is
        // measured from (3, 0, 0), the middle of the round end, while one at x = 1.5 is measured
        // straight out from the axis.
        const qvV3 onAxis = {std::fmin(std::fmax(centre.x, 0.0f), 3.0f), 0, 0};
        const qvV3 n = FaceNormal(model, face);
        // A triangle collapsed to a line or point has no direction, and its zero normal would fail
        // the strict comparison below.
        if (Length(n) < 1e-6f) continue;
        EXPECT_GT(n.x * (centre.x - onAxis.x) + n.y * centre.y + n.z * centre.z, 0.0f) << "face " << f;
    }

    const float u0 = model->appData->faces[0].uv[0];
    // The radius grows from 1 to 2 while the axis segment stays at 0 .. 3, so x now runs from 0 -
    // 2 to 3 + 2. The same model is rewritten in place, which is why the pointer fetched earlier
    // is still the one examined.
    QV::Lump::ReshapeTicTac(lump.get(), 2.0f, 3.0f, 0.0f);
    EXPECT_EQ(model->appData->faces.size(), 288u);
    EXPECT_EQ(model->appData->faces[0].uv[0], u0) << "faces and coordinates stay";
    EXPECT_NEAR(VertexBounds(model).min.x, -2.0f, 1e-6f);
    EXPECT_NEAR(VertexBounds(model).max.x, 5.0f, 1e-6f);
    // This reads the stored box and not the vertices, so it fails if a reshape moves the points
    // but leaves the old bounds. The tolerance is wider than for the vertices themselves.
    EXPECT_NEAR(model->boundMax.x, 5.0f, 2e-3f) << "the model's box follows";

    QV::Lump empty("empty");
    QV::Lump::ReshapeTicTac(&empty, 1.0f, 0.0f, 1.0f);  // no model: nothing
    EXPECT_EQ(qv_Model_CreateTicTac(1, nullptr, 1.0f, 0.0f, 1.0f), nullptr);
    EXPECT_EQ(qv_LastError(), 30);
}

// A null model asks for a new capsule, a given one is to be rewritten in place, and a count of -1
// means that the count is taken from the model. Each refusal returns null with error 30 and must
// come before any vertex is written.
TEST(ModelPrimitives, CapsuleRefusesCountsItCannotBuildOrRewrite) {
    ModelPtr small(qv_Model_CreateCone("small", 4, 1.0f, 1.0f, nullptr, false, false));  // 11 vertices
    ASSERT_NE(small, nullptr);
    // Taken by value, since a reference would follow any change and the comparison at the end
    // could not fail.
    const qvV3 before = small->appData->vertices[3].position;
    const struct {
        const char* what;
        int c;
        Model* model;
    } cases[] = {
        {"one segment", 1, nullptr},
        {"no model and no count", -1, nullptr},
        {"a count larger than the model", 8, small.get()},
        {"a count taken from too few vertices", -1, small.get()},
    };
    for (const auto& c : cases) {
        // The error is cleared first, so the 30 read afterwards must come from this call and not
        // from the case before it.
        qv_Error_Set(0);
        EXPECT_EQ(qv_Model_CreateTicTac(c.c, c.model, 1.0f, 0.0f, 1.0f), nullptr) << c.what;
        EXPECT_EQ(qv_LastError(), 30) << c.what;
    }
    EXPECT_EQ(small->appData->vertices[3].position.x, before.x) << "the model is left alone";
    EXPECT_EQ(small->appData->vertices[3].position.z, before.z);
}

// The number after the name is the tessellation level, followed by the texture repeat R, the width
// and the depth. Coordinates run from t to R - t, where t = 1/512 is the half texel used when
// there is no material.
TEST(ModelPrimitives, QuadWithRepeatAndTessellation) {
    ModelPtr quad(qv_Model_CreateQuad("floor", 0, 1.0f, 2.0f, 4.0f, nullptr));
    ASSERT_NE(quad, nullptr);
    const auto& v = quad->appData->vertices;
    ASSERT_EQ(v.size(), 4u);
    ASSERT_EQ(quad->appData->faces.size(), 2u);
    // Width 2 and depth 4 about the origin, in the ground plane. The first three corners give the
    // edges (2, 0, 0) and (2, 0, -4), whose cross product has y = 8, so this order makes the quad
    // face up.
    const qvV3 corners[4] = {{-1, 0, 2}, {1, 0, 2}, {1, 0, -2}, {-1, 0, -2}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[static_cast<std::size_t>(i)].position.x, corners[i].x) << i;
        EXPECT_EQ(v[static_cast<std::size_t>(i)].position.y, 0.0f) << i;
        EXPECT_EQ(v[static_cast<std::size_t>(i)].position.z, corners[i].z) << i;
    }
    const QV::ModelAppFace& first = quad->appData->faces[0];
    // 1/512 and 1 - 1/512. Both are exact in binary, as is doubling them for the second set, so
    // plain equality can be used here.
    const float expected[3][2] = {{0.001953125f, 0.001953125f}, {0.998046875f, 0.001953125f}, {0.998046875f, 0.998046875f}};
    for (int corner = 0; corner < 3; ++corner) {
        EXPECT_EQ(first.uv[corner * 4 + 0], expected[corner][0]) << corner;
        EXPECT_EQ(first.uv[corner * 4 + 1], expected[corner][1]) << corner;
        EXPECT_EQ(first.uv[corner * 4 + 2], 2.0f * expected[corner][0]) << corner;
        EXPECT_EQ(first.uv[corner * 4 + 3], 2.0f * expected[corner][1]) << corner;
    }
    EXPECT_EQ(first.smoothing, 1u);
    EXPECT_EQ(quad->appData->faces[1].uv[8], 0.001953125f) << "the second face's last corner is (t, R - t)";
    EXPECT_EQ(quad->appData->faces[1].uv[9], 0.998046875f);
    EXPECT_GT(FaceNormal(quad.get(), first).y, 0.0f) << "the quad faces up";

    // Level 1 cuts the two faces into 2 * 4 = 8. The largest u sits on an original corner, so
    // cutting the faces must leave it at R - t = 3 - 1/512.
    ModelPtr tiled(qv_Model_CreateQuad("tiled", 1, 3.0f, 2.0f, 2.0f, nullptr));
    ASSERT_NE(tiled, nullptr);
    EXPECT_EQ(tiled->appData->faces.size(), 8u) << "each face cut into four";
    EXPECT_EQ(tiled->appData->vertices.size(), 9u) << "welded onto a 3 x 3 grid";
    float highest = 0.0f;
    for (const QV::ModelAppFace& face : tiled->appData->faces) {
        for (int corner = 0; corner < 3; ++corner) highest = std::fmax(highest, face.uv[corner * 4]);
    }
    EXPECT_EQ(highest, 3.0f - 0.001953125f) << "the texture repeats three times";
}

// Unlike the centred card, this one has its lower edge at y = 0: height 2 gives y from 0 to 2,
// while width 3 is still centred and gives x from -1.5 to 1.5.
TEST(ModelPrimitives, StandingCardStandsOnTheGround) {
    const float table[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    std::unique_ptr<QV::Lump> lump(QV::Lump::CreateStandingCard("sign", nullptr, 3.0f, 2.0f, table));
    EXPECT_STREQ(lump->name, "sign");
    Model* card = lump->object ? lump->object->GetModel() : nullptr;
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(VertexBounds(card).min.y, 0.0f);
    EXPECT_EQ(VertexBounds(card).max.y, 2.0f);
    EXPECT_EQ(VertexBounds(card).max.x, 1.5f);
    EXPECT_EQ(card->appData->vertices[0].position.y, 2.0f) << "vertex 0 is the top left corner";
    EXPECT_EQ(card->appData->faces[0].colours[0], 0xFFFFFFFFu);
}

// A disc has a centre and n + 1 rim vertices, a ring has n + 1 pairs. The angle starts at 360
// degrees, which is +Z, and falls, so a quarter step later the rim is at -X. The last step returns
// to the start with vertices of its own instead of wrapping the index.
TEST(ModelPrimitives, DiscAndRing) {
    ModelPtr disc(qv_Model_CreateDisc("disc", 4, 2.0f, nullptr));
    ASSERT_NE(disc, nullptr);
    const auto& v = disc->appData->vertices;
    ASSERT_EQ(v.size(), 6u);
    ASSERT_EQ(disc->appData->faces.size(), 4u);
    EXPECT_NEAR(v[1].position.x, 0.0f, 1e-6f) << "angle 360";
    EXPECT_NEAR(v[1].position.z, 2.0f, 1e-6f);
    EXPECT_NEAR(v[2].position.x, -2.0f, 1e-6f) << "angle 270";
    EXPECT_NEAR(v[2].position.z, 0.0f, 1e-6f);
    EXPECT_NEAR(v[5].position.z, 2.0f, 1e-5f) << "the last rim vertex closes the fan";
    for (std::size_t f = 0; f < 4; ++f) {
        const QV::ModelAppFace& face = disc->appData->faces[f];
        EXPECT_EQ(face.vertices[0], 0);
        // The higher rim index comes before the lower one. For the first face that gives (-2, 0,
        // 0) x (0, 0, 2), with y = 4; swapping the two would turn the disc to face down.
        EXPECT_EQ(face.vertices[1], static_cast<int>(f) + 2);
        EXPECT_EQ(face.vertices[2], static_cast<int>(f) + 1);
        // The values do not depend on f, so each wedge shows the same part of the texture. They
        // stay 1/64 away from the borders.
        EXPECT_EQ(face.uv[1], 0.984375f);
        EXPECT_EQ(face.uv[4], 0.015625f);
        EXPECT_EQ(face.uv[8], 0.984375f);
        EXPECT_EQ(face.uv[2], 0.0f) << "no second set";
        EXPECT_GT(FaceNormal(disc.get(), face).y, 0.0f) << "the disc faces up";
    }

    // Even vertices lie on the first radius and odd ones on the second: 2 * (4 + 1) = 10 vertices,
    // with two faces per step.
    ModelPtr ring(qv_Model_CreateRing("ring", 4, 2.0f, 1.0f, nullptr));
    ASSERT_NE(ring, nullptr);
    ASSERT_EQ(ring->appData->vertices.size(), 10u);
    ASSERT_EQ(ring->appData->faces.size(), 8u);
    EXPECT_NEAR(ring->appData->vertices[0].position.z, 2.0f, 1e-6f);
    EXPECT_NEAR(ring->appData->vertices[1].position.z, 1.0f, 1e-6f);
    EXPECT_NEAR(ring->appData->vertices[2].position.x, -2.0f, 1e-6f);
    const QV::ModelAppFace& second = ring->appData->faces[1];  // (d, d - 1, d + 1) with d = 2
    EXPECT_EQ(second.vertices[0], 2);
    EXPECT_EQ(second.vertices[1], 1);
    EXPECT_EQ(second.vertices[2], 3);
    // u belongs to the step and v to the radius. Corner 0 is vertex 2, step 1 on the outer circle;
    // corner 1 is vertex 1, step 0 on the inner circle.
    EXPECT_EQ(second.uv[0], 1.0f) << "u of step 1";
    EXPECT_EQ(second.uv[4], 0.0f) << "u of step 0";
    EXPECT_EQ(second.uv[5], 1.0f - 0.001953125f) << "the inner radius";
    EXPECT_EQ(second.uv[1], 0.001953125f) << "the outer radius";
    EXPECT_EQ(second.uv[6], second.uv[4]) << "both sets alike";

    // Equal radii and a single step are accepted: 2 * 2 = 4 vertices and 2 faces are made, though
    // the faces have no area.
    ModelPtr one(qv_Model_CreateRing("one", 1, 1.0f, 1.0f, nullptr));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->appData->vertices.size(), 4u);
    EXPECT_EQ(one->appData->faces.size(), 2u);
    for (const QV::ModelAppFace& face : one->appData->faces) EXPECT_EQ(Length(FaceNormal(one.get(), face)), 0.0f) << "A = B";

    // Both shapes need at least one step. Zero and a negative count are refused alike, with null
    // and error 30.
    for (int n : {0, -1}) {
        qv_Error_Set(0);
        EXPECT_EQ(qv_Model_CreateDisc("none", n, 1.0f, nullptr), nullptr);
        EXPECT_EQ(qv_LastError(), 30);
        qv_Error_Set(0);
        EXPECT_EQ(qv_Model_CreateRing("none", n, 1.0f, 2.0f, nullptr), nullptr);
        EXPECT_EQ(qv_LastError(), 30);
    }
}

// Side vertices come in pairs, top at the even index and bottom at the odd one, with the two cap
// centres at the end: 2 * (4 + 1) + 2 = 12. There are 2 * 4 side faces and 4 for each cap, 16 in
// all. The rim goes from +Z to +X, the opposite way round to the disc.
TEST(ModelPrimitives, CylinderSidesAndCaps) {
    ModelPtr cylinder(qv_Model_CreateCylinder("pipe", 4, 1.0f, 2.0f, nullptr));
    ASSERT_NE(cylinder, nullptr);
    const auto& v = cylinder->appData->vertices;
    ASSERT_EQ(v.size(), 12u);
    ASSERT_EQ(cylinder->appData->faces.size(), 16u);
    EXPECT_NEAR(v[0].position.x, 0.0f, 1e-6f);
    EXPECT_EQ(v[0].position.y, 1.0f);
    EXPECT_NEAR(v[0].position.z, 1.0f, 1e-6f);
    EXPECT_NEAR(v[2].position.x, 1.0f, 1e-6f);
    EXPECT_NEAR(v[2].position.z, 0.0f, 1e-6f);
    EXPECT_EQ(v[1].position.y, -1.0f);
    EXPECT_NEAR(v[8].position.z, 1.0f, 1e-5f) << "the first pair repeats to close the side";
    EXPECT_EQ(v[10].position.x, 0.0f);
    EXPECT_EQ(v[10].position.y, 1.0f) << "top centre";
    EXPECT_EQ(v[11].position.y, -1.0f) << "bottom centre";
    int top = 0, bottom = 0;
    for (const QV::ModelAppFace& face : cylinder->appData->faces) {
        const qvV3 n = FaceNormal(cylinder.get(), face);
        // Corner 1 is on the rim for caps and sides alike, whereas corner 0 of a cap is its centre
        // and has no outward direction.
        const qvV3& p = v[static_cast<std::size_t>(face.vertices[1])].position;
        // The three parts carry different smoothing values, 1 for the side, 2 for the top and 4
        // for the bottom, which is how the loop tells them apart.
        if (face.smoothing == 1) {
            EXPECT_GT(n.x * p.x + n.z * p.z, 0.0f) << "the side faces out";
        } else if (face.smoothing == 2) {
            ++top;
            EXPECT_GT(n.y, 0.0f) << "the top cap faces up";
            EXPECT_EQ(face.vertices[0], 10);
        } else {
            ++bottom;
            EXPECT_EQ(face.smoothing, 4u);
            EXPECT_LT(n.y, 0.0f) << "the bottom cap faces down";
            EXPECT_EQ(face.vertices[0], 11);
        }
    }
    EXPECT_EQ(top, 4);
    EXPECT_EQ(bottom, 4);
    // The side's first set wraps twice around, the second half a time: u falls from 2 at the seam.
    const QV::ModelAppFace& side = cylinder->appData->faces[0];
    // Corner 0 lies on the seam and corner 2 one of four steps further on, so the first set falls
    // by 2 / 4, from 2 to 1.5. The second set starts at 0.5 there.
    EXPECT_NEAR(side.uv[0], 2.0f, 1e-5f);
    EXPECT_NEAR(side.uv[2], 0.5f, 1e-5f);
    EXPECT_NEAR(side.uv[8], 1.5f, 1e-5f);
}

// Four rings of four tube steps give 16 vertices, with two faces for each. No vertex is repeated
// at the seams, so the neighbours of the last step and the last ring must wrap by index.
TEST(ModelPrimitives, TorusRingsAndTubeSteps) {
    ModelPtr torus(qv_Model_CreateTorus("ring", 4, 2.0f, 0.5f, 4, nullptr));
    ASSERT_NE(torus, nullptr);
    ASSERT_EQ(torus->appData->vertices.size(), 16u);
    ASSERT_EQ(torus->appData->faces.size(), 32u);
    const auto& v = torus->appData->vertices;
    // The ring radius 2 plus the tube radius 0.5 gives the outer 2.5, and their difference the
    // inner 1.5.
    EXPECT_NEAR(v[0].position.z, 2.5f, 1e-6f) << "ring 0, tube angle 0: the outer equator";
    EXPECT_NEAR(v[1].position.y, 0.5f, 1e-6f) << "tube angle 90: the top";
    EXPECT_NEAR(v[2].position.z, 1.5f, 1e-6f) << "tube angle 180: the inner equator";
    // Index 4 + 1 is ring 1, tube step 1. Its angle of 450 degrees equals 90, so it is the top of
    // the tube again, now at +X.
    EXPECT_NEAR(v[4 + 1].position.x, 2.0f, 1e-6f) << "the tube angle carries on into the next ring (450)";
    EXPECT_NEAR(v[4 + 1].position.y, 0.5f, 1e-6f);
    for (std::size_t f = 0; f < 32; ++f) {
        const QV::ModelAppFace& face = torus->appData->faces[f];
        for (int corner = 0; corner < 3; ++corner) {
            EXPECT_EQ(face.uv[corner * 4 + 2], 2.0f * face.uv[corner * 4]) << f;
        }
        EXPECT_EQ(face.smoothing, 1u);
    }
    // du = 0.25; dv = 1, so v is 0 on every ring; the faces wrap round the tube and the ring.
    const QV::ModelAppFace& wrap = torus->appData->faces[2 * 15];  // k = 15: the last vertex of the last ring
    EXPECT_EQ(wrap.vertices[1], 12) << "next wraps round the tube";
    EXPECT_EQ(wrap.vertices[2], 3) << "up wraps round the ring";
    // Three steps of du = 0.25. The corner on the neighbouring ring gets v = 1, the ring's 0 plus
    // dv, and does not fall back to 0 although its index wrapped.
    EXPECT_EQ(wrap.uv[0], 0.75f);
    EXPECT_EQ(wrap.uv[1], 0.0f);
    EXPECT_EQ(wrap.uv[9], 1.0f);
    EXPECT_EQ(torus->appData->faces[2 * 15 + 1].vertices[1], 0) << "up2 wraps round both";

    qv_Error_Set(0);
    EXPECT_EQ(qv_Model_CreateTorus("none", 0, 2.0f, 0.5f, 4, nullptr), nullptr);
    EXPECT_EQ(qv_LastError(), 30);
}

// The counts follow from the shapes: disc 6 + 2 = 8, ring 2 * 7 = 14, cylinder 2 * 11 + 2 = 24,
// torus 8 * 6 = 48. Lump and model must share the name, and the material must reach both the lump
// and the faces.
TEST(ModelPrimitives, FlatAndCurvedLumpsCarryTheirModelAndMaterial) {
    QV::Material* blue = QV::Material::MaterialWithColour("blue", 0xFF0000FFu);
    const float table[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    const struct {
        const char* name;
        QV::Lump* lump;
        std::size_t vertices;
    } cases[] = {
        {"quad", QV::Lump::CreateQuad("quad", 0, 1.0f, 1.0f, 1.0f, blue), 4},
        {"card", QV::Lump::CreateCard("card", blue, 1.0f, 1.0f, table), 4},
        {"standing", QV::Lump::CreateStandingCard("standing", blue, 1.0f, 1.0f, table), 4},
        {"disc", QV::Lump::CreateDisc("disc", 6, 1.0f, blue), 8},
        {"ring", QV::Lump::CreateRing("ring", 6, 1.0f, 2.0f, blue), 14},
        {"cylinder", QV::Lump::CreateCylinder("cylinder", 10, 1.0f, 2.0f, blue), 24},
        {"torus", QV::Lump::CreateTorus("torus", 8, 2.0f, 0.5f, 6, blue), 48},
    };
    for (const auto& c : cases) {
        // The table holds raw pointers; the lump becomes owned here and is deleted at the end of
        // its turn.
        std::unique_ptr<QV::Lump> lump(c.lump);
        EXPECT_STREQ(lump->GetName(), c.name);
        EXPECT_EQ(lump->GetMaterial(), blue) << c.name;
        Model* model = lump->GetObject() ? lump->GetObject()->GetModel() : nullptr;
        ASSERT_NE(model, nullptr) << c.name;
        EXPECT_STREQ(model->name, c.name);
        // A count of 1 means that the factory did not keep its own reference after handing the
        // model over; with a second one the model would outlive the lump.
        EXPECT_EQ(model->GetRefCount(), 1) << c.name;
        EXPECT_EQ(model->appData->vertices.size(), c.vertices) << c.name;
        EXPECT_EQ(model->appData->faces[0].material, blue) << c.name;
    }
    // Zero segments make no disc, yet the factory still returns a lump, so callers must check
    // GetObject before asking for a model.
    std::unique_ptr<QV::Lump> bare(QV::Lump::CreateDisc("bare", 0, 1.0f, blue));
    EXPECT_EQ(bare->GetObject(), nullptr) << "the lump is made without a model";
    EXPECT_EQ(bare->GetMaterial(), blue);
    bare.reset();
    blue->Release();
}

// The parent is only a holder; the shaft and the head are its two children. For a length of 4 the
// shaft takes 0.75 * 4 = 3 and the head the last 1, with radii 0.1 and 0.3.
TEST(ModelPrimitives, HighlightArrowPointsAlongZ) {
    std::unique_ptr<QV::Lump> arrow(QV::Lump::CreateHighlightArrow("arrow", 0xFF00FF00u, 4.0f, 0.1f, 0.3f));
    EXPECT_STREQ(arrow->GetName(), "arrow");
    EXPECT_EQ(arrow->GetMaterial(), nullptr) << "the parent shows no material";
    EXPECT_EQ(arrow->GetObject(), nullptr);
    ASSERT_EQ(QV::Lump::GetChildCount(arrow.get()), 2);
    // Each piece became the first child in turn: the head first, then the shaft.
    QV::Lump* head = arrow->GetChild(0);
    QV::Lump* shaft = arrow->GetChild(1);
    QV::Material* material = shaft->GetMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(head->GetMaterial(), material);
    EXPECT_EQ(material->GetName(), "ArrowMat");
    EXPECT_TRUE(material->mFlags & QV::kMaterialFlag_Marked);
    EXPECT_EQ(material->GetEffectName(), "debug_highlight") << "effect names are kept in lower case";
    // Two children, two references: the one from creating the material must have been given up, so
    // it goes away together with the pieces.
    EXPECT_EQ(material->GetRefCount(), 2) << "held by the two pieces only";

    // The pieces' vertices carried by their matrices into the arrow's space (z range, largest distance
    // from the Z axis).
    struct Span {
        float low, high, reach;
    };
    const auto span = [](QV::Lump* piece) {
        const Model* model = piece->GetObject()->GetModel();
        // The range starts inside out, so the first vertex replaces both ends. A distance is never
        // negative, so 0 is a fitting start for reach.
        Span out{1e9f, -1e9f, 0.0f};
        for (const QV::ModelAppVertex& v : model->appData->vertices) {
            qvV3 p;
            // The cylinder and the cone are built along Y, so the raw vertices say nothing about
            // the arrow. Only after the piece's own matrix do they lie along Z, where the spans
            // can be compared.
            qv_V3_MulM34To(&p, v.position, piece->localMatrix);
            out.low = std::fmin(out.low, p.z);
            out.high = std::fmax(out.high, p.z);
            out.reach = std::fmax(out.reach, std::hypot(p.x, p.y));
        }
        return out;
    };
    const Span s = span(shaft);
    EXPECT_NEAR(s.low, 0.0f, 1e-5f);
    EXPECT_NEAR(s.high, 3.0f, 1e-5f) << "the shaft spans 0 .. 0.75 L";
    EXPECT_NEAR(s.reach, 0.1f, 1e-5f);
    const Span h = span(head);
    EXPECT_NEAR(h.low, 3.0f, 1e-5f) << "the cone's base sits at 0.75 L";
    EXPECT_NEAR(h.high, 4.0f, 1e-5f) << "its tip at L";
    EXPECT_NEAR(h.reach, 0.3f, 1e-5f);
    // The shaft is a cylinder of 7 segments: 2 * (7 + 1) side vertices and two cap centres make
    // 18.
    EXPECT_EQ(shaft->GetObject()->GetModel()->appData->vertices.size(), 18u) << "7 segments";
}

// Level 0 is enough, since only the names matter here: the one name given must reach both the lump
// and its model.
TEST(ModelPrimitives, SphereLumpNamesLumpAndModel) {
    std::unique_ptr<QV::Lump> lump(QV::Lump::CreateSphere("ball", 0, 1.0f));
    EXPECT_STREQ(lump->name, "ball");
    Model* model = lump->object ? lump->object->GetModel() : nullptr;
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->name, "ball");
}

// An image of a known width, as the material layers see images.
class SizedImage : public QV::Graphics::GpuResource {
public:
    // The width is fixed at construction, so a test can present any size, 0 included, without
    // loading an image.
    explicit SizedImage(int width) : m_width(width) {}
    int GetImageWidth() const override { return m_width; }

private:
    int m_width;
};

// The result is 0.5 divided by the image width: 0.5 / 64 = 0.0078125. With no material, no layer,
// no image or a width of 0 it falls back to 0.5 / 256 = 0.001953125, which also avoids dividing by
// zero.
TEST(ModelPrimitives, HalfTexelComesFromTheFirstLayersImage) {
    EXPECT_EQ(qv_Material_HalfTexel(nullptr), 0.001953125f);
    QV::Material* material = new QV::Material("skin");
    EXPECT_EQ(qv_Material_HalfTexel(material), 0.001953125f) << "no layers";
    material->SetLayerCount(1);
    EXPECT_EQ(qv_Material_HalfTexel(material), 0.001953125f) << "a layer without image";
    const struct {
        int width;
        float half;
    } cases[] = {{64, 0.0078125f}, {256, 0.001953125f}, {0, 0.001953125f} /* not loaded yet */};
    for (const auto& c : cases) {
        auto* image = new SizedImage(c.width);
        material->GetLayers().front().SetImage(image);
        // Our reference is dropped before the width is read, so the layer has to hold one of its
        // own. The next turn then replaces this image in the same layer.
        image->Release();
        EXPECT_EQ(qv_Material_HalfTexel(material), c.half) << c.width;
    }
    material->Release();
}

// The order is the apex, 2n + 1 rim vertices and the base centre, which makes 2 * 4 + 3 = 11. The
// n side faces come first and the n base faces after them, and the loops below rely on that split.
TEST(ModelPrimitives, ConeVerticesForBothPlacements) {
    ModelPtr up(qv_Model_CreateCone("cone", 4, 1.0f, 3.0f, nullptr, false, false));
    ASSERT_NE(up, nullptr);
    const auto& v = up->appData->vertices;
    ASSERT_EQ(v.size(), 11u);
    ASSERT_EQ(up->appData->faces.size(), 8u);
    EXPECT_EQ(v[0].position.y, 3.0f);
    EXPECT_EQ(v[10].position.x, 0.0f);
    EXPECT_EQ(v[10].position.y, 0.0f) << "the base centre";
    EXPECT_EQ(v[10].position.z, 0.0f);
    // The rim starts at +Z and turns towards -X; the circle is walked twice.
    const qvV3 rim[4] = {{0, 0, 1}, {-1, 0, 0}, {0, 0, -1}, {1, 0, 0}};
    for (int k = 1; k <= 9; ++k) {
        // The remainder folds the second walk onto the first: k = 1, 5 and 9 are all expected at
        // +Z.
        const qvV3& expected = rim[(k - 1) % 4];
        const qvV3& p = v[static_cast<std::size_t>(k)].position;
        EXPECT_NEAR(p.x, expected.x, 1e-5f) << k;
        EXPECT_EQ(p.y, 0.0f) << k;
        EXPECT_NEAR(p.z, expected.z, 1e-5f) << k;
    }
    for (const QV::ModelAppFace& face : up->appData->faces) {
        for (int index : face.vertices) EXPECT_TRUE(index <= 5 || index == 10) << "vertices 6 .. 9 are not used";
    }
    // Sides face out and up, the base down.
    for (std::size_t f = 0; f < 8; ++f) {
        const QV::ModelAppFace& face = up->appData->faces[f];
        const qvV3 n = FaceNormal(up.get(), face);
        // Corner 1 is a rim vertex. Corner 0 lies on the axis, as apex or base centre, and would
        // give no outward direction.
        const qvV3& p = v[static_cast<std::size_t>(face.vertices[1])].position;
        if (f < 4) {
            EXPECT_EQ(face.smoothing, 1);
            EXPECT_GT(n.y, 0.0f) << f;
            EXPECT_GT(n.x * p.x + n.z * p.z, 0.0f) << f;
        } else {
            EXPECT_EQ(face.smoothing, 2);
            EXPECT_LT(n.y, 0.0f) << f;
        }
    }

    // The first flag hangs the cone from its apex: the apex stays at the origin and the base drops
    // to minus the height, here -2.
    ModelPtr down(qv_Model_CreateCone("cone", 4, 1.0f, 2.0f, nullptr, true, false));
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->appData->vertices[0].position.y, 0.0f) << "apex at the origin";
    EXPECT_EQ(down->appData->vertices[3].position.y, -2.0f);
    EXPECT_EQ(down->appData->vertices[10].position.y, -2.0f);
    EXPECT_NEAR(VertexBounds(down.get()).min.y, -2.0f, 1e-6f);
    EXPECT_NEAR(VertexBounds(down.get()).max.y, 0.0f, 1e-6f);

    for (int n : {0, -3}) {
        qv_Error_Set(0);
        EXPECT_EQ(qv_Model_CreateCone("none", n, 1.0f, 1.0f, nullptr, false, false), nullptr) << n;
        EXPECT_EQ(qv_LastError(), 30) << n;
    }
}

// The last flag picks the mapping of the sides. Without it the texture is wrapped round the cone,
// with v running from apex to rim; with it the texture is seen from above, with the apex in the
// middle.
TEST(ModelPrimitives, ConeTextureMappings) {
    const int n = 8;
    ModelPtr around(qv_Model_CreateCone("around", n, 1.0f, 1.0f, nullptr, false, false));
    ModelPtr radial(qv_Model_CreateCone("radial", n, 1.0f, 1.0f, nullptr, false, true));
    ASSERT_NE(around, nullptr);
    ASSERT_NE(radial, nullptr);
    const float t = 0.001953125f;  // no material: half a texel of a 256-wide image
    // One step of 360 / 8 = 45 degrees, turned into radians.
    const float g = 45.0f * 0.017453292f;
    for (int k = 0; k < n; ++k) {
        const QV::ModelAppFace& side = around->appData->faces[static_cast<std::size_t>(k)];
        EXPECT_EQ(side.uv[0], 0.5f);
        EXPECT_EQ(side.uv[1], t);
        EXPECT_EQ(side.uv[5], 1.0f - t);
        EXPECT_EQ(side.uv[9], 1.0f - t);
        // The two rim corners are an eighth of the texture apart, also across the seam.
        EXPECT_NEAR(std::fabs(side.uv[4] - side.uv[8]), 0.125f, 1e-5f) << k;
        for (int i = 0; i < 12; i += 4) {
            EXPECT_EQ(side.uv[i + 2], 0.0f);
            EXPECT_EQ(side.uv[i + 3], 0.0f);
        }

        const QV::ModelAppFace& top = radial->appData->faces[static_cast<std::size_t>(k)];
        EXPECT_EQ(top.uv[0], 0.5f);
        EXPECT_EQ(top.uv[1], 0.5f);
        // The rim lies on a circle of radius 0.5 about (0.5, 0.5). For k = 0, corner 2 has angle 0
        // and gets (1, 0.5), while corner 1 has angle 45 and gets about (0.854, 0.854).
        EXPECT_NEAR(top.uv[4], (std::cos(static_cast<float>(k + 1) * g) + 1.0f) / 2.0f, 1e-6f) << k;
        EXPECT_NEAR(top.uv[5], (std::sin(static_cast<float>(k + 1) * g) + 1.0f) / 2.0f, 1e-6f) << k;
        EXPECT_NEAR(top.uv[8], (std::cos(static_cast<float>(k) * g) + 1.0f) / 2.0f, 1e-6f) << k;
        EXPECT_NEAR(top.uv[9], (std::sin(static_cast<float>(k) * g) + 1.0f) / 2.0f, 1e-6f) << k;

        // The base is mapped flat from the rim's direction, the same for both mappings.
        const QV::ModelAppFace& base = around->appData->faces[static_cast<std::size_t>(n + k)];
        EXPECT_EQ(base.uv[0], 0.5f);
        EXPECT_EQ(base.uv[1], 0.5f);
        for (int corner = 1; corner <= 2; ++corner) {
            const qvV3& p = around->appData->vertices[static_cast<std::size_t>(base.vertices[corner])].position;
            // With radius 1 a rim position is also its direction, so it can be used without
            // dividing: the point (0, 0, 1) maps to (0.5, 1).
            EXPECT_NEAR(base.uv[corner * 4], p.x * 0.5f + 0.5f, 1e-6f);
            EXPECT_NEAR(base.uv[corner * 4 + 1], p.z * 0.5f + 0.5f, 1e-6f);
        }
        const QV::ModelAppFace& radialBase = radial->appData->faces[static_cast<std::size_t>(n + k)];
        for (int i = 0; i < 12; ++i) EXPECT_EQ(radialBase.uv[i], base.uv[i]);
    }
}

TEST(ModelPrimitives, ConeLumpCarriesTheModelAndTheMaterial) {
    QV::Material* red = QV::Material::MaterialWithColour("red", 0xFFFF0000u);
    std::unique_ptr<QV::Lump> lump(QV::Lump::CreateCone("spike", 64, 0.5f, 4.0f, red, false, false));
    EXPECT_STREQ(lump->GetName(), "spike");
    EXPECT_EQ(lump->GetMaterial(), red);
    ASSERT_NE(lump->GetObject(), nullptr);
    Model* model = lump->GetObject()->GetModel();
    EXPECT_EQ(model->GetRefCount(), 1) << "the lump is the model's only owner";
    EXPECT_STREQ(model->name, "spike");
    // 2 * 64 + 3 = 131, the count of the four-sided cone carried to 64 segments.
    EXPECT_EQ(model->appData->vertices.size(), 131u);
    EXPECT_EQ(model->appData->faces[0].material, red);
    EXPECT_EQ(model->appData->faces[0].colours[0], 0xFFFF0000u);
    EXPECT_NEAR(model->boundMax.y, 4.0f, 1e-3f);

    // No cone can be built: the lump is still made, with the material and without a model.
    std::unique_ptr<QV::Lump> bare(QV::Lump::CreateCone("bare", 0, 1.0f, 1.0f, red, false, false));
    EXPECT_EQ(bare->GetObject(), nullptr);
    EXPECT_EQ(bare->GetMaterial(), red);
    // Both lumps go before the test drops its own reference, as they still point at the material.
    lump.reset();
    bare.reset();
    red->Release();
}

}  // namespace qv_primitives_test
