// Lights: light files, lights and spherical-harmonic probes.
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpObjectTypes.h"
#include "engine/content/lump/qv_RenderBucket.h"
#include "engine/content/lump/qv_SaveType.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image_test_support.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/data/light/qv_LightFile.h"
#include "engine/graphics/data/light/qv_SHProbes.h"
#include "engine/graphics/device/qv_RasterizerSet.h"
#include "engine/maths/vector/qv_Half.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/system/platform/qv_ByteWriter.h"
#include "platform/d3d11/qvD3D_Device.h"
#include "platform/d3d11/qvDXGI_Formats.h"
#include "platform/texconv/qvTex_ScratchImage.h"
#include "tests/support/system/log_capture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

// Light files and light chunks: the record's layout, round trips, the chunks, bad data, loading by name
// with sharing, gobo warnings, and lights saved beside an object file and read back through it.
using QV::Light;

namespace qv_lightfile_test {

// Red, green, blue and then intensity. At 2.0 the last one lies outside the range of a colour
// channel, so the round trip also shows that it is not clamped.
constexpr float kColour[4] = {0.25f, 0.5f, 0.75f, 2.0f};

// Stands in for an object file's writer: each Write appends to one string, so several writes of
// one record end up back to back. Use a fresh object for each record, since nothing clears the
// text in between.
class Bytes : public QV::LumpWriter {
public:
    bool Write(const void* data, std::size_t size) override {
        text.append(static_cast<const char*>(data), size);
        return true;
    }
    // The caller must keep offset + 4 within the text, as there is no bounds check. The bytes are
    // taken in the machine's own order, so the expected numbers suit a little-endian machine.
    std::uint32_t Word(std::size_t offset) const {
        std::uint32_t value = 0;
        std::memcpy(&value, text.data() + offset, 4);
        return value;
    }
    float Float(std::size_t offset) const {
        float value = 0;
        std::memcpy(&value, text.data() + offset, 4);
        return value;
    }
    std::string text;
};

// Gives the same bytes that SaveFile puts on disk, which one test below checks. Offset 0 holds the
// version and the body starts at 4, so body offset 104 is Word(4 + 104).
std::string RecordOf(const Light& light) {
    Bytes out;
    qv_Light_WriteRecord(light, out);
    return out.text;
}

// Reads a file image written by qv_Light_WriteRecord back.
Light* ReadBack(const std::string& file) {
    // The cursor is shared by both calls: the header check takes the version word and the record
    // reader goes on from there. The caller owns the light that comes back and must release it.
    QV::ByteCursor cursor(file.data(), file.size());
    if (qv_Light_CheckFileHeader(cursor, file.size()) != 3) return nullptr;
    return qv_Light_ReadRecord(nullptr, cursor, 2, nullptr);
}

TEST(LightRecord, ASpotLightRoundTripsItsSettingsAndShadowWords) {
    // In order after the colour: range, inner angle, outer angle, shadow near plane, flags, gobo,
    // shadow width and height, depth bias, orthographic width and height. A shadow flag is needed
    // here, because without one the writer stores neutral shadow words instead of these.
    Light* spot = QV::qv_Light_Create(2, kColour, 75.0f, 20.0f, 50.0f, 0.5f, QV::F_LIGHT_CASTS_SHADOWS, nullptr, 512, 256, 0.002f,
                                      8.0f, 6.0f);
    QV::LightShadowParams params;
    // Reading the current settings first keeps the size, bias and orthographic values given above;
    // the setter writes the struct as a whole.
    spot->GetShadowSettings(&params);
    params.cascadeCount = 3;
    params.strength = 0.7f;
    params.viewNear = 0.3f;
    params.viewFar = 900.0f;
    params.fade = 0.9f;
    spot->SetShadowSettings(params);
    spot->SetGoboScale(2.0f, 3.0f);
    spot->SetGoboOffset(0.1f, 0.2f);
    const std::string file = RecordOf(*spot);
    // The fixed part is a 4-byte version and a 108-byte body. Any gobo name would come on top of
    // that, and this light has none.
    EXPECT_EQ(file.size(), 112u);
    Light* back = ReadBack(file);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetKind(), 2);
    EXPECT_EQ(back->GetColour().x, 0.25f);
    EXPECT_EQ(back->GetColour().z, 0.75f);
    // Exact comparison is right here: the values travel as 32-bit floats and nothing is computed
    // on the way, so even 0.1f and 0.7f must return bit for bit.
    EXPECT_EQ(back->GetIntensity(), 2.0f);
    EXPECT_EQ(back->GetRange(), 75.0f);
    EXPECT_EQ(back->GetInnerAngle(), 20.0f);
    EXPECT_EQ(back->GetOuterAngle(), 50.0f);
    EXPECT_EQ(back->GetShadowNear(), 0.5f);
    const QV::LightShadowParams& s = back->GetShadowParams();
    EXPECT_EQ(s.width, 512);
    EXPECT_EQ(s.height, 256);
    EXPECT_EQ(s.orthoWidth, 8.0f);
    EXPECT_EQ(s.depthBias, 0.002f);
    EXPECT_EQ(s.cascadeCount, 3);
    EXPECT_EQ(s.strength, 0.7f);
    EXPECT_EQ(s.viewNear, 0.3f);
    EXPECT_EQ(s.viewFar, 900.0f);
    EXPECT_EQ(s.fade, 0.9f);
    EXPECT_EQ(back->GetGoboScale()[1], 3.0f);
    EXPECT_EQ(back->GetGoboOffset()[0], 0.1f);
    // The light is new, yet it comes back with this bit set and the gobo matrix marked as out of
    // date, so reading a record does more than fill in the stored fields.
    EXPECT_TRUE(back->GetFlags() & QV::F_LIGHT_SHADOW_SETTINGS_CHANGED);
    EXPECT_TRUE(back->GetDirty() & QV::LIGHT_DIRTY_GOBO_MATRIX);
    back->Release();
    spot->Release();
}

// The light lump factory names its lump by the kind and passes the parameters through.
TEST(LightLumps, CreateLightNamesTheLumpByKindAndRefusesOtherKinds) {
    const float colour[4] = {1.0f, 0.5f, 0.25f, 2.0f};
    const struct {
        int kind;
        const char* name;
    } cases[] = {{QV::kLightDirectional, "DirLight"}, {QV::kLightPoint, "PointLight"}, {QV::kLightSpot, "SpotLight"}};
    // A matrix has four rows of three, with the position in the last one. That is why the lump's z
    // is looked up as m[3][2] below.
    const qvM34 at = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {3, 4, 5}}};
    for (const auto& c : cases) {
        std::unique_ptr<QV::Lump> lump(QV::Lump::CreateLight(&at, c.kind, colour, 50.0f, 10.0f, 30.0f, 1.0f, 0, nullptr, 0,
                                                             0, 0.003f, 20.0f, 20.0f));
        ASSERT_NE(lump, nullptr) << c.name;
        EXPECT_STREQ(lump->name, c.name);
        const QV::Light* light = QV::Lump::GetLight(lump.get());
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->GetKind(), c.kind);
        EXPECT_EQ(light->GetRange(), 50.0f);
        // The factory's own reference must not survive beside the lump's. With a count of 2,
        // deleting the lump would leave the light alive with no one to release it.
        EXPECT_EQ(light->GetRefCount(), 1) << "the lump's only";
        EXPECT_EQ(lump->localMatrix.m[3][2], 5.0f);
    }
    // Kind 3 is one past the last kind. Neither a lump nor a light is made, and the matrix may be
    // null in this call.
    EXPECT_EQ(QV::Lump::CreateLight(nullptr, 3, colour, 50.0f, 10.0f, 30.0f, 1.0f, 0, nullptr, 0, 0, 0.003f, 20.0f, 20.0f),
              nullptr);
}

TEST(LightRecord, KindCodesSwapDirectionalAndPoint) {
    const struct {
        int kind;
        // In the file 0 means point and 1 means directional, the reverse of the kinds in memory; 2
        // is spot in both. The loop checks the written word as well as both conversion functions,
        // so they can't drift apart.
        std::uint32_t code;
    } cases[] = {{0, 1}, {1, 0}, {2, 2}};
    for (const auto& each : cases) {
        Light* light = QV::qv_Light_Create(each.kind, kColour, 10.0f, 10.0f, 20.0f, 1.0f, 0, nullptr, 0, 0, 0.0f, 1.0f, 1.0f);
        const std::string file = RecordOf(*light);
        Bytes view;
        view.text = file;
        EXPECT_EQ(view.Word(4), each.code);
        EXPECT_EQ(qv_Light_KindToFileCode(each.kind), each.code);
        EXPECT_EQ(qv_Light_FileCodeToKind(each.code), each.kind);
        light->Release();
    }
    // A kind of 7 and a file code of 3 have no partner. Both results are values that no table
    // entry uses, so a caller can tell them from a real conversion.
    EXPECT_EQ(qv_Light_KindToFileCode(7), 0xFFFFFFFFu);
    EXPECT_EQ(qv_Light_FileCodeToKind(3), -1);
}

TEST(LightRecord, ALightWithoutShadowsStoresNeutralShadowWords) {
    // The size, bias and orthographic arguments are deliberately not neutral. Since the shadow
    // flag is absent, none of 512, 0.5 or 9.0 may turn up in the record.
    Light* light = QV::qv_Light_Create(1, kColour, 10.0f, 10.0f, 20.0f, 1.0f, 0, nullptr, 512, 512, 0.5f, 9.0f, 9.0f);
    // Both bits describe the running light only. They are set so that the check on the flag word
    // below has something to catch.
    light->SetFlags(light->GetFlags() | QV::F_LIGHT_RUNTIME | QV::F_LIGHT_SHADOW_SETTINGS_CHANGED);
    Bytes view;
    view.text = RecordOf(*light);
    // Body offsets 36..79 sit 4 bytes further in the file.
    EXPECT_EQ(view.Word(4 + 36), 0u) << "run-time flags are never stored";
    // Ten words from body offset 40 to 76. As floats, the three entries 0x3F800000 are 1.0 at
    // offsets 48, 52 and 60. The four words at 64 to 79, which older inline records lack, are zero
    // here.
    const std::uint32_t expected[10] = {0, 0, 0x3F800000, 0x3F800000, 0, 0x3F800000, 0, 0, 0, 0};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(view.Word(4 + 40 + 4 * static_cast<std::size_t>(i)), expected[i]) << "word " << 40 + 4 * i;
    EXPECT_EQ(view.Word(4 + 80), 0u);
    EXPECT_EQ(view.Word(4 + 84), 0xFF000000u);
    light->Release();
}

TEST(LightRecord, AGoboIsStoredByItsFileNameWithPadding) {
    // The name mixes both separators, so cutting at the first one, or only at slashes, would leave
    // more than "goboA".
    qvImage* gobo = qv_Image_Allocate("maps/sub\\goboA");
    Light* light = QV::qv_Light_Create(2, kColour, 10.0f, 10.0f, 20.0f, 1.0f, 0, gobo, 0, 0, 0.0f, 1.0f, 1.0f);
    Bytes view;
    view.text = RecordOf(*light);
    ASSERT_EQ(view.text.size(), 112u + 8u);
    // The length at body offset 104 counts the five characters alone. The three zero bytes up to
    // the next multiple of four must be worked out by the reader.
    EXPECT_EQ(view.Word(4 + 104), 5u);
    EXPECT_EQ(view.text.substr(112, 5), "goboA");
    EXPECT_EQ(view.text.substr(117, 3), std::string(3, '\0'));
    light->Release();
    // The light took its own reference on the image, so the test still has to give back the one it
    // got from the allocation.
    qv_Image_Release(gobo);
    const struct {
        const char* name;
        const char* stored;
    } names[] = {{"a/b/c", "c"}, {"x\\y/z", "y/z"}, {"plain", "plain"}};
    // The cut is made after the last backslash if there is one, and only otherwise after the last
    // slash. So "x\y/z" is stored as "y/z" and not as "z", and a name without separators is stored
    // whole.
    for (const auto& each : names) {
        qvImage* image = qv_Image_Allocate(each.name);
        Light* other = QV::qv_Light_Create(2, kColour, 10.0f, 10.0f, 20.0f, 1.0f, 0, image, 0, 0, 0.0f, 1.0f, 1.0f);
        Bytes record;
        record.text = RecordOf(*other);
        EXPECT_EQ(record.text.substr(112, record.Word(4 + 104)), each.stored) << each.name;
        other->Release();
        qv_Image_Release(image);
    }
}

TEST(LightChunk, SerialiseNamesTheLightFileWithItsTerminatorAndPadding) {
    Light* light = QV::qv_Light_Create(1, kColour, 10.0f, 10.0f, 20.0f, 1.0f, 0, nullptr, 0, 0, 0.0f, 1.0f, 1.0f);
    light->SetName("Lamp01");
    Bytes out;
    light->Serialise(nullptr, out);
    // A chunk refers to the light by name and carries none of its settings: 4 bytes of save type,
    // 4 of version, 4 of length, then 7 bytes of name padded to 8.
    ASSERT_EQ(out.text.size(), 4u + 4u + 4u + 8u);
    EXPECT_EQ(out.text.substr(0, 4), "LITg");
    EXPECT_EQ(out.Word(4), 3u);
    // This length includes the terminator, 6 + 1. The gobo name's length inside a record does not,
    // so the two must not be read with the same rule.
    EXPECT_EQ(out.Word(8), 7u);
    EXPECT_EQ(out.text.substr(12, 7), std::string("Lamp01\0", 7));
    EXPECT_EQ(out.text[19], '\0');
    // Without a name of its own the light takes its lump's.
    light->SetName("");
    QV::Lump lump("Lantern");
    Bytes named;
    light->Serialise(&lump, named);
    // With its own name empty, the light is stored as "Lantern": 7 characters and the terminator
    // make 8, and no padding is needed.
    EXPECT_EQ(named.Word(8), 8u);
    EXPECT_EQ(named.text.substr(12, 7), "Lantern");
    light->Release();
}

// An inline record body of version 0 or 1 (no words at 64..79).
std::string InlineBody(std::uint32_t code, std::uint32_t flags) {
    // A version 3 body without a gobo name has 108 bytes; this one has 92, because the last eight
    // fixed words follow directly on offset 60. The field order otherwise matches, so a wrong
    // version in front makes the reader misplace everything after that offset.
    std::string body;
    QV::ByteWriter<std::string> w(body);
    w.U32(code);
    for (float value : {1.0f, 1.0f, 1.0f, 1.0f, 40.0f, 10.0f, 30.0f, 1.0f}) w.F32(value);
    w.U32(flags);
    w.U32(256);
    w.U32(256);
    for (float value : {4.0f, 4.0f, 0.001f, 0.8f}) w.F32(value);
    w.U32(0);
    w.U32(0xFF000000u);
    for (float value : {1.0f, 1.0f, 0.0f, 0.0f}) w.F32(value);
    w.U32(0);
    return body;
}

TEST(LightChunk, AnInlineVersionOneRecordGetsTheOldShadowDefaults) {
    std::string chunk;
    QV::ByteWriter<std::string>(chunk).U32(1);
    chunk += InlineBody(2, QV::F_LIGHT_CASTS_SHADOWS);
    QV::ByteCursor cursor(chunk.data(), chunk.size());
    Light* light = qv_Light_ReadChunk(cursor, qv_SaveType("LITg"), nullptr, nullptr);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(cursor.Left(), 0u);
    EXPECT_EQ(light->GetKind(), 2);
    // These four values belong to the words that the short form does not store, so the reader has
    // to supply them. Left at zero they would mean no cascade and an empty view range.
    EXPECT_EQ(light->GetShadowParams().cascadeCount, 1);
    EXPECT_EQ(light->GetShadowParams().strength, 0.5f);
    EXPECT_EQ(light->GetShadowParams().viewNear, 0.1f);
    EXPECT_EQ(light->GetShadowParams().viewFar, 2000.0f);
    light->Release();
}

TEST(LightChunk, LegacyDirectionalRecordsAndCodesWithoutLights) {
    std::string legacy;
    QV::ByteWriter<std::string> w(legacy);
    // A legacy record is 16 bytes: a packed colour, here full red, and three floats. It has no
    // version word in front, as the kind of record comes from the save type alone.
    w.U32(0x00FF0000u);
    w.F32(50.0f);
    w.F32(10.0f);
    w.F32(20.0f);
    QV::ByteCursor cursor(legacy.data(), legacy.size());
    Light* light = qv_Light_ReadChunk(cursor, qv_SaveType("LITd"), nullptr, nullptr);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(cursor.Left(), 0u);
    EXPECT_EQ(light->GetKind(), 0);
    // The record says 50 and the directional light gets 6000 all the same. Only its last float has
    // a visible effect here, as the width and height of the shadow's orthographic square.
    EXPECT_EQ(light->GetRange(), 6000.0f);
    EXPECT_EQ(light->GetShadowNear(), 1.0f);
    EXPECT_EQ(light->GetShadowParams().depthBias, 0.0003f);
    EXPECT_EQ(light->GetShadowParams().orthoWidth, 20.0f);
    EXPECT_EQ(light->GetShadowParams().orthoHeight, 20.0f);
    EXPECT_EQ(light->GetColour().x, 1.0f);
    light->Release();

    QV::LumpContext context;
    for (std::uint32_t code : {qv_SaveType("LITa"), qv_SaveType("LITf"), qv_SaveType("LITp"), qv_SaveType("LITs")}) {
        QV::ByteCursor none(legacy.data(), legacy.size());
        EXPECT_EQ(qv_Light_ReadChunk(none, code, nullptr, &context), nullptr) << code;
        // Leaving the cursor alone matters as much as the null result, because the caller decides
        // how to go on from that position.
        EXPECT_EQ(none.Left(), legacy.size()) << code << " reads nothing";
        // The object-file reader makes no object of them and reads on.
        QV::ByteCursor chunk(legacy.data(), legacy.size());
        const qvLumpObjectResult read = AllocateUsingSaveType(chunk, "", code, nullptr, 0x400, context);
        EXPECT_EQ(read.object, nullptr);
        // An object that can't be made is not an error: stop is reserved for a chunk whose bytes
        // run out, as the last test on light files shows.
        EXPECT_FALSE(read.stop);
    }
    // Legacy kinds 6 and 7 are point and spot lights; others make nothing.
    QV::ByteCursor point(legacy.data(), legacy.size());
    Light* pointLight = qv_Light_ReadLegacyRecord(6, point);
    ASSERT_NE(pointLight, nullptr);
    // For a point light the first float is the range, so the same bytes give 50 here and 6000
    // above.
    EXPECT_EQ(pointLight->GetRange(), 50.0f);
    pointLight->Release();
    QV::ByteCursor other(legacy.data(), legacy.size());
    EXPECT_EQ(qv_Light_ReadLegacyRecord(8, other), nullptr);
}

TEST(LightChunk, UnknownKindCodesReadTheRecordThroughAndMakeNothing) {
    std::string chunk;
    QV::ByteWriter<std::string>(chunk).U32(0);
    chunk += InlineBody(9, 0);
    QV::ByteCursor cursor(chunk.data(), chunk.size());
    EXPECT_EQ(qv_Light_ReadChunk(cursor, qv_SaveType("LITg"), nullptr, nullptr), nullptr);
    // Null alone would not tell an unknown kind from a damaged chunk. A cursor that is still Ok
    // and has nothing left shows that the body was read in full first.
    EXPECT_TRUE(cursor.Ok());
    EXPECT_EQ(cursor.Left(), 0u);
}

TEST(LightFile, ShortFilesOtherVersionsAndCutRecordsGiveNull) {
    Light* light = QV::qv_Light_Create(2, kColour, 10.0f, 10.0f, 20.0f, 1.0f, 0, nullptr, 0, 0, 0.0f, 1.0f, 1.0f);
    const std::string file = RecordOf(*light);
    light->Release();
    QV::ByteCursor shortCursor(file.data(), 111);
    // 111 bytes is one short of a record without a gobo name. The check returns 0 for refusal,
    // which can't be mistaken for the version it returns otherwise.
    EXPECT_EQ(qv_Light_CheckFileHeader(shortCursor, 111), 0u);
    std::string version2 = file;
    version2[0] = 2;
    QV::ByteCursor versionCursor(version2.data(), version2.size());
    EXPECT_EQ(qv_Light_CheckFileHeader(versionCursor, version2.size()), 0u);
    // Every cut of a record with a gobo name ends without a light and without reading past the cut.
    std::string withName = file;
    // The length word at body offset 104 sits at file offset 108 and is replaced in place by 9.
    // The twelve bytes appended are nine characters and their padding.
    withName.replace(4 + 104, 4, std::string("\x09\0\0\0", 4));
    withName += std::string("longgobo9\0\0\0", 12);
    // (The last padding may be missing: the record is whole without it.)
    for (std::size_t cut = 0; cut < 104 + 4 + 9; ++cut) {
        const std::string part = withName.substr(4, cut);
        QV::ByteCursor cursor(part.data(), part.size());
        EXPECT_EQ(qv_Light_ReadRecord(nullptr, cursor, 2, nullptr), nullptr) << "cut at " << cut;
    }
}

TEST(LightFile, SaveFileReplacesTheExtensionAndReportsAFailedOpen) {
    qv_File_Init();
    qv_files_test::TempFolder dir;
    Light* light = QV::qv_Light_Create(1, kColour, 10.0f, 10.0f, 20.0f, 1.0f, 0, nullptr, 0, 0, 0.0f, 1.0f, 1.0f);
    // The extension is replaced, not added: "lamp.txt" becomes "lamp.light". The path without an
    // extension in the fixture below gets the same ending.
    ASSERT_TRUE(qv_Light_SaveFile(*light, (dir / "lamp.txt").c_str()));
    std::ifstream in(dir / "lamp.light", std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, RecordOf(*light));
    // The folder "missing" does not exist and is not created, so opening the file fails and the
    // call returns false.
    EXPECT_FALSE(qv_Light_SaveFile(*light, (dir / "missing/lamp").c_str()));
    light->Release();
}

// A content folder with light files, the light readers installed, and the content system on.
class LightFiles : public testing::Test {
protected:
    // The content system must be running before readers and section entries are added to it. The
    // lamp is written before the folder is registered, so that a load by the name "lamp" finds it.
    // If an assertion fails here, GoogleTest skips the test body but still calls TearDown.
    void SetUp() override {
        qv_File_Init();
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        qv_Light_InstallHooks();
        // The game's content paths name the light folders; here the content root is one.
        qv_Content_AddSectionEntry("#LIGHT", "", "Default");
        Light* lamp = QV::qv_Light_Create(2, kColour, 30.0f, 10.0f, 20.0f, 1.0f, 0, nullptr, 0, 0, 0.0f, 1.0f, 1.0f);
        ASSERT_TRUE(qv_Light_SaveFile(*lamp, (dir / "lamp").c_str()));
        lamp->Release();
        ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0);
    }
    // Content is switched off before it is shut down, the reverse of SetUp. The fixture object
    // goes after this call, so the folder object is still there while the content system closes.
    void TearDown() override {
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    // The stream is closed when the function returns, so the bytes are on disk before the caller
    // registers the folder again. Without that second registration the tests do not rely on a new
    // file being found.
    void WriteFile(const char* name, const std::string& bytes) {
        std::ofstream out(dir / name, std::ios::binary);
        out << bytes;
    }
    qv_files_test::TempFolder dir;
};

TEST_F(LightFiles, LumpsNamingOneFileShareOneLightUnlessAskedForTheirOwn) {
    QV::LumpContext context;
    Light* first = qv_Light_LoadByName("lamp", nullptr, &context);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetName(), "lamp");
    EXPECT_FALSE(first->GetPath().empty());
    Light* second = qv_Light_LoadByName("lamp", nullptr, &context);
    EXPECT_EQ(second, first);
    // One object with two references: loading the name again adds a reference instead of reading a
    // second light.
    EXPECT_EQ(first->GetRefCount(), 2);
    second->Release();

    QV::LumpContext own;
    // The context carries the wish for a private light, so the same name gives a new object on
    // each call. Changing such a light leaves other users of the file alone.
    own.lightValue = kQvLightLoadUnshared;
    Light* mine = qv_Light_LoadByName("lamp", nullptr, &own);
    Light* yours = qv_Light_LoadByName("lamp", nullptr, &own);
    ASSERT_NE(mine, nullptr);
    EXPECT_NE(mine, first);
    EXPECT_NE(mine, yours);
    EXPECT_TRUE(mine->GetUnshared());
    // The shared and the private lights have the same path, so the path alone can't decide. The
    // result comes with its own reference, which is why it is released separately from first.
    Light* found = QV::qv_LightLibrary_Find(first->GetPath().c_str());
    EXPECT_EQ(found, first) << "look-ups skip unshared lights";
    found->Release();
    mine->Release();
    yours->Release();
    first->Release();
    EXPECT_EQ(qv_Light_LoadByName("absent", nullptr, &context), nullptr);
}

TEST_F(LightFiles, GoboProblemsAreWarningsAndTheLightWorksWithoutGobo) {
    qv_test::LogCapture log;
    // A light without an image may still have the flag set, and the writer keeps it. The record
    // then asks for a gobo but has a name length of 0, the case that the first warning is for.
    Light* base = QV::qv_Light_Create(2, kColour, 30.0f, 10.0f, 20.0f, 1.0f, QV::F_LIGHT_USES_GOBO, nullptr, 0, 0, 0.0f, 1.0f, 1.0f);
    std::string noName = RecordOf(*base);
    WriteFile("noname.light", noName);
    std::string missing = noName;
    // Turns the first file into the second case: the length at file offset 108 becomes 1 and the
    // name "g" follows with three bytes of padding. The flag is already in the record.
    missing.replace(4 + 104, 4, std::string("\x01\0\0\0", 4));
    missing += std::string("g\0\0\0", 4);
    WriteFile("missing.light", missing);
    base->Release();
    // The fixture registered the folder before these two files existed, so it is registered again
    // before they are loaded.
    ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0);

    QV::LumpContext context;
    QV::Lump lump("x");
    Light* a = qv_Light_LoadByName("noname", &lump, &context);
    ASSERT_NE(a, nullptr);
    // The flag is taken off the loaded light, so code that tests the flag does not go on to use an
    // image that isn't there.
    EXPECT_FALSE(a->GetFlags() & QV::F_LIGHT_USES_GOBO);
    EXPECT_EQ(qv_test::LogCapture::Count("Light 'x' has F_LIGHT_USES_GOBO flag set but no gobo image name is specified. Light will "
                                         "function as if no gobo present"),
              1);
    Light* b = qv_Light_LoadByName("missing", &lump, &context);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->GetFlags() & QV::F_LIGHT_USES_GOBO);
    EXPECT_EQ(b->GetGoboImage(), nullptr);
    EXPECT_EQ(qv_test::LogCapture::Count("Unable to load gobo image 'g' for light 'x' - light will function as if no gobo present"), 1);
    a->Release();
    b->Release();
}

TEST_F(LightFiles, SavedHierarchiesWriteTheirLightsAndReadThemBackShared) {
    QV::Lump root("scene");
    Light* light = QV::qv_Light_Create(1, kColour, 42.0f, 10.0f, 20.0f, 1.0f, 0, nullptr, 0, 0, 0.0f, 1.0f, 1.0f);
    light->SetName("porch");
    auto* holder = new QV::Lump("holder");
    // SetObject takes a reference of its own, so the factory's can go at once. From here the light
    // lives as long as the lump keeps it.
    holder->SetObject(light);
    light->Release();
    // The test never deletes the holder itself: once attached it belongs to the tree under root,
    // which is also why it is made with new.
    root.AttachChild(holder);
    const std::string path = dir / "scene";
    // Saving the tree writes a light file beside the object file, named after the light. The
    // object file alone would hold just the name "porch".
    ASSERT_EQ(root.SaveFile(path.c_str(), 16, 0), 0);
    std::ifstream written(dir / "porch.light", std::ios::binary);
    ASSERT_TRUE(written.good());
    ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0);

    QV::LumpContext context;
    QV::Lump* first = QV::Lump::LoadFromFile("scene", context);
    QV::Lump* second = QV::Lump::LoadFromFile("scene", context);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    Light* a = QV::Lump::GetLight(first->firstChild);
    Light* b = QV::Lump::GetLight(second->firstChild);
    ASSERT_NE(a, nullptr);
    // Each load builds its own lumps, but the light chunk in both leads to the same file and so to
    // the same light. Both trees are deleted at the end and each gives back its own reference.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->GetRange(), 42.0f);
    EXPECT_EQ(QV::Lump::GetLightKind(first->firstChild), 1);
    delete first;
    delete second;
}

TEST_F(LightFiles, AMissingLightFileLeavesTheLumpWithoutObjectAndTheReadGoesOn) {
    std::string chunk;
    QV::ByteWriter<std::string> w(chunk);
    w.U32(3);
    // Four characters and a terminator, padded to 8 with three more bytes. The save type is not in
    // these bytes, since it is passed to the reader separately.
    w.U32(5);
    chunk += std::string("gone\0\0\0\0", 8);
    w.U32(0xABCD);  // what follows the chunk
    QV::ByteCursor cursor(chunk.data(), chunk.size());
    QV::LumpContext context;
    const qvLumpObjectResult read = AllocateUsingSaveType(cursor, "", qv_SaveType("LITg"), nullptr, 0x400, context);
    EXPECT_EQ(read.object, nullptr);
    EXPECT_FALSE(read.stop);
    std::uint32_t next = 0;
    // The marker can be read correctly only if the reader took the 16 bytes of the chunk and no
    // more, although the file it names does not exist.
    ASSERT_TRUE(cursor.ReadU32(&next));
    EXPECT_EQ(next, 0xABCDu);
    // A chunk cut short stops the read.
    QV::ByteCursor cut(chunk.data(), 10);
    // The cut leaves 4 + 4 + 2 bytes, so the name ends after "go". Here the position of the next
    // chunk is unknown, and reading on would take bytes from the wrong place.
    EXPECT_TRUE(AllocateUsingSaveType(cut, "", qv_SaveType("LITg"), nullptr, 0x400, context).stop);
}

}  // namespace qv_lightfile_test

// The light object: the factory, shadows and their rasterizer states, colours and names, per-frame
// preparation and the light library.
using QV::Light;

namespace qv_light_test {

constexpr float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// A light of the kind with the factory's usual arguments; released by the holder.
struct LightRef {
    // Takes over the caller's reference without adding one, so a light from the factory can be
    // passed straight in. A null light is accepted, but then the arrow operator must not be used;
    // tests that expect trouble look at the light member first.
    explicit LightRef(Light* made) : light(made) {}
    ~LightRef() {
        if (light) light->Release();
    }
    // A copy would release the same reference a second time, so copying and assigning are ruled
    // out.
    LightRef(const LightRef&) = delete;
    LightRef& operator=(const LightRef&) = delete;
    Light* operator->() const { return light; }
    Light* light;
};

// The values used by the expectations further down are range 100, shadow near plane 1, a 256 x 256
// shadow map and an orthographic size of 20 x 10. The width and height differ on purpose, so that
// mixing them up changes the projection.
Light* Make(int kind, float inner = 20.0f, float outer = 40.0f, std::uint32_t flags = 0, qvImage* gobo = nullptr) {
    return QV::qv_Light_Create(kind, kWhite, 100.0f, inner, outer, 1.0f, flags, gobo, 256, 256, 0.0f, 20.0f, 10.0f);
}

// Three ones on the diagonal and a zero last row: no rotation, and a position at the origin.
qvM34 Identity() {
    qvM34 m = {};
    m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.0f;
    return m;
}

// Taking the expected values as a reference to a 4 x 4 array lets the compiler refuse any other
// shape. EXPECT_NEAR does not return, so one run reports every element that is off.
void ExpectMatrixNear(const qvM44& actual, const float (&expected)[4][4]) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(actual.m[r][c], expected[r][c], 1e-5f) << "row " << r << " column " << c;
    }
}

TEST(LightFactory, KindsNamesAnglesAndDefaults) {
    EXPECT_EQ(Make(3), nullptr);
    const struct {
        int kind;
        const char* name;
    } cases[] = {{0, "Directional Light"}, {1, "Point Light"}, {2, "Spot Light"}};
    for (const auto& each : cases) {
        LightRef light(Make(each.kind));
        ASSERT_NE(light.light, nullptr);
        EXPECT_STREQ(light->GetName(), each.name);
        EXPECT_EQ(light->GetKind(), each.kind);
        EXPECT_EQ(light->GetRefCount(), 1);
    }
    LightRef spot(Make(2, 30.0f, 200.0f));
    // An outer angle of 200 is limited to 179. The half angle is then 89.5 degrees, just short of
    // the 90 at which the tangent used by the spot projection has no finite value.
    EXPECT_EQ(spot->GetOuterAngle(), 179.0f);
    EXPECT_NEAR(spot->GetOuterHalfCosine(), std::cos(89.5f * 0.01745329f), 1e-6f);
    EXPECT_EQ(spot->GetParameters()[0], 0.0f);
    EXPECT_EQ(spot->GetParameters()[1], 0.4f);
    EXPECT_EQ(spot->GetParameters()[2], 0.0f);
    EXPECT_EQ(spot->GetRange(), 100.0f);
    // The far plane of the shadow starts out equal to the range; EnableShadows can change it
    // later.
    EXPECT_EQ(spot->GetShadowFar(), 100.0f);
    EXPECT_TRUE(spot->GetDirty() & QV::LIGHT_DIRTY_PROJECTION);
}

TEST(LightFactory, AGoboAddsItsFlagAndOneReferenceOnTheImagesRoot) {
    qvImage* gobo = qv_Image_Allocate("goboA");
    ASSERT_NE(gobo, nullptr);
    // Counts are compared with this starting value, so the test does not depend on how many
    // references a new image has.
    const std::int32_t before = gobo->GetRefCount();
    {
        LightRef light(Make(2, 20.0f, 40.0f, 0, gobo));
        // The flags passed in were 0, so the bit comes from the image alone.
        EXPECT_TRUE(light->GetFlags() & QV::F_LIGHT_USES_GOBO);
        EXPECT_EQ(gobo->GetRefCount(), before + 1);
        // A copy holds its own reference, and no rasterizer states of its original.
        Light* copy = new Light(*light.light);
        EXPECT_EQ(gobo->GetRefCount(), before + 2);
        // Copying must not copy the count. A new light starts with one reference for its owner,
        // however many its original has.
        EXPECT_EQ(copy->GetRefCount(), 1);
        EXPECT_TRUE(copy->GetDirty() & QV::LIGHT_DIRTY_SHADOW_STATES);
        copy->Release();
        // Setting the image already held keeps it alive.
        light->SetGoboImage(gobo);
        // The setter must end with the same number of references it started with, even when old
        // and new image are one. Dropping the old reference without taking a new one would show as
        // one less here.
        EXPECT_EQ(gobo->GetRefCount(), before + 1);
    }
    EXPECT_EQ(gobo->GetRefCount(), before);
    qv_Image_Release(gobo);
}

TEST(LightShadows, EnablingRaisesTheSizeAndCountsTheFirstCascadeOnce) {
    LightRef light(Make(2));
    light->SetFlags(0);
    // The width 64 is raised to 128, while 300 is above the minimum and stays as it is. The third
    // argument becomes the shadow's far plane.
    EXPECT_TRUE(light->EnableShadows(64, 300, 50.0f, 2.0f));
    EXPECT_EQ(light->GetShadowParams().width, 128);
    EXPECT_EQ(light->GetShadowParams().height, 300);
    EXPECT_EQ(light->GetShadowParams().cascadeCount, 1);
    // Comparing the masked flags with the mask itself demands both bits; a plain truth test would
    // be content with one of them.
    EXPECT_EQ(light->GetFlags() & 0x201u, 0x201u);
    EXPECT_EQ(light->GetShadowFar(), 50.0f);
    QV::LightShadowParams params;
    light->GetShadowSettings(&params);
    params.cascadeCount = 3;
    light->SetShadowSettings(params);
    // The count was 0 at the first call and became 1. Now it is 3, and enabling again must not set
    // it back, or a caller's choice of cascades would be lost whenever the map is resized.
    light->EnableShadows(256, 256, 50.0f, 2.0f);
    EXPECT_EQ(light->GetShadowParams().cascadeCount, 3) << "only the first call sets the count";
}

TEST(LightShadows, TheDepthBiasReachesTheRasterizerSetInDepthUnits) {
    // Update needs a graphics device to build the rasterizer states, so this object has to exist
    // before the light is updated.
    qv_image_test::HeadlessGraphics graphics;
    LightRef light(QV::qv_Light_Create(2, kWhite, 100.0f, 20.0f, 40.0f, 1.0f, QV::F_LIGHT_CASTS_SHADOWS, nullptr, 256, 256, 0.003f,
                                       1.0f, 1.0f));
    // Direct3D 11 takes the constant depth bias as an integer, so the float 0.003 is converted.
    // The same number is then followed into the set and into each state's description.
    EXPECT_EQ(light->ComputeDepthBiasUnits(), 50688);
    light->Update(nullptr, Identity());
    const QV::Graphics::RasterizerSet* states = light->GetShadowRasterStates();
    ASSERT_NE(states, nullptr);
    EXPECT_EQ(states->GetDepthBias(), 50688);
    EXPECT_EQ(states->GetSlopeBias(), 2.0f) << "spot lights slope their bias by 2";
    // Update clears the bit once the states exist. The checks at the end of the test rely on
    // starting from this clean state.
    EXPECT_FALSE(light->GetDirty() & QV::LIGHT_DIRTY_SHADOW_STATES);
    // Six states: cull none, front, back, counter-clockwise first.
    for (int index = 0; index < QV::Graphics::RasterizerSet::kCount; ++index) {
        qvD3D11RasterizerDesc desc{};
        ASSERT_NE(states->Get(index), nullptr);
        states->Get(index)->GetDesc(&desc);
        // Direct3D 11 numbers its cull modes 1 for none, 2 for front and 3 for back. The index
        // therefore holds both choices: index 4 gives 4 % 3 = 1, so cull mode 2, and as it is not
        // below 3, clockwise triangles are front faces.
        EXPECT_EQ(desc.CullMode, 1u + static_cast<std::uint32_t>(index % 3));
        EXPECT_EQ(desc.FrontCounterClockwise, index < 3);
        EXPECT_EQ(desc.DepthBias, 50688);
    }
    // The same bias again marks nothing; another one marks the states.
    QV::LightShadowParams params;
    light->GetShadowSettings(&params);
    light->SetShadowSettings(params);
    // Building states costs device work, so writing back an unchanged bias must not ask for it.
    EXPECT_FALSE(light->GetDirty() & QV::LIGHT_DIRTY_SHADOW_STATES);
    params.depthBias = 0.004f;
    light->SetShadowSettings(params);
    EXPECT_TRUE(light->GetDirty() & QV::LIGHT_DIRTY_SHADOW_STATES);
}

TEST(LightShadows, WithoutADeviceTheStatesWaitForOne) {
    LightRef light(Make(0, 20.0f, 40.0f, QV::F_LIGHT_CASTS_SHADOWS));
    light->Update(nullptr, Identity());
    EXPECT_EQ(light->GetShadowRasterStates(), nullptr);
    // The bit has to stay set. Clearing it without having built anything would leave later updates
    // no sign that the states are still to be made.
    EXPECT_TRUE(light->GetDirty() & QV::LIGHT_DIRTY_SHADOW_STATES);
}

TEST(LightColour, PackedColourSetsChannelsAndReadsBackOpaque) {
    LightRef light(Make(1));
    // Red is the third byte from the right: 0xFF gives 1.0, the green 0x80 gives 128 / 255 =
    // 0.50196, and blue is 0.
    light->SetColourPacked(0x00FF8000u);
    EXPECT_EQ(light->GetColour().x, 1.0f);
    EXPECT_NEAR(light->GetColour().y, 0.50196f, 1e-5f);
    EXPECT_EQ(light->GetColour().z, 0.0f);
    // The packed value has 0 in its top byte, yet the fourth component stays 1.0, so the intensity
    // is not taken from there. Reading back fills the top byte with 0xFF.
    EXPECT_EQ(light->GetColour().w, 1.0f);
    EXPECT_EQ(light->GetColourPacked(), 0xFFFF8000u);
}

TEST(LightNames, MakeNameUniqueCountsTheTrailingNumberUp) {
    // Library entries: loaded lights with paths of their own.
    LightRef upper(Make(1));
    upper->SetName("LAMP");
    upper->SetPath("a.light");
    LightRef numbered(Make(1));
    numbered->SetName("Lamp1");
    numbered->SetPath("b.light");
    LightRef nine(Make(1));
    nine->SetName("Light9");
    nine->SetPath("c.light");
    // Add returns the light that now stands for the path. Getting the same pointer back shows that
    // no other light had this path.
    ASSERT_EQ(QV::qv_LightLibrary_Add(upper.light), upper.light);
    ASSERT_EQ(QV::qv_LightLibrary_Add(numbered.light), numbered.light);
    ASSERT_EQ(QV::qv_LightLibrary_Add(nine.light), nine.light);

    LightRef light(Make(1));
    light->SetName("Lamp");
    light->MakeNameUnique();
    // "Lamp" is taken by "LAMP", as case is ignored, and "Lamp1" is taken as well, so 2 is the
    // first free number.
    EXPECT_STREQ(light->GetName(), "Lamp2");
    light->SetName("light9");
    light->MakeNameUnique();
    // The trailing 9 is read as a number and counted on to 10, instead of a new digit being added
    // after it. The spelling of the light's own name is kept, not that of the entry it clashed
    // with.
    EXPECT_STREQ(light->GetName(), "light10");
    light->SetName("Solo");
    light->MakeNameUnique();
    EXPECT_STREQ(light->GetName(), "Solo");
    // A name that fills the buffer keeps room for its number.
    light->SetName((std::string(300, 'x')).c_str());
    // Both names are cut to the same 255 characters and so collide. To fit the number, the last
    // character has to give way: the length stays 255 and the name ends in 1.
    upper->SetName(std::string(300, 'x').c_str());
    light->MakeNameUnique();
    EXPECT_EQ(std::string(light->GetName()).size(), 255u);
    EXPECT_EQ(std::string(light->GetName()).back(), '1');
}

TEST(LightLibrary, LightsLeaveTheLibraryWhenDestroyedAndUnsharedOnesAreSkipped) {
    // Other tests may leave entries behind, so the counts below are measured against this value.
    const std::size_t before = QV::qv_LightLibrary_Count();
    Light* shared = Make(1);
    shared->SetPath("lamps/one.light");
    ASSERT_EQ(QV::qv_LightLibrary_Add(shared), shared);
    // A second light of the same path arriving late gets the first one.
    Light* late = Make(1);
    late->SetPath("lamps/one.light");
    // The late light is not entered. The caller gets the first one with an added reference and is
    // expected to drop its own, which is what the two Release calls below do.
    EXPECT_EQ(QV::qv_LightLibrary_Add(late), shared);
    EXPECT_EQ(shared->GetRefCount(), 2);
    shared->Release();
    late->Release();
    Light* unshared = Make(1);
    unshared->SetPath("lamps/one.light");
    unshared->SetUnshared(true);
    // An unshared light is entered under a path that is already there, so the library can hold
    // several entries for one path.
    EXPECT_EQ(QV::qv_LightLibrary_Add(unshared), unshared);
    Light* found = QV::qv_LightLibrary_Find("lamps/one.light");
    EXPECT_EQ(found, shared);
    EXPECT_EQ(shared->GetRefCount(), 2);
    found->Release();
    // Two entries: the shared light and the unshared one. The late light never became one.
    EXPECT_EQ(QV::qv_LightLibrary_Count(), before + 2);
    shared->Release();
    unshared->Release();
    EXPECT_EQ(QV::qv_LightLibrary_Count(), before);
    // The library holds no reference of its own, or the last Release would not have destroyed the
    // lights and this look-up would still find one.
    EXPECT_EQ(QV::qv_LightLibrary_Find("lamps/one.light"), nullptr);
}

TEST(LightLibrary, TheGuardsHoldTheLibraryLockAndTheWriterMayStillLookUp) {
    qvRWSpinLockWriteGuard write;
    QV::qv_LightLibrary_AcquireWriteGuard(write);
    ASSERT_NE(write.GetLock(), nullptr);
    // The look-up runs while this thread holds the write lock. If it waited for the lock without
    // noticing that, the test would hang here rather than fail.
    EXPECT_EQ(QV::qv_LightLibrary_Find("nowhere.light"), nullptr);
    // Releasing by hand also clears the guard's lock pointer. It comes before the read guard is
    // taken, so the two never overlap on this thread.
    QV::qv_LightLibrary_ReleaseWriteGuard(write);
    EXPECT_EQ(write.GetLock(), nullptr);
    qvRWSpinLockReadGuard read;
    QV::qv_LightLibrary_AcquireReadGuard(read);
    EXPECT_NE(read.GetLock(), nullptr);
}

TEST(LightUpdate, APointLightKeepsItsProjectionAndComputesNoFalloff) {
    LightRef light(Make(1));
    light->Update(nullptr, Identity());
    const float zero[4][4] = {};
    // The projection is still all zeros from creation: Update writes one for directional and spot
    // lights but leaves a point light's alone.
    ExpectMatrixNear(light->GetShadowProjection(), zero);
    EXPECT_EQ(light->GetFalloffBase(), 0.0f);
    EXPECT_EQ(light->GetFalloffScale(), 0.0f);
}

TEST(LightUpdate, ADirectionalLightStaysBehindItsFollowLump) {
    LightRef light(Make(0));
    QV::Lump lump("sun");
    lump.SetObject(light.light);
    QV::Lump target("car");
    target.worldMatrix = Identity();
    target.worldMatrix.m[3][0] = 10.0f;
    light->SetFollowLump(&target, 5.0f);
    // The flag is cleared first, so that finding it set afterwards proves that Update set it.
    lump.flags &= ~QV::Lump::MATRIX_CHANGED;
    light->Update(&lump, Identity());
    EXPECT_EQ(lump.worldMatrix.m[3][0], 10.0f);
    EXPECT_EQ(lump.worldMatrix.m[3][1], 0.0f);
    // The target stands at x = 10 and the distance is 5. The lump takes the target's position and
    // moves 5 back along z, ending at (10, 0, -5).
    EXPECT_EQ(lump.worldMatrix.m[3][2], -5.0f);
    EXPECT_TRUE(lump.flags & QV::Lump::MATRIX_CHANGED);
    // Without a follow lump, the follow position is copied (through the lump-level entry).
    light->SetFollowLump(nullptr, 0.0f);
    const qvV3 position = {1.0f, 2.0f, 3.0f};
    light->SetFollowPosition(&position);
    // This entry is given only the lump and finds the light through the lump's object, which is
    // why the light was attached above.
    QV::qv_Light_UpdateFromLump(&lump, Identity());
    EXPECT_EQ(lump.worldMatrix.m[3][2], 3.0f);
    // Gives back the reference that the lump took, so that only the holder's is left when the test
    // ends.
    lump.SetObject(nullptr);
}

TEST(LightUpdate, ProjectionsAndTheGoboMatrixMatchHandComputedOnes) {
    LightRef sun(Make(0));  // orthographic 20 x 10, near 1, far 100
    sun->SetUsesGobo();
    sun->SetGoboScale(2.0f, 4.0f);
    sun->SetGoboOffset(0.25f, 0.5f);
    sun->Update(nullptr, Identity());
    // 2 / 20 = 0.1 and 2 / 10 = 0.2 scale width and height to the range -1 to 1. Depth runs from 0
    // at the near plane to 1 at the far one: 1 / (100 - 1) on the diagonal and -1 / 99 in the last
    // row.
    const float ortho[4][4] = {{0.1f, 0, 0, 0}, {0, 0.2f, 0, 0}, {0, 0, 1.0f / 99.0f, 0}, {0, 0, -1.0f / 99.0f, 1}};
    ExpectMatrixNear(sun->GetShadowProjection(), ortho);
    // G = P x T with T = (0.5 su, 0, 0, 0), (0, -0.5 sv, 0, 0), (0, 0, 1, 0), (0.5 + ou, 0.5 + ov, 0, 1).
    const float gobo[4][4] = {{0.1f, 0, 0, 0}, {0, -0.4f, 0, 0}, {0, 0, 1.0f / 99.0f, 0}, {0.75f, 1.0f, -1.0f / 99.0f, 1}};
    ExpectMatrixNear(sun->GetGoboMatrix(), gobo);

    LightRef spot(Make(2, 60.0f, 90.0f));
    spot->Update(nullptr, Identity());
    // The projection spans the whole outer angle of 90 degrees, so the tangent is that of its
    // half. The far plane is the range 100, which gives 100 / (100 - 1) for the depth scale.
    const float t = std::tan(45.0f * 0.01745329f);
    const float persp[4][4] = {{1 / t, 0, 0, 0}, {0, 1 / t, 0, 0}, {0, 0, 100.0f / 99.0f, 1}, {0, 0, -100.0f / 99.0f, 0}};
    ExpectMatrixNear(spot->GetShadowProjection(), persp);
    EXPECT_NEAR(spot->GetFalloffBase(), std::cos(45.0f * 0.01745329f), 1e-6f);
    // Base and scale turn a cosine into a falloff: (cosine - base) * scale is 0 at the outer half
    // angle of 45 degrees and 1 at the inner one of 30. The scale is about 6.29, the inverse of a
    // small difference, hence the looser tolerance.
    EXPECT_NEAR(spot->GetFalloffScale(), 1.0f / (std::cos(30.0f * 0.01745329f) - std::cos(45.0f * 0.01745329f)), 1e-3f);
}

TEST(LightUpdate, EqualAnglesEqualPlanesAndNoShadowAreaStayFinite) {
    // Two divisions by zero are set up at once: equal angles leave no difference between the
    // cosines, and a range of 10 with a near plane of 10 leaves no depth.
    LightRef spot(QV::qv_Light_Create(2, kWhite, 10.0f, 40.0f, 40.0f, 10.0f, 0, nullptr, 0, 0, 0.0f, 1.0f, 1.0f));
    // A sun whose file gives no orthographic square (0 x 0), as a light made without one has.
    LightRef sun(QV::qv_Light_Create(0, kWhite, 100.0f, 0.0f, 0.0f, 1.0f, 0, nullptr, 0, 0, 0.0f, 0.0f, 0.0f));
    for (Light* light : {spot.light, sun.light}) {
        light->Update(nullptr, Identity());
        EXPECT_TRUE(std::isfinite(light->GetFalloffScale()));
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(light->GetShadowProjection().m[r][c])) << light->GetKind();
        }
    }
}

TEST(LightCone, PointsOnTheAxisAreInsideAndPointsBehindAreNot) {
    qvM34 m = Identity();
    // The cone's tip sits at (5, 0, 0) and looks along +z, so every point in the table has to be
    // seen relative to x = 5.
    m.m[3][0] = 5.0f;
    const struct {
        qvV3 point;
        float range, angle;
        bool inside;
    } cases[] = {
        {{5, 0, 10}, 20, 10, true},   // on the axis
        {{5, 0, -1}, 20, 90, false},  // behind
        {{5, 0, 30}, 20, 10, false},  // beyond the range
        {{6, 0, 1}, 20, 30, false},   // 45 degrees off the axis
        {{6, 0, 1}, 20, 50, true},
    };
    // The point (6, 0, 1) lies at (1, 0, 1) from the tip, 45 degrees off the axis. It is outside
    // for 30 and inside for 50, so the angle is measured from the axis to the edge and is not the
    // full opening.
    for (const auto& each : cases) {
        EXPECT_EQ(QV::qv_Light_PointInCone(m, each.point, each.range, each.angle), each.inside)
            << each.point.x << "," << each.point.y << "," << each.point.z;
    }
}

}  // namespace qv_light_test

// Spherical-harmonic light probes: the ".shp" file (round trip, refused headers and counts), the cube-map
// projection (a white sky, the texel formats, refused images), and the general basis against the fixed
// nine-term table.
namespace sh_probes_test {

// Builds a probe whose numbers follow from the seed, so that a misplaced field shows up. With seed
// 2 the position is (2, 3, 4), the value 20, and the coefficient at [1][2] is 2 * 0.01 * 5 = 0.1.
qvSHProbe Probe(float seed) {
    qvSHProbe probe;
    for (int i = 0; i < 3; ++i) probe.position[i] = seed + static_cast<float>(i);
    probe.value = static_cast<std::uint32_t>(seed * 10.0f);
    for (int i = 0; i < 9; ++i)
        for (int c = 0; c < 3; ++c) probe.coefficients[i][c] = seed * 0.01f * static_cast<float>(i * 3 + c);
    return probe;
}

// Compares the raw bytes, so floats must match in every bit. This works because the struct has no
// padding: 12 bytes of position, 4 of value and 27 floats make the 124 bytes that the file header
// gives as the record size.
bool SameProbe(const qvSHProbe& a, const qvSHProbe& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

class ProbeFiles : public ::testing::Test {
protected:
    void SetUp() override { qv_File_Init(); }
    qv_test::TempFolder folder{"qv_shp"};
};

TEST_F(ProbeFiles, TwoProbesRoundTripThroughTheirFile) {
    const std::vector<qvSHProbe> saved = {Probe(1.5f), Probe(-7.0f)};
    qv_SHProbes_Save((folder / "spherical_harmonic_dump_0001.txt").c_str(), saved);
    const std::vector<std::uint8_t> bytes = qv_test::ReadBytes(folder / "spherical_harmonic_dump_0001.shp");
    // Five header words make 20 bytes, and two records of 124 make 248.
    ASSERT_EQ(bytes.size(), 20u + 248u);
    const std::uint32_t header[5] = {0x30504853u, 256, 8, 124, 2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(QV::LittleEndian::ReadU32(bytes.data() + 4 * i), header[i]) << i;
    // Stored with its low byte first, the first word spells "SHP0" in the file, which ties the
    // byte order down.
    EXPECT_EQ(std::memcmp(bytes.data(), "SHP0", 4), 0);
    EXPECT_EQ(QV::LittleEndian::ReadU32(bytes.data() + 20 + 12), saved[0].value);

    std::vector<qvSHProbe> loaded;
    EXPECT_EQ(qv_SHProbes_Load((folder / "spherical_harmonic_dump_0001").c_str(), loaded), 2u);
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_TRUE(SameProbe(loaded[0], saved[0]));
    EXPECT_TRUE(SameProbe(loaded[1], saved[1]));
    EXPECT_EQ(qv_SHProbes_Load((folder / "missing").c_str(), loaded), 0u);
    // A load that fails returns 0 and must not empty the list that the caller already has.
    EXPECT_EQ(loaded.size(), 2u);
    qv_SHProbes_Save((folder / "no/such/folder/x").c_str(), saved);  // nothing happens
}

TEST_F(ProbeFiles, FilesThatAreNotProbeFilesLoadNothingAndLeaveTheList) {
    const std::vector<std::uint8_t> good = qv_SHProbes_WriteBytes({Probe(2.0f), Probe(3.0f)});
    struct Case {
        const char* name;
        // The field has two meanings: an index of a header word when cut is false, and a length in
        // bytes when it is true.
        std::size_t word;    // the header word changed (or the size cut to when cut)
        std::uint32_t value;
        bool cut;
    };
    // A count of 3 needs 20 + 3 * 124 = 392 bytes where the file has 268. The huge count would ask
    // for about 266 gigabytes, so the count has to be checked against the size before memory is
    // reserved. The cut at 204 leaves the first record whole, and still nothing may be loaded.
    const Case cases[] = {
        {"other magic", 0, 0x31504853u, false}, {"word 256", 1, 255, false},   {"word 8", 2, 9, false},
        {"record size 128", 3, 128, false},      {"count past the file", 4, 3, false},
        {"a count that would ask for gigabytes", 4, 0x7FFFFFFFu, false},       {"cut record", 20 + 124 + 60, 0, true},
        {"cut header", 14, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> bytes = good;
        if (c.cut) {
            bytes.resize(c.word);
        } else {
            // Writes the value low byte first, whatever the machine's order: word 4, the count,
            // covers bytes 16 to 19.
            for (int i = 0; i < 4; ++i) bytes[c.word * 4 + i] = static_cast<std::uint8_t>(c.value >> (8 * i));
        }
        // The list starts with one known probe, so that both clearing it and adding to it would be
        // noticed.
        std::vector<qvSHProbe> list = {Probe(9.0f)};
        EXPECT_EQ(qv_SHProbes_ReadBytes(bytes.data(), bytes.size(), list), 0u);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_TRUE(SameProbe(list[0], Probe(9.0f)));
    }
    std::vector<qvSHProbe> list;
    EXPECT_EQ(qv_SHProbes_ReadBytes(good.data(), good.size() + 0, list), 2u);
    // 30 bytes hold the full header and only 10 bytes of the first record. This goes through the
    // file loader, where the cases above called the byte reader directly.
    qv_test::WriteBytes(folder / "odd.shp", std::vector<std::uint8_t>(good.begin(), good.begin() + 30));
    EXPECT_EQ(qv_SHProbes_Load((folder / "odd").c_str(), list), 0u);
    EXPECT_EQ(list.size(), 2u);
}

// ---- Projection -----------------------------------------------------------------------------------------

// A cube map image of six side x side faces in one row, every texel the given bytes.
struct CubeImage {
    // For a side of 4 and 4-byte texels the image is 24 x 4, with 96 bytes to a row and 384 in
    // all. As all texels are alike, the order of the faces does not matter to tests that use it.
    CubeImage(int side, std::uint32_t format, const std::vector<std::uint8_t>& texel) {
        bytes.reserve(static_cast<std::size_t>(side) * side * 6 * texel.size());
        for (int i = 0; i < side * side * 6; ++i) bytes.insert(bytes.end(), texel.begin(), texel.end());
        image.width = static_cast<std::size_t>(side) * 6;
        image.height = static_cast<std::size_t>(side);
        image.format = format;
        image.rowPitch = image.width * texel.size();
        image.slicePitch = image.rowPitch * image.height;
        // The image points into this object's own vector. Changing the vector's size later, or
        // copying the struct, would leave pixels aimed at a buffer that is not the one beside it.
        image.pixels = bytes.data();
    }
    std::vector<std::uint8_t> bytes;
    qvTex::Image image{};
};

// Four floats, 16 bytes, with the alpha fixed at 1.
std::vector<std::uint8_t> FloatTexel(float r, float g, float b) {
    std::vector<std::uint8_t> out;
    for (float value : {r, g, b, 1.0f}) QV::PutF32(out, value);
    return out;
}

TEST(ProbeProjection, AWhiteSkyGivesTheConstantTermAndTheWarpsPoleTerm) {
    CubeImage white(16, QVDXGI_FORMAT_R32G32B32A32_FLOAT, FloatTexel(1.0f, 1.0f, 1.0f));
    // The probe starts with coefficients that are not zero, such as 4 * 0.01 * 3 = 0.12 at [1][0].
    // The checks for 0 below therefore also show that the projection replaces old values instead
    // of adding to them.
    qvSHProbe probe = Probe(4.0f);
    ASSERT_TRUE(qv_SH_ProjectCubeMap(&white.image, &probe));
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(probe.coefficients[0][c], 1.0f, 1e-4f) << "the texel solid angles sum to 4 pi";
        EXPECT_NEAR(probe.coefficients[6][c], 0.2414f, 1e-3f) << "the warp shifts weight toward the poles";
        // An even sky has no preferred direction, so these terms cancel over the sphere. Term 6
        // does not, because it depends on y squared and the warp treats the poles differently from
        // the equator.
        for (int i : {1, 2, 3, 4, 5, 7, 8}) EXPECT_NEAR(probe.coefficients[i][c], 0.0f, 1e-4f) << i;
    }
    EXPECT_EQ(probe.position[0], 4.0f) << "the position stays";
    EXPECT_EQ(probe.value, 40u);
}

TEST(ProbeProjection, TexelFormatsReadTheirColours) {
    // An 8-bit texel 0x80FF0000 reads as red 1: coefficient 0 only in the red channel.
    CubeImage red(4, QVDXGI_FORMAT_R8G8B8A8_UNORM, {0x00, 0x00, 0xFF, 0x80});
    qvSHProbe probe;
    ASSERT_TRUE(qv_SH_ProjectCubeMap(&red.image, &probe));
    EXPECT_GT(probe.coefficients[0][0], 0.99f);
    // Exactly 0 can be asked for, since a sum of zero times any weight has no rounding.
    EXPECT_EQ(probe.coefficients[0][1], 0.0f);
    EXPECT_EQ(probe.coefficients[0][2], 0.0f);
    // Halves: green 0.5 (0x3800), blue 2 (0x4000).
    std::vector<std::uint8_t> half;
    for (std::uint16_t value : {std::uint16_t{0}, std::uint16_t{0x3800}, std::uint16_t{0x4000}, std::uint16_t{0x3C00}})
        QV::PutU16(half, value);
    CubeImage halves(4, QVDXGI_FORMAT_R16G16B16A16_FLOAT, half);
    ASSERT_TRUE(qv_SH_ProjectCubeMap(&halves.image, &probe));
    EXPECT_EQ(probe.coefficients[0][0], 0.0f);
    // 2 / 0.5 = 4. Taking the ratio removes the common factor from the solid angles, so the test
    // looks at the half conversion alone.
    EXPECT_NEAR(probe.coefficients[0][2] / probe.coefficients[0][1], 4.0f, 1e-4f);
}

TEST(ProbeProjection, ImagesItCannotReadLeaveTheProbe) {
    const qvSHProbe before = Probe(5.0f);
    // A neighbouring format with the same 8 bytes per texel: size and pitches are all in order, so
    // only the format can be the reason for the refusal.
    CubeImage other(4, QVDXGI_FORMAT_R16G16B16A16_FLOAT + 1, {1, 2, 3, 4, 5, 6, 7, 8});
    CubeImage narrow(4, QVDXGI_FORMAT_R8G8B8A8_UNORM, {1, 2, 3, 4});
    // The width has to be six times the height. Only the width is changed here, and the buffer
    // still has all six faces.
    narrow.image.width = 4 * 5;  // five faces only
    const qvTex::Image* images[] = {&other.image, &narrow.image, nullptr};
    for (const qvTex::Image* image : images) {
        qvSHProbe probe = before;
        EXPECT_FALSE(qv_SH_ProjectCubeMap(image, &probe));
        EXPECT_TRUE(SameProbe(probe, before));
    }
}

TEST(ProbeProjection, FacesDirectionsAndSolidAngles) {
    qvV3 axis{7.0f, 7.0f, 7.0f};
    // Odd faces get a zero vector. The same variable is passed for all faces, so the zeros
    // expected for face 1 also show that the result of face 0 was overwritten.
    const qvV3 axes[6] = {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    for (int face = 0; face < 6; ++face) {
        qv_SH_FaceAxis(face, &axis);
        EXPECT_EQ(axis.x, axes[face].x);
        EXPECT_EQ(axis.y, axes[face].y);
        EXPECT_EQ(axis.z, axes[face].z);
    }
    axis = {7.0f, 7.0f, 7.0f};
    qv_SH_FaceAxis(6, &axis);
    EXPECT_EQ(axis.x, 7.0f) << "nothing written past the last face";
    const qvV3 centre = qv_SH_CubeTexelDirection(2, 0.0f, 0.0f);
    EXPECT_EQ(centre.y, 1.0f);
    // The vector is not normalised: on face 5 it is (-u, v, -1), with the component along the
    // face's axis at full length.
    const qvV3 v = qv_SH_CubeFaceVector(5, 0.25f, -0.5f);
    EXPECT_EQ(v.x, -0.25f);
    EXPECT_EQ(v.y, -0.5f);
    EXPECT_EQ(v.z, -1.0f);
    // One face seen whole is a sixth of the sphere.
    EXPECT_NEAR(qv_SH_TexelSolidAngle(0.0f, 0.0f, 1.0f), 12.566371f / 6.0f, 1e-5f);
    // The corner lies so far out that the product and the squares of 1e30 exceed the range of a
    // float. The result must still be the limit, minus a quarter turn.
    EXPECT_FLOAT_EQ(qv_SH_AreaElement(-1e30f, 1e30f), -1.5707964f);
}

// ---- Basis ----------------------------------------------------------------------------------------------

TEST(ProbeBasis, TheGeneralBasisAgreesWithTheFixedTable) {
    // The table's terms as (l, m, sign) with the pole along y and the azimuth measured from x toward z.
    struct Term {
        int l, m;
        float sign;
    };
    // The sign is -1 wherever m is odd. The general basis includes the alternating sign of the
    // associated Legendre functions, and the fixed table does not.
    const Term terms[9] = {{0, 0, 1}, {1, -1, -1}, {1, 0, 1}, {1, 1, -1}, {2, -2, 1},
                           {2, -1, -1}, {2, 0, 1}, {2, 1, -1}, {2, 2, 1}};
    // A fixed seed gives the same sequence on each run, so a failing sample number can be looked
    // up again.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int sample = 0; sample < 1000; ++sample) {
        qvV3 d{unit(random), unit(random), unit(random)};
        d.Normalise();
        const float table[9] = {0.2820948f, 0.48860252f * d.z, 0.48860252f * d.y, 0.48860252f * d.x,
                                1.0925485f * d.z * d.x, 1.0925485f * d.z * d.y, 0.31539157f * (3 * d.y * d.y - 1),
                                1.0925485f * d.x * d.y, 0.54627424f * (d.x * d.x - d.z * d.z)};
        // With y as the pole, d.y is the cosine of the polar angle, and the azimuth runs from x
        // toward z, so z goes first in atan2.
        const float phi = std::atan2(d.z, d.x);
        for (int i = 0; i < 9; ++i) {
            const float general = terms[i].sign * qv_SH_Basis(terms[i].l, terms[i].m, d.y, phi);
            // ASSERT stops at the first mismatch; a wrong term would otherwise be reported for up
            // to 1000 samples.
            ASSERT_NEAR(general, table[i], 1e-5f) << "term " << i << " sample " << sample;
        }
    }
    EXPECT_EQ(qv_SH_Factorial(12), 479001600.0);
    // 12! is the largest factorial that fits in 32 bits. Beyond it the function answers 0, so a
    // caller that divides by the result must stay at 12 or below.
    EXPECT_EQ(qv_SH_Factorial(13), 0.0);
    // For l = m = 6 the factor is sqrt((2 * 6 + 1) / (4 pi) * 0! / 12!), which uses the largest
    // factorial there is. It limits the basis to l + m of 12.
    EXPECT_NEAR(qv_SH_Normalisation(6, 6), std::sqrt(13.0 / (12.566371 * 479001600.0)), 1e-12);
    // The third Legendre polynomial, (5x^3 - 3x) / 2, at 0.5 gives (0.625 - 1.5) / 2 = -0.4375.
    EXPECT_NEAR(qv_SH_Legendre(3, 0, 0.5f), 0.5f * (5 * 0.125f - 3 * 0.5f), 1e-6f);
}

TEST(ProbeHalves, HalvesConvertExactlyAndKeepNaNPayloads) {
    EXPECT_EQ(qv_HalfToFloat(0x0000), 0.0f);
    // The smallest half above zero is subnormal. It becomes an ordinary float, so the conversion
    // has to work out a new exponent rather than only shift the bits.
    EXPECT_EQ(qv_HalfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(qv_HalfToFloat(0x3C00), 1.0f);
    EXPECT_EQ(qv_HalfToFloat(0xFC00), -INFINITY);
    const float nan = qv_HalfToFloat(0x7C15);
    std::uint32_t bits;
    // A NaN compares unequal to everything, itself included, so the check is made on its bits.
    std::memcpy(&bits, &nan, sizeof bits);
    EXPECT_TRUE(std::isnan(nan));
    // A half has 10 mantissa bits and a float 23, so the payload 0x15 moves up by 13 places.
    EXPECT_EQ(bits & 0x7FFFFFu, 0x15u << 13) << "the payload is kept";
}

}  // namespace sh_probes_test

// A render-bucket item whose per-item count a descriptor cannot hold is handed to its light, which counts
// it; the bucket keeps nothing of it.
TEST(LightOversize, ABucketItemTooLargeForADescriptorGoesToItsLight) {
    // The hooks connect the bucket code with the lights, so they are installed before the first
    // insertion.
    qv_Light_InstallHooks();
    const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    QV::Light* light = QV::qv_Light_Create(1, colour, 10.0f, 20.0f, 40.0f, 1.0f, 0, nullptr, 256, 256, 0.0f, 1.0f, 1.0f);
    ASSERT_NE(light, nullptr);
    QV::Lump lit("lit");
    QV::RenderBucketItem item;
    item.lump = &lit;
    item.renderable = light;
    item.kind = 1;
    item.renderableFlags = QV::RenderBucketItem::kWantsItemData;
    item.dataCount = 16;
    QV::LumpLightList bucket{};
    // The return value tells who has the item: false means that the bucket did not take it. Its
    // count stays 0 while the light's own counter goes up by one.
    EXPECT_FALSE(qv_RenderBucket_Insert(&bucket, item));
    EXPECT_EQ(bucket.count, 0);
    EXPECT_EQ(light->GetOversizeCount(), 1u);
    // The same item is tried again with only the count changed, so the count alone makes the
    // difference. The test fixes 16 as too many and 3 as fitting, not the exact limit between
    // them.
    item.dataCount = 3;
    EXPECT_TRUE(qv_RenderBucket_Insert(&bucket, item));
    EXPECT_EQ(light->GetOversizeCount(), 1u) << "an item that fits is the bucket's";
    light->Release();
}
