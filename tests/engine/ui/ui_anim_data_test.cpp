// Menu animation data files, the store that shares them, the data player's cursor and reads, and the data
// stack that lets an instruction drive a script method.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/ui/parts/qv_ZorvMIPDataPlayer.h"
#include "engine/ui/parts/qv_ZorvMIPDataStack.h"
#include "engine/ui/services/qv_ZorvAnimationData.h"
#include "support/temp_folder.h"

namespace {

// A little writer of the file format: header, strings, optional parts and curves, sections, trailing byte.
class FileWriter {
public:
    FileWriter() { U32(1), U32(0); }
    FileWriter& U8(std::uint8_t v) { bytes.push_back(v); return *this; }
    FileWriter& U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    FileWriter& F32(float f) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof f);
        return U32(bits);
    }
    FileWriter& Strings(const std::vector<std::string>& texts) {
        U8(static_cast<std::uint8_t>(texts.size()));
        for (const std::string& text : texts) {
            U8(static_cast<std::uint8_t>(text.size() + 1));
            bytes.insert(bytes.end(), text.begin(), text.end());
            U8(0);
        }
        return *this;
    }
    // An instruction with float arguments (a string reference when the value is given as -1 - index).
    FileWriter& Op(std::uint8_t opcode, std::uint8_t flags, const std::vector<float>& floats) {
        U8(opcode).U8(flags).U8(0);
        for (float f : floats) {
            if (f < 0.0f && f == static_cast<float>(static_cast<int>(f)) && f <= -1.0f && f > -129.0f) {
                U8(static_cast<std::uint8_t>((static_cast<int>(-f) - 1) | 0x80));
            } else {
                U8(0).F32(f);
            }
        }
        return *this;
    }
    std::vector<std::uint8_t> Done() {
        std::vector<std::uint8_t> out = bytes;
        out.push_back(0xEE);  // the trailing byte
        return out;
    }
    std::vector<std::uint8_t> bytes;
};

constexpr float kString0 = -1.0f;  // string references: -1 - index
constexpr float kString1 = -2.0f;
constexpr float kString2 = -3.0f;

// Strings intro, default, outro; sections intro (set_alpha 128, set_alpha 128.5), outro (set_image "intro",
// move with a transition kind).
std::vector<std::uint8_t> SampleFile(float kind) {
    FileWriter w;
    w.Strings({"intro", "default", "outro"});
    w.U8(1).U8(1).U8(5);  // named parts: one, "logo" = 7
    w.bytes.insert(w.bytes.end(), {'l', 'o', 'g', 'o', 0});
    w.U8(7);
    w.U8(0x99).U8(1).U8(64).U8(4);  // one curve, id 64, four points
    for (float v : {0.0f, 0.0f, 0.3f, 0.6f, 0.6f, 0.9f, 1.0f, 1.0f}) w.F32(v);
    w.U8(0x80);                         // section "intro"
    w.Op(46, 1, {128.0f});              // integer immediate
    w.Op(46, 1, {128.5f});              // a float pair
    w.Op(101, 0, {});
    w.U8(0x82);                         // section "outro"
    w.Op(11, 1, {kString0});            // string immediate
    w.Op(4, 0x83, {10.0f, kString2, kind});  // the last argument may be a transition kind
    w.Op(100, 0, {});
    return w.Done();
}

TEST(AnimationData, ParsesTheTablesAndCompilesImmediatesPairsAndTransitionKinds) {
    CZorvAnimationData data;
    const std::vector<std::uint8_t> bytes = SampleFile(70.9f);
    ASSERT_TRUE(data.Parse(3, bytes.data(), bytes.size(), "sample.bin"));
    EXPECT_EQ(data.GetName(), "sample.bin");
    EXPECT_EQ(data.StringCount(), 3u);
    EXPECT_STREQ(data.GetString(2), "outro");
    EXPECT_EQ(data.GetString(3), nullptr);
    ASSERT_EQ(data.GetNamedParts().size(), 1u);
    EXPECT_EQ(data.GetNamedParts()[0].first, "logo");
    ASSERT_NE(data.GetCurve(64), nullptr);
    EXPECT_EQ(data.GetCurve(64)->Points().size(), 4u);

    CZorvMIPDataPlayer player;
    ASSERT_TRUE(player.Attach(&data));
    EXPECT_EQ(player.SelectSection("intro"), 0x80u);
    ASSERT_TRUE(player.IsReady());
    // 128.0: one word with the immediate; 128.5: the word and a pair.
    EXPECT_EQ(player.GetOpcode(), 46);
    EXPECT_TRUE(player.IsImmediate());
    EXPECT_EQ(player.ReadFloat(), 128.0f);
    player.NextInstruction();
    EXPECT_FALSE(player.IsImmediate());
    EXPECT_EQ(player.ReadFloat(), 128.5f);
    player.NextInstruction();
    EXPECT_EQ(player.GetOpcode(), 101);

    EXPECT_EQ(player.SelectSection("OUTRO"), 0x82u);
    EXPECT_TRUE(player.IsStringImmediate());
    EXPECT_STREQ(player.ReadString(), "intro");
    player.NextInstruction();
    EXPECT_TRUE(player.HasTransitionArgument());
    EXPECT_EQ(player.ReadFloat(), 10.0f);
    EXPECT_STREQ(player.ReadString(), "outro");
    EXPECT_EQ(player.ReadInt(), static_cast<std::int32_t>(70u | (3u << 16)));  // a custom kind of file 3
    EXPECT_TRUE(player.ArgumentsDone());

    // 63.0 is below the custom kinds: it stays a float.
    CZorvAnimationData plain;
    const std::vector<std::uint8_t> second = SampleFile(63.0f);
    ASSERT_TRUE(plain.Parse(3, second.data(), second.size(), "plain.bin"));
    CZorvMIPDataPlayer other;
    other.Attach(&plain);
    other.SelectSection("outro");
    other.NextInstruction();
    other.ReadFloat();
    other.ReadString();
    EXPECT_TRUE(other.IsNextArgumentFloat());
    EXPECT_EQ(other.ReadFloat(), 63.0f);

    // Section labels: a name not in the table takes "default"; without "default", 128 (no section).
    EXPECT_EQ(player.FindSectionLabel("missing"), 0x81u);
    EXPECT_EQ(player.FindSectionLabel(nullptr), 0u);
    player.Release();
    other.Release();
    CZorvAnimationData bare;
    FileWriter w;
    w.Strings({"intro"});
    w.U8(0x80).Op(100, 0, {});
    const std::vector<std::uint8_t> bareBytes = w.Done();
    ASSERT_TRUE(bare.Parse(0, bareBytes.data(), bareBytes.size(), "bare.bin"));
    EXPECT_TRUE(bare.GetNamedParts().empty());
    EXPECT_TRUE(bare.GetCurves().empty());
    CZorvMIPDataPlayer third;
    third.Attach(&bare);
    // 128 is also the label of string 0: a missed section must not play that one.
    EXPECT_EQ(third.FindSectionLabel("missing"), 128u);
    EXPECT_EQ(third.SelectSection("missing"), 128u);
    EXPECT_FALSE(third.IsReady());
    EXPECT_FALSE(third.RestartSection());
    EXPECT_EQ(third.SelectSection("intro"), 128u);
    EXPECT_TRUE(third.IsReady());
    third.Release();
}

TEST(AnimationData, ATruncatedFileIsRefusedWhole) {
    const std::vector<std::uint8_t> bytes = SampleFile(70.9f);
    CZorvAnimationData data;
    ASSERT_TRUE(data.Parse(1, bytes.data(), bytes.size(), "good.bin"));
    // Every cut short of the whole file fails and leaves what was loaded.
    for (std::size_t cut : {std::size_t{0}, std::size_t{6}, std::size_t{12}, std::size_t{30}, bytes.size() - 6}) {
        EXPECT_FALSE(data.Parse(2, bytes.data(), cut, "cut.bin")) << cut;
        EXPECT_EQ(data.GetName(), "good.bin");
        EXPECT_EQ(data.StringCount(), 3u);
    }
}

TEST(DataStack, ReadsConsumeTheInstructionsArguments) {
    FileWriter w;
    w.Strings({"intro", "image.img"});
    w.U8(0x80);
    w.Op(46, 1, {128.0f});
    w.Op(11, 1, {kString1});
    w.Op(3, 2, {-2.7f, 5.0f});
    w.Op(100, 0, {});
    const std::vector<std::uint8_t> bytes = w.Done();
    CZorvAnimationData data;
    ASSERT_TRUE(data.Parse(0, bytes.data(), bytes.size(), "stack.bin"));
    CZorvMIPDataPlayer player;
    player.Attach(&data);
    player.SelectSection("intro");
    IStack& stack = *player.GetDataStack();

    EXPECT_EQ(stack.size(), 1);
    EXPECT_TRUE(stack.isNumber(1, QV::LuaForm<qvU32>{}));
    float value = 0.0f;
    stack.get_qvScalar(value);
    EXPECT_EQ(value, 128.0f);
    EXPECT_EQ(stack.size(), 0);
    EXPECT_TRUE(stack.isNil(1));

    player.NextInstruction();
    EXPECT_FALSE(stack.isNumber(1, QV::LuaForm<qvU32>{}));
    EXPECT_TRUE(stack.isString(1));
    const char* text = nullptr;
    stack.get_qvText(text);
    EXPECT_STREQ(text, "image.img");

    player.NextInstruction();
    qvS32 whole = 0;
    stack.get_qvS32(whole);
    EXPECT_EQ(whole, -2);
    float untouched = 9.0f;
    EXPECT_TRUE(stack.tryGet_qvScalar(0, &untouched));
    EXPECT_EQ(untouched, 9.0f);
    player.RestartSection();
    player.NextInstruction();
    player.NextInstruction();
    qvU8 low = 0;
    stack.get_qvU8(low);
    EXPECT_EQ(low, 254);
    // Errors of a method body leave it as a dropped error.
    EXPECT_THROW(stack.error("%s", "x"), CZorvMIPDataStack::DroppedError);
    player.Release();
}

TEST(AnimationDataStore, SharesFilesAndTakesTheirDependenciesOnce) {
    qv_test::TempFolder folder;
    const std::string first = folder.Path() + "/first.bin";
    const std::string second = folder.Path() + "/second.bin";
    // first names a section, "default", an image and the second file; the second names the first back.
    {
        FileWriter w;
        w.Strings({"intro", "default", "pic.img", second});
        w.U8(0x80).Op(100, 0, {});
        qv_test::WriteBytes(first, w.Done());
    }
    {
        FileWriter w;
        w.Strings({"intro", first});
        w.U8(0x80).Op(100, 0, {});
        qv_test::WriteBytes(second, w.Done());
    }
    qv_File_Init();
    qv_ZorvAnimData_Acquire();
    CZorvAnimationData* data = qv_ZorvAnimData_Require(first.c_str());
    ASSERT_NE(data, nullptr);
    CZorvAnimationData* other = qv_ZorvAnimData_FindByName(second.c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(data->refCount, 1);
    EXPECT_EQ(other->refCount, 1);  // the loop back to the first file is walked once
    EXPECT_EQ(qv_ZorvAnimData_FindById(other->GetId()), other);
    EXPECT_NE(data->GetId(), other->GetId());
    // A second require only counts.
    qv_ZorvAnimData_Require(first.c_str());
    EXPECT_EQ(data->refCount, 2);
    EXPECT_EQ(other->refCount, 2);
    // A missing file gives null and uses up no id.
    EXPECT_EQ(qv_ZorvAnimData_AcquireFile((folder.Path() + "/none.bin").c_str()), nullptr);
    qv_ZorvAnimData_ReleaseWithDependencies(first.c_str());
    qv_ZorvAnimData_ReleaseWithDependencies(first.c_str());
    EXPECT_EQ(qv_ZorvAnimData_FindByName(first.c_str()), nullptr);
    EXPECT_EQ(qv_ZorvAnimData_FindByName(second.c_str()), nullptr);
    qv_ZorvAnimData_Release();
    EXPECT_EQ(qv_ZorvAnimData_GetScript(), nullptr);
}

}  // namespace
