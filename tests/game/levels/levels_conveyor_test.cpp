// The conveyor accessory: which faces its materials mark, the surface velocity of a face from the speed of
// its texture coordinates, and the engine's conveyor call-back it becomes and stops being.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/content/model/qv_ModelPrimitives.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/physics/solver/qv_Friction.h"
#include "game/levels/accessories/CConveyorAccessory.h"

namespace {

// Lets a unique_ptr hold a material: the handle gives up its reference with Release instead of
// deleting the object.
struct MaterialRelease {
    void operator()(QV::Material* material) const { material->Release(); }
};
using MaterialHandle = std::unique_ptr<QV::Material, MaterialRelease>;

MaterialHandle MakeMaterial(const char* name, bool conveyor, float u, float v) {
    MaterialHandle material(new QV::Material(name));
    material->mConveyor = conveyor ? 1 : 0;
    material->mSpeedU = u;
    material->mSpeedV = v;
    return material;
}

// A unit quad in y = 0 whose u grows by 1 per unit along +X and v along +Z: face 0 with the first material,
// face 1 with the second. Finished, its faces are render triangles taking their materials from their parts.
QV::Model* MakeQuad(QV::Material* first, QV::Material* second, bool finished) {
    QV::Model* model = qv_Model_BeginBuild("belt", 4, 2);
    QV::ModelAppData& app = *model->appData;
    const qvV3 corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
    for (int i = 0; i < 4; ++i) app.vertices[static_cast<std::size_t>(i)].position = corners[i];
    const int faces[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int f = 0; f < 2; ++f) {
        QV::ModelAppFace& face = app.faces[static_cast<std::size_t>(f)];
        for (int c = 0; c < 3; ++c) {
            const qvV3& p = corners[faces[f][c]];
            face.vertices[c] = faces[f][c];
            // Each corner takes four floats in uv, of which the first two are set here. With u = x
            // and v = z, the corner at (1, 0, 1) gets (1, 1), so a texture speed converts to world
            // units one to one.
            face.uv[c * 4 + 0] = p.x;
            face.uv[c * 4 + 1] = p.z;
        }
        face.material = f == 0 ? first : second;
        face.smoothing = 1;
    }
    // An unfinished model keeps its faces in appData, where a test can still edit them; a finished
    // one is used through the pointer that FinishBuild returns.
    return finished ? qv_Model_FinishBuild(model) : model;
}

// A lump carrying a model (the lump takes the model's reference).
std::unique_ptr<QV::Lump> Carrying(QV::Model* model) {
    auto lump = std::make_unique<QV::Lump>("belt");
    lump->SetObject(model);
    // Drops the builder's own reference, and only after SetObject: releasing it earlier could
    // leave the lump with a deleted model.
    model->Release();
    return lump;
}

qvConveyorFace FaceOf(QV::Lump* lump, int triangle) {
    qvConveyorFace face{lump, triangle, {}};
    qvV3 a, b, c;
    qv_Model_GetTriangleVertices(lump->GetObject()->GetModel(), triangle, &a, &b, &c);
    face.corners[0] = a, face.corners[1] = b, face.corners[2] = c;
    return face;
}

class Conveyor : public ::testing::Test {
protected:
    // The call-back is one slot shared by the whole process, so it is emptied after each test,
    // even one that stopped at a failed check, and the next test starts without a conveyor.
    void TearDown() override { qv_PhysForce_SetConveyorCallBack(nullptr); }
};

// The surface moves against the direction in which a coordinate grows: u rises by 1 per unit along
// +X, so a u speed of 2 gives -2 along X. When both speeds are set they are not added; only the v
// part, -3 along Z, remains.
TEST_F(Conveyor, TheSurfaceMovesAtTheSpeedOfItsTextureCoordinates) {
    struct Case {
        const char* what;
        float u, v;
        qvV3 velocity;
    };
    const Case cases[] = {
        {"along u", 2.0f, 0.0f, {-2, 0, 0}},
        {"along v", 0.0f, 3.0f, {0, 0, -3}},
        {"both: the v speed wins", 2.0f, 3.0f, {0, 0, -3}},
    };
    for (const bool finished : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (finished ? ", render triangles" : ", source faces"));
            MaterialHandle belt = MakeMaterial("belt", true, c.u, c.v);
            std::unique_ptr<QV::Lump> lump = Carrying(MakeQuad(belt.get(), belt.get(), finished));
            CConveyorAccessory conveyor;
            for (int triangle = 0; triangle < 2; ++triangle) {
                const qvConveyorFace face = FaceOf(lump.get(), triangle);
                // Every case expects one non-zero component, so a call that wrote nothing would
                // fail against this zero start.
                qvV3 velocity{0, 0, 0};
                conveyor.GetSurfaceVelocity(&face, &velocity);
                EXPECT_NEAR(velocity.x, c.velocity.x, 1e-5f) << triangle;
                EXPECT_NEAR(velocity.y, c.velocity.y, 1e-5f) << triangle;
                EXPECT_NEAR(velocity.z, c.velocity.z, 1e-5f) << triangle;
            }
        }
    }
}

TEST_F(Conveyor, AFaceThatIsNoConveyorOrHasNoMappingLeavesTheVelocity) {
    // Has a speed but no conveyor flag, so the flag alone must rule face 0 out.
    MaterialHandle still = MakeMaterial("still", false, 2.0f, 0.0f);
    MaterialHandle belt = MakeMaterial("belt", true, 2.0f, 0.0f);
    std::unique_ptr<QV::Lump> lump = Carrying(MakeQuad(still.get(), belt.get(), false));
    // Face 1's texture coordinates all at one point: no direction to move along.
    QV::ModelAppFace& flat = lump->GetObject()->GetModel()->appData->faces[1];
    for (int c = 0; c < 3; ++c) flat.uv[c * 4] = flat.uv[c * 4 + 1] = 0.5f;
    CConveyorAccessory conveyor;
    const qvV3 before{7, 8, 9};
    for (int triangle = 0; triangle < 2; ++triangle) {
        const qvConveyorFace face = FaceOf(lump.get(), triangle);
        qvV3 velocity = before;
        conveyor.GetSurfaceVelocity(&face, &velocity);
        EXPECT_EQ(velocity.x, before.x) << triangle;
        EXPECT_EQ(velocity.z, before.z) << triangle;
    }
    QV::Lump empty("nothing");
    // Names triangle 0 of a lump that holds no object, so the call has to give up before it looks
    // for a material.
    const qvConveyorFace none{&empty, 0, {}};
    qvV3 velocity = before;
    conveyor.GetSurfaceVelocity(&none, &velocity);
    EXPECT_EQ(velocity.x, before.x) << "a lump without a model";
}

TEST_F(Conveyor, OnlyFacesOfAMovingConveyorMaterialAreMarked) {
    MaterialHandle belt = MakeMaterial("belt", true, 0.0f, -1.0f);
    // Flagged as a conveyor but with both speeds zero, which must leave its faces unmarked.
    MaterialHandle parked = MakeMaterial("parked", true, 0.0f, 0.0f);
    MaterialHandle plain = MakeMaterial("plain", false, 5.0f, 5.0f);
    struct Case {
        QV::Material* first;
        QV::Material* second;
        int marked;
        bool face0, face1;
    };
    const Case cases[] = {
        {belt.get(), plain.get(), 1, true, false},
        {parked.get(), parked.get(), 0, false, false},
        {plain.get(), belt.get(), 1, false, true},
        {belt.get(), belt.get(), 2, true, true},
    };
    for (const bool finished : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(finished ? "render triangles, through their parts" : "source faces");
            // A new quad for each case, because the marks are stored in the model and would carry
            // over to the next.
            std::unique_ptr<QV::Lump> lump = Carrying(MakeQuad(c.first, c.second, finished));
            const QV::Model* model = lump->GetObject()->GetModel();
            EXPECT_EQ(Conveyor_MarkFaces(lump.get()), c.marked);
            EXPECT_EQ((qv_Model_GetFaceTag(model, 0) & kQvConveyorFaceFlag) != 0, c.face0);
            EXPECT_EQ((qv_Model_GetFaceTag(model, 1) & kQvConveyorFaceFlag) != 0, c.face1);
        }
    }
}

TEST_F(Conveyor, APreparedTypeIsTheCallBackUntilItGoes) {
    MaterialHandle belt = MakeMaterial("belt", true, 1.0f, 0.0f);
    qvDynAccessoryType type;  // deletes its template
    type.templateLump = new QV::Lump("walkway");
    std::unique_ptr<QV::Lump> carrier = Carrying(MakeQuad(belt.get(), belt.get(), false));
    QV::Lump* deck = new QV::Lump("deck");
    deck->SetObject(carrier->GetObject());
    // The mesh hangs one level below the template's root, which has no object itself, so the mark
    // checked later shows that the search goes down to the children.
    type.templateLump->AppendChild(deck);
    {
        auto first = std::make_unique<CConveyorAccessory>();
        EXPECT_EQ(first->Initialise(nullptr), 0) << "no audio keys are read";
        EXPECT_EQ(first->GetAudioSettings(), nullptr);
        EXPECT_EQ(first->Initialise(&type, ""), 0);
        EXPECT_EQ(qv_PhysForce_GetConveyorCallBack(), first.get());
        EXPECT_TRUE(qv_Model_GetFaceTag(deck->GetObject()->GetModel(), 1) & kQvConveyorFaceFlag)
            << "the template's meshes are marked";
        EXPECT_FALSE(first->AllowsJointing(deck));

        auto second = std::make_unique<CConveyorAccessory>();
        // Prepared over the same template while the first still lives; the slot holds a single
        // pointer, so the newer one replaces it.
        second->Initialise(&type, "");
        EXPECT_EQ(qv_PhysForce_GetConveyorCallBack(), second.get()) << "the type prepared last";
        // The older one goes while the slot names the newer: its destructor may clear the slot
        // only when it finds itself there.
        first.reset();
        EXPECT_EQ(qv_PhysForce_GetConveyorCallBack(), second.get()) << "a type that is not the call-back leaves it";
    }
    // The second went at the end of the block above while it was the call-back, so this time the
    // slot is emptied, and before TearDown could do it.
    EXPECT_EQ(qv_PhysForce_GetConveyorCallBack(), nullptr) << "the call-back never outlives its type";
}

}  // namespace
