// Hierarchy walks and passes: searches with matrices, collections, paths, list sorting, type names,
// material and model passes, and the animation players' advance.
#include "engine/content/lump/lump_TestSupport.h"
#include "engine/content/lump/qv_LumpAnimation.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/maths/maths_test_util.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "tests/support/content/scene_fixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using QV::Lump;

namespace qv_lumphierarchy_test {

using qv_test::At;
using qv_test::QuarterTurnY;

// The matrix is local to the parent. The parent owns the new lump, so the returned pointer is
// valid as long as the parent is, unless the child is detached first.
Lump* Child(Lump* parent, const char* name, const qvM34& matrix = At(0, 0, 0)) {
    Lump* child = new Lump(name);
    child->SetMatrix(matrix);
    parent->AppendChild(child);
    return child;
}

// Follows the listNext chain, not the tree. The tests use one-letter names, so the string shows
// the order directly; a lump without a name must not be in the list.
std::string ListNames(const Lump* head) {
    std::string names;
    for (const Lump* each = head; each; each = each->listNext) names += each->name;
    return names;
}

// A one-triangle model in the y = 0 plane spanning (0..1, 0, 0..1).
QV::Model* TriangleModel(const char* name) { return qv_test::Mesh({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, {.name = name}); }

// Takes over the caller's reference: SetObject counts its own and the creator's is dropped, so the
// lump is left holding the model.
void Attach(Lump* lump, QV::Model* model) {
    lump->SetObject(model);
    model->Release();
}

// A model in every respect but its class, used to tell the tests for a plain model from those that
// accept any model.
class DerivedModel : public QV::Model {
public:
    DerivedModel() : QV::Model("derived") {}
};

}  // namespace qv_lumphierarchy_test

using namespace qv_lumphierarchy_test;

TEST(LumpHierarchy, CollectionsComeOutInReverseWalkOrderWithTheirCount) {
    Lump root("r");
    Lump* a = Child(&root, "a");
    Child(a, "x");
    Child(&root, "b");
    int count = 0;
    // The walk goes r, a, x, b, parent before children, and the list reads the other way round.
    EXPECT_EQ(ListNames(Lump::CollectLumps(&root, nullptr, &count)), "bxar");
    EXPECT_EQ(count, 4);
    // Collecting again relinks the same listNext fields: x led to a in the first list and ends
    // this one. An earlier list is therefore lost once any of its lumps is collected again.
    EXPECT_EQ(ListNames(Lump::CollectLumps(&root, [](const Lump* l) { return l->firstChild == nullptr; }, &count)), "bx");
    EXPECT_EQ(count, 2);
    // The root is not its own descendant, so this is one less than the count of all lumps on the
    // next line.
    EXPECT_EQ(Lump::CountDescendants(&root), 3);
    EXPECT_EQ(Lump::CountMatching(&root, nullptr), 4);
    // The count still holds 2 from before, so the 0 below shows that it is written even when there
    // is no root.
    EXPECT_EQ(Lump::CollectLumps(nullptr, nullptr, &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST(LumpHierarchy, WorldMatrixWalksCarryLocalMatricesAndAbsoluteChildrenFromTheStart) {
    Lump world("world");
    Lump* start = Child(&world, "s", At(100, 0, 0));
    Lump* a = Child(start, "a", QuarterTurnY(1, 0, 0));
    Child(a, "g", At(0, 0, 2));
    Lump* absolute = Child(start, "w", At(5, 5, 5));
    // The flag makes the lump's matrix count from the world and not from its parent, so (5, 5, 5)
    // has to be brought back into the space of the start: 5 - 100 = -95 along X.
    absolute->flags |= Lump::WORLD_ABSOLUTE;

    struct Seen {
        std::vector<std::string> names;
        std::vector<qvM34> matrices;
    } seen;
    Lump::FindWithWorldMatrixFromRoot(
        start,
        [](Lump* lump, const qvM34& matrix, void* user) -> void* {
            auto* s = static_cast<Seen*>(user);
            s->names.push_back(lump->name);
            s->matrices.push_back(matrix);
            return nullptr;
        },
        &seen);
    ASSERT_EQ(seen.names, (std::vector<std::string>{"s", "a", "g", "w"}));
    // The start lies at (100, 0, 0) in its parent, yet it is reported at the origin: the walk
    // begins with an identity and leaves the start's own matrix out.
    EXPECT_TRUE(QvMatrixNear(seen.matrices[0], At(0, 0, 0), 0.0f));
    EXPECT_TRUE(QvMatrixNear(seen.matrices[1], QuarterTurnY(1, 0, 0), 0.0f));
    // g's translation (0, 0, 2) turned by a's rotation (Z row becomes +X) and moved by a's position.
    EXPECT_TRUE(QvV3Near({seen.matrices[2].m[3][0], seen.matrices[2].m[3][1], seen.matrices[2].m[3][2]}, {3, 0, 0}, 1e-6f));
    // The absolute child is placed in world space: relative to the start it is (-95, 5, 5).
    EXPECT_TRUE(QvV3Near({seen.matrices[3].m[3][0], seen.matrices[3].m[3][1], seen.matrices[3].m[3][2]}, {-95, 5, 5}, 1e-4f));

    // The first non-null answer ends the walk.
    const void* found = Lump::FindWithWorldMatrixFromRoot(
        start, [](Lump* lump, const qvM34&, void*) -> void* { return lump->name[0] == 'g' ? lump : nullptr; }, nullptr);
    EXPECT_EQ(found, a->firstChild);
}

TEST(LumpHierarchy, SearchesStopAtTheFirstAnswer) {
    Lump root("r");
    Lump* a = Child(&root, "a");
    Child(a, "x");
    Child(&root, "b");
    std::string order;
    // A non-zero answer ends the search and is passed back as it is. The 7 comes from x, so b is
    // never visited.
    EXPECT_EQ(Lump::FindInHierarchy(
                  &root,
                  [](Lump* lump, void* user) {
                      *static_cast<std::string*>(user) += lump->name;
                      return lump->name[0] == 'x' ? 7 : 0;
                  },
                  &order),
              7);
    EXPECT_EQ(order, "rax");
    order.clear();
    EXPECT_EQ(Lump::ForEachPrePost(
                  &root,
                  [](Lump* lump, void* user) {
                      *static_cast<std::string*>(user) += lump->name;
                      return 0;
                  },
                  [](Lump* lump, void* user) {
                      *static_cast<std::string*>(user) += static_cast<char>(lump->name[0] - 32);
                      return 0;
                  },
                  &order),
              0);
    // Each lump's two calls enclose those of its subtree: x opens and closes inside a, and R comes
    // last. A leaf gets both calls in a row.
    EXPECT_EQ(order, "raxXAbBR");
    // The callback would answer 1, so the 0 shows that it is not called for a null root.
    EXPECT_EQ(Lump::FindInHierarchy(nullptr, [](Lump*, void*) { return 1; }, nullptr), 0);
}

TEST(LumpHierarchy, ModelSearchesAndPlainModelTests) {
    Lump root("r");
    Lump* a = Child(&root, "a");
    Lump* b = Child(&root, "b");
    Attach(a, TriangleModel("Wheel"));
    b->SetObject(new DerivedModel());
    // No local pointer to the new model was kept, so the creator's reference is dropped through
    // the lump, which has its own by now.
    b->object->Release();
    // The model is called "Wheel", so the match ignores case. The answer is the lump that carries
    // the model, not the model.
    EXPECT_EQ(Lump::FindByModelName(&root, "WHEEL"), a);
    EXPECT_EQ(Lump::FindByModelName(&root, "tyre"), nullptr);
    EXPECT_TRUE(Lump::IsPlainModel(a));
    EXPECT_FALSE(Lump::IsPlainModel(b));
    EXPECT_TRUE(Lump::HasModel(b));
    // This count takes in the derived model, whereas CollectModelLumps below lists plain ones, so
    // the two numbers may differ for one tree.
    EXPECT_EQ(Lump::CountModelLumps(&root), 2);
    int count = 0;
    EXPECT_EQ(ListNames(Lump::CollectModelLumps(&root, &count)), "a") << "derived classes are not collected";
    EXPECT_EQ(count, 1);
    const QV::Model* wheel = a->object->GetModel();
    EXPECT_EQ(Lump::FindByFace(&root, &wheel->appData->faces[0]), a);
    // A face that belongs to no model in the tree gives null, the same answer as a name that is
    // not found.
    QV::ModelAppFace elsewhere{};
    EXPECT_EQ(Lump::FindByFace(&root, &elsewhere), nullptr);
}

TEST(LumpHierarchy, PathsAreVarintsFromTheRootDown) {
    Lump root("r");
    Child(&root, "a");
    Lump* b = Child(&root, "b");
    Lump* bx = Child(b, "bx");
    Child(b, "by");

    std::vector<std::uint8_t> bytes;
    Lump::WritePath(&root, &root, bytes);
    // The first number is the depth below the root, and a child index follows for each level. The
    // root itself is at depth 0 and needs no index.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0}));
    bytes.clear();
    Lump::WritePath(bx, &root, bytes);
    // The depth is 2; b is child 1 of the root and bx is child 0 of b.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{2, 1, 0}));
    const std::uint8_t* at = bytes.data();
    EXPECT_EQ(Lump::ReadPath(&root, &at, bytes.data() + bytes.size()), bx);
    // The reader moves the caller's cursor past what it has used, so data that follows a path can
    // be read on from there.
    EXPECT_EQ(at, bytes.data() + bytes.size());

    bytes.clear();
    // The root given here is by, a sibling of bx. Nothing is written, not even a depth, so a
    // caller can tell this from the path of the root itself, which is one zero byte.
    Lump::WritePath(bx, b->firstChild->nextSibling, bytes);
    EXPECT_TRUE(bytes.empty()) << "not below that root";

    // The first path takes child 1 of the root, b, and then child 1 of b, by. {1, 5} asks for a
    // sixth child where the root has two. {2, 1} promises two levels and gives one index.
    const struct {
        std::vector<std::uint8_t> path;
        const Lump* expected;
    } reads[] = {
        {{2, 1, 1}, bx->nextSibling},
        {{2, 1, 2}, nullptr},     // runs off the child list
        {{1, 5}, nullptr},
        {{2, 1}, nullptr},        // cut short
        {{0x81}, nullptr},        // unfinished varint
    };
    for (const auto& read : reads) {
        const std::uint8_t* cursor = read.path.data();
        // The end pointer is what lets the reader stop at a path that is cut short; all such paths
        // answer null.
        EXPECT_EQ(Lump::ReadPath(&root, &cursor, read.path.data() + read.path.size()), read.expected);
    }

    // Child index 300 is the varint 82 2C.
    Lump wide("w");
    Lump* last = nullptr;
    // The loop makes 301 children, so the last one has index 300, too large for the seven bits
    // that a single varint byte carries.
    for (int i = 0; i <= 300; ++i) last = Child(&wide, "c");
    bytes.clear();
    Lump::WritePath(last, &wide, bytes);
    // The high group comes first: 300 = 2 * 128 + 44, so 0x82 is 2 with the continuation bit 0x80
    // set, and 0x2C is 44. The leading 1 is the depth.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 0x82, 0x2C}));
    at = bytes.data();
    EXPECT_EQ(Lump::ReadPath(&wide, &at, bytes.data() + bytes.size()), last);
}

TEST(LumpHierarchy, InsertionSortMovesBeforeTheFirstNotGreaterLump) {
    Lump a("a"), b("b"), c("c");
    // Sorting rewrites the listNext links, so the chain a, b, c has to be built anew before each
    // sort.
    const auto chain = [&] {
        a.listNext = &b;
        b.listNext = &c;
        c.listNext = nullptr;
        return &a;
    };
    // With 0 for every pair each lump goes in front of those already placed, so equal lumps come
    // out reversed. With 1 on the next line none moves forward and the order stays.
    EXPECT_EQ(ListNames(Lump::SortList(chain(), [](const Lump*, const Lump*) { return 0; })), "cba");
    EXPECT_EQ(ListNames(Lump::SortList(chain(), [](const Lump*, const Lump*) { return 1; })), "abc");
    c.listNext = &a;
    a.listNext = &b;
    b.listNext = nullptr;
    // The comparison gets the lump being placed first and a lump already in the list second.
    // Starting from c, a, b, a goes before c, and b passes a and stops before c.
    EXPECT_EQ(ListNames(Lump::SortList(&c, [](const Lump* x, const Lump* y) { return x->name[0] - y->name[0]; })), "abc");
    // The last sort left a linked to b, so the link must be cut to make a list of one.
    a.listNext = nullptr;
    EXPECT_EQ(Lump::SortList(&a, [](const Lump*, const Lump*) { return 0; }), &a);
}

TEST(LumpHierarchy, TypeNamesUseTheLowByte) {
    const struct {
        std::uint32_t code;
        // The bits above the low byte are ignored: 0x115 is read as 0x15 = 21 and 0x110 as 0x10 =
        // 16. Codes without a name, such as 18 in the gap and 255 past the end, give the unknown
        // name.
        const char* name;
    } cases[] = {{0, "QV_LUMP_TYPE_NULL"},          {3, "QV_LUMP_TYPE_SKINNED_MODEL"}, {17, "QV_LUMP_TYPE_SKIDMARKS"},
                 {18, "QV_LUMP_TYPE_UNKNOWN"},       {21, "QV_LUMP_TYPE_LOD_MODEL"},    {0x115, "QV_LUMP_TYPE_LOD_MODEL"},
                 {0x110, "QV_LUMP_TYPE_PORTALS_ROOT"}, {255, "QV_LUMP_TYPE_UNKNOWN"}};
    for (const auto& c : cases) EXPECT_STREQ(Lump::GetTypeName(c.code), c.name) << c.code;
}

TEST(LumpHierarchy, DiagnosticsReportNullLumpsWithFewerThanTwoChildren) {
    Lump root("r");
    Lump* a = Child(&root, "a");
    Child(&root, "b");
    Attach(a, TriangleModel("m"));
    // Both calls below print to standard output, so the capture has to start before them, and the
    // text is fetched before it is searched.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Lump::ReportSuperfluousNulls(&root), 1) << "b only: r has two children, a has a model";
    // A null lump is reported in the output and still answers true.
    EXPECT_TRUE(Lump::Print(nullptr));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("SuperfluousNullLump b - ACTIVE - NChidren 0"), std::string::npos) << printed;
    EXPECT_NE(printed.find("LUMP IS NULL\n"), std::string::npos);
    EXPECT_TRUE(Lump::IsSuperfluousNull(root.firstChild->nextSibling));
    EXPECT_FALSE(Lump::IsSuperfluousNull(nullptr));
}

TEST(LumpHierarchy, MaterialPassesVisitOverridesAndPartsAndRemapInTableOrder) {
    QV::Material* m[3] = {new QV::Material("m0"), new QV::Material("m1"), new QV::Material("m2")};
    {
        Lump root("r");
        Lump* a = Child(&root, "a");
        Lump* b = Child(&root, "b");
        root.SetMaterial(m[0]);
        a->SetMaterial(m[0]);
        QV::Model* model = TriangleModel("t");
        model->geometry = new QV::ModelGeometry();
        model->geometry->parts.resize(2);
        model->geometry->parts[0].material = m[1];
        m[1]->AddRef();
        model->geometry->parts[1].material = m[2];
        m[2]->AddRef();
        Attach(b, model);

        // The callback gets no user pointer, and a lambda can use a static without capturing it. A
        // static outlives the test, so it is cleared before use in case the test is run again.
        static std::string order;
        order.clear();
        EXPECT_TRUE(Lump::ForEachMaterial(&root, [](QV::Material* material, Lump* lump) {
            order += lump->name + std::string(":") + material->GetName() + " ";
        }));
        // The overrides of r and a are visited for each lump, so m0 appears twice. The parts of
        // one model are visited from last to first, m2 before m1.
        EXPECT_EQ(order, "r:m0 a:m0 b:m2 b:m1 ");

        std::vector<QV::Material*> collected;
        qv_Lump_CollectMaterials(&root, collected);
        // Here m0 is listed once and the parts come in table order. The list holds no references:
        // nothing releases it, and the final releases at the end of the test still reach zero.
        EXPECT_EQ(collected, (std::vector<QV::Material*>{m[0], m[1], m[2]}));
        Lump::MarkMaterials(&root);
        for (QV::Material* each : m) EXPECT_TRUE(each->mFlags & QV::kMaterialFlag_Marked);
        EXPECT_EQ(Lump::FindMaterialInHierarchy(
                      &root, [](QV::Material* material, void*) -> void* { return material->GetName() == "m1" ? material : nullptr; },
                      nullptr),
                  m[1]);

        // m0 -> m1, then m1 -> m2: an override set by the first pair is moved on by the second.
        QV::Material* olds[2] = {m[0], m[1]};
        QV::Material* news[2] = {m[1], m[2]};
        Lump::RemapMaterials(&root, 2, olds, news);
        // The pairs are applied one after the other, so root goes m0, m1, m2 within one call.
        // Swapping two materials with a table of two pairs would therefore not work.
        EXPECT_EQ(root.material, m[2]);
        EXPECT_EQ(a->material, m[2]);
        Lump::ReplaceMaterialOverrides(&root, &m[2], &m[0]);
        EXPECT_EQ(a->material, m[0]);
    }
    // The scope above has destroyed the lumps, so the creator's reference must be the last one; a
    // null result means that the material is gone.
    for (QV::Material* each : m) EXPECT_EQ(qv_Material_Release(each), nullptr) << "every reference was given back";
}

TEST(LumpHierarchy, CollectedModelsAreDistinctAndLeaveNoSaveSubtreesOut) {
    Lump root("r");
    Lump* a = Child(&root, "a");
    Lump* b = Child(&root, "b");
    Lump* hidden = Child(&root, "h");
    Lump* below = Child(hidden, "hx");
    // The flag is set on h alone, but its child hx is left out of the collection as well, since
    // the walk does not go below h.
    hidden->flags |= Lump::NO_SAVE;
    QV::Model* shared = TriangleModel("shared");
    a->SetObject(shared);
    b->SetObject(shared);
    shared->Release();
    Attach(below, TriangleModel("below"));
    std::vector<QV::Model*> models;
    qv_Lump_CollectModels(&root, models);
    EXPECT_EQ(models, (std::vector<QV::Model*>{shared}));
    int visits = 0;
    Lump::ForEachModel(
        &root,
        [](QV::Model*, void* user) {
            ++*static_cast<int*>(user);
            return 0;
        },
        &visits);
    // The model shared by a and b counts once and the one below h counts too, which makes 2.
    EXPECT_EQ(visits, 2) << "every distinct model, saved or not";
}

TEST(LumpHierarchy, CentringAndBakingKeepEveryVertexWhereItWasInTheWorld) {
    Lump root("r");
    Lump* a = Child(&root, "a", QuarterTurnY(10, 0, 0));
    Attach(a, TriangleModel("t"));
    // Reads the vertices and the world matrix anew at each call, because the passes under test
    // change both. Corners are compared by index, so the passes must also keep the vertex order.
    const auto worldCorners = [&] {
        std::vector<qvV3> corners;
        qvM34 world;
        a->GetWorldMatrix(&world);
        for (const QV::ModelAppVertex& v : a->object->GetModel()->appData->vertices) {
            qvV3 p;
            qv_V3_MulM34To(&p, v.position, world);
            corners.push_back(p);
        }
        return corners;
    };
    const std::vector<qvV3> before = worldCorners();
    // The vertices move so that their centre lies on the lump's origin, and the lump's matrix has
    // to take up the opposite shift, or the corners would move in the world.
    Lump::CentreModelOnLump(&root);
    const QV::Model* model = a->object->GetModel();
    EXPECT_TRUE(QvV3Near(model->boundCentre, {0, 0, 0}, 1e-6f));
    std::vector<qvV3> after = worldCorners();
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(QvV3Near(after[i], before[i], 1e-5f)) << i;

    // Cleared first, so that finding the flag set afterwards can be put down to BakeTransforms.
    a->flags &= ~Lump::MATRIX_CHANGED;
    // The lump's turn and position go into the vertices and its matrix becomes the identity. Both
    // halves are needed to keep the corners in place.
    Lump::BakeTransforms(&root);
    EXPECT_TRUE(QvMatrixNear(a->localMatrix, At(0, 0, 0), 0.0f));
    EXPECT_TRUE(a->flags & Lump::MATRIX_CHANGED) << "the renderer learns of the new matrix";
    after = worldCorners();
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(QvV3Near(after[i], before[i], 1e-5f)) << i;
    // The triangle lies flat and the lump turns about Y, so the normal is +Y after the bake as it
    // was before.
    EXPECT_TRUE(QvV3Near(model->appData->faces[0].normal, {0, 1, 0}, 1e-6f)) << "planes follow the vertices";
}

TEST(LumpAnimationPlayers, PlayOncePlayersStopAtAnEndAndMayDetachTheirTarget) {
    Lump root("r");
    Lump* target = Child(&root, "t");
    // Static so that the pose lambda can reach it without a capture, and cleared because it
    // outlives the test.
    static std::vector<float> posed;
    posed.clear();
    qvLumpAnimationPlayer backwards;
    // Runs from 0.5 towards 0 at speed -1, so the end at which it stops is 0 and not its length.
    backwards.length = 2.0f;
    backwards.time = 0.5f;
    backwards.speed = -1.0f;
    backwards.flags = kLumpAnimation_PlayOnce;
    backwards.pose = [](qvLumpAnimationPlayer*, float time) { posed.push_back(time); };
    qvLumpAnimationPlayer looping;
    looping.length = 1.0f;
    looping.time = 0.75f;
    qvLumpAnimationPlayer detaching;
    detaching.length = 1.0f;
    detaching.flags = kLumpAnimation_PlayOnce | kLumpAnimation_DetachAtEnd;
    detaching.target = target;
    qv_LumpAnimation_Add(&backwards);
    qv_LumpAnimation_Add(&looping);
    qv_LumpAnimation_Add(&detaching);
    // Were it listed twice, the step below would move it by 0.5 and leave it at 0.25 instead of 0.
    qv_LumpAnimation_Add(&looping);  // listed once

    qv_LumpAnimations_Advance(0.25f);
    EXPECT_FLOAT_EQ(backwards.time, 0.25f);
    EXPECT_FLOAT_EQ(looping.time, 0.0f) << "wrapped into the length";
    EXPECT_FALSE(looping.flags & kLumpAnimation_Stopped) << "a looping player never stops";
    qv_LumpAnimations_SetPaused(1);
    qv_LumpAnimations_Advance(1.0f);
    EXPECT_FLOAT_EQ(backwards.time, 0.25f);
    qv_LumpAnimations_SetPaused(0);
    // From 0.25 a full step would lead to -0.75; the time is held at 0 and the player stops. The
    // paused step before it is not made up for.
    qv_LumpAnimations_Advance(1.0f);
    EXPECT_EQ(backwards.time, 0.0f);
    EXPECT_TRUE(backwards.flags & kLumpAnimation_Stopped);
    EXPECT_TRUE(detaching.flags & kLumpAnimation_Stopped);
    EXPECT_EQ(target->parent, nullptr);
    qv_LumpAnimations_Advance(1.0f);
    // The pose is called once more at the clamped time, so the end position is shown exactly, and
    // neither the paused step nor the one after stopping adds a call.
    EXPECT_EQ(posed, (std::vector<float>{0.25f, 0.0f})) << "stopped players are not advanced";

    // The players are locals whose addresses were handed to a shared list, so they must be taken
    // off it before the function returns.
    qv_LumpAnimation_Remove(&backwards);
    qv_LumpAnimation_Remove(&looping);
    qv_LumpAnimation_Remove(&detaching);
    // Detached from the root, the target is no longer destroyed with it and belongs to the test.
    delete target;
}
