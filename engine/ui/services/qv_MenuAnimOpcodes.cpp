// Menu animation instructions: the opcode names and the decoder of one block.
#include "engine/ui/services/qv_MenuAnimOpcodes.h"

#include "engine/system/diag/qv_Assert.h"

#include <cmath>
#include <cstring>

namespace {

using OpcodeName = qvMenuAnimOpcodeName;

constexpr std::uint32_t kTableEnd = kQvMenuAnimOpcodeTableEnd;

// In stored order; the first entry with a number names it.
constexpr OpcodeName kOpcodeNames[] = {
    {116, "create_part"}, {1, "set_authored_size"}, {46, "set_alpha"}, {2, "set_size"}, {3, "set_position"},
    {4, "move"}, {5, "set_rotation"}, {6, "rotate"}, {7, "set_origin"}, {8, "show"}, {9, "hide"},
    {45, "set_colour"}, {11, "set_image"}, {13, "move_x"}, {14, "move_y"}, {15, "set_width"}, {16, "set_height"},
    {17, "set_position_x"}, {18, "set_position_y"}, {19, "set_origin_x"}, {20, "set_origin_y"}, {21, "set_skew_x"},
    {22, "set_skew_y"}, {23, "set_scale_x"}, {24, "set_scale_y"}, {25, "set_animation_player_part_origin"},
    {26, "set_text_alignment"}, {27, "set_part_origin"}, {30, "create_particles"}, {31, "start_emitting"},
    {32, "set_emission_rate"}, {33, "set_emission_speed"}, {34, "set_emission_angle"}, {35, "set_emission_spread"},
    {36, "set_particle_size_factor"}, {37, "set_particle_size_variation"}, {38, "set_particle_rotation_speed_factor"},
    {39, "set_particle_rotation_speed_spread"}, {40, "set_max_particles"}, {41, "set_global_space"},
    {42, "set_number_of_frames"}, {43, "set_number_of_stages"}, {44, "set_duration"}, {47, "set_stage_size"},
    {48, "set_acceleration_x"}, {49, "set_acceleration_y"}, {50, "set_rotation_speed"}, {51, "stop_emitting"},
    {60, "wait"}, {65, "audio_load"}, {66, "audio_play"}, {70, "create_animation"}, {71, "set_image_sequence"},
    {72, "set_frame_time"}, {74, "set_fb2_set_looping"}, {75, "set_fb2_image"}, {87, "set_fb2_set_frame_image"},
    {76, "set_fb2_set_num_frames"}, {77, "set_fb2_set_frame_uv"}, {78, "set_fb2_set_frame_page"},
    {79, "set_fb2_set_frame_size"}, {80, "create_graphic"}, {81, "set_uv"}, {82, "set_crop"},
    {83, "set_normalised_origin"}, {84, "set_as_folly"}, {85, "set_brightness"}, {86, "set_tint"}, {90, "set_debug"},
    {91, "bring_to_front"}, {95, "trigger_point"}, {96, "trigger_point_simple"}, {100, "content_end"},
    {101, "timeline_end"}, {102, "timeline_halt"}, {89, "set_blend_mode"}, {110, "stop"}, {111, "play"},
    {56, "play_sub_anim"}, {55, "create_and_load_sub_anim"}, {kTableEnd, nullptr},
};
// Adding or removing a name stops the build until this number is changed as well.
static_assert(sizeof(kOpcodeNames) / sizeof(kOpcodeNames[0]) == 81, "80 names and the end");

// A float truncated towards zero as the machine's conversion does it: values without an int32 (NaN,
// too large) give the "integer indefinite" 0x80000000.
std::int32_t Truncate(float f) {
    // The lower bound is the next float below -2^31, so -2147483648 itself still converts. Written
    // as a negated range because every comparison with NaN is false, which sends NaN here too;
    // casting such values directly would be undefined behaviour.
    if (!(f > -2147483904.0f && f < 2147483648.0f)) return INT32_MIN;
    return static_cast<std::int32_t>(f);
}

std::uint32_t Bits(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// The inline-operand rule: a one-byte operand, or a float that is a whole number 0..255, goes into the
// instruction word's top byte. Nothing is consumed otherwise.
bool ReadInlineOperand(QV::ByteCursor& cursor, std::uint32_t* word) {
    std::uint8_t c = 0;
    if (!cursor.ReadU8(&c)) return false;
    // Both bits are set, so a descriptor of 0x01 becomes 0x61, and operand byte 0x83 leaves 3 in
    // the top byte.
    if (c != 0) {
        *word |= static_cast<std::uint32_t>(kQvMenuAnimInlineString | kQvMenuAnimInline) << 16;
        *word |= static_cast<std::uint32_t>(c & 0x7Fu) << 24;
        return true;
    }
    float f = 0.0f;
    if (!cursor.ReadF32(&f)) return false;
    const std::int32_t whole = Truncate(f);
    // Converting back rejects fractions, and the unsigned comparison rejects negatives, as -1
    // becomes 0xFFFFFFFF. So 12.0 goes inline as 12, while 12.5 and 300.0 do not.
    if (static_cast<float>(whole) == f && static_cast<std::uint32_t>(whole) <= 255u) {
        *word |= static_cast<std::uint32_t>(kQvMenuAnimInline) << 16;
        *word |= static_cast<std::uint32_t>(whole) << 24;
        return true;
    }
    // Not inline: the operand stays for the general decoding.
    cursor.Seek(cursor.Position() - 5);
    // True means only that the bytes could be read; the caller learns from the word's inline bit
    // whether the operand was taken.
    return true;
}

bool DecodeOperands(std::uint16_t animationId, QV::ByteCursor& cursor, std::uint8_t descriptor,
                    CZorvWordWriter& writer) {
    const int count = descriptor & kQvMenuAnimCountMask;
    for (int i = 0; i < count; ++i) {
        std::uint8_t c = 0;
        if (!cursor.ReadU8(&c)) return false;
        if (c != 0) {
            writer.PutWord(c);
            continue;
        }
        float f = 0.0f;
        if (!cursor.ReadF32(&f)) return false;
        const std::uint32_t value = static_cast<std::uint32_t>(Truncate(f));
        // With animation id 2, a last operand of 70.0 becomes the words 1 and 0x00020046, while
        // 63.0 stays a float. A 70.0 that is the only operand does not get here, since
        // ReadInlineOperand has already taken it.
        if ((descriptor & kQvMenuAnimReference) && i == count - 1 && value >= 64u) {
            writer.PutReference(value | (static_cast<std::uint32_t>(animationId) << 16));
        } else {
            writer.PutFloat(f);
        }
    }
    return true;
}

}  // namespace

void CZorvWordWriter::PutFloat(float value) {
    // A one-byte operand is never 0, so a leading 0 word marks a float without doubt.
    PutWord(0);
    PutWord(Bits(value));
}

const qvMenuAnimOpcodeName* qv_MenuAnim_OpcodeTable() { return kOpcodeNames; }

const char* qv_MenuAnim_OpcodeName(std::uint32_t opcode) {
    for (const OpcodeName& entry : kOpcodeNames) {
        // Stops before the end entry can match; otherwise opcode 128 would return its null name
        // instead of the text below.
        if (entry.opcode == kTableEnd) break;
        if (entry.opcode == opcode) return entry.name;
    }
    return "BAD OPCODE";
}

bool qv_MenuAnim_ReadHeader(QV::ByteCursor& cursor, std::uint32_t* word) {
    QV_ASSERT_MSG(word, "qv_MenuAnim_ReadHeader needs its word");
    std::uint8_t opcode = 0, descriptor = 0, target = 0;
    // On failure the word is untouched, but the cursor may already have moved past one or two
    // bytes.
    if (!cursor.ReadU8(&opcode) || !cursor.ReadU8(&descriptor) || !cursor.ReadU8(&target)) return false;
    *word = opcode | (static_cast<std::uint32_t>(target) << 8) | (static_cast<std::uint32_t>(descriptor) << 16);
    // Target and descriptor change places between bytes and word: the bytes 3, 2, 9 give
    // 0x00020903.
    return true;
}

bool qv_MenuAnim_ReadOpcode(std::uint16_t animationId, QV::ByteCursor& cursor, CZorvWordWriter& writer) {
    // Each turn uses up at least three bytes, so the loop ends at a block end or when the data
    // runs out.
    for (;;) {
        std::uint32_t word = 0;
        if (!qv_MenuAnim_ReadHeader(cursor, &word)) return false;
        const std::uint8_t opcode = static_cast<std::uint8_t>(word & 0xFFu);
        // Copied before ReadInlineOperand changes the word, so DecodeOperands works from the
        // descriptor as the data gave it.
        const std::uint8_t descriptor = static_cast<std::uint8_t>((word >> 16) & 0xFFu);
        if ((descriptor & kQvMenuAnimCountMask) == 1 && !ReadInlineOperand(cursor, &word)) return false;
        writer.PutWord(word);
        // The test reads the word, not the descriptor, because the inline bit may have been set
        // just above; decoding operands then would eat into the next instruction.
        if (!((word >> 16) & kQvMenuAnimInline) && !DecodeOperands(animationId, cursor, descriptor, writer)) return false;
        // Checked after the operands, so those of an end opcode are decoded too and the cursor
        // stops at the next section's key.
        if (qv_MenuAnim_IsBlockEnd(opcode)) return true;
    }
}
