/*
 * Keys, input-method text and script calls all end in a few edits of m_text, whose caret stands at
 * the end of the text between calls. ProcessInput routes characters through Apply or Insert,
 * m_masked and m_advances follow the text index by index, and Refresh builds from them the string
 * for the text part. Committed text lies in file-level state, so the first active line edit to run
 * takes it. Enter only raises a flag, which DispatchEvents later turns into an event.
 */
#include "engine/ui/parts/qv_ZorvMIPLineEdit.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/graphics/data/font/qv_FontMetrics.h"
#include "engine/graphics/data/font/qv_TextLayout.h"
#include "engine/input/qv_KeyboardQueries.h"
#include "engine/input/qv_TypedChars.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/system/locale/qv_TextInput.h"
#include "engine/system/text/qv_StringConvert.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimeHelpers.h"
#include "engine/ui/parts/qv_ZorvMIPText.h"
#include "engine/ui/services/qv_ZorvScriptArgs.h"
#include "engine/ui/services/qv_IContentEventHandler.h"
#include "engine/ui/services/qv_ZorvFont.h"

using namespace qv_zorv_args;

#define QV_EDIT_SHARED(name, method) {name, &CZorvMIPLineEdit::CallShared<method>}
// The script name is the method's own name as a string, so renaming a method also renames it for
// scripts.
#define QV_EDIT_OWN(name) {#name, &CZorvMIPLineEdit::name}

const QV::LuaClassMethod<CZorvMIPLineEdit> CZorvMIPLineEdit::kLuaMethods[] = {
    QV_EDIT_SHARED("get_part_id", qv_ZorvPart_GetPartId),
    QV_EDIT_SHARED("set_part_id", qv_ZorvPart_SetPartId),
    QV_EDIT_SHARED("set_visible", qv_ZorvPart_SetVisible),
    QV_EDIT_SHARED("is_visible", qv_ZorvPart_IsVisible),
    QV_EDIT_SHARED("hide", qv_ZorvPart_Hide),
    QV_EDIT_SHARED("show", qv_ZorvPart_Show),
    QV_EDIT_SHARED("set_debug", qv_ZorvPart_SetDebug),
    QV_EDIT_OWN(AssignTextObject),
    QV_EDIT_OWN(ActivateLineEdit),
    QV_EDIT_OWN(set_text),
    QV_EDIT_OWN(get_text),
    QV_EDIT_OWN(get_ime_text),
    QV_EDIT_OWN(get_ime_candidate),
    QV_EDIT_OWN(reset_message),
    QV_EDIT_OWN(delete_char),
    QV_EDIT_OWN(get_caret_pos),
    QV_EDIT_OWN(show_virtual_keyboard),
    QV_EDIT_OWN(close_virtual_keyboard),
    QV_EDIT_OWN(Clear_keyboard),
    QV_EDIT_OWN(get_message_length),
    QV_EDIT_OWN(set_is_password_box),
    QV_EDIT_OWN(set_char_limit),
    QV_EDIT_OWN(get_ime_candidate_pos),
    QV_EDIT_SHARED("set_anchor_part", qv_ZorvPart_SetAnchorPart),
    QV_EDIT_SHARED("set_anchor", qv_ZorvPart_SetAnchor),
    QV_EDIT_SHARED("lock_position", qv_ZorvPart_LockPosition),
    QV_EDIT_SHARED("lock_rotation", qv_ZorvPart_LockRotation),
    QV_EDIT_SHARED("lock_size", qv_ZorvPart_LockSize),
    QV_EDIT_OWN(set_text_alignment),
    {nullptr, nullptr},
};

namespace {

CZorvMenuItemPart* ReadLineEdit(QV::CLuaStack& stack) { return CZorvMIPLineEdit::Read(stack); }

constexpr const char* kQvSubmitEvent = "textchat_send";

// The committed text every line edit shares (at most 253 characters), and whether some is waiting.
std::u16string g_committed;
// Kept apart from the text because g_committed stays readable through get_ime_text after it has
// been inserted.
bool g_committedWaiting = false;

// The markup tags of the text part, in the order they are looked for.
const char16_t* const kQvMarkupTags[] = {u"@(PUSH_FONT[", u"@(POP_FONT", u"@(ADD_ICON[", u"@(PUSH_COL[", u"@(POP_COL",
                                          u"@(RUBY"};

// The address of part is only compared, never read, so a pointer to a deleted part may be passed
// in. The depth test ends the search below level 64.
bool Contains(const CZorvMenuItemPart& root, const CZorvMenuItemPart* part, int depth) {
    if (&root == part) return true;
    if (depth > 64) return false;
    for (const CZorvMenuItemPart* sub : root.GetSubParts())
        if (sub && Contains(*sub, part, depth + 1)) return true;
    return false;
}

}  // namespace

// ---- Life ---------------------------------------------------------------------------------------------

CZorvMIPLineEdit::CZorvMIPLineEdit() { qv_TextInput_SetResultCallback(&CZorvMIPLineEdit::OnCommittedText); }

void CZorvMIPLineEdit::Register(lua_State* L) {
    RegisterClass(L);
    qv_ZorvPart_RegisterClass(kLuaClassName, &ReadLineEdit);
}

void CZorvMIPLineEdit::PushToLua(IStack& stack) { PushOrNil(stack, this); }

// Holds one commit for the next ProcessInput; a new one replaces it, and null or empty text clears
// it without raising the flag.
void CZorvMIPLineEdit::OnCommittedText(const char16_t* text) {
    g_committed.clear();
    if (!text || !*text) return;
    std::u16string whole(text);
    if (whole.size() > kMaxWideChars) whole.resize(kMaxWideChars);
    g_committed = whole;
    g_committedWaiting = true;
}

// Climbs at most 64 parents and searches down from there. A failed search clears m_textPart for
// good: the part must be assigned again even if it returns to the tree.
CZorvMIPText* CZorvMIPLineEdit::GetTextPart() {
    if (!m_textPart) return nullptr;
    // Scripts may delete the text part: it is used only while the tree this part hangs in still holds it.
    const CZorvMenuItemPart* top = this;
    for (int depth = 0; depth < 64; ++depth) {
        // Only parts link a parent manager, and only to their parent part.
        const CTransitionManager* up = top->GetParentManager();
        if (!up) break;
        top = static_cast<const CZorvMenuItemPart*>(up);
    }
    if (!Contains(*top, m_textPart, 0)) m_textPart = nullptr;
    return m_textPart;
}

// Null keeps the text part already assigned. Slot 0 of m_advances is the mask character's width
// and keeps its old value when there is no font.
void CZorvMIPLineEdit::AssignText(CZorvMIPText* text) {
    if (!text) return;
    m_textPart = text;
    if (CZorvFont* font = text->GetFont()) {
        font->Prepare();
        m_advances[0] = qv_Font_GetCharAdvance(font->GetEngineFont(), kMaskChar, 0);
    }
}

// ---- Editing ------------------------------------------------------------------------------------------

float CZorvMIPLineEdit::CharAdvance(char16_t c) {
    CZorvMIPText* text = GetTextPart();
    CZorvFont* font = text ? text->GetFont() : nullptr;
    return std::trunc(qv_Font_GetCharAdvance(font ? font->GetEngineFont() : nullptr, c, 0));
}

// m_advances[i + 1] belongs to character i, because slot 0 is the mask's width and must survive
// the clearing. A password character still in clear keeps its own width.
void CZorvMIPLineEdit::RecomputeAdvances() {
    for (std::size_t i = 1; i < std::size(m_advances); ++i) m_advances[i] = 0.0f;
    for (std::size_t i = 0; i < m_text.size() && i + 1 < std::size(m_advances); ++i) {
        const bool masked = m_password && i < m_masked.size() && m_masked[i] == kMaskChar;
        m_advances[i + 1] = masked ? m_advances[0] : CharAdvance(m_text[i]);
    }
}

// Leaves m_caret alone: the caller adds the returned count. Both limits are tested before anything
// changes, and a m_charLimit of zero or less means none.
int CZorvMIPLineEdit::Insert(char16_t c) {
    const std::size_t length = m_text.size();
    if (length >= kMaxChars) return 0;
    if (m_charLimit > 0 && length >= static_cast<std::size_t>(m_charLimit)) return 0;
    m_text.resize(static_cast<std::size_t>(m_caret));
    m_text.push_back(c);
    if (m_password) {
        m_masked.resize(static_cast<std::size_t>(m_caret), kMaskChar);
        m_masked.push_back(c);  // in clear until masked
    }
    m_advances[m_caret + 1] = CharAdvance(c);
    const std::size_t n = m_text.size();
    const std::size_t lastEnd = m_escapeEnds.empty() ? 0 : static_cast<std::size_t>(m_escapeEnds.back());
    // The shortest tag has six characters, so fewer new ones cannot hold one. The added @ needs a
    // place too, hence n may be at most 253 here.
    if (n - lastEnd > 5 && n + 1 <= kMaxChars) {
        for (const char16_t* tag : kQvMarkupTags) {
            // Typing @(RUBY finds the tag at 0 once the Y arrives: the text becomes @@(RUBY, the
            // recorded end is 0 + 1 + 6 = 7, and the caller moves the caret from 5 to 7. Later
            // searches start at 7 and do not escape the same tag again.
            const std::size_t at = m_text.find(tag, lastEnd);
            if (at == std::u16string::npos) continue;
            m_text.insert(at, 1, u'@');
            if (m_password && at <= m_masked.size()) m_masked.insert(at, 1, kMaskChar);
            m_escapeEnds.push_back(static_cast<std::int32_t>(at + 1 + std::char_traits<char16_t>::length(tag)));
            // The text moved on by one: the advances follow it, so an overflow is cut at the right place.
            RecomputeAdvances();
            return 2;
        }
    }
    return 1;
}

void CZorvMIPLineEdit::DeleteBeforeCaret() {
    // With an end at 7, deleting from 7 to 6 keeps it and the next delete drops it. The caret is
    // thus at most one short of the last end, and the unsigned n - lastEnd in Insert, taken after
    // a character is added, cannot wrap.
    if (!m_escapeEnds.empty() && m_caret < m_escapeEnds.back()) m_escapeEnds.pop_back();
    if (m_caret == 0) return;
    m_text.resize(static_cast<std::size_t>(m_caret - 1));
    if (m_password && m_masked.size() > m_text.size()) m_masked.resize(m_text.size());
    --m_caret;
}

void CZorvMIPLineEdit::MaskBeforeCaret() {
    // At caret 0 there is no character before it (the index would be -1).
    if (!m_password || m_caret == 0) return;
    const auto at = static_cast<std::size_t>(m_caret - 1);
    if (m_masked.size() <= at) m_masked.resize(at + 1, kMaskChar);
    m_masked[at] = kMaskChar;
    // The character at m_caret - 1 has its advance in slot m_caret; it must change with the mask,
    // or Refresh would cut an overflowing password at the wrong place.
    m_advances[m_caret] = m_advances[0];
}

void CZorvMIPLineEdit::StartReveal() {
    m_maskPending = true;
    m_reveal = kRevealTime;
}

void CZorvMIPLineEdit::Apply(char16_t c) {
    if (m_password) {
        // Masks the previous character before the new one goes in, so that fast typing does not
        // leave two in clear.
        MaskBeforeCaret();
        StartReveal();
    }
    if (c == 13) {
        m_submitPending = true;
    } else if (c == 8) {
        DeleteBeforeCaret();
        Refresh();
    } else if (c >= 32) {
        // Nothing is typed into a line edit that shows nowhere.
        if (!GetTextPart()) return;
        const int added = Insert(c);
        if (added > 0) {
            m_caret += added;
            Refresh();
        }
    }
}

// Replaces the whole text. Markup tags in it stay unescaped, m_charLimit is not applied, and a
// password is masked from the start.
void CZorvMIPLineEdit::SetText(const std::u16string& text, std::size_t limit) {
    if (!GetTextPart()) return;
    m_text = text.size() > limit ? text.substr(0, limit) : text;
    m_caret = static_cast<std::int32_t>(m_text.size());
    m_escapeEnds.clear();
    if (m_password) m_masked.assign(m_text.size(), kMaskChar);
    RecomputeAdvances();
    Refresh();
}

void CZorvMIPLineEdit::ProcessInput() {
    if (!m_active) return;
    // 1. Typed characters, unless the input method is composing.
    if (!qv_TextInput_IsComposing()) {
        const float now = qv_Time_GetFrameTime();
        bool fresh = false;
        std::uint16_t peeked = qv_Input_PeekTypedWideChar();
        if (!peeked) peeked = qv_Input_PeekTypedChar();
        if (peeked) {
            m_heldChar = static_cast<char16_t>(peeked);
            m_heldKey = qv_Input_PeekTypedCode();
            m_heldSince = now;
            fresh = true;
        }
        const float elapsed = m_heldSince < 0.0f ? 0.0f : now - m_heldSince;
        bool apply = false;
        // Copied before the branch below clears the held state, because a key that is already up
        // still has its fresh character applied.
        char16_t c = m_heldChar;
        if (m_heldKey >= 0 && m_heldKey <= 255 && qv_Input_IsKeyDown(m_heldKey)) {
            // A fresh key applies at once, rests until more than 0.2 s have passed, then applies
            // on every pass while it is down: at 0.15 s nothing, at 0.25 s again.
            apply = elapsed > kRepeatDelay || (elapsed == 0.0f && fresh);
        } else {
            m_heldSince = -1.0f;
            m_heldChar = 0;
            m_heldKey = 0;
            apply = fresh;
        }
        if (apply) Apply(c);
        // At most one entry is popped per pass, so characters typed within one frame are handled
        // over several passes.
        if (qv_Input_CountTypedChars() > 0) qv_Input_PopTypedCode();
    }
    // 2. The input method.
    if (g_committedWaiting) {
        m_composition.clear();
        if (GetTextPart()) {
            for (char16_t c : g_committed) {
                const int added = Insert(c);
                if (added > 0) m_caret += added;
            }
        }
        Refresh();
        g_committedWaiting = false;
    } else if (qv_TextInput_IsTextChanged()) {
        const std::uint32_t length = qv_TextInput_GetTextLength();
        // With a limit of 10, a composition of 11 is refused and the previous one stays. Text
        // already entered is not counted.
        const bool fitsLimit = !(m_charLimit > 0 && static_cast<std::uint32_t>(m_charLimit) < length);
        if (length <= kMaxWideChars && fitsLimit) {
            const char16_t* text = qv_TextInput_GetText();
            m_composition.assign(text ? text : u"", length);
            ++m_candidatePos;
        }
        Refresh();
        // Cleared after a refusal too, so that the same change is not handled again on the next
        // pass.
        qv_TextInput_ClearTextChanged();
    }
    // 3. The password reveal.
    if (m_maskPending) {
        if (m_reveal > 0.0f) qv_CountdownTimer_Tick(m_reveal);
        if (m_reveal <= 0.0f) {
            MaskBeforeCaret();
            m_maskPending = false;
            Refresh();
        }
    }
}

void CZorvMIPLineEdit::Refresh() {
    CZorvMIPText* text = GetTextPart();
    if (!text) return;
    if (!m_composition.empty()) {
        m_shown = m_text + m_composition;
        text->SetWideText(m_shown);
        return;
    }
    const std::u16string& s = m_password ? m_masked : m_text;
    CZorvFont* font = text->GetFont();
    const float width = qv_Text_MeasureWide(font ? font->Prepare() : nullptr, s.c_str(), 0);
    const float room = text->GetWidth();
    if (width > room) {
        float sum = 0.0f;
        std::size_t first = 0;
        // Walks back from the caret to see how much of the tail fits. With four advances of 7 and
        // a room of 20 the sums are 7, 14 and 21; the last is reached at i = 2, so characters 2
        // and 3 are shown. If the last character alone is too wide, nothing is shown.
        for (std::int32_t i = m_caret; i > 0; --i) {
            sum += m_advances[i];
            if (sum > room) {
                first = static_cast<std::size_t>(i);
                break;
            }
        }
        m_shown = first < s.size() ? s.substr(first) : std::u16string();
        text->SetAlignmentCode(kAlignmentOverflow);
    } else {
        m_shown = s;
        text->SetAlignmentCode(m_alignment);
    }
    text->SetWideText(m_shown);
}

// ---- Part operations ----------------------------------------------------------------------------------

bool CZorvMIPLineEdit::HandleInput(CZorvInput*) {
    ProcessInput();
    return false;
}

void CZorvMIPLineEdit::DispatchEvents(IContentEventHandler* handler) {
    CZorvMenuItemPart::DispatchEvents(handler);
    if (!m_submitPending) return;
    // Cleared before the handler runs, so a submit raised during the call is kept for the next
    // dispatch. Several Enters between two dispatches give one event.
    m_submitPending = false;
    if (handler) handler->OnContentEvent(this, kQvSubmitEvent, "");
}

// ---- Script methods -----------------------------------------------------------------------------------

int CZorvMIPLineEdit::AssignTextObject(IStack& stack) {
    auto* lua = dynamic_cast<QV::CLuaStack*>(&stack);
    CZorvMIPText* text = nullptr;
    // A missing or wrong argument leaves text null, which AssignText ignores.
    if (lua && stack.size() >= 1 && stack.isClass(CZorvMIPText::kLuaClassName, 1)) text = CZorvMIPText::Read(*lua);
    Done(stack);
    AssignText(text);
    return 0;
}

int CZorvMIPLineEdit::ActivateLineEdit(IStack& stack) {
    if (stack.size() >= 1) m_active = Bool(stack);
    return Done(stack);
}

int CZorvMIPLineEdit::set_text(IStack& stack) {
    if (stack.size() >= 1 && stack.isClass(kQvLuaClassWideString, 1)) {
        const char16_t* wide = nullptr;
        stack.get_widestr(wide);
        Done(stack);
        SetText(wide ? std::u16string(wide) : std::u16string(), kMaxWideChars);
        return 0;
    }
    // Lua's own string test also accepts numbers, hence the extra check.
    if (stack.size() >= 1 && stack.isString(1) && !stack.isNumber(1)) {
        std::string narrow;
        stack.get_textAsString(narrow);
        Done(stack);
        SetText(qv_CStrToWString(narrow.c_str()), kMaxChars);
        return 0;
    }
    // nil changes nothing; any other value is dropped.
    return Done(stack);
}

int CZorvMIPLineEdit::get_text(IStack& stack) {
    Done(stack);
    stack.push_widestr(m_text);
    return 1;
}

// The last commit can still be read here after its insertion, until a new commit or reset_message.
int CZorvMIPLineEdit::get_ime_text(IStack& stack) {
    Done(stack);
    stack.push_widestr(g_committed);
    return 1;
}

int CZorvMIPLineEdit::get_ime_candidate(IStack& stack) {
    Done(stack);
    stack.push_widestr(m_composition);
    return 1;
}

int CZorvMIPLineEdit::reset_message(IStack& stack) {
    Done(stack);
    m_caret = 0;
    m_escapeEnds.clear();
    m_text.clear();
    m_composition.clear();
    m_masked.clear();
    // Starts at 1 to keep the mask's width in slot 0.
    for (std::size_t i = 1; i < std::size(m_advances); ++i) m_advances[i] = 0.0f;
    g_committed.clear();
    Refresh();
    return 0;
}

int CZorvMIPLineEdit::delete_char(IStack& stack) {
    Done(stack);
    DeleteBeforeCaret();
    stack.push_widestr(m_text);
    return 1;
}

int CZorvMIPLineEdit::get_caret_pos(IStack& stack) {
    Done(stack);
    CZorvMIPText* text = GetTextPart();
    float x = 0.0f;
    // Refresh sets the overflow code when it cuts the text to its tail; the caret then stands at
    // the part's full width, otherwise right after the visible text.
    if (text) x = text->GetAlignmentCode() == kAlignmentOverflow ? text->GetWidth() : text->GetVisualWidth();
    stack.push_qvScalar(x);
    return 1;
}

int CZorvMIPLineEdit::show_virtual_keyboard(IStack& stack) {
    if (stack.size() == 1) S32(stack);
    return Done(stack);
}

int CZorvMIPLineEdit::close_virtual_keyboard(IStack& stack) {
    Done(stack);
    if (!m_password) return 0;
    // Hides the last character at once instead of waiting for the reveal time to run out.
    MaskBeforeCaret();
    StartReveal();
    Refresh();
    return 0;
}

int CZorvMIPLineEdit::Clear_keyboard(IStack& stack) {
    Done(stack);
    qv_Input_FlushTypedChars();
    return 0;
}

// Counts UTF-16 units, added escapes included: after typing @(RUBY the result is 7.
int CZorvMIPLineEdit::get_message_length(IStack& stack) { return PushS32(stack, static_cast<std::int32_t>(m_text.size())); }

int CZorvMIPLineEdit::set_is_password_box(IStack& stack) {
    m_password = Bool(stack);
    return Done(stack);
}

// Applies to later input; text that is already longer is not cut.
int CZorvMIPLineEdit::set_char_limit(IStack& stack) {
    m_charLimit = S32(stack);
    return Done(stack);
}

int CZorvMIPLineEdit::get_ime_candidate_pos(IStack& stack) { return PushS32(stack, m_candidatePos); }

// Takes effect at the next Refresh whose text fits; an overflow uses its own code and leaves
// m_alignment as it is.
int CZorvMIPLineEdit::set_text_alignment(IStack& stack) {
    m_alignment = S32(stack);
    return Done(stack);
}
