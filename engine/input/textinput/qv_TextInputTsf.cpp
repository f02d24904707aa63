/*
 * Copies the text services' candidate lists and readings into the shared text-input fields and
 * keeps the editor's state in step with the keyboard compartments. Starting creates the thread
 * manager and one sink; each advice leaves a cookie in the layer state, and a valid cookie is the
 * record that the advice stands. After that, control enters through the sink's methods: element
 * calls look the element up by id and refresh the fields, while compartment and profile calls
 * re-read the state. Stopping withdraws the advices through the thread manager, so the manager
 * must still be held at that point.
 */
#include "engine/input/textinput/qv_TextInputTsf.h"

#include "engine/input/textinput/qv_TextInputLayerState.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/locale/qv_TextInput.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The text service whose candidates are numbered from 0.
constexpr qvGUID kQvZeroBasedTextService = {0x037B2C25, 0x480C, 0x4D7F, {0xB0, 0x27, 0xD6, 0xCA, 0x6B, 0x69, 0x78, 0x8A}};

// Named apart from the layer's own accessors, which a unity build puts beside these.
qvTextInputLayerState& TsfLayer() { return qv_TextInput_Layer(); }
qvTextInputState& TsfFields() { return qv_TextInput_Fields(); }

// Releases a framework object held through a pointer, and forgets it.
template <class T>
void ReleaseHeld(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// Advises the sink on both keyboard compartments, withdrawing an older advice first. False when a step
// failed.
bool AdviseCompartments() {
    qvTextInputLayerState& layer = TsfLayer();
    // Both objects are needed: the manager hands out the compartments and the sink receives their
    // changes.
    if (!layer.threadManager || !layer.sink) return false;
    struct Watched {
        const qvGUID* compartment;
        std::uint32_t* cookie;
    };
    // Each compartment is paired with the address of its own cookie, so the loop updates the layer
    // state in place.
    const Watched watched[] = {{&QVTSF_GUID_COMPARTMENT_KEYBOARD_OPENCLOSE, &layer.openCloseCookie},
                               {&QVTSF_GUID_COMPARTMENT_KEYBOARD_INPUTMODE_CONVERSION, &layer.conversionCookie}};
    bool advised = true;
    for (const Watched& entry : watched) {
        qvTfCompartment* compartment = nullptr;
        // A compartment that cannot be had fails the whole result but does not end the loop, so
        // the other one is still advised.
        if (qvTsf_Failed(layer.threadManager->GetCompartment(*entry.compartment, &compartment)) || !compartment) {
            advised = false;
            continue;
        }
        // Without this withdrawal a repeated call would overwrite the cookie of an advice that
        // still stands, and that advice could no longer be withdrawn.
        if (*entry.cookie != QVTSF_INVALID_COOKIE) compartment->UnadviseSink(*entry.cookie);
        *entry.cookie = QVTSF_INVALID_COOKIE;
        // The sink has three interface bases; the conversion selects the base that matches the
        // interface id passed along.
        qvITfCompartmentEventSink* sink = layer.sink;
        if (qvTsf_Failed(compartment->AdviseSink(QVTSF_IID_ITfCompartmentEventSink, sink, entry.cookie))) {
            *entry.cookie = QVTSF_INVALID_COOKIE;
            advised = false;
        }
        compartment->Release();
    }
    return advised;
}

// Withdraws one compartment's advice. The cookie is forgotten even when the compartment cannot be
// had, so a second call does nothing.
void UnadviseCompartment(const qvGUID& id, std::uint32_t& cookie) {
    qvTextInputLayerState& layer = TsfLayer();
    if (cookie == QVTSF_INVALID_COOKIE || !layer.threadManager) return;
    qvTfCompartment* compartment = nullptr;
    if (!qvTsf_Failed(layer.threadManager->GetCompartment(id, &compartment)) && compartment) {
        compartment->UnadviseSink(cookie);
        compartment->Release();
    }
    cookie = QVTSF_INVALID_COOKIE;
}

// A keyboard compartment's value (empty when the compartment cannot be had).
qvTfVariant ValueOf(const qvGUID& id) {
    // The thread manager is used unchecked here; the caller must have tested it. A failure leaves
    // the variant as constructed, which the caller tells by its kind.
    qvTfVariant value;
    qvTfCompartment* compartment = nullptr;
    if (!qvTsf_Failed(TsfLayer().threadManager->GetCompartment(id, &compartment)) && compartment) {
        compartment->GetValue(&value);
        compartment->Release();
    }
    return value;
}

// Withdraws an advice made on the thread manager itself. An invalid cookie is skipped, which lets
// the stop path run after a start that got only part of the way.
void Unadvise(std::uint32_t& cookie) {
    qvTextInputLayerState& layer = TsfLayer();
    if (cookie != QVTSF_INVALID_COOKIE && layer.threadManager) layer.threadManager->UnadviseSink(cookie);
    cookie = QVTSF_INVALID_COOKIE;
}

// A candidate-list element's current page into the candidate entries.
void RefreshCandidates(qvTfCandidateListUIElement& list) {
    qvTextInputLayerState& layer = TsfLayer();
    qvTextInputState& fields = TsfFields();
    std::uint32_t selection = 0;
    std::uint32_t count = 0;
    std::uint32_t page = 0;
    list.GetSelection(&selection);
    list.GetCount(&count);
    list.GetCurrentPage(&page);
    // Set before the content is read: from here on, reading elements leave the entries alone until
    // the list is closed.
    layer.candidatesShowing = true;
    layer.readingInList = false;
    std::uint32_t pages = 0;
    // The first call asks only for the number of pages, the second fills in the index at which
    // each page starts. The resize drops trailing entries if the second call reports fewer pages
    // than the first.
    list.GetPageIndex(nullptr, 0, &pages);
    std::vector<std::uint32_t> starts(pages);
    if (pages) list.GetPageIndex(starts.data(), pages, &pages);
    starts.resize(std::min<std::size_t>(starts.size(), pages));
    // With 23 candidates and page starts 0, 9 and 18, page 1 covers 9 up to 18 and page 2 covers
    // 18 up to 23. Without a usable page table the page runs from 0 to the count. The clamping
    // keeps the end at or after the start, so the unsigned subtraction below cannot wrap.
    const std::uint32_t pageStart = page < starts.size() ? std::min(starts[page], count) : 0;
    const std::uint32_t pageEnd = page + 1 < starts.size() ? std::clamp(starts[page + 1], pageStart, count) : count;
    // A page longer than the entry array is cut to the array's size.
    const std::int32_t shown = static_cast<std::int32_t>(std::min<std::uint32_t>(pageEnd - pageStart, kQvTextInputCandidates));
    fields.candidateCount = static_cast<std::int32_t>(count);
    fields.pageStart = static_cast<std::int32_t>(pageStart);
    fields.pageSize = shown;
    // The selection becomes relative to the page: candidate 11 on a page starting at 9 is slot 2.
    // The subtraction is signed, so a selection before the page start gives a negative slot.
    fields.selection = static_cast<std::int32_t>(selection) - static_cast<std::int32_t>(pageStart);
    qv_DebugPrintf("Candidate Selection %d", fields.selection);
    // Clearing first means that a slot whose string cannot be fetched stays empty instead of
    // showing the previous page's candidate.
    qv_TextInput_ClearCandidateEntries();
    for (std::int32_t slot = 0; slot < shown; ++slot) {
        std::u16string candidate;
        if (!qvTsf_Failed(list.GetString(pageStart + static_cast<std::uint32_t>(slot), &candidate)))
            qv_TextInput_SetCandidateEntry(slot, candidate.data(), candidate.size());
    }
    if (count)
        qv_DebugPrintf("Candidate Count %d", static_cast<int>(count));
    else
        qv_DebugPrintf("Candidate Count is zero");
    fields.textChanged = 1;
}

// A reading-information element into the reading string and entries.
void RefreshReading(qvTfReadingInformationUIElement& reading) {
    qvTextInputLayerState& layer = TsfLayer();
    qvTextInputState& fields = TsfFields();
    std::uint32_t flags = 0;
    std::uint32_t maxLength = 0;
    std::uint32_t errorIndex = 0;
    bool vertical = false;
    reading.GetUpdatedFlags(&flags);
    reading.GetMaxReadingStringLength(&maxLength);
    reading.GetErrorIndex(&errorIndex);
    reading.IsVerticalOrderPreferred(&vertical);
    fields.horizontalReading = vertical ? 0 : 1;
    // The error index is shifted down by one, so 3 selects position 2 and 0 gives -1, which is no
    // position.
    fields.readingSelection = static_cast<std::int32_t>(errorIndex) - 1;
    layer.readingInList = true;
    fields.pageSize = kQvTextInputCandidates;
    fields.selection = static_cast<std::int32_t>(errorIndex) - 1;
    qv_DebugPrintf("Candidate Selection %d", fields.selection);
    std::u16string text;
    reading.GetString(&text);
    // The buffer is zeroed whole and at most one unit less than its size is copied, so the reading
    // stays terminated even when it is cut.
    std::memset(fields.reading, 0, sizeof fields.reading);
    const std::size_t copied = std::min<std::size_t>(text.size(), kQvTextInputReadingChars - 1);
    std::memcpy(fields.reading, text.data(), copied * sizeof(char16_t));
    // This is the element's maximum reading length, not the number of characters present now.
    fields.candidateCount = static_cast<std::int32_t>(maxLength);
    qv_TextInput_ClearCandidateEntries();
    if (vertical) {
        // One entry per character; a surrogate pair stays one character.
        std::size_t at = 0;
        // For a reading of one plain character, a surrogate pair and another plain character, the
        // slots start at units 0, 1 and 3. A high surrogate left last by the cut has no partner
        // and takes a slot alone.
        for (int slot = 0; slot < kQvTextInputCandidates && at < copied; ++slot) {
            const bool pair = fields.reading[at] >= 0xD800 && fields.reading[at] <= 0xDBFF && at + 1 < copied;
            const std::size_t units = pair ? 2 : 1;
            qv_TextInput_SetPlainEntry(slot, fields.reading + at, units);
            at += units;
        }
    } else {
        // A horizontal reading is held in the reading string only; the list gets a single blank
        // entry.
        qv_TextInput_SetPlainEntry(0, u" ", 1);
    }
    fields.textChanged = 1;
}

// The element behind an id, with one reference the caller releases; null when it is gone.
qvTfUIElement* LookUp(std::uint32_t element) {
    qvTextInputLayerState& layer = TsfLayer();
    qvTfUIElement* found = nullptr;
    if (!layer.threadManager || qvTsf_Failed(layer.threadManager->GetUIElement(element, &found))) return nullptr;
    return found;
}

// Begin and update: the element's content into the state.
qvHRESULT Refresh(std::uint32_t element, bool counting) {
    // The look-up's reference is released once at the end, whichever branch ran. An element that
    // is neither a reading nor a candidate list changes nothing and still counts as success.
    qvTfUIElement* found = LookUp(element);
    if (!found) return QVTSF_E_INVALIDARG;
    if (qvTfReadingInformationUIElement* reading = found->AsReadingInformation()) {
        // Readings and candidates share the entries, count and selection, so a reading must not
        // overwrite a list that is showing.
        if (!TsfLayer().candidatesShowing) RefreshReading(*reading);
    } else if (qvTfCandidateListUIElement* list = found->AsCandidateList()) {
        // Only the begin call counts; an update of a list that is already open would otherwise
        // raise the count with no matching end.
        if (counting) ++TsfLayer().openCandidateLists;
        RefreshCandidates(*list);
    }
    found->Release();
    return QVTSF_S_OK;
}

}  // namespace

// ---- The sink -----------------------------------------------------------------------------------------------

qvHRESULT CTsfUiLessMode::CUIElementSink::QueryInterface(const qvGUID& iid, void** out) {
    // Each answer is cast to its own interface before it is stored, because the bases lie at
    // different addresses and a void pointer cannot be adjusted afterwards. A successful answer
    // carries a reference that the caller releases.
    if (!out) return QVTSF_E_INVALIDARG;
    *out = nullptr;
    if (iid == QVTSF_IID_IUnknown || iid == QVTSF_IID_ITfUIElementSink)
        *out = static_cast<qvITfUIElementSink*>(this);
    else if (iid == QVTSF_IID_ITfInputProcessorProfileActivationSink)
        *out = static_cast<qvITfInputProcessorProfileActivationSink*>(this);
    else if (iid == QVTSF_IID_ITfCompartmentEventSink)
        *out = static_cast<qvITfCompartmentEventSink*>(this);
    else
        return QVTSF_E_NOINTERFACE;
    AddRef();
    return QVTSF_S_OK;
}

std::uint32_t CTsfUiLessMode::CUIElementSink::AddRef() { return ++m_references; }

std::uint32_t CTsfUiLessMode::CUIElementSink::Release() {
    // The count is kept in a local because the member is gone once the object has deleted itself.
    const std::uint32_t left = --m_references;
    if (left == 0) delete this;
    return left;
}

qvHRESULT CTsfUiLessMode::CUIElementSink::BeginUIElement(std::uint32_t element, bool* show) {
    // The game draws every element itself.
    if (show) *show = false;
    return Refresh(element, true);
}

qvHRESULT CTsfUiLessMode::CUIElementSink::UpdateUIElement(std::uint32_t element) { return Refresh(element, false); }

qvHRESULT CTsfUiLessMode::CUIElementSink::EndUIElement(std::uint32_t element) {
    qvTfUIElement* found = LookUp(element);
    if (!found) return QVTSF_E_INVALIDARG;
    qvTextInputLayerState& layer = TsfLayer();
    if (found->AsReadingInformation()) {
        if (!layer.candidatesShowing) {
            qv_DebugPrintf("Setting Candidate Count to zero");
            TsfFields().candidateCount = 0;
        }
    } else if (found->AsCandidateList()) {
        // The count stops at zero, since a list opened while UI elements were not being watched
        // can end without having been counted. With two lists open, the first end leaves 1 and the
        // entries stay; the second closes the list.
        if (layer.openCandidateLists > 0) --layer.openCandidateLists;
        if (layer.openCandidateLists == 0) qv_TextInput_CloseCandidateList();
    }
    found->Release();
    return QVTSF_S_OK;
}

qvHRESULT CTsfUiLessMode::CUIElementSink::OnActivated(std::uint32_t profile_type, std::uint16_t language,
                                                       const qvGUID& clsid, const qvGUID& category,
                                                       const qvGUID& /*profile*/, qvWinHKL /*layout*/,
                                                       std::uint32_t flags) {
    qvTextInputLayerState& layer = TsfLayer();
    // This runs ahead of the filter below, so the base follows the class id of every notification,
    // including deactivations.
    layer.numberingBase = clsid == kQvZeroBasedTextService ? 0 : 1;
    if (!(category == QVTSF_GUID_TFCAT_TIP_KEYBOARD) || !(flags & QVTSF_IPSINK_FLAG_ACTIVE)) return QVTSF_S_OK;
    const bool inputProcessor = profile_type == QVTSF_PROFILETYPE_INPUTPROCESSOR;
    // Must be set before the state is read below, because the reading chooses its rule by this
    // flag.
    layer.chineseConversion = inputProcessor && language == kQvLangTraditionalChinese;
    if (inputProcessor)
        qv_TextInput_TsfReadImeState(true);
    else
        TsfFields().state = kQvTextInputOff;
    // Comes last, so that the language change works with the new numbering base and editor state.
    qv_TextInput_ChangeLanguage();
    return QVTSF_S_OK;
}

qvHRESULT CTsfUiLessMode::CUIElementSink::OnChange(const qvGUID& /*compartment*/) {
    // Only the values are read again; the advice that delivered this call is left in place.
    qv_TextInput_TsfReadImeState(false);
    return QVTSF_S_OK;
}

// ---- The mode's life ----------------------------------------------------------------------------------------

bool qv_TextInput_TsfStart() {
    qvTextInputLayerState& layer = TsfLayer();
    if (qvTsf_Failed(qvTsf_CreateThreadMgr(&layer.threadManager)) || !layer.threadManager) {
        layer.threadManager = nullptr;
        return false;
    }
    std::uint32_t client = 0;
    bool ready = !qvTsf_Failed(layer.threadManager->ActivateEx(&client, QVTSF_TMAE_UIELEMENTENABLEDONLY));
    if (ready) {
        // The sink is created holding one reference, which belongs to the layer until the stop
        // releases it.
        layer.sink = new CTsfUiLessMode::CUIElementSink();
        qvITfUIElementSink* elements = layer.sink;
        qvITfInputProcessorProfileActivationSink* activation = layer.sink;
        // The chain ends at the first failure. Cookies not reached are still invalid, so the stop
        // below withdraws only what was advised.
        ready = !qvTsf_Failed(layer.threadManager->AdviseSink(QVTSF_IID_ITfUIElementSink, elements, &layer.uiElementCookie)) &&
                !qvTsf_Failed(layer.threadManager->AdviseSink(QVTSF_IID_ITfInputProcessorProfileActivationSink,
                                                             activation, &layer.activationCookie)) &&
                AdviseCompartments();
    }
    if (!ready) qv_TextInput_TsfStop();
    return ready;
}

void qv_TextInput_TsfStop() {
    qvTextInputLayerState& layer = TsfLayer();
    // The advices go first, because withdrawing them needs the thread manager that is released
    // further down. Released pointers become null and cookies invalid, so stopping twice does no
    // harm.
    Unadvise(layer.uiElementCookie);
    Unadvise(layer.activationCookie);
    UnadviseCompartment(QVTSF_GUID_COMPARTMENT_KEYBOARD_OPENCLOSE, layer.openCloseCookie);
    UnadviseCompartment(QVTSF_GUID_COMPARTMENT_KEYBOARD_INPUTMODE_CONVERSION, layer.conversionCookie);
    if (layer.threadManager) layer.threadManager->Deactivate();
    ReleaseHeld(layer.threadManager);
    // This drops the layer's own reference; the sink is deleted only when no other holder is left.
    ReleaseHeld(layer.sink);
    layer.openCandidateLists = 0;
    TsfFields().uiLess = 0;
}

void qv_TextInput_WatchUiElements(bool watch) {
    qvTextInputLayerState& layer = TsfLayer();
    if (!layer.threadManager || !layer.sink) return;
    // The cookie itself is the watching flag. A successful start has already advised the sink, so
    // a first request to watch changes nothing.
    const bool watching = layer.uiElementCookie != QVTSF_INVALID_COOKIE;
    if (watch == watching) return;
    if (watch) {
        qvITfUIElementSink* elements = layer.sink;
        if (qvTsf_Failed(layer.threadManager->AdviseSink(QVTSF_IID_ITfUIElementSink, elements, &layer.uiElementCookie)))
            layer.uiElementCookie = QVTSF_INVALID_COOKIE;
    } else {
        Unadvise(layer.uiElementCookie);
    }
}

void qv_TextInput_TsfReadImeState(bool readvise) {
    qvTextInputLayerState& layer = TsfLayer();
    if (!layer.threadManager) return;
    qvTfVariant open = ValueOf(QVTSF_GUID_COMPARTMENT_KEYBOARD_OPENCLOSE);
    qvTfVariant conversion = ValueOf(QVTSF_GUID_COMPARTMENT_KEYBOARD_INPUTMODE_CONVERSION);
    // When the open-close compartment holds no integer, the previous state is kept.
    if (open.kind == qvTfVariant::Int32) {
        const bool isOpen = open.value != 0;
        // Under the Chinese rule a closed editor, or an open one with conversion value 0, reads as
        // alphanumeric and never as off. Otherwise the conversion value is ignored, and open or
        // closed gives native or off.
        if (layer.chineseConversion)
            TsfFields().state = isOpen && conversion.value != 0 ? kQvTextInputNative : kQvTextInputAlphanumeric;
        else
            TsfFields().state = isOpen ? kQvTextInputNative : kQvTextInputOff;
    }
    qvTsf_VariantClear(&open);
    qvTsf_VariantClear(&conversion);
    if (readvise) AdviseCompartments();
}

bool qv_TextInput_ActiveProfileIsIme() {
    // Asks the framework directly, so it does not need the mode to be started; a failed query
    // answers false.
    qvTfInputProcessorProfile profile;
    return !qvTsf_Failed(qvTsf_GetActiveProfile(QVTSF_GUID_TFCAT_TIP_KEYBOARD, &profile)) &&
           profile.profileType == QVTSF_PROFILETYPE_INPUTPROCESSOR;
}
