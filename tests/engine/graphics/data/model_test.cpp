// Models: batches, model files, geometry copies, loading, render buffers and strips.
#include "engine/content/async/qv_AsyncContentLoader.h"
#include "engine/content/async/qv_ContentLoadRequests.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/context/qv_DefaultContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/lump/qv_LumpObjectTypes.h"
#include "engine/content/lump/qv_SaveType.h"
#include "engine/content/model/qv_BoneMaps.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/content/model/qv_ModelRenderHooks.h"
#include "engine/content/qv_ContentState.h"
#include "engine/content/skin/qv_SkeletonQueries.h"
#include "engine/content/skin/qv_SkinPalette.h"
#include "engine/content/skin/qv_SkinnedModel.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/data/model_file_test_support.h"
#include "engine/graphics/data/qv_ModelBatches.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/graphics/data/qv_ModelGeometryCopy.h"
#include "engine/graphics/data/qv_ModelRenderBuffers.h"
#include "engine/graphics/data/qv_ModelTriangles.h"
#include "engine/graphics/device/device_test_support.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_VertexFormat.h"
#include "engine/maths/maths_test_util.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/locale/qv_LoadingProgress.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Render batches from source geometry: corner attributes within tolerance share an output vertex, the
// corner limit splits a batch, hidden faces go nowhere, a rebuild keeps the batch order, batch bounds,
// the source-to-output map, and the model finaliser building render geometry through the render hooks.
namespace qv_batches_test {

using QV::Model;

// A model of n source vertices on the X axis and the given faces (vertex triples), every corner normal
// (0, 1, 0) and the given material.
Model* Source(std::size_t vertices, const std::vector<std::array<int, 3>>& faces, QV::Material* material) {
    // Corner normals and colours are equal throughout, so two corners on the same source vertex
    // match unless a test changes one of them. The material pointer is stored as it is, and the
    // caller releases its own reference itself.
    Model* model = qv_Model_Create(static_cast<int>(vertices), static_cast<int>(faces.size()), nullptr, "batches", 0);
    // Vertex v sits at x = v, which lets a test tell from an output position which source vertex
    // it was made from. It also makes batch boxes easy to work out by hand.
    for (std::size_t v = 0; v < vertices; ++v) model->appData->vertices[v].position = {static_cast<float>(v), 0, 0};
    for (std::size_t f = 0; f < faces.size(); ++f) {
        QV::ModelAppFace& face = model->appData->faces[f];
        for (int c = 0; c < 3; ++c) {
            face.vertices[c] = faces[f][static_cast<std::size_t>(c)];
            face.cornerNormals[c] = {0, 1, 0};
            face.colours[c] = 0xFFFFFFFFu;
        }
        face.material = material;
    }
    return model;
}

}  // namespace qv_batches_test

using namespace qv_batches_test;

// Both faces use source vertex 0, and only that corner's normal differs between them. At 5e-5 the
// two corners merge and the four source vertices give four outputs; at 2e-4 vertex 0 is emitted
// twice and there are five.
TEST(ModelBatches, CornersWithinToleranceShareAnOutputVertex) {
    for (const float apart : {5e-5f, 2e-4f}) {
        Model* model = Source(4, {{0, 1, 2}, {0, 2, 3}}, nullptr);
        // Corner 0 of face 1 is source vertex 0, which face 0 also has as its first corner, so
        // this is the pair whose merging is being decided.
        model->appData->faces[1].cornerNormals[0].x = apart;
        ASSERT_EQ(qv_Model_BuildBatches(model), 0);
        const QV::ModelGeometry& g = *model->geometry;
        EXPECT_EQ(g.VertexCount(), apart < 1e-4f ? 4u : 5u) << apart;
        EXPECT_EQ(model->appData->vertices[0].renderCount, apart < 1e-4f ? 1 : 2);
        // Each source vertex lists exactly the output vertices made from it.
        for (std::size_t s = 0; s < 4; ++s) {
            const QV::ModelAppVertex& v = model->appData->vertices[s];
            // The render group holds output vertex indices. Since x equals the source index, a
            // wrong entry in the group is seen at once.
            for (int k = 0; k < v.renderCount; ++k) EXPECT_EQ(g.positions[v.renderGroup[k]].x, static_cast<float>(s));
        }
        model->Release();
    }
}

// 5461 faces have 16383 corners and one more face would make 16386, so the batch is closed there
// and the remaining 6000 - 5461 = 539 faces open a second one, although all of them use the same
// three vertices.
TEST(ModelBatches, TheCornerLimitSplitsABatchAndBoundsFollowItsVertices) {
    std::vector<std::array<int, 3>> faces(6000);
    for (std::size_t f = 0; f < faces.size(); ++f) faces[f] = {0, 1, 2};
    Model* model = Source(3, faces, nullptr);
    ASSERT_EQ(qv_Model_BuildBatches(model), 0);
    const QV::ModelGeometry& g = *model->geometry;
    ASSERT_EQ(g.parts.size(), 2u);
    EXPECT_EQ(g.parts[0].faceCount, 5461u);
    EXPECT_EQ(g.parts[1].faceCount, 539u);
    EXPECT_EQ(g.parts[1].firstFace, 5461u);
    // Three outputs per batch make six. Merging corners stops at a batch boundary, which is why
    // the second batch starts at vertex 3 and can count its indices from 0 again.
    EXPECT_EQ(g.VertexCount(), 6u) << "batches never share output vertices";
    EXPECT_EQ(g.parts[1].list.baseVertex, 3u);
    EXPECT_EQ(g.parts[1].list.indices[0], 0) << "indices are relative to the batch's first vertex";
    EXPECT_EQ(g.faces[5461].part, 1);
    // The vertices lie at x = 0, 1 and 2, so the box centre is 1 and the farthest vertex is 1
    // away.
    EXPECT_EQ(g.parts[0].centre.x, 1.0f);
    EXPECT_EQ(g.parts[0].radius, 1.0f) << "the largest distance from the box centre";
    model->Release();
}

// Four faces go in and two come out, one per material. The map derivedA lists, for each output
// face, the source face it came from, so it also proves which faces were left out.
TEST(ModelBatches, HiddenFacesGoNowhereAndARebuildKeepsTheBatchOrder) {
    QV::Material* a = new QV::Material("A");
    QV::Material* b = new QV::Material("B");
    Model* model = Source(6, {{0, 1, 2}, {3, 4, 5}, {1, 2, 3}, {2, 3, 4}}, a);
    model->appData->faces[1].material = b;
    model->appData->faces[2].flags = 0x1;       // hidden
    model->appData->faces[3].degenerate = 1;    // no plane
    ASSERT_EQ(qv_Model_BuildBatches(model), 0);
    ASSERT_EQ(model->geometry->parts.size(), 2u);
    EXPECT_EQ(model->geometry->FaceCount(), 2u);
    EXPECT_EQ(model->appData->derivedA, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(model->geometry->parts[0].material, a);
    // Vertex 0 belongs to face 0 alone. The hidden and the degenerate face must not add output
    // vertices to the source vertices they name.
    EXPECT_EQ(model->appData->vertices[0].renderCount, 1);
    // The materials carry their keys (first appearance from 0), which the render lists group by.
    EXPECT_EQ(a->mBatchSortKey, 0);
    EXPECT_EQ(b->mBatchSortKey, 1);

    // The faces now list B first; the rebuild still puts A's batch first, as before.
    model->appData->faces[0].material = b;
    model->appData->faces[1].material = a;
    // A is now worn by source face 1 and B by face 0. Keeping A's batch in front makes the output
    // order source face 1, then source face 0, which is what the changed map shows.
    ASSERT_EQ(qv_Model_BuildBatches(model), 0);
    EXPECT_EQ(model->geometry->parts[0].material, a);
    EXPECT_EQ(model->geometry->parts[1].material, b);
    EXPECT_EQ(model->appData->derivedA, (std::vector<std::uint32_t>{1, 0}));
    EXPECT_EQ(a->mBatchSortKey, 1) << "batch i's material gets i + 1 on a rebuild";
    EXPECT_EQ(b->mBatchSortKey, 2);
    // The model goes first, since its faces and batches still point at both materials; the test's
    // own references are given back after it.
    model->Release();
    a->Release();
    b->Release();
}

// The keys are indexed by face number: faces 1 and 4 have -1, face 3 has 0, faces 0 and 2 have 3.
// Equal keys fall back to the face index, which keeps the result the same from run to run.
TEST(ModelBatches, FacesSortByKeyThenIndexAndASingleFaceStays) {
    std::vector<std::uint32_t> order{0, 1, 2, 3, 4};
    qv_Model_SortFaces(order, {3, -1, 3, 0, -1});
    EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 4, 3, 0, 2}));
    std::vector<std::uint32_t> one{0};
    // A list of one is left alone without a look at its key, so the empty key vector is acceptable
    // here.
    qv_Model_SortFaces(one, {});
    EXPECT_EQ(one, (std::vector<std::uint32_t>{0}));
}

// The headless device has to exist before the finaliser runs, and the hooks have to be installed,
// because building the buffers is reached through them. The source model starts without any render
// geometry.
TEST(ModelBatches, TheFinaliserBuildsRenderGeometryAndItsBuffers) {
    qv_device_test::HeadlessSystem system;
    qv_ModelRenderBuffers_Install();
    Model* model = Source(4, {{0, 1, 2}, {0, 2, 3}}, nullptr);
    EXPECT_EQ(model->geometry, nullptr);
    EXPECT_EQ(qv_Model_Finalise(model, kModelFinalise_Rebuild, nullptr), 0);
    // The hooks are global, so they are removed before the assertions: a failed ASSERT leaves the
    // function and would otherwise leave them installed for later tests.
    qv_ModelRenderBuffers_Uninstall();
    ASSERT_NE(model->geometry, nullptr);
    EXPECT_EQ(model->geometry->FaceCount(), 2u);
    EXPECT_FALSE(model->geometry->vertexBuffer.IsEmpty());
    EXPECT_FALSE(model->geometry->parts[0].renderItem.second.IsEmpty());
    model->Release();
}

// Setting a batch twice on one part shows the reference handling: the part takes a reference on
// the new material and gives back the one it held. The count of 2 is the creator's reference plus
// the part's.
TEST(ModelBatches, ABatchTakesItsMaterialRangeCornersAndSphere) {
    auto* first = new QV::Material("first");
    auto* second = new QV::Material("second");
    // Position 0 lies outside the batch's range of 1 to 4. If the sphere looked at it, the radius
    // would be far larger than expected.
    const std::vector<qvV3> positions = {{9, 9, 9}, {0, 0, 0}, {2, 0, 0}, {2, 4, 0}};
    QV::ModelPart part;
    qv_Model_SetBatch(part, first, 1, 4, {0, 1, 2}, {{0, 0, 0}, {2, 4, 0}}, positions);
    qv_Model_SetBatch(part, second, 1, 4, {0, 1, 2}, {{0, 0, 0}, {2, 4, 0}}, positions);
    EXPECT_EQ(part.material, second);
    EXPECT_EQ(first->GetRefCount(), 1) << "the replaced material's reference is given back";
    EXPECT_EQ(second->GetRefCount(), 2);
    EXPECT_EQ(part.list.baseVertex, 1u);
    // The range is half open: vertices 1, 2 and 3 give a span of 4 - 1 = 3. The indices 0, 1, 2
    // count from the base.
    EXPECT_EQ(part.list.vertexSpan, 3u);
    EXPECT_EQ(part.faceCount, 1u);
    EXPECT_EQ(part.centre.x, 1.0f);
    EXPECT_EQ(part.centre.y, 2.0f);
    // The box (0, 0, 0) to (2, 4, 0) has its centre at (1, 2, 0), and each of the three corners
    // lies sqrt(1 + 4) away from it.
    EXPECT_FLOAT_EQ(part.radius, std::sqrt(5.0f)) << "the corners' largest distance from the box centre";
    // The part's reference is given back by hand and the pointer cleared, so nothing refers to the
    // material when the creators' references go.
    part.material->Release();
    part.material = nullptr;
    first->Release();
    second->Release();

    // A rebuild starts from source vertices without output vertices.
    Model* model = Source(3, {{0, 1, 2}}, nullptr);
    ASSERT_EQ(qv_Model_BuildBatches(model), 0);
    EXPECT_EQ(model->appData->vertices[0].renderCount, 1);
    // Preparing a build empties each source vertex's group and resets its count together; a count
    // left over from the last build would go with a group that no longer exists.
    qv_Model_PrepareBuild(*model->appData);
    EXPECT_EQ(model->appData->vertices[0].renderCount, 0);
    EXPECT_EQ(model->appData->vertices[0].renderGroup, nullptr);
    EXPECT_TRUE(model->appData->derivedC.empty());
    model->Release();
}

// Model files: header dispatch and its errors, the current body (bounds repair, materials, packed data,
// levels of detail, source geometry), the round trip through the writer, older versions, malformed
// images, the loaded-model registry, loading by name and object files that carry models.
using QV::Model;
using qv_modelfile_test::Bytes;

namespace qv_modelfileread_test {

// A 0x0603 header with the given flags and a non-zero body size.
Bytes Header0603(std::uint32_t flags) { return Bytes().U16(0x2345).U16(0x0603).U32(0xABCD).U32(flags).U32(100); }

// A 0x0603 body without render mesh or source geometry: counts and an empty material table.
Bytes EmptyBody() { return Bytes().U32(0).U32(0).U32(0).U16(0); }

// The default path supplies both the name (\"Wheel\", without folder and extension) and the folder
// named in log lines. The 0x1234 is passed as the name hash, and a test below finds it unchanged
// in the model.
Model* Read(const Bytes& file, const QV::ModelContext* context = nullptr, const char* path = "Cars\\Wheel.MDL") {
    return qv_Model_ReadFromMemory(path, file.b.data(), file.b.size(), 0x1234, context);
}

// The 137-byte face of a triangle with corners 0, 1, 2, material entry and edge byte given.
Bytes Face137(std::uint32_t material, std::uint8_t edges, std::uint32_t colour = 0xFFFFFFFFu) {
    // The layout is 4 + 12 bytes for the plane, 36 for three normals, the material entry at 52,
    // the smoothing word at 56, three corners from 60, three colours from 72, 48 bytes of zeros
    // from 84, the edge byte at 132 and a last word at 133. Tests of older versions cut this
    // record at its end, so the order of the tail matters.
    Bytes f;
    f.F32(0).V3(0, 1, 0);
    for (int i = 0; i < 3; ++i) f.V3(0, 1, 0);
    f.U32(material).U32(1).U32(0).U32(1).U32(2);
    for (int i = 0; i < 3; ++i) f.U32(colour);
    f.Zeros(48).U8(edges).U32(0);
    return f;
}

// A 0x0603 file of source geometry only: the triangle (0,0,0), (0,0,1), (1,0,0).
Bytes AppOnlyFile(const std::vector<std::string>& materials, std::uint32_t faceMaterial) {
    // Flag 0x001 announces source geometry. The counts are one face and three vertices, and the
    // zero after them means that no bounds and no render mesh follow.
    Bytes f = Header0603(0x001);
    f.U32(1).U32(3).U32(0).U16(static_cast<std::uint16_t>(materials.size()));
    // Each table entry is a counted name and one word. An entry's position in the table is the
    // number a face refers to.
    for (const std::string& m : materials) f.Counted(m).U32(0);
    f.U32(0x1);  // one smoothing group
    f.V3(0, 0, 0).U32(0).V3(0, 0, 1).U32(0).V3(1, 0, 0).U32(0);
    return f.Append(Face137(faceMaterial, 0x09));
}

bool IsPlaceholderBox(const Model* model) {
    // Finalising pads the box by up to 0.001.
    return model && model->name && std::string(model->name) == "Box" && QvV3Near(model->boundMin, {-0.5f, -0.5f, -0.5f}, 0.002f) &&
           QvV3Near(model->boundMax, {0.5f, 0.5f, 0.5f}, 0.002f);
}

}  // namespace qv_modelfileread_test

using namespace qv_modelfileread_test;

// Three outcomes are told apart. A known magic with an unknown version gives the placeholder and
// error 59, a header that cannot be used gives null, and a known version goes on to its body.
TEST(ModelFileHeader, MagicVersionAndSizeDecideBetweenNullThePlaceholderAndABody) {
    qv_Error_Reset();
    // Versions outside the list the reader knows (0x0402, 0x0403, 0x0500-0x0509, 0x0600-0x0603), even
    // between known ones, give the placeholder.
    for (const std::uint16_t version : {0x0700, 0x0404, 0x050A}) {
        qv_Error_Reset();
        Bytes file = Bytes().U16(0x2345).U16(version);
        // From 0x0507 on a checksum word stands between the version and the flags. Leaving it out
        // for 0x0404 keeps flags and size where that layout expects them.
        if (version >= 0x0507) file.U32(0);  // the checksum word
        Model* box = Read(file.U32(0).U32(4).Zeros(16));
        EXPECT_TRUE(IsPlaceholderBox(box)) << version;
        EXPECT_EQ(qv_LastError(), 59) << version;
        box->Release();
    }

    // These cases give null and not the placeholder, because no body was reached. Size 0 and a cut
    // header share error 30 with the unknown magic, while the old container's sub-version has its
    // own code, 53.
    const struct {
        const char* what;
        Bytes file;
        int error;
    } nulls[] = {
        {"unknown magic", Bytes().U16(0x4321).U16(0x0603).Zeros(20), 30},
        {"body size 0", Bytes().U16(0x2345).U16(0x0603).U32(0).U32(0).U32(0).Zeros(16), 30},
        {"legacy container of sub-version 2", Bytes().U16(0x1234).U16(0x0603).U32(0).U16(0).U16(2).Zeros(16), 53},
        {"cut inside the header", Bytes().U16(0x2345), 30},
    };
    for (const auto& c : nulls) {
        // The last error is reset before each case, so a code left by the case before cannot
        // satisfy the check.
        qv_Error_Reset();
        EXPECT_EQ(Read(c.file), nullptr) << c.what;
        EXPECT_EQ(qv_LastError(), c.error) << c.what;
    }

    // Below 0x0507 there is no checksum word: flags at 4, size at 8, body at 12 (a 0x0504 body of
    // bounds and an empty table, render mesh with nothing in it).
    Bytes old = Bytes().U16(0x2345).U16(0x0504).U32(0).U32(60);
    // In order: face and vertex counts of 0, the radius, the box's minimum and maximum, the stored
    // centre, an empty material table, then a render mesh of no triangles, vertices and parts.
    old.U32(0).U32(0).F32(1).V3(0, 0, 0).V3(1, 1, 1).V3(0, 0, 0).U16(0).U32(0).U32(0).U16(0);
    Model* model = Read(old);
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->name, "Wheel");
    EXPECT_STREQ(model->sourcePath, "Cars\\Wheel.MDL");
    EXPECT_EQ(model->nameHash, 0x1234u);
    EXPECT_TRUE(QvV3Near(model->boundMax, {1, 1, 1}, 0));
    model->Release();
}

// The X bounds are stored the wrong way round, 5 to 1. The reader exchanges them and works out the
// centre again: (1 + 5) / 2 = 3, where the file says 99.
TEST(ModelFileRead, BoundsAreRepairedAndThinModelsMarked) {
    Bytes f = Header0603(0);
    f.U32(0).U32(0).U32(1).F32(10).V3(5, -10, -1).V3(1, 10, 1).V3(99, 99, 99).U16(0);
    f.U32(0).U32(0).U16(0);  // no triangles, vertices or parts
    // The message goes to standard output and not to the log, so it is captured there. The
    // comparison is exact: the text ends with the path and has no line break.
    testing::internal::CaptureStdout();
    Model* model = Read(f);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(printed, "model has invalid X bounding box, auto fixing! Cars\\Wheel.MDL");
    EXPECT_EQ(model->boundMin.x, 1.0f);
    EXPECT_EQ(model->boundMax.x, 5.0f);
    EXPECT_TRUE(QvV3Near(model->boundCentre, {3, 0, 0}, 0)) << "the stored centre is replaced";
    // The Z extent is 1 - (-1) = 2, and the radius of 10 is above 3 x 2 = 6, so the model is
    // marked thin.
    EXPECT_TRUE(model->modelFlags2 & QV::kModelFlag2_Thin) << "radius 10 beyond three times the Z extent of 2";
    model->Release();
}

// With no render mesh in the file the source geometry is all there is, so it is kept without the
// keep flag and goes through the finaliser, which computes the face normal the file left at its
// stored value.
TEST(ModelFileRead, SourceGeometryWithoutRenderMeshIsAlwaysKeptAndFinalised) {
    qv_modelfile_test::KnownMaterials known({"Steel"});
    qv_files_test::LogCapture log;
    // The name \"default\" is matched without regard to case. It means no material and must not be
    // reported as one that could not be found.
    for (const char* name : {"default", "DEFAULT", "Default"}) {
        Model* model = Read(AppOnlyFile({name}, 0));
        ASSERT_NE(model, nullptr);
        ASSERT_NE(model->appData, nullptr) << "kept though the context did not ask";
        EXPECT_EQ(model->appData->faces[0].material, nullptr) << name;
        EXPECT_TRUE(QvV3Near(model->appData->faces[0].normal, {0, 1, 0}, 1e-6f)) << "finalised";
        EXPECT_EQ(model->appData->faces[0].flags, 0x22) << "edge byte 0x09: 0x20 | 0x02";
        model->Release();
    }
    Model* model = Read(AppOnlyFile({"Steel"}, 0));
    EXPECT_EQ(model->appData->faces[0].material, known.Get("Steel"));
    model->Release();
    // This count has to be taken before the next read, which logs such a line on purpose.
    EXPECT_EQ(qv_files_test::LogCapture::Count("Unable to locate"), 0);

    QV::ModelContext context;
    // When a look-up fails the reader logs the context's macros. Besides the one set here the list
    // holds the model's own folder, taken from the path.
    context.SetMacro("[LEVEL]", "Docks");
    model = Read(AppOnlyFile({"Rust"}, 0), &context);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->appData->faces[0].material, nullptr) << "a missing material leaves the face without one";
    EXPECT_EQ(qv_files_test::LogCapture::Count("[0602] Unable to locate material 'Rust' for model 'Cars\\Wheel.MDL'"), 1);
    char line[128];
    // The name column is padded and cut to 32 characters, so the expected line is built with the
    // same format and not typed out.
    std::snprintf(line, sizeof line, "\t%-32.32s\t%s", "[CURRENT_MDL_FOLDER]", "Cars");
    EXPECT_EQ(qv_files_test::LogCapture::Count(line), 1);
    std::snprintf(line, sizeof line, "\t%-32.32s\t%s", "[LEVEL]", "Docks");
    EXPECT_EQ(qv_files_test::LogCapture::Count(line), 1);
    model->Release();
}

// The face record's word after the material entry is the face's smoothing group, kept to its low 16 bits,
// and the record's last word is carried through unchanged: a file read and written again holds both where
// it had them, so a model saved by the tools loads with the smoothing it was saved with.
TEST(ModelFileRead, TheFaceKeepsItsSmoothingGroupAndItsLastWordWhereTheFileHasThem) {
    // The offsets follow from the record's layout: 4 + 12 + 36 + 4 = 56 for the group, and 137 - 4
    // = 133 for the last word.
    constexpr std::size_t kFaceSize = 137, kGroupAt = 56, kLastWordAt = 133;
    // Words in the file are little-endian. Writing and reading them byte by byte keeps the test
    // independent of the alignment of these odd offsets.
    const auto put = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    const auto get = [](const std::vector<std::uint8_t>& b, std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + i];
        return v;
    };
    Bytes file = AppOnlyFile({"Default"}, 0);
    const std::size_t face = file.b.size() - kFaceSize;  // the file's one face ends it
    // 0x00012004 has a bit above the low sixteen. It is dropped on reading, which leaves 0x2004,
    // and the written file must then hold 0x2004 as well.
    put(file.b, face + kGroupAt, 0x00012004u);
    put(file.b, face + kLastWordAt, 0xCAFEF00Du);
    const QV::ModelContext keep(kModelLoad_KeepAppData);
    Model* model = Read(file, &keep);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->appData, nullptr);
    ASSERT_EQ(model->appData->faces.size(), 1u);
    EXPECT_EQ(model->appData->faces[0].smoothing, 0x2004u) << "groups above the sixteenth are not kept";
    EXPECT_EQ(model->appData->faces[0].spare, 0xCAFEF00Du);
    EXPECT_EQ(model->appData->faces[0].material, nullptr);

    // Without the render mesh the written image also ends with the face.
    std::vector<std::uint8_t> image;
    // Source geometry is written and the render mesh left out, which makes the face the last thing
    // in the image; its record can be found by counting back 137 bytes.
    ASSERT_EQ(qv_Model_Write(model, image, true, false), 1u);
    ASSERT_GE(image.size(), kFaceSize);
    const std::size_t written = image.size() - kFaceSize;
    EXPECT_EQ(get(image, written + kGroupAt), 0x2004u);
    EXPECT_EQ(get(image, written + kLastWordAt), 0xCAFEF00Du);
    EXPECT_EQ(get(image, written + 52), 0u) << "the material entry of the one \"Default\" entry";
    model->Release();
}

namespace {
// The callback is a plain function that is given nothing but the material, so what it was told is
// collected in a global that each case clears first.
std::vector<QV::Material*> g_toldMaterials;
void TellMaterial(QV::Material* material) { g_toldMaterials.push_back(material); }
}  // namespace

// Every material the table found is told to the context's material callback (or the engine-wide one when the
// context has none), once per table entry; "DEFAULT" and missing names are not, and 0x20000000 in the first
// model-flag word (the context's or the engine-wide one) silences it.
TEST(ModelFileRead, FoundMaterialsAreToldToTheMaterialCallback) {
    qv_modelfile_test::KnownMaterials known({"Steel", "Chrome"});
    qv_files_test::LogCapture log;
    // The table mixes found names, the default, an unknown name and a repeat. The expected calls
    // are Steel, Chrome and Steel again: in table order and without removing duplicates.
    const Bytes file = AppOnlyFile({"Steel", "Default", "Rust", "Chrome", "Steel"}, 0);
    struct Case {
        const char* what;
        QV::ModelMaterialFn own;
        QV::ModelMaterialFn engineWide;
        std::uint32_t ownFlags;
        std::uint32_t engineWideFlags;
        bool told;
    };
    const Case cases[] = {
        {"the context's own", TellMaterial, nullptr, 0, 0, true},
        {"the engine-wide default", nullptr, TellMaterial, 0, 0, true},
        {"silenced by the context", TellMaterial, nullptr, QV::kModelFlag_NoMaterialCallback, 0, false},
        {"silenced engine-wide", nullptr, TellMaterial, 0, QV::kModelFlag_NoMaterialCallback, false},
    };
    for (const Case& c : cases) {
        g_toldMaterials.clear();
        qv_Content_SetDefaultModelMaterialCallback(c.engineWide);
        // The exchange returns the flags that were set before. They are put back at the end of
        // each pass, so a silenced case does not silence the next one.
        const QV::ModelFlags saved = qv_Content_ExchangeDefaultModelFlags({c.engineWideFlags, 0});
        QV::ModelContext context(c.ownFlags);
        context.modelMaterial = c.own;
        Model* model = Read(file, &context);
        ASSERT_NE(model, nullptr) << c.what;
        if (c.told) {
            const std::vector<QV::Material*> expected = {known.Get("Steel"), known.Get("Chrome"), known.Get("Steel")};
            EXPECT_EQ(g_toldMaterials, expected) << c.what;
        } else {
            EXPECT_TRUE(g_toldMaterials.empty()) << c.what;
        }
        // Silencing affects the callback alone; the face still gets its material.
        EXPECT_EQ(model->appData->faces[0].material, known.Get("Steel")) << c.what;
        model->Release();
        qv_Content_ExchangeDefaultModelFlags(saved);
    }
    // The callback is engine-wide state and would otherwise be called by models that later tests
    // read.
    qv_Content_SetDefaultModelMaterialCallback(nullptr);
}

// Packed triangles hold running differences, so each index depends on all those before it: 0, 1,
// 1, 0, -1, 2 add up to 0, 1, 2, 2, 1, 3. The part and flag pairs follow after all the indices.
TEST(ModelFileRead, PackedTrianglesAndVerticesDecode) {
    Bytes f = Header0603(0x040);
    f.U32(0).U32(0).U32(1).F32(1).V3(0, 0, 0).V3(2, 2, 2).V3(1, 1, 1).U16(0);
    // Triangles (0,1,2) and (2,1,3) as deltas 0, 1, 1, 0, -1, 2, then (part, flags) pairs.
    f.U32(2).U32(0).U32(1).U32(1).U32(0).U32(0xFFFFFFFFu).U32(2).U16(0).U16(7).U16(0).U16(0);
    // Four vertices with position range (0..2 on x, -1..1 on y, 0..0 on z), texture range 0..1.
    f.U32(4).V3(0, -1, 0).V3(2, 1, 0).F32(0).F32(1);
    // A coordinate is the minimum plus q / 65534 times the range. On X that gives 0 for 0, 2 for
    // 65534 and 1 for 32767; 65535 is not clamped and lands just beyond 2.
    const std::uint16_t qx[4] = {0, 65534, 32767, 65535};
    const std::uint8_t normals[4][3] = {{0x00, 0, 0}, {0x80, 0, 0}, {0x01, 0, 0}, {0x02, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        // The same value goes to X and Y, whose ranges differ. Z gets an arbitrary 123, which must
        // have no effect because its range is zero.
        f.U16(qx[i]).U16(qx[i]).U16(123);
        f.U8(normals[i][0]).U8(normals[i][1]).U8(normals[i][2]);
        f.U16(65534).U16(0).U16(32767).U16(0).U32(0xFF00FF00u);
    }
    f.U16(0);  // no parts
    Model* model = Read(f);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->geometry, nullptr);
    const QV::ModelGeometry& g = *model->geometry;
    ASSERT_EQ(g.FaceCount(), 2u);
    EXPECT_EQ(std::vector<std::uint32_t>(g.faces[1].vertices, g.faces[1].vertices + 3), (std::vector<std::uint32_t>{2, 1, 3}));
    EXPECT_EQ(g.faces[0].flags, 7);
    ASSERT_EQ(g.VertexCount(), 4u);
    EXPECT_EQ(g.positions[0].x, 0.0f) << "0 decodes to the minimum exactly";
    // The ends of the range are hit on both axes: 0 + 2 on X, and -1 + 2 = 1 on Y.
    EXPECT_NEAR(g.positions[1].x, 2.0f, 1e-6f);
    EXPECT_NEAR(g.positions[1].y, 1.0f, 1e-6f);
    EXPECT_NEAR(g.positions[3].x, 2.0f + 2.0f / 65534, 1e-6f) << "65535 lies one step past the maximum";
    EXPECT_EQ(g.positions[2].z, 0.0f) << "a zero range decodes to its minimum";
    EXPECT_TRUE(QvV3Near(g.normals[0], {1, 0, 0}, 1e-6f));
    EXPECT_TRUE(QvV3Near(g.normals[1], {-1, 0, 0}, 1e-6f));
    EXPECT_TRUE(QvV3Near(g.normals[2], {1, 0, 0}, 1e-6f));
    EXPECT_TRUE(QvV3Near(g.normals[3], {0, 1, 0}, 1e-6f));
    EXPECT_NEAR(g.uv0[0].x, 1.0f, 1e-6f);
    EXPECT_EQ(g.colours[0], 0xFF00FF00u);
    // The reader records that the mesh came packed. The writer looks at the same flag, as the
    // round-trip test uses it to ask for a packed file.
    EXPECT_TRUE(model->modelFlags2 & QV::kModelFlag2_Packed);
    model->Release();
}

// Flag 0x200 announces five entries after the body. An entry with an empty name ends there, at 2 +
// 4 = 6 bytes; one with a name goes on with its threshold and a complete image that has a header
// of its own.
TEST(ModelFileRead, LevelOfDetailEntriesNestWholeImagesAndEmptyOnesTakeSixBytes) {
    Bytes f = Header0603(0x200);
    f.Append(EmptyBody());
    f.U16(0).U32(0);  // empty
    f.U16(1).Counted("far").F32(40).Append(Header0603(0x001)).U32(1).U32(3).U32(0).U16(0).U32(0);
    // The nested image holds source geometry only, so its level keeps that geometry although no
    // context asked for it.
    f.V3(0, 0, 0).U32(0).V3(0, 0, 1).U32(0).V3(1, 0, 0).U32(0).Append(Face137(0, 0));
    // The remaining entries still have to be present: the reader goes through all five, and a file
    // that ends earlier counts as cut short.
    for (int i = 2; i < 5; ++i) f.U16(static_cast<std::uint16_t>(i)).U32(0);
    Model* model = Read(f);
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(model->modelFlags2 & QV::kModelFlag2_LevelOfDetail);
    EXPECT_EQ(model->lodModels[0], nullptr);
    ASSERT_NE(model->lodModels[1], nullptr);
    EXPECT_STREQ(model->lodModels[1]->name, "far");
    EXPECT_EQ(model->lodThresholds[1], 40.0f);
    ASSERT_NE(model->lodModels[1]->appData, nullptr);
    EXPECT_EQ(model->lodModels[1]->appData->FaceCount(), 1);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(model->lodModels[i], nullptr);
    model->Release();
}

// The drop flag empties the face list and nothing else. Parts still draw from their own index
// lists, so vertices, parts and materials have to stay.
TEST(ModelFileRead, DroppingTrianglesKeepsVerticesAndParts) {
    qv_modelfile_test::KnownMaterials known({"Steel"});
    Model* source = qv_modelfile_test::RenderQuad("quad", known.Get("Steel"));
    std::vector<std::uint8_t> image;
    qv_Model_Write(source, image, false, true);
    // The image does not depend on the source model, which can go before the image is read.
    source->Release();
    const QV::ModelContext drop(kModelLoad_DropTriangles);
    Model* model = qv_Model_ReadFromMemory("quad.MDL", image.data(), image.size(), 0, &drop);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->geometry, nullptr);
    EXPECT_EQ(model->geometry->FaceCount(), 0u);
    EXPECT_EQ(model->geometry->VertexCount(), 4u);
    ASSERT_EQ(model->geometry->parts.size(), 1u);
    EXPECT_EQ(model->geometry->parts[0].material, known.Get("Steel"));
    model->Release();
}

TEST(ModelFileWrite, TheRenderMeshAndSkeletonWritersGiveTheBytesOfTheModelRecord) {
    qv_modelfile_test::KnownMaterials known({"Steel"});
    Model* source = qv_modelfile_test::RenderQuad("quad", known.Get("Steel"));
    std::vector<std::uint8_t> image;
    qv_Model_Write(source, image, false, true);
    // The writer appends and returns the number of bytes it added, so the three marker bytes are
    // left out of the count and of the search below.
    std::vector<std::uint8_t> mesh(3, 0xAB);  // appended after what is there
    const std::uint32_t written = qv_Model_WriteRenderMesh(*source->geometry, mesh, false);
    // A plain vertex is position 12, normal 12, two texture coordinate pairs 16 and colour 4,
    // which makes 44 bytes. With both counts the least for four vertices is 4 + 176 + 2 = 182.
    EXPECT_EQ(written, mesh.size() - 3);
    // The vertex count, 44 bytes per plain vertex, the part count and one part record at least.
    EXPECT_GE(written, 4u + 4u * 44u + 2u);
    // Finding the mesh as one unbroken run in the record shows that both ways of writing give the
    // same bytes.
    EXPECT_NE(std::search(image.begin(), image.end(), mesh.begin() + 3, mesh.end()), image.end())
        << "the same bytes as inside the whole record";
    std::vector<std::uint8_t> skeleton;
    qv_Model_WriteSkeletonOf(*source->geometry, skeleton);
    EXPECT_TRUE(skeleton.empty()) << "no skeleton, no block";
    source->Release();
}

// The same model is written plain and packed. Plain values must come back exactly, packed ones
// within the encoding's step, and all that is not packed must be equal in both passes.
TEST(ModelFileWrite, TheRoundTripKeepsBoundsPartsMaterialsLevelsAndSourceGeometry) {
    qv_modelfile_test::KnownMaterials known({"Steel", "Glass"});
    for (const bool packed : {false, true}) {
        Model* source = qv_modelfile_test::RenderQuad("quad", known.Get("Steel"));
        // The writer takes its choice of encoding from the model's own flag, not from an argument.
        if (packed) source->modelFlags2 |= QV::kModelFlag2_Packed;
        // Source geometry: one face on "Glass", one without material; a skin of one bone.
        qv_Model_AllocAppData(source, 3, 2);
        QV::ModelAppData& app = *source->appData;
        app.vertices[0].position = {0, 0, 0};
        app.vertices[1].position = {0, 0, 1};
        app.vertices[2].position = {1, 0, 0};
        for (int f = 0; f < 2; ++f) {
            // Both faces use the same corners on purpose: they are told apart by their material,
            // since face 1 has none.
            for (int c = 0; c < 3; ++c) app.faces[f].vertices[c] = c;
            app.faces[f].smoothing = 1;
            app.faces[f].flags = 0x22;
            app.faces[f].colours[0] = 0x80112233u;
        }
        app.faces[0].material = known.Get("Glass");
        app.derivedA = {0, 1};
        // The skin record and the coarser level below are handed to the model by pointer. The test
        // does not free them itself; they go with the source model.
        app.skin = new QV::ModelSkinData();
        app.skin->bones.resize(1);
        std::strcpy(app.skin->bones[0].name, "root");
        app.skin->bones[0].parentOffset = -1;
        qv_M34_SetIdentity(&app.skin->bones[0].matrix);
        app.skin->vertices.resize(3);
        app.skin->vertices[1].influenceCount = 1;
        app.skin->vertices[1].weights[0] = 0.5f;
        source->lodModels[2] = qv_modelfile_test::RenderQuad("quad_far", nullptr);
        source->lodThresholds[2] = 25.0f;
        source->modelFlags2 |= QV::kModelFlag2_LevelOfDetail;

        std::vector<std::uint8_t> image;
        EXPECT_EQ(qv_Model_Write(source, image, true, true), 1u);
        // Writing leaves the geometry signature on the source model, so the value read back can be
        // compared with it.
        EXPECT_NE(source->geometrySignature, 0u);
        const QV::ModelContext keep(kModelLoad_KeepAppData);
        Model* model = qv_Model_ReadFromMemory("Cars\\quad.MDL", image.data(), image.size(), 0, &keep);
        ASSERT_NE(model, nullptr);
        ASSERT_NE(model->geometry, nullptr) << packed;
        const QV::ModelGeometry& g = *model->geometry;
        EXPECT_EQ(model->geometrySignature, source->geometrySignature);
        EXPECT_TRUE(QvV3Near(model->boundMax, {1, 0, 1}, 0));
        EXPECT_EQ(model->boundRadius, 0.75f);
        ASSERT_EQ(g.VertexCount(), 4u);
        // The positions cover a range of 1, so one packed step is 1 / 65534. Normals are coded
        // more coarsely and get a wider limit below.
        const float tolerance = packed ? 1.0f / 65534 : 0.0f;
        for (std::uint32_t i = 0; i < 4; ++i) {
            EXPECT_TRUE(QvV3Near(g.positions[i], source->geometry->positions[i], tolerance)) << packed << " " << i;
            EXPECT_NEAR(g.uv1[i].y, source->geometry->uv1[i].y, tolerance + 1e-7f);
            EXPECT_EQ(g.colours[i], source->geometry->colours[i]);
            EXPECT_TRUE(QvV3Near(g.normals[i], {0, 1, 0}, packed ? 0.01f : 0.0f));
        }
        ASSERT_EQ(g.FaceCount(), 2u);
        EXPECT_EQ(g.faces[1].vertices[2], 3u);
        // The part's index list and the face list are stored separately, so both are checked
        // against the quad's triangles.
        EXPECT_EQ(g.faces[0].flags, 0x20);
        ASSERT_EQ(g.parts.size(), 1u);
        EXPECT_EQ(g.parts[0].material, known.Get("Steel"));
        EXPECT_EQ(g.parts[0].list.indices, (std::vector<std::uint16_t>{0, 2, 1, 1, 2, 3}));
        ASSERT_NE(model->appData, nullptr);
        EXPECT_EQ(model->appData->faces[0].material, known.Get("Glass"));
        // A null material has to survive the way through the table: it is written as a \"Default\"
        // entry and must come back as null, not as a material of that name.
        EXPECT_EQ(model->appData->faces[1].material, nullptr) << "a face without material refers to a \"Default\" entry";
        EXPECT_EQ(model->appData->faces[1].flags, 0x22);
        EXPECT_EQ(model->appData->faces[0].colours[0], 0x80112233u) << "colours from 0x0507 on are kept as stored";
        EXPECT_EQ(model->appData->derivedA, (std::vector<std::uint32_t>{0, 1}));
        ASSERT_NE(model->appData->skin, nullptr);
        EXPECT_STREQ(model->appData->skin->bones[0].name, "root");
        EXPECT_EQ(model->appData->skin->bones[0].parentOffset, -1);
        EXPECT_EQ(model->appData->skin->vertices[1].weights[0], 0.5f);
        // The skinned flag was not set on the source; the reader sets it when the source geometry
        // has a skin.
        EXPECT_TRUE(model->modelFlags & QV::kModelFlag_Skinned);
        ASSERT_NE(model->lodModels[2], nullptr);
        EXPECT_STREQ(model->lodModels[2]->name, "quad_far");
        EXPECT_EQ(model->lodThresholds[2], 25.0f);
        EXPECT_EQ(model->lodModels[2]->geometry->VertexCount(), 4u);
        model->Release();
        source->Release();
    }
}

// The image is exactly 30 bytes: a header of 16, three counts of 4 each, and the 2-byte count of
// an empty material table.
TEST(ModelFileWrite, WithoutTheGeometryChoiceTheFileHasNoRenderMesh) {
    Model* source = qv_modelfile_test::RenderQuad("quad", nullptr);
    std::vector<std::uint8_t> image;
    qv_Model_Write(source, image, true, false);
    source->Release();
    // Counts 0, 0 and no render mesh: only a table of no entries follows.
    EXPECT_EQ(image.size(), 16u + 12u + 2u);
    qv_Error_Reset();
    Model* model = qv_Model_ReadFromMemory("quad.MDL", image.data(), image.size(), 0, nullptr);
    // Such a file may give the placeholder or a model without geometry. The test accepts both and
    // insists only that no render mesh appears.
    EXPECT_TRUE(IsPlaceholderBox(model) || (model && !model->geometry));
    if (model) model->Release();
}

// The source geometry's strips-to-lists request turns the parts' strips into lists once the model is written,
// whether or not the save writes the source geometry itself.
TEST(ModelFileWrite, TheSourceGeometrysListRequestConvertsStripsWithOrWithoutItBeingWritten) {
    // The request sits in the source geometry's flags but acts on the render parts, so it is tried
    // with and without the source geometry being written.
    qv_device_test::HeadlessSystem system;
    struct Case {
        const char* what;
        bool writeAppData;
        std::uint32_t appFlags;
        bool converted;
    };
    const Case cases[] = {{"requested, source geometry written", true, QV::kModelApp_Requested, true},
                          {"requested, source geometry not written", false, QV::kModelApp_Requested, true},
                          {"not requested", false, 0, false},
                          {"not requested, source geometry written", true, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model* model = qv_modelfile_test::RenderQuad("quad", nullptr);
        QV::ModelPart& part = model->geometry->parts[0];
        // The part is changed from a list to a strip of four indices. Its two triangles become six
        // list indices when the conversion runs, and the list stays empty when it does not.
        part.list.indices.clear();
        part.strip.indices = {0, 2, 1, 3};
        part.strip.vertexSpan = 4;
        // Source geometry with no vertices and no faces is allocated only to have a place for the
        // flag.
        ASSERT_TRUE(qv_Model_AllocAppData(model, 0, 0));
        model->appData->flags = c.appFlags;
        std::vector<std::uint8_t> image;
        EXPECT_NE(qv_Model_Write(model, image, c.writeAppData, true), 0u);
        EXPECT_EQ(part.strip.indices.empty(), c.converted);
        EXPECT_EQ(part.list.indices.size(), c.converted ? 6u : 0u);
        model->Release();
    }
}

// The image contains each kind of block the loop should cut through: a material, a render mesh,
// source geometry and the face map. Every length from the end of the 16-byte header to one byte
// short of the whole is tried.
TEST(ModelFileRead, MalformedImagesGiveThePlaceholderWithoutReadingPastThem) {
    qv_modelfile_test::KnownMaterials known({"Steel"});
    Model* source = qv_modelfile_test::RenderQuad("quad", known.Get("Steel"));
    qv_Model_AllocAppData(source, 3, 1);
    for (int c = 0; c < 3; ++c) source->appData->faces[0].vertices[c] = c;
    source->appData->derivedA = {0, 0};
    std::vector<std::uint8_t> image;
    qv_Model_Write(source, image, true, true);
    source->Release();
    const QV::ModelContext keep(kModelLoad_KeepAppData);
    for (std::size_t cut = 16; cut < image.size(); ++cut) {
        // The prefix is a vector of just that many bytes, so the size passed to the reader is the
        // true end of its data.
        std::vector<std::uint8_t> prefix(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut));
        qv_Error_Reset();
        Model* model = qv_Model_ReadFromMemory("quad.MDL", prefix.data(), prefix.size(), 0, &keep);
        ASSERT_TRUE(IsPlaceholderBox(model)) << cut;
        EXPECT_EQ(qv_LastError(), 30) << cut;
        model->Release();
    }

    // These files are not cut short in the same way: a count, a length or an index in them
    // promises more than the file or the geometry holds. Each must be refused before it is used to
    // allocate or to index.
    const struct {
        const char* what;
        Bytes file;
    } lies[] = {
        {"a billion triangles", Header0603(0).U32(0).U32(0).U32(1).Zeros(40).U16(0).U32(1000000000).Zeros(64)},
        {"a material name of 256 bytes", Header0603(0).Append(Bytes().U32(0).U32(0).U32(0).U16(1).U32(256).Zeros(300))},
        {"a level-of-detail name of 256 bytes", Header0603(0x200).Append(EmptyBody()).U16(0).U32(256).Zeros(300)},
        {"a face corner beyond the vertices", Header0603(0x001).U32(1).U32(1).U32(0).U16(0).U32(0).V3(0, 0, 0).U32(0).Append(Face137(0, 0))},
        {"a triangle naming a missing vertex",
         Header0603(0).U32(0).U32(0).U32(1).Zeros(40).U16(0).U32(1).U16(0).U16(0).U32(0).U32(1).U32(9).U32(0).U16(0)},
    };
    for (const auto& lie : lies) {
        qv_Error_Reset();
        Model* model = Read(lie.file);
        EXPECT_TRUE(IsPlaceholderBox(model)) << lie.what;
        EXPECT_EQ(qv_LastError(), 30) << lie.what;
        if (model) model->Release();
    }

    // A skinned vertex of 21 influences.
    Bytes skin = Header0603(0x001);
    skin.U32(0).U32(1).U32(0).U16(0).U32(0x4).V3(0, 0, 0).U32(0);
    // Zeros for all 21 influences of 18 bytes each are present, so the refusal comes from the
    // count itself and not from data running out.
    skin.U16(1).Text("root", 32).U16(0xFFFF).Zeros(48).U32(1).U16(21).Zeros(21 * 18);
    qv_Error_Reset();
    Model* model = Read(skin);
    EXPECT_TRUE(IsPlaceholderBox(model));
    EXPECT_EQ(qv_LastError(), 30);
    model->Release();
}

// The builders below give one logical content in the layout of each version, so a difference in
// the result comes from the version's rules. Halving works per channel: FF, 40, 20 become 7F, 20,
// 10, and the alpha is set to FF.
TEST(ModelFileOldVersions, ColoursPartIndicesAndEdgeBitsFollowTheirVersion) {
    // 0x0504 render vertex colour 0x80FF4020 is halved and made opaque; 0x0507 keeps it.
    const auto renderMeshFile = [](std::uint16_t version, std::uint32_t colour) {
        Bytes f = Bytes().U16(0x2345).U16(version);
        // Versions from 0x0507 on have the checksum word here; from 0x0506 on a word also tells
        // whether bounds and a render mesh follow.
        if (version >= 0x0507) f.U32(0);
        f.U32(0).U32(60);
        f.U32(0).U32(0);
        if (version >= 0x0506) f.U32(1);
        f.F32(1).V3(0, 0, 0).V3(1, 1, 1).V3(0, 0, 0).U16(0);
        f.U32(1);
        // The 0x0503 record has no flag field after the part number and ends in 16 more bytes. The
        // reader gives part 0 for it, although 5000 is stored. In 0x0506 the newer record has the
        // 16 bytes too.
        if (version == 0x0503) {
            f.U16(5000).U32(0).U32(0).U32(0).Zeros(16);
        } else {
            f.U16(5000).U16(0).U32(0).U32(0).U32(0);
            if (version == 0x0506) f.Zeros(16);
        }
        f.U32(1).V3(0, 0, 0).V3(0, 1, 0).F32(0).F32(0).F32(0).F32(0).U32(colour);
        f.U16(0);
        return f;
    };
    const struct {
        std::uint16_t version;
        std::uint32_t colour;
        std::uint16_t part;
    } cases[] = {{0x0503, 0xFF7F2010u, 0}, {0x0504, 0xFF7F2010u, 5000}, {0x0506, 0xFF7F2010u, 5000}, {0x0507, 0x80FF4020u, 5000}};
    for (const auto& c : cases) {
        Model* model = Read(renderMeshFile(c.version, 0x80FF4020u));
        ASSERT_NE(model, nullptr);
        ASSERT_NE(model->geometry, nullptr) << std::hex << c.version;
        EXPECT_EQ(model->geometry->colours[0], c.colour) << std::hex << c.version;
        EXPECT_EQ(model->geometry->faces[0].part, c.part) << std::hex << c.version;
        model->Release();
    }

    // Edge byte 0x08: three bits are read in 0x0505, all six in 0x0509. App face colours of files
    // below 0x0507 are halved too (0xFF8040C0 becomes 0xFF402060).
    const auto appFile = [](std::uint16_t version) {
        // The order of the blocks changes with the version: below 0x0506 bounds and an empty
        // render mesh are always there, and from 0x0506 a word says that they are left out.
        Bytes f = Bytes().U16(0x2345).U16(version);
        if (version >= 0x0507) f.U32(0);
        f.U32(1).U32(100);
        f.U32(1).U32(3);
        if (version >= 0x0506) f.U32(0);
        if (version < 0x0506) f.F32(1).V3(0, 0, 0).V3(1, 1, 1).V3(0, 0, 0);
        f.U16(0);
        if (version < 0x0506) f.U32(0).U32(0).U16(0);
        f.U32(0);
        if (version < 0x0509) f.U32(0);
        for (int i = 0; i < 3; ++i) f.V3(static_cast<float>(i == 2), 0, static_cast<float>(i == 1)).U32(0);
        Bytes face = Face137(0, 0x08, 0xFF8040C0u);
        // The face record gained its last word with 0x0508. Cutting the 137-byte record to 133
        // removes that word and leaves the edge byte as the end.
        const std::size_t size = version >= 0x0508 ? 137 : 133;
        face.b.resize(size);
        f.Append(face);
        if (version < 0x0506) f.U32(0);
        return f;
    };
    const QV::ModelContext keep(kModelLoad_KeepAppData);
    // The edge byte is 0x08 in all three files, but only 0x0509 turns it into flag 0x02. The
    // colour changes in the 0x0505 file alone: 80, 40, C0 become 40, 20, 60.
    const struct {
        std::uint16_t version;
        std::uint16_t flags;
        std::uint32_t colour;
    } faceCases[] = {{0x0505, 0x00, 0xFF402060u}, {0x0509, 0x02, 0xFF8040C0u}, {0x0602, 0x00, 0xFF8040C0u}};
    for (const auto& c : faceCases) {
        Model* model = Read(appFile(c.version), &keep);
        ASSERT_NE(model, nullptr);
        ASSERT_NE(model->appData, nullptr) << std::hex << c.version;
        EXPECT_EQ(model->appData->faces[0].flags, c.flags) << std::hex << c.version;
        EXPECT_EQ(model->appData->faces[0].colours[0], c.colour) << std::hex << c.version;
        model->Release();
    }
}

// Two early formats with opposite rules: 0x0403 gives source geometry without being asked, 0x0500
// only when the context wants to keep it.
TEST(ModelFileOldVersions, LegacyMeshesAreWeldedAndEarlyOnesKeepTheirMeshOnlyWhenAsked) {
    // 0x0403: two faces over four corners, two of them duplicates by position.
    Bytes f = Bytes().U16(0x2345).U16(0x0403).U32(1).U32(100).Zeros(4);
    f.U16(6).U16(2).U16(0).U32(0).U32(0);
    // Corners 2 and 3 are equal, as are 1 and 4. Six stored corners therefore become four
    // vertices, while both faces are kept.
    const float corners[6][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    for (const auto& c : corners) f.V3(c[0], c[1], c[2]).Zeros(12).F32(0.5f).F32(0.25f).Zeros(8).Zeros(4);
    f.U16(0).U16(1).U16(2).Zeros(12).U16(1);
    f.U16(3).U16(4).U16(5).Zeros(12).U16(1);
    Model* model = Read(f);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->appData, nullptr);
    EXPECT_EQ(model->appData->VertexCount(), 4) << "equal positions welded";
    EXPECT_EQ(model->appData->FaceCount(), 2);
    // Texture coordinates belong to the face's corners and are stored in pairs: entry 4 is the
    // first value of the third corner, 0.5 and not 0.25.
    EXPECT_EQ(model->appData->faces[0].uv[4], 0.5f);
    model->Release();

    // 0x0500: source geometry only with the context's keep flag.
    Bytes early = Bytes().U16(0x2345).U16(0x0500).U32(1).U32(100);
    early.U32(1).U32(3).F32(1).V3(0, 0, 0).V3(1, 0, 1).Zeros(12).U32(0).U32(0);
    early.V3(0, 0, 0).V3(0, 0, 1).V3(1, 0, 0);
    Bytes face = Face137(0, 0);
    // In 0x0500 the record ends at 132 bytes, before the edge byte.
    face.b.resize(132);
    early.Append(face);
    model = Read(early);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->appData, nullptr);
    // The bounds are filled in even when the geometry is dropped; the centre is the middle of the
    // box from (0, 0, 0) to (1, 0, 1).
    EXPECT_TRUE(QvV3Near(model->boundCentre, {0.5f, 0, 0.5f}, 0));
    model->Release();
    const QV::ModelContext keep(kModelLoad_KeepAppData);
    model = Read(early, &keep);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->appData, nullptr);
    EXPECT_EQ(model->appData->FaceCount(), 1);
    EXPECT_EQ(model->appData->faces[0].material, nullptr);
    model->Release();
}

// The registry is asked by name before the bytes are read. Two things prevent sharing: the flag in
// the loading context, for that one load, and the mark on the loaded model, for all later ones.
TEST(ModelFileLoad, LoadedModelsAreSharedByNameUnlessUnsharedOrMarked) {
    Model* source = qv_modelfile_test::RenderQuad("quad", nullptr);
    std::vector<std::uint8_t> image;
    qv_Model_Write(source, image, false, true);
    source->Release();

    Model* first = qv_Model_LoadFromMemory("Cars\\Shared.MDL", image.data(), image.size(), nullptr);
    ASSERT_NE(first, nullptr);
    Model* second = qv_Model_LoadFromMemory("Cars\\Shared.MDL", image.data(), image.size(), nullptr);
    EXPECT_EQ(second, first);
    const QV::ModelContext unshared(kModelLoad_Unshared);
    Model* own = qv_Model_LoadFromMemory("Cars\\Shared.MDL", image.data(), image.size(), &unshared);
    EXPECT_NE(own, first);
    own->Release();
    // The mark is set on a model that is already registered. The next load sees it and builds a
    // separate model from the image.
    first->modelFlags |= QV::kModelFlag_NotShared;
    Model* copy = qv_Model_LoadFromMemory("Cars\\Shared.MDL", image.data(), image.size(), nullptr);
    EXPECT_NE(copy, first);
    copy->Release();
    // The references are dropped one at a time. After the first release the model must still be
    // found, after the last it must be gone; looking it up takes no reference, or it would stay
    // alive.
    second->Release();
    EXPECT_EQ(qv_Model_FindLoaded("Shared", 0), first) << "the second load held a reference of its own";
    first->Release();
    EXPECT_EQ(qv_Model_FindLoaded("Shared", 0), nullptr);
}

// Saving has two forms: one replaces the extension by the model extension, the other uses the path
// as it is. A folder that does not exist gives error 20.
TEST(ModelFileLoad, ByNameFromDiskWithCallbacksAndNotFound) {
    qv_File_Init();
    qv_files_test::TempFolder dir;
    Model* source = qv_modelfile_test::RenderQuad("crate", nullptr);
    ASSERT_EQ(qv_Model_Save(source, (dir / "crate.txt").c_str(), false, true), 0);
    EXPECT_TRUE(qv_files_test::Exists(dir / "crate.MDL")) << "the extension is replaced";
    ASSERT_EQ(qv_Model_SaveToPath(source, (dir / "exact.bin").c_str(), false, true), 0);
    EXPECT_TRUE(qv_files_test::Exists(dir / "exact.bin")) << "the path as given";
    EXPECT_EQ(qv_Model_SaveToPath(source, (dir / "no/such/folder/x.MDL").c_str(), false, true), 20);
    source->Release();

    // The notification is a lambda without captures, so it needs static storage. The separate
    // assignment sets the counter back if the test runs more than once in a process.
    static int notified = 0;
    notified = 0;
    QV::ModelContext context;
    context.modelNotify = [](const char*, Model*) { ++notified; };
    // The name is given without its extension; the loader adds it. The model's name is the last
    // part of the path.
    Model* model = qv_Model_Load((dir / "crate").c_str(), &context);
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->name, "crate");
    EXPECT_EQ(notified, 1);
    model->Release();

    qv_files_test::LogCapture log;
    // For an absent file the notification still runs, with null. That is how the count reaches 2
    // although one model was loaded.
    EXPECT_EQ(qv_Model_Load((dir / "absent").c_str(), &context), nullptr);
    EXPECT_EQ(notified, 2) << "a file that cannot be opened is reported as null";
    // With a provider set, a name without a file gives the provider's model. The loader hands the
    // new reference to the caller, who releases it.
    context.modelProvider = [](const char*) { return qv_Model_Create(0, 0, nullptr, "stand-in", 0); };
    model = qv_Model_Load((dir / "absent").c_str(), &context);
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->name, "stand-in");
    model->Release();
}

// The object file holds just the model's name, and the mesh goes into a file of its own beside it.
// Loading has to join the folder of the object file with that name to find the mesh again.
TEST(ModelFileLoad, ObjectFilesCarryModelsBesideThemAndFindThemAgain) {
    qv_File_Init();
    // This installs the reader for model chunks and the hooks that save and load models; it has to
    // come before the hierarchy is saved.
    qv_GraphicsData_Startup();
    qv_files_test::TempFolder dir;
    qv_files_test::WriteBytes(dir / "Levels/readme.txt", "x");
    {
        QV::Lump root("root");
        auto* holder = new QV::Lump("holder");
        root.AppendChild(holder);
        Model* quad = qv_modelfile_test::RenderQuad("tile", nullptr);
        holder->SetObject(quad);
        // The holder took a reference of its own, so the test's can go at once; the model lives
        // until the hierarchy ends with the block.
        quad->Release();
        ASSERT_EQ(root.SaveFile((dir / "Levels/scene").c_str(), 2, 0), 0);
    }
    EXPECT_TRUE(qv_files_test::Exists(dir / "Levels/tile.MDL")) << "the model is saved beside the object file";

    // The content system is started after saving, and the folder is added when all the files are
    // in it.
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0);
    static std::string seen;
    seen.clear();
    QV::LumpContext context;
    // The callback is told both the path that will be tried and the bare name from the chunk.
    context.perLumpCallback = [](QV::Lump*, const char* full, const char* name, QV::LumpContext&) {
        seen = std::string(full) + " / " + name;
    };
    QV::Lump* loaded = QV::Lump::LoadFromFile("Levels\\scene", context);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(seen, "Levels\\tile / tile") << "the chunk's model is found beside its object file";
    ASSERT_NE(loaded->firstChild, nullptr);
    ASSERT_NE(loaded->firstChild->object, nullptr);
    const Model* model = loaded->firstChild->object->GetModel();
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->name, "tile");
    EXPECT_EQ(model->geometry->VertexCount(), 4u);
    delete loaded;

    qv_Content_SetEnabled(false);
    qv_Content_Shutdown();
    // The reader and the hooks are global. They are removed so that later tests do not load or
    // save models through them.
    qv_LumpObject_RegisterReader(qv_SaveType("MODL"), nullptr);
    qvLumpHooks& hooks = qv_Lump_GetHooks();
    hooks.modelLoad = nullptr;
    hooks.modelSave = nullptr;
}

// The same file is read on a content thread. Content is started with two threads, and the startup
// call supplies the builder that those threads need to make a model from bytes.
TEST(ModelFileLoad, TheContentIoThreadsBuildModelsFromModelFiles) {
    qv_File_Init();
    qv_files_test::TempFolder dir;
    std::filesystem::create_directories(dir / "Props");
    Model* source = qv_modelfile_test::RenderQuad("crate", nullptr);
    ASSERT_EQ(qv_Model_Save(source, (dir / "Props/crate").c_str(), false, true), 0);
    source->Release();
    qv_Content_Init(2);
    qv_Content_SetEnabled(true);
    qv_GraphicsData_Startup();
    ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0);

    // The promise carries the name and not the model: the callback copies the name, then gives
    // back its reference, and the test thread never touches the model.
    std::promise<std::string> named;
    QV::AsyncLoadHandler<Model> handle;
    qv_Model_LoadAsync(handle, "Props\\crate", QV::ModelContext(),
                       [&named](const char*, QV::AsyncStatus status, Model* model, std::uint32_t) {
                           named.set_value(status == QV::AsyncStatus_OK && model ? model->name : "<none>");
                           if (model) model->Release();  // the reference handed to this caller
                       },
                       0);
    auto result = named.get_future();
    // The wait has a limit, so a load that never completes fails the test and does not hang it.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(result.get(), "crate");
    handle.Release();

    qv_Content_SetEnabled(false);
    qv_Content_Shutdown();
    // The builder is process-wide, like the chunk reader and the hooks cleared below it.
    QV::AsyncContentLoader::SetModelBuilder(nullptr);
    qv_LumpObject_RegisterReader(qv_SaveType("MODL"), nullptr);
    qvLumpHooks& hooks = qv_Lump_GetHooks();
    hooks.modelLoad = nullptr;
    hooks.modelSave = nullptr;
}

// Render-geometry services: the deep copy reached through model duplication, part bounds and centres from
// the parts' indices, the default vertex format, and the geometry checksum.
namespace qv_geometrycopy_test {

using QV::Material;
using QV::Model;

// Models are counted, so the smart pointer gives back one reference and does not delete. The model
// survives if something else still holds it.
struct ModelReleaser {
    void operator()(Model* model) const {
        if (model) model->Release();
    }
};
using ModelPtr = std::unique_ptr<Model, ModelReleaser>;

// Duplication copies render geometry only once the model-file code has installed its copy.
class GeometryCopy : public testing::Test {
protected:
    // The copier is installed and removed around each test, because duplication behaves
    // differently without it, as a test outside this fixture shows.
    void SetUp() override { qv_ModelGeometry_InstallCopier(); }
    void TearDown() override { qv_Model_SetGeometryCopier(nullptr); }
};

// The clone is checked in three ways: equal contents, separate storage, and a life of its own once
// the source is gone.
TEST_F(GeometryCopy, ACloneOfARenderOnlyModelGetsItsOwnGeometry) {
    Material* paint = new Material("paint");
    ModelPtr source(qv_modelfile_test::RenderQuad("quad", paint));
    source->vertexFormat = 0;
    // Only the second of the further position streams is filled and the first stays empty, so a
    // copy that stops at the first gap would fail.
    source->geometry->morePositions[1] = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
    source->geometry->moreColours[0] = {1, 2, 3, 4};
    source->geometry->moreTexCoords[5] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}};
    ModelPtr copy(qv_Model_Clone(source.get(), nullptr));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->geometry, nullptr);
    ASSERT_NE(copy->geometry, source->geometry);
    const QV::ModelGeometry& g = *copy->geometry;
    EXPECT_EQ(g.model, copy.get());
    ASSERT_EQ(g.positions.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(g.positions[i].z, source->geometry->positions[i].z) << i;
    EXPECT_EQ(g.colours, source->geometry->colours);
    EXPECT_EQ(g.morePositions[1].size(), 4u) << "the further streams of each kind too";
    EXPECT_EQ(g.moreColours[0], source->geometry->moreColours[0]);
    EXPECT_EQ(g.moreTexCoords[5].size(), 4u);
    EXPECT_EQ(g.faces.size(), 2u);
    ASSERT_EQ(g.parts.size(), 1u);
    EXPECT_EQ(g.parts[0].list.indices, source->geometry->parts[0].list.indices);
    // The source has no format word of its own, so the copy gets the default. 150148 is 0x24A84,
    // which has the normal bit 0x80 and not 0x100.
    EXPECT_EQ(g.vertexFormat, 150148u);
    EXPECT_EQ(g.vertexStride, qv_VertexFormat_GetStride(150148u));
    EXPECT_EQ(copy->boundMax.x, 1.0f);

    // The copy holds its own material reference and its own streams.
    source.reset();
    // The source and its material reference are gone by now. The pointer is still good because the
    // test holds a reference and the copy holds another, taken when it was made.
    EXPECT_EQ(copy->geometry->parts[0].material, paint);
    copy->geometry->positions[0].x = 7.0f;
    paint->Release();
}

// The influences are flat lists addressed by a first index and a count per vertex: counts 2, 2, 1,
// 1 start at 0, 2, 4, 5 and use six entries. All of these lists must be copied together to stay
// consistent.
TEST_F(GeometryCopy, TheSkeletonIsCopiedWithItsInfluences) {
    ModelPtr source(qv_modelfile_test::RenderQuad("skinned", nullptr));
    auto skeleton = std::make_unique<QV::ModelSkeleton>();
    skeleton->slotsPerVertex = 2;
    skeleton->bones.resize(2);
    skeleton->vertexInfluenceCounts = {2, 2, 1, 1};
    skeleton->vertexFirstInfluence = {0, 2, 4, 5};
    skeleton->influenceBones = {0, 1, 0, 1, 1, 0};
    skeleton->influenceWeights = {0.5f, 0.5f, 0.25f, 0.75f, 1.0f, 1.0f};
    source->geometry->skeleton = std::move(skeleton);
    ModelPtr copy(qv_Model_Clone(source.get(), nullptr));
    ASSERT_NE(copy->geometry->skeleton, nullptr);
    EXPECT_NE(copy->geometry->skeleton.get(), source->geometry->skeleton.get());
    EXPECT_EQ(copy->geometry->skeleton->influenceWeights, source->geometry->skeleton->influenceWeights);
    EXPECT_EQ(copy->geometry->skeleton->influenceBones, source->geometry->skeleton->influenceBones);
    EXPECT_FALSE(copy->geometry->flags & QV::kModelGeometry_Busy);
}

// The part is given a format and a stride that do not fit the geometry. The copy must not carry
// them over: its vertices are laid out by the copy's format, and a part with another stride would
// step wrongly through them.
TEST_F(GeometryCopy, EveryPartOfTheCopyDrawsWithTheCopysFormat) {
    ModelPtr source(qv_modelfile_test::RenderQuad("quad", nullptr));
    source->vertexFormat = 0;
    source->geometry->parts[0].vertexFormat = 0x1234;
    source->geometry->parts[0].vertexStride = 99;
    ModelPtr copy(qv_Model_Clone(source.get(), nullptr));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->geometry->parts.size(), 1u);
    EXPECT_EQ(copy->geometry->parts[0].vertexFormat, 150148u);
    EXPECT_EQ(copy->geometry->parts[0].vertexStride, qv_VertexFormat_GetStride(150148u));
}

// The counts stand for positions, blend slots, frame vectors, colours and texture sets. Streams at
// or above their count are freed, those below it are made if absent, and existing ones are left as
// they are.
TEST(GeometryStreams, CountsMakeTheMissingStreamsAndFreeThoseAbove) {
    ModelPtr model(qv_modelfile_test::RenderQuad("quad", nullptr));
    QV::ModelGeometry& g = *model->geometry;
    g.morePositions[0].assign(4, qvV3{});
    g.morePositions[1].assign(4, qvV3{});
    g.colours.clear();
    g.uv1.clear();
    // There are four slots for each of the four vertices, 16 bytes per stream.
    g.blendIndices.assign(16, 1);
    g.blendWeights.assign(16, 2);
    // The change in the size total is compared and not the total itself, so the test does not
    // depend on what the quad already counted.
    const std::int32_t before = g.memorySize;
    qv_ModelGeometry_SetStreamCounts(&g, 1, 0, 1, 1, 2);
    EXPECT_EQ(g.positions.size(), 4u);
    EXPECT_TRUE(g.morePositions[0].empty());
    EXPECT_TRUE(g.morePositions[1].empty());
    EXPECT_TRUE(g.blendIndices.empty());
    EXPECT_TRUE(g.blendWeights.empty());
    EXPECT_EQ(g.normals.size(), 4u);
    EXPECT_TRUE(g.tangents.empty());
    EXPECT_EQ(g.colours.size(), 4u) << "a missing stream below its count is made";
    EXPECT_EQ(g.uv0.size(), 4u);
    EXPECT_EQ(g.uv1.size(), 4u);
    EXPECT_TRUE(g.moreTexCoords[0].empty());
    // Freed: two position streams (2 x 4 x 12) and the slots (2 x 16); made: colours (4 x 4) and uv1 (4 x 8).
    EXPECT_EQ(g.memorySize - before, -96 - 32 + 16 + 32);
    // Counts beyond the capacities and below 0 are clamped.
    qv_ModelGeometry_SetStreamCounts(&g, 9, 9, -1, 1, 2);
    // Asking for 9 positions gives the three there is room for, the main stream and two more. 9
    // blend slots again give 4 per vertex, and -1 counts as no frame at all, which frees the
    // normals.
    EXPECT_EQ(g.morePositions[1].size(), 4u);
    EXPECT_EQ(g.blendIndices.size(), 16u);
    EXPECT_TRUE(g.normals.empty());
}

// The copier is cleared first in case something installed it. The clone then succeeds without
// geometry and still has the box and radius, which are copied separately.
TEST(GeometryCopyWithoutInstall, ACloneKeepsTheBoundsWithoutGeometry) {
    qv_Model_SetGeometryCopier(nullptr);
    ModelPtr source(qv_modelfile_test::RenderQuad("quad", nullptr));
    ModelPtr copy(qv_Model_Clone(source.get(), nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->geometry, nullptr);
    EXPECT_EQ(copy->boundRadius, 0.75f);
}

TEST(GeometryFormat, TheDefaultFormatHasANormalStreamAndNoBit100) {
    ModelPtr model(qv_modelfile_test::RenderQuad("quad", nullptr));
    struct Case {
        std::uint32_t format;
        bool forceDefault;
        std::uint32_t expected;
    };
    // The cases are: no word, so the default; 0x2104, which gains 0x80 and loses 0x100 to become
    // 0x2084; a word that the force flag overrides; and a word that is already right and stays.
    const Case cases[] = {{0, false, 150148u}, {0x0100 | 0x2004, false, 0x2084}, {0x2004, true, 150148u}, {0x2084, false, 0x2084}};
    for (const Case& c : cases) {
        model->vertexFormat = c.format;
        model->modelFlags = c.forceDefault ? QV::kModelFlag_ForceDefaultFormat : 0;
        EXPECT_EQ(qv_ModelGeometry_DefaultVertexFormat(model->geometry), c.expected) << c.format;
    }
    EXPECT_EQ(qv_ModelGeometry_DefaultVertexFormat(nullptr), 150148u);
}

// The two calls differ: the first sets box, centre and radius, the second centres alone. Both go
// by the vertices a part's indices reach, so the unused vertex at (9, 9, 9) must not widen part 0.
TEST(GeometryParts, BoundsAndCentresComeFromThePartsIndices) {
    ModelPtr model(qv_modelfile_test::RenderQuad("tri", nullptr));
    QV::ModelGeometry& g = *model->geometry;
    g.positions = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {9, 9, 9}};
    g.parts.resize(2);
    g.parts[0].list.indices = {0, 1, 2};
    g.parts[0].strip.indices.clear();
    g.parts[1].centre = {5, 5, 5};
    g.parts[1].radius = 3;
    EXPECT_EQ(qv_Model_ComputePartBounds(model.get()), 0);
    EXPECT_EQ(g.parts[0].box.min.x, 0.0f);
    EXPECT_EQ(g.parts[0].box.max.x, 2.0f);
    EXPECT_EQ(g.parts[0].box.max.y, 2.0f);
    EXPECT_EQ(g.parts[0].centre.x, 1.0f);
    EXPECT_EQ(g.parts[0].centre.y, 1.0f);
    // The box from (0, 0, 0) to (2, 2, 0) has its centre at (1, 1, 0), and its corners lie sqrt(1
    // + 1) away.
    EXPECT_FLOAT_EQ(g.parts[0].radius, std::sqrt(2.0f));
    EXPECT_EQ(g.parts[1].centre.x, 0.0f);  // no indices: nothing to bound
    EXPECT_EQ(g.parts[1].radius, 0.0f);

    g.parts[0].centre = {};
    g.parts[1].centre = {5, 5, 5};
    // With base 2 the index 1 means vertex 3, at (9, 9, 9). Leaving out the base would give vertex
    // 1 and a Z of 0.
    g.parts[1].list.baseVertex = 2;
    g.parts[1].list.indices = {1};
    EXPECT_EQ(qv_Model_RecomputePartCentres(model.get()), 0);
    EXPECT_EQ(g.parts[0].centre.x, 1.0f);
    EXPECT_EQ(g.parts[1].centre.z, 9.0f);

    // No model gives 72, and geometry without positions 77. Both are found before anything is
    // written, so the old centre is still there afterwards.
    EXPECT_EQ(qv_Model_ComputePartBounds(nullptr), 72);
    g.positions.clear();
    EXPECT_EQ(qv_Model_RecomputePartCentres(model.get()), 77);
    EXPECT_EQ(qv_Model_ComputePartBounds(model.get()), 77);
    EXPECT_EQ(g.parts[1].centre.z, 9.0f);  // unchanged
}

// The expected values are folded by hand. The start is the vertex count, the two arguments add the
// faces and the rotation, and the call clears the busy flag that was set beforehand.
TEST(GeometryChecksum, FoldsCountsPositionsAndFacesAsStored) {
    ModelPtr model(qv_modelfile_test::RenderQuad("tri", nullptr));
    QV::ModelGeometry& g = *model->geometry;
    g.positions = {{1, 0, 0}, {0, 2, 0}, {0, 0, -3}};
    g.faces = {{{0, 1, 2}, 0, 0}};
    g.flags |= QV::kModelGeometry_Busy;
    const std::uint32_t bits[3] = {std::bit_cast<std::uint32_t>(1.0f), std::bit_cast<std::uint32_t>(2.0f),
                                   std::bit_cast<std::uint32_t>(-3.0f)};
    const std::uint32_t zero = std::bit_cast<std::uint32_t>(0.0f);

    // Without rotation the order does not matter: the count 3 and the bit patterns of the
    // coordinates are combined by exclusive or. Zeros have no bits set and change nothing.
    std::uint32_t plain = 3;
    for (std::uint32_t b : bits) plain ^= b ^ zero ^ zero;
    EXPECT_EQ(qv_Model_ComputeGeometrySignature(model.get(), false, false), plain);
    EXPECT_FALSE(g.flags & QV::kModelGeometry_Busy);

    std::uint32_t rotated = 3;
    // With rotation the value turns by one bit after each position, so the same positions in
    // another order give another signature.
    for (std::uint32_t b : bits) rotated = std::rotl(rotated ^ b, 1);
    // The corners are pushed in from the last to the first, 8 bits apart: (0, 1, 2) gives
    // 0x020100. The face count 1 goes in once, before the first face.
    const std::uint32_t faceWord = (((2u << 8) ^ 1u) << 8) ^ 0u;
    const std::uint32_t withFaces = std::rotl((rotated ^ 1u) ^ faceWord, 1);
    EXPECT_EQ(qv_Model_ComputeGeometrySignature(model.get(), true, true), withFaces);

    g.positions.clear();  // no position stream: counts only
    EXPECT_EQ(qv_Model_ComputeGeometrySignature(model.get(), true, false), (0u ^ 1u) ^ faceWord);
}

// A skinned quad whose skeleton is a chain of count bones, written as a model file.
std::vector<std::uint8_t> SkinnedImage(int count) {
    // Bone i has bone i - 1 as parent and bone i + 1 as first child, and the last has none. The
    // length is the only thing that varies, so a test can choose it to fall inside or outside what
    // the file format can address.
    ModelPtr model(qv_modelfile_test::RenderQuad("skinned", nullptr));
    model->modelFlags |= QV::kModelFlag_Skinned;
    auto skeleton = std::make_unique<QV::ModelSkeleton>();
    skeleton->slotsPerVertex = 1;
    skeleton->bones.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        QV::ModelSkeletonBone& bone = skeleton->bones[static_cast<std::size_t>(i)];
        bone = QV::ModelSkeletonBone{};
        std::snprintf(bone.name, sizeof bone.name, "link%d", i);
        bone.parent = static_cast<std::int8_t>(i - 1);
        bone.firstChild = static_cast<std::int8_t>(i + 1 < count ? i + 1 : -1);
        bone.nextSibling = -1;
        // The bone was cleared first; a fourth component of 1 with zeros before it is the rotation
        // that turns nothing.
        bone.rotation[3] = 1.0f;
    }
    // Each vertex has one influence, on the root with full weight, so the first-influence list is
    // simply 0 to 3.
    skeleton->vertexInfluenceCounts = {1, 1, 1, 1};
    skeleton->vertexFirstInfluence = {0, 1, 2, 3};
    skeleton->influenceBones = {0, 0, 0, 0};
    skeleton->influenceWeights = {1, 1, 1, 1};
    model->geometry->skeleton = std::move(skeleton);
    std::vector<std::uint8_t> image;
    qv_Model_Write(model.get(), image, false, true);
    return image;
}

// Reading a skeleton registers its bone names in a global table, and the slot is the handle to
// that entry. The state is reset at both ends so that neither earlier nor later tests share
// entries with this one.
TEST(SkeletonRead, ReadSkeletonsInternTheirBonesAndLongOnesAreRefused) {
    qv_Content_ResetState();
    const std::vector<std::uint8_t> image = SkinnedImage(3);
    ModelPtr model(qv_Model_ReadFromMemory("skinned.MDL", image.data(), image.size(), 0, nullptr));
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->geometry, nullptr);
    ASSERT_NE(model->geometry->skeleton, nullptr);
    const int slot = model->geometry->skeleton->boneMapSlot;
    ASSERT_GE(slot, 0);
    EXPECT_STREQ(qv_Skeleton_GetBoneSetName(slot, 2), "link2");

    // Hierarchy links are signed bytes: a skeleton of 128 bones cannot be addressed and is refused.
    const std::vector<std::uint8_t> tooLong = SkinnedImage(128);
    ModelPtr refused(qv_Model_ReadFromMemory("long.MDL", tooLong.data(), tooLong.size(), 0, nullptr));
    ASSERT_NE(refused, nullptr);  // the placeholder
    // Either form of refusal is accepted: no geometry at all, or geometry without a skeleton. The
    // pointer itself must not be null, so callers can go on.
    EXPECT_TRUE(!refused->geometry || !refused->geometry->skeleton);
    qv_Content_ResetState();
}

}  // namespace qv_geometrycopy_test

// Loading models by name while another load of the same file runs, saving the models of a hierarchy,
// resaving, and the "MODL" chunk reader.
using QV::Material;
using QV::Model;

namespace qv_modelload_test {

// A folder with one saved model "crate.MDL" whose part names a material, and the content system on.
class ModelLoad : public testing::Test {
protected:
    // The model is saved while the content system is already on, but the folder is added after the
    // save, so the file is there when the folder is entered. Init with 0 starts the system without
    // the threads the asynchronous test asks for.
    void SetUp() override {
        qv_File_Init();
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        Material* paint = new Material("paint");
        Model* source = qv_modelfile_test::RenderQuad("crate", paint);
        // The quad's part has its own reference on the material, so the test's can be dropped
        // before saving.
        paint->Release();
        ASSERT_EQ(qv_Model_Save(source, (dir / "crate").c_str(), false, true), 0);
        source->Release();
        ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0);
    }
    void TearDown() override {
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    qv_files_test::TempFolder dir;
    const std::string path = "crate";
};

// Two threads ask for one file. Holding the first inside the read makes sure that its model is not
// yet registered when the second starts, so sharing has to work through the load in progress.
TEST_F(ModelLoad, ASecondLoadOfTheSameFileSharesTheFirstLoadsModel) {
    // The first load stops inside the reader (at its material look-up) until the second has started.
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false, release = false;
    QV::ModelContext holding;
    // The look-up runs on the loading thread in the middle of the read, which makes it a
    // convenient place to stop. The wait gives up the mutex, so the test thread can set the
    // release flag; returning false leaves the material to the rest of the look-up.
    holding.materialLookup = [&](const char*, Material**) {
        std::unique_lock<std::mutex> hold(lock);
        inside = true;
        changed.notify_all();
        changed.wait(hold, [&] { return release; });
        return false;
    };
    Model* first = nullptr;
    std::thread loader([&] { first = qv_Model_Load(path.c_str(), &holding); });
    {
        std::unique_lock<std::mutex> hold(lock);
        // The second thread is started only when the first is known to be inside the reader.
        changed.wait(hold, [&] { return inside; });
    }
    Model* second = nullptr;
    std::thread follower([&] { second = qv_Model_Load(path.c_str(), nullptr); });
    {
        std::lock_guard<std::mutex> hold(lock);
        release = true;
    }
    changed.notify_all();
    // Both pointers are written by the threads, so they may be read only after the joins.
    loader.join();
    follower.join();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->GetRefCount(), 2) << "each load holds a reference of its own";
    first->Release();
    second->Release();
}

// Marking the model after it has been shared affects the loads that follow. The next one gets a
// model of its own with the same name, and the first keeps its reference count to itself.
TEST_F(ModelLoad, AModelThatIsNeverSharedIsCopiedForTheNextLoad) {
    Model* first = qv_Model_Load(path.c_str(), nullptr);
    ASSERT_NE(first, nullptr);
    Model* shared = qv_Model_Load(path.c_str(), nullptr);
    EXPECT_EQ(shared, first);
    EXPECT_EQ(first->GetRefCount(), 2) << "a shared load hands out one more reference";
    shared->Release();
    first->modelFlags |= QV::kModelFlag_NotShared;
    Model* second = qv_Model_Load(path.c_str(), nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_STREQ(second->name, "crate");
    first->Release();
    second->Release();
}

TEST_F(ModelLoad, ALoadOfItsOwnFileFromInsideTheReadFailsInsteadOfWaitingForItself) {
    // The start value is neither null nor a real model. If the look-up never ran, the pointer
    // would still hold it and the comparison with null would fail.
    Model* inner = reinterpret_cast<Model*>(1);
    QV::ModelContext reentrant;
    reentrant.materialLookup = [&](const char*, Material**) {
        // This load is for the file its own thread is reading. Waiting for that read would never
        // end, so it has to come back with null.
        inner = qv_Model_Load(path.c_str(), nullptr);
        return false;
    };
    Model* outer = qv_Model_Load(path.c_str(), &reentrant);
    EXPECT_EQ(inner, nullptr);
    ASSERT_NE(outer, nullptr) << "the outer load goes on";
    outer->Release();
}

// The name hook comes before the registry and the file. Its true result ends the load with the
// model it put in the out pointer, even though a file of that name exists.
TEST_F(ModelLoad, AFindCallbackEndsTheLoadBeforeTheFileIsOpened) {
    static Model* supplied = nullptr;
    supplied = qv_Model_Create(0, 0, nullptr, "supplied", 0);
    QV::ModelContext finder;
    // The assignment and the result share one return statement: the comma expression stores the
    // model and then gives true.
    finder.modelNameHook = [](const char*, Model** out) { return *out = supplied, true; };
    finder.materialLookup = [](const char*, Material**) -> bool { ADD_FAILURE() << "the file was read"; return false; };
    EXPECT_EQ(qv_Model_Load(path.c_str(), &finder), supplied);
    // One release is enough, so the load passed the hook's reference on and added none.
    supplied->Release();
}

TEST_F(ModelLoad, ResavingWritesTheModelBackUnderItsName) {
    // Outside the content system a name is a path, and the model is written back where it was read.
    qv_Content_SetEnabled(false);
    // Resaving loads and then writes, so a name without a file gives false and creates nothing.
    EXPECT_FALSE(qv_Model_Resave((dir / "absent").c_str()));
    EXPECT_TRUE(qv_Model_Resave((dir / "crate").c_str()));
    Model* again = qv_Model_Load((dir / "crate").c_str(), nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->geometry->VertexCount(), 4u);
    again->Release();
}

// A face without a material is saved with the one its lump wears. For that the material is put on
// the bare faces during the save and removed afterwards, and the model in memory must end up as it
// began.
TEST(ModelSave, AHierarchySavesEachNamedModelWithTheLumpsMaterialLentToBareFaces) {
    qv_File_Init();
    qv_files_test::TempFolder dir;
    Material* lent = new Material("lent");
    QV::Lump root("root");
    auto* holder = new QV::Lump("holder");
    root.AppendChild(holder);
    holder->SetMaterial(lent);
    Model* box = qv_Model_CreateBox("boxy", {{0, 0, 0}, {1, 1, 1}}, 0, nullptr);
    holder->SetObject(box);
    // The holder keeps the box alive, so the plain pointer can be used until the hierarchy goes.
    box->Release();
    ASSERT_EQ(qv_Model_SaveLumpTree(&root, dir.Path().c_str(), true, false), 0);
    EXPECT_TRUE(qv_files_test::Exists(dir / "boxy.MDL"));
    EXPECT_EQ(box->appData->faces[0].material, nullptr) << "the lent material is taken back";
    EXPECT_FALSE(qv_Model_UsesMaterial(box, lent));
    // A face that wore the lump's material of its own keeps it after the save.
    box->appData->faces[1].material = lent;
    // Taking back the loan must not go by comparing materials: face 1 wears the same one by right
    // and keeps it, while face 0 had none and returns to none.
    ASSERT_EQ(qv_Model_SaveLumpTree(&root, dir.Path().c_str(), true, false), 0);
    EXPECT_EQ(box->appData->faces[1].material, lent);
    EXPECT_EQ(box->appData->faces[0].material, nullptr);
    // The pointer was put there without taking a reference, so it is cleared again before the
    // model is destroyed.
    box->appData->faces[1].material = nullptr;

    // The name in the file's bytes proves that the loan was in force while the faces were written.
    const std::string text = qv_files_test::ReadBytes(dir / "boxy.MDL");
    EXPECT_NE(text.find("lent"), std::string::npos) << "the faces were saved with the lump's material";

    // A folder of 512 characters leaves no room for the file name. The call reports 30; a
    // shortened path would have written to another place.
    const std::string longFolder(512, 'a');
    EXPECT_EQ(qv_Model_SaveLumpTree(&root, longFolder.c_str(), true, false), 30) << "refused, never cut";
    // The lump's hold on the material is ended before the test gives up the last reference of its
    // own.
    holder->SetMaterial(nullptr);
    lent->Release();
}

// The body of a "MODL" chunk as it follows the tag.
std::vector<std::uint8_t> ChunkOf(std::uint32_t length, const std::string& name) {
    // The length is written little-endian and is separate from the name, so a test can state one
    // that does not match. Zeros fill up to a multiple of 4: a 5-letter name gives 4 + 5 + 3 = 12
    // bytes.
    std::vector<std::uint8_t> bytes = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                                       static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
    bytes.insert(bytes.end(), name.begin(), name.end());
    while (bytes.size() % 4) bytes.push_back(0);
    return bytes;
}

// The callback sees the joined path before the file is looked for, so each call shows how the
// chunk was understood even though no such model exists.
TEST(ModelChunk, TheChunkNamesTheModelAndTheCallbackSeesItFirst) {
    static std::vector<std::string> seen;
    seen.clear();
    QV::LumpContext context;
    context.perLumpCallback = [](QV::Lump*, const char* full, const char* name, QV::LumpContext&) { seen.push_back(std::string(full) + "|" + name); };
    qv_files_test::LogCapture log;

    const std::vector<std::uint8_t> named = ChunkOf(5, "abcde");
    QV::ByteCursor cursor(named.data(), named.data() + named.size());
    EXPECT_EQ(qv_Model_ReadChunk(cursor, "folder\\", nullptr, 0x400, context), nullptr) << "no such model";
    // The cursor has to end after the padding as well; otherwise the next chunk of the file would
    // be read from the wrong place.
    EXPECT_EQ(cursor.Left(), 0u) << "the name and its padding were read";
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "folder\\abcde|abcde");

    const std::string longFolder(300, 'f');
    QV::ByteCursor again(named.data(), named.data() + named.size());
    qv_Model_ReadChunk(again, longFolder.c_str(), nullptr, 0x400, context);
    // The limit applies to the folder alone: the 5-letter name is still added in full after 255
    // characters of the folder.
    EXPECT_EQ(seen.back(), std::string(255, 'f') + "abcde|abcde") << "the folder is cut at 255 characters";

    std::vector<std::uint8_t> fixed(32, 0);
    std::memcpy(fixed.data(), "oldname", 7);
    QV::ByteCursor old(fixed.data(), fixed.data() + fixed.size());
    // Version 0x3FF is the last before the counted form. No length is read, and the 32 bytes are
    // used up whatever the name's length.
    qv_Model_ReadChunk(old, "", nullptr, 0x3FF, context);
    EXPECT_EQ(seen.back(), "oldname|oldname") << "before 0x400 the name is a fixed 32-byte field";
    EXPECT_EQ(old.Left(), 0u);

    const std::size_t calls = seen.size();
    // A name of 255 characters is refused although all its bytes are there. The chunk after it
    // states 40 but has only 8 bytes left after its length word.
    const std::vector<std::uint8_t> tooLong = ChunkOf(255, std::string(255, 'n'));
    QV::ByteCursor refused(tooLong.data(), tooLong.data() + tooLong.size());
    EXPECT_EQ(qv_Model_ReadChunk(refused, "", nullptr, 0x400, context), nullptr);
    const std::vector<std::uint8_t> truncated = ChunkOf(40, "short");
    QV::ByteCursor cut(truncated.data(), truncated.data() + truncated.size());
    EXPECT_EQ(qv_Model_ReadChunk(cut, "", nullptr, 0x400, context), nullptr);
    // The unchanged number of calls shows that both chunks were turned down before the callback,
    // so no name reached it.
    EXPECT_EQ(seen.size(), calls) << "malformed chunks load nothing";
}

// A skin chunk has the same body as a model chunk. The difference is the object it makes: an
// instance that points at the mesh found by name.
TEST_F(ModelLoad, ASkinChunkBindsANewSkinnedModelToTheLoadedMesh) {
    qv_GraphicsData_Startup();
    QV::LumpContext context;
    const std::vector<std::uint8_t> chunk = ChunkOf(5, "crate");
    QV::ByteCursor cursor(chunk.data(), chunk.data() + chunk.size());
    // Read the way object files read it: through the reader registered for the save type.
    const qvLumpObjectResult read = AllocateUsingSaveType(cursor, "", qv_SaveType("SKIN"), nullptr, 0x400, context);
    ASSERT_NE(read.object, nullptr);
    QV::SkinnedModel* skinned = read.object->AsSkinnedModel();
    ASSERT_NE(skinned, nullptr);
    ASSERT_NE(skinned->mesh, nullptr);
    EXPECT_STREQ(skinned->mesh->name, "crate");
    // The count of 1 means that the loader's reference was moved into the instance; a second one
    // would keep the mesh loaded after the instance is gone.
    EXPECT_EQ(skinned->mesh->GetRefCount(), 1) << "the instance holds the only reference";
    EXPECT_EQ(skinned->frame, -1);
    skinned->Release();

    // The number of loaded models is taken before the failing read and compared after it, to show
    // that the attempt registers nothing.
    const std::size_t before = qv_Model_GetLoadedCount();
    const std::vector<std::uint8_t> absent = ChunkOf(6, "absent");
    QV::ByteCursor missing(absent.data(), absent.data() + absent.size());
    qv_files_test::LogCapture log;
    EXPECT_EQ(qv_SkinnedModel_ReadChunk(missing, "", nullptr, 0x400, context), nullptr);
    EXPECT_EQ(qv_Model_GetLoadedCount(), before) << "nothing is left behind";
}

}  // namespace qv_modelload_test

// Model vertex packing and render buffers: every field encoding of the packed layout, blend-byte
// quantisation, the GPU vertex and index ranges on the headless device (their bytes read back), index
// lists built from strips with the 16-bit limit, and the callers that rebuild buffers through the render
// hooks (model files, committed edits, body-part boxes of a skinned mesh).
namespace qv_renderbuffers_test {

using QV::Model;
using QV::ModelGeometry;

// One vertex of the format, packed.
std::vector<std::uint8_t> PackOne(ModelGeometry& g, std::uint32_t format) {
    // The buffer starts as 0xEE, so bytes that the packer leaves alone can be told from bytes it
    // wrote. It is one stride long, and the packer must report just that many bytes.
    g.vertexFormat = format;
    std::vector<std::uint8_t> out(qv_VertexFormat_GetStride(format), 0xEE);
    EXPECT_EQ(qv_Model_WritePackedVertices(out.data(), g, 1), out.size());
    return out;
}

// A field may start at any byte offset, so the value is copied out and not read through a cast
// pointer, which could be misaligned.
std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

float FloatAt(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    float value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// The bytes of a pooled range as the headless device holds them.
std::vector<std::uint8_t> RangeBytes(const QV::Graphics::GpuBufferSlice& range) {
    // The slice gives an offset into a larger shared buffer, so the range has to be cut out before
    // it is compared.
    const std::vector<std::uint8_t>& all = range.buffer->GetBytes();
    return {all.begin() + range.offset, all.begin() + range.offset + range.Bytes()};
}

// A skeleton of one bone for the quad; vertex v has the influences given (bone, weight).
void AddSkeleton(Model* model, const std::vector<std::vector<std::pair<std::uint16_t, float>>>& influences) {
    // Each vertex's influences are added at the end of the flat lists, and its first index is the
    // list length before that. Lists of 3, 0 and 1 entries start at 0, 3 and 3. Bone numbers are
    // not checked against the single bone.
    auto skeleton = std::make_unique<QV::ModelSkeleton>();
    skeleton->slotsPerVertex = 4;
    skeleton->bones.resize(1);
    std::strcpy(skeleton->bones[0].name, "Root");
    skeleton->bones[0].parent = skeleton->bones[0].firstChild = skeleton->bones[0].nextSibling = -1;
    skeleton->bones[0].rotation[3] = 1.0f;
    for (const auto& list : influences) {
        skeleton->vertexInfluenceCounts.push_back(static_cast<std::int16_t>(list.size()));
        skeleton->vertexFirstInfluence.push_back(static_cast<std::uint32_t>(skeleton->influenceBones.size()));
        for (const auto& [bone, weight] : list) {
            skeleton->influenceBones.push_back(bone);
            skeleton->influenceWeights.push_back(weight);
        }
    }
    model->geometry->skeleton = std::move(skeleton);
}

// The render-buffer steps installed in the model code's hooks for one test.
class InstalledHooks {
public:
    // The hooks are global, so their removal is tied to the scope: it also happens when a failed
    // ASSERT leaves the test early. Copying is ruled out because a copy's destructor would remove
    // the hooks too soon.
    InstalledHooks() { qv_ModelRenderBuffers_Install(); }
    ~InstalledHooks() { qv_ModelRenderBuffers_Uninstall(); }
    InstalledHooks(const InstalledHooks&) = delete;
    InstalledHooks& operator=(const InstalledHooks&) = delete;
};

int g_progressBegin = 0;
int g_progressSteps = 0;

}  // namespace qv_renderbuffers_test

using namespace qv_renderbuffers_test;

// One vertex is packed with a few format bits at a time, so each encoding starts at a known
// offset. 0x80 asks for the normal and 0x180 for the whole frame; 0x200 and 0x400 choose the two
// compact forms.
TEST(ModelPacking, EachFieldEncodesAsTheLayoutSays) {
    ModelGeometry g;
    g.positions = {{1, 2, 3}};
    g.normals = {{0, 1, 0}};
    g.tangents = {{1, 0, 0}};
    g.binormals = {{0, 0, -1}};
    g.uv0 = {{0.5f, 1.0f}};

    std::vector<std::uint8_t> b = PackOne(g, 0x80 | 0x200);
    // Each component becomes n x 127 + 127, so 0 gives 127 and 1 gives 254. The fourth byte takes
    // the value for 0.
    EXPECT_EQ(b, (std::vector<std::uint8_t>{127, 254, 127, 127})) << "normal as four bytes";

    g.normals = {{1, -1, 0.5f}};
    b = PackOne(g, 0x80 | 0x400);
    const std::uint32_t word = U32At(b, 0);
    // X and Y take 11 bits each and Z the upper 10. 1 becomes 1023, -1 becomes 2048 - 1023 =
    // 0x401, and 0.5 x 511 is cut to 255.
    EXPECT_EQ(word & 0x7FF, 1023u);
    EXPECT_EQ((word >> 11) & 0x7FF, 0x401u) << "-1023 in 11 bits";
    EXPECT_EQ(word >> 22, 255u);

    g.normals = {{0, 1, 0}};
    b = PackOne(g, 0x180 | 0x200);
    // The sign tells whether normal x tangent points along the binormal. (0, 1, 0) x (1, 0, 0) is
    // (0, 0, -1), which equals the binormal given, so it is +1; the binormal reversed below gives
    // -1.
    EXPECT_EQ(b[7], 254) << "handedness +1 in the tangent's w";
    g.binormals = {{0, 0, 1}};
    b = PackOne(g, 0x180 | 0x200);
    EXPECT_EQ(b[7], 0) << "handedness -1";
    b = PackOne(g, 0x180);
    ASSERT_EQ(b.size(), 28u) << "frame 3 as floats: normal, tangent and handedness";
    EXPECT_EQ(FloatAt(b, 12), 1.0f);
    EXPECT_EQ(FloatAt(b, 24), -1.0f);

    g.colours = {0xFF102030u};
    b = PackOne(g, 0x800);
    // The stored colour is 0xFF102030, and its bytes come out as 10, 20, 30, FF: red and blue have
    // changed places compared with the word in memory.
    EXPECT_EQ(b, (std::vector<std::uint8_t>{0x10, 0x20, 0x30, 0xFF}));
    b = PackOne(g, 0x1000);
    // A colour stream that is named but absent is written as white. Other absent streams leave
    // their bytes alone, as the end of this test shows.
    EXPECT_EQ(U32At(b, 4), 0xFFFFFFFFu) << "the second colour stream is missing";

    b = PackOne(g, 0x2000 | 0x20000);
    // The first coordinate takes the low half of the word: 0.5 is 0x3800 and 1.0 is 0x3C00.
    EXPECT_EQ(U32At(b, 0), 0x3C003800u) << "halves 0x3800 and 0x3C00";
    b = PackOne(g, 0x4 | 0x2000);
    EXPECT_EQ(FloatAt(b, 0), 1.0f);
    EXPECT_EQ(FloatAt(b, 8), 3.0f);
    EXPECT_EQ(FloatAt(b, 12), 0.5f);
    EXPECT_EQ(FloatAt(b, 16), 1.0f);

    // Blend data sits between positions and the frame; blend 3 leaves its fourth bytes alone.
    g.blendIndices = {7, 8, 9, 10};
    g.blendWeights = {100, 80, 75, 0};
    b = PackOne(g, 0x4 | 0x30);
    // The position takes 12 bytes, the weights follow and then the indices. With blend 1 the index
    // is alone with three FF bytes, and with blend 2 two weights and two indices share one word.
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 12, b.end()), (std::vector<std::uint8_t>{100, 80, 75, 0xEE, 7, 8, 9, 0xEE}));
    b = PackOne(g, 0x10);
    EXPECT_EQ(b, (std::vector<std::uint8_t>{7, 0xFF, 0xFF, 0xFF}));
    b = PackOne(g, 0x20);
    EXPECT_EQ(b, (std::vector<std::uint8_t>{100, 80, 7, 8}));

    // A stream the geometry lacks leaves its slot as it was, at its full size.
    ModelGeometry bare;
    bare.colours = {0x11223344u};
    b = PackOne(bare, 0x4 | 0x80 | 0x800);
    // 12 for the position, 12 for the normal and 4 for the colour make 28. The colour keeps its
    // place at 24, so one absent stream does not move the others.
    EXPECT_EQ(b.size(), 28u);
    EXPECT_EQ(b[0], 0xEE);
    EXPECT_EQ(b[12], 0xEE);
    EXPECT_EQ(U32At(b, 24), 0x11443322u);
}

// The format asks for more streams than the geometry has, with one gap in each kind. Offsets must
// follow the format alone, so a gap never shifts what comes after it.
TEST(ModelPacking, EveryStreamTheFormatNamesIsWrittenInItsPlace) {
    ModelGeometry g;
    g.positions = {{1, 2, 3}};
    g.morePositions[0] = {{4, 5, 6}};  // the third position stream is missing
    g.colours = {0xFF102030u};
    g.moreColours[0] = {0x80AABBCCu};  // the third colour stream is missing
    g.uv0 = {{0.5f, 1.0f}};
    g.uv1 = {{1.5f, 2.0f}};
    // Entry i holds set i + 2, as sets 0 and 1 have streams of their own. The last entry is left
    // out on purpose, which makes set 14 the absent one.
    for (std::size_t i = 0; i + 1 < g.moreTexCoords.size(); ++i) g.moreTexCoords[i] = {{static_cast<float>(i + 2), -1.0f}};
    // Three positions, three colours, fifteen sets: 36 + 12 + 120 bytes.
    const std::uint32_t format = 0xC | 0x1800 | (15u << 13);
    std::vector<std::uint8_t> b = PackOne(g, format);
    ASSERT_EQ(b.size(), 168u);
    EXPECT_EQ(FloatAt(b, 12), 4.0f);
    EXPECT_EQ(FloatAt(b, 20), 6.0f);
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 24, b.begin() + 36), std::vector<std::uint8_t>(12, 0xEE))
        << "a missing position stream leaves its slot";
    EXPECT_EQ(U32At(b, 36), 0xFF302010u);
    EXPECT_EQ(U32At(b, 40), 0x80CCBBAAu) << "the second colour stream, red and blue exchanged";
    EXPECT_EQ(U32At(b, 44), 0xFFFFFFFFu) << "a missing colour stream";
    EXPECT_EQ(FloatAt(b, 48 + 8), 1.5f) << "set 1";
    for (std::uint32_t s = 2; s < 14; ++s) {
        EXPECT_EQ(FloatAt(b, 48 + 8 * s), static_cast<float>(s)) << "set " << s;
        EXPECT_EQ(FloatAt(b, 48 + 8 * s + 4), -1.0f) << "set " << s;
    }
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 160, b.end()), std::vector<std::uint8_t>(8, 0xEE)) << "set 14 is missing";

    b = PackOne(g, 0x4 | (15u << 13) | 0x20000);
    // 12 bytes of position and 15 sets of 4 bytes as halves give 72. Set 2 starts at 12 + 8 and
    // holds 2 (0x4000) in the low half and -1 (0xBC00) in the high half.
    ASSERT_EQ(b.size(), 72u);
    EXPECT_EQ(U32At(b, 12 + 4 * 2), (std::uint32_t{0xBC00u} << 16) | 0x4000u) << "set 2 as halves (2, -1)";

    // Extra fields are counted in the stride, sit after the rest and are never written.
    g.vertexFormat = 0x2 | 0x4 | 0x800;
    std::vector<std::uint8_t> two(2 * qv_VertexFormat_GetStride(g.vertexFormat), 0xEE);
    // A vertex is 12 + 4 bytes plus 24 for the two extra fields, 40 in all. The result counts up
    // to the last byte the layout writes, so the extra fields of the last vertex are not in it.
    ASSERT_EQ(two.size(), 80u);
    g.positions.push_back({7, 8, 9});
    EXPECT_EQ(qv_Model_WritePackedVertices(two.data(), g, 2), 80u - 24u) << "the layout ends at the last vertex's colour";
    EXPECT_EQ(FloatAt(two, 40), 7.0f) << "each vertex one stride long";
    EXPECT_EQ(std::vector<std::uint8_t>(two.begin() + 16, two.begin() + 40), std::vector<std::uint8_t>(24, 0xEE));
    EXPECT_EQ(qv_Model_WritePackedVertices(two.data(), g, 0), 0u);
}

// The bytes after the first are the weight times 255, cut to an integer; the first takes what is
// left to 255. For 0.5, 0.3 and 0.2 that gives 76 and 51, and then 255 - 127 = 128.
TEST(ModelPacking, BlendWeightsQuantiseToBytesThatAddUpTo255) {
    Model* model = qv_modelfile_test::RenderQuad("blend", nullptr);
    AddSkeleton(model, {{{3, 0.5f}, {1, 0.3f}, {0x102, 0.2f}}, {}, {{2, 1.0f}}, {{1, 0.2f}, {2, 0.2f}, {3, 0.2f}, {4, 0.2f}, {5, 0.2f}}});
    qv_Model_QuantiseBlendWeights(model);
    const ModelGeometry& g = *model->geometry;
    EXPECT_EQ(std::vector<std::uint8_t>(g.blendWeights.begin(), g.blendWeights.begin() + 4), (std::vector<std::uint8_t>{128, 76, 51, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(g.blendIndices.begin(), g.blendIndices.begin() + 4), (std::vector<std::uint8_t>{3, 1, 2, 0}))
        << "the low byte of each bone";
    // A vertex without influences gets the full weight on bone 0, so its bytes add up to 255 like
    // the others.
    EXPECT_EQ(std::vector<std::uint8_t>(g.blendWeights.begin() + 4, g.blendWeights.begin() + 8), (std::vector<std::uint8_t>{255, 0, 0, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(g.blendIndices.begin() + 4, g.blendIndices.begin() + 8), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(g.blendWeights[8], 255);
    // Four of the five influences fit. Three of them give 51 each, and the first gets 255 - 153 =
    // 102, which includes the share of the one left out.
    EXPECT_EQ(std::vector<std::uint8_t>(g.blendWeights.begin() + 12, g.blendWeights.end()), (std::vector<std::uint8_t>{102, 51, 51, 51}))
        << "only four influences count; the first absorbs the rest";

    // Influence counts that run past the skeleton's lists read nothing beyond them.
    model->geometry->skeleton->vertexInfluenceCounts[2] = 30;
    model->geometry->skeleton->vertexFirstInfluence[2] = 100;
    qv_Model_QuantiseBlendWeights(model);
    // With a first index of 100 no influence can be read, and the vertex is treated like one that
    // has none.
    EXPECT_EQ(std::vector<std::uint8_t>(g.blendWeights.begin() + 8, g.blendWeights.begin() + 12), (std::vector<std::uint8_t>{255, 0, 0, 0}));
    model->Release();
}

// A model file's skin weights are whatever its bytes say: one that is no number, or so large that no
// integer holds its byte's product, weighs nothing (the first influence then takes the whole 255) rather
// than being converted out of range; a weight in range keeps its byte. (fuzz/regressions/model_file holds
// two such files for the model file's fuzz target.)
TEST(ModelFileRead, ASkinWeightThatIsNoNumberOrOutOfRangeWeighsNothing) {
    struct Case {
        const char* what;
        float weight;
    } const cases[] = {{"no number", std::nanf("")},
                       {"1e35", 1e35f},
                       {"-1e35", -1e35f},
                       {"infinite", std::numeric_limits<float>::infinity()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Model* source = qv_modelfile_test::RenderQuad("skin", nullptr);
        source->modelFlags |= QV::kModelFlag_Skinned;
        // The third vertex puts the odd weight beside one of 0.5. That one gives 127, and the
        // first, which counts as nothing, still takes the remaining 128.
        AddSkeleton(source, {{{0, c.weight}}, {{0, 1.0f}}, {{0, c.weight}, {0, 0.5f}}, {{0, 1.0f}}});
        std::vector<std::uint8_t> image;
        qv_Model_Write(source, image, false, true);
        source->Release();
        Model* read = qv_Model_ReadFromMemory("skin.MDL", image.data(), image.size(), 0, nullptr);
        ASSERT_NE(read, nullptr);
        ASSERT_NE(read->geometry, nullptr);
        // The weight bytes are made while the file is read, so the check covers the whole way from
        // the stored number to the stream.
        const std::vector<std::uint8_t>& w = read->geometry->blendWeights;
        ASSERT_GE(w.size(), 16u);
        EXPECT_EQ(std::vector<std::uint8_t>(w.begin(), w.begin() + 4), (std::vector<std::uint8_t>{255, 0, 0, 0}));
        EXPECT_EQ(std::vector<std::uint8_t>(w.begin() + 8, w.begin() + 12), (std::vector<std::uint8_t>{128, 127, 0, 0}))
            << "the weight in range keeps its byte";
        read->Release();
    }
}

// The part gets a strip besides its list, so both index ranges are made. They are stored as the
// part has them: the strip's base of 1 is not added to its indices.
TEST(ModelRenderBuffers, TheVertexAndIndexRangesHoldThePackedVerticesAndTheParts) {
    qv_device_test::HeadlessSystem system;
    Model* model = qv_modelfile_test::RenderQuad("quad", nullptr);
    ModelGeometry& g = *model->geometry;
    g.parts[0].strip.baseVertex = 1;
    g.parts[0].strip.indices = {0, 1, 2};
    qv_Model_UpdateVertexFormat(g);
    EXPECT_EQ(g.parts[0].vertexFormat, g.vertexFormat);
    EXPECT_EQ(g.parts[0].vertexStride, qv_VertexFormat_GetStride(g.vertexFormat));
    ASSERT_TRUE(qv_Model_CreateVertexBuffer(model));

    ASSERT_FALSE(g.vertexBuffer.IsEmpty());
    EXPECT_EQ(g.vertexBuffer.handle.vertexFormat, g.vertexFormat);
    std::vector<std::uint8_t> expected(g.vertexStride * 4, 0);
    qv_Model_WritePackedVertices(expected.data(), g, 4);
    EXPECT_EQ(RangeBytes(g.vertexBuffer.handle), expected);
    ASSERT_FALSE(g.parts[0].renderItem.second.IsEmpty());
    // Indices are 16 bits, low byte first, so the list 0, 2, 1, 1, 2, 3 takes 12 bytes and the
    // strip 6. The byte total is the vertex range plus these two.
    EXPECT_EQ(RangeBytes(g.parts[0].renderItem.second.slice), (std::vector<std::uint8_t>{0, 0, 2, 0, 1, 0, 1, 0, 2, 0, 3, 0}));
    EXPECT_EQ(RangeBytes(g.parts[0].renderItem.first.slice), (std::vector<std::uint8_t>{0, 0, 1, 0, 2, 0}));
    EXPECT_EQ(g.gpuBytes, g.vertexStride * 4 + 12 + 6);

    // A second build returns the first ranges: the pools hold only the new ones.
    ASSERT_TRUE(qv_Model_CreateVertexBuffer(model));
    // The total has to be the same as after the first build. If the old ranges were not subtracted
    // and returned, it would double here.
    EXPECT_EQ(g.gpuBytes, g.vertexStride * 4 + 12 + 6);
    qv_Model_FreeRenderBuffers(&g);
    EXPECT_TRUE(g.vertexBuffer.IsEmpty());
    EXPECT_TRUE(g.parts[0].renderItem.second.IsEmpty());
    EXPECT_EQ(g.gpuBytes, 0u);
    {
        // The pool is shared with the device, so its blocks are looked at under its lock. The
        // inner scope lets the lock go before the next build needs the pool.
        qvLockGuard<qvMutex> guard(system.Device()->GetVertexPool().lock);
        EXPECT_TRUE(system.Device()->GetVertexPool().blocks.empty());
    }

    // Rebuilt, then released with the model: the ranges go back with the geometry.
    ASSERT_TRUE(qv_Model_CreateVertexBuffer(model));
    model->Release();
    // The guard is declared after the system, so it is destroyed first, while the pool that owns
    // the lock still exists.
    qvLockGuard<qvMutex> guard(system.Device()->GetIndexPool().lock);
    EXPECT_TRUE(system.Device()->GetIndexPool().blocks.empty());
}

// Two situations count as not ready: no graphics system at all, and one whose display was never
// opened. The first call says false, while the second returns 0, so having nothing to do is no
// error for it.
TEST(ModelRenderBuffers, WithoutAReadyDeviceNothingIsMade) {
    Model* model = qv_modelfile_test::RenderQuad("quad", nullptr);
    EXPECT_FALSE(qv_Model_CreateVertexBuffer(model));
    EXPECT_EQ(qv_Model_CreateRenderBuffers(model), 0);
    EXPECT_TRUE(model->geometry->vertexBuffer.IsEmpty());
    {
        QV::GraphicSystem::Get();  // a graphics system whose display never opened
        EXPECT_FALSE(qv_Model_CreateVertexBuffer(model));
        QV::GraphicSystem::Destroy();
    }
    EXPECT_EQ(model->geometry->gpuBytes, 0u);
    model->Release();
}

// A copy of the handle is kept to compare the offset later. Filling the range again in place must
// still send the new positions, or the buffer would show the old ones.
TEST(ModelRenderBuffers, CreateRenderBuffersGrowsTheVertexRangeOnlyWhenTooSmall) {
    qv_device_test::HeadlessSystem system;
    Model* model = qv_modelfile_test::RenderQuad("grow", nullptr);
    ModelGeometry& g = *model->geometry;
    EXPECT_EQ(qv_Model_CreateRenderBuffers(model), 0);
    const QV::Graphics::PooledVertexBuffer first = g.vertexBuffer.handle;
    ASSERT_FALSE(first.IsEmpty());
    g.positions[0] = {9, 9, 9};
    EXPECT_EQ(qv_Model_CreateRenderBuffers(model), 0);
    EXPECT_EQ(g.vertexBuffer.handle.offset, first.offset) << "the range was large enough: refilled in place";
    EXPECT_EQ(FloatAt(RangeBytes(g.vertexBuffer.handle), 0), 9.0f);
    // Adding the colour bits makes each vertex longer with the same number of vertices, so the
    // range becomes too small through the stride alone.
    g.vertexFormat |= 0x1800;  // three colours: a longer stride
    EXPECT_EQ(qv_Model_CreateRenderBuffers(model), 0);
    EXPECT_EQ(g.vertexBuffer.Bytes(), qv_VertexFormat_GetStride(g.vertexFormat) * 4);
    EXPECT_EQ(g.gpuBytes, g.vertexBuffer.Bytes());
    model->Release();
}

// This call looks after the size of the range and nothing else. The tests change the length of the
// position stream, since that is what the vertex count comes from.
TEST(ModelRenderBuffers, TheVertexRangeGrowsOnlyPastItsSizeAndIndexListsGoBackWithTheirSize) {
    qv_device_test::HeadlessSystem system;
    Model* model = qv_modelfile_test::RenderQuad("ensure", nullptr);
    ModelGeometry& g = *model->geometry;
    const std::uint32_t stride = qv_VertexFormat_GetStride(g.vertexFormat);
    g.positions.resize(100);
    EXPECT_EQ(qv_Model_EnsureVertexBuffer(&g, "ensure"), 0);
    ASSERT_EQ(g.vertexBuffer.Bytes(), stride * 100);
    const std::uint32_t before = g.gpuBytes;
    const QV::Graphics::PooledVertexBuffer first = g.vertexBuffer.handle;

    // Large enough: left alone (a shrink too).
    g.positions.resize(90);
    EXPECT_EQ(qv_Model_EnsureVertexBuffer(&g, "ensure"), 0);
    EXPECT_EQ(g.vertexBuffer.handle.buffer, first.buffer);
    EXPECT_EQ(g.vertexBuffer.handle.offset, first.offset);
    EXPECT_EQ(g.gpuBytes, before);

    // Grown from 100 to 150 vertices: a new range, the total up by 50 strides.
    g.positions.resize(150);
    EXPECT_EQ(qv_Model_EnsureVertexBuffer(&g, "ensure"), 0);
    EXPECT_EQ(g.vertexBuffer.Bytes(), stride * 150);
    EXPECT_EQ(g.gpuBytes, before + stride * 50);
    // The depth of the lock is read after the path that replaces a range, to show that it is given
    // back there too.
    EXPECT_EQ(qv_Graphics_LockDepth(), 0) << "the graphics-device lock is released";

    // Index lists: an empty one gives 0; 600 indices of 2 bytes give 1200 and leave the handle empty.
    QV::ModelPart& part = g.parts[0];
    part.renderItem.second.Release();
    EXPECT_EQ(qv_ModelGeometryEntry_ReleaseSecondIndexBuffer(part, system.Device()), 0u);
    // The range is placed in the part directly, 600 indices of 2 bytes. Releasing it reports 1200,
    // the amount by which a caller has to lower its total.
    part.renderItem.first.Reset(system.Device()->CreateIndexBuffer(2, 600, "ensure"));
    ASSERT_EQ(part.renderItem.first.Bytes(), 1200u);
    EXPECT_EQ(qv_ModelGeometryEntry_ReleaseFirstIndexBuffer(part, system.Device()), 1200u);
    EXPECT_TRUE(part.renderItem.first.IsEmpty());
    model->Release();
}

// Without a device the call still returns 0, but it makes no range, adds nothing to the total and
// leaves the lock free.
TEST(ModelRenderBuffers, WithoutAReadyDeviceTheVertexRangeStaysAndNothingIsHeld) {
    Model* model = qv_modelfile_test::RenderQuad("ensure", nullptr);
    ModelGeometry& g = *model->geometry;
    g.positions.resize(150);
    EXPECT_EQ(qv_Model_EnsureVertexBuffer(&g, "ensure"), 0);
    EXPECT_TRUE(g.vertexBuffer.IsEmpty());
    EXPECT_EQ(g.gpuBytes, 0u);
    EXPECT_EQ(qv_Graphics_LockDepth(), 0);
    model->Release();
}

// Vertex bytes waiting on the model mean that its streams are not the last word yet. The build
// then only sets a flag and returns 0, and the ranges stay as they are.
TEST(ModelRenderBuffers, AModelWithPendingVertexBytesDefersItsBuildToTheNextView) {
    qv_device_test::HeadlessSystem system;
    InstalledHooks hooks;
    Model* model = qv_modelfile_test::RenderQuad("pending", nullptr);
    ModelGeometry& g = *model->geometry;
    qv_Model_UpdateVertexFormat(g);
    model->pendingVertices = static_cast<std::uint8_t*>(qv_Mem_Alloc(g.vertexStride * 4, 0));
    ASSERT_NE(model->pendingVertices, nullptr);
    EXPECT_EQ(qv_Model_CreateRenderBuffers(model), 0);
    EXPECT_TRUE(model->modelFlags2 & QV::kModelFlag2_VerticesDirty) << "the deferred-rebuild bit";
    EXPECT_TRUE(g.vertexBuffer.IsEmpty()) << "nothing made now";
    EXPECT_EQ(g.gpuBytes, 0u);

    // A skinned refresh goes the same way and still ends its rebuild.
    model->modelFlags2 = 0;
    AddSkeleton(model, {{{0, 1.0f}}, {{0, 1.0f}}, {{0, 1.0f}}, {{0, 1.0f}}});
    qv_Model_RefreshRenderData(model);
    EXPECT_TRUE(model->modelFlags2 & QV::kModelFlag2_VerticesDirty);
    // The rebuild also ends here when its buffers are put off: the busy flag must be clear, or the
    // geometry would still count as being changed.
    EXPECT_EQ(g.flags & QV::kModelGeometry_Busy, 0u);
    EXPECT_TRUE(g.vertexBuffer.IsEmpty());

    // Without pending bytes the buffers are built at once.
    qv_Mem_Free(model->pendingVertices);
    // The bytes were freed just before. Clearing the pointer both allows the build and keeps the
    // model from referring to freed memory when it is released.
    model->pendingVertices = nullptr;
    model->modelFlags2 = 0;
    EXPECT_EQ(qv_Model_CreateRenderBuffers(model), 0);
    EXPECT_FALSE(g.vertexBuffer.IsEmpty());
    EXPECT_FALSE(model->modelFlags2 & QV::kModelFlag2_VerticesDirty);
    model->Release();
}

// The second argument is the blend count; -1 means to take the components from the model's own
// word. Either way the streams the resulting format names must exist before vertices are packed
// from it.
TEST(ModelRenderBuffers, NewComponentCountsMakeEveryStreamTheyName) {
    Model* model = qv_modelfile_test::RenderQuad("streams", nullptr);
    ModelGeometry& g = *model->geometry;
    g.tangents.clear();
    g.binormals.clear();
    // Bits 0x180 ask for normal, tangent and binormal. Two of the three were emptied above, so the
    // call has to make them at the vertex count of 4.
    g.vertexFormat = 0x4 | 0x180;  // a frame of three streams, only the normals there
    ASSERT_TRUE(qv_Model_SetVertexComponents(model, 1));
    EXPECT_EQ(g.tangents.size(), 4u);
    EXPECT_EQ(g.binormals.size(), 4u);

    // The model's own word: three positions, three colours, four sets.
    model->vertexFormat = 0xC | 0x80 | 0x1800 | (4u << 13);
    ASSERT_TRUE(qv_Model_SetVertexComponents(model, -1));
    // The mask leaves out the two lowest bits and everything from 0x20000 up, so the comparison
    // covers the component counts and not the encoding of the texture sets.
    EXPECT_EQ(g.vertexFormat & 0x1FFFC, model->vertexFormat);
    EXPECT_EQ(g.morePositions[0].size(), 4u);
    EXPECT_EQ(g.morePositions[1].size(), 4u);
    EXPECT_EQ(g.moreColours[1], std::vector<std::uint32_t>(4, 0xFFFFFFFFu)) << "new colours are white";
    // Making streams must not overwrite those with data: the quad's own colours stay, and only the
    // added ones are white.
    EXPECT_EQ(g.colours[0], 0xFF102030u) << "a stream already there keeps its values";
    EXPECT_EQ(g.moreTexCoords[0].size(), 4u);
    EXPECT_EQ(g.moreTexCoords[1].size(), 4u);
    EXPECT_TRUE(g.moreTexCoords[2].empty()) << "only the sets the word names";
    EXPECT_EQ(g.vertexStride, qv_VertexFormat_GetStride(g.vertexFormat));
    model->Release();
}

// The three parts take different ways: one has a strip and a list that fit together, one reaches
// too far, and one has no strip. The positions are enlarged so that the far indices name existing
// vertices.
TEST(ModelIndexLists, StripsBecomeRebasedListsAndOversizedPartsAreRefused) {
    qv_device_test::HeadlessSystem system;
    qv_test::LogCapture log;
    Model* model = qv_modelfile_test::RenderQuad("lists", nullptr);
    ModelGeometry& g = *model->geometry;
    g.positions.resize(70010);
    g.parts.resize(3);
    g.parts[0].strip.baseVertex = 10;
    g.parts[0].strip.indices = {0, 1, 2, 3, 3, 4};
    g.parts[0].list.baseVertex = 15;
    g.parts[0].list.indices = {0, 1, 2};
    g.parts[1].strip.baseVertex = 0;
    g.parts[1].strip.indices = {0, 1, 2};
    g.parts[1].list.baseVertex = 70000;
    g.parts[1].list.indices = {0, 1, 2};
    g.parts[2].list.baseVertex = 3;
    g.parts[2].list.indices = {0, 1, 2};

    g_progressBegin = g_progressSteps = 0;
    qv_Progress_ResetState();
    // The previous callbacks are kept and put back straight after the call, before any assertion
    // can leave the test.
    const auto previousBegin = qv_Progress_SetBeginCallback([](std::uint32_t steps) { g_progressBegin = static_cast<int>(steps); });
    const auto previousStep = qv_Progress_SetStepCallback([](float) { ++g_progressSteps; });
    qv_Model_BuildIndexLists(model);
    qv_Progress_SetBeginCallback(previousBegin);
    qv_Progress_SetStepCallback(previousStep);

    // The total is announced as two steps for each of the three parts, before it is known which of
    // them have strips. The steps taken are 2 + 2 + 1 = 5.
    EXPECT_EQ(g_progressBegin, 6);
    EXPECT_EQ(g_progressSteps, 5) << "two steps per part with a strip, one for the part without";
    // Strip triangles (10,11,12) and (11,13,12), degenerates dropped, then the list, from vertex 10.
    EXPECT_TRUE(g.parts[0].strip.indices.empty());
    // The strip covers vertices 10 to 14 and the list 15 to 17. Both are counted from the
    // smallest, 10, so the list's triangle becomes 5, 6, 7 and the span 17 - 10 + 1 = 8.
    EXPECT_EQ(g.parts[0].list.indices, (std::vector<std::uint16_t>{0, 1, 2, 1, 3, 2, 5, 6, 7}));
    EXPECT_EQ(g.parts[0].list.baseVertex, 10u);
    EXPECT_EQ(g.parts[0].list.vertexSpan, 8u);
    // The strip starts at vertex 0 and the list ends at 70002, which is a span of 70003. A 16-bit
    // index reaches 65536 vertices, so the part is logged and left without indices.
    EXPECT_TRUE(g.parts[1].list.indices.empty()) << "its vertices span more than 16-bit indices reach";
    EXPECT_TRUE(g.parts[1].renderItem.second.IsEmpty());
    EXPECT_EQ(qv_test::LogCapture::Count("Model 'lists': part 1 spans 70003 vertices"), 1);
    EXPECT_EQ(g.parts[2].list.indices, (std::vector<std::uint16_t>{0, 1, 2})) << "a part without a strip stays as it is";
    ASSERT_FALSE(g.parts[0].renderItem.second.IsEmpty());
    EXPECT_EQ(RangeBytes(g.parts[0].renderItem.second.slice).size(), 18u);
    model->Release();
}

// The model code does not call the buffer code directly; it goes through hooks. Each caller is
// checked by looking at bytes in the device and not just at the model's streams.
TEST(ModelRenderBuffers, CallersRebuildThroughTheRenderHooks) {
    qv_device_test::HeadlessSystem system;
    InstalledHooks hooks;

    // Model files: a model read with a ready device has its vertex range.
    qv_modelfile_test::KnownMaterials known({"Steel"});
    Model* source = qv_modelfile_test::RenderQuad("quad", known.Get("Steel"));
    std::vector<std::uint8_t> image;
    qv_Model_Write(source, image, false, true);
    source->Release();
    Model* read = qv_Model_ReadFromMemory("quad.MDL", image.data(), image.size(), 0, nullptr);
    ASSERT_NE(read, nullptr);
    ASSERT_FALSE(read->geometry->vertexBuffer.IsEmpty());
    EXPECT_EQ(read->geometry->vertexBuffer.Bytes(), read->geometry->vertexStride * 4);
    EXPECT_FALSE(read->geometry->parts[0].renderItem.second.IsEmpty());

    // Committed mesh edits rebuild the buffers with the installed builder.
    read->geometry->positions[1] = {4, 5, 6};
    ASSERT_EQ(qv_Model_MarkChanged(read, 0), 0);
    // Marking opens the edit and committing closes it: the busy flag is cleared and the buffer
    // rebuilt. Vertex 1 begins one stride into the range, where its new X must appear.
    EXPECT_EQ(qv_Model_Commit(read, 1), 0);
    EXPECT_EQ(read->geometry->flags & QV::kModelGeometry_Busy, 0u);
    EXPECT_EQ(FloatAt(RangeBytes(read->geometry->vertexBuffer.handle), read->geometry->vertexStride), 4.0f);
    read->Release();

    // A skinned mesh: refreshing gives it blend data, and a body-part box rebuilds a mesh marked changed.
    Model* skinned = qv_modelfile_test::RenderQuad("skinned", nullptr);
    AddSkeleton(skinned, {{{0, 1.0f}}, {{0, 1.0f}}, {{0, 1.0f}}, {{0, 1.0f}}});
    qv_Model_GetRenderHooks().refreshRenderData(skinned);
    ModelGeometry& g = *skinned->geometry;
    // The quad starts without blend data. Refreshing a mesh with a skeleton raises the blend field
    // to 4, so weights and indices become part of each vertex.
    EXPECT_EQ(qv_VertexFormat_Blend(g.vertexFormat), 4u);
    EXPECT_EQ(g.flags & QV::kModelGeometry_Busy, 0u);
    ASSERT_EQ(g.vertexBuffer.Bytes(), qv_VertexFormat_GetStride(g.vertexFormat) * 4);
    EXPECT_EQ(RangeBytes(g.vertexBuffer.handle)[12], 255) << "the first weight byte after the position";

    g.positions[2] = {0, 7, 0};
    // The flag stands for an edit that was not committed. Asking for the box has to finish it
    // first, so both the box and the buffer show the moved vertex.
    g.flags |= QV::kModelGeometry_Busy;
    const int bones[] = {0};
    qvBox box;
    qv_Skeleton_GetBonesBox(&box, skinned, 1, bones, 0.5f);
    EXPECT_EQ(box.max.y, 7.0f);
    EXPECT_EQ(g.flags & QV::kModelGeometry_Busy, 0u);
    // Two strides lead to vertex 2, and 4 more bytes to its Y.
    EXPECT_EQ(FloatAt(RangeBytes(g.vertexBuffer.handle), 2 * g.vertexStride + 4), 7.0f) << "the rebuilt buffer";
    skinned->Release();
}

TEST(ModelRenderBuffers, SoftwareSkinningRewritesTheStreamsFromTheBindPoseAndRebuilds) {
    qv_device_test::HeadlessSystem system;
    InstalledHooks hooks;
    Model* model = qv_modelfile_test::RenderQuad("soft", nullptr);
    // The vertices cover three cases: full weight, a single half weight and no influence at all.
    // They make the difference between positions and normals visible.
    AddSkeleton(model, {{{0, 1.0f}}, {{0, 1.0f}}, {{0, 0.5f}}, {}});
    model->geometry->skeleton->slotsPerVertex = 1;
    qv_Model_RefreshRenderData(model);
    ModelGeometry& g = *model->geometry;
    ASSERT_FALSE(g.vertexBuffer.IsEmpty());

    // A quarter turn about Z, then up by 2: (1, 0, 0) goes to (0, 3, 0), normals (0, 1, 0) to (-1, 0, 0).
    const qvBonePose pose[1] = {{{0, 0, 0.70710677f, 0.70710677f}, {0, 2, 0}}};
    // The pose is applied twice. If the second pass started from the result of the first, vertex 1
    // would turn and rise again and no longer be at (0, 3, 0).
    for (int pass = 0; pass < 2; ++pass) {
        qv_Skeleton_SkinMesh(model, pose, 1);
        EXPECT_NEAR(g.positions[1].x, 0.0f, 1e-6f) << "pass " << pass << ": from the bind pose, never compounded";
        EXPECT_NEAR(g.positions[1].y, 3.0f, 1e-6f);
        EXPECT_NEAR(g.normals[1].x, -1.0f, 1e-6f);
        // The float weight is 0.5, but the blend byte of a single influence is 255. With the half
        // weight the vertex would rise by only 1 and not by 2.
        EXPECT_NEAR(g.positions[2].y, 2.0f, 1e-6f) << "positions follow the blend bytes, which add up to 255";
        EXPECT_NEAR(g.normals[2].x, -1.0f, 1e-6f) << "normals follow the half-weight influence, renormalised";
        EXPECT_EQ(g.normals[3].x, 1.0f) << "no influences: the fallback normal";
        EXPECT_EQ(g.flags & QV::kModelGeometry_Busy, 0u);
    }
    EXPECT_NEAR(FloatAt(RangeBytes(g.vertexBuffer.handle), g.vertexStride + 4), 3.0f, 1e-6f) << "the rebuilt buffer";
    // The unchanged original is kept in the skeleton; this is where the second pass gets its start
    // from.
    EXPECT_EQ(g.skeleton->bindPositions[1].x, 1.0f);

    const int before = static_cast<int>(g.positions[1].y);
    // The bone count is compared with the skeleton before anything is written, so a pose without
    // bones cannot be read beyond its end.
    qv_Skeleton_SkinMesh(model, pose, 0);  // a pose too short for the skeleton changes nothing
    EXPECT_EQ(static_cast<int>(g.positions[1].y), before);
    model->Release();
}

// The result tells whether the format changed, so a caller can skip rebuilding. A blend count of 0
// and the model's own word both describe what the quad already has.
TEST(ModelRenderBuffers, VertexComponentsChangeOnlyWhenACountChanges) {
    Model* model = qv_modelfile_test::RenderQuad("components", nullptr);
    ModelGeometry& g = *model->geometry;
    const std::uint32_t before = g.vertexFormat;
    EXPECT_FALSE(qv_Model_SetVertexComponents(model, 0)) << "no blend data is already the count";
    EXPECT_TRUE(g.blendIndices.empty()) << "and nothing was allocated";
    EXPECT_FALSE(qv_Model_SetVertexComponents(model, -1)) << "the default word is already there";

    EXPECT_TRUE(qv_Model_SetVertexComponents(model, 3));
    EXPECT_EQ(qv_VertexFormat_Blend(g.vertexFormat), 3u);
    // Four slots per vertex are made although the format uses three; 4 x 4 gives the 16 bytes of
    // each stream.
    EXPECT_EQ(g.blendIndices.size(), 16u);
    EXPECT_EQ(g.blendWeights.size(), 16u);
    EXPECT_EQ(g.vertexStride, qv_VertexFormat_GetStride(g.vertexFormat));
    EXPECT_EQ(g.parts[0].vertexFormat, g.vertexFormat);
    // Taking the model's word again removes the blend field, and the format is back at the value
    // kept at the start.
    EXPECT_TRUE(qv_Model_SetVertexComponents(model, -1));
    EXPECT_EQ(g.vertexFormat, before);
    EXPECT_FALSE(qv_Model_SetVertexComponents(nullptr, 1));
    model->Release();
}

TEST(ModelRenderBuffers, TheDeferredWorkCreatesQueuedVertexBuffers) {
    qv_device_test::HeadlessSystem system;
    // The queue is bound to this thread, so queuing and processing both happen here and the order
    // is fixed.
    qv_PendingWork_Reset(std::this_thread::get_id());
    qv_ModelRenderBuffers_InstallDeferredCreator();
    Model* model = qv_modelfile_test::RenderQuad("queued", nullptr);
    ASSERT_TRUE(qv_Graphics_QueueVertexBufferCreation(model));
    // Queuing alone makes nothing; the range appears when the pending work is processed.
    EXPECT_TRUE(model->geometry->vertexBuffer.IsEmpty());
    qv_Graphics_ProcessPendingWork();
    EXPECT_FALSE(model->geometry->vertexBuffer.IsEmpty());
    // The queue is emptied and unbound before the model is released, so no entry can refer to it
    // afterwards.
    qv_PendingWork_Reset(std::thread::id());
    model->Release();
}

namespace qv_triangles_test {

TEST(ModelTriangles, RecordsRoundTripAndBadCountsOrIndicesChangeNothing) {
    // The material is a local object and not a counted allocation. It is declared first and
    // destroyed last, after both models have dropped their references to it.
    QV::Material paint("paint");
    QV::Model* model = qv_modelfile_test::RenderQuad("quad", &paint);
    std::string bytes;
    qv_Model_WriteTriangles(model, bytes);
    // The block is a count of 4 bytes followed by one record of fixed size per triangle, here two.
    ASSERT_EQ(bytes.size(), 4u + 2 * kQvTriangleRecordBytes);
    QV::Model* copy = qv_modelfile_test::RenderQuad("copy", &paint);
    // The copy keeps its vertices and loses its faces, so the faces found later can only come from
    // the block.
    copy->geometry->faces.clear();
    QV::ByteCursor cursor(bytes.data(), bytes.size());
    ASSERT_TRUE(qv_Model_ReadTriangles(copy, cursor));
    EXPECT_EQ(cursor.Left(), 0u);
    ASSERT_EQ(copy->geometry->FaceCount(), 2u);
    EXPECT_EQ(copy->geometry->faces[0].vertices[1], 2u);
    EXPECT_EQ(copy->geometry->faces[0].flags, 0x20);
    // A count past the data, and a vertex the geometry lacks.
    std::string cut = bytes.substr(0, bytes.size() - 1);
    QV::ByteCursor cutCursor(cut.data(), cut.size());
    // One byte less means that the second record is incomplete. The count has to be checked
    // against the remaining data before the face list is replaced.
    EXPECT_FALSE(qv_Model_ReadTriangles(copy, cutCursor));
    std::string far = bytes;
    // Byte 4 is the lowest byte of the first record's first corner, just after the count. Vertex 9
    // is out of range for a quad of four.
    far[4] = 9;
    QV::ByteCursor farCursor(far.data(), far.size());
    EXPECT_FALSE(qv_Model_ReadTriangles(copy, farCursor));
    EXPECT_EQ(copy->geometry->FaceCount(), 2u);
    // The old first corner is still 0, so the corners are checked before any of them is stored.
    EXPECT_EQ(copy->geometry->faces[0].vertices[0], 0u) << "a refused read changes nothing";
    copy->Release();
    model->Release();
}

}  // namespace qv_triangles_test

// Part index data: joined strip lengths, strips back to triangles, strip building that keeps every
// triangle and its winding, blend packing and the vertex format of set-up vertices.
namespace qv_modelstrips_test {

using Triangle = std::array<std::uint32_t, 3>;

// A triangle with the same winding, rotated so that its smallest vertex comes first.
Triangle Canonical(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    // Turning a triple round keeps its winding, while exchanging two corners would reverse it. So
    // (4, 9, 2) becomes (2, 4, 9), and a mirrored triangle never equals its original. Triples with
    // a repeated smallest value are left in their order.
    if (b < a && b < c) return {b, c, a};
    if (c < a && c < b) return {c, a, b};
    return {a, b, c};
}

// Repeats are counted, so a doubled triangle cannot hide one that was lost. Order is ignored
// because a stripper may emit the triangles in any sequence.
std::multiset<Triangle> TriangleSet(const std::vector<std::uint32_t>& list) {
    std::multiset<Triangle> set;
    for (std::size_t i = 0; i + 2 < list.size(); i += 3) set.insert(Canonical(list[i], list[i + 1], list[i + 2]));
    return set;
}

}  // namespace qv_modelstrips_test

using namespace qv_modelstrips_test;

// The numbers are strip lengths in indices: the strip of 6 adds 6 - 2 = 4 to the opening 2 and the
// closing 1. Between strips there are 4 more, and 5 after the strip of 3 whose length is odd,
// which gives 2 + 1 + 5 + 2 + 1 = 11.
TEST(ModelStrips, JoinedStripLengthCountsTheJoins) {
    const int a[] = {3, 4};
    EXPECT_EQ(qv_Model_JoinedStripLength(2, a), 2 + 1 + 4 + 1 + 2 + 1);
    const int b[] = {4, 5};
    EXPECT_EQ(qv_Model_JoinedStripLength(2, b), 2 + 2 + 4 + 3 + 1);
    const int c[] = {6};
    EXPECT_EQ(qv_Model_JoinedStripLength(1, c), 2 + 4 + 1);
}

TEST(ModelStrips, StripsBecomeTrianglesWithAlternatingWindingAndRepeatsSkipped) {
    QV::ModelPart part;
    part.strip.baseVertex = 10;
    part.strip.indices = {0, 1, 2, 2, 3, 4};
    part.list.baseVertex = 20;
    part.list.indices = {0, 1, 2};
    std::vector<std::uint32_t> out{99};
    // The call consumes the part: the triangles go to the vector with their bases added, and the
    // part is left in a state that must be filled again before it can be drawn.
    qv_Model_PartToTriangles(part, out);
    EXPECT_EQ(out, (std::vector<std::uint32_t>{99, 10, 11, 12, 12, 14, 13, 20, 21, 22}));
    EXPECT_TRUE(part.strip.indices.empty());
    // The nine slots are three triangles of three indices, two from the strip and one from the
    // list; the 99 that was in the vector before is not counted.
    EXPECT_EQ(part.list.indices, std::vector<std::uint16_t>(9, 0xFFFF)) << "room for the caller to refill";
    EXPECT_EQ(part.list.baseVertex, 0xFFFFFFu);
    EXPECT_EQ(part.list.vertexSpan, 0u);
}

TEST(ModelStrips, StrippingKeepsEveryTriangleAndItsWinding) {
    // A 4 x 3 grid of quads, two triangles each, all facing the same way; two loose triangles apart.
    std::vector<std::uint32_t> triangles;
    const std::uint32_t width = 5;
    for (std::uint32_t row = 0; row < 3; ++row) {
        for (std::uint32_t column = 0; column < 4; ++column) {
            const std::uint32_t v = row * width + column;
            // For v = 6 this gives (6, 11, 7) and (7, 11, 12). Vertex numbers grow by one along a
            // row and by the width from row to row.
            triangles.insert(triangles.end(), {v, v + width, v + 1, v + 1, v + width, v + width + 1});
        }
    }
    // The grid ends at vertex 19, so these two triangles share no edge with it or with each other
    // and cannot become part of a longer strip.
    triangles.insert(triangles.end(), {100, 101, 102, 200, 201, 202});
    QV::Model* model = qv_Model_Create(0, 0, nullptr, "grid", 0);
    model->geometry = new QV::ModelGeometry();
    model->geometry->parts.resize(1);
    QV::ModelPart& part = model->geometry->parts[0];
    // The part's indices are 16 bits; the largest number here is 202, so the conversion loses
    // nothing.
    for (std::uint32_t v : triangles) part.list.indices.push_back(static_cast<std::uint16_t>(v));
    qv_Model_StripifyParts(model);
    EXPECT_FALSE(part.strip.indices.empty());
    EXPECT_LT(part.strip.indices.size() + part.list.indices.size(), triangles.size()) << "strips are shorter than lists";
    EXPECT_EQ(part.list.indices.size() % 3, 0u);
    std::vector<std::uint32_t> back;
    // The conversion works on the strip and the list together, so the comparison covers triangles
    // the stripper left in the list as well.
    qv_Model_PartToTriangles(part, back);
    EXPECT_EQ(TriangleSet(back), TriangleSet(triangles));
    model->Release();
}

TEST(ModelStrips, BlendDataPacksByTheFormatsBlendField) {
    const std::uint8_t vertex[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0xB0, 0xB1, 0xB2, 0xB3};
    // The two tables choose bytes from different halves of the vertex. The high digit of each
    // expected byte, A or B, therefore shows which table it came through.
    const std::uint8_t offsetsA[4] = {0, 1, 2, 3};
    const std::uint8_t offsetsB[4] = {4, 5, 6, 7};
    const struct {
        std::uint32_t field;
        int bytes;
        std::vector<std::uint8_t> out;
    } cases[] = {
        {1, 4, {0xA0, 0xFF, 0xFF, 0xFF, 0x55, 0x55, 0x55, 0x55}},
        {2, 4, {0xB0, 0xB1, 0xA0, 0xA1, 0x55, 0x55, 0x55, 0x55}},
        {3, 8, {0xB0, 0xB1, 0xB2, 0x55, 0xA0, 0xA1, 0xA2, 0x55}},
        {4, 8, {0xB0, 0xB1, 0xB2, 0xB3, 0xA0, 0xA1, 0xA2, 0xA3}},
        {0, 0, {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}},
        {5, 0, {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> out(8, 0x55);
        // The blend field starts at bit 4 of the format word, hence the shift. The result is the
        // number of bytes the field takes up, including those that field 3 leaves unwritten.
        EXPECT_EQ(qv_Model_PackBlendData(out.data(), c.field << 4, offsetsA, offsetsB, vertex), c.bytes) << c.field;
        EXPECT_EQ(out, c.out) << c.field;
    }
}

// The arguments are the frame kind, the row to fetch, the output, the column and the frames. A
// sign is added only when the kind is 3 and the row is 1, the tangent; otherwise w is cleared.
TEST(ModelStrips, TheTangentCarriesTheFramesHandednessForKind3) {
    // Column 0 right-handed (normal x tangent along the third vector), column 1 mirrored.
    const qvV3 frames[2][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
    // The start value of 9 shows that each component is written, w included, in the cases without
    // a sign.
    qvV4 out{9, 9, 9, 9};
    qv_Model_TangentWithSign(3, 1, &out, 0, frames);
    EXPECT_EQ(out.y, 1.0f);
    // (1, 0, 0) x (0, 1, 0) is (0, 0, 1). It points along the third vector of column 0 and against
    // that of column 1, which gives 1 here and -1 below.
    EXPECT_EQ(out.w, 1.0f);
    qv_Model_TangentWithSign(3, 1, &out, 1, frames);
    EXPECT_EQ(out.w, -1.0f);
    qv_Model_TangentWithSign(2, 1, &out, 1, frames);  // another kind: no sign
    EXPECT_EQ(out.w, 0.0f);
    qv_Model_TangentWithSign(3, 2, &out, 1, frames);  // another row: the vector alone
    EXPECT_EQ(out.z, -1.0f);
    EXPECT_EQ(out.w, 0.0f);
}

TEST(ModelStrips, SetUpVerticesTakeTheModelsFormatOrTheDefault) {
    QV::Model* model = qv_Model_Create(0, 0, nullptr, "m", 0);
    QV::ModelGeometry g;
    // The geometry is a local object that only points at the model; the model does not own it, so
    // releasing the model does not touch it.
    g.model = model;
    qv_Model_SetupPartVertices(g, 2, nullptr);
    EXPECT_EQ(g.vertexFormat, (QV::kModelDefaultVertexFormat | 0x80u) & ~0x100u);
    EXPECT_EQ(g.positions.size(), 2u);
    // No source vertices are passed, so the colours get their start value, opaque white.
    EXPECT_EQ(g.colours[1], 0xFFFFFFFFu);
    model->vertexFormat = 0x2184;
    qv_Model_SetupPartVertices(g, 1, nullptr);
    // The word 0x2184 already has bit 0x80; clearing 0x100 leaves 0x2084, and the stride is worked
    // out from the changed word.
    EXPECT_EQ(g.vertexFormat, 0x2084u);
    EXPECT_EQ(g.vertexStride, qv_VertexFormat_GetStride(0x2084u));
    model->modelFlags |= QV::kModelFlag_ForceDefaultFormat;
    qv_Model_SetupPartVertices(g, 1, nullptr);
    EXPECT_EQ(g.vertexFormat, (QV::kModelDefaultVertexFormat | 0x80u) & ~0x100u);
    model->Release();
}

namespace qv_modelstrips_test {

// Every strip's triangles (degenerates dropped, winding alternating) followed by the loose ones.
std::vector<std::uint32_t> Expand(const std::vector<std::vector<std::uint32_t>>& strips, const std::vector<std::uint32_t>& loose) {
    std::vector<std::uint32_t> out;
    for (const auto& s : strips) {
        for (std::size_t k = 0; k + 2 < s.size(); ++k) {
            const std::uint32_t a = s[k], b = s[k + 1], c = s[k + 2];
            // Joined strips repeat vertices to get from one run to the next. These windows draw
            // nothing, but they must still be counted in k, since the winding depends on a
            // window's position.
            if (a == b || b == c || a == c) continue;
            if (k % 2 == 0) {
                out.insert(out.end(), {a, b, c});
            } else {
                // In an odd window the last two vertices are exchanged, which undoes the reversal
                // that comes from sharing an edge with the window before.
                out.insert(out.end(), {a, c, b});
            }
        }
    }
    out.insert(out.end(), loose.begin(), loose.end());
    return out;
}

}  // namespace qv_modelstrips_test

TEST(ModelStrips, AQuadIsOneStripAndAnIsolatedTriangleStaysLoose) {
    // The isolated triangle comes first in the input, and the other two share the edge between 1
    // and 2. (0, 2, 1) runs along it from 2 to 1 and (1, 2, 3) from 1 to 2, as two faces on the
    // same side do.
    std::vector<std::uint32_t> triangles{7, 8, 9, 0, 2, 1, 1, 2, 3};
    std::vector<std::vector<std::uint32_t>> strips;
    EXPECT_EQ(qv_Model_BuildStrips(triangles, strips), 1);
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0].size(), 4u);
    EXPECT_EQ(std::vector<std::uint32_t>(triangles.begin(), triangles.begin() + 3), (std::vector<std::uint32_t>{7, 8, 9}))
        << "the loose triangle moves to the front";
    // The loose triangle was checked separately, so the strip is expanded alone and must give the
    // two triangles of the quad with their winding.
    EXPECT_EQ(TriangleSet(Expand(strips, {})), TriangleSet({0, 2, 1, 1, 2, 3}));
}

TEST(ModelStrips, AGridsStripsExpandToExactlyItsTrianglesWithTheirWinding) {
    // 50 x 50 quads, plus a fan around one vertex (three neighbours each) and a flipped triangle.
    std::vector<std::uint32_t> triangles;
    // 50 quads need 51 vertices per row, 2601 in all, so the fan's numbers from 9000 on are clear
    // of the grid.
    const std::uint32_t width = 51;
    for (std::uint32_t row = 0; row < 50; ++row) {
        for (std::uint32_t column = 0; column < 50; ++column) {
            const std::uint32_t v = row * width + column;
            triangles.insert(triangles.end(), {v, v + width, v + 1, v + 1, v + width, v + width + 1});
        }
    }
    // The remainder closes the fan: for k = 5 the triangle is (9000, 9006, 9001). Each triangle
    // then has a neighbour on both sides around the centre.
    for (std::uint32_t k = 0; k < 6; ++k) triangles.insert(triangles.end(), {9000, 9001 + k, 9001 + (k + 1) % 6});
    triangles.insert(triangles.end(), {0, 1, width});  // same vertices as the first triangle, other winding
    // The comparison at the end needs the input as it was, since the builder moves loose triangles
    // to the front of the vector it is given.
    const std::vector<std::uint32_t> input = triangles;
    std::vector<std::vector<std::uint32_t>> strips;
    const int loose = qv_Model_BuildStrips(triangles, strips);
    // The count is used as an iterator offset next, so a negative result has to stop the test
    // here.
    ASSERT_GE(loose, 0);
    const std::vector<std::uint32_t> looseTriangles(triangles.begin(), triangles.begin() + loose * 3);
    EXPECT_EQ(TriangleSet(Expand(strips, looseTriangles)), TriangleSet(input));
    std::size_t indices = 0;
    for (const auto& s : strips) indices += s.size();
    // The input has 5007 triangles, 15021 indices. A strip of n triangles costs n + 2 indices
    // where a list costs 3n, so coming in under half requires strips of some length and few loose
    // triangles.
    EXPECT_LT(indices + looseTriangles.size(), input.size() / 2) << "strips are much shorter than the list";
}
