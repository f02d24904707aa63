// Model files: header dispatch and its errors, the current body (bounds repair, materials, packed data,
// levels of detail, source geometry), the round trip through the writer, older versions, malformed
// images, the loaded-model registry, loading by name and object files that carry models.
#include "engine/content/lump/qv_SaveType.h"
#include "engine/graphics/data/model_file_test_support.h"

#include "engine/content/async/qv_AsyncContentLoader.h"
#include "engine/content/async/qv_ContentLoadRequests.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/lump/qv_LumpObjectTypes.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/maths/maths_test_util.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/system/diag/qv_Error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

using QV::Model;
using qv_modelfile_test::Bytes;

namespace qv_modelfileread_test {

// A 0x0603 header with the given flags and a non-zero body size.
Bytes Header0603(std::uint32_t flags) { return Bytes().U16(0x2345).U16(0x0603).U32(0xABCD).U32(flags).U32(100); }

// A 0x0603 body without render mesh or source geometry: counts and an empty material table.
Bytes EmptyBody() { return Bytes().U32(0).U32(0).U32(0).U16(0); }

// Reads an image straight from memory under one fixed path and name hash. The path matters to
// several checks: "Cars\\Wheel.MDL" gives the model its name "Wheel", its source path and the
// folder "Cars" shown in the log. A caller that gets a model must release it, and null is a
// possible result.
Model* Read(const Bytes& file, const QV::ModelContext* context = nullptr, const char* path = "Cars\\Wheel.MDL") {
    return qv_Model_ReadFromMemory(path, file.b.data(), file.b.size(), 0x1234, context);
}

// The 137-byte face of a triangle with corners 0, 1, 2, material entry and edge byte given.
Bytes Face137(std::uint32_t material, std::uint8_t edges, std::uint32_t colour = 0xFFFFFFFFu) {
    // The sizes add up in order: 4 + 12 for the first line, 36 for three vectors, 20 for material
    // and corner words, 12 for colours, then 48 zeros, which makes 132. The edge byte brings it to
    // 133 and the last word to 137. The old-version tests cut the tail at 132 or 133, so the order
    // of these fields must stay.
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
    // Bit 0x001 is set wherever these images carry source geometry. The body starts with the face
    // count, the vertex count and a word that is 0 when no bounds or render mesh follow. The
    // header states a body size of 100 though this body is longer, so the reader must not take
    // that size as the true length.
    Bytes f = Header0603(0x001);
    f.U32(1).U32(3).U32(0).U16(static_cast<std::uint16_t>(materials.size()));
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

// A header can end in three ways. An unknown version yields the placeholder, an unusable header
// yields null, and a known version goes on to its body. The last error is checked beside the
// result because callers get no other reason for a failure.
TEST(ModelFileHeader, MagicVersionAndSizeDecideBetweenNullThePlaceholderAndABody) {
    qv_Error_Reset();
    // Versions outside the list the reader knows (0x0402, 0x0403, 0x0500-0x0509, 0x0600-0x0603), even
    // between known ones, give the placeholder.
    for (const std::uint16_t version : {0x0700, 0x0404, 0x050A}) {
        // The error is cleared for each version, otherwise a value left by the previous round
        // would satisfy the check.
        qv_Error_Reset();
        Bytes file = Bytes().U16(0x2345).U16(version);
        if (version >= 0x0507) file.U32(0);  // the checksum word
        // The stated size is 4 and not 0, because a size of 0 is refused with null and would hide
        // the version check.
        Model* box = Read(file.U32(0).U32(4).Zeros(16));
        EXPECT_TRUE(IsPlaceholderBox(box)) << version;
        EXPECT_EQ(qv_LastError(), 59) << version;
        box->Release();
    }

    // These headers give null rather than the placeholder, so there is nothing to release. Error
    // 53 sets the legacy container apart from the other rows, which report 30.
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
        qv_Error_Reset();
        EXPECT_EQ(Read(c.file), nullptr) << c.what;
        EXPECT_EQ(qv_LastError(), c.error) << c.what;
    }

    // Below 0x0507 there is no checksum word: flags at 4, size at 8, body at 12 (a 0x0504 body of
    // bounds and an empty table, render mesh with nothing in it).
    Bytes old = Bytes().U16(0x2345).U16(0x0504).U32(0).U32(60);
    // The 60 bytes promised in the header are two counts (8), radius and three vectors (40), an
    // empty material table (2), then no triangles (4), no vertices (4) and no parts (2). At this
    // version there is no third count word, so the bounds follow the two counts directly.
    old.U32(0).U32(0).F32(1).V3(0, 0, 0).V3(1, 1, 1).V3(0, 0, 0).U16(0).U32(0).U32(0).U16(0);
    Model* model = Read(old);
    ASSERT_NE(model, nullptr);
    // The name is the path without folder and extension, while the source path stays whole. The
    // hash is the one passed in by the caller.
    EXPECT_STREQ(model->name, "Wheel");
    EXPECT_STREQ(model->sourcePath, "Cars\\Wheel.MDL");
    EXPECT_EQ(model->nameHash, 0x1234u);
    EXPECT_TRUE(QvV3Near(model->boundMax, {1, 1, 1}, 0));
    model->Release();
}

TEST(ModelFileRead, BoundsAreRepairedAndThinModelsMarked) {
    Bytes f = Header0603(0);
    // The third word is 1, so radius, minimum, maximum and centre follow. On X the minimum 5
    // exceeds the maximum 1, and the stored centre of 99 matches neither corner, so both repairs
    // can be seen.
    f.U32(0).U32(0).U32(1).F32(10).V3(5, -10, -1).V3(1, 10, 1).V3(99, 99, 99).U16(0);
    f.U32(0).U32(0).U16(0);  // no triangles, vertices or parts
    // The warning goes to standard output, so it is captured around the read. The comparison below
    // is exact and expects no line break at the end.
    testing::internal::CaptureStdout();
    Model* model = Read(f);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(printed, "model has invalid X bounding box, auto fixing! Cars\\Wheel.MDL");
    // The two X values are swapped, not clamped: 5 and 1 become 1 and 5. The new centre is then
    // the midpoint, (1 + 5) / 2 = 3.
    EXPECT_EQ(model->boundMin.x, 1.0f);
    EXPECT_EQ(model->boundMax.x, 5.0f);
    EXPECT_TRUE(QvV3Near(model->boundCentre, {3, 0, 0}, 0)) << "the stored centre is replaced";
    // Z alone makes this model thin. Three times the X extent is 12 and three times the Y extent
    // is 60, both above the radius of 10, while three times the Z extent is 6.
    EXPECT_TRUE(model->modelFlags2 & QV::kModelFlag2_Thin) << "radius 10 beyond three times the Z extent of 2";
    model->Release();
}

TEST(ModelFileRead, SourceGeometryWithoutRenderMeshIsAlwaysKeptAndFinalised) {
    // The material loader is process-wide and stays installed for the life of this object, so it
    // has to be created before the first read that names a material.
    qv_modelfile_test::KnownMaterials known({"Steel"});
    qv_files_test::LogCapture log;
    // The name "default" stands for no material whatever its case. The loader here does not know
    // it, so a real lookup would fail and be logged. The count of 0 after the loop shows that no
    // such report is made.
    for (const char* name : {"default", "DEFAULT", "Default"}) {
        Model* model = Read(AppOnlyFile({name}, 0));
        ASSERT_NE(model, nullptr);
        ASSERT_NE(model->appData, nullptr) << "kept though the context did not ask";
        EXPECT_EQ(model->appData->faces[0].material, nullptr) << name;
        EXPECT_TRUE(QvV3Near(model->appData->faces[0].normal, {0, 1, 0}, 1e-6f)) << "finalised";
        // Edge bits are remapped on reading, not copied: bit 0x01 becomes 0x20 and bit 0x08
        // becomes 0x02.
        EXPECT_EQ(model->appData->faces[0].flags, 0x22) << "edge byte 0x09: 0x20 | 0x02";
        model->Release();
    }
    Model* model = Read(AppOnlyFile({"Steel"}, 0));
    EXPECT_EQ(model->appData->faces[0].material, known.Get("Steel"));
    model->Release();
    EXPECT_EQ(qv_files_test::LogCapture::Count("Unable to locate"), 0);

    // When a material is missing, the log also lists the macros in force. "[LEVEL]" is set here,
    // while "[CURRENT_MDL_FOLDER]" comes from the folder part of the model path.
    QV::ModelContext context;
    context.SetMacro("[LEVEL]", "Docks");
    model = Read(AppOnlyFile({"Rust"}, 0), &context);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->appData->faces[0].material, nullptr) << "a missing material leaves the face without one";
    EXPECT_EQ(qv_files_test::LogCapture::Count("[0602] Unable to locate material 'Rust' for model 'Cars\\Wheel.MDL'"), 1);
    char line[128];
    // The format pads or cuts the macro name to exactly 32 columns. "[LEVEL]" has 7 characters and
    // gets 25 spaces, so the search fails if the column width of the log changes.
    std::snprintf(line, sizeof line, "\t%-32.32s\t%s", "[CURRENT_MDL_FOLDER]", "Cars");
    EXPECT_EQ(qv_files_test::LogCapture::Count(line), 1);
    std::snprintf(line, sizeof line, "\t%-32.32s\t%s", "[LEVEL]", "Docks");
    EXPECT_EQ(qv_files_test::LogCapture::Count(line), 1);
    model->Release();
}

// Covers the packed form selected by flag 0x040: corner indices as differences, 16-bit positions
// and texture coordinates, and three-byte normals.
TEST(ModelFileRead, PackedTrianglesAndVerticesDecode) {
    Bytes f = Header0603(0x040);
    // The deltas form one running total that carries on from triangle to triangle: 0, 1, 2 and
    // then 2, 1, 3. The word 0xFFFFFFFF counts as -1 through unsigned wrap-around. Part and flags
    // come after all the corners, not beside each triangle.
    f.U32(0).U32(0).U32(1).F32(1).V3(0, 0, 0).V3(2, 2, 2).V3(1, 1, 1).U16(0);
    // Triangles (0,1,2) and (2,1,3) as deltas 0, 1, 1, 0, -1, 2, then (part, flags) pairs.
    f.U32(2).U32(0).U32(1).U32(1).U32(0).U32(0xFFFFFFFFu).U32(2).U16(0).U16(7).U16(0).U16(0);
    // Four vertices with position range (0..2 on x, -1..1 on y, 0..0 on z), texture range 0..1.
    f.U32(4).V3(0, -1, 0).V3(2, 1, 0).F32(0).F32(1);
    // A stored value q decodes to minimum + q * range / 65534. On x, with range 2, 32767 gives
    // exactly the middle, 1, and 65534 gives 2. The divisor is not 65535, so the highest 16-bit
    // value lands a little past the maximum.
    const std::uint16_t qx[4] = {0, 65534, 32767, 65535};
    // The first byte varies while the other two stay 0. The checks expect 0x00 and 0x01 to give
    // +X, 0x80 to give -X and 0x02 to give +Y.
    const std::uint8_t normals[4][3] = {{0x00, 0, 0}, {0x80, 0, 0}, {0x01, 0, 0}, {0x02, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        // The z value 123 is deliberately not 0: with a range of 0 it has to decode to the minimum
        // all the same.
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
    EXPECT_TRUE(model->modelFlags2 & QV::kModelFlag2_Packed);
    model->Release();
}

// Levels of detail come as five numbered entries after the main body. A filled entry holds a name,
// a threshold and a complete model image with its own header, which goes through the same reading
// rules as the outer one.
TEST(ModelFileRead, LevelOfDetailEntriesNestWholeImagesAndEmptyOnesTakeSixBytes) {
    Bytes f = Header0603(0x200);
    f.Append(EmptyBody());
    f.U16(0).U32(0);  // empty
    f.U16(1).Counted("far").F32(40).Append(Header0603(0x001)).U32(1).U32(3).U32(0).U16(0).U32(0);
    // The nested face refers to material 0 though its table is empty, and this is accepted. Its
    // source geometry is kept without a context, since that image has no render mesh.
    f.V3(0, 0, 0).U32(0).V3(0, 0, 1).U32(0).V3(1, 0, 0).U32(0).Append(Face137(0, 0));
    // Entries 2 to 4 are written out although they are empty, so that each of the five slots has
    // its six bytes: a 16-bit index and a name length of 0.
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

// Triangles sit before vertices and parts in the file, so a reader that drops them still has to
// step over their bytes. The checks on vertices and parts show that it stays in step.
TEST(ModelFileRead, DroppingTrianglesKeepsVerticesAndParts) {
    qv_modelfile_test::KnownMaterials known({"Steel"});
    Model* source = qv_modelfile_test::RenderQuad("quad", known.Get("Steel"));
    std::vector<std::uint8_t> image;
    // The two flags choose what is written: the first the source geometry, the second the render
    // geometry. This image holds render geometry alone.
    qv_Model_Write(source, image, false, true);
    source->Release();
    const QV::ModelContext drop(kModelLoad_DropTriangles);
    Model* model = qv_Model_ReadFromMemory("quad.MDL", image.data(), image.size(), 0, &drop);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->geometry, nullptr);
    EXPECT_EQ(model->geometry->FaceCount(), 0u);
    EXPECT_EQ(model->geometry->VertexCount(), 4u);
    ASSERT_EQ(model->geometry->parts.size(), 1u);
    // The file stores a material by name, and the installed loader turns it back into the same
    // object, so pointers can be compared.
    EXPECT_EQ(model->geometry->parts[0].material, known.Get("Steel"));
    model->Release();
}

TEST(ModelFileWrite, TheRoundTripKeepsBoundsPartsMaterialsLevelsAndSourceGeometry) {
    qv_modelfile_test::KnownMaterials known({"Steel", "Glass"});
    // The same model is written once in full precision and once packed. Both passes share the
    // checks and differ in the tolerance allowed.
    for (const bool packed : {false, true}) {
        Model* source = qv_modelfile_test::RenderQuad("quad", known.Get("Steel"));
        // The writer packs according to this flag on the model; no argument of the write call asks
        // for it.
        if (packed) source->modelFlags2 |= QV::kModelFlag2_Packed;
        // Source geometry: one face on "Glass", one without material; a skin of one bone.
        qv_Model_AllocAppData(source, 3, 2);
        QV::ModelAppData& app = *source->appData;
        app.vertices[0].position = {0, 0, 0};
        app.vertices[1].position = {0, 0, 1};
        app.vertices[2].position = {1, 0, 0};
        for (int f = 0; f < 2; ++f) {
            for (int c = 0; c < 3; ++c) app.faces[f].vertices[c] = c;
            app.faces[f].smoothing = 1;
            app.faces[f].flags = 0x22;
            app.faces[f].colours[0] = 0x80112233u;
        }
        // Face 1 keeps its null material on purpose, to cover the path through a "Default" table
        // entry and back to null.
        app.faces[0].material = known.Get("Glass");
        app.derivedA = {0, 1};
        app.skin = new QV::ModelSkinData();
        app.skin->bones.resize(1);
        std::strcpy(app.skin->bones[0].name, "root");
        app.skin->bones[0].parentOffset = -1;
        qv_M34_SetIdentity(&app.skin->bones[0].matrix);
        app.skin->vertices.resize(3);
        app.skin->vertices[1].influenceCount = 1;
        // A single influence of 0.5 does not sum to 1, so the check after reading also shows that
        // weights are not normalised on the way.
        app.skin->vertices[1].weights[0] = 0.5f;
        // No release follows for this quad: the reference from its creation passes to the level
        // slot of the source model.
        source->lodModels[2] = qv_modelfile_test::RenderQuad("quad_far", nullptr);
        source->lodThresholds[2] = 25.0f;
        source->modelFlags2 |= QV::kModelFlag2_LevelOfDetail;

        std::vector<std::uint8_t> image;
        EXPECT_EQ(qv_Model_Write(source, image, true, true), 1u);
        // Writing also stores the checksum in the source model, so it can be compared below with
        // the one read back.
        EXPECT_NE(source->geometryChecksum, 0u);
        // This model has source geometry beside a render mesh, so the context asks for the source
        // geometry to be kept.
        const QV::ModelContext keep(kModelLoad_KeepAppData);
        Model* model = qv_Model_ReadFromMemory("Cars\\quad.MDL", image.data(), image.size(), 0, &keep);
        ASSERT_NE(model, nullptr);
        ASSERT_NE(model->geometry, nullptr) << packed;
        const QV::ModelGeometry& g = *model->geometry;
        EXPECT_EQ(model->geometryChecksum, source->geometryChecksum);
        EXPECT_TRUE(QvV3Near(model->boundMax, {1, 0, 1}, 0));
        EXPECT_EQ(model->boundRadius, 0.75f);
        ASSERT_EQ(g.VertexCount(), 4u);
        // The positions span 1 on x and z, so one packed step is 1 / 65534, which is the error
        // allowed here. Unpacked values must match exactly. Normals have just three bytes when
        // packed and get a wider tolerance of their own.
        const float tolerance = packed ? 1.0f / 65534 : 0.0f;
        for (std::uint32_t i = 0; i < 4; ++i) {
            EXPECT_TRUE(QvV3Near(g.positions[i], source->geometry->positions[i], tolerance)) << packed << " " << i;
            EXPECT_NEAR(g.uv1[i].y, source->geometry->uv1[i].y, tolerance + 1e-7f);
            EXPECT_EQ(g.colours[i], source->geometry->colours[i]);
            EXPECT_TRUE(QvV3Near(g.normals[i], {0, 1, 0}, packed ? 0.01f : 0.0f));
        }
        ASSERT_EQ(g.FaceCount(), 2u);
        EXPECT_EQ(g.faces[1].vertices[2], 3u);
        EXPECT_EQ(g.faces[0].flags, 0x20);
        ASSERT_EQ(g.parts.size(), 1u);
        EXPECT_EQ(g.parts[0].material, known.Get("Steel"));
        EXPECT_EQ(g.parts[0].list.indices, (std::vector<std::uint16_t>{0, 2, 1, 1, 2, 3}));
        ASSERT_NE(model->appData, nullptr);
        EXPECT_EQ(model->appData->faces[0].material, known.Get("Glass"));
        EXPECT_EQ(model->appData->faces[1].material, nullptr) << "a face without material refers to a \"Default\" entry";
        EXPECT_EQ(model->appData->faces[1].flags, 0x22);
        EXPECT_EQ(model->appData->faces[0].colours[0], 0x80112233u) << "colours from 0x0507 on are kept as stored";
        EXPECT_EQ(model->appData->derivedA, (std::vector<std::uint32_t>{0, 1}));
        ASSERT_NE(model->appData->skin, nullptr);
        EXPECT_STREQ(model->appData->skin->bones[0].name, "root");
        EXPECT_EQ(model->appData->skin->bones[0].parentOffset, -1);
        EXPECT_EQ(model->appData->skin->vertices[1].weights[0], 0.5f);
        // The flag is not set on the source by this test; it appears on the model that was read
        // with skin data.
        EXPECT_TRUE(model->modelFlags & QV::kModelFlag_Skinned);
        ASSERT_NE(model->lodModels[2], nullptr);
        EXPECT_STREQ(model->lodModels[2]->name, "quad_far");
        EXPECT_EQ(model->lodThresholds[2], 25.0f);
        EXPECT_EQ(model->lodModels[2]->geometry->VertexCount(), 4u);
        model->Release();
        source->Release();
    }
}

TEST(ModelFileWrite, WithoutTheGeometryChoiceTheFileHasNoRenderMesh) {
    Model* source = qv_modelfile_test::RenderQuad("quad", nullptr);
    std::vector<std::uint8_t> image;
    // The first choice asks for source geometry, but the quad has none, so neither kind of
    // geometry is written.
    qv_Model_Write(source, image, true, false);
    source->Release();
    // Counts 0, 0 and no render mesh: only a table of no entries follows.
    EXPECT_EQ(image.size(), 16u + 12u + 2u);
    qv_Error_Reset();
    Model* model = qv_Model_ReadFromMemory("quad.MDL", image.data(), image.size(), 0, nullptr);
    // Both a placeholder and a model without geometry pass. What matters is that no render mesh
    // appears.
    EXPECT_TRUE(IsPlaceholderBox(model) || (model && !model->geometry));
    if (model) model->Release();
}

// First a valid image is cut at every length past the header, then single fields are given false
// values. In both cases the reader has to report error 30 and still return a usable model.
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
    // Cuts start at 16 because a cut inside the header gives null instead. They run up to one byte
    // short of the whole, so even the last byte has to be missed by the reader.
    for (std::size_t cut = 16; cut < image.size(); ++cut) {
        // Each prefix is copied into a vector of its own, so that a read past the cut leaves the
        // vector's data instead of finding the rest of the image.
        std::vector<std::uint8_t> prefix(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(cut));
        qv_Error_Reset();
        Model* model = qv_Model_ReadFromMemory("quad.MDL", prefix.data(), prefix.size(), 0, &keep);
        ASSERT_TRUE(IsPlaceholderBox(model)) << cut;
        EXPECT_EQ(qv_LastError(), 30) << cut;
        model->Release();
    }

    // Each row breaks one rule. A billion triangles of 16 bytes would need 16 GB where 64 bytes
    // remain, so the count must be held against the bytes left. The names of 256 bytes have 300
    // bytes behind them, so it is their length that is refused, not a short file. The missing
    // vertex can be found only after the triangles, as the vertex count follows them.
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
        // The check above does not stop the test on failure, so a null result is possible here.
        if (model) model->Release();
    }

    // A skinned vertex of 21 influences.
    Bytes skin = Header0603(0x001);
    skin.U32(0).U32(1).U32(0).U16(0).U32(0x4).V3(0, 0, 0).U32(0);
    // One bone takes 32 bytes of name, a 16-bit parent offset of -1 and 48 bytes of matrix. The
    // influences take 18 bytes each, and all 21 are present, so the refusal comes from their
    // number and not from missing data.
    skin.U16(1).Text("root", 32).U16(0xFFFF).Zeros(48).U32(1).U16(21).Zeros(21 * 18);
    qv_Error_Reset();
    Model* model = Read(skin);
    EXPECT_TRUE(IsPlaceholderBox(model));
    EXPECT_EQ(qv_LastError(), 30);
    model->Release();
}

TEST(ModelFileOldVersions, ColoursPartIndicesAndEdgeBitsFollowTheirVersion) {
    // 0x0504 render vertex colour 0x80FF4020 is halved and made opaque; 0x0507 keeps it.
    const auto renderMeshFile = [](std::uint16_t version, std::uint32_t colour) {
        // Builds one triangle and one vertex in the layout of the given version. The checksum word
        // exists from 0x0507 on, and the word announcing a render mesh from 0x0506 on; before
        // that, bounds and mesh follow without being announced.
        Bytes f = Bytes().U16(0x2345).U16(version);
        if (version >= 0x0507) f.U32(0);
        f.U32(0).U32(60);
        f.U32(0).U32(0);
        if (version >= 0x0506) f.U32(1);
        f.F32(1).V3(0, 0, 0).V3(1, 1, 1).V3(0, 0, 0).U16(0);
        f.U32(1);
        // The triangle record changes size with the version: 30 bytes in 0x0503, which has no
        // flags field, 16 bytes in 0x0504 and 0x0507, and 32 bytes in 0x0506 with its 16 extra
        // bytes. A wrong size would shift the vertex and its colour.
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
    // Halving rounds down per channel: 0xFF, 0x40, 0x20 become 0x7F, 0x20, 0x10, and alpha becomes
    // 0xFF. The part index 5000 stored in the 0x0503 file reads as 0, while the later versions
    // return it.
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
        Bytes f = Bytes().U16(0x2345).U16(version);
        if (version >= 0x0507) f.U32(0);
        f.U32(1).U32(100);
        f.U32(1).U32(3);
        if (version >= 0x0506) f.U32(0);
        if (version < 0x0506) f.F32(1).V3(0, 0, 0).V3(1, 1, 1).V3(0, 0, 0);
        f.U16(0);
        // Before 0x0506 the render mesh cannot be left out, so an empty one is written: no
        // triangles, no vertices, no parts.
        if (version < 0x0506) f.U32(0).U32(0).U16(0);
        f.U32(0);
        if (version < 0x0509) f.U32(0);
        // The two comparisons yield 0 or 1 and build the usual triangle: (0,0,0), (0,0,1),
        // (1,0,0).
        for (int i = 0; i < 3; ++i) f.V3(static_cast<float>(i == 2), 0, static_cast<float>(i == 1)).U32(0);
        Bytes face = Face137(0, 0x08, 0xFF8040C0u);
        // The final word of a face exists from 0x0508 on. Older faces end after the edge byte, at
        // 133 bytes.
        const std::size_t size = version >= 0x0508 ? 137 : 133;
        face.b.resize(size);
        f.Append(face);
        if (version < 0x0506) f.U32(0);
        return f;
    };
    const QV::ModelContext keep(kModelLoad_KeepAppData);
    // Bit 0x08 counts in 0x0509 but not in 0x0602, although 0x0602 is newer. The choice therefore
    // cannot be reduced to a test for versions from 0x0509 upwards.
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

TEST(ModelFileOldVersions, LegacyMeshesAreWeldedAndEarlyOnesKeepTheirMeshOnlyWhenAsked) {
    // 0x0403: two faces over four corners, two of them duplicates by position.
    Bytes f = Bytes().U16(0x2345).U16(0x0403).U32(1).U32(100).Zeros(4);
    // Six vertices and two faces are announced, with 16-bit counts. Vertices take 44 bytes and
    // faces 20.
    f.U16(6).U16(2).U16(0).U32(0).U32(0);
    // Corner 3 repeats corner 2 and corner 4 repeats corner 1, so six stored vertices weld down to
    // four.
    const float corners[6][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    for (const auto& c : corners) f.V3(c[0], c[1], c[2]).Zeros(12).F32(0.5f).F32(0.25f).Zeros(8).Zeros(4);
    f.U16(0).U16(1).U16(2).Zeros(12).U16(1);
    f.U16(3).U16(4).U16(5).Zeros(12).U16(1);
    Model* model = Read(f);
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->appData, nullptr);
    EXPECT_EQ(model->appData->VertexCount(), 4) << "equal positions welded";
    EXPECT_EQ(model->appData->FaceCount(), 2);
    // Texture coordinates move from the vertices to the face corners as u, v pairs. Index 4 is the
    // u of the third corner, so the expected value is 0.5 and not 0.25.
    EXPECT_EQ(model->appData->faces[0].uv[4], 0.5f);
    model->Release();

    // 0x0500: source geometry only with the context's keep flag.
    Bytes early = Bytes().U16(0x2345).U16(0x0500).U32(1).U32(100);
    // The stored centre is zero and has to be replaced by the midpoint of the box, (0.5, 0, 0.5).
    // Vertices here are bare positions, without the extra word of later versions.
    early.U32(1).U32(3).F32(1).V3(0, 0, 0).V3(1, 0, 1).Zeros(12).U32(0).U32(0);
    early.V3(0, 0, 0).V3(0, 0, 1).V3(1, 0, 0);
    Bytes face = Face137(0, 0);
    // Faces of this version have no edge byte and no final word, which leaves 132 bytes.
    face.b.resize(132);
    early.Append(face);
    model = Read(early);
    ASSERT_NE(model, nullptr);
    // Unlike a 0x0603 file that holds source geometry alone, this one loses it when the context
    // does not ask. The bounds are read either way.
    EXPECT_EQ(model->appData, nullptr);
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

// Follows one name through the registry of loaded models. Each load that returns a shared model
// adds a reference, and the entry disappears with the last release.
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
    // Marking the registered model stops later loads from receiving it, even with a context that
    // allows sharing.
    first->modelFlags |= QV::kModelFlag_NotShared;
    Model* copy = qv_Model_LoadFromMemory("Cars\\Shared.MDL", image.data(), image.size(), nullptr);
    EXPECT_NE(copy, first);
    // The copy goes by the same name, so it is released before the lookup below; otherwise the
    // lookup might find it instead.
    copy->Release();
    second->Release();
    // The lookup itself adds no reference: one release afterwards is enough to make the name
    // unknown.
    EXPECT_EQ(qv_Model_FindLoaded("Shared", 0), first) << "the second load held a reference of its own";
    first->Release();
    EXPECT_EQ(qv_Model_FindLoaded("Shared", 0), nullptr);
}

TEST(ModelFileLoad, ByNameFromDiskWithCallbacksAndNotFound) {
    qv_File_Init();
    qv_files_test::TempFolder dir;
    Model* source = qv_modelfile_test::RenderQuad("crate", nullptr);
    ASSERT_EQ(qv_Model_Save(source, (dir / "crate.txt").c_str(), false, true), 0);
    source->Release();
    EXPECT_TRUE(qv_files_test::Exists(dir / "crate.MDL")) << "the extension is replaced";

    // The counter is static so that a lambda without captures can reach it. It is cleared
    // separately because a static keeps its value when the test is repeated in one process.
    static int notified = 0;
    notified = 0;
    QV::ModelContext context;
    context.modelNotify = [](const char*, Model*) { ++notified; };
    // The path has no extension, and the loader finds the ".MDL" file by itself.
    Model* model = qv_Model_Load((dir / "crate").c_str(), &context);
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->name, "crate");
    EXPECT_EQ(notified, 1);
    model->Release();

    qv_files_test::LogCapture log;
    EXPECT_EQ(qv_Model_Load((dir / "absent").c_str(), &context), nullptr);
    EXPECT_EQ(notified, 2) << "a file that cannot be opened is reported as null";
    // The provider is asked when no file is found, and its model becomes the result of the load
    // under its own name.
    context.modelProvider = [](const char*) { return qv_Model_Create(0, 0, nullptr, "stand-in", 0); };
    model = qv_Model_Load((dir / "absent").c_str(), &context);
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->name, "stand-in");
    model->Release();
}

// Saves an object tree that holds a model, destroys it, and loads it again through the content
// system. The model travels as a file of its own, and the object file leads back to it by name.
TEST(ModelFileLoad, ObjectFilesCarryModelsBesideThemAndFindThemAgain) {
    qv_File_Init();
    qv_GraphicsData_Startup();
    qv_files_test::TempFolder dir;
    qv_files_test::WriteBytes(dir / "Levels/readme.txt", "x");
    {
        // The block ends the life of the tree before anything is loaded, so the model seen later
        // comes from disk and not from one still in memory.
        QV::Lump root("root");
        auto* holder = new QV::Lump("holder");
        root.AppendChild(holder);
        Model* quad = qv_modelfile_test::RenderQuad("tile", nullptr);
        holder->SetObject(quad);
        // The holder has its own reference after SetObject, so the test gives up the one it got at
        // creation.
        quad->Release();
        ASSERT_EQ(root.SaveFile((dir / "Levels/scene").c_str(), 2, 0), 0);
    }
    EXPECT_TRUE(qv_files_test::Exists(dir / "Levels/tile.MDL")) << "the model is saved beside the object file";

    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    // The temporary folder becomes a content root, which lets the load below use the relative name
    // "Levels\\scene".
    ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0);
    static std::string seen;
    seen.clear();
    QV::LumpContext context;
    context.perLumpCallback = [](QV::Lump*, const char* full, const char* name, QV::LumpContext&) {
        seen = std::string(full) + " / " + name;
    };
    QV::Lump* loaded = QV::Lump::LoadFromFile("Levels\\scene", context);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(seen, "Levels\\tile / tile") << "the chunk's model is found beside its object file";
    ASSERT_NE(loaded->firstChild, nullptr);
    ASSERT_NE(loaded->firstChild->object, nullptr);
    // The model is borrowed from the loaded tree: it is not released here and must not be used
    // after the tree is deleted.
    const Model* model = loaded->firstChild->object->GetModel();
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->name, "tile");
    EXPECT_EQ(model->geometry->VertexCount(), 4u);
    delete loaded;

    // The content state, the reader and the hooks belong to the whole process. They are undone
    // after the tree is gone, so that later tests do not start with them installed.
    qv_Content_SetEnabled(false);
    qv_Content_Shutdown();
    qv_LumpObject_RegisterReader(qv_SaveType("MODL"), nullptr);
    qvLumpHooks& hooks = qv_Lump_GetHooks();
    hooks.modelLoad = nullptr;
    hooks.modelSave = nullptr;
}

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

    // The load completes through a callback, possibly on another thread, so the result is passed
    // back through a promise. It carries a copy of the name because the model is released inside
    // the callback.
    std::promise<std::string> named;
    QV::AsyncLoadHandler<Model> handle;
    qv_Model_LoadAsync(handle, "Props\\crate", QV::ModelContext(),
                       [&named](const char*, QV::AsyncStatus status, Model* model, std::uint32_t) {
                           named.set_value(status == QV::AsyncStatus_OK && model ? model->name : "<none>");
                           if (model) model->Release();  // the reference handed to this caller
                       },
                       0);
    // Taking the future after starting the load is fine: a promise keeps its value even if it was
    // set first.
    auto result = named.get_future();
    // The time limit turns a callback that does not come into a test failure instead of an endless
    // wait.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(result.get(), "crate");
    // The handle is released while the content system is still running, before the shutdown below.
    handle.Release();

    qv_Content_SetEnabled(false);
    qv_Content_Shutdown();
    QV::AsyncContentLoader::SetModelBuilder(nullptr);
    qv_LumpObject_RegisterReader(qv_SaveType("MODL"), nullptr);
    qvLumpHooks& hooks = qv_Lump_GetHooks();
    hooks.modelLoad = nullptr;
    hooks.modelSave = nullptr;
}
