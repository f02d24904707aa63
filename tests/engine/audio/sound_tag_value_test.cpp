// Sound tag records: what each constructor keeps, the byte-order mark of wide texts and texts longer than
// the record.
#include "engine/audio/proxies/qv_SoundTagValue.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>

namespace {

using QV::SoundTagValue;

TEST(SoundTagValue, WideTextDropsOnlyALeadingByteOrderMark) {
    const struct {
        const char16_t* given;
        std::u16string kept;
    } cases[] = {
        {u"\uFEFFBand", u"Band"},
        {u"Band", u"Band"},
        {u"Ba\uFEFFnd", u"Ba\uFEFFnd"},  // a mark inside the text is text
        {u"\uFFFEBand", u"\uFFFEBand"},  // a swapped mark is not recognised
        {u"\uFEFF", u""},
        {u"", u""},
    };
    for (const auto& c : cases) {
        const SoundTagValue named("TPE1", c.given);
        const SoundTagValue unnamed(c.given);
        for (const SoundTagValue* tag : {&named, &unnamed}) {
            EXPECT_EQ(tag->kind, SoundTagValue::kWideText);
            EXPECT_EQ(std::u16string(tag->value.wide), c.kept);
        }
        EXPECT_STREQ(named.name, "TPE1");
        EXPECT_STREQ(unnamed.name, "");
    }
}

TEST(SoundTagValue, NumbersKeepTheirBitsAndTextsTheirTerminator) {
    const SoundTagValue integer("TRCK", std::int32_t{-7});
    EXPECT_EQ(integer.kind, SoundTagValue::kInteger);
    EXPECT_EQ(integer.value.integer, -7);

    const float odd = std::bit_cast<float>(0x7fc00001u);  // a NaN with payload: its bits, not its value
    const SoundTagValue real(odd);
    EXPECT_EQ(real.kind, SoundTagValue::kFloat);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(real.value.real), 0x7fc00001u);

    const SoundTagValue empty("TIT2", "");
    EXPECT_EQ(empty.kind, SoundTagValue::kText);
    EXPECT_EQ(empty.value.text[0], 0);
    EXPECT_STREQ(SoundTagValue("Song").value.text, "Song");
}

// Sound files can carry tags longer than the record: their start is kept, always terminated.
TEST(SoundTagValue, LongTextsAndNamesAreCutToTheirFields) {
    const std::string longText(3000, 'x');
    const std::u16string longWide(2000, u'y');
    const std::string longName(600, 'n');
    const SoundTagValue text(longName.c_str(), longText.c_str());
    EXPECT_EQ(std::strlen(text.value.text), std::size_t{SoundTagValue::kTextCapacity - 1});
    EXPECT_EQ(std::strlen(text.name), std::size_t{SoundTagValue::kNameCapacity - 1});
    const SoundTagValue wide(longWide.c_str());
    EXPECT_EQ(std::u16string(wide.value.wide).size(), std::size_t{SoundTagValue::kWideCapacity - 1});
}

}  // namespace
