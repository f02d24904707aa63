// Model drawing: level of detail, part materials and draw items, the opaque mark, the world box, light
// reach and selection, and bounding-sphere culling. The renderer and the lights are test doubles reached
// through the render and lump hooks.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelCameraAligned.h"
#include "engine/content/model/qv_ModelDraw.h"
#include "engine/content/model/qv_ModelRenderHooks.h"
#include "engine/system/memory/qv_Memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using QV::Lump;
using QV::Material;
using QV::Model;

namespace qv_modeldraw_test {

// A light: kind, range and cone, answered through the lump hooks.
class TestLight : public QV::LumpObject {
public:
    // The half angle is in radians and is kept only as its sine and cosine, the form in which the
    // lightReach hook hands it on. The default 0 gives sine 0 and cosine 1.
    TestLight(int kind, float range, float halfAngle = 0.0f)
        : LumpObject(0), kind(kind), range(range), sine(std::sin(halfAngle)), cosine(std::cos(halfAngle)) {}
    void Serialise(Lump*, QV::LumpWriter&) override {}
    // The result is no real QV::Light, only this object's address under that type. The lightKind
    // and lightReach hooks cast it back to TestLight, so a light may be looked at through those
    // hooks alone.
    QV::Light* AsLight() override { return reinterpret_cast<QV::Light*>(this); }
    int kind;
    float range, sine, cosine;
};

// What the renderer double was asked.
struct RenderDouble {
    // The hook lambdas capture nothing, so what they record and what they answer has to live in
    // statics. Statics outlast a test, which is why SetUp puts them back first; view is the
    // exception, and no test here changes it.
    static inline std::vector<QV::ModelDrawItem> queued;
    static inline int passKind = 0;
    static inline bool seeThroughInPassOne = false;
    static inline int targetHeight = 0;
    static inline Material* defaultMaterial = nullptr;
    static inline Material* alternate = nullptr;
    static inline QV::ModelLodView view{};
    static inline std::vector<std::uint32_t> uploads;
};

// Installs the renderer and light doubles for one test and restores the tables after it.
class ModelDraw : public testing::Test {
protected:
    void SetUp() override {
        // Both tables are copied before any entry is replaced; copying later would save the test's
        // own hooks, and TearDown would then leave them installed for whatever runs next.
        savedRender = qv_Model_GetRenderHooks();
        savedLump = qv_Lump_GetHooks();
        RenderDouble::queued.clear();
        RenderDouble::uploads.clear();
        RenderDouble::passKind = 0;
        RenderDouble::seeThroughInPassOne = false;
        RenderDouble::targetHeight = 0;
        RenderDouble::defaultMaterial = nullptr;
        RenderDouble::alternate = nullptr;
        // This must be a reference: the assignments below have to land in the live table that the
        // drawing code reads, not in a copy.
        qvModelRenderHooks& render = qv_Model_GetRenderHooks();
        render.drawListPassKind = [](const QV::Graphics::DrawList*) { return RenderDouble::passKind; };
        render.queueDrawItem = [](QV::Graphics::DrawList*, const QV::ModelDrawItem& item) { RenderDouble::queued.push_back(item); };
        render.passOneTakesSeeThrough = [] { return RenderDouble::seeThroughInPassOne; };
        render.renderTargetHeight = [] { return RenderDouble::targetHeight; };
        render.defaultMaterial = [] { return RenderDouble::defaultMaterial; };
        render.alternateMaterial = [](const Material*) { return RenderDouble::alternate; };
        // The comma expression first copies the view into the caller's record and then returns
        // true, the answer that a view is available.
        render.drawListView = [](const QV::Graphics::DrawList*, QV::ModelLodView* view) { return *view = RenderDouble::view, true; };
        // Only the byte count is recorded, so a test can tell how often and how much was uploaded,
        // but not which bytes.
        render.updateVertexBuffer = [](QV::ModelGeometry*, const void*, std::uint32_t size) { RenderDouble::uploads.push_back(size); };
        qvLumpHooks& lump = qv_Lump_GetHooks();
        lump.lightKind = [](const QV::Light* light) { return reinterpret_cast<const TestLight*>(light)->kind; };
        lump.lightReach = [](const QV::Light* light, float* range, float* sine, float* cosine) {
            const auto* test = reinterpret_cast<const TestLight*>(light);
            *range = test->range;
            *sine = test->sine;
            *cosine = test->cosine;
        };
    }
    void TearDown() override {
        qv_Model_GetRenderHooks() = savedRender;
        qv_Lump_GetHooks() = savedLump;
    }

    // A unit-box model (bounds -1..1, radius 1 at the origin) with the given part materials.
    static Model* BoxModel(const std::vector<Material*>& partMaterials) {
        // The model is created without vertices or faces; bounds and parts are filled in by hand,
        // since these tests depend on those alone. The caller receives the creation reference and
        // has to release the model or hand it over.
        Model* model = qv_Model_Create(0, 0, nullptr, "drawn", 0);
        model->boundMin = {-1, -1, -1};
        model->boundMax = {1, 1, 1};
        model->boundRadius = 1.0f;
        QV::ModelGeometry* g = qv_Model_NewGeometry(model);
        g->parts.resize(partMaterials.size());
        for (std::size_t i = 0; i < partMaterials.size(); ++i) {
            // Each part takes a reference of its own, so the one from the material's creation
            // still belongs to the test, which drops it at its end. A null entry stays null and
            // makes a part without material.
            if (partMaterials[i]) partMaterials[i]->AddRef();
            g->parts[i].material = partMaterials[i];
        }
        return model;
    }

    static Lump* LightAt(float x, float y, float z, TestLight* light) {
        auto* lump = new Lump("light");
        // Rows 0 to 2 are the axes and row 3 is the position. The spot cases later overwrite row
        // 2, the Z axis, to turn the light.
        lump->worldMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}}};
        lump->SetObject(light);
        // The lump took its own reference in SetObject, so dropping the creation reference leaves
        // it as the sole owner. Deleting the returned lump, which is the caller's job, therefore
        // frees the light as well.
        light->Release();
        return lump;
    }

    // Lights of the kinds at the x positions (range 100), and their candidates in that order (data = the
    // candidate's index).
    struct Placed {
        int kind;
        float x;
    };
    static void PlaceLights(std::initializer_list<Placed> placed, std::vector<Lump*>* lights,
                            std::vector<QV::ModelLightCandidate>* candidates) {
        for (const Placed& light : placed) {
            lights->push_back(LightAt(light.x, 0, 0, new TestLight(light.kind, 100.0f)));
            // The size is read before the new entry is added, so the first candidate gets data 0,
            // the second 1, and so on. Tests identify the chosen lights by this number.
            candidates->push_back({lights->back(), static_cast<std::uint32_t>(candidates->size()), 0});
        }
    }

    qvModelRenderHooks savedRender{};
    qvLumpHooks savedLump{};
};

TEST_F(ModelDraw, LevelOfDetailFollowsTheProjectedSize) {
    Model* model = BoxModel({});
    Model* lod0 = BoxModel({});
    Model* lod1 = BoxModel({});
    Lump lump("at_origin");
    // 99 is no possible answer here, so finding 0 afterwards shows that the function wrote the
    // index even on the path that computes no size.
    std::uint16_t index = 99;
    EXPECT_EQ(qv_Model_SelectLod(model, &lump, {{0, 0, 10}, 100, 1.0f}, &index), model->geometry);
    EXPECT_EQ(index, 0) << "no entry 0: no size is computed";

    model->lodModels[0] = lod0;
    model->lodModels[1] = lod1;
    model->lodThresholds[0] = 0.5f;
    model->lodThresholds[1] = 0.25f;
    RenderDouble::targetHeight = 100;
    // size = viewport height 100 x (radius 1 x 0.5 x scale / distance 10) / target height 100 = scale / 20.
    const struct {
        // The thresholds 0.5 and 0.25 split the sizes: 0.2 is below both and gives index 2, 0.4
        // lies between them and gives 1, and 0.6 or more stays at 0.
        float size;
        std::uint16_t index;
    } cases[] = {{0.2f, 2}, {0.4f, 1}, {0.6f, 0}, {1.0f, 0}, {3.0f, 0}};
    for (const auto& c : cases) {
        // Multiplying by 20 undoes the division in the formula above: for 0.4 the scale is 8, and
        // 100 x (1 x 0.5 x 8 / 10) / 100 is 0.4 again.
        QV::ModelGeometry* chosen = qv_Model_SelectLod(model, &lump, {{0, 0, 10}, 100, c.size * 20.0f}, &index);
        EXPECT_EQ(index, c.index) << c.size;
        // Index 0 means the model's own geometry, so the entries of lodModels are shifted by one:
        // index 2 is lodModels[1].
        EXPECT_EQ(chosen, c.index == 0 ? model->geometry : model->lodModels[c.index - 1]->geometry) << c.size;
    }
    // Neither a viewer at the centre nor a render target without height can measure a size.
    EXPECT_EQ(qv_Model_SelectLod(model, &lump, {{0, 0, 0}, 100, 4.0f}, &index), model->geometry);
    // With a height of 100 the next view would measure 4 / 20 = 0.2 and choose index 2. Getting
    // the model's own geometry therefore shows that the zero height was caught rather than divided
    // by.
    RenderDouble::targetHeight = 0;
    EXPECT_EQ(qv_Model_SelectLod(model, &lump, {{0, 0, 10}, 100, 4.0f}, &index), model->geometry);
    EXPECT_EQ(index, 0);
    model->Release();
}

// Returning false drops the part: the resolved material is null even though the part has one of
// its own.
bool RejectPart(Lump*, Material**, const qvM34*, QV::ModelPart*, int) { return false; }
// The replacement is read from RenderDouble::alternate, so the "callback replaces" row passes its
// material in the alternateOf column. That row leaves lump flag 0x10000 clear, which keeps the
// alternate lookup from producing the same result.
bool SwapToSecond(Lump*, Material** material, const qvM34*, QV::ModelPart*, int) {
    *material = RenderDouble::alternate;
    return true;
}

TEST_F(ModelDraw, PartMaterialsResolveThroughOverridesAlternatesCallbacksAndTheDefault) {
    Material* own = new Material("own");
    Material* override = new Material("override");
    Material* alternate = new Material("alternate");
    Material* fallback = new Material("fallback");
    Material* hidden = new Material("hidden");
    hidden->mFlags |= QV::kMaterialFlag_NotDrawn;
    struct Case {
        const char* what;
        Material* partMaterial;
        std::uint32_t partFlags;
        std::uint32_t lumpFlags;
        Material* lumpMaterial;
        Material* alternateOf;
        QV::ModelPartMaterialFn callback;
        Material* defaultMaterial;
        Material* expected;
    };
    // The rows also fix precedence. A part's flag 0x1 wins over the lump's forced override, and an
    // override that is merely present does not displace the part's own material unless bit 31 is
    // set. The not-drawn flag is checked on the resolved material, so a part can be dropped
    // although its own flags are 0.
    const Case cases[] = {
        {"own material", own, 0, 0, override, nullptr, nullptr, nullptr, own},
        {"bit 31 forces the lump's override", own, 0, 0x80000000u, override, nullptr, nullptr, nullptr, override},
        {"no own material: the override", nullptr, 0, 0, override, nullptr, nullptr, nullptr, override},
        {"hidden part", own, 0x1, 0x80000000u, override, nullptr, nullptr, nullptr, nullptr},
        {"alternates asked for", own, 0, 0x10000, nullptr, alternate, nullptr, nullptr, alternate},
        {"alternates asked for, none there", own, 0, 0x10000, nullptr, nullptr, nullptr, nullptr, own},
        {"callback rejects", own, 0, 0, nullptr, nullptr, RejectPart, nullptr, nullptr},
        {"callback replaces", own, 0, 0, nullptr, fallback, SwapToSecond, nullptr, fallback},
        {"nothing: the default", nullptr, 0, 0, nullptr, nullptr, nullptr, fallback, fallback},
        {"nothing and no default", nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"resolved to a hidden material", hidden, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        Model* model = BoxModel({c.partMaterial});
        model->geometry->parts[0].flags = c.partFlags;
        model->geometry->parts[0].materialCallback = c.callback;
        Lump lump("drawn");
        lump.flags |= c.lumpFlags;
        lump.SetMaterial(c.lumpMaterial);
        RenderDouble::alternate = c.alternateOf;
        RenderDouble::defaultMaterial = c.defaultMaterial;
        EXPECT_EQ(qv_Model_ResolvePartMaterial(model, &lump, 0, model->geometry), c.expected) << c.what;
        // The model has a single part, so index 1 is the first one out of range; it must give null
        // instead of reading past the parts.
        EXPECT_EQ(qv_Model_ResolvePartMaterial(model, &lump, 1, model->geometry), nullptr) << "beyond the parts";
        lump.SetMaterial(nullptr);
        model->Release();
    }
    // The creation references are kept until here because every row compares against these
    // pointers; each model released in the loop only gave back what its part had taken.
    for (Material* m : {own, override, alternate, fallback, hidden}) m->Release();
}

TEST_F(ModelDraw, DrawItemsAndTheOpaqueMarkFollowTheResolvedMaterials) {
    Material* solid = new Material("solid");
    Material* seeThrough = new Material("see_through");
    seeThrough->mFlags |= QV::kMaterialFlag_Marked;
    Model* model = BoxModel({solid, seeThrough, nullptr});
    Lump lump("drawn");

    EXPECT_EQ(model->CollectDrawItems(&lump, 0x4, nullptr), 0);
    EXPECT_TRUE(RenderDouble::queued.empty()) << "a pass mask without bits 0x1 and 0x2 queues nothing";

    // Pass kind 0 takes solid and see-through materials alike. The return value is 0 although two
    // items were queued, because the lump does not carry kQvLumpFlag_ReportDrawn yet.
    EXPECT_EQ(model->CollectDrawItems(&lump, 0x1, nullptr), 0);
    ASSERT_EQ(RenderDouble::queued.size(), 2u) << "the part without material has no default to fall back on";
    EXPECT_EQ(RenderDouble::queued[0].material, solid);
    // Comparing addresses shows that the item refers to the part inside the geometry and not to a
    // copy, so the geometry has to outlive the queued item.
    EXPECT_EQ(RenderDouble::queued[1].part, &model->geometry->parts[1]);
    EXPECT_EQ(RenderDouble::queued[1].lodIndex, 0);

    RenderDouble::queued.clear();
    RenderDouble::passKind = 1;
    lump.flags |= kQvLumpFlag_ReportDrawn;
    EXPECT_EQ(model->CollectDrawItems(&lump, 0x2, nullptr), 2);
    ASSERT_EQ(RenderDouble::queued.size(), 1u) << "pass 1 drops see-through materials";
    // The double only appends, so the list has to be emptied before each count that is meant to
    // cover one call.
    RenderDouble::queued.clear();
    RenderDouble::seeThroughInPassOne = true;
    model->CollectDrawItems(&lump, 0x2, nullptr);
    EXPECT_EQ(RenderDouble::queued.size(), 2u) << "unless the engine lets them in";

    const float* box = nullptr;
    model->UpdateTransform(0, &lump, &box);
    // One drawn part with a solid material is enough for the mark, even beside a see-through part
    // and one without material.
    EXPECT_TRUE(lump.flags & kQvLumpFlag_Opaque);
    EXPECT_EQ(box, &model->worldMin.x);
    // Hiding the solid part and updating again checks that the mark is also taken away; a version
    // that only ever set the bit would leave it from the call before.
    model->geometry->parts[0].flags = 0x1;
    model->UpdateTransform(0, &lump, &box);
    EXPECT_FALSE(lump.flags & kQvLumpFlag_Opaque) << "only the see-through part is left";
    model->Release();
    solid->Release();
    seeThrough->Release();
}

TEST_F(ModelDraw, TheWorldBoxEqualsTheBoxOfTheEightTransformedCorners) {
    // The fixed seed makes each run draw the same sequence for a given library, so a trial number
    // printed by a failure can be reproduced.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    Model* model = BoxModel({});
    Lump lump("moved");
    for (int trial = 0; trial < 1000; ++trial) {
        // A random rotation (normalised quaternion), scale and translation.
        float q[4] = {unit(random), unit(random), unit(random), unit(random)};
        // The small addend keeps the division defined if all four components come out as 0. The
        // rotation is then a hair off unit length, which does no harm because both boxes use the
        // same matrix.
        const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]) + 1e-6f;
        for (float& c : q) c /= n;
        const float x = q[0], y = q[1], z = q[2], w = q[3];
        const float rows[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                                  {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                                  {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
        // unit + 1 runs from 0 to 2, so the scale lies between 0.1 and 4.1 and can neither vanish
        // nor mirror the box.
        const float scale = 0.1f + 2.0f * (unit(random) + 1.0f);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) lump.worldMatrix.m[r][c] = rows[r][c] * scale;
            lump.worldMatrix.m[3][r] = 10.0f * unit(random);
        }
        model->boundMin = {unit(random), unit(random), unit(random)};
        // The X extent is 1 + unit, between 0 and 2, and the others are fixed at 1.5 and 0.5, so
        // the maximum never falls below the minimum.
        model->boundMax = {model->boundMin.x + 1.0f + unit(random), model->boundMin.y + 1.5f, model->boundMin.z + 0.5f};
        model->UpdateTransform(0, &lump, nullptr);
        qvV3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
        // Each bit of the number picks minimum or maximum on one axis: corner 5, binary 101, takes
        // maximum X, minimum Y and maximum Z.
        for (int corner = 0; corner < 8; ++corner) {
            const float p[3] = {(corner & 1) ? model->boundMax.x : model->boundMin.x, (corner & 2) ? model->boundMax.y : model->boundMin.y,
                                (corner & 4) ? model->boundMax.z : model->boundMin.z};
            float world[3];
            // Points are row vectors: each coordinate scales one row of the matrix, and row 3 adds
            // the translation.
            for (int j = 0; j < 3; ++j) world[j] = p[0] * lump.worldMatrix.m[0][j] + p[1] * lump.worldMatrix.m[1][j] + p[2] * lump.worldMatrix.m[2][j] + lump.worldMatrix.m[3][j];
            lo = {std::min(lo.x, world[0]), std::min(lo.y, world[1]), std::min(lo.z, world[2])};
            hi = {std::max(hi.x, world[0]), std::max(hi.y, world[1]), std::max(hi.z, world[2])};
        }
        ASSERT_NEAR(model->worldMin.x, lo.x, 1e-4f) << trial;
        ASSERT_NEAR(model->worldMin.y, lo.y, 1e-4f) << trial;
        ASSERT_NEAR(model->worldMin.z, lo.z, 1e-4f) << trial;
        ASSERT_NEAR(model->worldMax.x, hi.x, 1e-4f) << trial;
        ASSERT_NEAR(model->worldMax.y, hi.y, 1e-4f) << trial;
        ASSERT_NEAR(model->worldMax.z, hi.z, 1e-4f) << trial;
    }
    model->Release();
}

TEST_F(ModelDraw, LightsReachTheBoxWithinTheirRangeAndCone) {
    Model* model = BoxModel({});
    Lump lump("lit");
    struct Case {
        const char* what;
        int kind;
        float range, halfAngle;
        qvV3 at;
        qvV3 zAxis;
        bool lit;
    };
    const float kQuarter = 0.785398f;
    // The box ends at 1 on each axis. A light at x = 3 is thus 2 away from the face, so range 2
    // reaches it and 1.99 does not. The spots at z = -5 are 4 away from the face at -1, which
    // range 10 covers and range 2 misses.
    const Case cases[] = {
        {"ambient reaches everything", 0, 0.0f, 0.0f, {100, 0, 0}, {0, 0, 1}, true},
        {"point exactly at its range from the face", 1, 2.0f, 0.0f, {3, 0, 0}, {0, 0, 1}, true},
        {"point just beyond its range", 1, 1.99f, 0.0f, {3, 0, 0}, {0, 0, 1}, false},
        {"point inside the box", 1, 0.0f, 0.0f, {0.5f, 0, 0}, {0, 0, 1}, true},
        {"spot facing the box", 2, 10.0f, kQuarter, {0, 0, -5}, {0, 0, 1}, true},
        {"spot facing away", 2, 10.0f, kQuarter, {0, 0, -5}, {0, 0, -1}, false},
        {"spot too short", 2, 2.0f, kQuarter, {0, 0, -5}, {0, 0, 1}, false},
        {"unknown kind", 7, 100.0f, 0.0f, {0, 0, 0}, {0, 0, 1}, false},
    };
    for (const Case& c : cases) {
        Lump* light = LightAt(c.at.x, c.at.y, c.at.z, new TestLight(c.kind, c.range, c.halfAngle));
        light->worldMatrix.m[2][0] = c.zAxis.x;
        light->worldMatrix.m[2][1] = c.zAxis.y;
        light->worldMatrix.m[2][2] = c.zAxis.z;
        EXPECT_EQ(model->IsLitBy(light, &lump), c.lit) << c.what;
        delete light;
    }
    model->Release();
}

TEST_F(ModelDraw, LightSelectionKeepsFourOncePerPassAndSortsByDistanceWhenAsked) {
    Model* model = BoxModel({});
    Lump* lump = new Lump("lit");
    lump->SetObject(model);
    model->Release();  // the lump's reference keeps it
    std::vector<Lump*> lights;
    std::vector<QV::ModelLightCandidate> candidates;
    // Two ambient lights, a point light far away, an ambient one after it, then four point lights at
    // increasing distances listed farthest first.
    PlaceLights({{0, 0}, {0, 0}, {1, 9}, {0, 0}, {1, 7}, {1, 5}, {1, 3}, {1, 2}}, &lights, &candidates);
    QV::ModelViewPass pass;
    pass.lump = lump;
    pass.candidates = candidates.data();
    pass.candidateCount = static_cast<int>(candidates.size());
    // The stamp identifies the pass. Lights are chosen once per stamp, so each further step that
    // expects a new choice has to raise it.
    pass.passStamp = 1;
    model->PrepareForView(pass);
    ASSERT_NE(lump->lightList, nullptr);
    EXPECT_EQ(lump->lightList->count, 4);
    EXPECT_EQ(lump->lightList->entries[3].data, 3u) << "the first four in list order";

    lump->ResetLightList();
    model->PrepareForView(pass);
    EXPECT_EQ(lump->lightList->count, 0) << "already chosen for this pass";

    pass.passStamp = 2;
    // Sorted, the two leading ambient lights (0 and 1) come first, then the point lights by
    // distance: number 7 at x = 2 and number 6 at x = 3. Number 3 is ambient but stands behind a
    // point light, so it gets no place.
    pass.sortLightsByDistance = true;
    model->PrepareForView(pass);
    ASSERT_EQ(lump->lightList->count, 4);
    EXPECT_EQ(lump->lightList->entries[0].data, 0u);
    EXPECT_EQ(lump->lightList->entries[1].data, 1u) << "the leading ambient lights, not the one after the point light";
    EXPECT_EQ(lump->lightList->entries[2].data, 7u) << "then the nearest point lights";
    EXPECT_EQ(lump->lightList->entries[3].data, 6u);

    const std::uint32_t suppress = 1;
    // A new stamp is needed here: with the old one the list would stay unchanged anyway, and the
    // check would say nothing about suppression.
    pass.passStamp = 3;
    pass.suppressLights = &suppress;
    model->PrepareForView(pass);
    EXPECT_EQ(lump->lightList->entries[3].data, 6u) << "suppressed: the bucket is left as it was";

    // Pending vertices go to the buffer of the level of detail being drawn, once.
    model->pendingVertices = static_cast<std::uint8_t*>(qv_Mem_Alloc(16, 0));
    model->geometry->vertexBufferBytes = 16;
    // The first call uploads the 16 bytes and clears the need for it, so the second adds nothing.
    // Both run with the stamp already used and lights suppressed, so the upload depends on
    // neither.
    model->modelFlags2 |= QV::kModelFlag2_VerticesDirty;
    model->PrepareForView(pass);
    model->PrepareForView(pass);
    EXPECT_EQ(RenderDouble::uploads, std::vector<std::uint32_t>{16});
    delete lump;
    for (Lump* light : lights) delete light;
}

TEST_F(ModelDraw, ALumpCarryingACameraAlignedModelIsLitOnlyByTheLeadingAmbientLightsWhenSorting) {
    Model* model = BoxModel({});
    Lump* lump = new Lump("aligned");
    auto* adapter = new QV::ModelCameraAligned(model);
    lump->SetObject(adapter);
    adapter->Release();
    std::vector<Lump*> lights;
    std::vector<QV::ModelLightCandidate> candidates;
    PlaceLights({{0, 0}, {1, 2}, {0, 0}, {1, 3}}, &lights, &candidates);
    QV::ModelViewPass pass;
    pass.lump = lump;
    pass.candidates = candidates.data();
    pass.candidateCount = static_cast<int>(candidates.size());
    pass.passStamp = 1;
    pass.sortLightsByDistance = true;
    // The call goes to the model, but the lump's object is the adapter. When sorting, the lump's
    // object is asked about the point lights, and the adapter's IsLitBy is false; candidate 2 is
    // ambient but no longer leading.
    model->PrepareForView(pass);
    ASSERT_NE(lump->lightList, nullptr);
    ASSERT_EQ(lump->lightList->count, 1) << "the adapter answers no light; only the leading ambient one is taken";
    EXPECT_EQ(lump->lightList->entries[0].data, 0u);
    // In list order the model itself is asked.
    pass.passStamp = 2;
    pass.sortLightsByDistance = false;
    model->PrepareForView(pass);
    EXPECT_EQ(lump->lightList->count, 4);
    model->Release();
    delete lump;
    for (Lump* light : lights) delete light;
}

TEST_F(ModelDraw, SpheresAreCulledByTheSixPlanes) {
    Model* model = BoxModel({});
    model->boundCentre = {0, 0, 0};
    Lump lump("culled");
    qvPlane planes[6];
    for (qvPlane& plane : planes) plane = {{0, 1, 0}, -100.0f};  // far below: everything inside
    // The sixth plane x >= 3 (n.p - d >= 0 inside).
    planes[5] = {{1, 0, 0}, 3.0f};
    lump.worldMatrix.m[3][0] = 2.0f;  // n.c - d = -1 = -r: touching, visible
    EXPECT_EQ(model->TestVisibility(planes, &lump, 0), 2);
    // Now n.c - d is 1.99 - 3 = -1.01, just beyond the radius of 1, so the sphere lies wholly
    // outside the sixth plane.
    lump.worldMatrix.m[3][0] = 1.99f;
    EXPECT_EQ(model->TestVisibility(planes, &lump, 0), 0);
    // Scale in the matrix counts only while this flag is set. With it the radius is 2 and -1.01 is
    // within reach again; once the flag is cleared below, the radius is back to 1 although the
    // matrix keeps its long row.
    lump.flags |= Lump::SCALED;
    lump.worldMatrix.m[1][1] = 2.0f;  // the largest row has length 2: the radius doubles
    EXPECT_EQ(model->TestVisibility(planes, &lump, 0), 2);
    lump.flags &= ~static_cast<std::uint32_t>(Lump::SCALED);

    // The sweep starts from the culled position at x = 1.99. Moving back leads further away from
    // the plane at x = 3, while moving forth ends beyond it, and one end inside is enough to be
    // visible.
    const qvV3 back{-5, 0, 0}, forth{5, 0, 0};
    EXPECT_EQ(model->TestSweptVisibility(&back, planes, &lump, 0), 0) << "both ends outside";
    EXPECT_EQ(model->TestSweptVisibility(&forth, planes, &lump, 0), 2) << "the far end is inside";
    model->Release();
}

}  // namespace qv_modeldraw_test
