// The line edit: typing from the character queue (Enter, Backspace, the limits), its key repeat on the frame
// clock, the markup escape, the password box's reveal, the tail of an overflowing text, the input method's
// composition and committed text, and a line edit without a text part.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/input/qv_InputDevice.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/qv_InputTable.h"
#include "engine/input/qv_KeyboardQueries.h"
#include "engine/input/qv_TypedChars.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/system/locale/qv_TextInput.h"
#include "engine/system/time/qv_TimeHelpers.h"
#include "engine/system/time/time_FakeClock.h"
#include "engine/ui/parts/qv_ZorvMIPLineEdit.h"
#include "engine/ui/parts/qv_ZorvMIPText.h"
#include "engine/ui/services/qv_IContentEventHandler.h"
#include "engine/ui/services/qv_ZorvFont.h"
#include "tests/engine/graphics/data/image_test_support.h"
#include "tests/engine/scripting/lua_test_support.h"

namespace qv_line_edit_test {
namespace {

using qv_clocks_test::FakeClock;

constexpr int kKeyA = 30;

class Events : public IContentEventHandler {
public:
    void OnContentEvent(CZorvMenuItemPart*, const char* name, const char*) override { sent.push_back(name); }
    std::vector<std::string> sent;
};

// A line edit showing through a text part in the sample font, on the fake clock.
class LineEdit : public qv_luatest::LuaTest {
protected:
    void SetUp() override {
        FakeClock::ms = 1000000;
        FakeClock::counter_ns = 5000000000;
        FakeClock::has_counter = true;
        qv_Timer_SetClockSource(&FakeClock::Source());
        qv_Timer_Init();
        qv_Time_SetReplayClock(nullptr);
        qv_Time_SetClocksRunning(true);
        qv_Time_ResetClocks();
        qv_TimeHelpers_ResetState();
        qv_Input_ResetState();
        qv_Input_FlushTypedChars();
        qv_TextInput_ResetState();
        CZorvFont::ResetIds();
        qv_ZorvFont_Acquire();
        qv_File_Init();
        qv_PendingWork_Reset(std::this_thread::get_id());
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        const std::string content = std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content";
        ASSERT_EQ(qv_Content_AddLooseFolder(content.c_str(), "", true, 1), 0);
        qv_Content_AddSectionEntry("#ZORV_FONT", "TEXTURES", "Fonts");
        qv_Font_InitSystem();
        ASSERT_NE(qv_ZorvFont_Add("plain", "sample_font", 16.0f, 16.0f)->GetEngineFont(), nullptr);
        CZorvMIPText::Register(L());
        CZorvMIPLineEdit::Register(L());
        text = new CZorvMIPText();
        edit = new CZorvMIPLineEdit();
        root.AddSubPart(text);
        root.AddSubPart(edit);
        text->SetSize(400, 20, 0, CTransitionManager::kNone);
        text->BindFont();
        CZorvMIPText::Push(L(), text);
        lua_setglobal(L(), "text");
        CZorvMIPLineEdit::Push(L(), edit);
        lua_setglobal(L(), "edit");
        ASSERT_EQ(Run("edit:AssignTextObject(text) edit:ActivateLineEdit(true)"), "");
    }
    void TearDown() override {
        root.DeleteSubParts();
        // The record is the test's own: the input state must not give it back.
        if (qv_Input_State().keyboard == keyboard.get()) qv_Input_State().keyboard = nullptr;
        qv_Input_ResetState();
        qv_TextInput_SetResultCallback(nullptr);
        qv_ZorvFont_Clear();
        qv_Font_ShutdownSystem();
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
        qv_PendingWork_Reset(std::thread::id());
        qv_ZorvFont_Release();
        qv_Time_ResetState();
    }
    // One frame of n ms, then one processing pass.
    void Pass(std::int32_t ms = 16) {
        FakeClock::Advance(ms);
        qv_Time_UpdateFrameClock();
        qv_Time_UpdateRealClock();
        edit->ProcessInput();
    }
    static void Type(char c, int code = 0) { qv_Input_PushTypedChar(code, static_cast<std::uint8_t>(c), 0, static_cast<std::uint16_t>(c)); }
    void TypeAll(const std::string& s) {
        for (char c : s) {
            Type(c);
            Pass();
        }
    }
    // Keys go down in a keyboard record of the test's own.
    void Hold(int code, bool down) {
        keyboard->keyRecords = keys.data();
        qv_Input_State().keyboard = keyboard.get();
        if (down) {
            keyboard->keyRecords[code].keyFlags |= kQvKeyDown;
        } else {
            keyboard->keyRecords[code].keyFlags &= ~kQvKeyDown;
        }
    }
    std::string Shown() const { return std::string(edit->GetShown().begin(), edit->GetShown().end()); }
    std::string Text() const { return std::string(edit->GetText().begin(), edit->GetText().end()); }

    qv_image_test::HeadlessGraphics graphics;
    std::unique_ptr<QV::InputDeviceRecord> keyboard = std::make_unique<QV::InputDeviceRecord>();
    std::vector<QV::KeyRecord> keys = std::vector<QV::KeyRecord>(kQvKeyCodes);
    CZorvMenuItemPart root;
    CZorvMIPText* text = nullptr;
    CZorvMIPLineEdit* edit = nullptr;
};

TEST_F(LineEdit, TypingAndEnter) {
    Type('a');
    Pass();
    Type('b');
    Pass();
    Type(7);  // below 32: ignored
    Pass();
    Type('c');
    Pass();
    Type('\r');
    Pass();
    EXPECT_EQ(Text(), "abc");
    EXPECT_EQ(edit->GetCaret(), 3);
    EXPECT_EQ(qv_Input_CountTypedChars(), 0);
    Events events;
    edit->DispatchEvents(&events);
    edit->DispatchEvents(&events);
    EXPECT_EQ(events.sent, std::vector<std::string>{"textchat_send"});
    EXPECT_EQ(Eval("edit:get_text()"), "abc");
    EXPECT_EQ(Eval("edit:get_message_length()"), "3");

    Type('\b');
    Pass();
    EXPECT_EQ(Text(), "ab");
    EXPECT_EQ(Shown(), "ab");
    EXPECT_EQ(Eval("edit:delete_char()"), "a");
    EXPECT_EQ(Run("edit:reset_message()"), "");
    Type('\b');
    Pass();
    EXPECT_EQ(Text(), "") << "Backspace on an empty text changes nothing";
    EXPECT_EQ(edit->GetCaret(), 0);
}

TEST_F(LineEdit, AHeldKeyRepeatsAfterTheDelay) {
    Hold(kKeyA, true);
    Type('a', kKeyA);
    Pass();
    EXPECT_EQ(Text(), "a") << "at once";
    // The delay is measured on the frame clock (whose steps are smoothed): no repeat until 0.2 s after the
    // character came, then one.
    const float came = qv_Time_GetFrameTime();
    int passes = 0;
    while (passes < 100) {
        Pass(16);
        ++passes;
        if (qv_Time_GetFrameTime() - came > CZorvMIPLineEdit::kRepeatDelay) break;
        ASSERT_EQ(Text(), "a") << "not yet at " << qv_Time_GetFrameTime() - came << " s";
    }
    EXPECT_EQ(Text(), "aa");
    Pass(16);
    EXPECT_EQ(Text(), "aaa") << "then once per pass";
    Hold(kKeyA, false);
    Pass(300);
    EXPECT_EQ(Text(), "aaa") << "released: no more";
}

TEST_F(LineEdit, LimitsAndTheMarkupEscape) {
    ASSERT_EQ(Run("edit:set_char_limit(5)"), "");
    TypeAll("abcdef");
    EXPECT_EQ(Text(), "abcde");
    EXPECT_EQ(qv_Input_CountTypedChars(), 0) << "the refused entry left the queue";

    ASSERT_EQ(Run("edit:set_char_limit(0) edit:reset_message()"), "");
    TypeAll("@(RUBY");
    EXPECT_EQ(Text(), "@@(RUBY");
    EXPECT_EQ(edit->GetCaret(), 7);
}

TEST_F(LineEdit, APasswordBoxShowsTheLastCharacterForAWhile) {
    ASSERT_EQ(Run("edit:set_is_password_box(true)"), "");
    // Enter on an empty password box masks nothing (there is no character before the caret).
    Type('\r');
    Pass();
    TypeAll("abc");
    EXPECT_EQ(edit->GetShown(), u"\u2022\u2022c");
    Pass(200);
    EXPECT_EQ(edit->GetShown(), u"\u2022\u2022c");
    Pass(250);
    EXPECT_EQ(edit->GetShown(), u"\u2022\u2022\u2022");
    EXPECT_EQ(Eval("edit:get_text()"), "abc");
}

TEST_F(LineEdit, AnOverflowingTextShowsItsTailRightAligned) {
    text->SetSize(40, 20, 0, CTransitionManager::kNone);
    TypeAll("abcdefghijklmnop");
    ASSERT_EQ(Text(), "abcdefghijklmnop");
    EXPECT_LT(edit->GetShown().size(), edit->GetText().size());
    EXPECT_FALSE(edit->GetShown().empty());
    EXPECT_EQ(edit->GetShown().back(), u'p') << "the tail";
    EXPECT_EQ(text->GetAlignmentCode(), 6);
    EXPECT_EQ(Eval("edit:get_caret_pos()"), "40");
    ASSERT_EQ(Run("edit:set_text('ab')"), "");
    EXPECT_EQ(text->GetAlignmentCode(), 5) << "fits again: the configured alignment";
}

TEST_F(LineEdit, CompositionThenCommittedText) {
    TypeAll("ab");
    qvTextInputState& input = qv_TextInput_Fields();
    input.composing = 1;
    input.text[0] = u'k';
    input.text[1] = u'a';
    input.text[2] = 0;
    input.textChanged = 1;
    Pass();
    EXPECT_EQ(Shown(), "abka");
    EXPECT_EQ(Eval("edit:get_ime_candidate()"), "ka");
    EXPECT_EQ(Eval("edit:get_ime_candidate_pos()"), "1");
    input.composing = 0;
    CZorvMIPLineEdit::OnCommittedText(u"KA");
    Pass();
    EXPECT_EQ(Text(), "abKA");
    EXPECT_EQ(Shown(), "abKA");

    const std::u16string huge(300, u'x');
    CZorvMIPLineEdit::OnCommittedText(huge.c_str());
    EXPECT_EQ(Eval("#tostring(edit:get_ime_text())"), "253");
    // The committed text waits for the next processing pass of whichever line edit comes next: this
    // one takes it, so that it is not typed into the next test's edit.
    Pass();
}

TEST_F(LineEdit, WithoutATextPartNothingIsTyped) {
    auto* lonely = new CZorvMIPLineEdit();
    root.AddSubPart(lonely);
    CZorvMIPLineEdit::Push(L(), lonely);
    lua_setglobal(L(), "lonely");
    ASSERT_EQ(Run("lonely:ActivateLineEdit(true) lonely:set_text('abc')"), "");
    Type('x');
    FakeClock::Advance(16);
    qv_Time_UpdateFrameClock();
    lonely->ProcessInput();
    EXPECT_TRUE(lonely->GetText().empty());
    EXPECT_EQ(Eval("lonely:get_caret_pos()"), "0");
    // A table is dropped; a text part deleted by a script is forgotten.
    EXPECT_EQ(Run("edit:set_text({})"), "");
    EXPECT_EQ(Text(), "");
    root.DeleteSubPart(text);
    text = nullptr;
    EXPECT_EQ(edit->GetTextPart(), nullptr);
    EXPECT_EQ(Eval("edit:get_caret_pos()"), "0");
}

}  // namespace
}  // namespace qv_line_edit_test
