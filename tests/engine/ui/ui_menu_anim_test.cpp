// Menu animation data: the instruction decoder (inline operands, floats, references, block ends), the
// string table, compiling the code in two passes, the look-ups, the debug listing (byte fixtures), and the
// method id maps built from the opcode names.
#include "engine/ui/services/qv_MenuAnimData.h"
#include "engine/ui/services/qv_MenuAnimOpcodes.h"
#include "engine/ui/services/qv_ZorvMethodIdMap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qv_menu_anim_test {

using Bytes = std::vector<std::uint8_t>;

void PutFloat(Bytes& out, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    out.push_back(0);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}
std::uint32_t BitsOf(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

std::vector<std::uint32_t> Decode(const Bytes& bytes, std::uint16_t id = 0, bool* ok = nullptr, std::size_t* used = nullptr) {
    QV::ByteCursor cursor(bytes.data(), bytes.size());
    CZorvWordWriter counter;
    const bool counted = qv_MenuAnim_ReadOpcode(id, cursor, counter);
    std::vector<std::uint32_t> words(counter.GetCount());
    QV::ByteCursor again(bytes.data(), bytes.size());
    CZorvWordWriter writer;
    writer.Attach(words.data(), static_cast<std::uint32_t>(words.size()));
    const bool decoded = qv_MenuAnim_ReadOpcode(id, again, writer);
    if (ok) *ok = counted && decoded;
    if (used) *used = again.Position();
    return words;
}

constexpr std::uint32_t kEnd = 101 | (0u << 16);  // timeline_end with no operands

TEST(MenuAnimOpcodes, OneOperandGoesInlineWhenItIsAByteOrAWholeNumberUpTo255) {
    std::size_t used = 0;
    // A one-byte operand 0x85: descriptor bits 5 and 6, inline value 5, one operand byte consumed.
    EXPECT_EQ(Decode({3, 1, 9, 0x85, 101, 0, 0}, 0, nullptr, &used),
              std::vector<std::uint32_t>({3u | (9u << 8) | (0x61u << 16) | (5u << 24), kEnd}));
    EXPECT_EQ(used, 7u);
    Bytes whole = {3, 1, 0};
    PutFloat(whole, 12.0f);
    whole.insert(whole.end(), {101, 0, 0});
    EXPECT_EQ(Decode(whole), std::vector<std::uint32_t>({3u | (0x41u << 16) | (12u << 24), kEnd}));
    for (float f : {12.5f, 256.0f, -1.0f}) {
        Bytes b = {3, 1, 0};
        PutFloat(b, f);
        b.insert(b.end(), {101, 0, 0});
        EXPECT_EQ(Decode(b), std::vector<std::uint32_t>({3u | (1u << 16), 0u, BitsOf(f), kEnd})) << f;
    }
}

TEST(MenuAnimOpcodes, ALastFloatOf64OrMoreIsAReferenceWhenTheDescriptorAllowsIt) {
    Bytes b = {4, 0x82, 0};
    PutFloat(b, 1.5f);
    PutFloat(b, 300.0f);
    b.insert(b.end(), {101, 0, 0});
    EXPECT_EQ(Decode(b, 7), std::vector<std::uint32_t>({4u | (0x82u << 16), 0u, BitsOf(1.5f), 1u, 300u | (7u << 16), kEnd}));
    Bytes low = {4, 0x82, 0, 9};
    PutFloat(low, 63.0f);
    low.insert(low.end(), {101, 0, 0});
    EXPECT_EQ(Decode(low, 7), std::vector<std::uint32_t>({4u | (0x82u << 16), 9u, 0u, BitsOf(63.0f), kEnd}));
    // Operand count 0: the instruction word alone.
    EXPECT_EQ(Decode({8, 0, 2, 101, 0, 0}), std::vector<std::uint32_t>({8u | (2u << 8), kEnd}));
}

TEST(MenuAnimOpcodes, TheBlockEndsAfterItsEndOpcodeAndABlockWithoutOneFails) {
    std::size_t used = 0;
    bool ok = false;
    Decode({101, 0, 0, 8, 0, 0, 8, 0, 0}, 0, &ok, &used);
    EXPECT_TRUE(ok);
    EXPECT_EQ(used, 3u);
    for (const Bytes& cut : {Bytes{8, 0, 0}, Bytes{8, 0}, Bytes{3, 1, 0}, Bytes{3, 1, 0, 0, 1, 2}, Bytes{4, 2, 0, 5}}) {
        Decode(cut, 0, &ok);
        EXPECT_FALSE(ok) << cut.size();
    }
}

TEST(MenuAnimOpcodes, NamesComeFromTheTable) {
    EXPECT_STREQ(qv_MenuAnim_OpcodeName(116), "create_part");
    EXPECT_STREQ(qv_MenuAnim_OpcodeName(55), "create_and_load_sub_anim");
    EXPECT_STREQ(qv_MenuAnim_OpcodeName(12), "BAD OPCODE");
    EXPECT_STREQ(qv_MenuAnim_OpcodeName(128), "BAD OPCODE");
}

// Strings: "intro" (index 0), "x", "bg", "car.IMG" at index 3.
Bytes StringTable() {
    Bytes b = {4};
    for (const char* s : {"intro", "x", "bg", "car.IMG"}) {
        b.push_back(static_cast<std::uint8_t>(std::strlen(s) + 1));
        b.insert(b.end(), s, s + std::strlen(s) + 1);
    }
    return b;
}

TEST(MenuAnimData, TheStringTableIsReadWithinTheDataAndATruncatedOneChangesNothing) {
    qvMenuAnimData data;
    Bytes b = StringTable();
    b.push_back(0xEE);
    const std::uint8_t* after = qv_MenuAnim_ReadStrings(&data, b.data(), b.size());
    EXPECT_EQ(after, b.data() + b.size() - 1);
    ASSERT_EQ(data.StringCount(), 4u);
    EXPECT_STREQ(data.strings[3].c_str(), "car.IMG");
    // An entry without its terminator is kept terminated.
    const Bytes bare = {1, 3, 'a', 'b', 'c'};
    qvMenuAnimData other;
    ASSERT_NE(qv_MenuAnim_ReadStrings(&other, bare.data(), bare.size()), nullptr);
    EXPECT_STREQ(other.strings[0].c_str(), "abc");
    const Bytes cut = {2, 1, 'a', 9, 'b'};  // the second length runs past the data
    EXPECT_EQ(qv_MenuAnim_ReadStrings(&data, cut.data(), cut.size()), nullptr);
    EXPECT_EQ(data.StringCount(), 4u);
    EXPECT_EQ(qv_MenuAnim_ReadStrings(&data, nullptr, 0), nullptr);
}

// Two sections: key 0 (show, wait 12, content_end) and key 0x83 (create_part "car.IMG" inline, an
// unknown opcode 12 with a float and a byte, timeline_end); a last byte the walk stops before.
Bytes TwoSections() {
    Bytes b = {0, 8, 0, 1, 60, 1, 0};
    PutFloat(b, 12.0f);
    b.insert(b.end(), {100, 0, 0, 0x83, 116, 1, 4, 0x83, 12, 2, 0});
    PutFloat(b, 2.5f);
    b.insert(b.end(), {7, 101, 0, 0, 0xAA});
    return b;
}

TEST(MenuAnimData, CompilingCountsThenFillsExactlyThoseWordsAndMapsEachSection) {
    qvMenuAnimData data;
    const Bytes code = TwoSections();
    ASSERT_TRUE(qv_MenuAnim_CompileOpcodes(&data, code.data(), code.size()));
    ASSERT_EQ(data.opcodes.size(), 9u);
    EXPECT_EQ(data.opcodeWordCount, 9u);
    ASSERT_EQ(data.sections.size(), 2u);
    EXPECT_EQ(data.sections.at(0), data.opcodes.data());
    EXPECT_EQ(data.sections.at(0x83), data.opcodes.data() + 3);
    EXPECT_EQ(data.opcodes[3], 116u | (4u << 8) | (0x61u << 16) | (3u << 24));

    // A section without its end, or code that runs past the data, changes nothing.
    Bytes open = {0, 8, 0, 0, 8, 0, 0, 0};
    EXPECT_FALSE(qv_MenuAnim_CompileOpcodes(&data, open.data(), open.size()));
    EXPECT_EQ(data.opcodes.size(), 9u);
    Bytes cut(code.begin(), code.begin() + 12);
    EXPECT_FALSE(qv_MenuAnim_CompileOpcodes(&data, cut.data(), cut.size()));
    EXPECT_EQ(data.sections.size(), 2u);
}

TEST(MenuAnimData, LookUpsAnswerNullForWhatIsNotThere) {
    qvMenuAnimData data;
    data.partNames = {"left", "right"};
    const std::uint32_t word = 5;
    data.sectionsById[42] = &word;
    EXPECT_EQ(qv_MenuAnim_FindSection(&data, 42), &word);
    EXPECT_EQ(qv_MenuAnim_FindSection(&data, 43), nullptr);
    EXPECT_EQ(qv_MenuAnim_GetPartNameCount(&data), 2u);
    EXPECT_STREQ(qv_MenuAnim_GetPartName(&data, 1), "right");
    EXPECT_EQ(qv_MenuAnim_GetPartName(&data, 2), nullptr);
}

class Collect : public qvIMenuAnimDebugOutput {
public:
    void Print(const char* text) override { lines.emplace_back(text); }
    std::vector<std::string> lines;
};

TEST(MenuAnimData, TheListingShowsEveryPartOfTheDataAndStopsAfterAsManyEndsAsSections) {
    qvMenuAnimData data;
    data.fileName = "menu.anm";
    const Bytes strings = StringTable();
    ASSERT_NE(qv_MenuAnim_ReadStrings(&data, strings.data(), strings.size()), nullptr);
    data.partNames = {"wheel"};
    // A third block under the second block's key: the map holds two sections, so the listing ends after
    // the second end and the third block's set_position is not listed.
    Bytes code = TwoSections();
    code.pop_back();
    code.insert(code.end(), {0x83, 3, 0, 0, 101, 0, 0, 0xAA});
    ASSERT_TRUE(qv_MenuAnim_CompileOpcodes(&data, code.data(), code.size()));
    ASSERT_EQ(data.sections.size(), 2u);

    testing::internal::CaptureStdout();
    qv_MenuAnim_List(&data, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nAnimation file data : menu.anm\n"
              "\nNamedSections: \n"
              "131: car.IMG\n"
              "\nImages: \n"
              "131: car.IMG\n"
              "\nSubAnimations: \n"
              "128: intro\n129: x\n130: bg\n"
              "\nNamed parts: \n"
              "0: wheel\n"
              "\nOpcodes: \n"
              "000 OpCode show{8}, 0, 1\n"
              "001 OpCode wait{60}, 1, 0, 0, 12\n"
              "002 OpCode content_end{100}, 0, 0\n"
              "\n"
              "003 OpCode create_part{116}, 1, 4, car.IMG{131}\n"
              "004 OpCode BAD OPCODE{12}, 2, 0, 0, 2.50f, 0.00f\n"
              "008 OpCode timeline_end{101}, 0, 0\n"
              "\n");

    // Mode 0 goes to the debug output, and nowhere without one; other modes print nothing.
    Collect collect;
    qv_MenuAnim_SetDebugOutput(&collect);
    qv_MenuAnim_List(&data, 0);
    qv_MenuAnim_SetDebugOutput(nullptr);
    ASSERT_FALSE(collect.lines.empty());
    EXPECT_EQ(collect.lines[0], "\nAnimation file data : menu.anm");
    testing::internal::CaptureStdout();
    qv_MenuAnim_List(&data, 0);
    qv_MenuAnim_List(&data, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(MenuAnimData, AListingNeverRunsPastTheWords) {
    qvMenuAnimData data;
    // An opcode word that claims three arguments with none after it, and no section end at all.
    data.opcodes = {9u | (3u << 16), 0u};
    data.opcodeWordCount = 2;
    data.sections[0] = data.opcodes.data();
    testing::internal::CaptureStdout();
    qv_MenuAnim_List(&data, 2);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\nOpcodes: \n"), std::string::npos);
    EXPECT_EQ(out.find("000 OpCode"), std::string::npos) << "an opcode whose arguments run past the words is not listed";
}

}  // namespace qv_menu_anim_test

// ---- Method id maps ---------------------------------------------------------------------------------

namespace {

struct TestMethodRow {
    const char* name;
};

TEST(MethodIdMap, EachIdMapsToTheFirstMethodOfItsName) {
    const TestMethodRow rows[] = {{"get_part_id"}, {"set_alpha"}, {"set_size"}, {"set_alpha"}, {"play"}, {nullptr}};
    CZorvMethodIdMap map;
    map.fill(7);
    qv_Zorv_BuildMethodIdMapFromRows(map, rows);
    EXPECT_EQ(map[46], 1) << "set_alpha: the first row of the name";
    EXPECT_EQ(map[2], 2) << "set_size";
    EXPECT_EQ(map[111], 4) << "play";
    EXPECT_EQ(map[60], -1) << "no wait";
    int mapped = 0;
    for (const std::int32_t entry : map) mapped += entry != -1;
    EXPECT_EQ(mapped, 3) << "get_part_id is no shared method";

    // Opcodes above 127 ("create_part" is 116, the table's end 128) never write past the map.
    const char* names[] = {"create_part", nullptr, "content_end"};
    qv_Zorv_BuildMethodIdMap(map, names, 3);
    EXPECT_EQ(map[116], 0);
    EXPECT_EQ(map[100], 2);
    qv_Zorv_BuildMethodIdMap(map, nullptr, 5);
    for (const std::int32_t entry : map) EXPECT_EQ(entry, -1);
}

}  // namespace
