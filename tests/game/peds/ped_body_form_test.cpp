// The body form's partial models: the cut of a skinned model by a bone mask (which triangles stay, the
// border edges, the caps), the part table and its premade parts, and the bone masks.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_ModelEdit.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/model/qv_ModelRenderHooks.h"
#include "engine/content/model/qv_Skeleton.h"
#include "engine/graphics/data/qv_ModelBatches.h"
#include "game/peds/body/CPedBodyForm.h"
#include "game/peds/body/PedPartModelCut.h"
#include "game/pedtypes/CLuaPedBones.h"
#include "game/pedtypes/PedTypeReport.h"
#include "support/system/log_capture.h"
#include "tests/game/peds/ped_body_mesh.h"

namespace ped_body_form_test {

using ped_body_mesh::Mesh;
using ped_body_mesh::ModelHolder;
using ped_body_mesh::MakeModel;


// The one is 64 bits wide before the shift, so bones 32 to 63 get their own bit. The bone must be
// 0 to 63, since a shift by 64 or more is undefined.
std::uint64_t Bit(int bone) { return std::uint64_t{1} << bone; }

// Shared ground for the cutting tests: it owns two distinct materials, so a test can tell by
// pointer whether a cap was drawn with the cross-section or with the model's own skin.
class PedPartCut : public ::testing::Test {
protected:
    void SetUp() override {
        cross = QV::Material::MaterialWithColour("PedsDamageCrossSection", 0xFF800000u);
        skin = QV::Material::MaterialWithColour("skin", 0xFFFFE0C0u);
    }
    void TearDown() override {
        qv_Material_Release(cross);
        qv_Material_Release(skin);
    }
    // Builds a model, cuts it and returns the faces by value, because the holder releases the
    // model on return. The material pointers inside the faces stay usable, as the fixture keeps
    // its own references until TearDown. A bone count of -1 takes the count from the mesh.
    std::vector<QV::ModelAppFace> Cut(const Mesh& mesh, std::uint64_t mask, bool crossSection = true, int boneCount = -1) {
        ModelHolder holder{MakeModel(mesh, skin, boneCount)};
        std::vector<QV::ModelAppFace> faces;
        // Without a cross-section the model's own skin is passed together with a false flag; the
        // flag is what selects the smaller texture disc for the caps.
        PedBody_CutFaces(*holder.model->appData, mask, crossSection ? cross : skin, crossSection, &faces);
        return faces;
    }
    // Caps are told from source faces by their flags alone, which works because MakeModel gives
    // source faces the flags 0x10.
    static int CapCount(const std::vector<QV::ModelAppFace>& faces) {
        int caps = 0;
        for (const QV::ModelAppFace& face : faces) caps += face.flags == kPedCapFaceFlag ? 1 : 0;
        return caps;
    }

    QV::Material* cross = nullptr;
    QV::Material* skin = nullptr;
};

// One triangle at a time, every rule; each case also runs with its bones moved up by 40, so that bones 32
// to 63 are tested in the full mask.
TEST_F(PedPartCut, ATriangleStaysByItsVerticesDominantBonesAndTheJointRule) {
    struct Case {
        const char* what;
        int bones[3];         // 0 the parent of 1; 2 unrelated to both
        std::uint64_t mask;   // of bones 0 to 2
        float y[3];           // the corners' heights (the joint of 0 and 1 is at y = 1)
        bool kept;
    };
    // When the corners lie on a bone and its parent and only one of the two is in the mask, the
    // corner farthest from their joint decides. For heights -3, 1.5 and 1.2 the distances from y =
    // 1 are 4, 0.5 and 0.2, so the first corner wins and its bone 0 is in. For 3, -1 and 1 they
    // are 2, 2 and 0, and the first of the tied corners wins. Unrelated bones go by majority.
    const Case cases[] = {
        {"all inside", {0, 0, 0}, 0b001, {0, 0, 0}, true},
        {"all outside", {2, 2, 2}, 0b011, {0, 0, 0}, false},
        {"two inside, unrelated bones", {0, 0, 2}, 0b001, {0, 0, 0}, true},
        {"one inside, unrelated bones", {0, 2, 2}, 0b001, {0, 0, 0}, false},
        {"parent and child both inside, the third outside", {0, 1, 2}, 0b011, {0, 0, 0}, true},
        {"parent and child both outside, the third inside", {0, 1, 2}, 0b100, {0, 0, 0}, false},
        {"one in, two out: the farthest is in", {0, 1, 1}, 0b001, {-3, 1.5f, 1.2f}, true},
        {"one in, two out: the farthest is out", {0, 1, 1}, 0b001, {0.5f, 1.5f, 4}, false},
        {"two in, one out: the farthest is out", {1, 1, 0}, 0b010, {1.5f, 1.2f, -3}, false},
        {"the second corner shares the first's bone: the third's is the other", {1, 1, 0}, 0b010, {3, 3.5f, 0.5f}, true},
        {"a tie goes to the first corner", {0, 1, 1}, 0b001, {3, -1, 1}, true},
    };
    // With the offset, the mask 0b011 becomes bits 40 and 41, which a mask cut down to 32 bits
    // would lose.
    for (const int offset : {0, 40}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (offset ? " (bones 40 and up)" : ""));
            Mesh mesh;
            // Bones below the offset are fillers that no vertex uses. All start as roots at the
            // origin; the next two statements then join the second tested bone to the first and
            // lift it to y = 1, which is where the joint lies.
            for (int b = 0; b < offset + 3; ++b) mesh.AddBone(-1, {0, 0, 0});
            mesh.parents[static_cast<std::size_t>(offset + 1)] = offset;
            mesh.bindPositions[static_cast<std::size_t>(offset + 1)] = {0, 1, 0};
            for (int k = 0; k < 3; ++k) mesh.AddVertex({0, c.y[k], 0}, c.bones[k] + offset);
            mesh.faces.push_back({0, 1, 2});
            // No cap can add to the count: the edges of a lone triangle border no dropped
            // triangle, so they are open mesh edges and not a wound.
            const std::vector<QV::ModelAppFace> faces = Cut(mesh, c.mask << offset);
            EXPECT_EQ(faces.size(), c.kept ? 1u : 0u);
        }
    }
}

TEST_F(PedPartCut, TheDominantBoneIsTheHeaviestInfluenceAndTheFirstWinsTies) {
    Mesh mesh;
    for (int b = 0; b < 4; ++b) mesh.AddBone(-1, {0, 0, 0});
    for (int v = 0; v < 4; ++v) mesh.AddVertex({0, 0, 0}, 0);
    ModelHolder holder{MakeModel(mesh, skin)};
    // The weights are edited in the model's source skin before the form is made, since MakeModel
    // can only give a vertex one bone at full weight.
    QV::ModelSkinData& data = *holder.model->appData->skin;
    // Overwrites the influence list of one vertex. The count is set as well, because entries past
    // it are not part of the list: with a count of 0 the bone written by MakeModel no longer
    // matters.
    const auto set = [&](int vertex, std::initializer_list<std::pair<int, float>> influences) {
        QV::ModelSkinVertex& entry = data.vertices[static_cast<std::size_t>(vertex)];
        entry.influenceCount = static_cast<std::int16_t>(influences.size());
        int k = 0;
        for (const auto& [bone, weight] : influences) {
            entry.bones[k] = static_cast<std::uint16_t>(bone);
            entry.weights[k++] = weight;
        }
    };
    set(0, {{1, 0.2f}, {2, 0.5f}, {3, 0.3f}});
    set(1, {{3, 0.5f}, {2, 0.5f}});
    set(2, {});
    set(3, {{2, 0.1f}});
    CPedBodyForm form(holder.model, nullptr, nullptr);
    // The weights are 0.2, 0.5 and 0.3, so the middle entry wins; list order matters only for
    // equal weights, as with vertex 1, where bone 3 is listed before bone 2.
    EXPECT_EQ(form.DominantBone(0), 2);
    EXPECT_EQ(form.DominantBone(1), 3);
    // A vertex without influences has no dominant bone, while a weight as low as 0.1 is enough
    // when it is the only one.
    EXPECT_EQ(form.DominantBone(2), -1);
    EXPECT_EQ(form.DominantBone(3), 2);
    // The mesh has vertices 0 to 3, so 4 is one past the end and gives -1 like a vertex without
    // bones.
    EXPECT_EQ(form.DominantBone(4), -1);
}

// A tube of four rings: the two middle rings on bone 1 are kept, the bands to the outer rings (bone 0, its
// parent, and bone 2, its child) are dropped by the joint rule, so both middle rings are wounds.
TEST_F(PedPartCut, EveryClosedWoundIsCappedAndSeamsBetweenKeptTrianglesCancel) {
    // Three is the smallest ring that closes, and it needs a single cap triangle.
    for (const int n : {3, 6, 9}) {
        SCOPED_TRACE(n);
        Mesh mesh;
        // The joint of bones 0 and 1 is at (0, 1, 0). The ring at y = 0 is about 1.41 from it and
        // the ring at y = 1 only 1, so the dropped bone 0 decides the lower band. The upper band
        // goes the same way round the joint at y = 2.
        mesh.AddBone(-1, {0, 0, 0});
        mesh.AddBone(0, {0, 1, 0});
        mesh.AddBone(1, {0, 2, 0});
        const int a = mesh.AddRing(n, 0, 0);
        const int b = mesh.AddRing(n, 1, 1);
        const int c = mesh.AddRing(n, 2, 1);
        const int d = mesh.AddRing(n, 3, 2);
        mesh.AddBand(a, b, n);
        mesh.AddBand(b, c, n);
        mesh.AddBand(c, d, n);
        const std::vector<QV::ModelAppFace> faces = Cut(mesh, Bit(1));
        // The middle band in its order, then n - 2 caps for each ring (the seams inside the band cancel).
        ASSERT_EQ(faces.size(), static_cast<std::size_t>(2 * n + 2 * (n - 2)));
        // A ring of n corners fills with n - 2 triangles: for n = 6 that is 12 band faces and 4
        // caps at each end, 20 in all.
        EXPECT_EQ(CapCount(faces), 2 * (n - 2));
        // Kept source faces come first and in their old order, so the first one starts at the
        // lower middle ring and still has the flags MakeModel gave it.
        EXPECT_EQ(faces[0].vertices[0], b);
        EXPECT_EQ(faces[0].flags, 0x10);
        // The first outline runs round the lower ring from its first vertex: (q1, q0, q2) first.
        const QV::ModelAppFace& cap = faces[static_cast<std::size_t>(2 * n)];
        EXPECT_EQ(cap.flags, kPedCapFaceFlag);
        EXPECT_EQ(cap.material, cross);
        // The first two corners are swapped against the outline's order, which turns the cap the
        // other way round; a change of this order would flip the side it faces.
        EXPECT_EQ(cap.vertices[0], b + 1);
        EXPECT_EQ(cap.vertices[1], b);
        EXPECT_EQ(cap.vertices[2], b + 2);
        EXPECT_FLOAT_EQ(cap.uv[4], 0.95f);  // q0 at angle 0 on the cross-section disc
        EXPECT_FLOAT_EQ(cap.uv[5], 0.5f);
        const float angle = 2.0f * 6.2831853f / static_cast<float>(n);
        // Texture coordinates are four floats apart per corner, so uv[8] and uv[9] belong to the
        // third corner, two steps round the ring. For n = 6 that is 120 degrees, giving about
        // 0.275 and 0.890.
        EXPECT_NEAR(cap.uv[8], 0.5f + 0.45f * std::cos(angle), 1e-5f);
        EXPECT_NEAR(cap.uv[9], 0.5f + 0.45f * std::sin(angle), 1e-5f);
        // Nothing but caps may follow the source faces.
        for (std::size_t f = static_cast<std::size_t>(2 * n); f < faces.size(); ++f) EXPECT_EQ(faces[f].flags, kPedCapFaceFlag);
    }
    // Without a cross-section material the caps use the model's own material on the small disc.
    Mesh mesh;
    // The same tube with its top band left out, so the upper ring borders no dropped triangle.
    // Bone 2 is then used by no vertex.
    mesh.AddBone(-1, {0, 0, 0});
    mesh.AddBone(0, {0, 1, 0});
    mesh.AddBone(1, {0, 2, 0});
    const int a = mesh.AddRing(4, 0, 0);
    const int b = mesh.AddRing(4, 1, 1);
    mesh.AddBand(a, b, 4);
    const int c = mesh.AddRing(4, 2, 1);
    mesh.AddBand(b, c, 4);
    const std::vector<QV::ModelAppFace> faces = Cut(mesh, Bit(1), false);
    ASSERT_EQ(CapCount(faces), 2);  // the upper ring is the mesh's open end, not a wound
    // The kept band has 4 quads, so faces 0 to 7 are source faces and 8 is the first cap.
    const QV::ModelAppFace& cap = faces[8];
    EXPECT_EQ(cap.material, skin);
    // The small disc has its centre at 0.953125 and a radius of 0.044921875, so the outline's
    // first vertex, at angle 0, lies one radius along u and level with the centre in v.
    EXPECT_FLOAT_EQ(cap.uv[4], 0.953125f + 0.044921875f);
    EXPECT_FLOAT_EQ(cap.uv[5], 0.953125f);
}

// A strip whose wound edge is an open chain comes first in the edge list: it is abandoned edge by edge and
// the tube's ring behind it still closes.
TEST_F(PedPartCut, AChainThatStopsClosesNothingAndTheRestStillClose) {
    Mesh mesh;
    mesh.AddBone(-1, {0, 0, 0});
    mesh.AddBone(0, {0, 1, 0});
    const int stripBone = mesh.AddBone(-1, {0, 0, 0});
    // The joint of the strip's bones is at the left end of its middle row. In each upper triangle
    // the farthest corner lies in the top row, on the dropped child, so that whole row of quads
    // goes.
    const int stripChild = mesh.AddBone(stripBone, {20, 1, 0});
    // The strip: rows at y 0 and 1 on the kept bone, a row at y 2 on its dropped child.
    int rows[3];
    // Three rows of four vertices make two rows of three quads. Dropping the upper row leaves a
    // chain of three edges along the middle one, whose two ends never meet.
    for (int r = 0; r < 3; ++r) {
        rows[r] = static_cast<int>(mesh.positions.size());
        for (int i = 0; i < 4; ++i) mesh.AddVertex({20.0f + static_cast<float>(i), static_cast<float>(r), 0}, r < 2 ? stripBone : stripChild);
    }
    for (int r = 0; r < 2; ++r) {
        for (int i = 0; i < 3; ++i) {
            mesh.faces.push_back({rows[r] + i, rows[r] + i + 1, rows[r + 1] + i + 1});
            mesh.faces.push_back({rows[r] + i, rows[r + 1] + i + 1, rows[r + 1] + i});
        }
    }
    // The rings are added after the strip, so their faces and wound edges come after the strip's.
    // A search that gave up at the open chain would leave this ring uncapped.
    const int a = mesh.AddRing(5, 1, 1);
    const int b = mesh.AddRing(5, 2, 1);
    mesh.AddBand(a, b, 5);
    const int c = mesh.AddRing(5, 3, 0);
    mesh.AddBand(b, c, 5);
    // Turns the first two bones round: bone 1 becomes the root and bone 0 its child, with the
    // joint at y = 2. The top ring is then farthest from the joint and on the dropped bone, so the
    // band below it goes and the middle ring becomes a wound.
    mesh.parents[1] = -1;
    mesh.parents[0] = 1;
    mesh.bindPositions[0] = {0, 2, 0};
    const std::vector<QV::ModelAppFace> faces = Cut(mesh, Bit(1) | Bit(stripBone));
    // Six triangles of the strip's lower row, ten of the tube's lower band, and 5 - 2 = 3 caps on
    // the one wound that closes.
    EXPECT_EQ(faces.size(), 6u + 10u + 3u);
    EXPECT_EQ(CapCount(faces), 3);
}

TEST_F(PedPartCut, AMaskThatKeepsNothingGivesNoFaces) {
    Mesh mesh;
    mesh.AddBone(-1, {0, 0, 0});
    const int a = mesh.AddRing(4, 0, 0);
    const int b = mesh.AddRing(4, 1, 0);
    mesh.AddBand(a, b, 4);
    EXPECT_TRUE(Cut(mesh, 0).empty());
    // A bit for a bone the mesh does not have matches no vertex, so it acts like an empty mask.
    EXPECT_TRUE(Cut(mesh, Bit(5)).empty());
    // Keeping the whole tube gives its 4 quads as 8 triangles and no caps, since open ends are not
    // wounds.
    EXPECT_EQ(Cut(mesh, Bit(0)).size(), 8u);
}

// ---- The part table --------------------------------------------------------------------------------------

class PedBodyFormParts : public PedPartCut {
protected:
    // A body of two bones: a tube whose lower half is bone 0 and upper half bone 1.
    QV::Model* MakeBody() {
        // The caller owns the returned model and must release it or hand it to a holder.
        Mesh mesh;
        mesh.AddBone(-1, {0, 0, 0});
        mesh.AddBone(0, {0, 1.5f, 0});
        const int a = mesh.AddRing(6, 0, 0);
        const int b = mesh.AddRing(6, 1, 0);
        const int c = mesh.AddRing(6, 2, 1);
        const int d = mesh.AddRing(6, 3, 1);
        mesh.AddBand(a, b, 6);
        mesh.AddBand(b, c, 6);
        mesh.AddBand(c, d, 6);
        return MakeModel(mesh, skin);
    }
};

TEST_F(PedBodyFormParts, APartIsCutOnceEnteredUnderItsMaskAndNothingIsEnteredForAnEmptyCut) {
    ModelHolder body{MakeBody()};
    CPedBodyForm form(body.model, nullptr, cross);
    QV::Model* lower = form.BuildPartModel(Bit(0), "-RIGHT_LEG ");
    ASSERT_NE(lower, nullptr);
    EXPECT_STREQ(lower->name, "-RIGHT_LEG ");
    EXPECT_EQ(lower->appData, nullptr) << "its source geometry is released";
    EXPECT_NE(lower->modelFlags & QV::kModelFlag_Skinned, 0);
    EXPECT_EQ(form.FindPartModel(Bit(0)), lower);
    // The mask alone is the key: a second request under another name returns the same model and
    // cuts nothing.
    EXPECT_EQ(form.BuildPartModel(Bit(0), "other"), lower);
    // No vertex is on bone 7, so the cut is empty. A null entry is not stored for it either, which
    // the table's size confirms.
    EXPECT_EQ(form.BuildPartModel(Bit(7), "nothing"), nullptr);
    EXPECT_EQ(form.FindPartModel(Bit(7)), nullptr);
    EXPECT_EQ(form.GetPartModels().size(), 1u);
    // Once the full model's source geometry is gone, no new part can be made; the old ones stay.
    qv_Model_FreeAppData(body.model);
    // Bone 1 does have triangles, so this null comes from the freed source geometry and not from
    // an empty cut. A mask already in the table is found before that geometry is needed.
    EXPECT_EQ(form.BuildPartModel(Bit(1), "+HEAD"), nullptr);
    EXPECT_EQ(form.BuildPartModel(Bit(0), "again"), lower);
    // The dominant bone is read from the source skin, so it is unknown once that is freed.
    EXPECT_EQ(form.DominantBone(0), -1);
}

TEST_F(PedBodyFormParts, PremadePartsNamedByHexadecimalMasksComeFirstAndOtherNamesAreSkipped) {
    ModelHolder body{MakeBody()};
    CPedBodyForm form(body.model, nullptr, cross);
    qv_test::LogCapture log;
    auto* parts = new QV::Lump("parts");
    // Either letter case is accepted and masks may go beyond 32 bits. A bad digit, even after good
    // ones, refuses the whole name, and so does the seventeen-digit name, whose value of 2 to the
    // power 64 does not fit in the mask.
    const char* names[] = {"3f", "3F0000000000", "zz", "3fz", "", "10000000000000000", "1"};
    std::vector<QV::Model*> made;
    for (const char* name : names) {
        auto* child = new QV::Lump(name);
        QV::Model* model = MakeBody();
        child->SetObject(model);
        qv_Model_Release(model);  // the lump holds it
        // Kept in the order of the names, so made[6] is the model under "1". The models of refused
        // names are not looked at again once the hierarchy is deleted.
        made.push_back(model);
        parts->AppendChild(child);
    }
    // A child without a model is passed over silently: it adds nothing to the four reports counted
    // below.
    parts->AppendChild(new QV::Lump("no model"));
    form.TakePremadeParts(parts);  // deletes the hierarchy
    EXPECT_EQ(form.GetPartModels().size(), 3u);
    EXPECT_EQ(form.FindPartModel(0x3F), made[0]);
    EXPECT_EQ(form.FindPartModel(0x3F0000000000), made[1]);
    EXPECT_EQ(form.FindPartModel(1), made[6]);
    // A premade mask is never cut.
    EXPECT_EQ(form.BuildPartModel(0x3F, "-HEAD "), made[0]);
    EXPECT_EQ(qv_test::LogCapture::Count("is not named by a hexadecimal bone mask"), 4);
}

TEST_F(PedBodyFormParts, TheCapMaterialIsTheCrossSectionElseTheModelsOwnWithAReference) {
    ModelHolder body{MakeBody()};
    {
        CPedBodyForm form(body.model, nullptr, cross);
        // The returned material carries a reference for the caller, whichever source it comes
        // from, so each non-null result is released here.
        QV::Material* material = form.CapMaterial(body.model);
        EXPECT_EQ(material, cross);
        qv_Material_Release(material);
    }
    CPedBodyForm own(body.model, nullptr, nullptr);
    QV::Material* material = own.CapMaterial(body.model);
    EXPECT_EQ(material, skin);
    qv_Material_Release(material);
    // With neither a cross-section nor a model there is no material to give.
    EXPECT_EQ(own.CapMaterial(nullptr), nullptr);
}

// A figure of seven bones, each with a quad of its own: 0 pelvis (the root), 1 torso, 2 head, 3 and 4 the
// arms (under the torso), 5 and 6 the legs (under the pelvis).
class PedBodyFormFigure : public PedBodyFormParts {
protected:
    // The quads are 1 wide and start 3 apart, so no two share an edge or a vertex. Each set bit of
    // a mask therefore keeps exactly two triangles, and no cut leaves a wound to cap.
    QV::Model* MakeFigure() {
        Mesh mesh;
        const int parents[7] = {-1, 0, 1, 1, 1, 0, 0};
        for (int b = 0; b < 7; ++b) mesh.AddBone(parents[b], {0, static_cast<float>(b), 0});
        for (int b = 0; b < 7; ++b) {
            const float x = static_cast<float>(b) * 3.0f;
            const int v = mesh.AddVertex({x, 0, 0}, b);
            mesh.AddVertex({x + 1, 0, 0}, b);
            mesh.AddVertex({x + 1, 1, 0}, b);
            mesh.AddVertex({x, 1, 0}, b);
            mesh.faces.push_back({v, v + 1, v + 2});
            mesh.faces.push_back({v, v + 2, v + 3});
        }
        QV::Model* model = MakeModel(mesh, skin);
        const char* names[7] = {"Pelvis", "Torso", "Head", "L_Arm", "R_Arm", "L_Leg", "R_Leg"};
        // The table finds the halves by bone name, so the names must be in place before a form
        // uses the model. The bound of 32 keeps each name terminated inside its field.
        for (int b = 0; b < 7; ++b) std::snprintf(model->appData->skin->bones[b].name, 32, "%s", names[b]);
        return model;
    }
    // Slot 10 names the bone whose subtree becomes the top half, so "Torso" takes the head and
    // arms with it. The limb masks are given directly and need no bone mapping.
    static void SetFigureSlots(CPedBodyForm& form) {
        std::array<std::string, CPedBodyForm::kSlotCount> slots;
        slots[9] = "Pelvis";
        slots[10] = "Torso";
        // Indexed by limb: left arm, right arm, left leg, right leg, head.
        form.SetSlotsAndLimbs(slots, {Bit(3), Bit(4), Bit(5), Bit(6), Bit(2)});
    }
};

TEST_F(PedBodyFormFigure, ThePartTableHoldsTheHalvesTheLimbsAndEveryCombinationOnce) {
    ModelHolder figure{MakeFigure()};
    CPedBodyForm form(figure.model, nullptr, cross);
    SetFigureSlots(form);
    // The torso, head and arms are bones 1 to 4: 2 + 4 + 8 + 16 = 0x1E. The bottom half is what
    // remains of 0x7F, the pelvis and the legs.
    EXPECT_EQ(form.TopBones(), 0x1Eu);
    EXPECT_EQ(form.BottomBones(), 0x61u);
    form.BuildPartModels();
    // The whole body, the two halves, 5 limbs, 31 combinations, 7 further top and 3 further bottom halves.
    EXPECT_EQ(form.GetPartModels().size(), 1u + 2u + 5u + 31u + 7u + 3u);
    // The full mask maps to the original model itself and not to a copy.
    EXPECT_EQ(form.FindPartModel(0x7F), figure.model);
    // Names of lost limbs each end in a space, and the head is named before the legs although its
    // limb index is last. A half takes the name of the combination that first produced it: 0x21 is
    // the bottom half 0x61 without the right leg's 0x40.
    const struct {
        std::uint64_t mask;
        const char* name;
    } named[] = {
        {0x1E, "Top"},
        {0x61, "Bottom"},
        {Bit(3), "+LEFT_ARM"},
        {Bit(2), "+HEAD"},
        {Bit(6), "+RIGHT_LEG"},
        {0x7F & ~Bit(3), "-LEFT_ARM "},
        {0x03, "-LEFT_ARM -RIGHT_ARM -HEAD -LEFT_LEG -RIGHT_LEG "},
        {0x02, "-LEFT_ARM -RIGHT_ARM -HEAD "},       // the first combination whose top half it is
        {0x21, "-RIGHT_LEG "},
    };
    for (const auto& entry : named) {
        SCOPED_TRACE(entry.name);
        QV::Model* model = form.FindPartModel(entry.mask);
        ASSERT_NE(model, nullptr);
        EXPECT_STREQ(model->name, entry.name);
    }
    // The source geometry is gone: nothing new is cut, and a second build changes nothing.
    EXPECT_EQ(figure.model->appData, nullptr);
    // The pelvis with the head is no combination of the table, so it would have to be cut, and the
    // source is gone by now.
    EXPECT_EQ(form.BuildPartModel(0x05, "new"), nullptr);
    form.BuildPartModels();
    EXPECT_EQ(form.GetPartModels().size(), 49u);
}

TEST_F(PedBodyFormFigure, APremadeMaskIsNeverCutAndItsCombinationBuildsNoHalves) {
    ModelHolder figure{MakeFigure()};
    auto* parts = new QV::Lump("parts");
    auto* premade = new QV::Lump("3f");  // every bone but the right leg
    QV::Model* premadeModel = MakeFigure();
    premade->SetObject(premadeModel);
    // Drops the test's own reference; from here the lump, and then the form, must keep the model
    // alive for the comparison below.
    qv_Model_Release(premadeModel);
    parts->AppendChild(premade);
    CPedBodyForm form(figure.model, parts, cross);
    SetFigureSlots(form);
    form.BuildPartModels();
    // The pointer shows that the premade model was kept, not replaced by a cut one of the same
    // mask.
    EXPECT_EQ(form.FindPartModel(0x3F), premadeModel);
    // The right leg's combination found its mask premade: its bottom half came from the next combination.
    ASSERT_NE(form.FindPartModel(0x21), nullptr);
    EXPECT_STREQ(form.FindPartModel(0x21)->name, "-LEFT_ARM -RIGHT_LEG ");
    // The total is the same as without premade parts: the premade model takes the place of one cut
    // model, and the half it skipped is made by a later combination.
    EXPECT_EQ(form.GetPartModels().size(), 49u);
}

// ---- Bone mapping ----------------------------------------------------------------------------------------

TEST_F(PedBodyFormParts, MapBonesFillsTheSlotsReportsWhatIsMissingAndMakesTheLimbMasks) {
    // Bones: 0 Pelvis, 1 Torso, 2 Head, 3 L_Arm, 4 R_Arm, 5 L_Leg, 6 R_Leg, 7 L_Shin (under 5), 8 R_Shin
    // (under 6).
    Mesh mesh;
    // Each shin hangs under its leg, so a mask started at the leg holds both bones and one started
    // at the shin holds a single bone. This is what the case without legs relies on.
    const int parents[9] = {-1, 0, 1, 1, 1, 0, 0, 5, 6};
    for (int b = 0; b < 9; ++b) mesh.AddBone(parents[b], {0, 0, 0});
    mesh.AddVertex({0, 0, 0}, 0);
    ModelHolder figure{MakeModel(mesh, skin)};
    const char* names[9] = {"Pelvis", "Torso", "Head", "L_Arm", "R_Arm", "L_Leg", "R_Leg", "L_Shin", "R_Shin"};
    for (int b = 0; b < 9; ++b) std::snprintf(figure.model->appData->skin->bones[b].name, 32, "%s", names[b]);

    using B = CLuaPedBones;
    // Gives each case a fresh and complete set of names. The hands are named here but are not
    // bones of the figure, so the arm masks hold one bone while the hand slots are still filled.
    const auto base = [] {
        CLuaPedBones bones;
        bones.Get(B::kHead).Items = {"Head"};
        bones.Get(B::kTorso).Items = {"Pelvis", "Torso"};
        bones.Get(B::kLeftArm).Items = {"L_Arm", "L_Hand"};
        bones.Get(B::kRightArm).Items = {"R_Arm", "R_Hand"};
        bones.Get(B::kLeftLeg).Items = {"L_Leg", "L_Shin"};
        bones.Get(B::kRightLeg).Items = {"R_Leg", "R_Shin"};
        bones.Get(B::kPelvis).Items = {"Pelvis"};
        bones.Get(B::kLeftHand).Items = {"L_Hand"};
        bones.Get(B::kRightHand).Items = {"R_Hand"};
        return bones;
    };
    // The result and the report are checked apart, because a missing hand or finger is reported
    // but does not make the mapping fail.
    struct Case {
        const char* what;
        void (*change)(CLuaPedBones&);
        bool needFingers;
        bool makeNoLegs;
        bool ok;
        const char* report;
    };
    const Case cases[] = {
        {"complete", [](CLuaPedBones&) {}, false, false, true, ""},
        {"three torso names", [](CLuaPedBones& b) { b.Get(B::kTorso).Items.push_back("Chest"); }, false, false, true, ""},
        {"one torso name", [](CLuaPedBones& b) { b.Get(B::kTorso).Items.pop_back(); }, false, false, false,
         "Not Enough bones in Torso\n"},
        {"no head", [](CLuaPedBones& b) { b.Get(B::kHead).Items.clear(); }, false, false, false,
         "Not Enough bones in Head\n"},
        {"no left hand", [](CLuaPedBones& b) { b.Get(B::kLeftHand).Items.clear(); }, false, false, true,
         "No bone for Left Hand\n"},
        {"no fingers, not a driver", [](CLuaPedBones&) {}, false, false, true, ""},
        {"no fingers, a driver", [](CLuaPedBones&) {}, true, false, true,
         "No bone for Left Finger\nNo bone for Right Finger\n"},
        {"one right leg name, no pelvis",
         [](CLuaPedBones& b) {
             // Two faults in one case show that the mapping reports each of them and does not stop
             // at the first.
             b.Get(B::kRightLeg).Items.pop_back();
             b.Get(B::kPelvis).Items.clear();
         },
         false, false, false, "Not Enough bones in Right Leg\nNot Enough bones in Pelvis\n"},
        {"no legs", [](CLuaPedBones&) {}, false, true, true, ""},
    };
    std::string report;
    PedType_SetReportEnabled(true);
    // The report goes through a shared pointer to this local string, so it must be set back to
    // null before the string goes out of scope.
    PedType_SetReportTarget(&report);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CLuaPedBones bones = base();
        c.change(bones);
        CPedBodyForm form(figure.model, nullptr, nullptr);
        report.clear();
        EXPECT_EQ(form.MapBones(c.needFingers, bones, c.makeNoLegs), c.ok);
        EXPECT_EQ(report, c.report);
        const auto& slots = form.GetSlotNames();
        // The torso's names fill slots in order and slot 11 takes the third, so it stays empty
        // unless a case adds one.
        EXPECT_EQ(slots[11], std::string(c.what) == "three torso names" ? "Chest" : "");
        EXPECT_EQ(slots[4], "L_Arm") << "the mapping goes on after a failure";
        EXPECT_EQ(slots[12], "L_Hand");
        // A leg's first name goes to slot 6 and its second to slot 2.
        EXPECT_EQ(slots[2], "L_Shin");
        EXPECT_EQ(slots[6], "L_Leg");
        EXPECT_EQ(form.LimbMask(CPedBodyForm::kLeftArm), Bit(3));
        // A limb without a bone name gets an empty mask, not a guess from the skeleton.
        EXPECT_EQ(form.LimbMask(CPedBodyForm::kHead), std::string(c.what) == "no head" ? 0u : Bit(2));
        // With the no-legs option the limb starts at the shin: the mask is 0x80 instead of 0xA0,
        // and the upper leg stays with the body.
        EXPECT_EQ(form.LimbMask(CPedBodyForm::kLeftLeg), c.makeNoLegs ? Bit(7) : Bit(5) | Bit(7));
        // Slot names are compared without regard to letter case.
        EXPECT_EQ(form.FindSlot("l_shin"), 2);
    }
    PedType_SetReportTarget(nullptr);
    PedType_SetReportEnabled(false);
}

TEST_F(PedBodyFormParts, TheBodyPartsAreBuiltOnceAndEverySlotGetsItsSkeletonBone) {
    // The render skeleton is built from the skin while the models are finalised.
    qvModelRenderHooks& hooks = qv_Model_GetRenderHooks();
    // The hooks are shared by the whole program, so the old set is copied first and put back at
    // the end. They must be in place before the model is finalised, or no skeleton is built for
    // the slots to be looked up in.
    const qvModelRenderHooks saved = hooks;
    hooks.buildRenderData = qv_Model_BuildBatches;
    hooks.rebuildSkinBinding = qv_Model_RebuildSkinData;
    Mesh mesh;
    mesh.AddBone(-1, {0, 0, 0});
    mesh.AddBone(0, {0, 1.5f, 0});
    const int a = mesh.AddRing(4, 0, 0);
    const int b = mesh.AddRing(4, 1, 0);
    const int c = mesh.AddRing(4, 2, 1);
    const int d = mesh.AddRing(4, 3, 1);
    mesh.AddBand(a, b, 4);
    mesh.AddBand(b, c, 4);
    mesh.AddBand(c, d, 4);
    QV::Model* model = MakeModel(mesh, skin);
    std::snprintf(model->appData->skin->bones[0].name, 32, "Hips");
    std::snprintf(model->appData->skin->bones[1].name, 32, "Spine");
    ASSERT_EQ(qv_Model_Finalise(model, kModelFinalise_All, nullptr), 0);
    ASSERT_NE(qv_Model_GetSkeleton(model), nullptr);
    {
        // The form lives in an inner scope so that it is destroyed before the model it was made
        // from is released.
        CPedBodyForm form(model, nullptr, cross);
        std::array<std::string, CPedBodyForm::kSlotCount> slots;
        slots[9] = "Hips";
        slots[10] = "Spine";
        // Lower case on purpose: it must find the same bone as slot 9, which shows that letter
        // case is ignored here too.
        slots[14] = "hips";
        slots[20] = "Tail";
        // With empty limb masks there are no limbs to lose, which leaves the whole body (0x3), the
        // top (0x2) and the bottom (0x1).
        form.SetSlotsAndLimbs(slots, {});
        EXPECT_EQ(form.SlotBone(9), CPedBodyForm::kNoBone) << "nothing before the build";
        form.BuildBodyParts();
        EXPECT_TRUE(form.ArePartsBuilt());
        EXPECT_EQ(form.SlotBone(0), CPedBodyForm::kNoBone);
        EXPECT_EQ(form.SlotBone(9), 0);
        EXPECT_EQ(form.SlotBone(10), 1);
        EXPECT_EQ(form.SlotBone(14), 0);
        EXPECT_EQ(form.SlotBone(20), CPedBodyForm::kNoBone) << "a bone the skeleton lacks";
        EXPECT_EQ(form.SlotBone(8), CPedBodyForm::kNoBone) << "an empty slot";
        const std::size_t parts = form.GetPartModels().size();
        EXPECT_EQ(parts, 3u) << "the whole body and its two halves (no limbs)";
        // Every batch of a cut part draws through the body form's material swap.
        QV::Model* top = form.FindPartModel(form.TopBones());
        ASSERT_NE(top, nullptr);
        ASSERT_NE(top->geometry, nullptr);
        ASSERT_FALSE(top->geometry->parts.empty());
        for (const QV::ModelPart& batch : top->geometry->parts) EXPECT_EQ(batch.materialCallback, &CPedBodyForm::SwapMaterial);
        EXPECT_NE(qv_Model_GetSkeleton(top), nullptr);
        // A second build must leave the table as it is.
        form.BuildBodyParts();
        EXPECT_EQ(form.GetPartModels().size(), parts);
    }
    qv_Model_Release(model);
    hooks = saved;
}

// ---- Masks -----------------------------------------------------------------------------------------------

TEST_F(PedBodyFormParts, MasksFollowTheSkeletonAndStopAtBone64) {
    // A chain of 70 bones: each bone the parent of the next.
    Mesh mesh;
    // Bone 0 gets the parent -1 and becomes the root. MakeModel stores parents in a signed byte,
    // which the largest here, 68, still fits.
    for (int b = 0; b < 70; ++b) mesh.AddBone(b - 1, {0, static_cast<float>(b), 0});
    mesh.AddVertex({0, 0, 0}, 0);
    ModelHolder chain{MakeModel(mesh, skin)};
    CPedBodyForm form(chain.model, nullptr, nullptr);
    // One below and one past the bones 0 to 69: an index out of range gives an empty mask.
    EXPECT_EQ(form.SubtreeMask(-1), 0u);
    EXPECT_EQ(form.SubtreeMask(70), 0u);
    EXPECT_EQ(form.SubtreeMask(0), ~std::uint64_t{0});
    // The subtree is bones 60 to 69, but only 60 to 63 have a bit, which leaves the top four bits.
    EXPECT_EQ(form.SubtreeMask(60), 0xFull << 60);
    EXPECT_EQ(form.SubtreeMask(65), 0u) << "bones 64 and up belong to no mask";
    std::array<std::string, CPedBodyForm::kSlotCount> slots;
    slots[10] = "";
    const std::array<std::uint64_t, 5> limbs = {Bit(1), Bit(2), Bit(3), Bit(4), Bit(5)};
    form.SetSlotsAndLimbs(slots, limbs);
    EXPECT_EQ(form.AllBones(), ~std::uint64_t{0});
    // The core is all bones less the limbs: bits 1 to 5 add up to 0x3E.
    EXPECT_EQ(form.CoreBones(), ~std::uint64_t{0} & ~std::uint64_t{0x3E});
    EXPECT_EQ(form.LimbMask(CPedBodyForm::kHead), Bit(5));
    // A limb index out of range, above or below, falls back to the first limb, the left arm, whose
    // mask is bit 1.
    EXPECT_EQ(form.LimbMask(7), form.LimbMask(CPedBodyForm::kLeftArm));
    EXPECT_EQ(form.LimbMask(-1), Bit(1));

    // A small skeleton: allBones has one bit per bone; the top half is slot 10's bone's subtree.
    Mesh small;
    small.AddBone(-1, {0, 0, 0});
    small.AddBone(0, {0, 1, 0});
    small.AddBone(1, {0, 2, 0});
    small.AddVertex({0, 0, 0}, 0);
    ModelHolder three{MakeModel(small, skin)};
    std::snprintf(three.model->appData->skin->bones[1].name, sizeof three.model->appData->skin->bones[1].name, "Back_Spine1");
    std::snprintf(three.model->appData->skin->bones[2].name, sizeof three.model->appData->skin->bones[2].name, "Back_Spine");
    CPedBodyForm body(three.model, nullptr, nullptr);
    slots[10] = "spine";  // the shortest name holding it: bone 2
    slots[4] = "Back_Spine1";
    body.SetSlotsAndLimbs(slots, {});
    EXPECT_EQ(body.AllBones(), 0x7u);
    // Bone 2 has no children, so the top half is that one bone and the bottom half is the other
    // two, 0x7 less 0x4.
    EXPECT_EQ(body.TopBones(), Bit(2));
    EXPECT_EQ(body.BottomBones(), 0x3u);
    // Only bone 1's name holds "spine1", and its subtree adds bone 2: 2 + 4 = 6. A part of the
    // name is enough here, and letter case does not matter.
    EXPECT_EQ(body.MaskOfBoneNamed("spine1"), 0x6u);
    EXPECT_EQ(body.MaskOfBoneNamed("tail"), 0u);
    EXPECT_EQ(body.FindSlot("back_spine1"), 4);
    EXPECT_EQ(body.FindSlot(""), -1);
    EXPECT_EQ(body.FindSlot("nothing"), -1);
}

}  // namespace ped_body_form_test
