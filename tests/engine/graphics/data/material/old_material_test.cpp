// Old binary material files: the layouts of every version (files written here field by field), flag and
// colour conversion, truncated and malformed files, the material made from a file, and the 5.1 writer.
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_MaterialLibrary.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/data/material/qv_MaterialDefaults.h"
#include "engine/graphics/data/material/qv_MaterialLoad.h"
#include "engine/graphics/data/material/qv_MaterialOld.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_SamplerStateCache.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/platform/qv_ByteWriter.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace old_material_test {

using QV::Material;

// ---- Files written field by field -------------------------------------------------------------------------

struct Layer {
    // Stored as a zero-padded field of 32 bytes before 5.0, and as a length followed by the
    // characters from 5.0 on.
    std::string name;
    std::uint32_t code = 0;
    float factor = 0.0f;
    std::uint32_t mode = 0;
    // Written from 4.5 on; earlier layouts have no place for them.
    std::uint32_t params[3] = {};
    // Older versions carry fewer of these bytes: 3.2 none, 4.0 the two addresses and option2. The
    // first bits byte arrives with 4.2, option0 and option1 with 4.5, and bits2 with 5.1.
    std::uint8_t addressU = 1, addressV = 1, option2 = 0, option0 = 0, option1 = 0, bits = 0, bits2 = 0;
};

// The values that follow the layer records. A test can fill in all of them, and FileLayered leaves
// out those the chosen version does not store, so one Trailer serves several versions.
struct Trailer {
    std::int32_t substance = 0;
    float value = 0.0f;
    std::uint8_t byteValue = 0;
    std::uint16_t packedWord = 0;
    std::uint32_t oldFlags = 0;
    float colour[3] = {};
    float diffuse[3] = {};
    float specular[3] = {};
    float power = 0.0f;
    std::uint32_t oldValue = 0;
    std::uint32_t surfaceFlags = 0;
};

class FileBytes {
public:
    // Must stay declared before the writer, whose initializer takes this vector; members are
    // initialized in order of declaration.
    std::vector<std::uint8_t> bytes;
    QV::ByteWriter<std::vector<std::uint8_t>> out{bytes};

    // Writes exactly width bytes: shorter text is padded with zeros, longer text is cut. Text of
    // exactly that width leaves no terminator, a case the tests for unusable names rely on.
    void Fixed(const std::string& text, std::size_t width) {
        std::vector<char> field(width, 0);
        std::memcpy(field.data(), text.data(), std::min(text.size(), width));
        out.Bytes(field.data(), width);
    }
    std::string Str() const { return std::string(bytes.begin(), bytes.end()); }
};

// Builds a 2.3 file, which has two names and one set of values for them. Its size is fixed: 2 for
// the version, 32 for names, 16 for four words, 6 colour bytes, 5 filler bytes, the factor and a
// final word make 66.
std::string File23(const std::string& name0, const std::string& name1, std::uint32_t oldFlags, std::uint32_t code,
                   std::uint32_t mode0, std::uint32_t mode1, const std::uint8_t colour[3], const std::uint8_t diffuse[3],
                   std::uint8_t factor, std::uint32_t oldValue) {
    FileBytes f;
    f.out.U16(0x0203);
    f.Fixed(name0, 16);
    f.Fixed(name1, 16);
    for (std::uint32_t v : {oldFlags, code, mode0, mode1}) f.out.U32(v);
    for (int i = 0; i < 3; ++i) f.out.U8(colour[i]);
    for (int i = 0; i < 3; ++i) f.out.U8(diffuse[i]);
    // Filler that the layout skips. It is not zero, so a reader that is a few bytes off picks up
    // 0xEE instead of a harmless 0.
    for (int i = 0; i < 5; ++i) f.out.U8(0xEE);
    f.out.U8(factor);
    f.out.U32(oldValue);
    return f.Str();
}

// Versions 3.0 and 3.1 share this layout of 148 bytes. All three names come first and the
// per-layer numbers follow the flags, unlike the later layouts, which keep each layer together.
std::string File3x(std::uint16_t version, const Layer layers[3], std::uint32_t oldFlags, const std::uint8_t colour[3],
                   const std::uint8_t diffuse[3], std::uint32_t oldValue) {
    FileBytes f;
    f.out.U16(version);
    for (int i = 0; i < 3; ++i) f.Fixed(layers[i].name, 32);
    f.out.U32(oldFlags);
    for (int i = 0; i < 3; ++i) {
        f.out.U32(layers[i].code);
        f.out.F32(layers[i].factor);
        f.out.U32(layers[i].mode);
    }
    for (int i = 0; i < 3; ++i) f.out.U8(colour[i]);
    for (int i = 0; i < 3; ++i) f.out.U8(diffuse[i]);
    f.out.U32(oldValue);
    return f.Str();
}

// A 3.2 to 5.1 file: the count, one record per layer in the version's layout, the version's trailer.
std::string FileLayered(std::uint16_t version, const std::vector<Layer>& layers, const Trailer& t) {
    FileBytes f;
    f.out.U16(version);
    f.out.U32(static_cast<std::uint32_t>(layers.size()));
    for (const Layer& l : layers) {
        if (version >= 0x0500) {
            f.out.U32(static_cast<std::uint32_t>(l.name.size()));
            f.out.Bytes(l.name.data(), l.name.size());
            // Pads the name to a multiple of four: five characters get three zero bytes, while
            // lengths 0 and 8 get none. The stored length does not count the padding.
            for (std::size_t pad = l.name.size(); pad % 4; ++pad) f.out.U8(0);
        } else {
            f.Fixed(l.name, 32);
        }
        f.out.U32(l.code);
        f.out.F32(l.factor);
        f.out.U32(l.mode);
        // A 3.2 record ends here at 32 + 12 = 44 bytes. The reader has to derive address modes
        // from the mode number instead.
        if (version == 0x0302) continue;
        // The three words sit before the address bytes, so from 4.5 on those bytes start 12
        // further into the record.
        if (version >= 0x0405)
            for (std::uint32_t p : l.params) f.out.U32(p);
        f.out.U8(l.addressU);
        f.out.U8(l.addressV);
        // In the file option2 comes ahead of option0 and option1, which were added behind it in
        // 4.5.
        f.out.U8(l.option2);
        if (version >= 0x0405) {
            f.out.U8(l.option0);
            f.out.U8(l.option1);
        }
        if (version >= 0x0402) f.out.U8(l.bits);
        // Compared for equality, as 5.1 is the one layout built here that has this byte.
        if (version == 0x0501) f.out.U8(l.bits2);
    }
    // The substance stands in front of the value although 4.2, which has the value, does not have
    // a substance yet.
    if (version >= 0x0403) f.out.U32(static_cast<std::uint32_t>(t.substance));
    if (version >= 0x0402) {
        f.out.F32(t.value);
        f.out.U8(t.byteValue);
    }
    if (version >= 0x0405) f.out.U16(t.packedWord);
    f.out.U32(t.oldFlags);
    // Colours are floats in these versions; the fixed layouts store them as bytes in percent.
    for (float c : t.colour) f.out.F32(c);
    for (float c : t.diffuse) f.out.F32(c);
    if (version >= 0x0401) {
        for (float c : t.specular) f.out.F32(c);
        f.out.F32(t.power);
    }
    f.out.U32(t.oldValue);
    // The one field that can follow oldValue, present from 4.6 on.
    if (version >= 0x0406) f.out.U32(t.surfaceFlags);
    return f.Str();
}

// ---- Fixture ----------------------------------------------------------------------------------------------

// A content root over a temporary folder with a few textures and an old material file, a headless device, a default texture, and
// the materials log channel on.
class OldMaterial : public ::testing::Test {
protected:
    // Files are written before the folder is added to the content system. The live record count is
    // taken last, as the baseline that TearDown compares with.
    void SetUp() override {
        qv_File_Init();
        qv_ImageMaps_Open();
        qv_PendingWork_Reset(std::thread::id());
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        defaultTexture = new QV::Graphics::GpuResource();
        QV::GraphicSystem::Instance()->SetDefaultTexture(defaultTexture);
        // The mask is saved before the materials channel goes on, so that TearDown can restore
        // exactly what was there.
        channels = qv_LogChannel_GetMask();
        qv_LogChannel_Enable(kQvLogChannelMaterials);
        for (const char* name : {"tex/a.img", "tex/b.img", "tex/c.img", "mat/a.img", "mat/b.img"})
            qv_files_test::WriteBytes(dir / name, qv_image_test::ImgFile(4, 4));
        // The one material file on disk for all tests, a single-layer 5.1 file that is loaded by
        // name through the content system.
        std::vector<Layer> brick(1);
        brick[0].name = "tex\\a";
        qv_files_test::WriteBytes(dir / "mat/brick.MTL", FileLayered(0x0501, brick, Trailer()));
        ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0);
        liveRecords = qv_OldMaterial_CountLive();
    }
    // The record is given up first, since the count would otherwise be one above the baseline.
    void TearDown() override {
        record.reset();
        EXPECT_EQ(qv_OldMaterial_CountLive(), liveRecords) << "every record is released";
        // Takes two calls to restore the mask: the first turns off what was not on before, the
        // second turns on what was.
        qv_LogChannel_Disable(~channels);
        qv_LogChannel_Enable(channels);
        defaultTexture->Release();
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }

    // Reads bytes into a fresh record (released by the fixture's Record holder).
    int Read(const std::string& bytes, const char* folder = "tex", std::uint16_t* version = nullptr) {
        // The name is fixed, so messages can be checked for "mat\old". Replacing the holder's
        // content releases the record of the previous read.
        record.reset(qv_OldMaterial_Create("mat\\old.MTL"));
        return LoadThisMaterial(record.get(), folder, bytes.data(), bytes.size(), version, nullptr);
    }
    // A material named "mat\old" filled from the bytes.
    Material* Make(const std::string& bytes) {
        // The caller owns the result and must release it. The loader is expected to return true
        // even for truncated or too new bytes; those failures show in the material's flags and
        // load error.
        auto* material = new Material("mat\\old");
        EXPECT_TRUE(qv_Material_LoadOldFile(material, "mat\\old.MTL", bytes.data(), bytes.size(), nullptr));
        return material;
    }

    // Lets the unique_ptr release records through the library's own function, which also frees
    // chained records, instead of with delete.
    struct ReleaseRecord {
        void operator()(qvOldMaterial* r) const { qv_OldMaterial_Release(r); }
    };

    qv_image_test::HeadlessGraphics graphics;
    qv_files_test::TempFolder dir;
    QV::Graphics::GpuResource* defaultTexture = nullptr;
    std::unique_ptr<qvOldMaterial, ReleaseRecord> record;
    std::uint32_t channels = 0;
    int liveRecords = 0;
};

// Bytes in percent. Red is 40, below one half, which turns the whole emissive colour black even
// though the other two channels are high.
const std::uint8_t kGrey[3] = {40, 90, 90};
// Red is 75, so this colour does produce an emissive one. Each channel becomes 2c - 1: 0.75 gives
// 0.5, 0.5 gives 0 and 1.0 gives 1.
const std::uint8_t kBright[3] = {75, 50, 100};

// ---- Conversion rules -------------------------------------------------------------------------------------

TEST(OldMaterialRules, FlagConversion) {
    // The first rows convert one bit each; the last ones combine bits. 0x401 joins the results of
    // 0x1 and 0x400 into 0x10000080. In 0x8401 the bit 0x8000 discards both and leaves 0x20000000,
    // and 0x00100000 beats 0x8000 as well as 0x1 and 0x4.
    struct Case {
        std::uint32_t old;
        std::uint32_t converted;
    } cases[] = {
        {0x00000001, 0x10000000}, {0x00000004, 0x20000000}, {0x00000040, 0x04000000}, {0x00000080, 0x00000004},
        {0x00000100, 0x00000040}, {0x00000200, 0x00200000}, {0x00000400, 0x00000080}, {0x00000800, 0x40000000},
        {0x00010000, 0x00100000}, {0x00040000, 0x00000001}, {0x00080000, 0x00008000}, {0x00800000, 0x00010000},
        {0x02000000, 0x08000000}, {0x00000002, 0}, {0x80000000, 0},
        {0x00108000, 0x40000000},               // the 0x00100000 branch wins
        {0x00000401, 0x10000080},               // blend bit and lit kept
        {0x00008401, 0x20000000},               // the kind bits and lit cleared first
        {0x00100005, 0x40000000},
    };
    for (const Case& c : cases) {
        std::uint8_t word[4];
        QV::LittleEndian::WriteU32(word, c.old);
        const std::uint8_t* cursor = word;
        EXPECT_EQ(qv_OldMaterial_ConvertFlags(cursor), c.converted) << std::hex << c.old;
        // The converter takes the cursor by reference and moves it past the four bytes it read, so
        // the caller continues with the next field.
        EXPECT_EQ(cursor, word + 4);
    }
    // Address modes 1 to 5 pass unchanged. The values on both sides of that range show the
    // difference between the two functions: one answers -1, the other 0.
    for (int value : {-1, 0, 1, 4, 5, 6, 255}) {
        const bool kept = value >= 1 && value <= 5;
        EXPECT_EQ(qv_OldMaterial_MapAddress(value), kept ? value : -1);
        EXPECT_EQ(qv_OldMaterial_MapAddressOrZero(value), kept ? value : 0);
    }
}

// Follows a record from its creation to its release. The count is compared with a baseline because
// the list of live records is global.
TEST(OldMaterialRules, RecordsCutTheirExtensionAndAreListedWhileAlive) {
    const int before = qv_OldMaterial_CountLive();
    qvOldMaterial* record = qv_OldMaterial_Create("Cars\\Body\\paint.MTL");
    EXPECT_EQ(record->name, "Cars\\Body\\paint");
    // shortName is an offset into the name, here 10, just behind "Cars\Body\". It is not a string
    // of its own and goes stale when the name changes.
    EXPECT_STREQ(record->name.c_str() + record->shortName, "paint");
    // The hash covers the folder but not the extension, which is cut first.
    EXPECT_EQ(record->nameHash, qv_HashNameRotXor("Cars\\Body\\paint"));
    qvOldMaterial* other = qv_OldMaterial_Create("plain.ab");
    EXPECT_EQ(other->name, "plain.ab") << "only a four-character extension is cut";
    // Linking hands the second record over to the first. It must not be released separately, as
    // the single release below frees both.
    record->next = other;
    EXPECT_EQ(qv_OldMaterial_CountLive(), before + 2);
    qv_OldMaterial_Release(record);
    EXPECT_EQ(qv_OldMaterial_CountLive(), before) << "the chained record goes with it";
}

// ---- Fixed layouts ----------------------------------------------------------------------------------------

TEST_F(OldMaterial, Version23) {
    const std::uint8_t diffuse[3] = {100, 50, 0};
    // Code 255 is a special value that overrides the stored modes, so the 9 and the 2 given here
    // must both come back as 3.
    const std::string file = File23("a", "b", 0x00000400, 255, 9, 2, kBright, diffuse, 25, 0xCAFE);
    ASSERT_EQ(file.size(), 66u);
    std::uint16_t version = 0;
    EXPECT_EQ(Read(file, "tex", &version), kQvOldMaterial_Converted);
    EXPECT_EQ(version, 0x0203);
    ASSERT_EQ(record->layerCount, 3);
    const auto& layers = record->layers;
    EXPECT_NE(layers[0].image, nullptr) << "names joined to the folder with a backslash";
    EXPECT_NE(layers[1].image, nullptr);
    EXPECT_EQ(layers[2].image, nullptr);
    EXPECT_EQ(layers[0].code, 0);
    EXPECT_EQ(layers[0].mode, 3) << "code 255 means code 0, mode 3";
    EXPECT_EQ(layers[1].mode, 3);
    EXPECT_EQ(layers[0].flags, 0x60);
    // The single factor byte is a percentage and lands on the second layer: 25 becomes 0.25.
    EXPECT_FLOAT_EQ(layers[1].factor, 0.25f);
    EXPECT_EQ(layers[2].addressU, 1);
    // The old bit 0x400 arrives converted to 0x80, as in the table of the flag test.
    EXPECT_EQ(record->flags, 0x80u);
    EXPECT_EQ(record->oldValue, 0xCAFEu);
    EXPECT_FLOAT_EQ(record->diffuse[1], 0.5f);
    EXPECT_FLOAT_EQ(record->emissive[0], 0.5f);
    // A 2.3 file has no such field, so the record has to carry the built-in default.
    EXPECT_EQ(record->packedWord, kQvOldMaterialPackedWord);

    EXPECT_EQ(Read(file, "tex\\"), kQvOldMaterial_Converted);
    EXPECT_NE(record->layers[0].image, nullptr) << "a folder ending in a separator gets none added";
}

TEST_F(OldMaterial, Versions30And31) {
    Layer layers[3];
    layers[0].name = "a";
    layers[1].name = "c";
    // Runs codes 0 to 2 and then 3 to 5 through the 3.0 conversion; first / 3 selects the row of
    // expected values. Codes 3 and 4, for instance, both become 2.
    for (std::uint32_t first : {0u, 3u}) {
        for (int i = 0; i < 3; ++i) layers[i].code = first + static_cast<std::uint32_t>(i);
        EXPECT_EQ(Read(File3x(0x0300, layers, 0, kGrey, kBright, 7)), kQvOldMaterial_Converted);
        const std::uint8_t expected[2][3] = {{0, 1, 1}, {2, 2, 4}};
        for (int i = 0; i < 3; ++i) EXPECT_EQ(record->layers[i].code, expected[first / 3][i]) << first + i;
        EXPECT_EQ(record->emissive[0], 0.0f) << "red below one half gives black";
        EXPECT_EQ(record->emissive[1], 0.0f);
    }
    // In a 3.0 file code 2 would turn into 1; here it has to stay.
    layers[0].code = 2;
    // The special meaning of 255 still holds in 3.1 and yields mode 3.
    layers[1].code = 255;
    layers[0].factor = 0.75f;
    layers[2].mode = 12;
    EXPECT_EQ(Read(File3x(0x0301, layers, 0x00040000, kBright, kGrey, 7)), kQvOldMaterial_Converted);
    EXPECT_EQ(record->layers[0].code, 2) << "3.1 keeps its codes";
    EXPECT_EQ(record->layers[1].mode, 3);
    EXPECT_EQ(record->layers[2].mode, 12);
    EXPECT_FLOAT_EQ(record->layers[0].factor, 0.75f);
    EXPECT_NE(record->layers[1].image, nullptr);
    EXPECT_EQ(record->flags, 0x1u);
    EXPECT_FLOAT_EQ(record->emissive[0], 0.5f);
    // The stored 50 percent lies exactly on the threshold: 2 * 0.5 - 1 is 0.
    EXPECT_FLOAT_EQ(record->emissive[1], 0.0f);
    EXPECT_FLOAT_EQ(record->emissive[2], 1.0f);
    EXPECT_FLOAT_EQ(record->diffuse[0], 0.4f);
}

// ---- Layered layouts --------------------------------------------------------------------------------------

TEST_F(OldMaterial, LayerRecordsOfEachVersion) {
    std::vector<Layer> layers(4);
    // Version 3.2 packs addressing into the mode. Mode 6 becomes mode 0 with option2 set, 7 clamps
    // both directions (3) and 2 clamps V.
    layers[0].mode = 6;
    layers[1].mode = 7;
    layers[2].mode = 2;
    layers[3].name = "tex\\a";
    EXPECT_EQ(Read(FileLayered(0x0302, layers, Trailer())), kQvOldMaterial_Converted);
    ASSERT_EQ(record->layers.size(), 4u) << "a 3.2 file gets as many layers as it stores";
    EXPECT_EQ(record->layers[0].mode, 0);
    EXPECT_EQ(record->layers[0].option2, 1);
    EXPECT_EQ(record->layers[0].addressU, 1);
    EXPECT_EQ(record->layers[1].addressU, 3);
    EXPECT_EQ(record->layers[1].addressV, 3);
    EXPECT_EQ(record->layers[2].addressV, 3);
    EXPECT_NE(record->layers[3].image, nullptr) << "3.2 names are used as they stand";

    std::vector<Layer> addressed(1);
    // Version 4.0 stores address bytes, but neither a 5 nor a 0 survives: both are read as 1.
    addressed[0].addressU = 5;
    addressed[0].addressV = 0;
    addressed[0].option2 = 2;
    EXPECT_EQ(Read(FileLayered(0x0400, addressed, Trailer())), kQvOldMaterial_Converted);
    EXPECT_EQ(record->layers[0].addressU, 1);
    EXPECT_EQ(record->layers[0].addressV, 1);
    EXPECT_EQ(record->layers[0].option2, 2);

    addressed[0].addressU = 4;
    addressed[0].addressV = 2;
    // All four low bits are set on purpose. Version 4.2 takes over one of them as 0x04, while 4.5
    // below turns the same byte into four layer flags.
    addressed[0].bits = 0x0F;
    EXPECT_EQ(Read(FileLayered(0x0402, addressed, Trailer())), kQvOldMaterial_Converted);
    EXPECT_EQ(record->layers[0].flags, 0x60 | 0x04) << "4.2 knows one layer bit";
    EXPECT_EQ(record->layers[0].addressV, 2);

    addressed[0].params[0] = 11;
    // All ones, to show that the full 32 bits get through.
    addressed[0].params[2] = 0xFFFFFFFF;
    addressed[0].option0 = 5;
    addressed[0].option1 = 6;
    EXPECT_EQ(Read(FileLayered(0x0405, addressed, Trailer())), kQvOldMaterial_Converted);
    EXPECT_EQ(record->layers[0].flags, 0x60 | 0x04 | 0x08 | 0x10 | 0x80);
    EXPECT_EQ(record->layers[0].param0, 11u);
    EXPECT_EQ(record->layers[0].param2, 0xFFFFFFFFu);
    EXPECT_EQ(record->layers[0].option1, 6);

    addressed[0].name = "tex\\b";  // five characters: three zero bytes follow
    addressed[0].bits = 0x02;
    addressed[0].bits2 = 0x01;
    addressed[0].code = 9;
    const std::string file = FileLayered(0x0501, addressed, Trailer());
    // The version takes 2 bytes and the layer count 4, so the name length sits at 6, the name at
    // 10, its padding at 15 and the code at 18.
    EXPECT_EQ(file[6], 5);
    EXPECT_EQ(file.substr(15, 3), std::string(3, '\0'));
    EXPECT_EQ(QV::LittleEndian::ReadU32(reinterpret_cast<const std::uint8_t*>(file.data()) + 18), 9u);
    // Of the versions read here, 5.1 alone is reported as current; the older ones count as
    // converted.
    EXPECT_EQ(Read(file), kQvOldMaterial_Current);
    EXPECT_NE(record->layers[0].image, nullptr);
    EXPECT_EQ(record->layers[0].code, 9);
    EXPECT_EQ(record->layers[0].flags, 0x60 | 0x08);
    EXPECT_EQ(record->layers[0].flags2, 0x01);
    // Uses the same layer, but the 5.0 builder leaves out the last byte. A reader that expected it
    // would take the first byte of the trailer for layer flags.
    EXPECT_EQ(Read(FileLayered(0x0500, addressed, Trailer())), kQvOldMaterial_Converted);
    EXPECT_EQ(record->layers[0].flags2, 0) << "5.0 has no flags2 byte";
    EXPECT_EQ(record->layers[0].code, 9);
}

TEST_F(OldMaterial, TrailersOfEachVersion) {
    // Gives the checked fields recognizable values, so a field read from the wrong offset does not
    // pass by chance.
    Trailer t;
    t.substance = 3;
    t.value = 2.5f;
    t.byteValue = 0x77;
    t.packedWord = 0x1234;
    t.oldFlags = 0x00040000;
    t.colour[0] = 0.75f;
    t.colour[1] = 0.5f;
    t.colour[2] = 1.0f;
    t.diffuse[2] = 0.25f;
    t.specular[1] = 0.5f;
    t.power = 16.0f;
    t.oldValue = 99;
    t.surfaceFlags = 0x11;
    const std::vector<Layer> two(2);
    const std::string v44 = FileLayered(0x0404, two, t);
    // Two 4.4 records of 48 bytes plus the 6-byte header make 102. The trailer adds substance,
    // value, one byte, flags, six colour floats, four specular floats and the last word. The
    // single byte leaves everything behind it unaligned.
    ASSERT_EQ(v44.size(), 102u + 4 + 4 + 1 + 4 + 24 + 16 + 4);
    EXPECT_EQ(QV::LittleEndian::ReadU32(reinterpret_cast<const std::uint8_t*>(v44.data()) + 102), 3u);
    EXPECT_EQ(static_cast<std::uint8_t>(v44[110]), 0x77);
    EXPECT_EQ(QV::LittleEndian::ReadU32(reinterpret_cast<const std::uint8_t*>(v44.data()) + 111), 0x00040000u);

    // The expected result for each version. A field the file does not store gets a default that
    // can depend on the version: value is 0 for 3.2 but 1 for 4.1.
    struct Case {
        std::uint16_t version;
        std::int32_t substance;
        float value;
        std::uint16_t packedWord;
        float specularPower;
        std::uint32_t surfaceFlags;
        // Up to 4.6 the stored 0.75 goes through 2c - 1 and gives 0.5. From 4.7 on the file holds
        // the emissive colour itself and 0.75 is kept.
        float emissiveRed;
    } cases[] = {
        {0x0302, 0, 0.0f, kQvOldMaterialPackedWord, 0.0f, 0, 0.5f},
        {0x0401, 0, 1.0f, kQvOldMaterialPackedWord, 16.0f, 0, 0.5f},
        {0x0402, 0, 2.5f, kQvOldMaterialPackedWord, 16.0f, 0, 0.5f},
        {0x0403, 3, 2.5f, kQvOldMaterialPackedWord, 16.0f, 0, 0.5f},
        {0x0404, 3, 2.5f, kQvOldMaterialPackedWord, 16.0f, 0, 0.5f},
        {0x0405, 3, 2.5f, 0x1234, 16.0f, 0, 0.5f},
        {0x0406, 3, 2.5f, 0x1234, 16.0f, 0x11, 0.5f},
        {0x0407, 3, 2.5f, 0x1234, 16.0f, 0x11, 0.75f},  // the emissive colour itself
        {0x0501, 3, 2.5f, 0x1234, 16.0f, 0x11, 0.75f},
    };
    for (const Case& c : cases) {
        // The same result also reports a truncated file, so this check shows that the whole
        // trailer was found.
        EXPECT_NE(Read(FileLayered(c.version, two, t)), kQvOldMaterial_TooNew) << std::hex << c.version;
        EXPECT_EQ(record->substance, c.substance) << std::hex << c.version;
        EXPECT_EQ(record->value, c.value) << std::hex << c.version;
        EXPECT_EQ(record->packedWord, c.packedWord) << std::hex << c.version;
        EXPECT_EQ(record->specularPower, c.specularPower) << std::hex << c.version;
        EXPECT_EQ(record->surfaceFlags, c.surfaceFlags) << std::hex << c.version;
        EXPECT_FLOAT_EQ(record->emissive[0], c.emissiveRed) << std::hex << c.version;
        EXPECT_EQ(record->flags, 0x1u);
        EXPECT_EQ(record->diffuse[2], 0.25f);
        // This word lies behind nearly all optional fields, so 99 is read only if each field
        // before it was consumed with its proper size.
        EXPECT_EQ(record->oldValue, 99u);
    }
}

TEST_F(OldMaterial, OnlyTheFirstEightLayersGetTextures) {
    std::vector<Layer> twelve(12);
    for (Layer& l : twelve) l.name = "tex\\a";
    // A mode in the last record, beyond the eighth, which has to be absent from the result.
    twelve[11].mode = 5;
    Trailer t;
    t.oldValue = 42;
    EXPECT_EQ(Read(FileLayered(0x0501, twelve, t)), kQvOldMaterial_Current);
    ASSERT_EQ(record->layers.size(), 12u);
    // The record keeps all twelve layers in its count, but the last four stay at their defaults.
    // They still have to be walked through, because names of varying length decide where the
    // trailer begins.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(record->layers[i].image != nullptr, i < 8) << i;
    EXPECT_EQ(record->layers[11].mode, 0) << "later records are stepped over";
    EXPECT_EQ(record->oldValue, 42u) << "and the trailer is still found";
}

// ---- Results, messages and bad files ----------------------------------------------------------------------

TEST_F(OldMaterial, VersionsResultsAndMessages) {
    {
        qv_test::LogCapture log;
        // A file without layers is valid and current. The gap is reported by a message of its own,
        // without the prefix that the version messages carry.
        EXPECT_EQ(Read(FileLayered(0x0501, {}, Trailer())), kQvOldMaterial_Current);
        EXPECT_EQ(log.Count("Missing layers in old style material mat\\old"), 1);
        EXPECT_EQ(log.Count("LoadThisMaterial::"), 0) << log.Lines();
    }
    {
        qv_test::LogCapture log;
        std::uint16_t version = 0;
        // The length is passed explicitly because the text begins with a zero byte, which would
        // otherwise end it at once. The low byte comes first, so 00 06 is version 0x0600.
        const std::string newer = std::string("\x00\x06", 2) + std::string(200, '\x01');
        EXPECT_EQ(Read(newer, "tex", &version), kQvOldMaterial_TooNew);
        EXPECT_EQ(version, 0x0600);
        EXPECT_EQ(log.Count("LoadThisMaterial::A newer version loaded than this exe can't deal with."), 1);
        EXPECT_TRUE(record->layers.empty()) << "an unknown version reads nothing";
        EXPECT_EQ(record->flags, 0u);
    }
    {
        qv_test::LogCapture log;
        Layer layers[3];
        // Goes through the complete material path: the version message and the conversion message
        // appear once each, and the load error stays 0 since conversion is no failure.
        Material* material = Make(File3x(0x0300, layers, 0, kGrey, kGrey, 0));
        EXPECT_EQ(log.Count("LoadThisMaterial::Loading material 'mat\\old', version 3.0"), 1) << log.Lines();
        EXPECT_EQ(log.Count("LoadThisMaterial::Old version loaded, conversion needed."), 1);
        EXPECT_EQ(material->mFlags, 0x1400u);
        EXPECT_EQ(material->GetLoadError(), 0);
        qv_Material_Release(material);
    }
    // The two bytes hold nothing but an unknown version. The material exists all the same, with an
    // error number set.
    Material* newer = Make(std::string("\x00\x06", 2));
    EXPECT_EQ(newer->mFlags, 0xC00u);
    EXPECT_EQ(newer->GetLoadError(), 30);
    qv_Material_Release(newer);
    // Turned off for the last block alone; TearDown restores the saved mask.
    qv_LogChannel_Disable(kQvLogChannelMaterials);
    {
        qv_test::LogCapture log;
        Read(std::string("\x00\x06", 2));
        EXPECT_EQ(log.Count("LoadThisMaterial::"), 0) << "the messages are on the materials channel";
    }
}

TEST_F(OldMaterial, EveryTruncationIsReportedAndKeepsWhatWasRead) {
    std::vector<Layer> layers(2);
    layers[0].name = "tex\\a";
    layers[0].code = 4;
    Trailer t;
    t.oldValue = 5;
    Layer fixed[3];
    // One file for each family of layouts. The last, at index 5, is the current version and is
    // used again below.
    const std::string files[] = {
        File23("a", "", 0, 1, 0, 0, kGrey, kGrey, 0, 1),
        File3x(0x0301, fixed, 0, kGrey, kGrey, 1),
        FileLayered(0x0302, layers, t),
        FileLayered(0x0404, layers, t),
        FileLayered(0x0407, layers, t),
        FileLayered(0x0501, layers, t),
    };
    for (const std::string& file : files) {
        // Tries every length from empty to one byte short, so each field is cut at each of its
        // bytes.
        for (std::size_t size = 0; size < file.size(); ++size) {
            // A new capture for each length, because the message has to appear exactly once per
            // read.
            qv_test::LogCapture log;
            EXPECT_EQ(Read(file.substr(0, size)), kQvOldMaterial_TooNew) << size;
            EXPECT_EQ(log.Count("LoadThisMaterial::Truncated material file 'mat\\old'"), 1) << size;
            EXPECT_EQ(record->oldValue, 0u) << "the trailer is taken whole or not at all";
            // The sum is the end of the first layer: 6 for the header, 4 for the name length, 8
            // for the padded five-character name and 31 for the rest of a 5.1 record. From 49
            // bytes on that layer is complete. Comparing addresses works because the loop variable
            // is a reference into the array.
            if (&file == &files[5] && size >= 6 + 4 + 8 + 31) {
                EXPECT_EQ(record->layers[0].code, 4) << "a whole first layer stays";
            }
        }
        // The uncut file must load, which shows that the failures above came from the cut alone.
        EXPECT_NE(Read(file), kQvOldMaterial_TooNew);
    }
    // Forty bytes end inside the first layer, which is complete at 49.
    Material* material = Make(files[5].substr(0, 40));
    EXPECT_EQ(material->mFlags & 0xC00u, 0xC00u) << "not fully loaded";
    EXPECT_EQ(material->GetLoadError(), 30);
    qv_Material_Release(material);
}

TEST_F(OldMaterial, NamesThatCannotBePathsLeaveTheLayerWithoutTexture) {
    // Sixteen characters fill the 2.3 name field completely and leave no room for the terminating
    // zero.
    const std::string full16(16, 'n');
    {
        qv_test::LogCapture log;
        EXPECT_EQ(Read(File23(full16, "b", 0, 0, 0, 0, kGrey, kGrey, 0, 0)), kQvOldMaterial_Converted);
        EXPECT_EQ(record->layers[0].image, nullptr) << "a field without terminator";
        EXPECT_NE(record->layers[1].image, nullptr);
        EXPECT_EQ(log.Count("LoadThisMaterial::Could not load texture. " + full16), 1) << log.Lines();
    }
    {
        QV::MaterialContext context;
        context.SetMacro("[LEVEL]", "levels\\one");
        qv_test::LogCapture log;
        // Calls the loader directly because Read passes no context, and the macros are to show up
        // in the log.
        record.reset(qv_OldMaterial_Create("mat\\old.MTL"));
        const std::string file = File23("a", "b", 0, 0, 0, 0, kGrey, kGrey, 0, 0);
        // The folder alone exceeds the limit once a name is joined to it. Two layers have names,
        // so the message and the macro list are each expected twice.
        const std::string longFolder(520, 'f');
        LoadThisMaterial(record.get(), longFolder.c_str(), file.data(), file.size(), nullptr, &context);
        EXPECT_EQ(record->layers[0].image, nullptr) << "a path of 512 characters or more";
        EXPECT_EQ(log.Count("LoadThisMaterial::Could not load texture. " + longFolder), 2);
        EXPECT_EQ(log.Count("\t[LEVEL]                         \tlevels\\one"), 2) << log.Lines();
    }
    std::vector<Layer> layers(2);
    // A long name fails for its layer alone. Its length still tells the reader where the code and
    // the next record start, so the second layer is read normally.
    layers[0].name = std::string(255, 'x');
    layers[0].code = 6;
    layers[1].name = "tex\\c";
    layers[1].code = 7;
    {
        qv_test::LogCapture log;
        EXPECT_EQ(Read(FileLayered(0x0501, layers, Trailer())), kQvOldMaterial_Current);
        EXPECT_EQ(record->layers[0].image, nullptr);
        EXPECT_EQ(record->layers[0].code, 6) << "the rest of the record is read";
        EXPECT_NE(record->layers[1].image, nullptr);
        EXPECT_EQ(record->layers[1].code, 7);
        EXPECT_EQ(log.Count("Could not load texture"), 1);
    }
    FileBytes huge;
    huge.out.U16(0x0501);
    huge.out.U32(1);
    // The largest length 32 bits can hold, with no bytes behind it. Rounding it up to a multiple
    // of four in 32 bits would wrap to 0, so the case covers overflow as well as a missing name.
    huge.out.U32(0xFFFFFFFF);
    EXPECT_EQ(Read(huge.Str()), kQvOldMaterial_TooNew) << "a name length past the end";
}

// ---- The material ------------------------------------------------------------------------------------------

TEST_F(OldMaterial, AMaterialOnTheOldEffect) {
    // The three layers differ in what becomes of them: the first and second are bound as textures,
    // the third is kept in the layer list alone. They also cover the values 0, 2 and 1 of option2.
    std::vector<Layer> layers(3);
    layers[0].name = "tex\\a";
    layers[1].name = "tex\\b";
    layers[2].name = "tex\\c";
    layers[1].option2 = 2;
    layers[2].option2 = 1;
    Trailer t;
    t.substance = 5;
    t.packedWord = 0x4321;
    t.oldFlags = 0x00000400;
    t.colour[0] = 0.5f;
    t.diffuse[0] = 0.25f;
    t.specular[2] = 0.125f;
    t.power = 8.0f;
    t.oldValue = 3;
    t.surfaceFlags = 0x4;
    Material* material = Make(FileLayered(0x0501, layers, t));
    EXPECT_EQ(material->GetEffectName(), "mtl_emulation");
    ASSERT_EQ(material->GetLayers().size(), 3u);
    // 0x80 is the converted form of the old flag 0x400; the other bit does not come from the
    // file's flags.
    EXPECT_EQ(material->mFlags, 0x400u | 0x80u);
    const auto* a = material->GetLayers()[0].image;
    const auto* b = material->GetLayers()[1].image;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Layer 0 is bound under id 0 but layer 1 under id 3, so layer numbers cannot be used as
    // texture ids.
    EXPECT_EQ(material->GetTexture(0), a);
    EXPECT_EQ(material->GetTexture(3), b);
    EXPECT_EQ(material->GetTextures().entries.size(), 2u) << "layer 2 only in the layers";
    EXPECT_NE(material->GetLayers()[2].image, nullptr);
    EXPECT_EQ(material->GetSampler(42), qv_GetCachedSamplerState(0));
    EXPECT_EQ(material->GetLayers()[1].option2, 0) << "option2 of 2 or more becomes 0";
    EXPECT_EQ(material->GetLayers()[2].option2, 1);
    EXPECT_EQ(material->mSubstance, 5);
    EXPECT_EQ(material->mPackedWord, 0x4321);
    // The emissive colour alone is raised to the power 2.2, which takes 0.5 to about 0.218.
    // Diffuse and specular keep their stored values.
    EXPECT_FLOAT_EQ(material->mEmissiveColour[0], std::pow(0.5f, 2.2f));
    EXPECT_EQ(material->mDiffuseColour[0], 0.25f);
    EXPECT_EQ(material->mSpecularColour[2], 0.125f);
    EXPECT_EQ(material->mSpecPower, 8.0f);
    EXPECT_EQ(material->mOldFormatValue, 3u);
    EXPECT_EQ(material->mSurfaceFlags, 0x4u);
    // The values have just changed, so the material must not claim that they are uploaded.
    EXPECT_FALSE(material->TestStateBits(QV::kMaterialState_DataUploaded));
    qv_Material_Release(material);

    std::vector<Layer> missing(1);
    missing[0].name = "tex\\absent";
    material = Make(FileLayered(0x0501, missing, t));
    EXPECT_EQ(material->GetTexture(0), defaultTexture) << "a layer without texture leaves the default bound";
    qv_Material_Release(material);
}

TEST_F(OldMaterial, LoadedByNameThroughTheContentSystem) {
    // The name carries its extension here, yet the material is found in the library under the
    // short name without it.
    Material* brick = qv_Material_Load("mat\\brick.MTL", nullptr, 0, nullptr);
    ASSERT_NE(brick, nullptr);
    EXPECT_EQ(brick->GetEffectName(), "mtl_emulation");
    // Differs from the default, so the texture named inside the file was really found.
    EXPECT_NE(brick->GetTexture(0), defaultTexture);
    EXPECT_EQ(qv_Material_Find("brick"), brick);
    qv_Material_Release(brick);
}

// ---- Writing ----------------------------------------------------------------------------------------------

TEST_F(OldMaterial, WriterRefusalsAndExtensions) {
    Material* material = new Material("w");
    // This folder is never created, so the first write has to fail.
    const std::string base = (dir / "out");
    EXPECT_EQ(qv_Material_WriteOldFile(material, (base + "\\x.mtl").c_str(), false), kQvMaterialWrite_CannotCreate)
        << "no such folder";
    // The lower-case extension is recognized as one. The name without extension further down gets
    // ".MTL" appended.
    EXPECT_EQ(qv_Material_WriteOldFile(material, (dir / "x.mtl").c_str(), false), kQvMaterialWrite_Ok);
    EXPECT_TRUE(qv_FileExists((dir / "x.mtl").c_str()));
    EXPECT_FALSE(qv_FileExists((dir / "x.mtl.MTL").c_str())) << "no second extension";
    EXPECT_EQ(qv_Material_WriteOldFile(material, (dir / "y").c_str(), false), kQvMaterialWrite_Ok);
    EXPECT_TRUE(qv_FileExists((dir / "y.MTL").c_str()));

    qv_files_test::WriteBytes(dir / "kept.MTL", "keep me");
    // The last argument protects existing files. Skipping the write counts as success, so the
    // result does not tell whether anything was written.
    EXPECT_EQ(qv_Material_WriteOldFile(material, (dir / "kept").c_str(), true), kQvMaterialWrite_Ok);
    EXPECT_EQ(qv_files_test::ReadBytes(dir / "kept.MTL"), "keep me");
    EXPECT_EQ(qv_Material_WriteOldFile(material, (dir / std::string(520, 'p')).c_str(), false),
              kQvMaterialWrite_CannotCreate);

    // A material that was not fully loaded is refused, so partial data cannot replace a complete
    // file.
    material->mFlags |= QV::kMaterialFlag_NotLoaded;
    EXPECT_EQ(qv_Material_WriteOldFile(material, (dir / "z").c_str(), false), kQvMaterialWrite_NotLoaded);
    qv_Material_Release(material);

    // The fixture does not create the built-in materials, so the test makes them, tries to write
    // two of them and releases them again.
    qv_Material_CreateDefaults();
    EXPECT_EQ(qv_Material_WriteOldFile(qv_Material_GetDefault(), (dir / "d").c_str(), false),
              kQvMaterialWrite_BuiltIn);
    EXPECT_EQ(qv_Material_WriteOldFile(qv_Material_GetInvalidUV(), (dir / "d").c_str(), false),
              kQvMaterialWrite_BuiltIn);
    qv_Material_ReleaseDefaults();
}

TEST_F(OldMaterial, WriteThenReadRoundTrips) {
    // Fills a material by hand, writes it and reads the bytes back into a second one. Most fields
    // differ from layer to layer, so swapped records or fields show up.
    Material* source = new Material("source");
    source->SetLayerCount(3);
    auto& layers = source->GetLayers();
    qvImage* a = qv_Image_Load("tex\\a", nullptr);
    ASSERT_NE(a, nullptr);
    layers[0].SetImage(a);
    // The layer holds a reference of its own after SetImage, so the one from loading is given
    // back.
    qv_Image_Release(a);
    for (int i = 0; i < 3; ++i) {
        QV::MaterialLayer& l = layers[static_cast<std::size_t>(i)];
        l.code = static_cast<std::uint8_t>(10 + i);
        l.factor = 0.25f * static_cast<float>(i);
        l.mode = static_cast<std::uint8_t>(i);
        l.param0 = 100u + static_cast<std::uint32_t>(i);
        l.param1 = 0xDEADBEEF;
        l.param2 = 7;
        l.addressU = static_cast<std::uint16_t>(2 + i);  // 2, 3, 4
        l.addressV = i == 2 ? 9 : 1;                     // 9 is written as 0 and read back as 1
        l.option0 = 1;
        l.option1 = static_cast<std::uint8_t>(i);
        l.option2 = 1;
        l.flags = i == 0 ? 0x60 | 0x04 | 0x80 : 0x08 | 0x10 | 0x01;  // 0x01 is not carried
        l.flags2 = i == 1 ? 0x01 : 0x00;
    }
    source->mSubstance = 12;
    source->mPackedWord = 0xA5A5;
    // The colours include one that lies strictly between 0 and 1, since the exponent 2.2 leaves 0
    // and 1 unchanged and could not reveal a missing inverse.
    source->mEmissiveColour[0] = 0.2f;
    source->mEmissiveColour[2] = 1.0f;
    source->mDiffuseColour[1] = 0.6f;
    source->mSpecularColour[0] = 0.3f;
    source->mSpecPower = 20.0f;
    source->mOldFormatValue = 77;
    source->mSurfaceFlags = 0x18;
    const std::string path = (dir / "mat/round");
    ASSERT_EQ(qv_Material_WriteOldFile(source, path.c_str(), false), kQvMaterialWrite_Ok);

    const std::string bytes = qv_files_test::ReadBytes(dir / "mat/round.MTL");
    EXPECT_EQ(bytes.substr(0, 2), std::string("\x01\x05", 2));
    // Offset 10 is the first character of the first name, behind the version, the layer count and
    // the name length.
    EXPECT_EQ(bytes.substr(10, 1), "a") << "the image's name without folder and extension";
    Material* read = Make(bytes);
    ASSERT_EQ(read->GetLayers().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const QV::MaterialLayer& w = layers[static_cast<std::size_t>(i)];
        const QV::MaterialLayer& r = read->GetLayers()[static_cast<std::size_t>(i)];
        EXPECT_EQ(r.code, w.code) << i;
        EXPECT_EQ(r.factor, w.factor) << i;
        EXPECT_EQ(r.mode, w.mode) << i;
        EXPECT_EQ(r.param0, w.param0) << i;
        EXPECT_EQ(r.param1, w.param1) << i;
        EXPECT_EQ(r.param2, w.param2) << i;
        EXPECT_EQ(r.addressU, w.addressU) << i;
        EXPECT_EQ(r.addressV, 1) << i;
        EXPECT_EQ(r.option0, w.option0) << i;
        EXPECT_EQ(r.option1, w.option1) << i;
        EXPECT_EQ(r.option2, w.option2) << i;
        // The mask 0x9C is 0x80 + 0x10 + 0x08 + 0x04, the four layer flags that the file format
        // carries.
        EXPECT_EQ(r.flags & 0x9C, w.flags & 0x9C) << i;
        EXPECT_EQ(r.flags2, w.flags2) << i;
    }
    EXPECT_EQ(read->mSubstance, 12);
    EXPECT_EQ(read->mPackedWord, 0xA5A5);
    for (int i = 0; i < 3; ++i) {
        // Reading applies the power 2.2, so writing has to apply its inverse. The two steps round,
        // hence a tolerance here and exact equality for the other colours.
        EXPECT_NEAR(read->mEmissiveColour[i], source->mEmissiveColour[i], 1e-6f) << "no darkening per save";
        EXPECT_EQ(read->mDiffuseColour[i], source->mDiffuseColour[i]);
        EXPECT_EQ(read->mSpecularColour[i], source->mSpecularColour[i]);
    }
    EXPECT_EQ(read->mSpecPower, 20.0f);
    EXPECT_EQ(read->mOldFormatValue, 77u);
    EXPECT_EQ(read->mSurfaceFlags, 0x18u);
    qv_Material_Release(read);
    qv_Material_Release(source);
}

TEST_F(OldMaterial, ObjectFilesSaveTheirMarkedMaterialsBesideThem) {
    qv_Material_InstallLoaders();
    Material* marked = new Material("mat\\Marked");
    // The mark decides whether saving an object also writes this material; the second material
    // goes without it.
    marked->mFlags |= QV::kMaterialFlag_Marked;
    marked->mSubstance = 4;
    Material* plain = new Material("mat\\Plain");
    {
        // The tree lives in this inner block, so it is gone before the test gives up its own
        // references on the materials.
        QV::Lump root("root");
        auto* a = new QV::Lump("a");
        auto* b = new QV::Lump("b");
        a->SetMaterial(marked);
        b->SetMaterial(plain);
        root.AppendChild(a);
        root.AppendChild(b);
        const std::string scene = dir / "scene";
        // Without the flag the scene is saved and the materials are left out. The value 4 in the
        // same place below includes them.
        ASSERT_EQ(root.SaveFile(scene.c_str(), 0, 0), 0);
        EXPECT_FALSE(qv_FileExists((dir / "Marked.MTL").c_str())) << "only with the materials save flag";
        ASSERT_EQ(root.SaveFile(scene.c_str(), 4, 0), 0);
        EXPECT_FALSE(qv_FileExists((dir / "Plain.MTL").c_str())) << "unmarked materials are not written";
        // The material is named "mat\Marked", but its file lies beside the scene under the short
        // name, not in a mat folder.
        const std::string written = qv_files_test::ReadBytes(dir / "Marked.MTL");
        Material* read = Make(written);
        EXPECT_EQ(read->mSubstance, 4);
        qv_Material_Release(read);

        qv_files_test::WriteBytes(dir / "Marked.MTL", "kept");
        // The second 4 belongs to the material flags and keeps files that exist, while the scene
        // itself is saved again.
        ASSERT_EQ(root.SaveFile(scene.c_str(), 4, 4), 0);
        EXPECT_EQ(qv_files_test::ReadBytes(dir / "Marked.MTL"), "kept") << "material flag 4 keeps existing files";
        // Without that flag the file is replaced, and equal bytes show that writing an unchanged
        // material gives the same file each time.
        ASSERT_EQ(root.SaveFile(scene.c_str(), 4, 0), 0);
        EXPECT_EQ(qv_files_test::ReadBytes(dir / "Marked.MTL"), written);
    }
    qv_Material_Release(plain);
    qv_Material_Release(marked);
}

}  // namespace old_material_test
