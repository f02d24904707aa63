// The text-input state accessors: candidates, blocks, the result hand-off and the indicator colour.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/system/locale/qv_TextInput.h"
#include "engine/system/text/qv_WStringPool.h"

namespace textinput_state_test {

// Exercises the text-input accessors by writing straight into the shared state behind
// qv_TextInput_Fields and reading it back through the getters. Fixture tests reset that state when
// they end; the others set what they need or expect the initial values. The result callback is a
// plain function, so it reports to its test through these globals.
std::vector<std::u16string> g_results;
bool g_couldSendDuringCall = true;

// Copies the text during the call and asks there whether another send is allowed, because the flag
// is down again once SendResult returns.
void RecordResult(const char16_t* text) {
    g_results.emplace_back(text);
    g_couldSendDuringCall = qv_TextInput_CanSendResult();
}

class TextInputTest : public ::testing::Test {
protected:
    void SetUp() override { g_results.clear(); }
    void TearDown() override { qv_TextInput_ResetState(); }
};

TEST_F(TextInputTest, CandidateIndexPastTheLastSlotGivesSlotZero) {
    qvTextInputState& state = qv_TextInput_Fields();
    for (int slot = 0; slot < kQvTextInputCandidates; ++slot) {
        // Each slot gets its own digit, so a read from the wrong slot shows up as the wrong text.
        state.candidates[slot][0] = static_cast<char16_t>(u'0' + slot);
        state.candidates[slot][1] = u'\0';
    }
    EXPECT_EQ(std::u16string(qv_TextInput_GetCandidate(0)), u"0");
    EXPECT_EQ(std::u16string(qv_TextInput_GetCandidate(9)), u"9");
    EXPECT_EQ(qv_TextInput_GetCandidate(10), qv_TextInput_GetCandidate(0));
    // The largest unsigned index would be -1 if the bounds check were done on a signed int, so
    // this guards the upper bound against such a conversion.
    EXPECT_EQ(qv_TextInput_GetCandidate(0xFFFFFFFFu), qv_TextInput_GetCandidate(0));
}

TEST_F(TextInputTest, AccessorsReadWhatTheLayerWrote) {
    qvTextInputState& state = qv_TextInput_Fields();
    // Three units are copied, two characters and the terminator; the length below counts only the
    // two.
    std::memcpy(state.text, u"\u65e5\u672c", 3 * sizeof(char16_t));
    state.composing = 1;
    state.textChanged = 1;
    state.readingSelection = 4;
    state.candidateCount = 23;
    // Consistent paging values: the last page of 23 candidates starts at 20 and holds 3.
    state.pageStart = 20;
    state.pageSize = 3;
    state.selection = 1;
    state.indicator = kQvIndicatorJapanese;
    EXPECT_EQ(qv_TextInput_GetTextLength(), 2u);
    EXPECT_EQ(qv_TextInput_GetTextCapacity(), 256u);
    EXPECT_TRUE(qv_TextInput_IsComposing());
    EXPECT_TRUE(qv_TextInput_IsTextChanged());
    qv_TextInput_ClearTextChanged();
    EXPECT_FALSE(qv_TextInput_IsTextChanged());
    EXPECT_EQ(qv_TextInput_GetReadingSelection(), 4);
    EXPECT_EQ(qv_TextInput_GetCandidateCount(), 23);
    EXPECT_EQ(qv_TextInput_GetPageStart(), 20);
    EXPECT_EQ(qv_TextInput_GetPageSize(), 3);
    EXPECT_EQ(qv_TextInput_GetSelection(), 1);
    EXPECT_EQ(std::u16string(qv_TextInput_GetIndicator()), u"\u3042");
    EXPECT_TRUE(qv_TextInput_IsAvailable());

    // A full buffer without a terminator is counted to its capacity, never beyond.
    for (char16_t& unit : state.text) unit = u'x';
    EXPECT_EQ(qv_TextInput_GetTextLength(), 256u);
}

// GoogleTest by default runs a whole suite before the next, so the TextInputTest cases come first
// and this sees what qv_TextInput_ResetState left. Run alone, it sees the start-up values. Both
// have to agree.
TEST(TextInputInitial, StartsOffWithTheDefaultIndicatorAndNoReadingSelection) {
    EXPECT_EQ(qv_TextInput_GetState(), kQvTextInputOff);
    EXPECT_EQ(qv_TextInput_GetReadingSelection(), -1);
    EXPECT_EQ(std::u16string(qv_TextInput_GetIndicator()), u"A");
    EXPECT_FALSE(qv_TextInput_IsActive());
    EXPECT_EQ(qv_TextInput_GetTextLength(), 0u);
}

TEST_F(TextInputTest, SendResultHandsTheTextToTheCallbackWhileFlagged) {
    qvTextInputState& state = qv_TextInput_Fields();
    std::memcpy(state.text, u"done", 5 * sizeof(char16_t));
    state.state = kQvTextInputNative;

    qv_TextInput_SetResultCallback(nullptr);
    qv_TextInput_SendResult();  // nothing to call
    // A send without a callback must not leave the flag raised, or every later send would be
    // refused.
    EXPECT_EQ(state.inCallback, 0);
    EXPECT_TRUE(qv_TextInput_CanSendResult());

    qv_TextInput_SetResultCallback(RecordResult);
    // Set to true again so that the false expected below can only come from the callback having
    // run.
    g_couldSendDuringCall = true;
    qv_TextInput_SendResult();
    EXPECT_EQ(g_results, std::vector<std::u16string>{u"done"});
    EXPECT_FALSE(g_couldSendDuringCall);
    EXPECT_EQ(state.inCallback, 0);
    EXPECT_TRUE(qv_TextInput_CanSendResult());

    // Outside a callback the mode still decides: the alphanumeric state refuses a result.
    state.state = kQvTextInputAlphanumeric;
    EXPECT_FALSE(qv_TextInput_CanSendResult());
}

TEST_F(TextInputTest, IndicatorIsWhiteOnlyWhenActiveInNativeMode) {
    qvTextInputState& state = qv_TextInput_Fields();
    struct Case {
        std::uint8_t enabled, ui_less;
        std::int32_t state;
        bool active;
        std::uint32_t colour;
    } const cases[] = {
        {1, 1, 1, true, 0xFFFFFFFFu}, {1, 1, 2, true, 0xFF000000u}, {1, 1, 0, true, 0xFF000000u},
        {1, 0, 1, false, 0xFF000000u}, {0, 1, 1, false, 0xFF000000u},
    };
    // Being active needs both enabled and uiLess; the state affects only the colour. The second
    // row, state 2, is active yet keeps 0xFF000000.
    for (const Case& c : cases) {
        state.enabled = c.enabled;
        state.uiLess = c.ui_less;
        state.state = c.state;
        EXPECT_EQ(qv_TextInput_IsActive(), c.active);
        EXPECT_EQ(qv_TextInput_GetIndicatorColour(), c.colour);
    }
}

TEST(TextInputStoredValues, BlocksCopyOnlyCountsFromOneTo256) {
    std::vector<std::uint8_t> bytes(300);
    // The values wrap at a byte: element 0 is 1 and element 255 is 0. The first byte already
    // differs from the zero block, so an unwanted copy is noticed.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
    const std::vector<std::uint8_t> zeros(256, 0);
    // No fixture resets the block here, so known contents are written before the refused counts
    // are tried.
    qv_TextInput_SetBlock(zeros.data(), 256);
    for (int n : {0, 257, -1}) {
        qv_TextInput_SetBlock(bytes.data(), n);
        EXPECT_EQ(std::memcmp(qv_TextInput_GetBlock(), zeros.data(), 256), 0) << n;
    }
    qv_TextInput_SetBlock(bytes.data(), 256);
    EXPECT_EQ(std::memcmp(qv_TextInput_GetBlock(), bytes.data(), 256), 0);
    // A short copy replaces only its own bytes: byte 0 becomes 0 while byte 1 keeps the 2 from the
    // full copy.
    qv_TextInput_SetBlock(zeros.data(), 1);
    EXPECT_EQ(qv_TextInput_GetBlock()[0], 0);
    EXPECT_EQ(qv_TextInput_GetBlock()[1], 2);

    std::vector<std::uint32_t> words(256, 0xDEADBEEFu);
    // One word too many is refused outright, not cut down to 256, so the last word stays as it
    // was.
    qv_TextInput_SetWordBlock(words.data(), 257);
    EXPECT_NE(qv_TextInput_GetWordBlock()[255], 0xDEADBEEFu);
    qv_TextInput_SetWordBlock(words.data(), 256);
    EXPECT_EQ(qv_TextInput_GetWordBlock()[255], 0xDEADBEEFu);
}

TEST(TextInputStoredValues, FlagsBytesModeAndPointers) {
    qv_TextInput_SetMode(2);
    EXPECT_TRUE(qv_TextInput_IsModeTwo());
    qv_TextInput_SetMode(3);
    EXPECT_FALSE(qv_TextInput_IsModeTwo());
    EXPECT_EQ(qv_TextInput_GetMode(), 3);
    qv_TextInput_SetFlagA(42);
    EXPECT_TRUE(qv_TextInput_GetFlagA());
    qv_TextInput_SetFlagB(0);
    EXPECT_FALSE(qv_TextInput_GetFlagB());
    // Only the low byte is kept: 0x1234 reads back as 0x34.
    qv_TextInput_SetByteC(0x1234);
    EXPECT_EQ(qv_TextInput_GetByteC(), 0x34);
    int anchor = 0;
    qv_TextInput_SetPointerA(&anchor);
    EXPECT_EQ(qv_TextInput_GetPointerA(), &anchor);
    // The stored pointer must not outlive the local variable it points to.
    qv_TextInput_SetPointerA(nullptr);
}

TEST(TextInputWorkStrings, StartCreatesThemOnceAndStopDeletesThemOnce) {
    ASSERT_EQ(qv_WString_PoolInit(), 0);
    qv_TextInput_Start();
    std::u16string* first[3];
    for (int i = 0; i < 3; ++i) {
        first[i] = qv_TextInput_GetWorkString(i);
        // Stops the test on null, since the next lines dereference the pointer.
        ASSERT_NE(first[i], nullptr);
        EXPECT_GE(first[i]->capacity(), 1024u);
        EXPECT_TRUE(first[i]->empty());
    }
    EXPECT_NE(first[0], first[1]);
    qv_TextInput_Start();  // they exist: nothing new
    for (int i = 0; i < 3; ++i) EXPECT_EQ(qv_TextInput_GetWorkString(i), first[i]);
    qv_TextInput_Stop();
    // The strings are gone by now, so the pointers in first must not be dereferenced; only the
    // getter is asked.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(qv_TextInput_GetWorkString(i), nullptr);
    qv_TextInput_Stop();  // nothing left to delete
    EXPECT_EQ(qv_TextInput_GetWorkString(3), nullptr);
}

}  // namespace textinput_state_test
