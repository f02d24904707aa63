// CZorvMIPDataPlayer ("Data player vm"): a menu item part that holds one loaded animation data file and a
// cursor into its program. It selects a section, steps from instruction to instruction and reads each
// instruction's arguments; the parts that run animations decide what each opcode does. The arguments can
// also be read through its data stack (qv_ZorvMIPDataStack.h), so that an instruction feeds the same part
// methods scripts call.
//
// An instruction word holds the opcode (byte 0), an operand byte (1), the flags (2: bits 0-4 the argument
// count, bit 5 a string immediate, bit 6 an immediate, bit 7 the last argument may be a transition kind)
// and the immediate (3). Without an immediate the argument words follow: a string reference (one word,
// index | 0x80), a number (0, then the float's bits) or a transition kind (1, then the kind).
//
// The player is detached (never drawn as a child) and draws nothing.
#pragma once

#include "engine/ui/parts/qv_ZorvMenuItemPart.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZorvAnimationData;
class CZorvMIPDataStack;

class CZorvMIPDataPlayer : public CZorvMenuItemPart {
public:
    static constexpr std::uint32_t kNoSection = 0xFFFFFFFFu;
    static constexpr std::uint32_t kMissingSection = 0x80u;

    CZorvMIPDataPlayer();
    ~CZorvMIPDataPlayer() override;
    void Draw(const CZorvDrawState& state) override;
    void GetDescription(PartDescription& out) override;
    void PushToLua(IStack& stack) override;

    // Holds the store's file of the name; true when it loaded.
    bool Load(const char* name);
    // Holds the given file (one more reference on it); false for null.
    bool Attach(CZorvAnimationData* data);
    // Gives the file back to the store (freed at its last reference).
    void Release();
    CZorvAnimationData* GetData() const { return m_data; }
    CZorvMIPDataStack* GetDataStack() const { return m_stack.get(); }

    // ---- Sections ----
    // The section label of a name (case ignored): 0 for null, 128 without data; without a match, the
    // label of the last "default" string, else 128.
    std::uint32_t FindSectionLabel(const char* name) const;
    std::uint32_t SelectSection(const char* name);
    // Selects the section of the label itself (0 the set-up block); true when it starts.
    bool SelectLabel(std::uint32_t label);
    bool RestartSection();
    bool RewindSection();
    void RewindProgram();
    void NextInstruction();
    bool IsReady() const { return m_data && m_current; }
    std::uint32_t GetSectionLabel() const { return m_label; }

    // ---- The current instruction ----
    std::uint8_t GetOpcode() const { return m_current ? static_cast<std::uint8_t>(*m_current & 0xFFu) : 0; }
    std::uint8_t GetExtra() const { return m_current ? static_cast<std::uint8_t>((*m_current >> 8) & 0xFFu) : 0; }
    std::uint8_t GetFlags() const { return m_current ? static_cast<std::uint8_t>((*m_current >> 16) & 0xFFu) : 0; }
    std::uint8_t GetImmediate() const { return m_current ? static_cast<std::uint8_t>(*m_current >> 24) : 0; }
    bool HasTransitionArgument() const { return (GetFlags() & 0x80u) != 0; }
    bool IsImmediate() const { return (GetFlags() & 0x40u) != 0; }
    bool IsStringImmediate() const { return (GetFlags() & 0x60u) == 0x60u; }
    std::int32_t GetArgumentCount() const { return GetFlags() & 0x1F; }
    void BeginArguments();
    bool ArgumentsDone() const { return m_argumentsLeft <= 0; }
    std::int32_t GetArgumentsLeft() const { return m_argumentsLeft; }
    bool IsNextArgumentFloat() const;

    // ---- Reads (each consumes one argument) ----
    float ReadFloat();
    std::int32_t ReadInt();
    bool ReadBool();
    std::uint8_t ReadByte();
    // Null for an index past the string table.
    const char* ReadString();
    // The next argument to a script stack: a string argument as text, otherwise the float.
    void PushArgument(IStack& stack);

    // ---- The file's tables ----
    // The string of index & 0x7f; "default" without data or out of range.
    const char* GetString(std::uint32_t index) const;
    bool HasString(const char* name) const;
    static const char* GetOpcodeName(std::uint32_t code);
    const char* GetNamedPartName(std::uint8_t value) const;
    void GetNamedPartValues(std::vector<std::uint8_t>& list) const;
    void GetNamedPartValuesOf(const char* name, std::vector<std::uint8_t>& list) const;

private:
    // The argument words at the cursor: a number pair's float bits, consumed.
    std::uint32_t TakePair(std::uint32_t* kind);
    const std::uint32_t* ProgramEnd() const;

    CZorvAnimationData* m_data = nullptr;  // one reference held
    std::unique_ptr<CZorvMIPDataStack> m_stack;
    std::uint32_t m_label = kNoSection;
    bool m_missing = false;  // the last selection matched no string (label 128 is then no section)
    const std::uint32_t* m_current = nullptr;
    const std::uint32_t* m_sectionStart = nullptr;
    const std::uint32_t* m_cursor = nullptr;
    std::int32_t m_argumentsLeft = 0;
};
