// Text input, through the text services too.
#include "engine/input/textinput/qv_TextInputLayerState.h"
#include "tests/engine/input/text_input_TestSupport.h"

#include <cstring>

// Text input through the input-method messages: start and stop, the keyboard layout, compositions and
// results, the end-of-composition countdown, candidate lists, the Traditional Chinese reading, the
// in-place mode of Korean layouts, language changes and the modifier repair.
namespace qv_text_input_test {
namespace {

// Builds the candidates cA, cB, cC and so on, so that a displayed entry tells its index: cK is
// index 10. The selection is an index into the whole list, not into the page.
qvImmCandidateList ListOf(int count, std::uint32_t selection, std::uint32_t pageSize) {
    qvImmCandidateList list;
    for (int i = 0; i < count; ++i) list.candidates.push_back(u"c" + std::u16string(1, static_cast<char16_t>(u'A' + i)));
    list.selection = selection;
    list.pageSize = pageSize;
    return list;
}

TEST_F(TextInputTest, StartLoadsTheManagerEnablesTheWindowAndStopUndoesIt) {
    StartOn(kUs);
    EXPECT_TRUE(qv_TextInput_IsInitialised());
    EXPECT_TRUE(qv_TextInput_IsEnabled());
    EXPECT_FALSE(qv_TextInput_Fields().uiLess);
    // The number falls back to 0 after qv_TextInput_Stop below, so it measures loads still held. A
    // second load without its release would show up here or there.
    EXPECT_EQ(qvImm_GetLibraryLoads(), 1);
    EXPECT_EQ(qvImm_GetAssociation(qv_Window_GetHandle()), QVIMM_DEFAULT_CONTEXT);
    // Started twice: nothing new.
    qv_TextInput_Initialise();
    EXPECT_EQ(qvImm_GetLibraryLoads(), 1);

    qv_TextInput_Enable(false);
    EXPECT_FALSE(qv_TextInput_IsEnabled());
    // Disabling takes the input context away from the window but keeps the library loaded;
    // enabling only puts the context back.
    EXPECT_EQ(qvImm_GetAssociation(qv_Window_GetHandle()), 0u);
    qv_TextInput_Enable(true);
    EXPECT_EQ(qvImm_GetAssociation(qv_Window_GetHandle()), QVIMM_DEFAULT_CONTEXT);

    // Stopped, the window has its own context back, so that starting again finds it.
    qv_TextInput_Stop();
    EXPECT_FALSE(qv_TextInput_IsInitialised());
    EXPECT_EQ(qvImm_GetLibraryLoads(), 0);
    EXPECT_EQ(qvImm_GetAssociation(qv_Window_GetHandle()), QVIMM_DEFAULT_CONTEXT);
    // The second start checks that the first stop left a context to find. Had the window been left
    // with 0, this start would take that over as the window's own.
    qv_TextInput_Start();
    EXPECT_EQ(qvImm_GetAssociation(qv_Window_GetHandle()), QVIMM_DEFAULT_CONTEXT);
    qv_TextInput_Stop();
    // Uninitialised, every message passes.
    EXPECT_FALSE(Send(QVWIN_WM_IME_STARTCOMPOSITION));
    EXPECT_FALSE(qv_TextInput_IsComposing());
}

TEST_F(TextInputTest, AMissingLibraryOrFunctionLeavesItsStubAnsweringNothing) {
    for (const char* missing : {"", "ImmGetContext"}) {
        SCOPED_TRACE(missing);
        qvImm_SetLibraryPresent(*missing != '\0');
        if (*missing) qvImm_SetFunctionMissing(missing, true);
        // An open Japanese editor would read as native, as the state test below shows. Setting it
        // open first means that the expected off state can come only from the failed lookup.
        qvImm_SetOpenStatus(true);
        StartOn(kJapaneseIme);
        EXPECT_TRUE(qv_TextInput_IsInitialised());
        // Without an input context the editor reads as off and compositions read nothing; the messages
        // are still the editor's.
        EXPECT_EQ(qv_TextInput_GetState(), kQvTextInputOff);
        EXPECT_TRUE(Compose(u"abc", 1));
        EXPECT_EQ(Text(), u"");
        qv_TextInput_Stop();
        // Puts the library, its functions and the open status back, so that one round's missing
        // piece doesn't carry over into the next.
        qvImm_Reset();
    }
}

TEST_F(TextInputTest, TheLayoutChoosesIndicatorSpacingCodePageAndCompositionMode) {
    struct Case {
        qvWinHKL layout;
        const char16_t* indicator;
        bool spacing;
        std::uint32_t codePage;
        std::uint8_t leadByte;  // one byte that begins a two-byte character, 0 for none
        std::int32_t mode;
    };
    // Each row differs from its neighbours in more than one answer. Korean is the only one with
    // composition mode 3, and Korean and Simplified Chinese are the two without a blank after the
    // candidate number.
    const Case cases[] = {
        {kUs, kQvIndicatorOther, true, 1252, 0, 2},
        {kJapaneseIme, kQvIndicatorJapanese, true, 932, 0x81, 2},
        {kKoreanIme, kQvIndicatorKorean, false, 949, 0xB0, 3},
        {kTraditionalIme, kQvIndicatorTraditionalChinese, true, 950, 0xA4, 2},
        {kSimplifiedIme, kQvIndicatorSimplifiedChinese, false, 936, 0xB0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        StartOn(c.layout);
        // Both sides are made into strings so that the characters are compared; two char16_t
        // pointers would compare by address.
        EXPECT_EQ(std::u16string(qv_TextInput_GetIndicator()), std::u16string(c.indicator));
        EXPECT_EQ(qv_TextInput_HasCandidateSpacing(), c.spacing);
        EXPECT_EQ(qv_TextInput_GetCodePage(), c.codePage);
        EXPECT_FALSE(qv_TextInput_IsLeadByte('A'));
        if (c.leadByte) {
            EXPECT_TRUE(qv_TextInput_IsLeadByte(c.leadByte));
        }
        EXPECT_EQ(qv_TextInput_GetCompositionMode(), c.mode);
        // Each round stops before the next one starts, so the next layout is taken up by a fresh
        // start and not by a language change, which has its own test.
        qv_TextInput_Stop();
    }
    // Japanese's lead bytes stop at 0x9F and begin again at 0xE0.
    StartOn(kJapaneseIme);
    // 0xA0 lies in the gap between the two lead-byte ranges of code page 932. A single check from
    // 0x81 upwards would wrongly take it for the first half of a character.
    EXPECT_FALSE(qv_TextInput_IsLeadByte(0xA0));
    EXPECT_TRUE(qv_TextInput_IsLeadByte(0xE0));
}

TEST_F(TextInputTest, TheEditorStateComesFromOpenStatusOrTheChineseConversionMode) {
    struct Case {
        qvWinHKL layout;
        bool open;
        std::uint32_t conversion;
        std::int32_t state;
    };
    // The rows set the two sources against each other. Japanese follows the open status and
    // ignores the conversion mode, Simplified Chinese does the opposite, and the US layout stays
    // off although both say on.
    const Case cases[] = {
        {kJapaneseIme, true, 0, kQvTextInputNative},
        {kJapaneseIme, false, QVIMM_IME_CMODE_NATIVE, kQvTextInputOff},
        {kSimplifiedIme, false, QVIMM_IME_CMODE_NATIVE, kQvTextInputNative},
        {kSimplifiedIme, true, 0, kQvTextInputAlphanumeric},
        {kUs, true, QVIMM_IME_CMODE_NATIVE, kQvTextInputOff},  // not an editor's layout
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        qvImm_SetOpenStatus(c.open);
        qvImm_SetConversion(c.conversion);
        // The open status and conversion mode are set before the start, because the state is read
        // while starting; no notice is sent in this loop to have it read again.
        StartOn(c.layout);
        EXPECT_EQ(qv_TextInput_GetState(), c.state);
        qv_TextInput_Stop();
    }
    // A change of open status is read again.
    qvImm_SetOpenStatus(false);
    StartOn(kJapaneseIme);
    ASSERT_EQ(qv_TextInput_GetState(), kQvTextInputOff);
    qvImm_SetOpenStatus(true);
    // The notice refreshes the state but is answered as not handled, so it still goes on to
    // whoever comes next.
    EXPECT_FALSE(Send(QVWIN_WM_IME_NOTIFY, QVIMM_IMN_SETOPENSTATUS));
    EXPECT_EQ(qv_TextInput_GetState(), kQvTextInputNative);
}

TEST_F(TextInputTest, ACompositionIsReadWithItsAttributesAndCursorAndAResultGoesToTheLineEdit) {
    StartOn(kJapaneseIme);
    EXPECT_TRUE(Send(QVWIN_WM_IME_STARTCOMPOSITION));
    EXPECT_TRUE(qv_TextInput_IsComposing());
    // The start of the composition may have set the flag already. Clearing it here makes the later
    // check prove that reading the composition sets it.
    qv_TextInput_ClearTextChanged();

    // There is one attribute byte for each character, and the cursor is counted in characters from
    // the start: 2 stands between the second and the third.
    EXPECT_TRUE(Compose(u"\u306B\u307B\u3093", 2, {1, 1, 0}));
    EXPECT_EQ(Text(), u"\u306B\u307B\u3093");
    EXPECT_EQ(qv_TextInput_GetTextLength(), 3u);
    EXPECT_EQ(qv_TextInput_GetCursor(), 2);
    EXPECT_EQ(qv_TextInput_GetAttributes()[0], 1);
    EXPECT_EQ(qv_TextInput_GetAttributes()[2], 0);
    EXPECT_TRUE(qv_TextInput_IsTextChanged());

    EXPECT_TRUE(Commit(u"\u65E5\u672C"));
    ASSERT_EQ(Record::results.size(), 1u);
    EXPECT_EQ(Record::results[0], u"\u65E5\u672C");
    // Record::Result notes this from inside the call-back: while it runs, inCallback is set and no
    // further result may be sent. The next check shows that the flag is dropped again once the
    // call-back has returned.
    EXPECT_TRUE(Record::busyDuringResult);
    EXPECT_FALSE(qv_TextInput_Fields().inCallback);
    EXPECT_EQ(Text(), u"");
}

TEST_F(TextInputTest, BadCompositionReadsAreCutOrReadAsEmpty) {
    StartOn(kJapaneseIme);
    // Longer than the 256-byte read: 128 characters are kept.
    EXPECT_TRUE(Compose(std::u16string(200, u'x'), 300));
    // A UTF-16 unit takes two bytes, so 256 bytes hold 128 of the 200 characters. The cursor of
    // 300 is then held to the length that was kept, not to the length the editor has.
    EXPECT_EQ(qv_TextInput_GetTextLength(), 128u);
    EXPECT_EQ(qv_TextInput_GetCursor(), 128);  // beyond the composition: its end
    // An error reads as empty, and so does its cursor.
    qvImm_SetReadAnswer(QVIMM_GCS_COMPSTR, QVIMM_ERROR_GENERAL);
    EXPECT_TRUE(Compose(u"abc", 1));
    EXPECT_EQ(Text(), u"");
    // The editor still reports cursor 1 here, but the cursor is limited by the text that was read,
    // and that is empty.
    EXPECT_EQ(qv_TextInput_GetCursor(), 0);
    // An answer of 0 lifts the forced error, so the next composition reads its three characters
    // again and only the cursor goes wrong.
    qvImm_SetReadAnswer(QVIMM_GCS_COMPSTR, 0);
    qvImm_SetReadAnswer(QVIMM_GCS_CURSORPOS, -5);
    EXPECT_TRUE(Compose(u"abc", 1));
    // A negative cursor goes to the end of the text, like one that is too large: -5 becomes 3, the
    // length of abc, and not 0.
    EXPECT_EQ(qv_TextInput_GetCursor(), 3);
}

TEST_F(TextInputTest, TheFourMessagesAfterTheCompositionEndsAreHandledAndTheFifthEndsIt) {
    StartOn(kJapaneseIme);
    Send(QVWIN_WM_IME_STARTCOMPOSITION);
    Compose(u"ab", 2);
    // The end empties the text at once, but the composing state outlasts it by a countdown, so
    // that characters arriving just behind the composition are not typed into the field a second
    // time.
    EXPECT_TRUE(Send(QVWIN_WM_IME_ENDCOMPOSITION));
    EXPECT_EQ(Text(), u"");
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(Send(QVWIN_WM_CHAR, 'a')) << i;
        EXPECT_TRUE(qv_TextInput_IsComposing());
    }
    // Four messages were swallowed with the composition still counted as open. The fifth finds the
    // countdown used up: it closes the composition and is itself passed on, as is everything after
    // it.
    EXPECT_FALSE(Send(QVWIN_WM_CHAR, 'a'));
    EXPECT_FALSE(qv_TextInput_IsComposing());
    EXPECT_FALSE(Send(QVWIN_WM_CHAR, 'a'));
}

TEST_F(TextInputTest, TheWindowProcedureOffersEveryMessageToTheTextInputFirst) {
    StartOn(kJapaneseIme);
    // This goes the whole way through the window procedure and the textInputFilter hook that SetUp
    // installed. Send, which most tests use, calls the handler directly and would not notice a
    // missing hook.
    SendToWindow(QVWIN_WM_IME_STARTCOMPOSITION);
    EXPECT_TRUE(qv_TextInput_IsComposing());
    qvImm_SetResult(u"\u5B57");
    SendToWindow(QVWIN_WM_IME_COMPOSITION, 0, QVIMM_GCS_RESULTSTR);
    ASSERT_EQ(Record::results.size(), 1u);
    EXPECT_EQ(Record::results[0], u"\u5B57");
}

TEST_F(TextInputTest, CandidateEntriesAreNumberedPagedAndSpacedByLayout) {
    struct Case {
        qvWinHKL layout;
        qvImmCandidateList list;
        const char16_t* first;
        const char16_t* last;  // entry 9
        std::int32_t pageStart;
        std::int32_t selection;
    };
    // The page start is the selection rounded down to a whole page. For 15 entries, selection 12
    // and page size 10 it is 10, so slot 0 shows index 10, cK. For 25 entries, selection 23 and no
    // page size it is 20, so the slot selected is 23 - 20 = 3.
    const Case cases[] = {
        {kJapaneseIme, ListOf(12, 3, 12), u"1 cA", u"0 cJ", 0, 3},      // a page of 12 shows 10
        {kKoreanIme, ListOf(5, 2, 9), u"1cA", u"", 0, -1},              // no blank; no selection shown
        {kZeroBasedIme, ListOf(15, 12, 10), u"0 cK", u"", 10, -1},       // counted from 0; Traditional: none
        {kJapaneseIme, ListOf(25, 23, 0), u"1 cU", u"", 20, 3},         // no page size: a page of 10
        {kSimplifiedIme, ListOf(4, 1, 4), u"1cA", u"", 0, -1},          // no blank, selection unknown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        StartOn(c.layout);
        qvImm_SetCandidateList(c.list);
        EXPECT_TRUE(Send(QVWIN_WM_IME_NOTIFY, QVIMM_IMN_OPENCANDIDATE));
        EXPECT_TRUE(qv_TextInput_AreCandidatesShowing());
        // The count is that of the whole list, not of the page: 25 entries still count 25 while
        // slots 0 to 4 show the last five.
        EXPECT_EQ(qv_TextInput_GetCandidateCount(), static_cast<std::int32_t>(c.list.candidates.size()));
        // A page never has more than ten slots. Sizes 12 and 0 both become 10, while 9 and 4 are
        // kept as they are.
        EXPECT_EQ(qv_TextInput_GetPageSize(), 10 < static_cast<int>(c.list.pageSize) || !c.list.pageSize ? 10 : static_cast<int>(c.list.pageSize));
        EXPECT_EQ(qv_TextInput_GetPageStart(), c.pageStart);
        EXPECT_EQ(qv_TextInput_GetSelection(), c.selection);
        EXPECT_EQ(Candidate(0), c.first);
        // The tenth slot is numbered 0 when counting from 1. It is filled only where the page
        // reaches that far: with page start 20 it would be index 29 of 25, so it is empty.
        EXPECT_EQ(Candidate(9), c.last);
        EXPECT_EQ(Candidate(10), c.first);  // past the last slot: slot 0
        // Closed: hidden and emptied.
        EXPECT_TRUE(Send(QVWIN_WM_IME_NOTIFY, QVIMM_IMN_CLOSECANDIDATE));
        EXPECT_FALSE(qv_TextInput_AreCandidatesShowing());
        EXPECT_EQ(qv_TextInput_GetCandidateCount(), 0);
        EXPECT_EQ(Candidate(0), u"");
        qv_TextInput_Stop();
    }
}

// For this layout the composition is moved into the reading instead of the text. That is why the
// five characters end up as four unnumbered entries and a reading cut to four, while the text
// stays empty and the cursor stands at 0.
TEST_F(TextInputTest, ATraditionalChineseCompositionBecomesAReadingOfFourEntries) {
    StartOn(kTraditionalIme);
    EXPECT_TRUE(Compose(u"\u3105\u3106\u3107\u3108\u3109", 2));
    EXPECT_EQ(qv_TextInput_GetCandidateCount(), 4);
    EXPECT_EQ(qv_TextInput_GetSelection(), -1);
    EXPECT_EQ(qv_TextInput_GetPageSize(), 10);
    EXPECT_TRUE(qv_TextInput_IsReadingInList());
    EXPECT_TRUE(qv_TextInput_IsReadingHorizontal());
    EXPECT_EQ(Candidate(0), u"\u3105");
    EXPECT_EQ(Candidate(3), u"\u3108");
    EXPECT_EQ(Candidate(4), u"");
    EXPECT_EQ(Reading(), u"\u3105\u3106\u3107\u3108");
    EXPECT_EQ(qv_TextInput_GetReadingSelection(), -1);
    EXPECT_EQ(Text(), u"");
    EXPECT_EQ(qv_TextInput_GetCursor(), 0);
    // Two characters: the other entries stay empty, the count stays 4. An empty composition: count 0.
    Compose(u"\u3105\u3106", 2);
    EXPECT_EQ(qv_TextInput_GetCandidateCount(), 4);
    EXPECT_EQ(Candidate(2), u"");
    Compose(u"", 0);
    EXPECT_EQ(qv_TextInput_GetCandidateCount(), 0);
}

TEST_F(TextInputTest, AKoreanLayoutShowsTheCompositionInPlaceAndTakesItBackWithKeys) {
    StartOn(kKoreanIme);
    ASSERT_EQ(qv_TextInput_GetCompositionMode(), 3);
    // Starting may have sent messages to the window. Clearing the record leaves just those that
    // the composition causes.
    Record::window.clear();
    // Two characters, cursor after the first: one press of Left.
    Compose(u"\uD55C\uAE00", 1);
    // The number of presses is the length minus the cursor: 2 - 1 = 1. A press is a key-down and a
    // key-up, each with a repeat count of 1 in lparam.
    const std::vector<Seen> left = {{QVWIN_WM_KEYDOWN, QVWIN_VK_LEFT, 1}, {QVWIN_WM_KEYUP, QVWIN_VK_LEFT, 1}};
    EXPECT_EQ(Record::window, left);
    Record::window.clear();
    // The end takes the shown composition back: Right to its end, then one backspace per character.
    Send(QVWIN_WM_IME_ENDCOMPOSITION);
    // The caret must first go back over the one character it was moved left by, or the backspaces
    // would delete text in front of the composition. Each of the two characters takes a key-down
    // and a WM_CHAR; a single key-up closes the series.
    const std::vector<Seen> erase = {
        {QVWIN_WM_KEYDOWN, QVWIN_VK_RIGHT, 1}, {QVWIN_WM_KEYUP, QVWIN_VK_RIGHT, 1},
        {QVWIN_WM_KEYDOWN, QVWIN_VK_BACK, 1},  {QVWIN_WM_CHAR, QVWIN_VK_BACK, 1},
        {QVWIN_WM_KEYDOWN, QVWIN_VK_BACK, 1},  {QVWIN_WM_CHAR, QVWIN_VK_BACK, 1},
        {QVWIN_WM_KEYUP, QVWIN_VK_BACK, 1},
    };
    EXPECT_EQ(Record::window, erase);
    // A Japanese layout shows its composition in the field's own way: no keys.
    qv_TextInput_Stop();
    StartOn(kJapaneseIme);
    Record::window.clear();
    // With two characters and the cursor at 0, a Korean layout would need two presses of Left. The
    // record stays empty, which also shows that Send itself leaves no trace in it.
    Compose(u"\u3042\u3044", 0);
    Send(QVWIN_WM_IME_ENDCOMPOSITION);
    EXPECT_TRUE(Record::window.empty());
}

TEST_F(TextInputTest, ALanguageChangeCancelsTheCompositionAndTellsTheListenersTheOldLanguage) {
    // The status window writes to the same record as the game window. Adding 0x10000 to its
    // message numbers keeps the two apart and still shows the order in which messages arrived.
    qvWinWndClass wc = {"IMEStatus", [](qvWinHWND, std::uint32_t message, qvWinWPARAM wparam, qvWinLPARAM lparam) -> qvWinLRESULT {
                            Record::window.push_back({message + 0x10000, wparam, lparam});
                            return 0;
                        },
                        nullptr, 0, nullptr, nullptr};
    qvWin_RegisterClass(&wc);
    // The class has to be registered first, and the window has to be known as the default
    // input-method window before the language change, which looks for it to send its control
    // messages.
    const qvWinHWND status = qvWin_CreateWindow(0, "IMEStatus", "", 0, 0, 0, 1, 1, nullptr);
    qvImm_SetDefaultIMEWnd(status);
    StartOn(kUs);
    Compose(u"abc", 3);
    Record::window.clear();

    qvWin_SetKeyboardLayout(kKoreanIme);
    // The change is dealt with but answered as not handled, so the message goes on. By then the
    // new layout is in place and the old composition is gone.
    EXPECT_FALSE(Send(QVWIN_WM_INPUTLANGCHANGE));
    EXPECT_EQ(qv_TextInput_GetKeyboardLayout(), kKoreanIme);
    EXPECT_EQ(qv_TextInput_GetCompositionMode(), 3);
    EXPECT_EQ(Text(), u"");
    ASSERT_FALSE(qvImm_GetNotifications().empty());
    EXPECT_EQ(qvImm_GetNotifications().back().action, QVIMM_NI_CLOSECANDIDATE);
    // Listeners get the primary language, the low ten bits of the language identifier, of the
    // layout being left: 0x0409 gives 0x09, not Korean's 0x12.
    EXPECT_EQ(Record::languages, std::vector<int>{0x09});
    const std::vector<Seen> statusWindow = {{QVWIN_WM_IME_CONTROL + 0x10000, QVIMM_IMC_OPENSTATUSWINDOW, 0},
                                            {QVWIN_WM_IME_CONTROL + 0x10000, QVIMM_IMC_CLOSESTATUSWINDOW, 0}};
    EXPECT_EQ(Record::window, statusWindow);

    // The counting-from-0 editor is taken up on the change; back to Japanese, the normal mode again.
    qvWin_SetKeyboardLayout(kZeroBasedIme);
    Send(QVWIN_WM_INPUTLANGCHANGE);
    EXPECT_EQ(qv_TextInput_GetNumberingBase(), 0);
    qvWin_SetKeyboardLayout(kJapaneseIme);
    Send(QVWIN_WM_INPUTLANGCHANGE);
    EXPECT_EQ(qv_TextInput_GetNumberingBase(), 1);
    EXPECT_EQ(qv_TextInput_GetCompositionMode(), 2);
    // One call per change, each with the layout before it: US 0x09, Korean 0x12, then 0x04 for the
    // Traditional Chinese layout that counts from 0.
    EXPECT_EQ(Record::languages, (std::vector<int>{0x09, 0x12, 0x04}));
    // TearDown destroys only the game window, so this second window has to be removed here.
    qvWin_DestroyWindow(status);
}

TEST_F(TextInputTest, ATraditionalChineseEditorLosesItsSymbolAndSoftKeyboardModes) {
    StartOn(kTraditionalIme);
    qvImm_SetConversion(QVIMM_IME_CMODE_NATIVE | QVIMM_IME_CMODE_SYMBOL | QVIMM_IME_CMODE_SOFTKBD);
    // The handler writes the conversion mode back without the two bits and then reads the state
    // from it. The native bit must survive, since for a Chinese layout it alone decides between
    // native and alphanumeric.
    EXPECT_FALSE(Send(QVWIN_WM_IME_NOTIFY, QVIMM_IMN_SETCONVERSIONMODE));
    EXPECT_EQ(qvImm_GetConversion(), QVIMM_IME_CMODE_NATIVE);
    EXPECT_EQ(qv_TextInput_GetState(), kQvTextInputNative);
    // Elsewhere the modes stay.
    qv_TextInput_Stop();
    StartOn(kJapaneseIme);
    qvImm_SetConversion(QVIMM_IME_CMODE_SYMBOL);
    Send(QVWIN_WM_IME_NOTIFY, QVIMM_IMN_SETCONVERSIONMODE);
    EXPECT_EQ(qvImm_GetConversion(), QVIMM_IME_CMODE_SYMBOL);
    // Any other notice is the editor's.
    EXPECT_TRUE(Send(QVWIN_WM_IME_NOTIFY, QVIMM_IMN_OPENSTATUSWINDOW));
    EXPECT_FALSE(Send(QVWIN_WM_IME_NOTIFY, QVIMM_IMN_PRIVATE));
}

TEST_F(TextInputTest, AnAltWhoseReleaseWasNeverSeenIsReleasedOnTheNextKeyRelease) {
    StartOn(kJapaneseIme);
    const qvWinLPARAM altDown = 0x20380001;  // scan 0x38, Alt held, pressed
    // Empties the whole message queue but keeps only key releases. Each call therefore also clears
    // the ground for the next check.
    const auto posted = [] {
        std::vector<Seen> found;
        qvWinMSG msg;
        while (qvWin_PeekMessage(&msg, nullptr, QVWIN_PM_REMOVE))
            if (msg.message == QVWIN_WM_KEYUP) found.push_back({msg.message, msg.wParam, msg.lParam});
        return found;
    };
    Send(QVWIN_WM_SYSKEYDOWN, QVWIN_VK_MENU, altDown);
    Send(QVWIN_WM_KEYUP, 'A', static_cast<qvWinLPARAM>(0xC01E0001u));
    // The posted lparam is made from the remembered press: scan code 0x38 and repeat count 1 are
    // kept, the Alt bit is dropped, and bits 30 and 31 are set as in any key release. So
    // 0x20380001 becomes 0xC0380001.
    const std::vector<Seen> release = {{QVWIN_WM_KEYUP, QVWIN_VK_MENU, static_cast<qvWinLPARAM>(0xC0380001u)}};
    EXPECT_EQ(posted(), release);
    // The posted release was seen: nothing more.
    Send(QVWIN_WM_KEYUP, QVWIN_VK_MENU, static_cast<qvWinLPARAM>(0xC0380001u));
    Send(QVWIN_WM_KEYUP, 'A', static_cast<qvWinLPARAM>(0xC01E0001u));
    EXPECT_TRUE(posted().empty());
    // Alt's own release posts none; neither does a release while Alt is really held.
    Send(QVWIN_WM_SYSKEYDOWN, QVWIN_VK_MENU, altDown);
    Send(QVWIN_WM_SYSKEYUP, QVWIN_VK_MENU, static_cast<qvWinLPARAM>(0xE0380001u));
    EXPECT_TRUE(posted().empty());
    Send(QVWIN_WM_SYSKEYDOWN, QVWIN_VK_MENU, altDown);
    qvWin_SetKeyState(QVWIN_VK_MENU, true);
    Send(QVWIN_WM_KEYUP, 'A', static_cast<qvWinLPARAM>(0xC01E0001u));
    EXPECT_TRUE(posted().empty());
    // A held Ctrl is repaired when Alt is not.
    qvWin_SetKeyState(QVWIN_VK_MENU, false);
    // The press of Alt sent above is still remembered. It is released here so that the check below
    // sees Ctrl alone.
    Send(QVWIN_WM_SYSKEYUP, QVWIN_VK_MENU, static_cast<qvWinLPARAM>(0xE0380001u));
    Send(QVWIN_WM_KEYDOWN, QVWIN_VK_CONTROL, 0x001D0001);
    Send(QVWIN_WM_KEYUP, 'A', static_cast<qvWinLPARAM>(0xC01E0001u));
    const std::vector<Seen> ctrl = {{QVWIN_WM_KEYUP, QVWIN_VK_CONTROL, static_cast<qvWinLPARAM>(0xC01D0001u)}};
    EXPECT_EQ(posted(), ctrl);
}

}  // namespace
}  // namespace qv_text_input_test

// Text input in the text services' UI-less mode: its set-up and what a failed step leaves, the sink's
// interfaces, candidate-list and reading elements, compartments, profile activation and the typed
// characters of a Korean layout.
namespace qv_text_input_test {
namespace {

// The profile test below shows what this identifier does: activating a profile that carries it
// sets the numbering base to 0, and kOtherService sets it back to 1.
constexpr qvGUID kZeroBasedService = {0x037B2C25, 0x480C, 0x4D7F, {0xB0, 0x27, 0xD6, 0xCA, 0x6B, 0x69, 0x78, 0x8A}};
constexpr qvGUID kOtherService = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

// pageStarts holds the index of each page's first entry. A page's length is not given; it follows
// from the next start or, on the last page, from the number of candidates.
qvTfCandidateListUIElement ElementListOf(int count, std::vector<std::uint32_t> pageStarts, std::uint32_t page,
                                  std::uint32_t selection) {
    qvTfCandidateListUIElement list;
    for (int i = 0; i < count; ++i) list.candidates.push_back(u"c" + std::u16string(1, static_cast<char16_t>(u'A' + i)));
    list.pageStarts = std::move(pageStarts);
    list.currentPage = page;
    list.selection = selection;
    return list;
}

// errorIndex counts from 1, with 0 for no error. The layer turns 2 into selection 1 and 0 into -1.
qvTfReadingInformationUIElement ReadingOf(const std::u16string& text, std::uint32_t maxLength, std::uint32_t errorIndex,
                                          bool vertical) {
    qvTfReadingInformationUIElement reading;
    reading.reading = text;
    reading.maxLength = maxLength;
    reading.errorIndex = errorIndex;
    reading.vertical = vertical;
    return reading;
}

// A default-made qvTfVariant is not an integer, and the layer ignores such a value, so the kind
// has to be set along with the number.
qvTfVariant Int(std::int32_t value) {
    qvTfVariant variant;
    variant.kind = qvTfVariant::Int32;
    variant.value = value;
    return variant;
}

// Adds up the four places where the sink can be registered, so that a sum of 0 shows that none was
// left behind.
int AllAdvices() {
    return qvTsf_GetAdvisedSinks(QVTSF_IID_ITfUIElementSink) +
           qvTsf_GetAdvisedSinks(QVTSF_IID_ITfInputProcessorProfileActivationSink) +
           qvTsf_GetCompartmentSinks(QVTSF_GUID_COMPARTMENT_KEYBOARD_OPENCLOSE) +
           qvTsf_GetCompartmentSinks(QVTSF_GUID_COMPARTMENT_KEYBOARD_INPUTMODE_CONVERSION);
}

TEST_F(TextInputTest, UiLessModeWatchesUiElementsOnlyWhileEnabledAndStopReleasesEverything) {
    StartUiLessOn(kSimplifiedIme);
    EXPECT_TRUE(qv_TextInput_Fields().uiLess);
    EXPECT_TRUE(qv_TextInput_IsActive());
    EXPECT_TRUE(qvTsf_IsActivated());
    EXPECT_EQ(qvTsf_GetActivationFlags(), QVTSF_TMAE_UIELEMENTENABLEDONLY);
    EXPECT_EQ(qvTsf_GetDetachedWindow(), qv_Window_GetHandle());
    EXPECT_EQ(qvTsf_GetAdvisedSinks(QVTSF_IID_ITfUIElementSink), 1);
    EXPECT_EQ(qvTsf_GetAdvisedSinks(QVTSF_IID_ITfInputProcessorProfileActivationSink), 1);
    EXPECT_EQ(qvTsf_GetCompartmentSinks(QVTSF_GUID_COMPARTMENT_KEYBOARD_OPENCLOSE), 1);
    EXPECT_EQ(qvTsf_GetCompartmentSinks(QVTSF_GUID_COMPARTMENT_KEYBOARD_INPUTMODE_CONVERSION), 1);
    EXPECT_EQ(qvTsf_GetLiveThreadManagers(), 2);  // the plain one and the UI-less one

    // Disabling withdraws only the UI-element sink.
    qv_TextInput_Enable(false);
    EXPECT_EQ(qvTsf_GetAdvisedSinks(QVTSF_IID_ITfUIElementSink), 0);
    EXPECT_FALSE(qv_TextInput_IsActive());
    qv_TextInput_Enable(true);
    // Enabling a second time must not advise again: the first registration could then no longer be
    // withdrawn, and the count below would be 2.
    qv_TextInput_Enable(true);
    EXPECT_EQ(qvTsf_GetAdvisedSinks(QVTSF_IID_ITfUIElementSink), 1);

    qv_TextInput_Stop();
    EXPECT_FALSE(qv_TextInput_Fields().uiLess);
    EXPECT_FALSE(qvTsf_IsActivated());
    EXPECT_EQ(AllAdvices(), 0);
    EXPECT_EQ(qvTsf_GetLiveThreadManagers(), 0);
}

TEST_F(TextInputTest, AFailedUiLessSetUpStepLeavesTheMessagePathAndNothingHeld) {
    for (const qvTsfStep step : {qvTsfStep::ActivateEx, qvTsfStep::AdviseUIElementSink, qvTsfStep::AdviseActivationSink,
                                 qvTsfStep::AdviseCompartmentSink}) {
        SCOPED_TRACE(static_cast<int>(step));
        // The refusal is set before the start, which is when the steps run. The later steps fail
        // with earlier ones already done, so each round also checks that those are undone.
        qvTsf_SetRefusedStep(step);
        StartUiLessOn(kJapaneseIme);
        EXPECT_FALSE(qv_TextInput_Fields().uiLess);
        EXPECT_EQ(AllAdvices(), 0);
        EXPECT_EQ(qvTsf_GetLiveThreadManagers(), 1);  // only the plain one, which detached the window
        EXPECT_FALSE(qvTsf_IsActivated());
        // The message path's candidate list works.
        qvImmCandidateList list;
        list.candidates = {u"x"};
        list.pageSize = 1;
        qvImm_SetCandidateList(list);
        EXPECT_TRUE(Send(QVWIN_WM_IME_NOTIFY, QVIMM_IMN_OPENCANDIDATE));
        EXPECT_EQ(Candidate(0), u"1 x");
        qv_TextInput_Stop();
        // Lifts the refusal and drops the profile, so that in the next round only its own step
        // fails.
        qvTsf_Reset();
    }
    // Without the text services at all, likewise.
    qvTsf_SetAvailable(false);
    StartOn(kJapaneseIme);
    EXPECT_FALSE(qv_TextInput_Fields().uiLess);
    EXPECT_EQ(qvTsf_GetLiveThreadManagers(), 0);
}

TEST_F(TextInputTest, TheSinkAnswersForItsThreeInterfacesWithOneReferenceCount) {
    auto* sink = new CTsfUiLessMode::CUIElementSink();
    void* out = nullptr;
    EXPECT_EQ(sink->QueryInterface(QVTSF_IID_IUnknown, &out), QVTSF_S_OK);
    EXPECT_EQ(out, static_cast<qvITfUIElementSink*>(sink));
    EXPECT_EQ(sink->QueryInterface(QVTSF_IID_ITfUIElementSink, &out), QVTSF_S_OK);
    EXPECT_EQ(out, static_cast<qvITfUIElementSink*>(sink));
    EXPECT_EQ(sink->QueryInterface(QVTSF_IID_ITfInputProcessorProfileActivationSink, &out), QVTSF_S_OK);
    // The sink has several base classes, each at its own address inside the object. The answer
    // must be the address of the very base asked for, because the caller uses the untyped pointer
    // as that interface.
    EXPECT_EQ(out, static_cast<qvITfInputProcessorProfileActivationSink*>(sink));
    EXPECT_EQ(sink->QueryInterface(QVTSF_IID_ITfCompartmentEventSink, &out), QVTSF_S_OK);
    EXPECT_EQ(out, static_cast<qvITfCompartmentEventSink*>(sink));
    EXPECT_EQ(sink->QueryInterface(QVTSF_GUID_TFCAT_TIP_KEYBOARD, &out), QVTSF_E_NOINTERFACE);
    // The pointer still held the address from the question before, so this proves that a refusal
    // clears it.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(sink->QueryInterface(QVTSF_IID_IUnknown, nullptr), QVTSF_E_INVALIDARG);
    // Four answers took four references; the interfaces share the one count.
    qvITfCompartmentEventSink* compartment = sink;
    // The count began at 1 with new and reached 5 with the four answers. Releasing through another
    // interface gives 4, so it lowers the same count that the loop below goes on with.
    EXPECT_EQ(compartment->Release(), 4u);
    for (std::uint32_t left = 3; left > 0; --left) EXPECT_EQ(sink->Release(), left);
    EXPECT_EQ(sink->Release(), 0u);  // deleted (the address checker sees any use after this)
}

TEST_F(TextInputTest, ACandidateListElementShowsItsCurrentPage) {
    StartUiLessOn(kSimplifiedIme);
    // Page 2 starts at 18 and is the last, so its size is 25 - 18 = 7. Selection 20 becomes slot
    // 20 - 18 = 2, and slot 0 shows 1cS, without a blank because the layout is Simplified Chinese.
    const std::uint32_t element = qvTsf_AddCandidateList(ElementListOf(25, {0, 9, 18}, 2, 20));
    EXPECT_FALSE(qvTsf_BeginUIElement(element));  // the game draws it
    EXPECT_TRUE(qv_TextInput_AreCandidatesShowing());
    EXPECT_FALSE(qv_TextInput_IsReadingInList());
    EXPECT_EQ(qv_TextInput_GetCandidateCount(), 25);
    EXPECT_EQ(qv_TextInput_GetPageStart(), 18);
    EXPECT_EQ(qv_TextInput_GetPageSize(), 7);
    EXPECT_EQ(qv_TextInput_GetSelection(), 2);
    for (int slot = 0; slot < 7; ++slot)
        EXPECT_EQ(Candidate(slot), std::u16string(1, static_cast<char16_t>(u'1' + slot)) + u"c" +
                                       std::u16string(1, static_cast<char16_t>(u'A' + 18 + slot)));
    EXPECT_EQ(Candidate(7), u"");

    // An update takes the element's new page; the first page ends where the second begins.
    qvTsf_GetCandidateList(element)->currentPage = 0;
    qvTsf_GetCandidateList(element)->selection = 4;
    qvTsf_UpdateUIElement(element);
    EXPECT_EQ(qv_TextInput_GetPageStart(), 0);
    // The size comes from the start of the following page, 9 - 0 = 9.
    EXPECT_EQ(qv_TextInput_GetPageSize(), 9);
    EXPECT_EQ(qv_TextInput_GetSelection(), 4);
    EXPECT_EQ(Candidate(0), u"1cA");

    // A list element that has gone is refused.
    qvTsf_RemoveElement(element);
    // The sink is called directly, to see its own answer for an element that can no longer be
    // looked up.
    CTsfUiLessMode::CUIElementSink* sink = qv_TextInput_Layer().sink;
    bool show = true;
    EXPECT_EQ(sink->BeginUIElement(element, &show), QVTSF_E_INVALIDARG);
    EXPECT_EQ(sink->EndUIElement(element), QVTSF_E_INVALIDARG);
}

TEST_F(TextInputTest, TwoOpenCandidateListsCloseTheListOnlyWhenBothHaveEnded) {
    StartUiLessOn(kSimplifiedIme);
    const std::uint32_t first = qvTsf_AddCandidateList(ElementListOf(3, {0}, 0, 0));
    const std::uint32_t second = qvTsf_AddCandidateList(ElementListOf(5, {0}, 0, 1));
    qvTsf_BeginUIElement(first);
    qvTsf_BeginUIElement(second);
    // Ending the first list must only lower the number of open lists. Hiding on any end would take
    // away the second list, whose five entries are the ones showing.
    qvTsf_EndUIElement(first);
    EXPECT_TRUE(qv_TextInput_AreCandidatesShowing());
    EXPECT_EQ(qv_TextInput_GetCandidateCount(), 5);
    qvTsf_EndUIElement(second);
    EXPECT_FALSE(qv_TextInput_AreCandidatesShowing());
    EXPECT_EQ(qv_TextInput_GetCandidateCount(), 0);
    EXPECT_EQ(Candidate(0), u"");
}

TEST_F(TextInputTest, AReadingElementFillsTheReadingUnlessACandidateListShows) {
    StartUiLessOn(kTraditionalIme);
    // While a list shows, a reading changes nothing.
    const std::uint32_t list = qvTsf_AddCandidateList(ElementListOf(3, {0}, 0, 0));
    qvTsf_BeginUIElement(list);
    const std::uint32_t vertical = qvTsf_AddReadingInformation(ReadingOf(u"\u3105\u3106", 4, 2, true));
    qvTsf_BeginUIElement(vertical);
    EXPECT_EQ(Reading(), u"");
    EXPECT_EQ(qv_TextInput_GetCandidateCount(), 3);
    // The candidate list has to end before the reading can show. The reading begun meanwhile was
    // dropped and not kept for later, so it is begun again below.
    qvTsf_EndUIElement(list);

    // Vertical: one entry per character (no numbers), the count the reading's maximum length.
    qvTsf_BeginUIElement(vertical);
    EXPECT_TRUE(qv_TextInput_IsReadingInList());
    EXPECT_FALSE(qv_TextInput_IsReadingHorizontal());
    EXPECT_EQ(Reading(), u"\u3105\u3106");
    EXPECT_EQ(qv_TextInput_GetCandidateCount(), 4);
    EXPECT_EQ(qv_TextInput_GetSelection(), 1);
    EXPECT_EQ(qv_TextInput_GetReadingSelection(), 1);
    EXPECT_EQ(qv_TextInput_GetPageSize(), 10);
    EXPECT_EQ(Candidate(0), u"\u3105");
    EXPECT_EQ(Candidate(1), u"\u3106");
    EXPECT_EQ(Candidate(2), u"");

    // Horizontal: the reading string is shown, entry 0 a blank; a long reading is cut to 31 units.
    const std::uint32_t horizontal = qvTsf_AddReadingInformation(ReadingOf(std::u16string(40, u'\u3107'), 40, 0, false));
    // The vertical reading has not been ended. Unlike a candidate list, an open reading does not
    // hold back the next one, which simply replaces it.
    qvTsf_BeginUIElement(horizontal);
    EXPECT_TRUE(qv_TextInput_IsReadingHorizontal());
    EXPECT_EQ(Reading(), std::u16string(31, u'\u3107'));
    EXPECT_EQ(Candidate(0), u" ");
    EXPECT_EQ(qv_TextInput_GetSelection(), -1);

    // Its end empties the count; the closed list's reading stays for the field to clear.
    qvTsf_EndUIElement(horizontal);
    EXPECT_EQ(qv_TextInput_GetCandidateCount(), 0);
}

TEST_F(TextInputTest, CompartmentsGiveTheEditorState) {
    struct Case {
        qvWinHKL layout;
        qvTfVariant open;
        qvTfVariant conversion;
        std::int32_t state;
    };
    const Case cases[] = {
        {kJapaneseIme, Int(1), Int(0), kQvTextInputNative},
        {kJapaneseIme, Int(0), Int(1), kQvTextInputOff},
        {kJapaneseIme, qvTfVariant(), Int(1), -7},           // not an integer: the state stays
        {kTraditionalIme, Int(1), Int(1), kQvTextInputNative},  // conversion decides for Chinese
        {kTraditionalIme, Int(1), Int(0), kQvTextInputAlphanumeric},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        StartUiLessOn(c.layout);
        // No real state has this value. It is planted after the start, which sets a state of its
        // own, so finding -7 at the end means that no update took place.
        qv_TextInput_Fields().state = -7;
        qvTsf_SetCompartmentValue(QVTSF_GUID_COMPARTMENT_KEYBOARD_INPUTMODE_CONVERSION, c.conversion);
        qvTsf_SetCompartmentValue(QVTSF_GUID_COMPARTMENT_KEYBOARD_OPENCLOSE, c.open);
        EXPECT_EQ(qv_TextInput_GetState(), c.state);
        qv_TextInput_Stop();
        // Also clears the compartment values, which would otherwise be there already when the next
        // row starts.
        qvTsf_Reset();
    }
}

TEST_F(TextInputTest, AProfileActivationSetsNumberingStateAndTheLanguage) {
    // Set before the start, so that the first state is read from it. The conversion compartment is
    // left without a value for the whole test.
    qvTsf_SetCompartmentValue(QVTSF_GUID_COMPARTMENT_KEYBOARD_OPENCLOSE, Int(1));
    StartUiLessOn(kJapaneseIme);
    ASSERT_EQ(qv_TextInput_GetState(), kQvTextInputNative);
    // Drops what the start may have reported, so that only the activations below are counted.
    Record::languages.clear();

    qvTfInputProcessorProfile profile;
    profile.category = QVTSF_GUID_TFCAT_TIP_KEYBOARD;
    profile.flags = QVTSF_IPSINK_FLAG_ACTIVE;
    // A plain keyboard layout: no editor, so the state is off (a compartment without a value keeps it).
    qvTsf_SetCompartmentValue(QVTSF_GUID_COMPARTMENT_KEYBOARD_OPENCLOSE, qvTfVariant());
    profile.profileType = QVTSF_PROFILETYPE_KEYBOARDLAYOUT;
    profile.clsid = kZeroBasedService;
    // The layout is switched before the activation, which takes it up and reports the language it
    // replaces: first Japanese 0x11, then US 0x09.
    qvWin_SetKeyboardLayout(kUs);
    qvTsf_ActivateProfile(profile);
    // The numbering follows the profile's class identifier even for a plain keyboard layout,
    // independently of the state, which goes off.
    EXPECT_EQ(qv_TextInput_GetNumberingBase(), 0);
    EXPECT_EQ(qv_TextInput_GetState(), kQvTextInputOff);
    EXPECT_EQ(Record::languages, std::vector<int>{0x11});
    // An editor: the state from the compartments, the compartments advised again (still one sink each).
    qvTsf_SetCompartmentValue(QVTSF_GUID_COMPARTMENT_KEYBOARD_OPENCLOSE, Int(1));
    profile.profileType = QVTSF_PROFILETYPE_INPUTPROCESSOR;
    profile.clsid = kOtherService;
    profile.language = 0x0404;
    qvWin_SetKeyboardLayout(kTraditionalIme);
    qvTsf_ActivateProfile(profile);
    EXPECT_EQ(qv_TextInput_GetNumberingBase(), 1);
    EXPECT_EQ(qv_TextInput_GetState(), kQvTextInputAlphanumeric);  // Traditional Chinese: conversion 0
    // Activating an editor registers for the compartments anew. The count stays at 1 only if the
    // old registration is withdrawn, and otherwise a change would be reported twice.
    EXPECT_EQ(qvTsf_GetCompartmentSinks(QVTSF_GUID_COMPARTMENT_KEYBOARD_OPENCLOSE), 1);
    EXPECT_EQ(Record::languages, (std::vector<int>{0x11, 0x09}));
    // An inactive profile changes only the numbering.
    profile.flags = 0;
    profile.clsid = kZeroBasedService;
    qvTsf_ActivateProfile(profile);
    EXPECT_EQ(qv_TextInput_GetNumberingBase(), 0);
    EXPECT_EQ(Record::languages.size(), 2u);
}

TEST_F(TextInputTest, AKoreanLayoutInUiLessModeCommitsEachTypedCharacter) {
    StartUiLessOn(kKoreanIme);
    // The values sit around the limit: 30 is the lowest code committed and 29 the highest one left
    // out. The committed characters are still answered as not handled.
    for (const char16_t code : {u'\uAC00', u'a', char16_t{30}}) EXPECT_FALSE(Send(QVWIN_WM_CHAR, code));
    for (const char16_t code : {char16_t{1}, char16_t{8}, char16_t{29}}) Send(QVWIN_WM_CHAR, code);
    EXPECT_EQ(Record::results, (std::vector<std::u16string>{u"\uAC00", u"a", std::u16string(1, char16_t{30})}));
    EXPECT_EQ(Text(), u"");
    // Disabled, nothing is committed.
    qv_TextInput_Enable(false);
    Send(QVWIN_WM_CHAR, u'b');
    // The three results from before are all there is: b was not added.
    EXPECT_EQ(Record::results.size(), 3u);
}

TEST_F(TextInputTest, InUiLessModeTheMessagePathLeavesCandidatesAloneAndCancellingEmptiesTheEditor) {
    StartUiLessOn(kJapaneseIme);
    qvImmCandidateList list;
    list.candidates = {u"x"};
    qvImm_SetCandidateList(list);
    // In this mode candidates come through the UI-element sink. If the message path read the list
    // as well, the two would overwrite each other, so both notices are passed on unhandled.
    EXPECT_FALSE(Send(QVWIN_WM_IME_NOTIFY, QVIMM_IMN_OPENCANDIDATE));
    EXPECT_FALSE(qv_TextInput_AreCandidatesShowing());
    EXPECT_FALSE(Send(QVWIN_WM_IME_NOTIFY, QVIMM_IMN_CLOSECANDIDATE));
    // A language change cancels the composition, and the editor is given an empty one.
    const int before = qvImm_GetSetCompositionCalls();
    qvWin_SetKeyboardLayout(kKoreanIme);
    Send(QVWIN_WM_INPUTLANGCHANGE);
    EXPECT_EQ(qvImm_GetSetCompositionCalls(), before + 1);
    EXPECT_EQ(qvImm_GetSetComposition(), u"");
}

}  // namespace
}  // namespace qv_text_input_test
