// qv_TextInputTsf: the text services' UI-less mode of text input.
//
// In this mode the editor's candidate lists and readings are not drawn by the system: the framework
// reports them as UI elements to the sink object below, which copies their content into the text-input
// state (candidate entries, selection, page, reading), for the game to draw. The same sink hears when the
// active keyboard profile changes and when the editor's open-close or conversion compartment changes, and
// keeps the editor's state current. qv_TextInputLayer starts and stops the mode and owns every state field
// written here; composition strings come through the input-method messages in this mode too.
//
// The sink is advised for profile activations and both compartments for the mode's whole life, and for
// UI elements only while text input is enabled. The open candidate-list elements are counted: the list
// closes when the last of them ends.
//
// Threads: main thread only (the framework calls the sink while messages are pumped).
#pragma once

#include "platform/imm/qvImm_TextServices.h"

#include <cstdint>

class CTsfUiLessMode {
public:
    // The framework's sink: UI elements, profile activation and compartment changes, over one reference
    // count (created with 1, deleted when it reaches 0).
    class CUIElementSink final : public qvITfUIElementSink,
                                 public qvITfInputProcessorProfileActivationSink,
                                 public qvITfCompartmentEventSink {
    public:
        CUIElementSink() = default;
        CUIElementSink(const CUIElementSink&) = delete;
        CUIElementSink& operator=(const CUIElementSink&) = delete;

        // IUnknown and ITfUIElementSink answer with the first interface, the other two with their own;
        // E_INVALIDARG for a null out, E_NOINTERFACE for anything else.
        qvHRESULT QueryInterface(const qvGUID& iid, void** out) override;
        std::uint32_t AddRef() override;
        std::uint32_t Release() override;

        // The framework is told not to show the element; a reading refreshes the reading (unless a
        // candidate list shows), a candidate list is counted open and refreshes the candidates.
        // E_INVALIDARG when the element is gone.
        qvHRESULT BeginUIElement(std::uint32_t element, bool* show) override;
        // The same refresh, without counting.
        qvHRESULT UpdateUIElement(std::uint32_t element) override;
        // A reading (unless a candidate list shows) empties the candidates; a candidate list is counted
        // closed, and the list closes with the last one.
        qvHRESULT EndUIElement(std::uint32_t element) override;
        // The numbering base from the profile's class; for the keyboard's active profile, the editor's
        // state and the language change.
        qvHRESULT OnActivated(std::uint32_t profile_type, std::uint16_t language, const qvGUID& clsid,
                              const qvGUID& category, const qvGUID& profile, qvWinHKL layout,
                              std::uint32_t flags) override;
        // The editor's state from the compartments.
        qvHRESULT OnChange(const qvGUID& compartment) override;

    private:
        ~CUIElementSink() = default;

        std::uint32_t m_references = 1;
    };
};

// Sets the mode up: the extended thread manager activated for UI elements only, the sink advised for
// UI elements, profile activations and both keyboard compartments. True when every step succeeded;
// otherwise what was made is released again.
bool qv_TextInput_TsfStart();
// Withdraws every advice, deactivates and releases the thread manager and releases the sink.
void qv_TextInput_TsfStop();
// Advises or withdraws the sink for UI elements, only when that changes anything.
void qv_TextInput_WatchUiElements(bool watch);
// The editor's state from the compartments; with readvise the compartment sinks are advised again.
void qv_TextInput_TsfReadImeState(bool readvise);
// The keyboard's active profile is an input processor (an editor, not a plain layout).
bool qv_TextInput_ActiveProfileIsIme();
