// Model objects: camera-aligned adapters, drawing, the model object and spline lumps.
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/context/qv_DefaultContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/lump/qv_LumpObjectTypes.h"
#include "engine/content/lump/qv_SaveType.h"
#include "engine/content/model/qv_BoneMaps.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelCameraAligned.h"
#include "engine/content/model/qv_ModelDraw.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/content/model/qv_ModelRenderHooks.h"
#include "engine/content/model/qv_SplineLumps.h"
#include "engine/content/qv_ContentState.h"
#include "engine/maths/curves/qv_PolyLine.h"
#include "engine/maths/curves/qv_Spline.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

// The camera-aligned model adapter: its identity and forwarding, the "ALN1" chunk written and read back,
// and a nested chunk that cannot be read.
namespace qv_camera_aligned_test {

using QV::Model;
using QV::ModelCameraAligned;

// Collects everything written into one byte vector, so that a test can compare the exact layout of
// a chunk. It always reports success, so a failing write is not played through here.
class BytesWriter : public QV::LumpWriter {
public:
    bool Write(const void* data, std::size_t size) override {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        out.insert(out.end(), bytes, bytes + size);
        return true;
    }
    std::vector<std::uint8_t> out;
};

// Stands in for the models library's "MODL" reader: a model named by the chunk, with one reference.
QV::LumpObject* ReadModelChunk(QV::ByteCursor& cursor, const char*, QV::Lump*, std::uint16_t, const QV::LumpContext&) {
    // The length is checked against the bytes left before the name is built from them, so a length
    // that is too large ends in null and not in a read beyond the chunk.
    std::uint32_t length = 0;
    if (!cursor.ReadU32(&length) || length > cursor.Left()) return nullptr;
    const std::string name(reinterpret_cast<const char*>(cursor.Here()), length);
    // Names are padded to a multiple of four bytes, and -length & 3 is the padding: 3 for a length
    // of 5, 0 for the 4 of "tree".
    cursor.Skip(length + (-length & 3u));
    return qv_Model_Create(0, 0, nullptr, name.c_str(), 0);
}

class CameraAligned : public ::testing::Test {
protected:
    void SetUp() override { qv_LumpObject_RegisterReader(qv_SaveType("MODL"), ReadModelChunk); }
    void TearDown() override { qv_LumpObject_RegisterReader(qv_SaveType("MODL"), nullptr); }
};

// Follows the references of the model and its adapter. The tree has one from its creation and one
// from the adapter; Instantiate adds one to the adapter only. The first release gives that one
// back, and the second ends the adapter and with it the adapter's hold on the tree.
TEST_F(CameraAligned, TheAdapterForwardsGeometryButKeepsItsOwnIdentity) {
    Model* tree = qv_Model_Create(0, 0, nullptr, "tree", 0);
    auto* adapter = new ModelCameraAligned(tree);
    EXPECT_EQ(adapter->GetObjectClass(), 0);
    EXPECT_STREQ(adapter->GetName(), "unknown");
    // AsModel answers with the wrapped model, so code that asks a lump's object for a model gets
    // the tree itself, while the name and object class above stay the adapter's own.
    EXPECT_EQ(adapter->AsModel(), tree);
    EXPECT_EQ(adapter->GetModel(), tree);
    EXPECT_FALSE(adapter->IsLitBy(nullptr, nullptr));
    EXPECT_EQ(adapter->Instantiate(), adapter) << "copies of the lump share the adapter";
    adapter->Release();
    EXPECT_EQ(tree->GetRefCount(), 2) << "the adapter's reference";
    adapter->Release();
    EXPECT_EQ(tree->GetRefCount(), 1);
    tree->Release();
    // An adapter may wrap no model at all. It then answers null, and its destructor has no
    // reference to give back.
    ModelCameraAligned empty(nullptr);
    EXPECT_EQ(empty.AsModel(), nullptr);
}

TEST_F(CameraAligned, TheChunkNestsTheModelsChunkAndReadsBackIntoAnAdapter) {
    Model* tree = qv_Model_Create(0, 0, nullptr, "tree", 0);
    auto* adapter = new ModelCameraAligned(tree);
    tree->Release();  // the adapter holds it
    BytesWriter writer;
    adapter->Serialise(nullptr, writer);
    // The adapter writes only its own tag, and the model's whole chunk follows at once: tag,
    // length 4 in little-endian order, and the name, which needs no padding.
    const std::vector<std::uint8_t> expected = {'A', 'L', 'N', '1', 'M', 'O', 'D', 'L', 4, 0, 0, 0, 't', 'r', 'e', 'e'};
    EXPECT_EQ(writer.out, expected);
    adapter->Release();

    // The reader expects its own tag to have been consumed already, so the cursor starts four
    // bytes in, at the nested "MODL".
    QV::ByteCursor cursor(writer.out.data() + 4, writer.out.size() - 4);
    const QV::LumpContext context;
    QV::LumpObject* read = qv_ModelCameraAligned_ReadChunk(cursor, "", nullptr, 0x0400, context);
    ASSERT_NE(read, nullptr);
    Model* inside = read->AsModel();
    ASSERT_NE(inside, nullptr);
    EXPECT_STREQ(inside->GetName(), "tree");
    // A count of 1 means that the reader gave back the reference from the model's creation after
    // the adapter had taken its own. With 2 the model would outlive the adapter.
    EXPECT_EQ(inside->GetRefCount(), 1) << "only the adapter holds the model it read";
    EXPECT_EQ(cursor.Left(), 0u);
    read->Release();

    // Through the save-type dispatch, once the reader is registered as the models library does.
    qv_LumpObject_RegisterReader(qv_SaveType("ALN1"), qv_ModelCameraAligned_ReadChunk);
    QV::ByteCursor whole(writer.out.data() + 4, writer.out.size() - 4);
    // The tag is passed as an argument, not read from the cursor, which is why this cursor too
    // starts behind it.
    const qvLumpObjectResult result = AllocateUsingSaveType(whole, "", qv_SaveType("ALN1"), nullptr, 0x0400, context);
    ASSERT_NE(result.object, nullptr);
    EXPECT_FALSE(result.stop);
    result.object->Release();
    // The fixture takes out only the "MODL" reader, so this test has to remove its "ALN1" entry
    // itself.
    qv_LumpObject_RegisterReader(qv_SaveType("ALN1"), nullptr);
}

TEST_F(CameraAligned, ANestedObjectThatCannotBeReadGivesNoAdapter) {
    const QV::LumpContext context;
    // The second chunk claims a name of 9 bytes with one byte left, so the nested reader refuses
    // it. The third names no object, which leaves the adapter with nothing to wrap.
    const std::vector<std::vector<std::uint8_t>> chunks = {
        {},                                   // no nested tag
        {'M', 'O', 'D', 'L', 9, 0, 0, 0, 't'},  // a name that runs past the chunk
        {'N', 'U', 'L', 'L'},                 // no object at all
    };
    for (const auto& bytes : chunks) {
        QV::ByteCursor cursor(bytes.data(), bytes.size());
        EXPECT_EQ(qv_ModelCameraAligned_ReadChunk(cursor, "", nullptr, 0x0400, context), nullptr) << bytes.size();
    }
    // The count is compared with zero and not with an earlier value, so it also relies on earlier
    // tests in the same process having released their models.
    EXPECT_EQ(qv_Model_GetLoadedCount(), 0u) << "nothing left referenced";
}

// The facing turn: about the lump's own up axis (a leaning lump turns about its lean), each axis keeping
// its length, a mirrored lump staying mirrored, and a camera straight above changing nothing.
TEST(CameraAlignedTurn, TheForwardAxisPointsAwayFromTheCameraAboutTheUpAxis) {
    // Each case gives a world matrix, a camera position and the three axis rows expected after the
    // turn. Rows 0 to 2 of a matrix are the x, y and z axes, and row 3 is the translation.
    struct Case {
        const char* name;
        qvM34 world;
        qvV3 camera;
        qvV3 x, y, z;  // the rows expected
    };
    const qvM34 identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {3, 1, 0}}};
    // For the camera at (13, 1, 0) and the lump at (3, 1, 0) the direction away from the camera is
    // -x, which becomes the z row. The x row is up cross z: (0, 1, 0) x (-1, 0, 0) = (0, 0, 1).
    // The part of the direction along the up axis is dropped, so the camera's height has no
    // effect, and straight above nothing is left to turn towards.
    const Case cases[] = {
        {"camera at +x", identity, {13, 1, 0}, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
        {"camera at -z, high up", identity, {3, 50, -10}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"camera at +z", identity, {3, 1, 10}, {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {"scaled twice along x", {{{2, 0, 0}, {0, 1, 0}, {0, 0, 3}, {3, 1, 0}}}, {13, 1, 0}, {0, 0, 2}, {0, 1, 0}, {-3, 0, 0}},
        {"mirrored", {{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {3, 1, 0}}}, {13, 1, 0}, {0, 0, -1}, {0, 1, 0}, {-1, 0, 0}},
        {"lying on its side (up = +x)", {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}}}, {0, 10, 0}, {0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
        {"camera straight above", identity, {3, 20, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        qvM34 out{};
        qv_ModelCameraAligned_FaceCamera(c.world, c.camera, &out);
        const qvV3 expected[3] = {c.x, c.y, c.z};
        for (int row = 0; row < 3; ++row) {
            EXPECT_NEAR(out.m[row][0], expected[row].x, 1e-6f) << c.name << " row " << row;
            EXPECT_NEAR(out.m[row][1], expected[row].y, 1e-6f) << c.name << " row " << row;
            EXPECT_NEAR(out.m[row][2], expected[row].z, 1e-6f) << c.name << " row " << row;
        }
        // The translation is compared exactly, unlike the axes, because it should be carried over
        // and not computed.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(out.m[3][i], c.world.m[3][i]) << c.name << ": the translation is kept";
    }
    ModelCameraAligned adapter(nullptr);
    // AsModel cannot tell an adapter from its model, as it returns the model for both. This
    // look-up can: it answers the adapter itself, and null for a plain model.
    EXPECT_EQ(qv_ModelCameraAligned_Of(&adapter), &adapter);
    Model* tree = qv_Model_Create(0, 0, nullptr, "tree", 0);
    EXPECT_EQ(qv_ModelCameraAligned_Of(tree), nullptr) << "a model is not an adapter";
    tree->Release();
}

}  // namespace qv_camera_aligned_test

// Model drawing: level of detail, part materials and draw items, the opaque mark, the world box, light
// reach and selection, and bounding-sphere culling. The renderer and the lights are test doubles reached
// through the render and lump hooks.
using QV::Lump;
using QV::Material;
using QV::Model;

namespace qv_modeldraw_test {

// A light: kind, range and cone, answered through the lump hooks.
class TestLight : public QV::LumpObject {
public:
    // The sine and cosine of the cone's half angle are worked out once here, because the reach
    // hook hands out these two values and not the angle.
    TestLight(int kind, float range, float halfAngle = 0.0f)
        : LumpObject(0), kind(kind), range(range), sine(std::sin(halfAngle)), cosine(std::cos(halfAngle)) {}
    void Serialise(Lump*, QV::LumpWriter&) override {}
    // The pointer returned is not a real light but a token that the hooks cast back to TestLight.
    // It may only go to code that asks through the hooks, so the fixture's hooks must be in place
    // while such a lump is used.
    QV::Light* AsLight() override { return reinterpret_cast<QV::Light*>(this); }
    int kind;
    float range, sine, cosine;
};

// What the renderer double was asked.
struct RenderDouble {
    // The lambdas installed as hooks capture nothing, so what they read and what they record has
    // to live in static members. The fixture resets these for each test.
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
    // Both hook tables are copied before anything in them changes. The doubles' static values are
    // cleared as well, since those of the previous test would otherwise still be there.
    void SetUp() override {
        savedRender = qv_Model_GetRenderHooks();
        savedLump = qv_Lump_GetHooks();
        RenderDouble::queued.clear();
        RenderDouble::uploads.clear();
        RenderDouble::passKind = 0;
        RenderDouble::seeThroughInPassOne = false;
        RenderDouble::targetHeight = 0;
        RenderDouble::defaultMaterial = nullptr;
        RenderDouble::alternate = nullptr;
        // This must be a reference: the assignments below then change the live table that the
        // engine code reads, and not a copy of it.
        qvModelRenderHooks& render = qv_Model_GetRenderHooks();
        render.drawListPassKind = [](const QV::Graphics::DrawList*) { return RenderDouble::passKind; };
        render.queueDrawItem = [](QV::Graphics::DrawList*, const QV::ModelDrawItem& item) { RenderDouble::queued.push_back(item); };
        render.passOneTakesSeeThrough = [] { return RenderDouble::seeThroughInPassOne; };
        render.renderTargetHeight = [] { return RenderDouble::targetHeight; };
        render.defaultMaterial = [] { return RenderDouble::defaultMaterial; };
        render.alternateMaterial = [](const Material*) { return RenderDouble::alternate; };
        // The comma expression first copies the prepared view to the caller and then returns true,
        // so a view is available on every call.
        render.drawListView = [](const QV::Graphics::DrawList*, QV::ModelLodView* view) { return *view = RenderDouble::view, true; };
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
        // The whole tables are written back, so a hook that a test replaced on its own is restored
        // too.
        qv_Model_GetRenderHooks() = savedRender;
        qv_Lump_GetHooks() = savedLump;
    }

    // A unit-box model (bounds -1..1, radius 1 at the origin) with the given part materials.
    static Model* BoxModel(const std::vector<Material*>& partMaterials) {
        // The model has render geometry but no source geometry. Its bounds are therefore set by
        // hand, as no finalising runs to work them out.
        Model* model = qv_Model_Create(0, 0, nullptr, "drawn", 0);
        model->boundMin = {-1, -1, -1};
        model->boundMax = {1, 1, 1};
        model->boundRadius = 1.0f;
        QV::ModelGeometry* g = qv_Model_NewGeometry(model);
        g->parts.resize(partMaterials.size());
        for (std::size_t i = 0; i < partMaterials.size(); ++i) {
            // A part holds a counted reference to its material, which goes when the model does.
            // The caller keeps its own reference and still has to release it. A null entry makes a
            // part without a material.
            if (partMaterials[i]) partMaterials[i]->AddRef();
            g->parts[i].material = partMaterials[i];
        }
        return model;
    }

    // Places the light by writing the world matrix directly, with no update of the lump hierarchy
    // needed. The lump ends up with the only reference to the light, so deleting the lump also
    // frees the light.
    static Lump* LightAt(float x, float y, float z, TestLight* light) {
        auto* lump = new Lump("light");
        lump->worldMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}}};
        lump->SetObject(light);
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
            // The size is read before the new candidate is added, so the first one gets 0, the
            // next 1 and so on. The tests recognise the chosen lights by this number.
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
    std::uint16_t index = 99;
    // The index starts at 99, so the 0 expected below must have been written by the call even
    // though there was nothing to choose from.
    EXPECT_EQ(qv_Model_SelectLod(model, &lump, {{0, 0, 10}, 100, 1.0f}, &index), model->geometry);
    EXPECT_EQ(index, 0) << "no entry 0: no size is computed";

    // Index 0 stands for the model's own geometry and index n for lodModels[n - 1]. A size below
    // 0.5 picks entry 0 and one below 0.25 picks entry 1: 0.4 gives index 1, 0.2 gives index 2.
    model->lodModels[0] = lod0;
    model->lodModels[1] = lod1;
    model->lodThresholds[0] = 0.5f;
    model->lodThresholds[1] = 0.25f;
    RenderDouble::targetHeight = 100;
    // size = viewport height 100 x (radius 1 x 0.5 x scale / distance 10) / target height 100 = scale / 20.
    const struct {
        float size;
        std::uint16_t index;
    } cases[] = {{0.2f, 2}, {0.4f, 1}, {0.6f, 0}, {1.0f, 0}, {3.0f, 0}};
    for (const auto& c : cases) {
        // Multiplying by 20 turns the formula above around. For a wanted size of 0.4 the scale is
        // 8, and 100 x (1 x 0.5 x 8 / 10) / 100 = 0.4.
        QV::ModelGeometry* chosen = qv_Model_SelectLod(model, &lump, {{0, 0, 10}, 100, c.size * 20.0f}, &index);
        EXPECT_EQ(index, c.index) << c.size;
        EXPECT_EQ(chosen, c.index == 0 ? model->geometry : model->lodModels[c.index - 1]->geometry) << c.size;
    }
    // Neither a viewer at the centre nor a render target without height can measure a size.
    EXPECT_EQ(qv_Model_SelectLod(model, &lump, {{0, 0, 0}, 100, 4.0f}, &index), model->geometry);
    RenderDouble::targetHeight = 0;
    // At distance 10 and a target height of 100 this scale of 4 would give a size of 0.2, and so
    // index 2. Distance and target height are both divisors in the formula, and when either is
    // zero the full geometry is used.
    EXPECT_EQ(qv_Model_SelectLod(model, &lump, {{0, 0, 10}, 100, 4.0f}, &index), model->geometry);
    EXPECT_EQ(index, 0);
    model->Release();
}

// Returning false drops the part altogether, whatever material had been found for it.
bool RejectPart(Lump*, Material**, const qvM34*, QV::ModelPart*, int) { return false; }
// Replaces the material through the pointer and accepts the part. It borrows the alternate slot of
// the renderer double merely as a place to fetch the replacement from.
bool SwapToSecond(Lump*, Material** material, const qvM34*, QV::ModelPart*, int) {
    *material = RenderDouble::alternate;
    return true;
}

// Runs one part through a table of cases. A hidden part or a rejecting callback ends with nothing.
// Otherwise bit 31 of the lump's flags puts the lump's material first, without it the part's own
// comes first, and the default is the last resort. The material found must itself be drawable.
TEST_F(ModelDraw, PartMaterialsResolveThroughOverridesAlternatesCallbacksAndTheDefault) {
    Material* own = new Material("own");
    // In C++ the word override is special only after a member function's declarator, so it can
    // name a variable here.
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
    // In the case where the callback replaces the material, the alternate slot is filled but flag
    // 0x10000 is not set. The result therefore comes from the callback and not from the search for
    // alternates.
    const Case cases[] = {
        {"own material", own, 0, 0, override, nullptr, nullptr, nullptr, own},
        {"bit 31 forces the lump's override", own, 0, 0x80000000u, override, nullptr, nullptr, nullptr, override},
        {"bit 31 without an override (a level's lump): the part's own", own, 0, 0x80000000u, nullptr, nullptr, nullptr,
         fallback, own},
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
        // The hook returns this one value for whichever material it is asked about, null meaning
        // that there is no alternate.
        RenderDouble::alternate = c.alternateOf;
        RenderDouble::defaultMaterial = c.defaultMaterial;
        EXPECT_EQ(qv_Model_ResolvePartMaterial(model, &lump, 0, model->geometry), c.expected) << c.what;
        EXPECT_EQ(qv_Model_ResolvePartMaterial(model, &lump, 1, model->geometry), nullptr) << "beyond the parts";
        lump.SetMaterial(nullptr);
        model->Release();
    }
    // The creation references are given back last, after every case's model has dropped the
    // references held by its parts.
    for (Material* m : {own, override, alternate, fallback, hidden}) m->Release();
}

// Takes one model with a solid, a see-through and an empty part through collecting draw items and
// updating the transform. Both work from the material each part resolves to, so a flag on a part
// or material changes what is queued as well as the lump's opaque mark.
TEST_F(ModelDraw, DrawItemsAndTheOpaqueMarkFollowTheResolvedMaterials) {
    Material* solid = new Material("solid");
    Material* seeThrough = new Material("see_through");
    seeThrough->mFlags |= QV::kMaterialFlag_Marked;
    Model* model = BoxModel({solid, seeThrough, nullptr});
    Lump lump("drawn");

    EXPECT_EQ(model->CollectDrawItems(&lump, 0x4, nullptr), 0);
    EXPECT_TRUE(RenderDouble::queued.empty()) << "a pass mask without bits 0x1 and 0x2 queues nothing";

    // The pass kind is 0 here, so the see-through part is queued along with the solid one.
    EXPECT_EQ(model->CollectDrawItems(&lump, 0x1, nullptr), 0);
    ASSERT_EQ(RenderDouble::queued.size(), 2u) << "the part without material has no default to fall back on";
    EXPECT_EQ(RenderDouble::queued[0].material, solid);
    // A queued item points into the geometry's parts vector. The parts must not be resized while
    // queued items are still in use.
    EXPECT_EQ(RenderDouble::queued[1].part, &model->geometry->parts[1]);
    EXPECT_EQ(RenderDouble::queued[1].lodIndex, 0);

    RenderDouble::queued.clear();
    RenderDouble::passKind = 1;
    lump.flags |= kQvLumpFlag_ReportDrawn;
    // The answer 2 is not the number of queued items, which is 1 here. It comes with the report
    // flag set on the lump; the calls above, made without that flag, answer 0.
    EXPECT_EQ(model->CollectDrawItems(&lump, 0x2, nullptr), 2);
    ASSERT_EQ(RenderDouble::queued.size(), 1u) << "pass 1 drops see-through materials";
    RenderDouble::queued.clear();
    RenderDouble::seeThroughInPassOne = true;
    model->CollectDrawItems(&lump, 0x2, nullptr);
    EXPECT_EQ(RenderDouble::queued.size(), 2u) << "unless the engine lets them in";

    const float* box = nullptr;
    // The third argument receives the address of the model's own world box and not a copy, so the
    // values behind it change with the next update.
    model->UpdateTransform(0, &lump, &box);
    EXPECT_TRUE(lump.flags & kQvLumpFlag_Opaque);
    EXPECT_EQ(box, &model->worldMin.x);
    // Bit 0x1 hides the solid part. The update must then clear a mark it had set earlier, so it
    // writes the mark anew each time and does not only add it.
    model->geometry->parts[0].flags = 0x1;
    model->UpdateTransform(0, &lump, &box);
    EXPECT_FALSE(lump.flags & kQvLumpFlag_Opaque) << "only the see-through part is left";
    model->Release();
    solid->Release();
    seeThrough->Release();
}

// Compares the world box from UpdateTransform with a plain reference calculation that transforms
// all eight corners and takes the least and greatest coordinates, over 1000 random placements and
// boxes.
TEST_F(ModelDraw, TheWorldBoxEqualsTheBoxOfTheEightTransformedCorners) {
    // The fixed seed makes the generator deliver the same numbers on each run, so a failing trial
    // can be found again by its index.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    Model* model = BoxModel({});
    Lump lump("moved");
    for (int trial = 0; trial < 1000; ++trial) {
        // A random rotation (normalised quaternion), scale and translation.
        float q[4] = {unit(random), unit(random), unit(random), unit(random)};
        // The small addend keeps the division defined if all four numbers are close to zero. The
        // rotation is then very slightly off unit length, which does not matter, as both
        // calculations use the same matrix.
        const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]) + 1e-6f;
        for (float& c : q) c /= n;
        const float x = q[0], y = q[1], z = q[2], w = q[3];
        const float rows[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                                  {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                                  {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
        // The random part runs from 0 to 4, so the scale stays between 0.1 and about 4.1 and never
        // flattens or mirrors the box.
        const float scale = 0.1f + 2.0f * (unit(random) + 1.0f);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) lump.worldMatrix.m[r][c] = rows[r][c] * scale;
            lump.worldMatrix.m[3][r] = 10.0f * unit(random);
        }
        model->boundMin = {unit(random), unit(random), unit(random)};
        // The x extent is 1 plus a number from -1 to 1, so it lies between 0 and 2 and the maximum
        // never falls below the minimum. The y and z extents are fixed.
        model->boundMax = {model->boundMin.x + 1.0f + unit(random), model->boundMin.y + 1.5f, model->boundMin.z + 0.5f};
        model->UpdateTransform(0, &lump, nullptr);
        qvV3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
        // The three low bits of the counter choose the maximum or minimum on x, y and z. Corner 5,
        // binary 101, takes the maximum of x and z and the minimum of y.
        for (int corner = 0; corner < 8; ++corner) {
            const float p[3] = {(corner & 1) ? model->boundMax.x : model->boundMin.x, (corner & 2) ? model->boundMax.y : model->boundMin.y,
                                (corner & 4) ? model->boundMax.z : model->boundMin.z};
            float world[3];
            // Points are row vectors: each world coordinate is the point times one column of the
            // three axis rows, plus the translation from row 3.
            for (int j = 0; j < 3; ++j) world[j] = p[0] * lump.worldMatrix.m[0][j] + p[1] * lump.worldMatrix.m[1][j] + p[2] * lump.worldMatrix.m[2][j] + lump.worldMatrix.m[3][j];
            lo = {std::min(lo.x, world[0]), std::min(lo.y, world[1]), std::min(lo.z, world[2])};
            hi = {std::max(hi.x, world[0]), std::max(hi.y, world[1]), std::max(hi.z, world[2])};
        }
        // These are ASSERT checks so that the first bad trial ends the test, and one error does
        // not print up to a thousand failures.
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
    // A quarter of pi, which is a half angle of 45 degrees for the spot lights.
    const float kQuarter = 0.785398f;
    // The point light at x = 3 is 2 away from the box's face at x = 1, so a range of 2.0 just
    // reaches it and 1.99 does not. Inside the box the distance is 0 and even a range of 0 is
    // enough. The spot at z = -5 is 4 from the near face, beyond a range of 2.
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
        // Row 2 of the light's world matrix is its z axis, the direction in which a spot light
        // shines.
        light->worldMatrix.m[2][0] = c.zAxis.x;
        light->worldMatrix.m[2][1] = c.zAxis.y;
        light->worldMatrix.m[2][2] = c.zAxis.z;
        EXPECT_EQ(model->IsLitBy(light, &lump), c.lit) << c.what;
        delete light;
    }
    model->Release();
}

// Prepares one lump for several passes in a row and reads its light list after each. The steps
// build on each other: the list left by the second pass is what the suppressed third pass must
// leave alone.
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
    pass.passStamp = 1;
    model->PrepareForView(pass);
    ASSERT_NE(lump->lightList, nullptr);
    // All eight candidates reach the box, as the farthest is 8 from its face with a range of 100.
    // The limit of four ends the choice, not the reach.
    EXPECT_EQ(lump->lightList->count, 4);
    EXPECT_EQ(lump->lightList->entries[3].data, 3u) << "the first four in list order";

    // The list is emptied by hand while the pass stamp stays at 1. A second choice would fill it
    // again, so a count of 0 proves that the stamp held it back.
    lump->ResetLightList();
    model->PrepareForView(pass);
    EXPECT_EQ(lump->lightList->count, 0) << "already chosen for this pass";

    pass.passStamp = 2;
    pass.sortLightsByDistance = true;
    // The two leading ambient lights take two of the four places. Of the point lights at x = 9, 7,
    // 5, 3 and 2 the nearest two remain, those at 2 and 3, which are candidates 7 and 6.
    model->PrepareForView(pass);
    ASSERT_EQ(lump->lightList->count, 4);
    EXPECT_EQ(lump->lightList->entries[0].data, 0u);
    EXPECT_EQ(lump->lightList->entries[1].data, 1u) << "the leading ambient lights, not the one after the point light";
    EXPECT_EQ(lump->lightList->entries[2].data, 7u) << "then the nearest point lights";
    EXPECT_EQ(lump->lightList->entries[3].data, 6u);

    const std::uint32_t suppress = 1;
    pass.passStamp = 3;
    // Suppression is passed as a pointer to a value, here one that is not zero. The stamp is new,
    // so it is not the stamp that stops the choice this time.
    pass.suppressLights = &suppress;
    model->PrepareForView(pass);
    EXPECT_EQ(lump->lightList->entries[3].data, 6u) << "suppressed: the bucket is left as it was";

    // Pending vertices go to the buffer of the level of detail being drawn, once.
    model->pendingVertices = static_cast<std::uint8_t*>(qv_Mem_Alloc(16, 0));
    model->geometry->vertexBufferBytes = 16;
    model->modelFlags2 |= QV::kModelFlag2_VerticesDirty;
    // Stamp 3 is already used and the lights are still suppressed, yet the upload takes place, so
    // neither holds it back. Two calls with one recorded upload of 16 bytes show that the first
    // call settles the dirty mark.
    model->PrepareForView(pass);
    model->PrepareForView(pass);
    EXPECT_EQ(RenderDouble::uploads, std::vector<std::uint32_t>{16});
    // The lump goes before the lights, since its light list still refers to them.
    delete lump;
    for (Lump* light : lights) delete light;
}

// The lump carries the adapter while the pass is prepared on the model inside it. Which of the two
// is asked about a light depends on the sorting switch, and the adapter denies every light.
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
    // Candidate 0 is taken as a leading ambient light without asking the object. The run of
    // ambient lights ends at candidate 1, so the ambient candidate 2 is asked about like a point
    // light and refused.
    model->PrepareForView(pass);
    ASSERT_NE(lump->lightList, nullptr);
    ASSERT_EQ(lump->lightList->count, 1) << "the adapter answers no light; only the leading ambient one is taken";
    EXPECT_EQ(lump->lightList->entries[0].data, 0u);
    // In list order the model itself is asked.
    pass.passStamp = 2;
    pass.sortLightsByDistance = false;
    model->PrepareForView(pass);
    EXPECT_EQ(lump->lightList->count, 4);
    // This gives back only the test's own reference. The adapter holds another one, which goes
    // when the lump is deleted.
    model->Release();
    delete lump;
    for (Lump* light : lights) delete light;
}

TEST_F(ModelDraw, SpheresAreCulledByTheSixPlanes) {
    Model* model = BoxModel({});
    model->boundCentre = {0, 0, 0};
    Lump lump("culled");
    qvPlane planes[6];
    // With n = (0, 1, 0) and d = -100 the inside is y >= -100, so five of the planes never decide
    // anything and the sixth can be tested alone.
    for (qvPlane& plane : planes) plane = {{0, 1, 0}, -100.0f};  // far below: everything inside
    // The sixth plane x >= 3 (n.p - d >= 0 inside).
    planes[5] = {{1, 0, 0}, 3.0f};
    lump.worldMatrix.m[3][0] = 2.0f;  // n.c - d = -1 = -r: touching, visible
    // The answer 2 stands for visible and 0 for culled. A sphere that just touches the plane still
    // counts as visible.
    EXPECT_EQ(model->TestVisibility(planes, &lump, 0), 2);
    lump.worldMatrix.m[3][0] = 1.99f;
    // The centre's value is now 1.99 - 3 = -1.01, just beyond the radius of 1.
    EXPECT_EQ(model->TestVisibility(planes, &lump, 0), 0);
    // The scale flag goes along with the scaled matrix. With a radius of 2 the same centre at
    // -1.01 is back in view.
    lump.flags |= Lump::SCALED;
    lump.worldMatrix.m[1][1] = 2.0f;  // the largest row has length 2: the radius doubles
    EXPECT_EQ(model->TestVisibility(planes, &lump, 0), 2);
    lump.flags &= ~static_cast<std::uint32_t>(Lump::SCALED);

    const qvV3 back{-5, 0, 0}, forth{5, 0, 0};
    // The flag was cleared, so the radius is 1 again and the sphere where the lump stands is just
    // outside at -1.01. The result therefore depends on the far end alone.
    EXPECT_EQ(model->TestSweptVisibility(&back, planes, &lump, 0), 0) << "both ends outside";
    EXPECT_EQ(model->TestSweptVisibility(&forth, planes, &lump, 0), 2) << "the far end is inside";
    model->Release();
}

}  // namespace qv_modeldraw_test

// The model object: creation flags and the dump, the registry under threads, reference answers, cloning,
// material bookkeeping, visible faces and part indices.
using QV::Material;
using QV::Model;

namespace qv_modelobject_test {

// What %p prints is left to the C library, so the expected text is made with the same format and
// not written out by hand.
std::string Pointer(const void* p) {
    char text[64];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

TEST(ModelObject, TheDumpListsCountsBoundsAndArraysOrSaysThereIsNoSourceGeometry) {
    // No vertices and no faces means that no source geometry is created at all, which is different
    // from source geometry with an empty array.
    Model* bare = qv_Model_Create(0, 0, nullptr, "m", 0);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->appData, nullptr);
    testing::internal::CaptureStdout();
    qv_Model_Dump(bare);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "No app_data data for model: m\n");
    bare->Release();

    Model* model = qv_Model_Create(3, 1, nullptr, "m", 0);
    // The bounds are set by hand to values that three decimals show exactly, so rounding cannot
    // change the text. The radius is left alone and prints as 0.000.
    model->boundMin = {-1.0f, -2.0f, -3.0f};
    model->boundMax = {1.5f, 2.25f, 3.125f};
    testing::internal::CaptureStdout();
    qv_Model_Dump(model);
    const std::string expected = "MODEL:" + Pointer(model) + " \"m\"\nTotal vertices:  3\nTotal faces:     1\nbounds Rad:      0.000\n" +
                                 "bounds min:      X:-1.000 Y:-2.000 Z:-3.000\nbounds max:      X:1.500 Y:2.250 Z:3.125\n" +
                                 "faces Ptr:       " + Pointer(model->appData->faces.data()) + "\nvertices Ptr:    " +
                                 Pointer(model->appData->vertices.data()) + "\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    model->Release();

    // Two vertices without faces do get source geometry. Its face array is empty, and the dump
    // prints NULL for it.
    Model* pointsOnly = qv_Model_Create(2, 0, nullptr, "p", 0);
    testing::internal::CaptureStdout();
    qv_Model_Dump(pointsOnly);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("faces Ptr:       NULL\n"), std::string::npos);
    pointsOnly->Release();
}

TEST(ModelObject, LoadFlagsAndTheFlagArgumentSetTheModelFlags) {
    struct Case {
        std::uint32_t low, high, defaultLow, defaultHigh;
        int flag;
        std::uint8_t modelFlags, modelFlags2;
    };
    // Each row shows which input sets which bit. Low bit 0x2000000 gives modelFlags 0x01, high bit
    // 0x1 gives modelFlags2 0x10 and the flag argument gives 0x08. Together they add up, 0x10 +
    // 0x08 = 0x18. In the last row the context's own words are zero, and the defaults alone give
    // the same bits.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0x00, 0x00},
        {0x2000000, 0, 0, 0, 0, 0x01, 0x00},
        {0, 0x1, 0, 0, 0, 0x00, 0x10},
        {0, 0, 0, 0, 1, 0x00, 0x08},
        {0x2000000, 0x1, 0, 0, 1, 0x01, 0x18},
        {0, 0, 0x2000000, 0x1, 0, 0x01, 0x10},  // the engine-wide default words supply the bits
    };
    // These defaults are shared by the whole process, so the test saves both words and puts them
    // back at the end. Models created by later tests would otherwise pick up the bits.
    QV::LumpContext& defaults = qv_DefaultLumpContext();
    const std::uint32_t savedLow = defaults.modelFlags, savedHigh = defaults.modelFlagsHigh;
    for (const Case& c : cases) {
        defaults.modelFlags = c.defaultLow;
        defaults.modelFlagsHigh = c.defaultHigh;
        const QV::ModelContext context(c.low, c.high);
        Model* model = qv_Model_Create(0, 0, &context, "flags", c.flag);
        EXPECT_EQ(model->modelFlags, c.modelFlags) << c.low << " " << c.defaultLow;
        EXPECT_EQ(model->modelFlags2, c.modelFlags2) << c.high << " " << c.flag;
        EXPECT_EQ(model->renderParamA, -1);
        EXPECT_EQ(model->renderParamB, 30.0f);
        EXPECT_EQ(model->renderParamC, 0u);
        model->Release();
    }
    defaults.modelFlags = savedLow;
    defaults.modelFlagsHigh = savedHigh;
}

// Follows two models that share a name through look-up, counting and release. The order matters:
// the shared name finds the first model until that one is gone and the second afterwards, and the
// reset of the live count comes while the second is still alive.
TEST(ModelObject, ReferenceAnswersAndNamedLookUp) {
    const std::int32_t liveBefore = qv_Model_GetLiveCount();
    Model* abc = qv_Model_Create(0, 0, nullptr, "abc", 0);
    // Registering a second model under a name already in use is allowed. The hash set below is
    // what tells the two apart.
    Model* keyed = qv_Model_Create(0, 0, nullptr, "abc", 0);
    keyed->nameHash = 42;
    EXPECT_EQ(qv_Model_GetLiveCount(), liveBefore + 2);
    EXPECT_EQ(qv_Model_FindLoaded("ABC", 0), abc) << "case ignored, first registered";
    // A hash of 0 matches on the name alone. Any other value must match as well, so 42 skips the
    // first model and 43 finds neither.
    EXPECT_EQ(qv_Model_FindLoaded("ABC", 42), keyed);
    EXPECT_EQ(qv_Model_FindLoaded("ABC", 43), nullptr);
    EXPECT_EQ(qv_Model_GetName(abc), std::string("abc"));
    EXPECT_EQ(qv_Model_GetName(nullptr), nullptr);

    EXPECT_EQ(qv_Model_TryAddRef(abc), abc);
    EXPECT_EQ(abc->GetRefCount(), 2);
    // The release answers the model while references remain and null once the last is gone, as for
    // keyed further down. The count goes from 1 to 2 and back to 1 here, then to 3 before
    // ReleaseAll takes it to 0.
    EXPECT_EQ(qv_Model_Release(abc), abc) << "references remain";
    EXPECT_EQ(qv_Model_Release(nullptr), nullptr);
    EXPECT_EQ(qv_Model_TryAddRef(nullptr), nullptr);
    abc->AddRef();
    abc->AddRef();
    EXPECT_EQ(qv_Model_ReleaseAll(abc), 0);
    EXPECT_EQ(qv_Model_FindLoaded("abc", 0), keyed) << "every reference went and the model with them";
    // The count starts again from a reset, with the models kept; the next creation counts one.
    qv_Model_ResetLiveCount();
    EXPECT_EQ(qv_Model_GetLiveCount(), 0);
    EXPECT_EQ(qv_Model_FindLoaded("abc", 42), keyed) << "a reset of the count leaves the models";
    Model* next = qv_Model_Create(0, 0, nullptr, "next", 0);
    // The count is 1 although keyed is alive too: it counts from the reset and is not derived from
    // the registry.
    EXPECT_EQ(qv_Model_GetLiveCount(), 1);
    next->Release();
    EXPECT_EQ(qv_Model_Release(keyed), nullptr);
    // The model keyed was created before the count was reset, so its release had no counted
    // creation to match. The library's reset brings the count back to 0 for the tests that follow.
    qv_Content_ResetState();
    EXPECT_EQ(qv_Model_GetLiveCount(), 0);
}

// A model whose last release checks that the registry no longer lists it when its destructor runs.
struct WatchedModel : Model {
    WatchedModel() : Model("watched") {}
    ~WatchedModel() override { listedAtDestruction = qv_Model_FindLoaded("watched", 0) == this; }
    // Starts as true, the failing value, so the test also fails if the destructor never runs.
    static inline bool listedAtDestruction = true;
};

TEST(ModelObject, TheLastReleaseLeavesTheRegistryBeforeTheDestructorRuns) {
    auto* model = new WatchedModel();
    // The model was made with new and not through qv_Model_Create, and is listed all the same: the
    // constructor registers it.
    EXPECT_EQ(qv_Model_FindLoaded("watched", 0), model);
    model->Release();
    EXPECT_FALSE(WatchedModel::listedAtDestruction);
}

// Four threads create and release models while a fifth walks the registry without a pause. Each
// maker leaves one survivor, and afterwards the list is checked for lost, repeated or left-over
// entries.
TEST(ModelObject, TheRegistryStaysWholeWhileThreadsCreateReleaseAndWalk) {
    constexpr int kThreads = 4;
    constexpr int kModelsPerThread = 10000;
    Model* survivors[kThreads] = {};
    std::atomic<bool> done{false};
    std::atomic<long> touched{0};
    std::thread walker([&] {
        while (!done.load()) {
            qv_Model_ForEachLoaded(
                [](Model* model, void* user) -> void* {
                    // Touch what a dying model would have freed already.
                    static_cast<std::atomic<long>*>(user)->fetch_add(model->name ? model->name[0] : 0);
                    // Null tells the walk to go on, so every pass visits the whole registry.
                    return nullptr;
                },
                &touched);
        }
    });
    std::vector<std::thread> makers;
    for (int t = 0; t < kThreads; ++t) {
        makers.emplace_back([t, &survivors] {
            const std::string name = "survivor" + std::to_string(t);
            for (int i = 0; i < kModelsPerThread; ++i) {
                // The remainders mix models with and without vertices and faces, so different
                // kinds of source geometry are made and freed. A null answer is allowed for.
                Model* model = qv_Model_Create(i % 3, i % 2, nullptr, "churn", 0);
                if (model) model->Release();
            }
            // Each thread writes only its own slot, and the slots are read after the threads have
            // been joined, so the array needs no lock.
            survivors[t] = qv_Model_Create(0, 0, nullptr, name.c_str(), 0);
        });
    }
    for (std::thread& maker : makers) maker.join();
    // The flag is set only after all makers have finished, so the walker keeps going for as long
    // as models come and go. It is joined before the results are read.
    done.store(true);
    walker.join();

    std::vector<Model*> listed;
    qv_Model_ForEachLoaded(
        [](Model* model, void* user) -> void* {
            static_cast<std::vector<Model*>*>(user)->push_back(model);
            return nullptr;
        },
        &listed);
    EXPECT_EQ(qv_Model_FindLoaded("churn", 0), nullptr);
    // Each survivor appears once, and in the order the survivors were created.
    std::vector<std::size_t> positions;
    for (Model* survivor : survivors) {
        const auto it = std::find(listed.begin(), listed.end(), survivor);
        ASSERT_NE(it, listed.end());
        positions.push_back(static_cast<std::size_t>(it - listed.begin()));
    }
    // Equal neighbours in the sorted copy would mean that two survivors share one place in the
    // list. Their order among themselves does not enter into this check.
    std::vector<std::size_t> sorted = positions;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (Model* survivor : survivors) survivor->Release();
}

TEST(ModelObject, AWalkStopsAtTheFirstAnswer) {
    Model* a = qv_Model_Create(0, 0, nullptr, "walk_a", 0);
    Model* b = qv_Model_Create(0, 0, nullptr, "walk_b", 0);
    // The walk passes on the first non-null answer of the callback. A null callback, as below,
    // gives null without a walk.
    void* found = qv_Model_ForEachLoaded([](Model* model, void*) -> void* { return std::string(model->name) == "walk_a" ? model : nullptr; },
                                         nullptr);
    EXPECT_EQ(found, a);
    EXPECT_EQ(qv_Model_ForEachLoaded(nullptr, nullptr), nullptr);
    a->Release();
    b->Release();
}

TEST(ModelObject, CreatingOrDroppingAModelInsideAWalkIsAFatalErrorNotAHang) {
    // The walk needs at least one registered model, or the callbacks below would never run and no
    // error could arise.
    Model* seen = qv_Model_Create(0, 0, nullptr, "walked", 0);
    QV_EXPECT_FATAL_ERROR(qv_Model_ForEachLoaded([](Model*, void*) -> void* { return qv_Model_Create(0, 0, nullptr, "inner", 0); }, nullptr),
                          "while the loaded models were being walked");
    QV_EXPECT_FATAL_ERROR(qv_Model_ForEachLoaded(
                              [](Model* model, void*) -> void* {
                                  // This model has a single reference, so the release would
                                  // destroy it and change the list under the walk. The error is
                                  // about the last reference, as its text says.
                                  if (std::string(model->name) == "walked") model->Release();
                                  return nullptr;
                              },
                              nullptr),
                          "released the last reference of a model while");
    // The same release is allowed once no walk is running.
    seen->Release();
}

// Two parts on material A, a third part and a source face on others.
struct PartsFixture {
    // Material A ends up with three references: its creation and two parts. B has only its
    // creation. The source face points to A without being counted, and the third part has no
    // material.
    PartsFixture() {
        a = new Material("A");
        b = new Material("B");
        model = qv_Model_Create(3, 2, nullptr, "parts", 0);
        model->geometry = new QV::ModelGeometry();
        model->geometry->parts.resize(3);
        for (int i = 0; i < 2; ++i) {
            a->AddRef();
            model->geometry->parts[static_cast<std::size_t>(i)].material = a;
        }
        model->appData->faces[0].material = a;
        model->appData->faces[1].material = nullptr;
    }
    ~PartsFixture() {
        // The model goes first, so its parts can give back their references while the test still
        // holds both materials.
        model->Release();
        a->Release();
        b->Release();
    }
    Material* a;
    Material* b;
    Model* model;
};

TEST(ModelObject, ReplacingAMaterialMovesThePartReferencesAndRewritesFacesUncounted) {
    PartsFixture f;
    Material* unused = new Material("unused");
    // The replacement comes first and the material to look for second. Nothing in the model uses
    // the one sought, so the answer is false and the counts stay as they were.
    EXPECT_FALSE(qv_Model_ReplaceMaterial(f.model, f.b, unused));
    EXPECT_EQ(f.a->GetRefCount(), 3);
    EXPECT_EQ(f.b->GetRefCount(), 1);
    EXPECT_TRUE(qv_Model_ReplaceMaterial(f.model, f.b, f.a));
    EXPECT_EQ(f.a->GetRefCount(), 1) << "two references left A";
    EXPECT_EQ(f.b->GetRefCount(), 3) << "and went to B";
    // The face now points to B, but B's count is 1 + 2 = 3 and not 4, because faces hold plain
    // pointers. Whoever changes part materials must keep the faces' materials alive in some other
    // way.
    EXPECT_EQ(f.model->appData->faces[0].material, f.b);
    EXPECT_EQ(f.model->appData->faces[1].material, nullptr);
    EXPECT_FALSE(qv_Model_ReplaceMaterial(nullptr, f.b, f.a));
    unused->Release();
}

TEST(ModelObject, FaceColoursComeFromTheirMaterials) {
    PartsFixture f;
    f.a->mDiffuseColour[0] = 1.0f;
    f.a->mDiffuseColour[1] = 0.5f;
    f.a->mDiffuseColour[2] = 0.25f;
    f.model->appData->faces[1].colours[0] = 0x12345678u;
    qv_Model_SetFaceColoursFromMaterials(f.model);
    // Channels are multiplied by 255 and cut off, not rounded: 0.5 gives 127.5 and so 0x7F, 0.25
    // gives 63.75 and so 0x3F. Alpha is 0xFF.
    for (std::uint32_t colour : f.model->appData->faces[0].colours) EXPECT_EQ(colour, 0xFFFF7F3Fu);
    EXPECT_EQ(f.model->appData->faces[1].colours[0], 0x12345678u) << "a face without material keeps its colours";
}

TEST(ModelObject, VisibleFacesLeaveOutPartsWithUnpickableMaterials) {
    PartsFixture f;
    QV::ModelGeometry& g = *f.model->geometry;
    // Parts 0, 1 and 2 get two, one and three faces. Part 2 has no material at first and still
    // counts, which makes 6; once its material is unpickable, 3 are left.
    const std::uint16_t partOfFace[] = {0, 0, 1, 2, 2, 2};
    for (std::uint16_t part : partOfFace) g.faces.push_back({{0, 1, 2}, part, 0});
    EXPECT_EQ(qv_Model_CountVisibleFaces(f.model), 6);
    f.b->mFlags |= QV::kMaterialFlag_Unpickable;
    // The part owns a reference that the model gives back when it is destroyed, so one is added
    // before the pointer is stored by hand.
    f.b->AddRef();
    g.parts[2].material = f.b;
    EXPECT_EQ(qv_Model_CountVisibleFaces(f.model), 3);
    EXPECT_EQ(qv_Model_CountVisibleFaces(nullptr), 0);
}

TEST(ModelObject, PartIndicesAreRebuiltRelativeToTheBaseVertexWithHiddenFacesCollapsed) {
    Model* model = qv_Model_Create(0, 0, nullptr, "indices", 0);
    QV::ModelGeometry* g = qv_Model_NewGeometry(model);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->model, model);
    // New geometry starts with the size of its own structure as its memory size and a pointer back
    // to its model.
    EXPECT_EQ(g->memorySize, static_cast<std::int32_t>(sizeof(QV::ModelGeometry)));
    g->faces = {{{10, 11, 12}, 0, 0}, {{12, 11, 13}, 0, 0x1000}, {{20, 21, 22}, 1, 0}};
    g->parts.resize(2);
    g->parts[0].baseVertex = 10;
    // The lists are given three indices per face beforehand and filled with 0xFFFF, so an index
    // that is not rewritten shows up.
    g->parts[0].list.indices.assign(6, 0xFFFF);
    g->parts[1].baseVertex = 20;
    g->parts[1].list.indices.assign(3, 0xFFFF);
    qv_Model_RebuildPartIndices(model);
    // Part 0 starts at vertex 10, so {10, 11, 12} becomes 0, 1, 2. The second face carries 0x1000
    // and repeats its first corner, 12 - 10 = 2, three times. It draws nothing but keeps its place
    // in the list.
    EXPECT_EQ(g->parts[0].list.indices, (std::vector<std::uint16_t>{0, 1, 2, 2, 2, 2}));
    EXPECT_EQ(g->parts[1].list.indices, (std::vector<std::uint16_t>{0, 1, 2}));
    model->Release();
}

TEST(ModelObject, ClonesCopySourceGeometryOrOnlyTheBounds) {
    const std::int32_t liveBefore = qv_Model_GetLiveCount();
    Model* source = qv_Model_CreateBox("boxy", {{0, 0, 0}, {1, 2, 3}}, 0, nullptr);
    source->userTag = 9;
    source->nameHash = 5;
    qv_Model_SetSourcePath(source, "a\\boxy");
    Model* copy = qv_Model_Clone(source, nullptr);
    ASSERT_NE(copy, nullptr);
    // The copy has source geometry of its own, so changing one model leaves the other alone.
    EXPECT_NE(copy->appData, source->appData);
    EXPECT_EQ(copy->appData->FaceCount(), 12);
    EXPECT_EQ(copy->userTag, 9u);
    // The tag, name and source path are copied but the name hash is not, so a look-up with hash 5
    // still finds only the source.
    EXPECT_EQ(copy->nameHash, 0u);
    EXPECT_STREQ(copy->name, "boxy");
    EXPECT_STREQ(qv_Model_GetSourcePath(copy), "a\\boxy");
    EXPECT_FLOAT_EQ(copy->boundMax.y, source->boundMax.y) << "finalised anew";
    EXPECT_EQ(qv_Model_GetLiveCount(), liveBefore + 2);

    Model* renderOnly = qv_Model_Create(0, 0, nullptr, "render", 0);
    renderOnly->boundMin = {-1, -1, -1};
    renderOnly->boundMax = {1, 1, 1};
    // The value 1.7 is deliberately not the 1.732 that these bounds would give, so finding it in
    // the clone shows that the radius was copied and not worked out again.
    renderOnly->boundRadius = 1.7f;
    Model* boundsCopy = qv_Model_Clone(renderOnly, nullptr);
    EXPECT_EQ(boundsCopy->appData, nullptr);
    EXPECT_EQ(boundsCopy->boundRadius, 1.7f);
    EXPECT_EQ(boundsCopy->boundMax.z, 1.0f);
    EXPECT_EQ(qv_Model_Clone(nullptr, nullptr), nullptr);
    for (Model* m : {source, copy, renderOnly, boundsCopy}) m->Release();
}

TEST(ModelObject, LoadedMemoryAndTheUserPointer) {
    const std::int64_t before = qv_Model_GetLoadedMemorySize();
    Model* model = qv_Model_Create(0, 0, nullptr, "sized", 0);
    // The loaded total is the sum of the sizes noted in the geometries, so writing 1000 here
    // raises it by exactly that amount.
    qv_Model_NewGeometry(model)->memorySize = 1000;
    EXPECT_EQ(qv_Model_GetLoadedMemorySize(), before + 1000);
    int anything = 0;
    // There is one user pointer for the whole library, not one per model. The reset forgets it and
    // does not touch what it points to.
    qv_Model_SetUserPointer(&anything);
    EXPECT_EQ(qv_Model_GetUserPointer(), &anything);
    qv_Content_ResetState();
    EXPECT_EQ(qv_Model_GetUserPointer(), nullptr);
    EXPECT_EQ(qv_Model_RecreateAllVertexBuffers(), 0) << "no renderer, nothing to recreate";
    model->Release();
}

TEST(ModelObject, TheLibrarysResetEndsTheModelsSessionAndKeepsTheModelsAlive) {
    Model* model = qv_Model_Create(0, 0, nullptr, "kept", 0);
    qv_Model_NewGeometry(model)->memorySize = 500;
    const std::int64_t loaded = qv_Model_GetLoadedMemorySize();
    int anything = 0;
    qv_Model_SetUserPointer(&anything);
    qv_Model_SetRenderBufferBuilder([](Model*) { return 0; });
    ASSERT_GE(qv_Skeleton_InternBoneName("Spine"), 0);
    // The live count must be above zero before the reset, otherwise the zero checked afterwards
    // would prove nothing.
    ASSERT_GT(qv_Model_GetLiveCount(), 0);

    qv_Content_ResetState();

    EXPECT_EQ(qv_Model_GetUserPointer(), nullptr);
    EXPECT_EQ(qv_Model_GetRenderBufferBuilder(), nullptr);
    EXPECT_EQ(qv_Model_GetLiveCount(), 0);
    EXPECT_EQ(qv_Skeleton_GetBoneName(0), nullptr) << "the bone names go with the engine";
    EXPECT_EQ(qv_Model_GetLoadedMemorySize(), loaded) << "a model still alive stays registered";
    model->Release();
    // The model was released after the reset and still leaves the registry in the usual way,
    // taking its 500 bytes off the total.
    EXPECT_EQ(qv_Model_GetLoadedMemorySize(), loaded - 500);
}

}  // namespace qv_modelobject_test

// Splines on lumps: finding the spline a lump carries, and the display lump a spline owns and replaces.
namespace qv_spline_lumps_test {

// Hears which lumps die while it is registered.
class DeathWatch : public QV::LumpLifeCycleListener {
public:
    // The watch registers itself for exactly its own lifetime. Taking it out in the destructor
    // matters, because the list of listeners would otherwise keep a pointer to a dead object.
    DeathWatch() { QV::Lump::AddLifeCycleListener(this); }
    ~DeathWatch() override { QV::Lump::RemoveLifeCycleListener(this); }
    void OnLumpCreated(QV::Lump*) override {}
    void OnLumpDestroyed(QV::Lump* lump) override { died.push_back(lump); }
    bool Died(const QV::Lump* lump) const { return std::find(died.begin(), died.end(), lump) != died.end(); }
    // The lumps listed here are dead, so their addresses may be compared but never followed.
    std::vector<const QV::Lump*> died;
};

// Three knots on the x axis, one unit apart, form two spans. The caller gets the spline with its
// creation reference.
QV::Spline* ThreeKnots() {
    QV::Spline* spline = qv_Spline_Create();
    qv_Spline_AddKnot(spline, {0, 0, 0});
    qv_Spline_AddKnot(spline, {1, 0, 0});
    qv_Spline_AddKnot(spline, {2, 0, 0});
    return spline;
}

TEST(SplineLumps, ALumpGivesItsSplineAndNothingElse) {
    QV::Spline* spline = qv_Spline_Create();
    QV::Lump* with_spline = QV::Lump::CreateWithObject("path", spline);
    spline->Release();  // the lump holds it
    QV::PolyLine* line = nullptr;
    QV::Lump* with_line = QV::Lump::CreatePolyLine("line", kQvPolyLineWhite, &line);
    QV::Lump empty("empty");

    EXPECT_EQ(qv_Lump_GetSpline(with_spline), spline);
    // This lump does carry an object, but of another kind, so the answer is null just as for a
    // lump without one.
    EXPECT_EQ(qv_Lump_GetSpline(with_line), nullptr);
    EXPECT_EQ(qv_Lump_GetSpline(&empty), nullptr);
    EXPECT_EQ(qv_Lump_GetSpline(nullptr), nullptr);
    delete with_spline;
    delete with_line;
}

TEST(SplineLumps, TheDisplayIsAPolyLineLumpThatTheSplineOwns) {
    DeathWatch watch;
    QV::Spline* spline = ThreeKnots();
    QV::PolyLine* line = qv_CreatePolyLineFromSpline(spline, 4, {0, 1, 0}, false);
    ASSERT_NE(line, nullptr);
    QV::Lump* display = spline->display_lump;
    ASSERT_NE(display, nullptr);
    EXPECT_STREQ(display->name, "qv_CreatePolyLineFromSpline");
    EXPECT_EQ(display->object->AsPolyLine(), line) << "the lump holds the poly-line";
    EXPECT_EQ(spline->display_line, line);
    ASSERT_NE(display->GetMaterial(), nullptr);
    EXPECT_EQ(strcasecmp(display->GetMaterial()->GetEffectName().c_str(), "flat_vertex_colour_NoZTest"), 0);
    EXPECT_EQ(line->flags & (kQvPolyLineList | kQvPolyLineVertexColours), 0u) << "one joined line, one colour";
    // Both point counts in this test fit two spans of n + 1 points each: 4 gives 2 x 5 = 10, and 1
    // gives 2 x 2 = 4.
    EXPECT_EQ(line->count, 10);
    EXPECT_EQ(line->first->position.y, 1.0f) << "offset applied";

    // A new display replaces the old one, which is deleted with its poly-line.
    QV::PolyLine* second = qv_CreatePolyLineFromSpline(spline, 1, {0, 0, 0}, false);
    // The old display is deleted by now, so its pointer serves only as an address to look for
    // among the deaths heard.
    EXPECT_TRUE(watch.Died(display));
    EXPECT_EQ(second->count, 4);

    // Kept: the spline forgets the old display, and whoever took it deletes it. (A dead lump's address may
    // come back for a new one: forget the deaths heard so far.)
    watch.died.clear();
    QV::Lump* kept = spline->display_lump;
    // With true as the last argument the old display is let go and not deleted. From here on the
    // test owns it.
    qv_CreatePolyLineFromSpline(spline, 2, {0, 0, 0}, true);
    EXPECT_FALSE(watch.Died(kept));
    EXPECT_NE(spline->display_lump, kept);
    delete kept;

    // The spline's end deletes its display.
    QV::Lump* last = spline->display_lump;
    // The release answers true when the last reference went. The spline takes its current display
    // lump with it, so nobody else may delete that lump.
    EXPECT_TRUE(spline->Release());
    EXPECT_TRUE(watch.Died(last));
    EXPECT_EQ(qv_CreatePolyLineFromSpline(nullptr, 4, {0, 0, 0}, false), nullptr);
}

}  // namespace qv_spline_lumps_test
