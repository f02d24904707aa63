/*
 * Checks file CRCs, the loading of XML text into UTF-16 strings, and the naming and creation of
 * numbered files. The fixture starts the file layer and the wide string pool before a test body
 * runs and gives it a temporary folder. Input files are written there by a helper and then opened
 * by name through the engine. One test replaces entries of the shared file callback table and puts
 * the saved table back at its end.
 */
#include "engine/files/io/qv_TextFiles.h"

#include "engine/files/io/qv_FileIO.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/diag/qv_UniqueFileName.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/text/qv_WStringPool.h"
#include "files_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {

using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

class TextFiles : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        ASSERT_EQ(qv_WString_PoolInit(), 0);
        ASSERT_FALSE(m_dir.Path().empty());
    }
    void TearDown() override { qv_File_Init(); }

    TempFolder m_dir;
};

TEST_F(TextFiles, FileCrcIsTheCrcOfItsBytes) {
    std::string bytes;
    // The cast keeps the low 8 bits, so i = 37 gives 259 and stores 3.
    for (int i = 0; i < 10000; ++i) bytes.push_back(static_cast<char>(i * 7));
    const std::string path = m_dir / "data.bin";
    WriteBytes(path, bytes);
    const uint32_t expected = qv_CRC32(0, bytes.data(), bytes.size());
    EXPECT_EQ(qv_File_GetCrcByName(path.c_str()), expected);

    qvFileHandle* file = qv_FOpen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char skip[100];
    qv_FRead(file, skip, sizeof skip, false);  // the CRC starts from the beginning anyway
    EXPECT_EQ(qv_File_GetCrc(file), expected);
    qv_FClose(file);

    WriteBytes(m_dir / "empty.bin", "");
    // An empty file and a missing one both give 0, so the CRC alone can't tell them apart.
    EXPECT_EQ(qv_File_GetCrcByName((m_dir / "empty.bin").c_str()), 0u);
    EXPECT_EQ(qv_File_GetCrcByName((m_dir / "missing.bin").c_str()), 0u);

    qv_Error_Reset();
    EXPECT_EQ(qv_File_GetCrc(nullptr), 0u);
    EXPECT_EQ(qv_Error_GetLast(), 20);
}

TEST_F(TextFiles, LoadXmlTextFileDecodesUtf8) {
    const std::string text = "<?xml version=\"1.0\"?><r a=\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"/>";
    WriteBytes(m_dir / "menu.XML", text);
    // Any extension given is replaced by ".XML".
    std::u16string* loaded = qv_LoadXMLTextFile((m_dir / "menu.txt").c_str());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(*loaded, u"<?xml version=\"1.0\"?><r a=\"caf\u00E9 \u20AC \U0001F600\"/>");
    // The three non-ASCII characters shrink from 9 bytes to 4 UTF-16 units, U+1F600 taking a
    // surrogate pair, yet the capacity must still cover the whole UTF-8 byte count.
    EXPECT_GE(loaded->capacity(), text.size());
    qv_WString_Delete(loaded);

    EXPECT_EQ(qv_LoadXMLTextFile((m_dir / "nothere").c_str()), nullptr);
}

// A file-layer spy: reads come up short and closes are counted.
std::atomic<int> g_closes{0};
// Must be filled before the spy is installed, since both functions below forward through it.
qvFileCallbacks g_realTable;

// Does the full read but reports one less: 16 becomes 15, and 1 becomes 0.
std::size_t ShortRead(void* buffer, std::size_t size, std::size_t count, qvFileHandle* handle) {
    const std::size_t got = g_realTable.read(buffer, size, count, handle);
    return got > 1 ? got - 1 : 0;
}

int CountingClose(qvFileHandle* handle) {
    ++g_closes;
    return g_realTable.close(handle);
}

TEST_F(TextFiles, LoadXmlTextFileClosesTheFileAfterAShortRead) {
    WriteBytes(m_dir / "short.xml", "<a>some text</a>");
    qv_File_GetCallbacks(&g_realTable);
    qvFileCallbacks spy{};
    spy.read = ShortRead;
    spy.close = CountingClose;
    qv_File_SetCallbacks(&spy);
    g_closes = 0;
    const int inUse = qv_MemPool_GetInUse(qv_WString_PoolIndex());
    EXPECT_EQ(qv_LoadXMLTextFile((m_dir / "short").c_str()), nullptr);
    EXPECT_EQ(g_closes.load(), 1);
    EXPECT_EQ(qv_MemPool_GetInUse(qv_WString_PoolIndex()), inUse);
    // The checks above are EXPECTs, which don't return early, so this line is reached even when
    // one fails.
    qv_File_SetCallbacks(&g_realTable);
}

TEST_F(TextFiles, NumberedFileNamePicksTheFirstFreeNumber) {
    // Names are looked up through the file layer, so a name taken in another letter case is taken.
    WriteBytes(m_dir / "SHOT000000.PNG", "x");
    char path[512];
    std::snprintf(path, sizeof path, "%s/shot%%.png", m_dir.Path().c_str());
    ASSERT_TRUE(qv_File_MakeUniqueName(path, sizeof path));
    EXPECT_EQ(std::string(path), m_dir / "shot000001.png");

    char plain[64] = "no_mark.png";
    EXPECT_TRUE(qv_File_MakeUniqueName(plain, sizeof plain));
    EXPECT_STREQ(plain, "no_mark.png");

    // The six digits must fit: "a%" needs 2 + 5 + 1 bytes.
    char tight[8] = "a%";
    // The result has 7 characters and a zero, so a size of 7 is one short. Failure must leave the
    // mark in place for the next call.
    EXPECT_FALSE(qv_File_MakeUniqueName(tight, 7));
    EXPECT_STREQ(tight, "a%");
    EXPECT_TRUE(qv_File_MakeUniqueName(tight, 8));
    EXPECT_STREQ(tight, "a000000");
}

TEST_F(TextFiles, ExclusiveCreateNeverEmptiesAnExistingFile) {
    const std::string path = m_dir / "kept.txt";
    WriteBytes(path, "keep me");
    // Plain "wb" would truncate the file; the x makes the open fail when the name exists.
    EXPECT_EQ(qv_FOpen(path.c_str(), "wbx"), nullptr);
    EXPECT_EQ(qv_files_test::ReadBytes(path), "keep me");

    char name[512];
    std::snprintf(name, sizeof name, "%s/report%%.csv", m_dir.Path().c_str());
    void* file = nullptr;
    ASSERT_TRUE(qv_File_CreateUniqueFile(name, sizeof name, &file));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::string(name), m_dir / "report000000.csv");
    qv_FClose(static_cast<qvFileHandle*>(file));
}

}  // namespace
