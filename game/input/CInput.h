// CInput: the game's table of input actions, its control mapping files, and the remapping operations of the
// control configuration screens.
//
// The table has 256 slots of action names: the 152 built-in ones (InputActionTable.h) and names added later,
// in the order they are first met (a mapping file's headers, or game code asking for an index by name). The
// name array is handed to the control wrapper as its action list, so an action's index here is its index in
// every control query; game code looks an index up once and then queries by index. Each slot has a label
// record: the tag of its localised label and the pages of the configuration screens it appears on.
//
// Input initialisation (InitialiseInput) builds the table afresh and loads the bindings from the mapping
// files: the player's custom keyboard mapping, or the shipped default, for all 16 slots; the mouse defaults
// on slots 0 and 1; and per slot the game-pad preset the slot's player profile chose. It runs at start-up and
// again whenever a profile is loaded, and discards unsaved changes.
//
// Construction turns the device table's automatic update off: the game runs the device update itself in its
// per-frame input step (Update). Destruction shuts the control wrapper down.
//
// The application object owns the one CInput. Main thread only.
#pragma once

#include "engine/input/qv_ControlBindings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class IInputProfiles;

class CInput {
public:
    static constexpr int kActionSlots = 256;
    static constexpr int kDeviceSlots = 16;
    static constexpr int kInputKinds = 6;
    // InitialiseInput's result when neither keyboard mapping can be opened.
    static constexpr int kNoKeyboardMapping = 20;

    // The mapping files, as given to the script reader (which also tries each with ".TXT").
    static constexpr const char* kDefaultKeyboardFile = "Data_Misc\\default_controls\\Controls_PC_Keyboard_Default";
    static constexpr const char* kCustomKeyboardFile = "Data_Misc\\custom_controls\\Controls_PC_Custom_Keyboard_Mapping";
    static constexpr const char* kDefaultMouseFile = "Data_Misc\\default_controls\\Controls_PC_Mouse_Default";
    static constexpr int kGamepadPresets = 3;
    static const char* const kGamepadPresetFiles[kGamepadPresets];

    struct LabelRecord {
        std::uint8_t pageA = 0;
        std::uint8_t pageB = 0;
        std::uint8_t pageC = 0;
        std::u16string label;  // the tag of a localised text; empty for added actions
    };
    enum Page { kPageA, kPageB, kPageC };

    CInput();
    ~CInput();
    CInput(const CInput&) = delete;
    CInput& operator=(const CInput&) = delete;

    // ---- The action table ----
    // Rebuilds the table from the built-in actions (added names are dropped).
    void Initialise();
    // The index of the first name equal to name (case-sensitive); an unknown name is added.
    int GetActionIndex(const std::string& name);
    // Stores a copy of the name in the next free slot and returns its index; 0 (INVALID) when all 256 are
    // taken, logged once per name.
    int AddAction(const std::string& name);
    // The localised text of the action's label; for an index outside 0-255 the unknown-control text.
    void GetActionLabel(int index, std::u16string& out) const;
    // Stores the label and the page flags of the action (page C cleared) and appends it to the pages set.
    void RegisterAction(int index, const char16_t* label, bool pageA, bool pageB);
    // The name in a slot (null when free).
    const char* GetActionName(int index) const;
    const char* const* GetActionNames() const { return m_names; }
    const LabelRecord* GetLabelRecord(int index) const;
    const std::vector<int>& GetPageList(Page page) const;
    int GetAddedCount() const { return m_addedCount; }

    // ---- Mapping files ----
    // Input initialisation: 0, or 20 when neither the custom nor the default keyboard mapping opens (the
    // table is then filled and the wrapper keeps what it had).
    int InitialiseInput();
    // Adds every section name of the file to the table; 0, also when the file cannot be opened.
    int RegisterFileActions(const char* path);
    // Game-pad preset 0-2 (A, B, C): its names join the table and its bindings are added to (removed from)
    // the slot. Another preset does nothing.
    void LoadGamepadPreset(int preset, int slot);
    void UnloadGamepadPreset(int preset, int slot);
    // The slot's keyboard bindings become the default keyboard file's.
    void ResetKeyboardToDefault(int slot);
    // Writes the slot's keyboard bindings to the custom mapping; true when written.
    bool SaveCustomKeyboardMapping(int slot);
    // The slot's "gamepad_configuration_index" (created as 0 when missing); -1 when the slot has no profile.
    int GetGamepadConfigurationIndex(int slot);
    void SetGamepadConfigurationIndex(int value, int slot);
    int GetActionCount() const;
    // Where the profiles come from (borrowed; null: no slot has a profile).
    void SetProfiles(IInputProfiles* profiles) { m_profiles = profiles; }

    // ---- Per-frame step and capture ----
    // The device update, then the capture step while capture is on. 0.
    int Update();
    void SetCaptureActive(bool on) { m_captureActive = on; }
    bool IsCaptureActive() const { return m_captureActive; }
    int GetCaptureCount() const { return static_cast<int>(m_captureKeys.size()); }
    const std::vector<std::int32_t>& GetCaptureKeys() const { return m_captureKeys; }
    void ClearCapture() { m_captureKeys.clear(); }
    void AppendCapture(std::int32_t code) { m_captureKeys.push_back(code); }
    void ReplaceLastCapture(std::int32_t code);
    // Takes the lowest key down (not a mouse button) when it differs from the last captured code: appended
    // while fewer than max are held, else it replaces the last one. 0.
    int CaptureStep(int max);
    // The lowest key code down, 0 when none.
    int GetFirstPressedKey() const;

    // ---- Remapping ----
    // Mode 0: the keyboard bindings, every key the unknown-key text; 1, 2: by key display name; 3: the pad
    // bindings by key name. One list of texts per binding is appended to out.
    void GetBindingDisplayNames(int mode, int action, int slot, const char* font,
                                std::vector<std::vector<std::u16string>>& out) const;
    void SwapKeyboardBindings(int a, int b, int slot);
    void ExchangeKeyboardBinding(int a, const qvControlCodes& codesA, int b, const qvControlCodes& codesB, int slot);
    // The first action of the list (other than action) with a keyboard binding equal to codes; -1.
    int FindConflictInList(const std::vector<int>& list, int action, const qvControlCodes& codes, int slot) const;
    // The one action on the action's pages that already uses codes; -1 when none; the action itself when
    // more than one page finds one (or the action has no label record, or codes is empty).
    int FindConflictingAction(int action, const qvControlCodes& codes, int slot) const;

    // ---- Devices of slots ----
    // The n-th connected XInput pad (from 1, in record order) leaves every slot's pads and joins the slot's.
    void AssignXInputPad(int kind, int slot, int n);
    void MoveDeviceToSlot(int kind, int slot, int device);
    void AddSlotDevice(int kind, int slot, int device);
    void RemoveSlotDevice(int kind, int slot, int device);
    // The device remembered for the slot and kind (none after input initialisation).
    void AddRememberedDevice(int kind, int slot);
    void RemoveRememberedDevice(int kind, int slot);
    std::int32_t GetRememberedDevice(int kind, int slot) const;

private:
    void ClearTable();
    void RegisterBuiltInActions();
    void ReplaceLanguageListeners();
    bool HasName(int index) const;

    std::vector<std::int32_t> m_captureKeys;
    bool m_captureActive = false;
    const char* m_names[kActionSlots] = {};
    std::unique_ptr<char[]> m_ownedNames[kActionSlots];  // copies of the added names
    // Each name's first index: a mapping file may name thousands of sections, each looked up here.
    std::unordered_map<std::string, int> m_indexOfName;
    std::vector<LabelRecord> m_labels;
    std::vector<int> m_pages[3];
    std::int32_t m_remembered[kDeviceSlots][kInputKinds];
    std::int32_t m_addedCount = 0;
    std::unordered_set<std::string> m_reportedFull;  // names already logged as not fitting
    IInputProfiles* m_profiles = nullptr;
};
