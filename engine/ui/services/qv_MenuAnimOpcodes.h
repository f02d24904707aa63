// qv_MenuAnimOpcodes: the instruction encoding of menu animation code, as the menu library's data player
// plays it. An animation file carries its timelines as compact bytes; on load they are decoded once into
// 32-bit instruction words.
//
// Bytes of one instruction: opcode, operand descriptor (bits 0-4 the operand count, bit 7: the last
// operand may be a reference), target byte, then the operands. An operand is one byte c (1..255), or a
// 0 followed by a little-endian float (five bytes).
//
// Words: the instruction word (bits 0-7 opcode, 8-15 target, 16-23 descriptor, 24-31 inline value), then,
// unless the descriptor's bit 6 is set (the only operand was taken into the top byte; bit 5 too when it was
// a one-byte value, an index into the animation's strings), per operand: c as one word; a float as 0 and
// its bits; a float reference (the last operand, descriptor bit 7, truncated value 64 or more) as 1 and
// the value OR the animation's id shifted left by 16. Opcodes 100, 101 and 102 end a block.
//
// Names: the decoder of one block is CZorvAnimationData::DecodeBlock to the data player; the opcode
// names are ZorvGetOpcodeName's.
#pragma once

#include "engine/system/platform/qv_ByteCursor.h"

#include <cstdint>

inline constexpr std::uint8_t kQvMenuAnimContentEnd = 100;
inline constexpr std::uint8_t kQvMenuAnimTimelineEnd = 101;
inline constexpr std::uint8_t kQvMenuAnimTimelineHalt = 102;
// Descriptor bits as they stand in an instruction word's descriptor byte.
inline constexpr std::uint8_t kQvMenuAnimCountMask = 0x1F;
inline constexpr std::uint8_t kQvMenuAnimInlineString = 0x20;
inline constexpr std::uint8_t kQvMenuAnimInline = 0x40;
inline constexpr std::uint8_t kQvMenuAnimReference = 0x80;

inline bool qv_MenuAnim_IsBlockEnd(std::uint32_t opcode) {
    return opcode == kQvMenuAnimContentEnd || opcode == kQvMenuAnimTimelineEnd || opcode == kQvMenuAnimTimelineHalt;
}

// The target of decoding: counts the words put, and writes them only while it has an array (so one pass
// without one measures the code for the pass that fills it).
class CZorvWordWriter {
public:
    void Attach(std::uint32_t* words, std::uint32_t capacity) {
        m_words = words;
        m_capacity = capacity;
        m_count = 0;
    }
    void Reset() { Attach(nullptr, 0); }
    // The position after the last word written; null without an array.
    std::uint32_t* GetCursor() const { return m_words ? m_words + m_count : nullptr; }
    std::uint32_t GetCount() const { return m_count; }
    void PutWord(std::uint32_t value) {
        if (m_words && m_count < m_capacity) m_words[m_count] = value;
        ++m_count;
    }
    void PutByte(std::uint32_t value) { PutWord(value & 0xFFu); }
    void PutFloat(float value);
    void PutReference(std::uint32_t value) {
        PutWord(1);
        PutWord(value);
    }

private:
    std::uint32_t* m_words = nullptr;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_count = 0;
};

// One entry of the opcode table: the opcode and its name. The table's 80 entries end at opcode 128 (with a
// null name); the same numbers are the shared method ids by which animation data calls part methods.
struct qvMenuAnimOpcodeName {
    std::uint32_t opcode;
    const char* name;
};
inline constexpr std::uint32_t kQvMenuAnimOpcodeTableEnd = 128;
// The table, in stored order.
const qvMenuAnimOpcodeName* qv_MenuAnim_OpcodeTable();

// The opcode's name from the table of 80 opcodes (ended by 128), "BAD OPCODE" when it is not there.
const char* qv_MenuAnim_OpcodeName(std::uint32_t opcode);

// Reads one instruction's three header bytes (opcode, descriptor, target) into an instruction word
// (opcode, target, descriptor, top byte 0); false when fewer than three bytes are left.
bool qv_MenuAnim_ReadHeader(QV::ByteCursor& cursor, std::uint32_t* word);
// Decodes the instructions at the cursor into the writer up to and including the block's end opcode.
// False when the bytes end first (a block without its end); the cursor is then left where the decoding
// stopped. animationId is the upper half of reference words.
bool qv_MenuAnim_ReadOpcode(std::uint16_t animationId, QV::ByteCursor& cursor, CZorvWordWriter& writer);
