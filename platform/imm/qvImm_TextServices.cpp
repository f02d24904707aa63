/*
 * Simulates a text services framework from one process-wide state: UI elements, sink advices, two
 * keyboard compartments and the active profile. Callers create a thread manager, activate it, and
 * advise sinks on it or on a compartment; both ways end in the same advice list. Tests then raise
 * events, which take a copy of the matching advices, call each sink and give the references back.
 * Lifetimes rest on reference counts: the element map and each advice hold one reference, given
 * back on removal, withdrawal or reset.
 */
#include "platform/imm/qvImm_TextServices.h"

#include <map>

const qvGUID QVTSF_IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const qvGUID QVTSF_IID_ITfUIElementSink = {0xEA1EA136, 0x19DF, 0x11D7, {0xA6, 0xD2, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};
const qvGUID QVTSF_IID_ITfInputProcessorProfileActivationSink = {
    0x71C6E74E, 0x0F28, 0x11D8, {0xA8, 0x2A, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};
const qvGUID QVTSF_IID_ITfCompartmentEventSink = {
    0x743ABD5F, 0xF26D, 0x48DF, {0x8C, 0xC5, 0x23, 0x84, 0x92, 0x41, 0x9B, 0x64}};
const qvGUID QVTSF_GUID_COMPARTMENT_KEYBOARD_OPENCLOSE = {
    0x58273AAD, 0x01BB, 0x4164, {0x95, 0xC6, 0x75, 0x5B, 0xA0, 0xB5, 0x16, 0x2D}};
const qvGUID QVTSF_GUID_COMPARTMENT_KEYBOARD_INPUTMODE_CONVERSION = {
    0xCCF05DD8, 0x4A87, 0x11D7, {0xA6, 0xE2, 0x00, 0x06, 0x5B, 0x84, 0x43, 0x5C}};
const qvGUID QVTSF_GUID_TFCAT_TIP_KEYBOARD = {0x34745C63, 0xB2F0, 0x4784, {0x8B, 0x67, 0x5E, 0x12, 0xC8, 0x70, 0x1A, 0x31}};

namespace {

// One advice in force: the interface the sink answered with, held with one reference.
struct Advice {
    // Manager and compartment advices draw from one number series, so no two advices made between
    // resets share a cookie.
    std::uint32_t cookie;
    qvGUID iid;
    qvIUnknown* sink;            // the answered interface, through its IUnknown part
    // Keeps the two kinds apart: a cookie got from the manager cannot be withdrawn through a
    // compartment, nor the other way round.
    bool onCompartment;
    qvGUID compartment;          // for an advice on a compartment
};

struct Framework {
    bool available = true;
    // The one step that is made to fail; setting another replaces it.
    qvTsfStep refused = qvTsfStep::None;
    std::map<std::uint32_t, qvTfUIElement*> elements;  // one reference each
    // Ids start at 1 and are not given out again after a removal; only a reset starts them over.
    std::uint32_t nextElement = 1;
    std::vector<Advice> advices;
    std::uint32_t nextCookie = 1;
    // The compartments' values live here and not in the compartment objects, so a reset clears
    // them although those objects stay.
    qvTfVariant openClose;
    qvTfVariant conversion;
    bool hasProfile = false;
    qvTfInputProcessorProfile profile;
    // Counted by the manager's constructor and destructor, and carried over a reset.
    int liveManagers = 0;
    bool activated = false;
    std::uint32_t activationFlags = 0;
    qvWinHWND detached = nullptr;
};

Framework& TheFramework() {
    static Framework framework;
    return framework;
}

// The two compartments live as long as the process (the framework's own reference is never given
// back); the framework hands out references to them.
qvTfCompartment& CompartmentOf(const qvGUID& id) {
    // Being static, these must never reach a count of 0, where Release would delete them. A caller
    // may therefore give back only references it was handed.
    static qvTfCompartment openClose(QVTSF_GUID_COMPARTMENT_KEYBOARD_OPENCLOSE);
    static qvTfCompartment conversion(QVTSF_GUID_COMPARTMENT_KEYBOARD_INPUTMODE_CONVERSION);
    // Any id other than open/close lands on the conversion compartment, so check with
    // IsKeyboardCompartment first.
    return id == QVTSF_GUID_COMPARTMENT_KEYBOARD_OPENCLOSE ? openClose : conversion;
}

bool IsKeyboardCompartment(const qvGUID& id) {
    return id == QVTSF_GUID_COMPARTMENT_KEYBOARD_OPENCLOSE || id == QVTSF_GUID_COMPARTMENT_KEYBOARD_INPUTMODE_CONVERSION;
}

// Hands out the stored value itself, to read or overwrite. It has the same fallback to conversion
// as CompartmentOf.
qvTfVariant& ValueOf(const qvGUID& id) {
    Framework& framework = TheFramework();
    return id == QVTSF_GUID_COMPARTMENT_KEYBOARD_OPENCLOSE ? framework.openClose : framework.conversion;
}

qvHRESULT Advise(const qvGUID& iid, qvIUnknown* sink, std::uint32_t* cookie, bool on_compartment,
                 const qvGUID& compartment) {
    // Once past this check the cookie is set invalid, so each later failure leaves the caller with
    // a cookie that names no advice.
    if (!sink || !cookie) return QVTSF_E_INVALIDARG;
    *cookie = QVTSF_INVALID_COOKIE;
    Framework& framework = TheFramework();
    // The last choice needs no test of its own: the manager's AdviseSink lets through only the
    // element and activation interfaces.
    const qvTsfStep step = on_compartment                            ? qvTsfStep::AdviseCompartmentSink
                           : iid == QVTSF_IID_ITfUIElementSink       ? qvTsfStep::AdviseUIElementSink
                                                                     : qvTsfStep::AdviseActivationSink;
    // Refused before the sink is asked for its interface, so there is no reference to give back.
    if (framework.refused == step) return QVTSF_E_FAIL;
    void* answered = nullptr;
    // By the COM rule a successful query hands over a reference. The advice keeps that one, which
    // is why no AddRef follows and Unadvise releases once.
    if (qvTsf_Failed(sink->QueryInterface(iid, &answered)) || !answered) return QVTSF_E_NOINTERFACE;
    // Each sink interface starts with the IUnknown part, so the answer may be held through it.
    qvIUnknown* held = nullptr;
    // A void pointer may only be cast back to the type it was made from, so it first becomes the
    // interface asked for and then converts to its IUnknown part.
    if (iid == QVTSF_IID_ITfUIElementSink)
        held = static_cast<qvITfUIElementSink*>(answered);
    else if (iid == QVTSF_IID_ITfInputProcessorProfileActivationSink)
        held = static_cast<qvITfInputProcessorProfileActivationSink*>(answered);
    else if (iid == QVTSF_IID_ITfCompartmentEventSink)
        held = static_cast<qvITfCompartmentEventSink*>(answered);
    else
        held = static_cast<qvIUnknown*>(answered);
    *cookie = framework.nextCookie++;
    framework.advices.push_back({*cookie, iid, held, on_compartment, compartment});
    return QVTSF_S_OK;
}

qvHRESULT Unadvise(std::uint32_t cookie, bool on_compartment, const qvGUID& compartment) {
    Framework& framework = TheFramework();
    for (auto it = framework.advices.begin(); it != framework.advices.end(); ++it) {
        // The cookie alone is not enough: the kind must match as well, and for a compartment also
        // its id.
        if (it->cookie != cookie || it->onCompartment != on_compartment) continue;
        if (on_compartment && !(it->compartment == compartment)) continue;
        qvIUnknown* sink = it->sink;
        // The entry goes before the release, because Release may destroy the sink and run code
        // that comes back to this list. The pointer was copied out since the entry no longer
        // exists by then.
        framework.advices.erase(it);
        sink->Release();
        return QVTSF_S_OK;
    }
    return QVTSF_E_INVALIDARG;
}

// The advices of an interface, copied: a sink may withdraw its advice while it is called. Each sink is
// kept alive for the call.
std::vector<Advice> AdvicesOf(const qvGUID& iid, bool on_compartment, const qvGUID& compartment) {
    std::vector<Advice> found;
    for (const Advice& advice : TheFramework().advices) {
        if (!(advice.iid == iid) || advice.onCompartment != on_compartment) continue;
        if (on_compartment && !(advice.compartment == compartment)) continue;
        // The copy fixes who is called in this round: a sink advised during it waits for the next
        // event, and one withdrawn during it may still be called.
        found.push_back(advice);
        // Given back by ReleaseAll, so each list made here must be passed to it once, after the
        // last call.
        advice.sink->AddRef();
    }
    return found;
}

void ReleaseAll(const std::vector<Advice>& advices) {
    for (const Advice& advice : advices) advice.sink->Release();
}

// Stores a heap copy that the map owns. Later changes to the argument do not reach it; a test
// changes the stored element through the pointer from qvTsf_GetCandidateList or
// qvTsf_GetReadingInformation.
template <class T>
std::uint32_t AddElement(const T& element) {
    Framework& framework = TheFramework();
    const std::uint32_t id = framework.nextElement++;
    framework.elements[id] = new T(element);
    return id;
}

}  // namespace

void qvTsf_VariantClear(qvTfVariant* variant) {
    if (variant) *variant = qvTfVariant();
}

std::uint32_t qvTfObject::Release() {
    // The count is kept in a local because the object, and its member with it, may be gone by the
    // time it is returned.
    const std::uint32_t left = --m_references;
    if (left == 0) delete this;
    return left;
}

// ---- Elements ------------------------------------------------------------------------------------------------

qvHRESULT qvTfCandidateListUIElement::GetSelection(std::uint32_t* out) {
    if (!out) return QVTSF_E_INVALIDARG;
    *out = selection;
    return QVTSF_S_OK;
}

qvHRESULT qvTfCandidateListUIElement::GetCount(std::uint32_t* out) {
    if (!out) return QVTSF_E_INVALIDARG;
    *out = static_cast<std::uint32_t>(candidates.size());
    return QVTSF_S_OK;
}

qvHRESULT qvTfCandidateListUIElement::GetCurrentPage(std::uint32_t* out) {
    if (!out) return QVTSF_E_INVALIDARG;
    *out = currentPage;
    return QVTSF_S_OK;
}

// Meant for two calls: first with a null index to learn the number of pages, then with an array of
// that size.
qvHRESULT qvTfCandidateListUIElement::GetPageIndex(std::uint32_t* index, std::uint32_t size, std::uint32_t* pages) {
    if (!pages) return QVTSF_E_INVALIDARG;
    *pages = static_cast<std::uint32_t>(pageStarts.size());
    if (!index) return QVTSF_S_OK;
    // Bounded by both the array and the pages: starts 0, 9, 18 with a size of 2 write 0 and 9,
    // while the page count still says 3.
    for (std::uint32_t i = 0; i < size && i < pageStarts.size(); ++i) index[i] = pageStarts[i];
    return QVTSF_S_OK;
}

qvHRESULT qvTfCandidateListUIElement::GetString(std::uint32_t index, std::u16string* text) {
    // The range test also covers an empty list, where even index 0 is refused. The text is left as
    // it was on failure.
    if (!text || index >= candidates.size()) return QVTSF_E_INVALIDARG;
    *text = candidates[index];
    return QVTSF_S_OK;
}

// Reading does not clear the flags; they stay until the test changes the element.
qvHRESULT qvTfReadingInformationUIElement::GetUpdatedFlags(std::uint32_t* out) {
    if (!out) return QVTSF_E_INVALIDARG;
    *out = updatedFlags;
    return QVTSF_S_OK;
}

qvHRESULT qvTfReadingInformationUIElement::GetMaxReadingStringLength(std::uint32_t* out) {
    if (!out) return QVTSF_E_INVALIDARG;
    *out = maxLength;
    return QVTSF_S_OK;
}

qvHRESULT qvTfReadingInformationUIElement::GetErrorIndex(std::uint32_t* out) {
    if (!out) return QVTSF_E_INVALIDARG;
    *out = errorIndex;
    return QVTSF_S_OK;
}

qvHRESULT qvTfReadingInformationUIElement::IsVerticalOrderPreferred(bool* out) {
    if (!out) return QVTSF_E_INVALIDARG;
    *out = vertical;
    return QVTSF_S_OK;
}

qvHRESULT qvTfReadingInformationUIElement::GetString(std::u16string* text) {
    if (!text) return QVTSF_E_INVALIDARG;
    *text = reading;
    return QVTSF_S_OK;
}

// ---- Compartments -----------------------------------------------------------------------------------------------

qvHRESULT qvTfCompartment::GetValue(qvTfVariant* value) {
    // Answers a copy taken now; a later change has to be read again, usually from OnChange.
    if (!value) return QVTSF_E_INVALIDARG;
    *value = ValueOf(id);
    return QVTSF_S_OK;
}

qvHRESULT qvTfCompartment::AdviseSink(const qvGUID& iid, qvIUnknown* sink, std::uint32_t* cookie) {
    if (!(iid == QVTSF_IID_ITfCompartmentEventSink)) return QVTSF_E_INVALIDARG;
    // Passes its own id along, so the sink hears of changes to this compartment only.
    return Advise(iid, sink, cookie, true, id);
}

// A cookie from the other compartment finds no match here and is answered with an invalid-argument
// error.
qvHRESULT qvTfCompartment::UnadviseSink(std::uint32_t cookie) { return Unadvise(cookie, true, id); }

// ---- The thread manager -------------------------------------------------------------------------------------------

qvTfThreadMgr::qvTfThreadMgr() { ++TheFramework().liveManagers; }
// Runs when the last reference is released, so a live count above 0 shows a manager that someone
// still holds.
qvTfThreadMgr::~qvTfThreadMgr() { --TheFramework().liveManagers; }

qvHRESULT qvTfThreadMgr::ActivateEx(std::uint32_t* client_id, std::uint32_t flags) {
    Framework& framework = TheFramework();
    // A refusal comes before any change: the activation state, the flags and the caller's id stay
    // as they were.
    if (framework.refused == qvTsfStep::ActivateEx) return QVTSF_E_FAIL;
    framework.activated = true;
    framework.activationFlags = flags;
    if (client_id) *client_id = 1;
    return QVTSF_S_OK;
}

// Succeeds even if nothing was activated, and keeps the last activation flags readable for tests.
qvHRESULT qvTfThreadMgr::Deactivate() {
    TheFramework().activated = false;
    return QVTSF_S_OK;
}

qvHRESULT qvTfThreadMgr::AssociateFocus(qvWinHWND window) {
    TheFramework().detached = window;
    return QVTSF_S_OK;
}

qvHRESULT qvTfThreadMgr::AdviseSink(const qvGUID& iid, qvIUnknown* sink, std::uint32_t* cookie) {
    // Compartment sinks are turned away here; they are advised on the compartment itself.
    if (!(iid == QVTSF_IID_ITfUIElementSink) && !(iid == QVTSF_IID_ITfInputProcessorProfileActivationSink)) {
        if (cookie) *cookie = QVTSF_INVALID_COOKIE;
        return QVTSF_E_INVALIDARG;
    }
    // The compartment argument only fills the parameter: with the flag false it is never compared.
    return Advise(iid, sink, cookie, false, qvGUID{});
}

qvHRESULT qvTfThreadMgr::UnadviseSink(std::uint32_t cookie) { return Unadvise(cookie, false, qvGUID{}); }

qvHRESULT qvTfThreadMgr::GetUIElement(std::uint32_t element, qvTfUIElement** out) {
    if (!out) return QVTSF_E_INVALIDARG;
    *out = nullptr;
    const Framework& framework = TheFramework();
    const auto it = framework.elements.find(element);
    if (it == framework.elements.end()) return QVTSF_E_INVALIDARG;
    // The caller gets its own reference and must release it. With it the element outlives its
    // removal from the map.
    it->second->AddRef();
    *out = it->second;
    return QVTSF_S_OK;
}

qvHRESULT qvTfThreadMgr::GetCompartment(const qvGUID& compartment, qvTfCompartment** out) {
    if (!out) return QVTSF_E_INVALIDARG;
    *out = nullptr;
    // Must come before the look-up below, which would answer an unknown id with the conversion
    // compartment.
    if (!IsKeyboardCompartment(compartment)) return QVTSF_E_INVALIDARG;
    qvTfCompartment& found = CompartmentOf(compartment);
    found.AddRef();
    *out = &found;
    return QVTSF_S_OK;
}

qvHRESULT qvTsf_CreateThreadMgr(qvTfThreadMgr** out) {
    if (!out) return QVTSF_E_INVALIDARG;
    *out = nullptr;
    // Availability is asked only here, so managers created earlier go on working after it is
    // switched off.
    if (!TheFramework().available) return QVTSF_E_FAIL;
    *out = new qvTfThreadMgr();
    return QVTSF_S_OK;
}

qvHRESULT qvTsf_GetActiveProfile(const qvGUID& category, qvTfInputProcessorProfile* out) {
    const Framework& framework = TheFramework();
    // A null out, no profile and a profile of another category all give the same failure, with the
    // output untouched.
    if (!out || !framework.hasProfile || !(framework.profile.category == category)) return QVTSF_E_FAIL;
    *out = framework.profile;
    return QVTSF_S_OK;
}

// ---- The simulated framework -----------------------------------------------------------------------------------

void qvTsf_SetAvailable(bool available) { TheFramework().available = available; }
void qvTsf_SetRefusedStep(qvTsfStep step) { TheFramework().refused = step; }

// Only stores the element and answers its id; sinks hear of it when the test calls
// qvTsf_BeginUIElement with that id.
std::uint32_t qvTsf_AddCandidateList(const qvTfCandidateListUIElement& element) { return AddElement(element); }
std::uint32_t qvTsf_AddReadingInformation(const qvTfReadingInformationUIElement& element) { return AddElement(element); }

// Adds no reference, unlike GetUIElement: the pointer is borrowed and must not be released, nor
// used after the element is removed.
qvTfCandidateListUIElement* qvTsf_GetCandidateList(std::uint32_t element) {
    const auto it = TheFramework().elements.find(element);
    return it == TheFramework().elements.end() ? nullptr : it->second->AsCandidateList();
}

qvTfReadingInformationUIElement* qvTsf_GetReadingInformation(std::uint32_t element) {
    const auto it = TheFramework().elements.find(element);
    return it == TheFramework().elements.end() ? nullptr : it->second->AsReadingInformation();
}

void qvTsf_RemoveElement(std::uint32_t element) {
    Framework& framework = TheFramework();
    const auto it = framework.elements.find(element);
    if (it == framework.elements.end()) return;
    qvTfUIElement* gone = it->second;
    // Taken out of the map first, so that the map never holds a pointer to a deleted element. The
    // object itself stays while a caller still has a reference.
    framework.elements.erase(it);
    gone->Release();
}

// True only if no sink asks for the element to be hidden: answers of true and false give false,
// and with no sinks it stays true. The id is passed on without being looked up.
bool qvTsf_BeginUIElement(std::uint32_t element) {
    bool shown = true;
    const std::vector<Advice> sinks = AdvicesOf(QVTSF_IID_ITfUIElementSink, false, qvGUID{});
    for (const Advice& advice : sinks) {
        // Starts as true for each sink, so one that does not write an answer counts as agreeing.
        bool show = true;
        // The downcast is valid because Advise stored this very interface under the iid that
        // AdvicesOf selected by.
        static_cast<qvITfUIElementSink*>(advice.sink)->BeginUIElement(element, &show);
        shown = shown && show;
    }
    ReleaseAll(sinks);
    return shown;
}

void qvTsf_UpdateUIElement(std::uint32_t element) {
    const std::vector<Advice> sinks = AdvicesOf(QVTSF_IID_ITfUIElementSink, false, qvGUID{});
    for (const Advice& advice : sinks) static_cast<qvITfUIElementSink*>(advice.sink)->UpdateUIElement(element);
    ReleaseAll(sinks);
}

// Tells the sinks only. The element stays in the map, so they can still fetch it, until
// qvTsf_RemoveElement takes it out.
void qvTsf_EndUIElement(std::uint32_t element) {
    const std::vector<Advice> sinks = AdvicesOf(QVTSF_IID_ITfUIElementSink, false, qvGUID{});
    for (const Advice& advice : sinks) static_cast<qvITfUIElementSink*>(advice.sink)->EndUIElement(element);
    ReleaseAll(sinks);
}

void qvTsf_SetCompartmentValue(const qvGUID& compartment, const qvTfVariant& value) {
    if (!IsKeyboardCompartment(compartment)) return;
    // Stored before the sinks are told, since OnChange carries only the id and a sink that calls
    // GetValue must find the new value. Setting an equal value notifies as well.
    ValueOf(compartment) = value;
    const std::vector<Advice> sinks = AdvicesOf(QVTSF_IID_ITfCompartmentEventSink, true, compartment);
    for (const Advice& advice : sinks) static_cast<qvITfCompartmentEventSink*>(advice.sink)->OnChange(compartment);
    ReleaseAll(sinks);
}

void qvTsf_ActivateProfile(const qvTfInputProcessorProfile& profile) {
    // Set first, so that a sink asking for the active profile during OnActivated gets this one.
    qvTsf_SetActiveProfile(profile);
    const std::vector<Advice> sinks = AdvicesOf(QVTSF_IID_ITfInputProcessorProfileActivationSink, false, qvGUID{});
    for (const Advice& advice : sinks) {
        static_cast<qvITfInputProcessorProfileActivationSink*>(advice.sink)
            ->OnActivated(profile.profileType, profile.language, profile.clsid, profile.category, profile.profile,
                          profile.layout, profile.flags);
    }
    ReleaseAll(sinks);
}

// Changes the profile without telling the sinks, as for one that was active before the caller
// began to listen.
void qvTsf_SetActiveProfile(const qvTfInputProcessorProfile& profile) {
    TheFramework().profile = profile;
    TheFramework().hasProfile = true;
}

int qvTsf_GetLiveThreadManagers() { return TheFramework().liveManagers; }
bool qvTsf_IsActivated() { return TheFramework().activated; }
std::uint32_t qvTsf_GetActivationFlags() { return TheFramework().activationFlags; }

int qvTsf_GetAdvisedSinks(const qvGUID& iid) {
    int count = 0;
    // Each comparison adds 0 or 1. Advices on compartments are left out, as
    // qvTsf_GetCompartmentSinks counts those.
    for (const Advice& advice : TheFramework().advices) count += !advice.onCompartment && advice.iid == iid;
    return count;
}

int qvTsf_GetCompartmentSinks(const qvGUID& compartment) {
    int count = 0;
    for (const Advice& advice : TheFramework().advices) count += advice.onCompartment && advice.compartment == compartment;
    return count;
}

qvWinHWND qvTsf_GetDetachedWindow() { return TheFramework().detached; }

void qvTsf_Reset() {
    Framework& framework = TheFramework();
    for (auto& [id, element] : framework.elements) element->Release();
    // Moved out so the sinks can be released after the state is fresh: a sink whose destructor
    // calls back here then finds an empty list, not one being walked.
    const std::vector<Advice> advices = std::move(framework.advices);
    // Managers held by callers survive a reset and will still count themselves down. With one
    // alive the count later goes from 1 to 0; had it been zeroed, it would end at -1.
    const int live = framework.liveManagers;
    framework = Framework();
    framework.liveManagers = live;
    for (const Advice& advice : advices) advice.sink->Release();
}
