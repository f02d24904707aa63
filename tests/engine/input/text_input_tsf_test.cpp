// Text input in the text services' UI-less mode: its set-up and what a failed step leaves, the sink's
// interfaces, candidate-list and reading elements, compartments, profile activation and the typed
// characters of a Korean layout.
#include "tests/engine/input/text_input_TestSupport.h"

#include "engine/input/textinput/qv_TextInputLayerState.h"

namespace qv_text_input_test {
namespace {

// In the profile activation test, a profile with this class identifier gives candidate numbering
// base 0, whether or not the profile is active, and one with kOtherService gives base 1.
constexpr qvGUID kZeroBasedService = {0x037B2C25, 0x480C, 0x4D7F, {0xB0, 0x27, 0xD6, 0xCA, 0x6B, 0x69, 0x78, 0x8A}};
constexpr qvGUID kOtherService = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};

// The candidates are "cA", "cB", "cC" and so on, so a candidate's text tells its index in the
// whole list. pageStarts holds the index at which each page begins, page picks an entry of it, and
// selection counts from the start of the list, not of the page: with starts {0, 9, 18}, page 2 and
// selection 20, the selected entry is slot 2 of the page.
qvTfCandidateListUIElement ElementListOf(int count, std::vector<std::uint32_t> pageStarts, std::uint32_t page,
                                  std::uint32_t selection) {
    qvTfCandidateListUIElement list;
    for (int i = 0; i < count; ++i) list.candidates.push_back(u"c" + std::u16string(1, static_cast<char16_t>(u'A' + i)));
    list.pageStarts = std::move(pageStarts);
    list.currentPage = page;
    list.selection = selection;
    return list;
}

// The errorIndex counts characters from 1, with 0 for no error, so the tests expect a selection
// one lower: 2 selects entry 1 and 0 gives -1.
qvTfReadingInformationUIElement ReadingOf(const std::u16string& text, std::uint32_t maxLength, std::uint32_t errorIndex,
                                          bool vertical) {
    qvTfReadingInformationUIElement reading;
    reading.reading = text;
    reading.maxLength = maxLength;
    reading.errorIndex = errorIndex;
    reading.vertical = vertical;
    return reading;
}

// Both kind and value have to be set, as a variant is taken for an integer by its kind. A
// default-made qvTfVariant serves the tests as a compartment without a usable value.
qvTfVariant Int(std::int32_t value) {
    qvTfVariant variant;
    variant.kind = qvTfVariant::Int32;
    variant.value = value;
    return variant;
}

// The sum covers the sinks the UI-less mode advises, so a total of 0 means that none of the four
// is still held.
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

    // Disabling withdraws the UI element sink but does not end the mode; the layer can be enabled
    // again without a new start.
    qv_TextInput_Enable(false);
    EXPECT_EQ(qvTsf_GetAdvisedSinks(QVTSF_IID_ITfUIElementSink), 0);
    EXPECT_FALSE(qv_TextInput_IsActive());
    // The second call must not advise again: a count of 2 would mean one advice too many for the
    // next disable or stop to take back.
    qv_TextInput_Enable(true);
    qv_TextInput_Enable(true);
    EXPECT_EQ(qvTsf_GetAdvisedSinks(QVTSF_IID_ITfUIElementSink), 1);

    // Stop is called while still enabled, so it has to withdraw the UI element sink itself, along
    // with the activation and compartment sinks and both thread managers.
    qv_TextInput_Stop();
    EXPECT_FALSE(qv_TextInput_Fields().uiLess);
    EXPECT_FALSE(qvTsf_IsActivated());
    EXPECT_EQ(AllAdvices(), 0);
    EXPECT_EQ(qvTsf_GetLiveThreadManagers(), 0);
}

TEST_F(TextInputTest, AFailedUiLessSetUpStepLeavesTheMessagePathAndNothingHeld) {
    // Each pass lets one step of the set-up fail. Whatever the set-up took before that step has to
    // be given back, which is why the expectations are the same for all four.
    for (const qvTsfStep step : {qvTsfStep::ActivateEx, qvTsfStep::AdviseUIElementSink, qvTsfStep::AdviseActivationSink,
                                 qvTsfStep::AdviseCompartmentSink}) {
        // The passes share their expectations, so the step's number in the trace is what tells
        // which pass failed.
        SCOPED_TRACE(static_cast<int>(step));
        // The refusal has to be in place before the start, because the set-up runs inside it.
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
        // The message path puts a blank between the number and the text. The UI-less list does
        // not: there the first entry reads "1cA".
        EXPECT_EQ(Candidate(0), u"1 x");
        // The layer stops before the text services are reset, so that it gives back what it holds
        // while they still know of it.
        qv_TextInput_Stop();
        qvTsf_Reset();
    }
    // Without the text services at all, likewise.
    qvTsf_SetAvailable(false);
    StartOn(kJapaneseIme);
    EXPECT_FALSE(qv_TextInput_Fields().uiLess);
    // Here not even the plain thread manager exists, against the one that remains after a refused
    // step.
    EXPECT_EQ(qvTsf_GetLiveThreadManagers(), 0);
}

TEST_F(TextInputTest, TheSinkAnswersForItsThreeInterfacesWithOneReferenceCount) {
    // The sink starts with one reference, owned by this test. It is never deleted by hand; the
    // last Release does that.
    auto* sink = new CTsfUiLessMode::CUIElementSink();
    void* out = nullptr;
    EXPECT_EQ(sink->QueryInterface(QVTSF_IID_IUnknown, &out), QVTSF_S_OK);
    // The object has several interface bases, which can lie at different addresses within it. The
    // cast names the exact base expected, since a void pointer is compared as it is. Asking for
    // IUnknown gives the same pointer as asking for the UI element sink.
    EXPECT_EQ(out, static_cast<qvITfUIElementSink*>(sink));
    EXPECT_EQ(sink->QueryInterface(QVTSF_IID_ITfUIElementSink, &out), QVTSF_S_OK);
    EXPECT_EQ(out, static_cast<qvITfUIElementSink*>(sink));
    EXPECT_EQ(sink->QueryInterface(QVTSF_IID_ITfInputProcessorProfileActivationSink, &out), QVTSF_S_OK);
    EXPECT_EQ(out, static_cast<qvITfInputProcessorProfileActivationSink*>(sink));
    EXPECT_EQ(sink->QueryInterface(QVTSF_IID_ITfCompartmentEventSink, &out), QVTSF_S_OK);
    EXPECT_EQ(out, static_cast<qvITfCompartmentEventSink*>(sink));
    // This identifier names a category, not an interface. The refusal has to overwrite out, which
    // still holds the pointer of the answer before, and must not take a reference.
    EXPECT_EQ(sink->QueryInterface(QVTSF_GUID_TFCAT_TIP_KEYBOARD, &out), QVTSF_E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(sink->QueryInterface(QVTSF_IID_IUnknown, nullptr), QVTSF_E_INVALIDARG);
    // Four answers took four references; the interfaces share the one count.
    qvITfCompartmentEventSink* compartment = sink;
    // One reference from the creation and four from the answers make 5, so the first Release, made
    // through another interface, leaves 4. Had a refused query also counted, this would be higher.
    EXPECT_EQ(compartment->Release(), 4u);
    // The loop expects 3, 2 and 1 in turn, which leaves the creation's own reference for the last
    // call.
    for (std::uint32_t left = 3; left > 0; --left) EXPECT_EQ(sink->Release(), left);
    EXPECT_EQ(sink->Release(), 0u);  // deleted (the address checker sees any use after this)
}

TEST_F(TextInputTest, ACandidateListElementShowsItsCurrentPage) {
    StartUiLessOn(kSimplifiedIme);
    // The 25 candidates fall into pages 0 to 8, 9 to 17 and 18 to 24. Page 2 therefore starts at
    // 18 and holds 25 - 18 = 7 entries, its end being the end of the list, and selection 20
    // becomes 20 - 18 = 2 within the page.
    const std::uint32_t element = qvTsf_AddCandidateList(ElementListOf(25, {0, 9, 18}, 2, 20));
    EXPECT_FALSE(qvTsf_BeginUIElement(element));  // the game draws it
    EXPECT_TRUE(qv_TextInput_AreCandidatesShowing());
    EXPECT_FALSE(qv_TextInput_IsReadingInList());
    EXPECT_EQ(qv_TextInput_GetCandidateCount(), 25);
    EXPECT_EQ(qv_TextInput_GetPageStart(), 18);
    EXPECT_EQ(qv_TextInput_GetPageSize(), 7);
    EXPECT_EQ(qv_TextInput_GetSelection(), 2);
    // Slots are numbered from 1 on each page while the letters follow the whole list: slot 0 is
    // "1cS" and slot 6 is "7cY".
    for (int slot = 0; slot < 7; ++slot)
        EXPECT_EQ(Candidate(slot), std::u16string(1, static_cast<char16_t>(u'1' + slot)) + u"c" +
                                       std::u16string(1, static_cast<char16_t>(u'A' + 18 + slot)));
    // The slot after a short page's last entry has to be empty, not hold an entry of another page.
    EXPECT_EQ(Candidate(7), u"");

    // An update takes the element's new page; the first page ends where the second begins.
    qvTsf_GetCandidateList(element)->currentPage = 0;
    qvTsf_GetCandidateList(element)->selection = 4;
    qvTsf_UpdateUIElement(element);
    EXPECT_EQ(qv_TextInput_GetPageStart(), 0);
    EXPECT_EQ(qv_TextInput_GetPageSize(), 9);
    EXPECT_EQ(qv_TextInput_GetSelection(), 4);
    EXPECT_EQ(Candidate(0), u"1cA");

    // A list element that has gone is refused.
    qvTsf_RemoveElement(element);
    // The sink is called directly, with an identifier that no longer leads to an element. Both the
    // beginning and the end have to cope with that, since neither can find out what kind of
    // element it was.
    CTsfUiLessMode::CUIElementSink* sink = qv_TextInput_Layer().sink;
    bool show = true;
    EXPECT_EQ(sink->BeginUIElement(element, &show), QVTSF_E_INVALIDARG);
    EXPECT_EQ(sink->EndUIElement(element), QVTSF_E_INVALIDARG);
}

TEST_F(TextInputTest, TwoOpenCandidateListsCloseTheListOnlyWhenBothHaveEnded) {
    StartUiLessOn(kSimplifiedIme);
    // The two lists differ in length, so the candidate count tells which of them is shown.
    const std::uint32_t first = qvTsf_AddCandidateList(ElementListOf(3, {0}, 0, 0));
    const std::uint32_t second = qvTsf_AddCandidateList(ElementListOf(5, {0}, 0, 1));
    qvTsf_BeginUIElement(first);
    qvTsf_BeginUIElement(second);
    // The first end must neither close the list nor empty it: the second list's 5 candidates stay.
    // Treating any end as the close would hide a list that is still open.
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
    // The reading has two characters but a maximum length of 4, so the count taken from the
    // maximum can be told from the number of characters.
    const std::uint32_t vertical = qvTsf_AddReadingInformation(ReadingOf(u"\u3105\u3106", 4, 2, true));
    qvTsf_BeginUIElement(vertical);
    EXPECT_EQ(Reading(), u"");
    EXPECT_EQ(qv_TextInput_GetCandidateCount(), 3);
    // The list has to end before the reading can be taken. The same element is then begun a second
    // time, because its first beginning was passed over.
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
    // The count is 4 but only two characters were typed, so the entries beyond them exist and are
    // empty.
    EXPECT_EQ(Candidate(2), u"");

    // Horizontal: the reading string is shown, entry 0 a blank; a long reading is cut to 31 units.
    const std::uint32_t horizontal = qvTsf_AddReadingInformation(ReadingOf(std::u16string(40, u'\u3107'), 40, 0, false));
    // The vertical reading has not been ended. The horizontal one replaces its text, direction and
    // selection all the same.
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
    // The open value decides the first two rows: Japanese is native with conversion 0 and off with
    // conversion 1. The last two rows have the same open value and differ only in the conversion.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        StartUiLessOn(c.layout);
        // The mark -7 is written after the start, which may have set a state of its own. In the
        // third row it must survive both changes below, the conversion's included.
        qv_TextInput_Fields().state = -7;
        qvTsf_SetCompartmentValue(QVTSF_GUID_COMPARTMENT_KEYBOARD_INPUTMODE_CONVERSION, c.conversion);
        qvTsf_SetCompartmentValue(QVTSF_GUID_COMPARTMENT_KEYBOARD_OPENCLOSE, c.open);
        EXPECT_EQ(qv_TextInput_GetState(), c.state);
        // Each row starts the layer anew on its own layout, so the last row's sinks and
        // compartment values must not reach the next.
        qv_TextInput_Stop();
        qvTsf_Reset();
    }
}

TEST_F(TextInputTest, AProfileActivationSetsNumberingStateAndTheLanguage) {
    // The value is set before the start, which has to read it: the state is native with no change
    // reported afterwards.
    qvTsf_SetCompartmentValue(QVTSF_GUID_COMPARTMENT_KEYBOARD_OPENCLOSE, Int(1));
    StartUiLessOn(kJapaneseIme);
    ASSERT_EQ(qv_TextInput_GetState(), kQvTextInputNative);
    // The start may have reported a language too; clearing the list leaves just those that the
    // activations below report.
    Record::languages.clear();

    qvTfInputProcessorProfile profile;
    profile.category = QVTSF_GUID_TFCAT_TIP_KEYBOARD;
    profile.flags = QVTSF_IPSINK_FLAG_ACTIVE;
    // A plain keyboard layout: no editor, so the state is off (a compartment without a value keeps it).
    qvTsf_SetCompartmentValue(QVTSF_GUID_COMPARTMENT_KEYBOARD_OPENCLOSE, qvTfVariant());
    profile.profileType = QVTSF_PROFILETYPE_KEYBOARDLAYOUT;
    profile.clsid = kZeroBasedService;
    qvWin_SetKeyboardLayout(kUs);
    qvTsf_ActivateProfile(profile);
    EXPECT_EQ(qv_TextInput_GetNumberingBase(), 0);
    EXPECT_EQ(qv_TextInput_GetState(), kQvTextInputOff);
    EXPECT_EQ(Record::languages, std::vector<int>{0x11});
    // An editor: the state from the compartments, the compartments advised again (still one sink each).
    qvTsf_SetCompartmentValue(QVTSF_GUID_COMPARTMENT_KEYBOARD_OPENCLOSE, Int(1));
    profile.profileType = QVTSF_PROFILETYPE_INPUTPROCESSOR;
    profile.clsid = kOtherService;
    profile.language = 0x0404;
    qvWin_SetKeyboardLayout(kTraditionalIme);
    // Open is 1, which would mean native for Japanese. The alphanumeric state shows that the rule
    // is chosen anew for the activated language.
    qvTsf_ActivateProfile(profile);
    EXPECT_EQ(qv_TextInput_GetNumberingBase(), 1);
    EXPECT_EQ(qv_TextInput_GetState(), kQvTextInputAlphanumeric);  // Traditional Chinese: conversion 0
    // Advising again without first withdrawing the old sink would make this 2, and each change of
    // profile would add one more.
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
    // The lowest code committed here is 30; 29, in the next loop, is already dropped, as are 1 and
    // 8. The committed characters still answer false.
    for (const char16_t code : {u'\uAC00', u'a', char16_t{30}}) EXPECT_FALSE(Send(QVWIN_WM_CHAR, code));
    for (const char16_t code : {char16_t{1}, char16_t{8}, char16_t{29}}) Send(QVWIN_WM_CHAR, code);
    EXPECT_EQ(Record::results, (std::vector<std::u16string>{u"\uAC00", u"a", std::u16string(1, char16_t{30})}));
    // A committed character goes out as a result and does not stay behind as composition text.
    EXPECT_EQ(Text(), u"");
    // Disabled, nothing is committed.
    qv_TextInput_Enable(false);
    Send(QVWIN_WM_CHAR, u'b');
    EXPECT_EQ(Record::results.size(), 3u);
}

TEST_F(TextInputTest, InUiLessModeTheMessagePathLeavesCandidatesAloneAndCancellingEmptiesTheEditor) {
    StartUiLessOn(kJapaneseIme);
    qvImmCandidateList list;
    list.candidates = {u"x"};
    qvImm_SetCandidateList(list);
    // The same notification answers true on the message path. Here it has to be left alone, as the
    // candidates come from the UI elements instead.
    EXPECT_FALSE(Send(QVWIN_WM_IME_NOTIFY, QVIMM_IMN_OPENCANDIDATE));
    EXPECT_FALSE(qv_TextInput_AreCandidatesShowing());
    EXPECT_FALSE(Send(QVWIN_WM_IME_NOTIFY, QVIMM_IMN_CLOSECANDIDATE));
    // A language change cancels the composition, and the editor is given an empty one.
    const int before = qvImm_GetSetCompositionCalls();
    // The message carries no layout, so the new one has to be in place before it is sent.
    qvWin_SetKeyboardLayout(kKoreanIme);
    Send(QVWIN_WM_INPUTLANGCHANGE);
    EXPECT_EQ(qvImm_GetSetCompositionCalls(), before + 1);
    EXPECT_EQ(qvImm_GetSetComposition(), u"");
}

}  // namespace
}  // namespace qv_text_input_test
