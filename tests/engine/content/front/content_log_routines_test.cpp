// The content trace channels, folder macros, ordered name/value records and stored blocks.
#include "engine/content/front/qv_ContentLog.h"
#include "engine/content/front/qv_ContentRoutines.h"
#include "engine/files/crypto/qv_Ciphers.h"
#include "engine/files/paths/qv_PathHelpers.h"
#include "engine/system/memory/qv_Memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace qv_content_routines_test {

// Writes the address as lower-case hex digits without a 0x, since the expectations put that in
// front themselves. The buffer of 32 characters has room for the 16 digits of a 64-bit value and
// the terminator.
std::string Hex(const void* address) {
    char text[32];
    std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(address)));
    return text;
}

TEST(ContentLog, ChannelsPrefixTheirLinesAndTheContextChannelDescribesTheRequest) {
    qv_ContentLog_Mod("model %s v%d", "car", 6);
    EXPECT_EQ(qv_ContentLog_LastLine(), "ModLog: model car v6");
    qv_ContentLog_Img("%d%%", 50);
    EXPECT_EQ(qv_ContentLog_LastLine(), "ImgLog: 50%");

    int object = 0;
    // The two requests differ in bit 0 alone: 0x3 is described as Async and 0x2 as Norml. Bit 1 is
    // set in both and does not by itself give Async.
    const qvContentLogRequest async{&object, 0x3, "tex.dds"};
    const qvContentLogRequest sync{&object, 0x2, "tex.dds"};
    EXPECT_EQ(qv_ContentLog_DescribeRequest(&async), "Async 0x" + Hex(&object) + " \"tex.dds\"");
    EXPECT_EQ(qv_ContentLog_DescribeRequest(&sync), "Norml 0x" + Hex(&object) + " \"tex.dds\"");
    // A null request is still described. The digits after 0x are left unchecked: rfind with
    // position 0 tests the start of the text, and the last three characters must be a blank and an
    // empty pair of quotes.
    EXPECT_EQ(qv_ContentLog_DescribeRequest(nullptr).rfind("----- 0x", 0), 0u);
    EXPECT_EQ(qv_ContentLog_DescribeRequest(nullptr).substr(qv_ContentLog_DescribeRequest(nullptr).size() - 3), " \"\"");
    qv_ContentLog_Ctx(&async, "loaded in %d ms", 12);
    EXPECT_EQ(qv_ContentLog_LastLine(), "CtxLog: Async 0x" + Hex(&object) + " \"tex.dds\" - loaded in 12 ms");
}

TEST(ContentRoutines, FolderMacros) {
    // A macro must open at the first character and be closed. Between the brackets blanks are
    // allowed, as is nothing at all, and '#', letters, digits and '_' may form the name, but a
    // leading digit or a '-' makes the whole text no macro.
    const struct {
        const char* text;
        const char* rest;  // null: no macro
    } cases[] = {{"[ #SCRIPTS ]x", "x"}, {"[#data_1]\\a", "\\a"}, {"[]", ""}, {"[  ]y", "y"},
                 {"[9X]", nullptr},      {"[a-b]", nullptr},     {"x[a]", nullptr}, {"[abc", nullptr}};
    for (const auto& c : cases) {
        const char* rest = qv_Path_SkipFolderMacro(c.text);
        if (!c.rest) {
            EXPECT_EQ(rest, nullptr) << c.text;
        } else {
            ASSERT_NE(rest, nullptr) << c.text;
            EXPECT_STREQ(rest, c.rest) << c.text;
        }
    }
    EXPECT_STREQ(qv_Path_FileNamePart("a/b\\c.txt"), "c.txt");
    EXPECT_STREQ(qv_Path_FileNamePart("dir\\file.txt\\"), "file.txt\\");
    EXPECT_STREQ(qv_Path_FileNamePart("plain"), "plain");
}

TEST(ContentRoutines, OrderedRecordsKeepCreationOrderWithinAPriority) {
    std::vector<QV::OrderedNameValue> records;
    records.emplace_back("b", "1", 5);
    records.emplace_back("a", "2", 1);
    records.emplace_back("c", "3", 5);
    records.emplace_back();
    // Puts the records in descending order first (c, b, the unnamed one, a), so the next sort has
    // work to do. std::sort is not stable, so b comes before c afterwards because operator< itself
    // settles equal priorities by creation order.
    std::stable_sort(records.begin(), records.end(), [](const auto& x, const auto& y) { return y < x; });
    std::sort(records.begin(), records.end());
    EXPECT_STREQ(records[0].name, "a");
    EXPECT_STREQ(records[1].name, "") << "a record made without arguments has priority 1, made later";
    EXPECT_EQ(records[1].priority, 1);
    EXPECT_STREQ(records[2].name, "b");
    EXPECT_STREQ(records[3].name, "c");
    const std::string longName(400, 'n');
    QV::OrderedNameValue cut(longName.c_str(), "v", 0);
    EXPECT_EQ(std::string(cut.name), std::string(259, 'n'));
}

TEST(ContentRoutines, StoredBlocksAreCopiedOrDeciphered) {
    const std::vector<std::uint8_t> plain = {'h', 'e', 'l', 'l', 'o'};
    const std::uint8_t key[4] = {1, 2, 3, 4};
    std::uint8_t* out = nullptr;
    std::int32_t size = 0;
    ASSERT_EQ(qv_Content_UnpackStoredBlock(kQvStoredPlain, nullptr, plain.data(), 5, nullptr, 0, &out, &size), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + size), plain);
    qv_Mem_Free(out);

    // RC4 is its own inverse: enciphering with the same keystream gives the stored form.
    std::uint8_t* stored = nullptr;
    // The returned block is the caller's to free, and it stays alive until the three readers below
    // are done with it.
    ASSERT_EQ(qv_RC4_Decrypt(plain.data(), 5, key, 4, &stored, &size), 0);
    ASSERT_EQ(qv_Content_UnpackStoredBlock(kQvStoredRC4, nullptr, stored, 5, key, 4, &out, &size), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + size), plain);
    qv_Mem_Free(out);
    ASSERT_EQ(qv_Content_DecipherBlock4(stored, 5, key, &out, &size), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + size), plain);
    qv_Mem_Free(out);
    std::uint8_t byte = 0;
    EXPECT_EQ(qv_Content_DecipherByte(stored, 3, key, 4, &byte), 0);
    EXPECT_EQ(byte, 'l');
    qv_Mem_Free(stored);

    std::uint8_t* substituted = nullptr;
    ASSERT_EQ(qv_Cipher_Encipher(nullptr, 0, plain.data(), 5, key, 4, &substituted, &size), 0);
    const qvStoredBlockParameters bytes{0, nullptr};
    ASSERT_EQ(qv_Content_UnpackStoredBlock(kQvStoredSubstituted, &bytes, substituted, 5, key, 4, &out, &size), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + size), plain);
    qv_Mem_Free(out);
    qv_Mem_Free(substituted);

    // A kind of 3 is answered with 1. The block that out named was freed above, so out is neither
    // read nor freed after this call.
    EXPECT_EQ(qv_Content_UnpackStoredBlock(3, nullptr, plain.data(), 5, key, 4, &out, &size), 1);
}

}  // namespace qv_content_routines_test
