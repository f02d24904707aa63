/*
 * Walks menu animation data as a stream of 32-bit words, one instruction at a time. Load or Attach
 * takes a reference to the data, a Select call finds a section's start, and the Read calls then
 * consume the current instruction's arguments until NextInstruction moves on. BeginArguments has
 * to follow each move to another instruction, because it resets the argument cursor and the count
 * of arguments left. Release clears the position pointers, since they point into the data it gives
 * back.
 */
#include "engine/system/diag/qv_Assert.h"
#include "engine/ui/parts/qv_ZorvMIPDataPlayer.h"

#include "engine/ui/parts/qv_ZorvMIPDataStack.h"
#include "engine/ui/services/qv_MenuAnimOpcodes.h"
#include "engine/ui/services/qv_ZorvAnimationData.h"

#include <cmath>
#include <cstring>
#include <strings.h>

namespace {

constexpr const char* kQvDefaultSection = "default";
constexpr std::uint32_t kQvStringBit = 0x80u;

float FloatOf(std::uint32_t bits) {
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A float truncated toward zero; values out of the integer range saturate (a file can carry any float).
std::int32_t Truncate(float value) {
    // NaN needs its own test because every ordered comparison with it is false, so it would fall
    // through to the cast, which is undefined for it.
    if (std::isnan(value)) return 0;
    // The constant rounds up to 2147483648.0 as a float, so this catches the first value that no
    // longer fits; the next float below is 2147483520.
    if (value >= 2147483647.0f) return 2147483647;
    if (value <= -2147483648.0f) return static_cast<std::int32_t>(-2147483647 - 1);
    return static_cast<std::int32_t>(value);
}

}  // namespace

CZorvMIPDataPlayer::CZorvMIPDataPlayer() : m_stack(std::make_unique<CZorvMIPDataStack>(this)) { SetDetached(true); }

CZorvMIPDataPlayer::~CZorvMIPDataPlayer() { Release(); }

void CZorvMIPDataPlayer::Draw(const CZorvDrawState&) {}

void CZorvMIPDataPlayer::GetDescription(PartDescription& out) {
    out.kind = "Part ";
    out.detail = "Data player vm";
}

void CZorvMIPDataPlayer::PushToLua(IStack& stack) { stack.push_lightUserData(this); }

bool CZorvMIPDataPlayer::Load(const char* name) {
    Release();
    // Release also drops the stack, so a fresh one is made here, before the load can fail.
    m_stack = std::make_unique<CZorvMIPDataStack>(this);
    m_data = qv_ZorvAnimData_AcquireFile(name);
    return m_data != nullptr;
}

bool CZorvMIPDataPlayer::Attach(CZorvAnimationData* data) {
    Release();
    m_stack = std::make_unique<CZorvMIPDataStack>(this);
    if (!data) return false;
    ++data->refCount;
    m_data = data;
    return true;
}

void CZorvMIPDataPlayer::Release() {
    if (m_data) qv_ZorvAnimData_ReleaseFile(m_data);
    m_data = nullptr;
    m_current = m_sectionStart = m_cursor = nullptr;
    m_argumentsLeft = 0;
    m_stack.reset();
}

// ---- Sections ----

std::uint32_t CZorvMIPDataPlayer::FindSectionLabel(const char* name) const {
    if (!name) return 0;
    if (!m_data) return kMissingSection;
    std::uint32_t fallback = kMissingSection;
    // String i has the label i | 0x80, so string 3 gives 131. A match with the name ignores case
    // and wins at once, even when "default" came earlier; "default" itself is matched exactly and
    // used when the whole table holds no match.
    for (std::uint32_t i = 0; i < m_data->StringCount(); ++i) {
        const char* text = m_data->strings[i].c_str();
        if (strcasecmp(text, name) == 0) return i | kQvStringBit;
        if (std::strcmp(text, kQvDefaultSection) == 0) fallback = i | kQvStringBit;
    }
    return fallback;
}

std::uint32_t CZorvMIPDataPlayer::SelectSection(const char* name) {
    m_label = FindSectionLabel(name);
    // The "no section" label 128 is also string 0's: a name that matched nothing selects nothing.
    m_missing = m_label == kMissingSection && !(m_data && name && !m_data->strings.empty() &&
                                                strcasecmp(m_data->strings[0].c_str(), name) == 0);
    m_current = nullptr;
    RestartSection();
    return m_label;
}

bool CZorvMIPDataPlayer::SelectLabel(std::uint32_t label) {
    m_label = label;
    m_missing = false;
    m_current = nullptr;
    return RestartSection();
}

bool CZorvMIPDataPlayer::RestartSection() {
    m_current = m_sectionStart = nullptr;
    // The range is checked before the cast to eight bits, which would turn a label such as 259
    // into 3 and start the wrong section.
    if (!m_data || m_missing || m_label > 0xFFu) return false;
    const auto found = m_data->sections.find(static_cast<std::uint8_t>(m_label));
    if (found == m_data->sections.end() || !found->second) return false;
    m_current = m_sectionStart = found->second;
    BeginArguments();
    return true;
}

bool CZorvMIPDataPlayer::RewindSection() {
    if (!m_sectionStart) return false;
    m_current = m_sectionStart;
    BeginArguments();
    return true;
}

void CZorvMIPDataPlayer::RewindProgram() {
    m_current = m_data && !m_data->opcodes.empty() ? m_data->opcodes.data() : nullptr;
    BeginArguments();
}

const std::uint32_t* CZorvMIPDataPlayer::ProgramEnd() const {
    return m_data ? m_data->opcodes.data() + m_data->opcodes.size() : nullptr;
}

void CZorvMIPDataPlayer::NextInstruction() {
    if (!m_current) return;
    const std::uint32_t* end = ProgramEnd();
    const std::uint32_t* next = m_current + 1;
    if (!IsImmediate()) {
        // A string argument is one word with the 0x80 bit set; others are a kind word and a value
        // word. With one string and one float the next instruction lies 1 + 1 + 2 = 4 words on.
        for (std::int32_t i = 0; i < GetArgumentCount() && next < end; ++i) next += (*next & kQvStringBit) ? 1 : 2;
    }
    m_current = next < end ? next : nullptr;
    BeginArguments();
}

// ---- Arguments ----

void CZorvMIPDataPlayer::BeginArguments() {
    m_cursor = m_current ? m_current + 1 : nullptr;
    m_argumentsLeft = m_current ? (IsImmediate() ? 1 : GetArgumentCount()) : 0;
}

bool CZorvMIPDataPlayer::IsNextArgumentFloat() const {
    if (!m_current) return false;
    if (IsImmediate()) return !IsStringImmediate();
    return m_cursor && m_cursor < ProgramEnd() && *m_cursor == 0;
}

std::uint32_t CZorvMIPDataPlayer::TakePair(std::uint32_t* kind) {
    QV_ASSERT_MSG(kind, "TakePair needs its kind");
    // Counted down even when the data ends early, so a caller that loops on the arguments left
    // still finishes; kind and value then both come back as 0.
    --m_argumentsLeft;
    const std::uint32_t* end = ProgramEnd();
    if (!m_cursor || end - m_cursor < 2) {
        *kind = 0;
        return 0;
    }
    *kind = m_cursor[0];
    const std::uint32_t value = m_cursor[1];
    m_cursor += 2;
    return value;
}

float CZorvMIPDataPlayer::ReadFloat() {
    if (IsImmediate()) {
        --m_argumentsLeft;
        return static_cast<float>(GetImmediate());
    }
    std::uint32_t kind = 0;
    const std::uint32_t bits = TakePair(&kind);
    // Kind 0 holds float bits, other kinds a whole number: (0, 0x3F800000) gives 1.0 and (1, 5)
    // gives 5.0.
    return kind == 0 ? FloatOf(bits) : static_cast<float>(bits);
}

std::int32_t CZorvMIPDataPlayer::ReadInt() {
    if (IsImmediate()) {
        --m_argumentsLeft;
        return GetImmediate();
    }
    std::uint32_t kind = 0;
    const std::uint32_t bits = TakePair(&kind);
    return kind != 0 ? static_cast<std::int32_t>(bits) : Truncate(FloatOf(bits));
}

bool CZorvMIPDataPlayer::ReadBool() {
    if (IsImmediate()) {
        --m_argumentsLeft;
        return GetImmediate() != 0;
    }
    std::uint32_t kind = 0;
    const std::uint32_t bits = TakePair(&kind);
    return FloatOf(bits) != 0.0f;
}

std::uint8_t CZorvMIPDataPlayer::ReadByte() {
    if (IsImmediate()) {
        --m_argumentsLeft;
        return GetImmediate();
    }
    std::uint32_t kind = 0;
    const std::uint32_t bits = TakePair(&kind);
    // Wraps to the low eight bits instead of clamping: 300.0 gives 44 and -1.0 gives 255.
    return static_cast<std::uint8_t>(Truncate(FloatOf(bits)) & 0xFF);
}

const char* CZorvMIPDataPlayer::ReadString() {
    std::uint32_t index = 0;
    if (IsImmediate()) {
        --m_argumentsLeft;
        index = GetImmediate();
    } else {
        --m_argumentsLeft;
        if (!m_cursor || m_cursor >= ProgramEnd()) return nullptr;
        // The low seven bits are the string's index: 0x83 is string 3.
        index = *m_cursor++ & 0x7Fu;
    }
    return m_data ? m_data->GetString(index) : nullptr;
}

void CZorvMIPDataPlayer::PushArgument(IStack& stack) {
    if (IsNextArgumentFloat()) {
        stack.push_qvScalar(ReadFloat());
        return;
    }
    const char* text = ReadString();
    stack.push_qvText(text ? text : "");
}

// ---- Tables ----

const char* CZorvMIPDataPlayer::GetString(std::uint32_t index) const {
    // The mask lets a caller pass a string's label or its plain index: 131 and 3 both give string
    // 3. Without a string the result is "default", not null.
    const char* text = m_data ? m_data->GetString(index & 0x7Fu) : nullptr;
    return text ? text : kQvDefaultSection;
}

bool CZorvMIPDataPlayer::HasString(const char* name) const {
    if (!m_data || !name) return false;
    for (const std::string& text : m_data->strings)
        if (strcasecmp(text.c_str(), name) == 0) return true;
    return false;
}

const char* CZorvMIPDataPlayer::GetOpcodeName(std::uint32_t code) { return qv_MenuAnim_OpcodeName(code); }

const char* CZorvMIPDataPlayer::GetNamedPartName(std::uint8_t value) const {
    if (!m_data) return nullptr;
    for (const auto& [name, partValue] : m_data->GetNamedParts())
        if (partValue == value) return name.c_str();
    return nullptr;
}

void CZorvMIPDataPlayer::GetNamedPartValues(std::vector<std::uint8_t>& list) const {
    if (!m_data) return;
    // Appends to what the list already holds; a caller wanting a fresh list clears it first.
    for (const auto& [name, value] : m_data->GetNamedParts()) list.push_back(value);
}

void CZorvMIPDataPlayer::GetNamedPartValuesOf(const char* name, std::vector<std::uint8_t>& list) const {
    if (!m_data || !name) return;
    // The comparison ignores case and the loop does not stop at a match, so each matching entry
    // appends its value.
    for (const auto& [partName, value] : m_data->GetNamedParts())
        if (strcasecmp(partName.c_str(), name) == 0) list.push_back(value);
}
