/*
 * Keeps the name-to-number tables as constant data and gives them out in two ways: as an array
 * with its length, or by one DefineScriptEnum call per table. Both ways read the same array, so a
 * table added there reaches both. The data is static and never changes, so the pointers stay valid
 * and no order of calls matters.
 */
#include "engine/ui/qv_ZorvVocabularies.h"

#include <iterator>

namespace {

// The numbers are not interchangeable with kQvAnchor's: "left" is 5 here and 12 there.
constexpr CZorvScriptEnumEntry kQvTextAlignment[] = {
    {"top_left", 0}, {"top_right", 1}, {"bottom_left", 2}, {"bottom_right", 3}, {"centre", 4},
    {"left", 5},     {"right", 6},     {"top", 7},         {"bottom", 8},       {nullptr, 0},
};

// Values 4, 5, 7 and 8 are blends scripts cannot name.
constexpr CZorvScriptEnumEntry kQvBlendMode[] = {
    {"normal", 0}, {"additive", 1}, {"modulate", 2}, {"modulate_x2", 6}, {"subtractive", 3}, {"none", 9}, {nullptr, 0},
};

// Numbers of the 2D pixel shaders; the gaps are shaders scripts cannot name.
constexpr CZorvScriptEnumEntry kQvPixelShader[] = {
    {"default", 0},           {"gradient_alpha_mask", 11},        {"monochrome_fader", 13},
    {"monochrome_fader_alpha_mask", 14}, {"chrome_edge", 23}, {"monochrome_fader_blur_mask", 41},
    {"dissolve_mask", 42},    {nullptr, 0},
};

// 0 to 17 without 2.
constexpr CZorvScriptEnumEntry kQvTransition[] = {
    {"none", 0},         {"linear", 1},       {"ease_in", 3},       {"ease_out", 4},      {"bounce", 7},
    {"ease_arc", 9},     {"ease_lob", 10},    {"audio_envelope", 8}, {"ease_out_in", 5},  {"ease_in_out", 6},
    {"sine_wave", 11},   {"impact", 17},      {"sine90_wave", 15},  {"square_wave", 12},  {"ease_sine", 13},
    {"delay", 14},       {"continuous", 16},  {nullptr, 0},
};

// 1 to 8 are not named.
constexpr CZorvScriptEnumEntry kQvAnchor[] = {
    {"none", 0},        {"top_left", 9}, {"top", 10},    {"top_right", 11},    {"left", 12}, {"centre", 13},
    {"right", 14},      {"bottom_left", 15}, {"bottom", 16}, {"bottom_right", 17}, {nullptr, 0},
};

// The minus one leaves out the null end entry: kQvTextAlignment has 10 entries and a count of 9. A
// table written without its end would lose its last name from the count.
constexpr CZorvVocabulary kQvVocabularies[] = {
    {"text_alignment", kQvTextAlignment, std::size(kQvTextAlignment) - 1},
    {"blend_mode", kQvBlendMode, std::size(kQvBlendMode) - 1},
    {"pixel_shader", kQvPixelShader, std::size(kQvPixelShader) - 1},
    {"transition", kQvTransition, std::size(kQvTransition) - 1},
    {"anchor", kQvAnchor, std::size(kQvAnchor) - 1},
};

}  // namespace

const CZorvVocabulary* qv_Zorv_GetVocabularies(std::size_t* count) {
    if (count) *count = std::size(kQvVocabularies);
    return kQvVocabularies;
}

// Only the entries pointer is passed on, not the count, so the null name is what marks a table's
// end here.
void qv_Zorv_DefineVocabularies(IMenuSystem& menus) {
    for (const CZorvVocabulary& vocabulary : kQvVocabularies) menus.DefineScriptEnum(vocabulary.global, vocabulary.entries);
}
