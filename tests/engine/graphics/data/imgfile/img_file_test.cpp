// Image files: the file reader, image object files and run-length coding.
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/model/qv_Material.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageErrors.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_ImageGpu.h"
#include "engine/graphics/data/image/qv_ImageLock.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "engine/graphics/data/imgfile/qv_ImgFile.h"
#include "engine/graphics/data/imgfile/qv_ImgRle.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "tests/engine/files/files_test_support.h"
#include "tests/engine/graphics/data/image_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

// IMG image files: round trips through the writer and reader for every encoding, the method the writer
// picks, chains, cube maps and the container fall-backs, header kinds, writer refusals, checker-only
// loads, file names, and records that lie about their sizes.
namespace img_file_test {

using Bytes = std::vector<std::uint8_t>;
using qv_image_test::HeadlessGraphics;
using qv_image_test::ImageRef;

// One record written field by field.
struct Record {
    const char* magic = "IMAGEMAP";
    std::uint16_t version = kQvImgVersionShort;
    std::uint8_t flagsA = 0, flagsB = 0, encoding = kQvImgEncodingAlpha;
    std::uint16_t width = 2, height = 2;
    std::uint32_t headerValue = 0;
    Bytes palette;
    // Four bytes fill the default 2 x 2 alpha image at one byte a pixel, so a plain Record{}
    // builds a record the reader accepts. A test that changes the encoding or the size has to
    // change the payload with it.
    Bytes payload = Bytes(4, 0x40);
    // Set to zero or above, this goes into the header field alone; the bytes written stay those of
    // payload, which is how a record comes to claim more than it holds.
    std::int64_t payloadSize = -1;  // -1: the payload's own size
    Bytes extra;                    // written (with its length) when flagsA has 0x10
    // The same override for the extra block: -1 writes the true length of extra, another value is
    // written as it stands.
    std::int64_t extraLength = -1;

    // Lays the record out in the reader's order: header, palette, payload, then the extra block
    // behind a four-byte length. Nothing is checked against anything else, so contradictory fields
    // pass through to the reader under test.
    Bytes Build() const {
        Bytes out(version == kQvImgVersionLong ? kQvImgLongHeaderSize : kQvImgShortHeaderSize, 0);
        // Copies exactly eight bytes without a terminator, so magic must point at eight characters
        // or more.
        std::memcpy(out.data(), magic, 8);
        QV::LittleEndian::WriteU16(out.data() + 8, version);
        out[10] = flagsA;
        out[11] = flagsB;
        out[12] = encoding;
        QV::LittleEndian::WriteU32(out.data() + 16, static_cast<std::uint32_t>(payloadSize < 0 ? payload.size() : payloadSize));
        QV::LittleEndian::WriteU16(out.data() + 20, width);
        QV::LittleEndian::WriteU16(out.data() + 22, height);
        // The short header ends before offset 24, so the value has a place only in the long one; a
        // short record drops whatever headerValue holds.
        if (version == kQvImgVersionLong) QV::LittleEndian::WriteU32(out.data() + 24, headerValue);
        out.insert(out.end(), palette.begin(), palette.end());
        out.insert(out.end(), payload.begin(), payload.end());
        // The flag alone decides: with it set and extra empty, a zero length is still written, and
        // without it the contents of extra are left out.
        if (flagsA & kQvImgA_ExtraBlock) {
            std::uint8_t length[4];
            QV::LittleEndian::WriteU32(length, static_cast<std::uint32_t>(extraLength < 0 ? extra.size() : extraLength));
            out.insert(out.end(), length, length + 4);
            out.insert(out.end(), extra.begin(), extra.end());
        }
        return out;
    }
};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Reads eight bytes from the pointer whatever the string's length, so the literal needs at least
// eight characters. The result has no terminator, as tags in a file have none.
Bytes Tag(const char* tag) { return Bytes(tag, tag + 8); }

// Counts the listed images before the test and again after it. The ImageRef locals of a test body
// are destroyed before TearDown runs, so an image still listed there was left behind by the code
// under test or held outside an ImageRef.
class ImgFile : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_ImageMaps_Open();
        // The count is a baseline rather than zero, because images listed by earlier tests in the
        // same process would otherwise be charged to this one.
        m_listed = qv_ImageMaps_GetCount();
    }
    void TearDown() override { EXPECT_EQ(qv_ImageMaps_GetCount(), m_listed) << "every image made was released"; }

    // Reads a buffer as a new image or chain. The error code is cleared first, so a code found
    // afterwards comes from this read. ImageRef can be neither copied nor moved; returning it
    // works because the returned temporary is built directly in the caller's object, so keep the
    // return a single expression.
    static ImageRef Read(const Bytes& bytes, const char* name = "x", std::uint32_t loadFlags = kQvImgLoad_CpuOnly) {
        QV::ImageContext context(loadFlags);
        qv_Image_SetError(0);
        return ImageRef(qv_Img_ReadBuffer(name, bytes.data(), bytes.size(), &context, nullptr, true));
    }
    static ImageRef Cpu(int w, int h, int format, const char* name = "pic") {
        return ImageRef(qv_Image_Create(w, h, format, kQvImageCreate_CpuOnly, name, nullptr));
    }
    int m_listed = 0;
};

// The first byte of every pixel, the whole pixel for 4-byte formats (as the reader sees the image).
std::vector<std::uint32_t> Pixels(const qvImage* image) {
    // Walks the visible pixels row by row through the access functions, so row padding is left out
    // and two images with different pitches can be compared. One-byte formats give the stored
    // byte, which for palette images is the index and not the colour; palettes need a check of
    // their own.
    std::vector<std::uint32_t> out;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            std::uint8_t a, r, g, b;
            if (image->bytesPerPixel == 1) {
                qv_Image_ReadByte(x, image, y, &a);
                out.push_back(a);
            } else {
                qv_Image_GetPixel(image, x, y, &a, &r, &g, &b);
                // 888 pixels read back with opaque alpha: compare colours only.
                if (image->format == QV_IMAGE_888 || image->format == QV_IMAGE_X8R8G8B8) a = 255;
                // Packs alpha into the top byte, then red, green and blue: 0x10, 0x20, 0x30, 0x40
                // become 0x10203040.
                out.push_back(std::uint32_t{a} << 24 | std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b);
            }
        }
    return out;
}

// One row of the round-trip table: the format written, the format the reader gives back, and the
// encodings the writer may choose between. A planarEncoding of -1 means there is no planar form; a
// byte from the file can't equal it, so the comparison needs no special case.
struct EncodingCase {
    int format;
    int readFormat;
    int encoding;
    int planarEncoding;
    int indexBits;  // palette formats: bits of an index
};

// Fills an image with noise, or with square blocks of one colour that leave runs for the coders.
// Blocky images draw once from the shared generator, for the block size, while noise draws four
// more values for each pixel.
void Fill(qvImage* image, const EncodingCase& c, std::mt19937& random, bool blocky) {
    std::uniform_int_distribution<int> byte(0, 255);
    // The remainder is 0 to 15, so blocks are 1 to 16 pixels wide; a zero here would divide by
    // zero below.
    const int block = 1 + byte(random) % 16;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            // Seeding from the block's coordinates gives the pixels of a block the same four
            // values without storing them. With blocks of 4, x = 4 to 7 in the top rows all seed
            // with 1 * 7919 + 0.
            std::mt19937 cell(static_cast<unsigned>((x / block) * 7919 + (y / block)));
            std::mt19937& source = blocky ? cell : random;
            const int a = byte(source), r = byte(source), g = byte(source), b = byte(source);
            // The mask keeps the index inside the palette: with 4 bits, 0xB7 becomes 7.
            if (c.indexBits) qv_Image_SetIndexedPixel(x, image, y, static_cast<std::uint32_t>(a) & ((1u << c.indexBits) - 1));
            else qv_Image_SetPixel(image, x, y, static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(r),
                                   static_cast<std::uint32_t>(g), static_cast<std::uint32_t>(b));
        }
}

// Writes and reads back five formats in six trials each. Odd trials are blocky and even ones
// noise; trials 0 and 1 use small fixed sizes, trial 3 sets one-bit alpha and trial 4 attaches an
// extra block. The encoding and method found in each file are gathered, so the end can check that
// the inputs reached a spread of the writer's choices.
TEST_F(ImgFile, RoundTripsEveryEncoding) {
    const EncodingCase cases[] = {
        {QV_IMAGE_888, QV_IMAGE_X8R8G8B8, kQvImgEncoding888, kQvImgEncodingPlanar888, 0},
        {QV_IMAGE_8888, QV_IMAGE_8888, kQvImgEncoding8888, kQvImgEncodingPlanar8888, 0},
        {QV_IMAGE_ALPHA, QV_IMAGE_ALPHA, kQvImgEncodingAlpha, -1, 0},
        {QV_IMAGE_CLUT4, QV_IMAGE_CLUT4, kQvImgEncodingClut4, -1, 4},
        {QV_IMAGE_CLUT8, QV_IMAGE_CLUT8, kQvImgEncodingClut8, -1, 8},
    };
    // The seed makes a failing trial repeatable with the same standard library. The mapping done
    // by std::uniform_int_distribution is left to the implementation, so another library may draw
    // other sizes and pixels.
    std::mt19937 random(86);
    std::uniform_int_distribution<int> side(1, 300);
    std::set<std::pair<int, int>> stored;  // (encoding, method) pairs the writer chose
    for (const EncodingCase& c : cases) {
        for (int trial = 0; trial < 6; ++trial) {
            const bool blocky = trial % 2 == 1;
            // 3 x 5 and 17 x 5 give 15 and 85 pixels, both odd, so the last CLUT4 byte holds a
            // single index. Later trials draw widths up to 300 and heights of 1 to 64.
            const int w = trial < 2 ? (trial == 0 ? 3 : 17) : side(random);  // odd pixel counts for CLUT4
            const int h = trial < 2 ? 5 : side(random) % 64 + 1;
            SCOPED_TRACE(testing::Message() << "format " << c.format << " " << w << "x" << h << (blocky ? " blocky" : " noise"));
            ImageRef image = Cpu(w, h, c.format);
            ASSERT_TRUE(image);
            Fill(image.Get(), c, random, blocky);
            image->flagsC |= kQvImageC_Flag08;  // the 28-byte header carries the header value
            image->headerValue = 1234u + static_cast<std::uint32_t>(trial);
            image->flagsB |= kQvImageB_NoMips;
            if (trial == 3) image->flagsA |= kQvImageA_OneBitAlpha;
            // Palette formats carry the bit from creation; 888 records drop it on reading.
            const bool oneBit = (image->flagsA & kQvImageA_OneBitAlpha) != 0 && c.encoding != kQvImgEncoding888;
            if (c.indexBits) {
                std::vector<std::uint32_t> colours(256);
                // Entry 5 becomes 0x050A0F, with different red, green and blue, so swapped
                // channels would show. The alpha set here isn't what comes back: the entries are
                // expected opaque after reading.
                for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = static_cast<std::uint32_t>(i * 0x010203u);
                qv_Image_SetPalette(image.Get(), colours.data(), 1 << c.indexBits);
            }
            if (trial == 4) {
                // The block comes from qv_Mem_Alloc and the test doesn't free it, because from
                // here on it belongs to the image. It holds five characters without a terminator,
                // hence the comparison by length after the read.
                image->extra = qv_Mem_Alloc(5, 0);
                std::memcpy(image->extra, "hello", 5);
                image->extraSize = 5;
            }
            const Bytes file = qv_Img_SerialiseImage(image.Get());
            ASSERT_FALSE(file.empty());
            // The size of the uncompressed payload, without header and palette. CLUT4 packs two
            // pixels into a byte and rounds up, so 15 pixels take 8 bytes. 888 takes the last
            // branch with 8888: its records spend four bytes a pixel as well.
            const std::size_t raw = c.format == QV_IMAGE_CLUT4 ? (static_cast<std::size_t>(w) * h + 1) / 2
                                    : (c.format == QV_IMAGE_ALPHA || c.format == QV_IMAGE_CLUT8) ? static_cast<std::size_t>(w) * h
                                                                                                 : static_cast<std::size_t>(w) * h * 4;
            const std::uint32_t payload = QV::LittleEndian::ReadU32(file.data() + 16);
            const bool compressed = (file[10] & kQvImgA_Compressed) != 0;
            EXPECT_EQ(compressed, payload < raw) << "a method is kept only when strictly smaller than the raw bytes";
            EXPECT_LE(payload, raw);
            EXPECT_TRUE(file[12] == c.encoding || file[12] == c.planarEncoding);
            // The method bits are 0 for run-length, 1 for Huffman and 2 for neighbour coding.
            // Adding one turns them into 1, 2 and 3, so that run-length isn't confused with a
            // payload stored as it is.
            stored.insert({file[12], compressed ? (file[11] & kQvImgB_MethodMask) + 1 : kQvImgMethodNone});
            // More than 512 pixels are at least 257 bytes even in CLUT4, above the 255 bytes up to
            // which qv_Rle_Encode8 declines to code. Smaller blocky images may rightly stay raw.
            if (blocky && w * h > 512) {
                EXPECT_TRUE(compressed);
            }

            ImageRef back = Read(file);
            ASSERT_TRUE(back) << qv_Image_GetError();
            EXPECT_EQ(back->format, c.readFormat);
            EXPECT_EQ(back->width, w);
            EXPECT_EQ(back->height, h);
            EXPECT_EQ(back->headerValue, 1234u + static_cast<std::uint32_t>(trial));
            EXPECT_TRUE(back->flagsB & kQvImageB_NoMips);
            EXPECT_EQ((back->flagsA & kQvImageA_OneBitAlpha) != 0, oneBit);
            EXPECT_EQ(Pixels(back.Get()), Pixels(image.Get()));
            if (c.indexBits) {
                ASSERT_NE(back->palette, nullptr);
                // The whole 256-entry palette is checked, not just the part written. For CLUT4,
                // entry 5 must be 0xFF050A0F and entries 16 to 255 all ones; entry 0 turns fully
                // transparent when the image has one-bit alpha.
                for (int i = 0; i < 256; ++i) {
                    const std::uint32_t expected = i >= (1 << c.indexBits) ? 0xFFFFFFFFu
                                                   : (i == 0 && oneBit)    ? 0u
                                                                           : (0xFF000000u | static_cast<std::uint32_t>(i * 0x010203u));
                    EXPECT_EQ(back->palette[i], expected) << "entry " << i;
                }
            }
            if (trial == 4) {
                ASSERT_EQ(back->extraSize, 5);
                EXPECT_EQ(std::memcmp(back->extra, "hello", 5), 0);
            }
        }
    }
    // Lists the pairs that were reached, so a failure of the checks below shows which choices the
    // writer made instead of a bare count.
    std::string chosen;
    for (const auto& [encoding, method] : stored) chosen += " " + std::to_string(encoding) + "/" + std::to_string(method);
    SCOPED_TRACE("encoding/method pairs:" + chosen);
    for (const auto& pair : std::vector<std::pair<int, int>>{{kQvImgEncodingAlpha, kQvImgMethodNone}, {kQvImgEncoding8888, kQvImgMethodNone}})
        EXPECT_TRUE(stored.count(pair)) << pair.first << "/" << pair.second;
    EXPECT_GE(stored.size(), 8u) << "the table reaches most methods";
}

TEST_F(ImgFile, SmoothChannelsAreStoredAsPlanes) {
    // Each channel a smooth ramp of its own: interleaved bytes code badly, planes well.
    for (const int format : {QV_IMAGE_888, QV_IMAGE_8888}) {
        SCOPED_TRACE(format);
        ImageRef image = Cpu(64, 48, format);
        ASSERT_TRUE(image);
        // The ramps stay within a byte, so none wraps and breaks its smoothness: alpha runs from
        // 255 down to 208, red up to 189, green up to 235 and blue up to 110.
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                qv_Image_SetPixel(image.Get(), x, y, static_cast<std::uint32_t>(255 - y), static_cast<std::uint32_t>(x * 3),
                                  static_cast<std::uint32_t>(y * 5), static_cast<std::uint32_t>(x + y));
        const Bytes file = qv_Img_SerialiseImage(image.Get());
        ASSERT_FALSE(file.empty());
        EXPECT_EQ(file[12], format == QV_IMAGE_888 ? kQvImgEncodingPlanar888 : kQvImgEncodingPlanar8888);
        EXPECT_TRUE(file[10] & kQvImgA_Compressed);
        ImageRef back = Read(file);
        ASSERT_TRUE(back);
        EXPECT_EQ(Pixels(back.Get()), Pixels(image.Get()));
    }
}

TEST_F(ImgFile, ChainsCubesAndContainers) {
    // Three records read under one name: a chain named car, car #1, car #2, each marked as a member.
    const Bytes three = Concat({Record{}.Build(), Record{}.Build(), Record{}.Build(), Tag("IMAGEEND")});
    {
        // Only the head of the chain is held. The test doesn't release the other two itself, so
        // the count in TearDown fails if releasing the head leaves them listed.
        ImageRef car = Read(three, "car");
        ASSERT_TRUE(car);
        ASSERT_TRUE(car->next && car->next->next);
        EXPECT_STREQ(car->name, "car");
        EXPECT_STREQ(car->next->name, "car #1");
        EXPECT_STREQ(car->next->next->name, "car #2");
        EXPECT_EQ(car->next->next->next, nullptr);
        EXPECT_TRUE(car->flagsB & kQvImageB_Chained);
        EXPECT_TRUE(car->next->next->flagsB & kQvImageB_Chained);
    }
    // Six cube-face records read as one cube image, each face its own pixels.
    {
        Bytes cube;
        for (int face = 0; face < 6; ++face) {
            Record r;
            // The flag is what joins the records: without it six records would form a chain of six
            // images, as the three above do.
            r.flagsA = kQvImgA_CubeFace;
            r.payload = Bytes(4, static_cast<std::uint8_t>(face + 1));
            cube = Concat({cube, r.Build()});
        }
        ImageRef image = Read(cube);
        ASSERT_TRUE(image) << qv_Image_GetError();
        EXPECT_TRUE(qv_Image_IsCube(image.Get()));
        EXPECT_EQ(image->next, nullptr);
        // A 2 x 2 alpha face takes four bytes and the faces lie one after another in record order,
        // so bytes 0, 4, 8 and so on to 20 must hold 1 to 6.
        for (int face = 0; face < 6; ++face) EXPECT_EQ(image->cpuPixels[face * 4], face + 1) << face;
    }
    // Version 256 reads header value 100; a name record is skipped; IMAGEEND ends the read.
    {
        Record name;
        name.magic = "IMG_NAME";
        // Three bytes of text under a 2 x 2 header: such a record isn't pixel data, and its
        // payload size of 3 is the distance to the record after it.
        name.payload = Bytes{'a', 'b', 'c'};
        const Bytes file = Concat({name.Build(), Record{}.Build(), Tag("IMAGEEND"), Record{}.Build()});
        ImageRef image = Read(file);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->headerValue, 100u);
        EXPECT_EQ(image->next, nullptr);
    }
    // Unknown tags fail with 59; DDS data goes to the DDS reader.
    EXPECT_FALSE(Read(Tag("NOTANIMG")));
    EXPECT_EQ(qv_Image_GetError(), kQvImageErrorUnrecognised);
    {
        // Declared before the image so that it is destroyed after it; the image is released while
        // the device still exists.
        HeadlessGraphics graphics;
        // A DDS file starts with a four-byte tag and a 124-byte header that states its own size at
        // offset 4, 128 bytes together. The fields set here describe a 4 x 4 surface of 32-bit
        // pixels with one mask for each channel.
        Bytes dds(128, 0);
        std::memcpy(dds.data(), "DDS ", 4);
        QV::LittleEndian::WriteU32(dds.data() + 4, 124);
        QV::LittleEndian::WriteU32(dds.data() + 8, 0x100F);
        QV::LittleEndian::WriteU32(dds.data() + 12, 4);
        QV::LittleEndian::WriteU32(dds.data() + 16, 4);
        QV::LittleEndian::WriteU32(dds.data() + 76, 32);
        QV::LittleEndian::WriteU32(dds.data() + 80, 0x41);
        QV::LittleEndian::WriteU32(dds.data() + 88, 32);
        QV::LittleEndian::WriteU32(dds.data() + 92, 0x00FF0000);
        QV::LittleEndian::WriteU32(dds.data() + 96, 0x0000FF00);
        QV::LittleEndian::WriteU32(dds.data() + 100, 0x000000FF);
        QV::LittleEndian::WriteU32(dds.data() + 104, 0xFF000000);
        QV::LittleEndian::WriteU32(dds.data() + 108, 0x1000);
        // Adds the pixels, 4 * 4 * 4 = 64 bytes. resize gives the fill value to the added bytes
        // alone, so the header stays as written.
        dds.resize(128 + 64, 0x7F);
        ImageRef image = Read(dds, "dds");
        ASSERT_TRUE(image);
        EXPECT_FALSE(image->flagsB & kQvImageB_FromTdx);
        EXPECT_NE(image->hardwareFormat, 0u) << "described by the DDS reader";
    }
    // A TDX container at the end of the buffer is read instead of the records before it.
    {
        HeadlessGraphics graphics;
        qv_image_test::TdxBuilder tdx;
        const Bytes texture = tdx.Build();
        Bytes file = Record{}.Build();
        // Taken before the texture is appended, so it is the texture's offset from the start of
        // the buffer: 28, after a 24-byte header and four payload bytes.
        const auto textureOffset = static_cast<std::uint32_t>(file.size());
        file = Concat({file, texture});
        const auto directory = static_cast<std::uint32_t>(file.size());
        // A directory entry is 16 bytes: an eight-byte tag, the texture's size at 8 and its offset
        // at 12. The entry after it, with the tag TDX_DATA and zeros, closes the directory.
        Bytes entry = Tag("TDX_PC00");
        entry.resize(16);
        QV::LittleEndian::WriteU32(entry.data() + 8, static_cast<std::uint32_t>(texture.size()));
        QV::LittleEndian::WriteU32(entry.data() + 12, textureOffset);
        Bytes end = Tag("TDX_DATA");
        end.resize(16);
        // The last 12 bytes of the buffer: the tag again and, at 8, the offset of the directory.
        // They must stay at the very end, since the container is recognised from there and the
        // directory is reached through them.
        Bytes trailer = Tag("TDX_DATA");
        trailer.resize(12);
        QV::LittleEndian::WriteU32(trailer.data() + 8, directory);
        file = Concat({file, entry, end, trailer});
        ImageRef image = Read(file, "boxed", 0);
        ASSERT_TRUE(image);
        EXPECT_TRUE(image->flagsB & kQvImageB_FromTdx);
        // The record at the front is 2 x 2 and the texture 4 x 4, so the width tells which of the
        // two was read.
        EXPECT_EQ(image->width, 4);
    }
}

TEST_F(ImgFile, HeaderKindAndHeaderFromFile) {
    ImageRef image = Cpu(2, 2, QV_IMAGE_ALPHA);
    ASSERT_TRUE(image);
    std::size_t size = 0;
    EXPECT_EQ(qv_Img_GetHeaderKind(image.Get(), &size), 256);
    EXPECT_EQ(size, 24u);
    // Either flag on its own must select the long header. Both bits are cleared before one is set,
    // so the second pass doesn't succeed because of the first.
    for (const std::uint8_t flag : {kQvImageC_Flag08, kQvImageC_Flag10}) {
        image->flagsC = static_cast<std::uint8_t>((image->flagsC & ~(kQvImageC_Flag08 | kQvImageC_Flag10)) | flag);
        EXPECT_EQ(qv_Img_GetHeaderKind(image.Get(), &size), 257);
        EXPECT_EQ(size, 28u);
    }

    qv_files_test::TempFolder folder;
    Record record;
    record.version = kQvImgVersionLong;
    const Bytes good = record.Build();
    // Separates two failures: 20 bytes can't hold even the 24-byte short header, while 28 bytes
    // are enough for the long one but don't start with the tag. The good record is 32 bytes, the
    // long header and four of payload.
    const struct {
        const char* file;
        std::string bytes;
        int code;
    } cases[] = {
        {"short.img", std::string(20, 'x'), kQvImageErrorTooLarge},
        {"noheader.img", std::string(28, 'x'), 15},
        {"good.img", std::string(good.begin(), good.end()), 0},
    };
    for (const auto& c : cases) {
        const std::string path = folder.Path() + "/" + c.file;
        qv_files_test::WriteBytes(path, c.bytes);
        qvImgHeader header{};
        EXPECT_EQ(qv_Img_ReadHeaderFromFile(path.c_str(), &header), c.code) << c.file;
    }
    // With a null header as well, a file that can't be opened must give its own code before
    // anything is stored through the pointer.
    EXPECT_EQ(qv_Img_ReadHeaderFromFile((folder.Path() + "/missing.img").c_str(), nullptr), 20);
}

// Drives the conversion of header flags to image flags directly, without a file. The first four
// bytes of the result are compared with the image's flag groups A, B, C and D, in that order.
TEST(ImgHeaderFlags, ImageMapBitsAreMovedAndCompactBytesCopied) {
    qvImgHeader header{};
    header.encoding = kQvImgEncoding8888;
    // 100 isn't a power of two and 64 is, so the width alone decides whether the size is marked.
    header.width = 100;
    header.height = 64;
    header.flagsA = kQvImgA_OneBitAlpha | kQvImgA_NonPowerOfTwoOk;
    header.flagsB = kQvImgB_SRGB;
    int format = 0;
    std::uint8_t record[5];
    // In this mode bits change groups: the non-power-of-two permission goes from the header's A to
    // the image's B, and sRGB from the header's B to the image's D.
    ASSERT_TRUE(qv_Img_ApplyHeaderFlags(header, kQvImgHeaderMode_ImageMap, &format, record, nullptr));
    EXPECT_EQ(format, QV_IMAGE_8888);
    EXPECT_EQ(record[0], kQvImageA_OneBitAlpha);
    EXPECT_EQ(record[1], kQvImageB_NonPowerOfTwoOk);
    EXPECT_EQ(record[3], kQvImageD_SRGB);
    EXPECT_EQ(record[3] & kQvImageD_NonPowerOfTwo, 0) << "mode 0 does not judge the size";

    // A compact header's flag bytes are the image's A and B already; its odd width is marked.
    header.flagsA = kQvImageA_HasAlpha;
    header.flagsB = kQvImageB_NoMips;
    ASSERT_TRUE(qv_Img_ApplyHeaderFlags(header, kQvImgHeaderMode_Compact, &format, record, nullptr));
    EXPECT_EQ(record[0], kQvImageA_HasAlpha);
    EXPECT_EQ(record[1], kQvImageB_NoMips);
    EXPECT_EQ(record[2], 0);
    EXPECT_EQ(record[3], kQvImageD_NonPowerOfTwo);
    header.width = 128;
    ASSERT_TRUE(qv_Img_ApplyHeaderFlags(header, kQvImgHeaderMode_Compact, &format, record, nullptr));
    // The byte still held the mark from the call before, so this also shows that the result is
    // overwritten and not merged with what was there.
    EXPECT_EQ(record[3], 0);

    // The encoding is still valid here, so the mode alone causes the refusal; in the next call the
    // mode is valid and the encoding is not.
    EXPECT_FALSE(qv_Img_ApplyHeaderFlags(header, 2, &format, record, nullptr));
    header.encoding = 99;
    EXPECT_FALSE(qv_Img_ApplyHeaderFlags(header, kQvImgHeaderMode_Compact, &format, record, nullptr));
}

// Four inputs the writer must turn down with an empty result and an error code: no image, one
// flagged against writing back, a format without an encoding, and one created for the GPU only.
TEST_F(ImgFile, WriterRefusals) {
    EXPECT_TRUE(qv_Img_SerialiseImage(nullptr).empty());
    EXPECT_EQ(qv_Image_GetError(), kQvImageErrorNoImage);

    ImageRef locked = Cpu(2, 2, QV_IMAGE_8888);
    ASSERT_TRUE(locked);
    locked->flagsB |= kQvImageB_NoWriteBack;
    EXPECT_TRUE(qv_Img_SerialiseImage(locked.Get()).empty());
    EXPECT_EQ(qv_Image_GetError(), kQvImageErrorInvalid);

    ImageRef other = Cpu(2, 2, QV_IMAGE_88);  // a format the writer has no encoding for
    ASSERT_TRUE(other);
    EXPECT_TRUE(qv_Img_SerialiseImage(other.Get()).empty());
    EXPECT_EQ(qv_Image_GetError(), kQvImageErrorInvalid);

    // Opened late, for the last case. It is destroyed after gpu but before the two images above,
    // which were created for the CPU only.
    HeadlessGraphics graphics;
    ImageRef gpu(qv_Image_Create(4, 4, QV_IMAGE_8888, kQvImageCreate_GpuOnly, "gpu", nullptr));
    ASSERT_TRUE(gpu);
    EXPECT_TRUE(qv_Img_SerialiseImage(gpu.Get()).empty());
    EXPECT_EQ(qv_Image_GetError(), kQvImageErrorInvalid);
}

TEST_F(ImgFile, StagingImagesAreWrittenFromTheirTexture) {
    HeadlessGraphics graphics;
    ImageRef staging(qv_Image_Create(4, 4, QV_IMAGE_8888, kQvImageCreate_Staging | kQvImageCreate_NoMips | kQvImageCreate_KeepUncompressed, "shot", nullptr));
    ASSERT_TRUE(staging);
    // The pixels are written between the lock and the unlock, and the image is serialised after
    // the unlock, so the writer has to fetch them back by itself.
    ASSERT_EQ(qv_Image_Lock(staging.Get(), kQvImageLockWrite, -1), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) qv_Image_SetPixel(staging.Get(), x, y, 0x80, static_cast<std::uint32_t>(x * 60), 0x20, static_cast<std::uint32_t>(y * 60));
    ASSERT_EQ(qv_Image_Unlock(staging.Get(), -1), 0);
    const Bytes file = qv_Img_SerialiseImage(staging.Get());
    ASSERT_FALSE(file.empty()) << qv_Image_GetError();
    ImageRef back = Read(file);
    ASSERT_TRUE(back);
    std::uint8_t a, r, g, b;
    // Red grows with x and blue with y, so (3, 2) must give 3 * 60 = 180 and 2 * 60 = 120;
    // exchanged coordinates would swap the two.
    ASSERT_EQ(qv_Image_GetPixel(back.Get(), 3, 2, &a, &r, &g, &b), 0);
    EXPECT_EQ(a, 0x80);
    EXPECT_EQ(r, 180);
    EXPECT_EQ(g, 0x20);
    EXPECT_EQ(b, 120);
}

// The load puts a checkerboard in place of the pixels. It must still step over the 64 payload
// bytes, because the extra block behind them is read as usual.
TEST_F(ImgFile, CheckerOnlyLoadsSkipThePayload) {
    Record record;
    record.encoding = kQvImgEncoding8888;
    record.width = record.height = 4;
    record.payload = Bytes(64, 0x11);
    record.flagsA = kQvImgA_ExtraBlock;
    record.extra = Bytes{1, 2, 3};
    ImageRef image = Read(record.Build(), "x", kQvImgLoad_CheckerOnly);
    ASSERT_TRUE(image);
    std::uint32_t corners[4];
    // The samples fit cells of two pixels: (0, 0) and (3, 3) are white, (2, 0) and (0, 2) black.
    // No sample may show the payload's 0x11.
    std::memcpy(&corners[0], qv_Image_PixelAddress(image.Get(), 0, 0), 4);
    std::memcpy(&corners[1], qv_Image_PixelAddress(image.Get(), 2, 0), 4);
    std::memcpy(&corners[2], qv_Image_PixelAddress(image.Get(), 0, 2), 4);
    std::memcpy(&corners[3], qv_Image_PixelAddress(image.Get(), 3, 3), 4);
    EXPECT_EQ(corners[0], 0xFFFFFFFFu);
    EXPECT_EQ(corners[1], 0xFF000000u);
    EXPECT_EQ(corners[2], 0xFF000000u);
    EXPECT_EQ(corners[3], 0xFFFFFFFFu);
    EXPECT_EQ(image->extraSize, 3);
}

TEST_F(ImgFile, SaveNamesTheFile) {
    qv_files_test::TempFolder folder;
    ImageRef image = Cpu(2, 2, QV_IMAGE_ALPHA);
    ASSERT_TRUE(image);
    // Fills both rows with their padding, since the pitch may exceed the width of two bytes.
    std::memset(image->cpuPixels, 9, image->pitch * 2);
    const std::string base = folder.Path() + "/t";
    // A name without an extension gets .img, while the .dat given below is kept as it is.
    EXPECT_EQ(qv_Img_SaveImage(image.Get(), base.c_str()), 0);
    EXPECT_TRUE(qv_files_test::Exists(base + ".img"));
    EXPECT_EQ(qv_Img_SaveChain(image.Get(), (base + ".dat").c_str()), 0);
    EXPECT_TRUE(qv_files_test::Exists(base + ".dat"));
    // Removes the file of the first save, so the one read back can only come from
    // qv_Img_SaveChain.
    std::remove((base + ".img").c_str());
    EXPECT_EQ(qv_Img_SaveChain(image.Get(), base.c_str()), 0);
    const std::string written = qv_files_test::ReadBytes(base + ".img");
    ImageRef back = Read(Bytes(written.begin(), written.end()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->cpuPixels[0], 9);
    EXPECT_NE(qv_Img_SaveImage(image.Get(), (folder.Path() + "/no/such/folder/t").c_str()), 0)
        << "a file that cannot be opened is reported";
    EXPECT_EQ(qv_Img_EstimateSize(image.Get()), std::strlen(image->name) + 4 + 56);
}

// Each case breaks one rule of the format and names the code it must fail with. The bad record
// comes last in the buffer, so sizes that reach past it also reach past the end of the data.
TEST_F(ImgFile, RecordsThatLieAreRefused) {
    struct Case {
        const char* what;
        Record record;
        int code;
    };
    std::vector<Case> cases;
    Case big{"payload above w x h x 4", {}, kQvImageErrorTooLarge};
    // The limit for 2 x 2 is 16 bytes. All 17 are present, so the size is refused for exceeding
    // the limit and not for running off the buffer.
    big.record.payloadSize = 17;
    big.record.payload = Bytes(17, 0);
    cases.push_back(big);
    Case past{"payload past the buffer", {}, kQvImageErrorTooLarge};
    // Four bytes are just what a 2 x 2 alpha image needs, so the header is plausible by itself;
    // the buffer ends two bytes short.
    past.record.payloadSize = 4;
    past.record.payload = Bytes(2, 0);
    cases.push_back(past);
    Case palette{"palette cut short", {}, kQvImageErrorUnrecognised};
    palette.record.encoding = kQvImgEncodingClut8;
    // The palette field stays empty, so these 100 bytes stand where the 256 palette entries should
    // be, and the data ends inside the palette.
    palette.record.payload = Bytes(100, 0);
    palette.record.payloadSize = 4;
    cases.push_back(palette);
    Case extra{"extra block past the buffer", {}, kQvImageErrorUnrecognised};
    extra.record.flagsA = kQvImgA_ExtraBlock;
    extra.record.extraLength = 1000;
    extra.record.extra = Bytes(3, 0);
    cases.push_back(extra);
    Case encoding{"encoding outside the table", {}, kQvImageErrorNoImage};
    encoding.record.encoding = 7;
    cases.push_back(encoding);
    Case version{"unknown version", {}, kQvImageErrorUnrecognised};
    version.record.version = 300;
    cases.push_back(version);
    Case planar{"planar sizes past the payload", {}, kQvImageErrorTooLarge};
    planar.record.encoding = kQvImgEncodingPlanar8888;
    planar.record.flagsA = kQvImgA_Compressed;
    // 16 bytes are allowed for 2 x 2 pixels, so the header passes. The plane sizes stored inside
    // the payload then read as all ones, far beyond it.
    planar.record.payload = Bytes(16, 0xFF);
    cases.push_back(planar);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The second record fails: the first, already made, is released with it.
        const Bytes file = Concat({Record{}.Build(), c.record.Build()});
        EXPECT_FALSE(Read(file));
        EXPECT_EQ(qv_Image_GetError(), c.code);
    }
    // A chain read into an existing image keeps the image and drops the members made after it.
    ImageRef existing = Cpu(2, 2, QV_IMAGE_ALPHA, "kept");
    ASSERT_TRUE(existing);
    // Two good records and then an unknown tag, so the failure comes when a second member has
    // already been made.
    const Bytes file = Concat({Record{}.Build(), Record{}.Build(), Tag("BROKEN!!")});
    QV::ImageContext context(kQvImgLoad_CpuOnly);
    // The caller still holds its reference to existing. If the failing read released it, ImageRef
    // would release it a second time.
    EXPECT_EQ(qv_Img_ReadBuffer("kept", file.data(), file.size(), &context, existing.Get(), false), nullptr);
    EXPECT_EQ(existing->next, nullptr);
}

TEST_F(ImgFile, ARecordWhoseBytesAreMissingMakesNoImage) {
    // The header claims a 4096 x 4096 image and its whole payload; the file ends after 4 bytes. The
    // offered image is not reshaped to the claim, and no image is made for it.
    Record claim;
    claim.width = 4096;
    claim.height = 4096;
    // 16,777,216 bytes are exactly one byte for each claimed alpha pixel, so the header agrees
    // with itself and the refusal has to come from the length of the buffer.
    claim.payloadSize = 4096 * 4096;
    const Bytes file = claim.Build();
    ImageRef existing = Cpu(2, 2, QV_IMAGE_ALPHA, "kept");
    ASSERT_TRUE(existing);
    // Both ways of supplying the target must fail before touching anything: the offered image
    // keeps its 2 x 2 size, and the count, which includes it already, doesn't grow.
    for (bool reuse : {true, false}) {
        SCOPED_TRACE(reuse ? "offered image" : "new image");
        const int before = qv_ImageMaps_GetCount();
        qvImgCursor cursor{file.data(), file.size(), 0};
        qv_Image_SetError(0);
        EXPECT_EQ(qv_Img_ReadRecord("kept", &cursor, existing.Get(), 0, kQvImgLoad_CpuOnly, reuse, false), nullptr);
        EXPECT_EQ(qv_Image_GetError(), kQvImageErrorTooLarge);
        // The cursor stays at the start of the refused record, so a caller can't mistake it for
        // one that was consumed.
        EXPECT_EQ(cursor.position, 0u);
        EXPECT_EQ(existing->width, 2);
        EXPECT_EQ(existing->height, 2);
        EXPECT_EQ(qv_ImageMaps_GetCount(), before);
    }
}

TEST_F(ImgFile, AShortPayloadFillsThePixelsItHoldsWholeButARecordOfItIsRefused) {
    // 3 x 2 pixels of four bytes (alpha, red, green, blue) and a payload of 14 bytes: the pixel reader
    // takes three pixels from it and leaves the rest of the image as it was (a pattern written before the
    // read); 888 pixels are opaque. A record claiming the six pixels for those bytes is refused: its
    // payload cannot fill the image it would make.
    for (const std::uint8_t encoding : {kQvImgEncoding8888, kQvImgEncoding888}) {
        SCOPED_TRACE(static_cast<int>(encoding));
        Record record;
        record.encoding = encoding;
        record.width = 3;
        record.height = 2;
        record.payload = {0x10, 0x20, 0x30, 0x40, 0x11, 0x21, 0x31, 0x41, 0x12, 0x22, 0x32, 0x42, 0x13, 0x23};
        EXPECT_FALSE(Read(record.Build()));
        EXPECT_EQ(qv_Image_GetError(), kQvImageErrorTooLarge);
        Record whole = record;
        // 24 bytes are six pixels of four bytes. resize keeps the first 14, so the first pixel
        // must decode just as it does from the short payload.
        whole.payload.resize(24, 0x55);
        const ImageRef read = Read(whole.Build());
        ASSERT_TRUE(read);
        // Takes the format the reader chose instead of the encoding's name, so that the direct
        // pixel read below goes into the kind of image a normal load would make.
        ImageRef image = Cpu(3, 2, read->format);
        ASSERT_TRUE(image && image->cpuPixels);
        std::memset(image->cpuPixels, 0xA5, static_cast<std::size_t>(image->pitch) * image->height);
        // Captured through Pixels, which forces alpha to 255 for 888 images; the untouched pixels
        // compared below go through the same conversion.
        const std::vector<std::uint32_t> before = Pixels(image.Get());
        qvImgHeader header{};
        header.encoding = encoding;
        header.payloadSize = static_cast<std::uint32_t>(record.payload.size());
        header.width = 3;
        header.height = 2;
        // The cursor covers the payload alone, because qv_Img_ReadPixels starts where the header
        // ends and takes the header's values from its argument.
        qvImgCursor cursor{record.payload.data(), record.payload.size(), 0};
        ASSERT_TRUE(qv_Img_ReadPixels(header, &cursor, image.Get()));
        // 14 bytes give three whole pixels and two bytes over, yet the cursor moves past all 14,
        // so a following record would be found in its place.
        EXPECT_EQ(cursor.position, record.payload.size());
        const std::vector<std::uint32_t> pixels = Pixels(image.Get());
        EXPECT_EQ(Pixels(read.Get())[0], pixels[0]);  // the whole record's read decodes the same
        const bool opaque = encoding == kQvImgEncoding888;
        EXPECT_EQ(pixels[0], (opaque ? 0xFF000000u : 0x10000000u) | 0x203040u);
        EXPECT_EQ(pixels[1], (opaque ? 0xFF000000u : 0x11000000u) | 0x213141u);
        EXPECT_EQ(pixels[2], (opaque ? 0xFF000000u : 0x12000000u) | 0x223242u);
        for (int i = 3; i < 6; ++i) EXPECT_EQ(pixels[i], before[i]) << "pixel " << i;
    }
}

// What a payload's bytes can fill bounds the image its header may claim, by the densest form of its code
// (127 elements in a run packet of two bytes, or five for four-byte elements; a bit a byte for the Huffman
// and neighbour codes): a claim above it makes no image, one at it reads (a 75-byte coded payload
// claiming 23,816 x 8,196 pixels asked for 781 MB; fuzz/regressions/img holds it for the fuzz target).
TEST_F(ImgFile, AClaimPastWhatThePayloadCanFillMakesNoImage) {
    struct Case {
        const char* what;
        std::uint8_t encoding, flagsA, flagsB;
        std::size_t payload;
        // The largest claim that must still read. Raw CLUT4 gives 8 * 2 = 16 pixels; run-length
        // alpha has two packets in 4 bytes, 2 * 127 = 254; neighbour-coded 8888 has 32 bits, so 32
        // bytes or 8 pixels. Planes are measured as if the whole payload served one plane: 20
        // bytes are 10 packets, 10 * 127 = 1270.
        std::uint64_t mostPixels;
    } const cases[] = {
        {"raw alpha", kQvImgEncodingAlpha, 0, 0, 16, 16},
        {"raw CLUT4", kQvImgEncodingClut4, 0, 0, 8, 16},
        {"raw 88", kQvImgEncoding88, 0, 0, 16, 8},
        {"raw 8888", kQvImgEncoding8888, 0, 0, 16, 4},
        {"run-length alpha", kQvImgEncodingAlpha, kQvImgA_Compressed, 0, 4, 2 * 127},
        {"run-length CLUT4", kQvImgEncodingClut4, kQvImgA_Compressed, 0, 4, 4 * 127},
        {"run-length 8888", kQvImgEncoding8888, kQvImgA_Compressed, 0, 10, 2 * 127},
        {"Huffman alpha", kQvImgEncodingAlpha, kQvImgA_Compressed, 1, 4, 32},
        {"neighbour-coded 8888", kQvImgEncoding8888, kQvImgA_Compressed, 2, 4, 8},
        {"run-length planes", kQvImgEncodingPlanar8888, kQvImgA_Compressed, 0, 20, 10 * 127},
        {"Huffman planes", kQvImgEncodingPlanar8888, kQvImgA_Compressed, 1, 20, 160},
        {"an unknown method", kQvImgEncodingAlpha, kQvImgA_Compressed, 5, 16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Tests both sides of the limit, so a bound that is off by one in either direction fails.
        for (const std::uint64_t pixels : {c.mostPixels, c.mostPixels + 1}) {
            // The unknown method has a limit of zero, which leaves just the claim of one pixel,
            // and that must be refused.
            if (pixels == 0) continue;
            Record record;
            record.encoding = c.encoding;
            record.flagsA = c.flagsA;
            record.flagsB = c.flagsB;
            // With a height of 1 the width is the pixel count; the largest, 1271, fits the 16-bit
            // field.
            record.width = static_cast<std::uint16_t>(pixels);
            record.height = 1;
            record.payload = Bytes(c.payload, 0);
            // Sixteen entries of three bytes, placed between header and payload. They aren't part
            // of the payload size, so they don't raise the limit.
            if (c.encoding == kQvImgEncodingClut4) record.palette = Bytes(3 * 16, 0);
            const int before = qv_ImageMaps_GetCount();
            qv_Image_SetError(0);
            const ImageRef read = Read(record.Build());
            if (pixels <= c.mostPixels) {
                EXPECT_TRUE(read) << pixels << " pixels";
            } else {
                EXPECT_FALSE(read) << pixels << " pixels";
                EXPECT_EQ(qv_Image_GetError(), kQvImageErrorTooLarge);
                EXPECT_EQ(qv_ImageMaps_GetCount(), before) << "no image was made for the claim";
            }
        }
    }
}

TEST_F(ImgFile, ScrungeFindsTheFirstRecordWithAnExtraBlock) {
    Record record;
    record.flagsA = kQvImgA_ExtraBlock;
    record.extra = Bytes{7, 7};
    // The four bytes of junk put the record at offset 4, so it is found by searching and not by
    // reading from the start.
    const Bytes data = Concat({Bytes{'j', 'u', 'n', 'k'}, record.Build()});
    ImageRef image(qv_Img_ScrungeImage("s", data.data(), data.size(), nullptr));
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->flagsC & kQvImageC_CpuOnly);
    EXPECT_EQ(image->extraSize, 2);
    // A complete record without an extra block must not count as a find, though an ordinary read
    // accepts it.
    const Bytes plain = Record{}.Build();
    EXPECT_EQ(qv_Img_ScrungeImage("s", plain.data(), plain.size(), nullptr), nullptr);
}

}  // namespace img_file_test

namespace img_file_test {

TEST(ImgMethods, PlaneCodingAndHeaderMethodBits) {
    const Bytes flat(1000, 7);
    Bytes out(flat.size());
    std::size_t size = 0;
    EXPECT_EQ(qv_Img_CompressPlane(flat.data(), flat.size(), out.data(), &size, kQvImgMethodNone, false, 100), kQvImgMethodRle)
        << "run-length is tried first and a flat plane codes smallest with it";
    EXPECT_GT(size, 0u);
    EXPECT_LT(size, flat.size());
    // Naming a method makes the coder use it, although run-length won on the same plane above.
    EXPECT_EQ(qv_Img_CompressPlane(flat.data(), flat.size(), out.data(), &size, kQvImgMethodHuffman, false, 100),
              kQvImgMethodHuffman);
    std::mt19937 random(3);
    Bytes noise(300);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    Bytes noiseOut(noise.size());
    EXPECT_EQ(qv_Img_CompressPlane(noise.data(), noise.size(), noiseOut.data(), &size, kQvImgMethodNone, false, 30),
              kQvImgMethodNone);
    // size still held the Huffman result, so zero shows that it is written even when no method is
    // kept.
    EXPECT_EQ(size, 0u);

    const struct {
        int method;
        std::uint8_t flagsA, bits;
    } cases[] = {{kQvImgMethodNone, 0, 0}, {kQvImgMethodRle, kQvImgA_Compressed, 0}, {kQvImgMethodHuffman, kQvImgA_Compressed, 1},
                 {kQvImgMethodNeighbour, kQvImgA_Compressed, 2}};
    for (const auto& c : cases) {
        qvImgHeader header{};
        // Starts with the compressed bit and the full method mask set, together with two unrelated
        // flags. Setting a method has to clear the old choice first and leave the no-mips and sRGB
        // bits alone; for kQvImgMethodNone the compressed bit must go too.
        header.flagsA = kQvImgA_Compressed | kQvImgA_NoMips;
        header.flagsB = kQvImgB_MethodMask | kQvImgB_SRGB;
        qv_Img_SetMethod(c.method, &header, 77);
        EXPECT_EQ(header.flagsA, c.flagsA | kQvImgA_NoMips) << c.method;
        EXPECT_EQ(header.flagsB, c.bits | kQvImgB_SRGB) << c.method;
        EXPECT_EQ(header.payloadSize, 77u);
    }
}

}  // namespace img_file_test

// The object-file writer's images: with save flag 8 every image of the hierarchy's materials (old-style
// layers and bound textures) is written once beside the object file, under its own file name.
namespace {

TEST(ImgObjectFile, SavingAHierarchyWithFlagEightWritesItsMaterialsImages) {
    qv_File_Init();
    qv_ImageMaps_Open();
    qvLumpHooks& hooks = qv_Lump_GetHooks();
    // The hooks are shared by the whole process, so the previous one is kept here and put back at
    // the end for the tests that follow.
    const auto saved = hooks.imageSave;
    hooks.imageSave = qv_Img_SaveForObjectFile;
    qv_files_test::TempFolder dir;
    // The folder part of the name must not reach the file name: the image is expected as
    // Bricks.img beside the object file.
    qvImage* bricks = qv_Image_Create(4, 4, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "textures\\Bricks", nullptr);
    qvImage* stones = qv_Image_Create(8, 2, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "Stones", nullptr);
    ASSERT_NE(bricks, nullptr);
    ASSERT_NE(stones, nullptr);
    auto* wall = new QV::Material("wall");
    wall->GetLayers().emplace_back();
    wall->GetLayers().back().SetImage(bricks);
    // Bound to a texture slot while the bricks sit in a layer, so the save has to look in both
    // places of a material.
    wall->SetTextureSlot(3, stones);
    auto* floor = new QV::Material("floor");
    floor->GetLayers().emplace_back();
    floor->GetLayers().back().SetImage(bricks);  // shared: written once
    {
        // The block ends the hierarchy before the materials and images are released below. The
        // test doesn't delete a and b itself; as children they are left to root.
        QV::Lump root("root");
        auto* a = new QV::Lump("a");
        auto* b = new QV::Lump("b");
        a->SetMaterial(wall);
        b->SetMaterial(floor);
        root.AppendChild(a);
        root.AppendChild(b);
        const std::string scene = dir / "scene";
        // The first save passes no flags and must write no images, which shows that the files
        // found after the second save come from flag 8.
        ASSERT_EQ(root.SaveFile(scene.c_str(), 0, 0), 0);
        EXPECT_FALSE(qv_FileExists((dir / "Bricks.img").c_str())) << "only with the images save flag";
        ASSERT_EQ(root.SaveFile(scene.c_str(), 8, 0), 0);
        for (const char* file : {"Bricks.img", "Stones.img"}) {
            qvImgHeader header{};
            EXPECT_EQ(qv_Img_ReadHeaderFromFile((dir / file).c_str(), &header), 0) << file;
        }
        qvImgHeader header{};
        ASSERT_EQ(qv_Img_ReadHeaderFromFile((dir / "Stones.img").c_str(), &header), 0);
        // 8 x 2 differs from the 4 x 4 bricks, so a file written with the other image's data would
        // be noticed.
        EXPECT_EQ(header.width, 8);
        EXPECT_EQ(header.height, 2);
    }
    qv_Material_Release(wall);
    qv_Material_Release(floor);
    qv_Image_Release(bricks);
    qv_Image_Release(stones);
    hooks.imageSave = saved;
}

}  // namespace

// The run-length code of IMG payloads: the packets the encoders write, and decoders that stop at the
// image's end or the payload's end, whichever comes first.
namespace img_rle_test {

using Bytes = std::vector<std::uint8_t>;
using qv_image_test::ImageRef;

// Four rising bytes, Word(0x10) being 10 11 12 13 in hex, so a word read at a wrong offset or in
// reversed order doesn't compare equal.
Bytes Word(std::uint8_t v) { return {v, static_cast<std::uint8_t>(v + 1), static_cast<std::uint8_t>(v + 2), static_cast<std::uint8_t>(v + 3)}; }

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A run packet is a count up to 127 and the value; a literal packet is 0x80 plus its count, then
// the bytes. The 254 equal bytes need two full runs, 7F B0 twice, and the last three become 83 01
// 02 03: 2 + 2 + 4 = 8 bytes.
TEST(ImgRle, ByteEncoderPackets) {
    Bytes input(254, 0xB0);
    input.insert(input.end(), {0x01, 0x02, 0x03});
    Bytes out(input.size());
    ASSERT_EQ(qv_Rle_Encode8(input.data(), out.data(), input.size()), 8u);
    out.resize(8);
    EXPECT_EQ(out, (Bytes{0x7F, 0xB0, 0x7F, 0xB0, 0x83, 0x01, 0x02, 0x03}));

    // Inputs of 255 bytes or less are never coded, however well they would code.
    Bytes flat(255, 7);
    Bytes small(255);
    EXPECT_EQ(qv_Rle_Encode8(flat.data(), small.data(), flat.size()), 0u);
    // Nothing repeats: the code would not shrink, so it is not used.
    Bytes noisy(600);
    // Neighbouring bytes differ by 37 or 38 modulo 256, so there is no run to gain from, while
    // literal packets add a byte of their own.
    for (std::size_t i = 0; i < noisy.size(); ++i) noisy[i] = static_cast<std::uint8_t>(i * 37 + (i >> 3));
    Bytes big(noisy.size());
    EXPECT_EQ(qv_Rle_Encode8(noisy.data(), big.data(), noisy.size()), 0u);
}

TEST(ImgRle, WordEncoderPacketsAndZeroFiller) {
    const Bytes w = Word(0x10), x = Word(0x20), y = Word(0x30), z = Word(0x40);
    const Bytes input = Concat({w, w, x, y, z});
    Bytes out(input.size());
    // The count is in words, not bytes. The run takes 1 + 4 bytes and the literal 1 + 12, 18 in
    // place of 20; unlike the byte encoder, this one codes so short an input.
    ASSERT_EQ(qv_Rle_Encode32(input.data(), out.data(), 5), 18u);
    out.resize(18);
    EXPECT_EQ(out, Concat({{0x02}, w, {0x83}, x, y, z}));

    // A literal at the end of the input is padded from zeros, never from bytes past it.
    const Bytes tail = Concat({w, w, w, w, w, w, w, w, x});
    Bytes coded(tail.size());
    // Eight equal words become one run of 5 bytes. The last word opens a literal of three, so two
    // zero words complete it: 5 + 13 = 18. A decoder that stops at the ninth pixel doesn't store
    // the filler.
    ASSERT_EQ(qv_Rle_Encode32(tail.data(), coded.data(), 9), 18u);
    coded.resize(18);
    EXPECT_EQ(coded, Concat({{0x08}, w, {0x83}, x, Bytes(8, 0)}));
}

TEST(ImgRle, MeasuringStopsAtTheEndAndAt127) {
    const Bytes run(300, 5);
    // 127 is the largest count the low seven bits can hold, the top bit being the mark of a
    // literal, so a run of 300 has to be split over several packets.
    EXPECT_EQ(qv_Rle_MeasureRun8(run.data(), run.data() + run.size()), 127);
    EXPECT_EQ(qv_Rle_MeasureRun8(run.data(), run.data() + 9), 9);
    const Bytes words = Concat({Word(1), Word(1), Word(2)});
    EXPECT_EQ(qv_Rle_MeasureRun32(words.data(), words.data() + words.size()), 2);
    // One byte is left and the answer is still 3. The measured literal may reach past the input,
    // so the encoder must not copy its count blindly; the zero filler tested above covers this
    // case.
    EXPECT_EQ(qv_Rle_MeasureLiteral8(run.data(), run.data() + 1), 3);
    EXPECT_EQ(qv_Rle_MeasureLiteral32(words.data(), words.data() + 4), 3);
}

class ImgRleImages : public ::testing::Test {
protected:
    void SetUp() override { qv_ImageMaps_Open(); }
    static ImageRef Make(int w, int h, int format) {
        return ImageRef(qv_Image_Create(w, h, format, kQvImageCreate_CpuOnly, "rle", nullptr));
    }
};

TEST_F(ImgRleImages, Clut4RunGivesAlternatingPixels) {
    ImageRef image = Make(6, 1, QV_IMAGE_CLUT4);
    ASSERT_TRUE(image);
    // A run of three bytes 0x12, two pixels in each with the high half first, gives six pixels. In
    // memory each index then has a byte to itself.
    const Bytes packet{0x03, 0x12};
    qv_Rle_DecodeClut4(packet.data(), packet.size(), image.Get());
    EXPECT_EQ(Bytes(image->cpuPixels, image->cpuPixels + 6), (Bytes{1, 2, 1, 2, 1, 2}));
}

TEST_F(ImgRleImages, DecodersStopAtTheImageOrPayloadEnd) {
    // A run longer than the image fills it row by row and stops at the last pixel.
    ImageRef alpha = Make(3, 2, QV_IMAGE_ALPHA);
    ASSERT_TRUE(alpha);
    std::memset(alpha->cpuPixels, 0, alpha->pitch * 2);
    // The run announces 127 pixels for an image of six; writing it out in full would leave the
    // pixel memory.
    const Bytes run{0x7F, 0x44};
    qv_Rle_DecodeAlpha(run.data(), run.size(), alpha.Get());
    // Indexed by pitch, so the check follows the rows even when they are padded.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(alpha->cpuPixels[y * alpha->pitch + x], 0x44);

    // A payload that ends early (a literal announcing three words with one present) leaves the rest.
    ImageRef words = Make(2, 2, QV_IMAGE_8888);
    ASSERT_TRUE(words);
    std::memset(words->cpuPixels, 0xEE, words->pitch * 2);
    // A run of one word, then a literal of three with just one word behind it. The payload stores
    // alpha first, so the bytes 80 11 22 33 must become the word 0x80112233.
    const Bytes cut{0x01, 0x80, 0x11, 0x22, 0x33, 0x83, 0x80, 0x44, 0x55, 0x66, 0x80};
    qv_Rle_DecodeImage32(cut.data(), cut.size(), words.Get());
    std::uint32_t first, second, third;
    std::memcpy(&first, words->cpuPixels, 4);
    std::memcpy(&second, words->cpuPixels + 4, 4);
    // The third pixel is the first of the second row, reached through the pitch. It must keep the
    // 0xEE fill, because the payload has no bytes for it.
    std::memcpy(&third, words->cpuPixels + words->pitch, 4);
    EXPECT_EQ(first, 0x80112233u);
    EXPECT_EQ(second, 0x80445566u);
    EXPECT_EQ(third, 0xEEEEEEEEu);

    // CLUT8 into a 4-byte image stores palette words.
    ImageRef palette8 = Make(2, 1, QV_IMAGE_8888);
    ASSERT_TRUE(palette8);
    palette8->palette = static_cast<std::uint32_t*>(qv_Mem_Alloc(256 * 4, 0));
    for (int i = 0; i < 256; ++i) palette8->palette[i] = 0xFF000000u | static_cast<std::uint32_t>(i);
    // A run of two of index 9. The second pixel is checked, four bytes in, so the decoder must
    // step by the size of a palette word and not by that of an index.
    const Bytes indices{0x02, 0x09};
    qv_Rle_DecodeClut8(indices.data(), indices.size(), palette8.Get());
    std::memcpy(&first, palette8->cpuPixels + 4, 4);
    EXPECT_EQ(first, 0xFF000009u);
}

TEST(ImgRle, FlatAndPlaneDecoders) {
    Bytes flat(3 * 4, 0);
    const Bytes packets = Concat({{0x05}, Word(7)});
    // The last argument is the room in words. The packet announces five, and the buffer of 12
    // bytes holds three, so two are dropped; the bytes keep their order here.
    qv_Rle_DecodeFlat32(flat.data(), packets.data(), packets.size(), 3);
    EXPECT_EQ(flat, Concat({Word(7), Word(7), Word(7)}));

    Bytes interleaved(4 * 4, 0);
    const Bytes plane{0x7F, 0x09};
    // A plane fills one channel of interleaved pixels, so it writes every fourth byte: 2, 6, 10
    // and 14. The room is counted from the shifted start, hence 16 - 2 = 14, and it ends the run
    // of 127 after four bytes.
    qv_Rle_DecodePlane(interleaved.data() + 2, plane.data(), plane.size(), interleaved.size() - 2);
    for (std::size_t i = 0; i < interleaved.size(); ++i) EXPECT_EQ(interleaved[i], i % 4 == 2 ? 9 : 0) << i;
}

}  // namespace img_rle_test
