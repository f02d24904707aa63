// Archive metadata: the shader hash list and its aliases, texture atlas images, whole-file images and
// protected blocks (stored and deciphered).
#include "engine/content/front/qv_Content.h"
#include "engine/content/front/qv_ContentMetadata.h"
#include "engine/files/files_test_support.h"
#include "engine/files/crypto/qv_Ciphers.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/zip_test_writer.h"

#include <gtest/gtest.h>

#include <string>

using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

namespace {

// A file that cannot be opened gives a marker text, so it does not look like an empty one. The
// string is sized from the file and then shortened to what was read, so a short read shows up as a
// difference.
std::string QvMetaTestRead(const char* path) {
    qvFileHandle* file = qv_FOpen(path, "rb");
    if (!file) return "<missing>";
    std::string bytes(qv_FSize(file), '\0');
    bytes.resize(qv_FRead(file, bytes.data(), bytes.size(), false));
    qv_FClose(file);
    return bytes;
}

std::string QvMetaTestImage(const qvFileImage& image) {
    return image.data ? std::string(reinterpret_cast<const char*>(image.data), image.length) : std::string();
}

}  // namespace

TEST(ContentMetadata, HashListLinesBecomeKeysWithTheirNamesInFileOrder) {
    struct Case {
        const char* what;
        std::string text;
        qvHashList expected;
    } cases[] = {
        {"shared key and a second key", "a,K\r\nb,K\r\nc,L\r\n", {{"K", {"a", "b"}}, {"L", {"c"}}}},
        {"line feeds only lose the last character", "a,K1\nb,L2\n", {{"K", {"a"}}, {"L", {"b"}}}},
        {"a line without a comma and a last line without a feed are skipped", "nocomma\r\nd,M\r\ne,N",
         {{"M", {"d"}}}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        qvHashList list;
        // Each line is a name, a comma and a key, and the line feed takes the one character before
        // it along: for the line "a,K1" with a bare feed the key is K. Names sharing a key collect
        // under it in file order.
        qv_Content_ParseHashList(c.text.data(), c.text.size(), list);
        EXPECT_EQ(list, c.expected) << c.what;
    }
}

TEST(ContentMetadata, TheShaderArchiveIsFoundByShaderNames) {
    TempFolder dir;
    qv_zip_test::TestArchive archive;
    archive.entries = {qv_zip_test::Entry(".METADATA/Hash_csv.txt", "water,0001\r\nglass,0001\r\nsky,0002\r\n"),
                       qv_zip_test::Entry("0001", "blob one", 8), qv_zip_test::Entry("0002", "blob two")};
    WriteBytes(dir / "Shader_000.ZAD", qv_zip_test::WriteZip(archive));
    const std::string path = dir / "Shader_000.ZAD";

    qv_File_Init();
    qv_Content_Init(1);
    qv_Content_SetEnabled(true);
    // The metadata must be mounted before the list can be read, and the archive itself before the
    // aliases are used, since an alias such as water leads to the entry 0001 in it.
    ASSERT_EQ(qv_Content_MountShaderMetadataFromFile(path.c_str()), 0);
    qvHashList list;
    qv_Content_ReadHashList(list);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list["0001"], (std::vector<std::string>{"water", "glass"}));
    ASSERT_EQ(qv_Content_AddArchive(path.c_str(), "", "", 0), 0);
    qv_Content_AddAliases(list);
    EXPECT_EQ(QvMetaTestRead("water"), "blob one");
    EXPECT_EQ(QvMetaTestRead("glass"), "blob one");
    EXPECT_EQ(QvMetaTestRead("sky"), "blob two");
    qv_Content_SetEnabled(false);
    qv_Content_Shutdown();

    qvHashList none;
    qv_Content_ReadHashList(none);
    EXPECT_TRUE(none.empty()) << "no metadata mounted";
}

TEST(ContentMetadata, FileImagesTakeTheAtlasBlockTheWholeFileOrAProtectedPayload) {
    qv_File_Init();
    TempFolder dir;
    // Byte 9 must have 0x2 set, and the four bytes from 16 give the block length. The image runs
    // from the start of the file to the block's end: 16 + 4 + 100 = 120. Without the flag, with
    // length 0, or with 500 in a file of 200 bytes the image is empty.
    struct AtlasCase {
        std::uint8_t byte9;
        std::uint32_t block;
        std::size_t fileBytes;
        std::uint32_t expected;
    } atlases[] = {{0x2, 100, 200, 120}, {0x0, 100, 200, 0}, {0x2, 0, 200, 0}, {0x2, 500, 200, 0}};
    for (const AtlasCase& c : atlases) {
        std::string bytes(c.fileBytes, 'x');
        bytes[9] = static_cast<char>(c.byte9);
        // Stores the length low byte first: 500 is 0x1F4 and becomes F4 01 00 00.
        for (int k = 0; k < 4; ++k) bytes[16 + k] = static_cast<char>((c.block >> (8 * k)) & 0xFF);
        WriteBytes(dir / "t.tex", bytes);
        qvFileHandle* file = qv_FOpen((dir / "t.tex").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        qvFileImage image;
        qv_Content_ReadTextureAtlasImage(file, &image);
        EXPECT_EQ(image.length, c.expected) << c.block << " " << int(c.byte9);
        if (image.length) {
            EXPECT_EQ(QvMetaTestImage(image), bytes.substr(0, c.expected));
        }
        qv_Content_FreeFileImage(&image);
        EXPECT_EQ(image.data, nullptr);
        qvFileImage whole;
        // Reads through the same handle after the atlas read and still gets the file from its
        // first byte.
        qv_Content_ReadFileImage(file, &whole);
        EXPECT_EQ(QvMetaTestImage(whole), bytes);
        qv_Content_FreeFileImage(&whole);
        qv_FClose(file);
    }

    const std::uint8_t key[4] = {1, 2, 3, 4};
    // Builds a 12-byte header and the payload: two zero bytes, the version low byte first, four
    // zero bytes, then the length low byte first. Version 514 is 0x0202 and 513 is 0x0201.
    auto block = [](unsigned version, std::uint32_t length, const std::string& payload) {
        std::string b = std::string(2, '\0') + std::string(1, static_cast<char>(version & 0xFF)) + std::string(1, static_cast<char>(version >> 8));
        b.append(4, '\0');
        for (int k = 0; k < 4; ++k) b += static_cast<char>((length >> (8 * k)) & 0xFF);
        return b + payload;
    };
    const std::string secret = "payload bytes";
    std::string enciphered(secret.size(), '\0');
    // Enciphers with the deciphering routine: combining with the same RC4 keystream works both
    // ways.
    ASSERT_EQ(qv_RC4_DecryptAt(reinterpret_cast<const std::uint8_t*>(secret.data()), 0, static_cast<std::int32_t>(secret.size()), key,
                               4, reinterpret_cast<std::uint8_t*>(enciphered.data()), nullptr),
              0);
    // The payload has 13 bytes, so a length of 14 reaches one past the block. A refused block
    // leaves the image empty.
    struct BlockCase {
        const char* what;
        std::string bytes;
        bool decipher;
        std::string expected;
    } blocks[] = {
        {"version 514 is read", block(514, 13, secret), false, secret},
        {"version 513 is refused", block(513, 13, secret), false, ""},
        {"length 0", block(514, 0, secret), false, ""},
        {"payload past the block", block(514, 14, secret), false, ""},
        {"deciphered", block(600, 13, enciphered), true, secret},
    };
    for (const BlockCase& c : blocks) {
        qvFileImage image;
        qv_Content_ReadProtectedBlock(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(), &image,
                                      c.decipher, key);
        EXPECT_EQ(QvMetaTestImage(image), c.expected) << c.what;
        qv_Content_FreeFileImage(&image);
    }
    WriteBytes(dir / "p.bin", block(514, 13, enciphered));
    qvFileHandle* file = qv_FOpen((dir / "p.bin").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    qvFileImage fromFile;
    qv_Content_ReadProtectedFile(file, &fromFile, true, key);
    qv_FClose(file);
    // The image is looked at after the file is closed, so it must hold its own bytes until freed.
    EXPECT_EQ(QvMetaTestImage(fromFile), secret);
    qv_Content_FreeFileImage(&fromFile);
}
