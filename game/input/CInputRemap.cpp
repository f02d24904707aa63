// The per-frame input step, key capture for a new binding, and the remapping operations of the control
// configuration screens.
#include "game/input/CInput.h"

#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/font/qv_FontGlyphs.h"
#include "engine/input/qv_ControlSlots.h"
#include "engine/input/qv_ControlState.h"
#include "engine/input/qv_InputDevice.h"
#include "engine/input/qv_InputTable.h"
#include "engine/input/qv_KeyNames.h"
#include "engine/input/qv_KeyboardQueries.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/system/text/qv_StringConvert.h"
#include "game/core/CGameUI.h"

namespace {

// Mouse buttons (left, right, middle, wheel up and down, double click) share the keyboard's codes but
// never make a keyboard binding.
constexpr int kFirstMouseButtonCode = 240;
constexpr int kLastMouseButtonCode = 245;
// GetBindingDisplayNames' modes.
constexpr int kDisplayUnknownKeys = 0;
constexpr int kDisplayPadNames = 3;
constexpr const char* kUnknownKeyLabel = "UI_FE_KEY_UNKNOWN_KEY_UCASE";

// Gives an empty string while no string table exists, so a caller can still end up with an empty
// text.
std::u16string Localised(const char* tag) {
    QV::StringTable* table = QV::StringTable::GetInstance();
    return table ? table->GetStringFromLocTag(tag) : std::u16string();
}

}  // namespace

// ---- Per-frame step and capture ----------------------------------------------------------------------------

int CInput::Update() {
    // The device update comes first, so that the capture step below works on this frame's keys
    // rather than the previous frame's.
    qv_Input_Update();
    // While the menus take the mouse as their pointer, the slot that follows the mouse takes it as its last
    // device, so that its control scheme follows the mouse.
    const int slot = qv_Control_FindSlotWithDevice1(kQvControlMouseAxis);
    // The search may come back without a valid slot, so the slot is checked before its mouse is
    // asked for; -1 then skips the next step.
    const int mouse = qv_Control_IsSlot(slot) ? qv_Control_GetSlotMouseDevice(slot) : -1;
    if (mouse >= 0 && GameUI_GetInputSourceType() == kGameUIMouseInputMode) qv_Control_SetSlotLastDevice(slot, mouse);
    // With a limit of 1 the newest key replaces the earlier one: pressing 30 gives {30}, holding
    // it changes nothing, and releasing it and pressing 31 gives {31}.
    if (m_captureActive) CaptureStep(1);
    return 0;
}

void CInput::ReplaceLastCapture(std::int32_t code) {
    // back() on an empty vector is undefined, so an empty list gains the code instead.
    if (m_captureKeys.empty()) m_captureKeys.push_back(code);
    else m_captureKeys.back() = code;
}

int CInput::CaptureStep(int max) {
    const int code = GetFirstPressedKey();
    // Only the lowest code down is looked at. If that is a mouse button, nothing is captured in
    // this step.
    if (code == 0 || (code >= kFirstMouseButtonCode && code <= kLastMouseButtonCode)) return 0;
    // A held key is reported on every step; comparing it with the last entry keeps it from filling
    // the list.
    if (!m_captureKeys.empty() && m_captureKeys.back() == code) return 0;
    if (static_cast<int>(m_captureKeys.size()) < max) m_captureKeys.push_back(code);
    else ReplaceLastCapture(code);
    return 0;
}

int CInput::GetFirstPressedKey() const { return qv_Input_GetFirstKeyDown(); }

// ---- Display names ----------------------------------------------------------------------------------------

void CInput::GetBindingDisplayNames(int mode, int action, int slot, const char* fontName,
                                    std::vector<std::vector<std::u16string>>& out) const {
    std::vector<qvControlCodes> bindings;
    // Modes below 3 read the keyboard and mode 3 the pad. A higher mode returns with out
    // untouched.
    if (mode < kDisplayPadNames) qv_Control_GetKeyboardBindings(action, slot, &bindings);
    else if (mode == kDisplayPadNames) qv_Control_GetPadBindings(action, slot, &bindings);
    else return;

    // A name the font cannot show is replaced by the fixed English name, which every font can.
    const qvFont* font = qv_Font_FindByName(fontName);
    for (const qvControlCodes& codes : bindings) {
        std::vector<std::u16string> texts;
        for (std::int32_t code : codes) {
            std::u16string text;
            // Mode 0 matches neither branch, so its text stays empty and takes the unknown-key
            // label further down.
            if (mode == kDisplayPadNames) text = qv_CStrToWString(qv_Control_GetKeyNameByCode(code));
            else if (mode != kDisplayUnknownKeys) text = qv_Control_GetKeyDisplayName(code);
            // When the font is not found, every name that is not empty counts as not displayable
            // and goes to the fixed name.
            if (!text.empty() && !(font && qv_Font_HasGlyphs(font, text.c_str()))) {
                const char16_t* fixed = qv_Control_GetKeyFixedName(code);
                text = fixed && *fixed ? std::u16string(fixed) : std::u16string();
            }
            // The last fallback, reached in mode 0, for a code without a name, and when the fixed
            // name is null or empty. This text is not tested against the font.
            if (text.empty()) text = Localised(kUnknownKeyLabel);
            texts.push_back(std::move(text));
        }
        // One list per binding and one text per code, in the order of the bindings. out is
        // appended to, not cleared, so a caller reusing it must empty it first.
        out.push_back(std::move(texts));
    }
}

// ---- Swaps and conflicts -------------------------------------------------------------------------------------

void CInput::SwapKeyboardBindings(int a, int b, int slot) {
    // With a equal to b the same bindings would be read twice and then added twice to one action.
    if (a == b || slot >= kDeviceSlots) return;
    std::vector<qvControlCodes> ofA;
    std::vector<qvControlCodes> ofB;
    // Both sets are copied before either is cleared, since clearing would lose what has to be
    // handed over. If a has {17} and {30} and b has {31}, a ends with {31} and b with {17} and
    // {30}.
    qv_Control_GetKeyboardBindings(a, slot, &ofA);
    qv_Control_GetKeyboardBindings(b, slot, &ofB);
    qv_Control_ClearKeyboardBindings(a, slot);
    qv_Control_ClearKeyboardBindings(b, slot);
    for (const qvControlCodes& codes : ofA) qv_Control_AddKeyboardBinding(b, codes, slot);
    for (const qvControlCodes& codes : ofB) qv_Control_AddKeyboardBinding(a, codes, slot);
}

void CInput::ExchangeKeyboardBinding(int a, const qvControlCodes& codesA, int b, const qvControlCodes& codesB, int slot) {
    // An empty combination is no binding to exchange, and equal actions or equal combinations
    // leave nothing to change.
    if (codesA.empty() || codesB.empty() || a == b || codesA == codesB || slot >= kDeviceSlots) return;
    // Both old bindings go before the new ones are added, so the two actions do not share a
    // combination in between. Other bindings of a and b are left alone, unlike in
    // SwapKeyboardBindings.
    qv_Control_RemoveKeyboardBinding(a, codesA, slot);
    qv_Control_RemoveKeyboardBinding(b, codesB, slot);
    qv_Control_AddKeyboardBinding(a, codesB, slot);
    qv_Control_AddKeyboardBinding(b, codesA, slot);
}

int CInput::FindConflictInList(const std::vector<int>& list, int action, const qvControlCodes& codes, int slot) const {
    for (int member : list) {
        // The action's own bindings do not count as a conflict, so giving it a combination it
        // already has is not reported here.
        if (member == action) continue;
        std::vector<qvControlCodes> bindings;
        qv_Control_GetKeyboardBindings(member, slot, &bindings);
        for (const qvControlCodes& binding : bindings) {
            // The whole combination must be equal; sharing a single key with codes is not enough.
            // The order of the list decides which member is returned if several match.
            if (binding == codes) return member;
        }
    }
    return -1;
}

int CInput::FindConflictingAction(int action, const qvControlCodes& codes, int slot) const {
    const LabelRecord* record = GetLabelRecord(action);
    // Returning the action itself means no single other action can be named, which callers must
    // tell apart from -1, meaning the combination is free.
    if (!record || codes.empty()) return action;
    int found = -1;
    int finds = 0;
    // Ordered like the Page enum, so one index selects both the flag and the matching page list.
    const std::uint8_t flags[3] = {record->pageA, record->pageB, record->pageC};
    for (int page = kPageA; page <= kPageC; ++page) {
        if (!flags[page]) continue;
        const int conflict = FindConflictInList(m_pages[page], action, codes, slot);
        if (conflict < 0) continue;
        found = conflict;
        ++finds;
    }
    // Finds are counted per page, not per distinct action. If page A finds 7 and page B finds 90,
    // or both find 7, finds is 2 and the action itself is returned; a find on one page only
    // returns that member.
    if (finds > 1) return action;
    return found;
}

// ---- Devices of slots -------------------------------------------------------------------------------------------

void CInput::AssignXInputPad(int kind, int slot, int n) {
    if (kind != kQvControlPad) return;
    int seen = 0;
    for (int device = 0; device < kQvInputRecords; ++device) {
        const QV::InputDeviceRecord* record = qv_Input_GetRecord(device);
        if (!record || !(record->flags & kQvInputFlagActive) || record->kind != IDT_XINPUT) continue;
        // Only active XInput records are counted, from 1. With such pads in records 2 and 5, n = 2
        // picks device 5; an n of 0 or beyond the number of pads changes nothing.
        if (++seen != n) continue;
        // Taken from every slot first, so the pad ends up on one slot at most. With an invalid
        // target slot it stays unassigned.
        for (int s = 0; s < kDeviceSlots; ++s) qv_Control_RemoveSlotDevice(kQvControlPad, s, device);
        if (qv_Control_IsSlot(slot)) qv_Control_AddSlotDevice(kQvControlPad, slot, device);
        return;
    }
}

void CInput::MoveDeviceToSlot(int kind, int slot, int device) {
    if (device < 0) return;
    for (int s = 0; s < kDeviceSlots; ++s) qv_Control_RemoveSlotDevice(kind, s, device);
    // The removal above has already happened, so an invalid slot detaches the device from all
    // slots of that kind.
    if (qv_Control_IsSlot(slot) && kind >= 0) qv_Control_AddSlotDevice(kind, slot, device);
}

void CInput::AddSlotDevice(int kind, int slot, int device) {
    if (slot < kDeviceSlots) qv_Control_AddSlotDevice(kind, slot, device);
}

void CInput::RemoveSlotDevice(int kind, int slot, int device) {
    if (slot < kDeviceSlots) qv_Control_RemoveSlotDevice(kind, slot, device);
}

std::int32_t CInput::GetRememberedDevice(int kind, int slot) const {
    // Guards the array access below. Out of range and nothing remembered both give -1, so the two
    // methods below need only one test.
    if (!qv_Control_IsSlot(slot) || kind < 0 || kind >= kInputKinds) return -1;
    return m_remembered[slot][kind];
}

void CInput::AddRememberedDevice(int kind, int slot) {
    const std::int32_t device = GetRememberedDevice(kind, slot);
    if (device >= 0) qv_Control_AddSlotDevice(kind, slot, device);
}

void CInput::RemoveRememberedDevice(int kind, int slot) {
    const std::int32_t device = GetRememberedDevice(kind, slot);
    if (device >= 0) qv_Control_RemoveSlotDevice(kind, slot, device);
}
