// Light files and light chunks: the record's layout, round trips, the chunks, bad data, loading by name
// with sharing, gobo warnings, and lights saved beside an object file and read back through it.
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpObjectTypes.h"
#include "engine/content/lump/qv_SaveType.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/data/light/qv_LightFile.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/system/platform/qv_ByteWriter.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using QV::Light;

namespace qv_lightfile_test {

// The fourth value is the light's intensity, not an alpha: the round trip below expects
// GetIntensity() to give 2.0 while the colour keeps its own channels.
constexpr float kColour[4] = {0.25f, 0.5f, 0.75f, 2.0f};

// Gathers everything a light writes in one string, so that a test can check the total size and
// look at single words by byte offset. Write reports success every time, so failing output is not
// covered through this class.
class Bytes : public QV::LumpWriter {
public:
    bool Write(const void* data, std::size_t size) override {
        text.append(static_cast<const char*>(data), size);
        return true;
    }
    // The bytes are copied out rather than read through a cast pointer, since an offset into a
    // string promises no alignment. The offset is not checked: offset + 4 must not exceed
    // text.size().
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

// The result is a whole file image: the version word at offset 0, then the record body from offset
// 4. That is why the tests below add 4 to offsets counted within the body.
std::string RecordOf(const Light& light) {
    Bytes out;
    qv_Light_WriteRecord(light, out);
    return out.text;
}

// Reads a file image written by qv_Light_WriteRecord back.
Light* ReadBack(const std::string& file) {
    QV::ByteCursor cursor(file.data(), file.size());
    // The header check has to run first, on the same cursor: it takes the version word, which
    // leaves the cursor at the body where the record reader starts. An accepted file gives its
    // version, 3.
    if (qv_Light_CheckFileHeader(cursor, file.size()) != 3) return nullptr;
    return qv_Light_ReadRecord(nullptr, cursor, 2, nullptr);
}

TEST(LightRecord, ASpotLightRoundTripsItsSettingsAndShadowWords) {
    // After kind and colour come the range 75, the inner and outer angles 20 and 50, the shadow
    // near plane 0.5, flags, gobo, the 512 x 256 shadow map, the depth bias and the orthographic
    // size 8 x 6. Paired values differ so that a swap in the record shows up.
    Light* spot = QV::qv_Light_Create(2, kColour, 75.0f, 20.0f, 50.0f, 0.5f, QV::F_LIGHT_CASTS_SHADOWS, nullptr, 512, 256, 0.002f,
                                      8.0f, 6.0f);
    QV::LightShadowParams params;
    // The struct is filled from the light before it is changed, because SetShadowSettings takes it
    // whole: fields left alone here must go back with the factory's values.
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
    // 4 bytes of version and 108 of body. The body's last word, at body offset 104, is the length
    // of the gobo name, and without a gobo nothing follows it.
    EXPECT_EQ(file.size(), 112u);
    Light* back = ReadBack(file);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetKind(), 2);
    EXPECT_EQ(back->GetColour().x, 0.25f);
    EXPECT_EQ(back->GetColour().z, 0.75f);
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
    EXPECT_TRUE(back->GetFlags() & QV::F_LIGHT_SHADOW_SETTINGS_CHANGED);
    // The gobo matrix is not part of the record. The reader sets this bit because the matrix has
    // to be built again from the scale and offset just read.
    EXPECT_TRUE(back->GetDirty() & QV::LIGHT_DIRTY_GOBO_MATRIX);
    back->Release();
    spot->Release();
}

TEST(LightRecord, KindCodesSwapDirectionalAndPoint) {
    const struct {
        int kind;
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
    // Values outside the table get a result that is neither a kind nor a code: all bits set in one
    // direction, -1 in the other.
    EXPECT_EQ(qv_Light_KindToFileCode(7), 0xFFFFFFFFu);
    EXPECT_EQ(qv_Light_FileCodeToKind(3), -1);
}

TEST(LightRecord, ALightWithoutShadowsStoresNeutralShadowWords) {
    // A shadow size of 512, a bias of 0.5 and an orthographic size of 9 are passed without the
    // shadow flag, so the writer has real values that it must leave out.
    Light* light = QV::qv_Light_Create(1, kColour, 10.0f, 10.0f, 20.0f, 1.0f, 0, nullptr, 512, 512, 0.5f, 9.0f, 9.0f);
    light->SetFlags(light->GetFlags() | QV::F_LIGHT_RUNTIME | QV::F_LIGHT_SHADOW_SETTINGS_CHANGED);
    Bytes view;
    view.text = RecordOf(*light);
    // Body offsets 36..79 sit 4 bytes further in the file.
    EXPECT_EQ(view.Word(4 + 36), 0u) << "run-time flags are never stored";
    // 0x3F800000 is the bit pattern of 1.0f, so body offsets 48, 52 and 60 hold 1.0 and the other
    // seven words are zero. The comparison is on bits, so a negative zero would fail.
    const std::uint32_t expected[10] = {0, 0, 0x3F800000, 0x3F800000, 0, 0x3F800000, 0, 0, 0, 0};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(view.Word(4 + 40 + 4 * static_cast<std::size_t>(i)), expected[i]) << "word " << 40 + 4 * i;
    EXPECT_EQ(view.Word(4 + 80), 0u);
    EXPECT_EQ(view.Word(4 + 84), 0xFF000000u);
    light->Release();
}

TEST(LightRecord, AGoboIsStoredByItsFileNameWithPadding) {
    qvImage* gobo = qv_Image_Allocate("maps/sub\\goboA");
    Light* light = QV::qv_Light_Create(2, kColour, 10.0f, 10.0f, 20.0f, 1.0f, 0, gobo, 0, 0, 0.0f, 1.0f, 1.0f);
    Bytes view;
    view.text = RecordOf(*light);
    // Five characters are padded to the next multiple of four, 8, so the file grows from 112 to
    // 120 bytes. The stored length stays 5: it counts neither padding nor a terminator, unlike the
    // length in a light chunk.
    ASSERT_EQ(view.text.size(), 112u + 8u);
    EXPECT_EQ(view.Word(4 + 104), 5u);
    EXPECT_EQ(view.text.substr(112, 5), "goboA");
    EXPECT_EQ(view.text.substr(117, 3), std::string(3, '\0'));
    light->Release();
    qv_Image_Release(gobo);
    const struct {
        const char* name;
        const char* stored;
    } names[] = {{"a/b/c", "c"}, {"x\\y/z", "y/z"}, {"plain", "plain"}};
    // A backslash takes precedence over a slash: "x\y/z" is cut after its backslash and keeps
    // "y/z", while "a/b/c" has none and is cut after its last slash.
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
    // Save type, version, length and name: "Lamp01" with its terminator is 7 bytes, padded to 8,
    // which makes 20 in all.
    ASSERT_EQ(out.text.size(), 4u + 4u + 4u + 8u);
    EXPECT_EQ(out.text.substr(0, 4), "LITg");
    EXPECT_EQ(out.Word(4), 3u);
    EXPECT_EQ(out.Word(8), 7u);
    // The explicit count of 7 keeps the terminator in the expected string; built from the literal
    // alone, the string would stop before it.
    EXPECT_EQ(out.text.substr(12, 7), std::string("Lamp01\0", 7));
    EXPECT_EQ(out.text[19], '\0');
    // Without a name of its own the light takes its lump's.
    light->SetName("");
    QV::Lump lump("Lantern");
    Bytes named;
    light->Serialise(&lump, named);
    // "Lantern" and its terminator fill exactly 8 bytes, so this chunk carries no padding.
    EXPECT_EQ(named.Word(8), 8u);
    EXPECT_EQ(named.text.substr(12, 7), "Lantern");
    light->Release();
}

// An inline record body of version 0 or 1 (no words at 64..79).
std::string InlineBody(std::uint32_t code, std::uint32_t flags) {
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
    // The cursor must end exactly at the end of the chunk. If the four absent words were read
    // anyway, whatever follows in an object file would be read from the wrong place.
    EXPECT_EQ(cursor.Left(), 0u);
    EXPECT_EQ(light->GetKind(), 2);
    EXPECT_EQ(light->GetShadowParams().cascadeCount, 1);
    EXPECT_EQ(light->GetShadowParams().strength, 0.5f);
    EXPECT_EQ(light->GetShadowParams().viewNear, 0.1f);
    EXPECT_EQ(light->GetShadowParams().viewFar, 2000.0f);
    light->Release();
}

TEST(LightChunk, LegacyDirectionalRecordsAndCodesWithoutLights) {
    std::string legacy;
    QV::ByteWriter<std::string> w(legacy);
    w.U32(0x00FF0000u);
    w.F32(50.0f);
    w.F32(10.0f);
    w.F32(20.0f);
    QV::ByteCursor cursor(legacy.data(), legacy.size());
    Light* light = qv_Light_ReadChunk(cursor, qv_SaveType("LITd"), nullptr, nullptr);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(cursor.Left(), 0u);
    EXPECT_EQ(light->GetKind(), 0);
    // The directional record ignores the stored 50 and takes a fixed range, while the last float,
    // 20, becomes both sides of the orthographic square.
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
        // The cursor must not move for these codes, since nothing is known to have been taken from
        // the chunk when no light is made.
        EXPECT_EQ(none.Left(), legacy.size()) << code << " reads nothing";
        // The object-file reader makes no object of them and reads on.
        QV::ByteCursor chunk(legacy.data(), legacy.size());
        const qvLumpObjectResult read = AllocateUsingSaveType(chunk, "", code, nullptr, 0x400, context);
        EXPECT_EQ(read.object, nullptr);
        EXPECT_FALSE(read.stop);
    }
    // Legacy kinds 6 and 7 are point and spot lights; others make nothing.
    QV::ByteCursor point(legacy.data(), legacy.size());
    Light* pointLight = qv_Light_ReadLegacyRecord(6, point);
    ASSERT_NE(pointLight, nullptr);
    // The same 16 bytes read as a point light do use the stored 50 as the range.
    EXPECT_EQ(pointLight->GetRange(), 50.0f);
    pointLight->Release();
    QV::ByteCursor other(legacy.data(), legacy.size());
    EXPECT_EQ(qv_Light_ReadLegacyRecord(8, other), nullptr);
}

TEST(LightChunk, UnknownKindCodesReadTheRecordThroughAndMakeNothing) {
    std::string chunk;
    QV::ByteWriter<std::string>(chunk).U32(0);
    // Code 9 matches no kind. The reader still has to take the whole body before it gives up, so
    // that the next chunk is found; a null result with the cursor at the end and still Ok shows
    // that.
    chunk += InlineBody(9, 0);
    QV::ByteCursor cursor(chunk.data(), chunk.size());
    EXPECT_EQ(qv_Light_ReadChunk(cursor, qv_SaveType("LITg"), nullptr, nullptr), nullptr);
    EXPECT_TRUE(cursor.Ok());
    EXPECT_EQ(cursor.Left(), 0u);
}

TEST(LightFile, ShortFilesOtherVersionsAndCutRecordsGiveNull) {
    Light* light = QV::qv_Light_Create(2, kColour, 10.0f, 10.0f, 20.0f, 1.0f, 0, nullptr, 0, 0, 0.0f, 1.0f, 1.0f);
    const std::string file = RecordOf(*light);
    light->Release();
    // One byte less than the smallest whole file, 112, is refused from the size alone.
    QV::ByteCursor shortCursor(file.data(), 111);
    EXPECT_EQ(qv_Light_CheckFileHeader(shortCursor, 111), 0u);
    std::string version2 = file;
    version2[0] = 2;
    QV::ByteCursor versionCursor(version2.data(), version2.size());
    EXPECT_EQ(qv_Light_CheckFileHeader(versionCursor, version2.size()), 0u);
    // Every cut of a record with a gobo name ends without a light and without reading past the cut.
    std::string withName = file;
    // Writes 9 over the name length at body offset 104, then appends nine characters and three
    // bytes of padding.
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
    // The ".txt" gives way to ".light", which is why the file is looked for under that name below.
    ASSERT_TRUE(qv_Light_SaveFile(*light, (dir / "lamp.txt").c_str()));
    std::ifstream in(dir / "lamp.light", std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, RecordOf(*light));
    EXPECT_FALSE(qv_Light_SaveFile(*light, (dir / "missing/lamp").c_str()));
    light->Release();
}

// A content folder with light files, the light readers installed, and the content system on.
class LightFiles : public testing::Test {
protected:
    // The order matters: the content system is started before the hooks and the section entry are
    // added, and the lamp is saved before its folder is registered. A fatal failure here skips the
    // test body, but GoogleTest still runs TearDown.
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
    void TearDown() override {
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    // Files written after SetUp need another qv_Content_AddLooseFolder call before they are loaded
    // by name, as the tests that use this do.
    void WriteFile(const char* name, const std::string& bytes) {
        std::ofstream out(dir / name, std::ios::binary);
        out << bytes;
    }
    // Being a member, the folder object exists before SetUp and is destroyed only after TearDown
    // has shut the content system down.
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
    // Both loads hand back the same object, each with a reference of its own, so each result needs
    // its own Release.
    EXPECT_EQ(first->GetRefCount(), 2);
    second->Release();

    QV::LumpContext own;
    own.lightValue = kQvLightLoadUnshared;
    Light* mine = qv_Light_LoadByName("lamp", nullptr, &own);
    Light* yours = qv_Light_LoadByName("lamp", nullptr, &own);
    ASSERT_NE(mine, nullptr);
    EXPECT_NE(mine, first);
    EXPECT_NE(mine, yours);
    EXPECT_TRUE(mine->GetUnshared());
    // Three lights now carry this file's path. The look-up has to pick the shared one, and it adds
    // a reference that is released below.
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
    // The flag is set although no image is given, and it goes into the record. This yields a file
    // that asks for a gobo with a name length of 0.
    Light* base = QV::qv_Light_Create(2, kColour, 30.0f, 10.0f, 20.0f, 1.0f, QV::F_LIGHT_USES_GOBO, nullptr, 0, 0, 0.0f, 1.0f, 1.0f);
    std::string noName = RecordOf(*base);
    WriteFile("noname.light", noName);
    std::string missing = noName;
    // The name length becomes 1, followed by "g" and three bytes of padding. No image of that name
    // is in the folder, so this file reaches the second warning.
    missing.replace(4 + 104, 4, std::string("\x01\0\0\0", 4));
    missing += std::string("g\0\0\0", 4);
    WriteFile("missing.light", missing);
    base->Release();
    ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0);

    QV::LumpContext context;
    QV::Lump lump("x");
    Light* a = qv_Light_LoadByName("noname", &lump, &context);
    ASSERT_NE(a, nullptr);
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
    holder->SetObject(light);
    // The lump holds a reference of its own after SetObject, so the test can drop the one from the
    // factory and the light lives on in the tree.
    light->Release();
    root.AttachChild(holder);
    const std::string path = dir / "scene";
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
    // Two separate trees were built from one object file, yet both holders point at one light,
    // because the light is found by its file.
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
    // The length 5 counts "gone" and its terminator; three more bytes pad the name to 8. The
    // writer and the direct append work on the same string, so the parts land in this order.
    w.U32(5);
    chunk += std::string("gone\0\0\0\0", 8);
    w.U32(0xABCD);  // what follows the chunk
    QV::ByteCursor cursor(chunk.data(), chunk.size());
    QV::LumpContext context;
    const qvLumpObjectResult read = AllocateUsingSaveType(cursor, "", qv_SaveType("LITg"), nullptr, 0x400, context);
    EXPECT_EQ(read.object, nullptr);
    EXPECT_FALSE(read.stop);
    std::uint32_t next = 0;
    // Reading the marker proves that the name and its padding were taken although no light was
    // found.
    ASSERT_TRUE(cursor.ReadU32(&next));
    EXPECT_EQ(next, 0xABCDu);
    // A chunk cut short stops the read.
    QV::ByteCursor cut(chunk.data(), 10);
    // Ten bytes hold the version, the length and just two characters of the name.
    EXPECT_TRUE(AllocateUsingSaveType(cut, "", qv_SaveType("LITg"), nullptr, 0x400, context).stop);
}

}  // namespace qv_lightfile_test
