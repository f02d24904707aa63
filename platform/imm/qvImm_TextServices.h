// A headless stand-in for the text services framework in its UI-less mode: the thread manager with its
// sink source, the UI-element manager with candidate-list and reading-information elements, the
// keyboard's open-close and conversion compartments, and the active input profile.
//
// Sinks are the caller's objects, shaped as the framework's interfaces are (qvIUnknown with its reference
// count and QueryInterface, and the three sink interfaces below). Advising a sink asks it, through
// QueryInterface, for the interface named by the advice, and holds that reference until the advice is
// withdrawn; a sink that does not answer to the interface is refused. The framework's own objects (the
// thread manager, elements, compartments) are plain classes of this layer, reference counted like the
// caller's: created with one reference, deleted by the Release that takes the count to 0.
//
// Tests play the framework: they add elements and begin, update and end them (each call reaches every
// advised UI-element sink), change a compartment's value (every sink advised on that compartment hears of
// it) and activate a profile (every activation sink hears of it). The framework can be made unavailable
// (creating the thread manager fails), or made to refuse one step of a caller's set-up.
//
// Threads: main thread only (the framework calls its sinks on the thread that activated it); no lock.
#pragma once

#include "platform/win32/qvWin_Guid.h"
#include "platform/win32/qvWin_Keyboard.h"
#include "platform/win32/qvWin_Window.h"

#include <cstdint>
#include <string>
#include <vector>

using qvHRESULT = std::int32_t;
inline constexpr qvHRESULT QVTSF_S_OK = 0;
inline constexpr qvHRESULT QVTSF_S_FALSE = 1;
inline constexpr qvHRESULT QVTSF_E_NOINTERFACE = static_cast<qvHRESULT>(0x80004002u);
inline constexpr qvHRESULT QVTSF_E_FAIL = static_cast<qvHRESULT>(0x80004005u);
inline constexpr qvHRESULT QVTSF_E_INVALIDARG = static_cast<qvHRESULT>(0x80070057u);
constexpr bool qvTsf_Failed(qvHRESULT result) { return result < 0; }

inline constexpr std::uint32_t QVTSF_INVALID_COOKIE = 0xFFFFFFFFu;
// ActivateEx: the caller draws every UI element itself.
inline constexpr std::uint32_t QVTSF_TMAE_UIELEMENTENABLEDONLY = 0x00000004;
// Profile types and the activation flag.
inline constexpr std::uint32_t QVTSF_PROFILETYPE_INPUTPROCESSOR = 0x0001;
inline constexpr std::uint32_t QVTSF_PROFILETYPE_KEYBOARDLAYOUT = 0x0002;
inline constexpr std::uint32_t QVTSF_IPSINK_FLAG_ACTIVE = 0x0001;

// Interfaces.
extern const qvGUID QVTSF_IID_IUnknown;
extern const qvGUID QVTSF_IID_ITfUIElementSink;
extern const qvGUID QVTSF_IID_ITfInputProcessorProfileActivationSink;
extern const qvGUID QVTSF_IID_ITfCompartmentEventSink;
// The keyboard's compartments and its profile category.
extern const qvGUID QVTSF_GUID_COMPARTMENT_KEYBOARD_OPENCLOSE;
extern const qvGUID QVTSF_GUID_COMPARTMENT_KEYBOARD_INPUTMODE_CONVERSION;
extern const qvGUID QVTSF_GUID_TFCAT_TIP_KEYBOARD;

// ---- The caller's side: the interfaces of its sinks ----------------------------------------------------

class qvIUnknown {
public:
    // A reference to the interface iid in *out (with one more reference), E_NOINTERFACE, or E_INVALIDARG
    // for a null out.
    virtual qvHRESULT QueryInterface(const qvGUID& iid, void** out) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~qvIUnknown() = default;
};

class qvITfUIElementSink : public qvIUnknown {
public:
    // *show false: the caller draws the element itself.
    virtual qvHRESULT BeginUIElement(std::uint32_t element, bool* show) = 0;
    virtual qvHRESULT UpdateUIElement(std::uint32_t element) = 0;
    virtual qvHRESULT EndUIElement(std::uint32_t element) = 0;

protected:
    ~qvITfUIElementSink() = default;
};

class qvITfInputProcessorProfileActivationSink : public qvIUnknown {
public:
    virtual qvHRESULT OnActivated(std::uint32_t profile_type, std::uint16_t language, const qvGUID& clsid,
                                  const qvGUID& category, const qvGUID& profile, qvWinHKL layout,
                                  std::uint32_t flags) = 0;

protected:
    ~qvITfInputProcessorProfileActivationSink() = default;
};

class qvITfCompartmentEventSink : public qvIUnknown {
public:
    virtual qvHRESULT OnChange(const qvGUID& compartment) = 0;

protected:
    ~qvITfCompartmentEventSink() = default;
};

// ---- The framework's objects -----------------------------------------------------------------------------

// A compartment's value: empty, or a 32-bit integer.
struct qvTfVariant {
    enum Kind : std::uint16_t { Empty = 0, Int32 = 3 };
    Kind kind = Empty;
    std::int32_t value = 0;
};
void qvTsf_VariantClear(qvTfVariant* variant);

// The framework's objects are reference counted; this is their shared count.
class qvTfObject {
public:
    std::uint32_t AddRef() { return ++m_references; }
    std::uint32_t Release();

protected:
    qvTfObject() = default;
    virtual ~qvTfObject() = default;

private:
    std::uint32_t m_references = 1;
};

class qvTfCandidateListUIElement;
class qvTfReadingInformationUIElement;

// A UI element: either a candidate list or a reading.
class qvTfUIElement : public qvTfObject {
public:
    // The element as a candidate list or a reading, or null when it is not one (no reference is added).
    virtual qvTfCandidateListUIElement* AsCandidateList() { return nullptr; }
    virtual qvTfReadingInformationUIElement* AsReadingInformation() { return nullptr; }
};

class qvTfCandidateListUIElement : public qvTfUIElement {
public:
    qvTfCandidateListUIElement* AsCandidateList() override { return this; }
    qvHRESULT GetSelection(std::uint32_t* selection);
    qvHRESULT GetCount(std::uint32_t* count);
    qvHRESULT GetCurrentPage(std::uint32_t* page);
    // The first index of each page: with a null array, only *pages; else at most size entries and *pages.
    qvHRESULT GetPageIndex(std::uint32_t* index, std::uint32_t size, std::uint32_t* pages);
    // E_INVALIDARG for an index beyond the list.
    qvHRESULT GetString(std::uint32_t index, std::u16string* text);

    std::vector<std::u16string> candidates;
    std::uint32_t selection = 0;
    std::uint32_t currentPage = 0;
    std::vector<std::uint32_t> pageStarts;
};

class qvTfReadingInformationUIElement : public qvTfUIElement {
public:
    qvTfReadingInformationUIElement* AsReadingInformation() override { return this; }
    qvHRESULT GetUpdatedFlags(std::uint32_t* flags);
    qvHRESULT GetMaxReadingStringLength(std::uint32_t* length);
    qvHRESULT GetErrorIndex(std::uint32_t* index);
    qvHRESULT IsVerticalOrderPreferred(bool* vertical);
    qvHRESULT GetString(std::u16string* text);

    std::u16string reading;
    std::uint32_t updatedFlags = 0;
    std::uint32_t maxLength = 0;
    std::uint32_t errorIndex = 0;
    bool vertical = false;
};

// One of the keyboard's compartments, with its own sink source.
class qvTfCompartment : public qvTfObject {
public:
    explicit qvTfCompartment(const qvGUID& compartment) : id(compartment) {}
    ~qvTfCompartment() override = default;
    qvHRESULT GetValue(qvTfVariant* value);
    // The sink must answer to ITfCompartmentEventSink.
    qvHRESULT AdviseSink(const qvGUID& iid, qvIUnknown* sink, std::uint32_t* cookie);
    qvHRESULT UnadviseSink(std::uint32_t cookie);

    const qvGUID id;
};

// A thread manager: the plain one (focus association only) and the extended one (UI-less activation, sink
// source, UI-element and compartment managers) are the same object here.
class qvTfThreadMgr : public qvTfObject {
public:
    qvTfThreadMgr();
    ~qvTfThreadMgr() override;
    qvHRESULT ActivateEx(std::uint32_t* client_id, std::uint32_t flags);
    qvHRESULT Deactivate();
    // Detaches the window from the text services (no document manager); the window is recorded.
    qvHRESULT AssociateFocus(qvWinHWND window);
    // ITfSource: the sink must answer to the iid (ITfUIElementSink or ITfInputProcessorProfileActivationSink).
    qvHRESULT AdviseSink(const qvGUID& iid, qvIUnknown* sink, std::uint32_t* cookie);
    qvHRESULT UnadviseSink(std::uint32_t cookie);
    // ITfUIElementMgr: the element with one more reference; E_INVALIDARG when it is gone.
    qvHRESULT GetUIElement(std::uint32_t element, qvTfUIElement** out);
    // ITfCompartmentMgr: one of the two keyboard compartments, with one more reference.
    qvHRESULT GetCompartment(const qvGUID& compartment, qvTfCompartment** out);
};

// The active input profile of a category.
struct qvTfInputProcessorProfile {
    std::uint32_t profileType = 0;
    std::uint16_t language = 0;
    qvGUID clsid{};
    qvGUID category{};
    qvGUID profile{};
    qvWinHKL layout = 0;
    std::uint32_t flags = 0;
};

// TF_ThreadMgr: a new thread manager with one reference, or E_FAIL while the framework is unavailable.
qvHRESULT qvTsf_CreateThreadMgr(qvTfThreadMgr** out);
// TF_InputProcessorProfiles, GetActiveProfile: the active profile of the category; E_FAIL without one.
qvHRESULT qvTsf_GetActiveProfile(const qvGUID& category, qvTfInputProcessorProfile* out);

// ---- The simulated framework (tests) ---------------------------------------------------------------------

void qvTsf_SetAvailable(bool available);
// The caller's set-up steps that can be refused, one at a time.
enum class qvTsfStep { None, ActivateEx, AdviseUIElementSink, AdviseActivationSink, AdviseCompartmentSink };
void qvTsf_SetRefusedStep(qvTsfStep step);
// Adds an element (the framework keeps one reference): its id.
std::uint32_t qvTsf_AddCandidateList(const qvTfCandidateListUIElement& element);
std::uint32_t qvTsf_AddReadingInformation(const qvTfReadingInformationUIElement& element);
// The element as the framework holds it (to change it between updates); null when it is gone.
qvTfCandidateListUIElement* qvTsf_GetCandidateList(std::uint32_t element);
qvTfReadingInformationUIElement* qvTsf_GetReadingInformation(std::uint32_t element);
// The element goes: looking it up answers E_INVALIDARG from now on.
void qvTsf_RemoveElement(std::uint32_t element);
// Each advised UI-element sink hears the call; Begin answers whether every sink let the framework show it.
bool qvTsf_BeginUIElement(std::uint32_t element);
void qvTsf_UpdateUIElement(std::uint32_t element);
void qvTsf_EndUIElement(std::uint32_t element);
// Sets a compartment's value; the sinks advised on it hear of the change.
void qvTsf_SetCompartmentValue(const qvGUID& compartment, const qvTfVariant& value);
// Makes the profile the active one of its category and tells every activation sink.
void qvTsf_ActivateProfile(const qvTfInputProcessorProfile& profile);
// Sets the active profile without telling anyone (as it was before the caller started).
void qvTsf_SetActiveProfile(const qvTfInputProcessorProfile& profile);
// Looking on.
int qvTsf_GetLiveThreadManagers();
bool qvTsf_IsActivated();
std::uint32_t qvTsf_GetActivationFlags();
// Advices in force: on the thread managers for the iid, or on a compartment.
int qvTsf_GetAdvisedSinks(const qvGUID& iid);
int qvTsf_GetCompartmentSinks(const qvGUID& compartment);
qvWinHWND qvTsf_GetDetachedWindow();
// Available, nothing refused, no element, profile or value, nothing advised (the advised sinks are
// released). Thread managers still alive stay valid and counted.
void qvTsf_Reset();
