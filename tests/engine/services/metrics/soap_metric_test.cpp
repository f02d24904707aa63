// The SOAP message writer and the metric records' merging.
#include <gtest/gtest.h>

#include "engine/services/metrics/qv_Metric.h"
#include "engine/services/metrics/qv_SoapRequestBody.h"
#include "metrics_log.h"

namespace qv_metrics_test {
namespace {

using namespace QV::Metrics;

// Captures the services log, since the writer and the metrics report refused calls there as well
// as by their return value.
class SoapBodyTest : public ::testing::Test {
protected:
    void SetUp() override { StartLog(); }
    void TearDown() override { qv_Services_ResetState(); }
};

TEST_F(SoapBodyTest, ElementsNestThroughTheStackAndAttributesStopAtTheFirstMissingPair) {
    SoapRequestBody body;
    EXPECT_TRUE(body.TagOpen("s:Envelope", 1, "xmlns:s", "http://ns/"));
    // Announces two pairs, but the second has no name, so writing stops after a="1" and the "2" is
    // dropped. The element is still opened.
    EXPECT_TRUE(body.TagOpen("x", 2, "a", "1", nullptr, "2"));
    EXPECT_EQ(body.Depth(), 2);
    // An empty element is complete in itself and does not go on the stack, so the next TagClose
    // closes x.
    EXPECT_TRUE(body.TagEmpty("e", 1, "k", "a<b"));
    EXPECT_TRUE(body.TagClose());
    EXPECT_TRUE(body.TagClose());
    EXPECT_EQ(body.GetText(), "<s:Envelope xmlns:s=\"http://ns/\"><x a=\"1\"><e k=\"a&lt;b\" /></x></s:Envelope>");
    EXPECT_FALSE(body.TagClose());
    EXPECT_TRUE(Logged("SoapRequestBody::TagClose - No open tag"));
    EXPECT_FALSE(body.TagOpen(nullptr));
    EXPECT_FALSE(body.TagEmpty(nullptr));
    // TagEmpty reports a missing name with the same text as TagOpen, which makes two lines.
    // Neither call changes the depth.
    EXPECT_EQ(CountLines("SoapRequestBody::TagOpen - Invalid tag"), 2);
    EXPECT_EQ(body.Depth(), 0);
}

TEST_F(SoapBodyTest, ValuesTakeTheirFieldWidthAndTheStreamsDefaultForm) {
    SoapRequestBody body;
    // The value is right-aligned: seven spaces and a 0 make up the eight characters.
    body.WriteZero(8);
    body.WriteRaw("|");
    body.WriteInt(-12, 5);
    body.WriteRaw("|");
    // Without a width the shortest usual form is written, 0.1 and not 0.100000001.
    body.WriteFloat(0.1f);
    body.WriteRaw("|");
    body.WriteUInt64(18446744073709551615ull);
    body.WriteRaw("|");
    body.WriteText("ab", 4);
    EXPECT_EQ(body.GetText(), "       0|  -12|0.1|18446744073709551615|  ab");
}

TEST(XmlEscape, SpecialCharactersAreEscapedOnce) {
    // An ampersand that already starts a known entity is left alone, so "&lt;" does not become
    // "&amp;lt;". "&x;" is no known entity, so its ampersand is escaped.
    const std::pair<const char*, std::string> cases[] = {
        {"a<b&c", "a&lt;b&amp;c"},
        {"&lt;", "&lt;"},
        {"\"it's\" > &amp; &x;", "&quot;it&apos;s&quot; &gt; &amp; &amp;x;"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(qv_Xml_Escape(in), out) << in;
    EXPECT_EQ(qv_Xml_Escape(nullptr), "");
}

class MetricTest : public SoapBodyTest {};

TEST_F(MetricTest, AccumulatingAddsEachFieldWithinItsOwnWidth) {
    Metric a, b;
    a.SetInt(kModeAccumulate, 7, 5, 0, "lap");
    // The 64-bit value comes as low and high words: -7 is 0xFFFFFFF9 with 0xFFFFFFFF above it. The
    // carry has to pass between the words for 5 + -7 to give -2.
    b.SetInt(kModeAccumulate, 7, static_cast<std::uint32_t>(-7), 0xFFFFFFFF, "lap");
    EXPECT_EQ(a.Compare(b), 0);
    ASSERT_TRUE(CombineMetric(a, b));
    EXPECT_EQ(a.GetInt(), -2);

    a.SetPacked32x16x16(kModeAccumulate, 1, 1, 65535, 10, nullptr);
    b.SetPacked32x16x16(kModeAccumulate, 1, 1, 1, 10, nullptr);
    ASSERT_TRUE(CombineMetric(a, b));
    EXPECT_EQ(a.GetU32(0), 2u);
    // 65535 + 1 does not fit and becomes 0. The index counts 16-bit units, so units 0 and 1 are
    // the 32-bit field and 2 and 3 the two short ones.
    EXPECT_EQ(a.GetU16(2), 0u) << "the 16-bit field wraps";
    EXPECT_EQ(a.GetU16(3), 20u) << "without touching its neighbour";

    // The fourth packed form combines as its builder stores it: a 32-bit field first.
    a.SetPacked32x16x8x8(kModeAccumulate, 1, 0xFFFF, 1, 255, 1, nullptr);
    b.SetPacked32x16x8x8(kModeAccumulate, 1, 1, 1, 1, 1, nullptr);
    ASSERT_TRUE(CombineMetric(a, b));
    // 0xFFFF + 1 carries into the upper half, which shows that the first field is added as 32 bits
    // and not as two 16-bit ones. Further on, byte 6 wraps from 255 to 0 and byte 7 still gets its
    // own 1 + 1 = 2.
    EXPECT_EQ(a.GetU32(0), 0x10000u);
    EXPECT_EQ(a.GetU16(2), 2u);
    EXPECT_EQ(a.GetByte(6), 0u);
    EXPECT_EQ(a.GetByte(7), 2u);
}

TEST_F(MetricTest, MinMaxAndReplaceKeepTheRightValue) {
    Metric a, b;
    a.SetString(kModeMax, 1, "abd", nullptr);
    b.SetString(kModeMax, 1, "abc", nullptr);
    ASSERT_TRUE(CombineMetric(a, b));
    EXPECT_EQ(a.Text(), "abd");
    a.SetString(kModeMin, 1, "abd", nullptr);
    // A string that is the beginning of another sorts before it, so "ab" is the smaller one.
    b.SetString(kModeMin, 1, "ab", nullptr);
    ASSERT_TRUE(CombineMetric(a, b));
    EXPECT_EQ(a.Text(), "ab");

    a.SetFloat(kModeMin, 2, 1.5f, nullptr);
    b.SetFloat(kModeMin, 2, 2.5f, nullptr);
    ASSERT_TRUE(CombineMetric(a, b));
    EXPECT_EQ(a.GetFloat(), 1.5f);

    a.SetString(kModeReplace, 3, "old", "x");
    {
        // Destroyed before the text is read, so a record that only pointed at the other's string
        // would show up here.
        Metric replacement;
        replacement.SetString(kModeReplace, 3, "new", "x");
        ASSERT_TRUE(CombineMetric(a, replacement));
    }
    EXPECT_EQ(a.Text(), "new") << "the record keeps its own copy";
}

TEST_F(MetricTest, MismatchedOrEmptyMetricsAreRefusedAndLeaveTheRecord) {
    Metric record, added, empty;
    record.SetFloat(kModeAccumulate, 4, 2.0f, nullptr);
    added.SetInt(kModeAccumulate, 4, 1, 0, nullptr);
    EXPECT_FALSE(CombineMetric(record, added));
    EXPECT_TRUE(Logged("Metrics::CombineMetric(ACC) - Failed to combine metrics (different types)."));
    EXPECT_EQ(record.GetFloat(), 2.0f);
    // The message names the mode of the added metric: MAX appears although the record accumulates.
    added.SetInt(kModeMax, 4, 1, 0, nullptr);
    EXPECT_FALSE(CombineMetric(record, added));
    EXPECT_TRUE(Logged("Metrics::CombineMetric(MAX) - Failed to combine metrics (different types)."));
    EXPECT_FALSE(CombineMetric(record, empty));
    EXPECT_TRUE(Logged("Metrics::CombineMetric - Failed to combine metrics (invalid params)."));
    // The type matches this time; it is the mode that cannot be combined, since duplicates are
    // kept as separate records.
    added.SetFloat(kModeDuplicate, 4, 1.0f, nullptr);
    EXPECT_FALSE(CombineMetric(record, added));
    EXPECT_TRUE(Logged("(unsupported behaviour)."));
}

TEST_F(MetricTest, OrderIsByTypeWordThenLabelAndCreateAlsoByValue) {
    Metric a, b;
    a.SetInt(kModeReplace, 1, 1, 0, nullptr);
    b.SetInt(kModeReplace, 1, 2, 0, "z");
    EXPECT_EQ(a.Compare(b), -1) << "no label sorts first";
    b.SetInt(kModeReplace, 1, 2, 0, nullptr);
    EXPECT_EQ(a.Compare(b), 0) << "the value is no part of the identity";
    // Compared as unsigned, -1 would be the largest value and sort after 2.
    a.SetInt(kModeCreate, 1, static_cast<std::uint32_t>(-1), 0xFFFFFFFF, nullptr);
    b.SetInt(kModeCreate, 1, 2, 0, nullptr);
    EXPECT_EQ(a.Compare(b), -1) << "Create compares the signed value";
    b.SetInt(kModeCreate, 1, static_cast<std::uint32_t>(-1), 0xFFFFFFFF, nullptr);
    EXPECT_EQ(a.Compare(b), 0);
    // Two equal Create metrics combine without being added up: the value stays -1.
    ASSERT_TRUE(CombineMetric(a, b));
    EXPECT_EQ(a.GetInt(), -1);
    // 0xE0 is 224 and 'a' is 97. Compared as signed characters, 0xE0 would be -32 and sort first.
    a.SetString(kModeCreate, 9, "\xE0", "L");
    b.SetString(kModeCreate, 9, "a", "L");
    EXPECT_EQ(a.Compare(b), 1) << "bytes compare unsigned";
    a.SetInt(kModeReplace, 5, 0, 0, "");
    EXPECT_FALSE(a.HasLabel()) << "an empty label is none";
}

}  // namespace
}  // namespace qv_metrics_test
