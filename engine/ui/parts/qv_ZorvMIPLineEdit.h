// CZorvMIPLineEdit: a one-line text entry for menus (chat lines, names, passwords). It reads the typed-
// character queue while active (with its own key repeat), takes the input method's composition and
// committed text, escapes the text part's markup tags so that typed text shows them literally, and shows
// the text through a text part assigned to it: the tail of a text too wide for the part, right-aligned.
// A password box shows a mask character for every character but the last one typed, for 0.4 s. Enter
// posts "textchat_send". "QV_ZorvMIPLineEdit" to scripts.
//
// The text part is only referred to; it is used only while it is still in the line edit's part tree.
//
// Threads: the thread that runs the menu passes (the input method's committed text arrives there too).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/parts/qv_ZorvPartScript.h"

class CZorvMIPText;

class CZorvMIPLineEdit : public QV::CLuaClass<CZorvMIPLineEdit>, public CZorvMenuItemPart {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvMIPLineEdit";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMIPLineEdit> kLuaMethods[];
    QV_ZORV_PART_SHARED_METHODS

    static constexpr std::size_t kMaxChars = 254;      // the text's buffer holds 255 with its end
    static constexpr std::size_t kMaxWideChars = 253;  // a wide set_text, a composition, a commit
    static constexpr char16_t kMaskChar = u'\u2022';
    static constexpr float kRepeatDelay = 0.2f;        // seconds a held key waits before it repeats
    static constexpr float kRevealTime = 0.4f;         // seconds the last typed password character shows
    static constexpr std::int32_t kAlignmentOverflow = 6;
    static constexpr std::int32_t kDefaultAlignment = 5;

    // Installs the shared committed-text handler with the input method.
    CZorvMIPLineEdit();
    ~CZorvMIPLineEdit() override = default;

    void Draw(const CZorvDrawState&) override {}
    // Processes the pending text input; never consumes the event.
    bool HandleInput(CZorvInput* input) override;
    void DispatchEvents(IContentEventHandler* handler) override;
    void GetDescription(PartDescription& out) override { out.kind = "Part Line edit"; }
    void PushToLua(IStack& stack) override;

    // One processing pass (what HandleInput runs): typed characters, the input method, the reveal.
    void ProcessInput();
    void AssignText(CZorvMIPText* text);
    void SetEditing(bool on) { m_active = on; }
    bool IsEditing() const { return m_active; }
    void SetPasswordBox(bool on) { m_password = on; }
    void SetCharLimit(std::int32_t limit) { m_charLimit = limit; }
    void SetText(const std::u16string& text, std::size_t limit);
    const std::u16string& GetText() const { return m_text; }
    const std::u16string& GetComposition() const { return m_composition; }
    std::int32_t GetCaret() const { return m_caret; }
    // What the text part was last given.
    const std::u16string& GetShown() const { return m_shown; }
    // The text part, while it is still in the line edit's tree.
    CZorvMIPText* GetTextPart();

    // The input method's committed-text handler every line edit shares.
    static void OnCommittedText(const char16_t* text);

    static void Register(lua_State* L);

    int AssignTextObject(IStack& stack);
    int ActivateLineEdit(IStack& stack);
    int set_text(IStack& stack);
    int get_text(IStack& stack);
    int get_ime_text(IStack& stack);
    int get_ime_candidate(IStack& stack);
    int reset_message(IStack& stack);
    int delete_char(IStack& stack);
    int get_caret_pos(IStack& stack);
    int show_virtual_keyboard(IStack& stack);
    int close_virtual_keyboard(IStack& stack);
    int Clear_keyboard(IStack& stack);
    int get_message_length(IStack& stack);
    int set_is_password_box(IStack& stack);
    int set_char_limit(IStack& stack);
    int get_ime_candidate_pos(IStack& stack);
    int set_text_alignment(IStack& stack);

private:
    // Typed characters: 13 submits, 8 deletes, others below 32 are ignored, the rest are inserted.
    void Apply(char16_t c);
    // Inserts at the caret; the number of characters added (0 when refused, 2 with an escape).
    int Insert(char16_t c);
    void DeleteBeforeCaret();
    // In a password box the character before the caret takes the mask (nothing at caret 0).
    void MaskBeforeCaret();
    void StartReveal();
    void RecomputeAdvances();
    float CharAdvance(char16_t c);
    void Refresh() override;

    std::u16string m_text;
    std::u16string m_composition;
    std::u16string m_masked;
    std::u16string m_shown;
    float m_advances[kMaxChars + 2] = {7.0f};
    std::int32_t m_caret = 0;
    std::int32_t m_candidatePos = 0;
    std::vector<std::int32_t> m_escapeEnds;
    bool m_active = false;
    bool m_submitPending = false;
    CZorvMIPText* m_textPart = nullptr;  // not owned
    char16_t m_heldChar = 0;
    std::int32_t m_heldKey = 0;
    float m_heldSince = -1.0f;
    float m_reveal = 0.0f;
    bool m_maskPending = false;
    bool m_password = false;
    std::int32_t m_charLimit = -1;
    std::int32_t m_alignment = kDefaultAlignment;
};
