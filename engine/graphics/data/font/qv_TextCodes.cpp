// Inline codes of narrow text.
#include "engine/graphics/data/font/qv_TextCodes.h"

#include <cstring>

#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// Numbers in codes are small; anything longer is clamped rather than overflowing.
constexpr std::int32_t kQvCodeNumberLimit = 1000000;

// Reading stops at the first character that is not a digit, so "12x)" gives 12, and an empty
// number or a lone sign gives 0.
std::int32_t CodeParseNumber(const char* p) {
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    std::int32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Clamping after each digit keeps the next step at 10000009 or less, which fits in 32 bits
        // however many digits follow.
        if (value > kQvCodeNumberLimit) value = kQvCodeNumberLimit;
    }
    return negative ? -value : value;
}

}  // namespace

qvTextCode qv_Text_ParseCode(const char* text) {
    QV_ASSERT_MSG(text, "qv_Text_ParseCode needs its text");
    if (text[1] == '@') return {kQvTextCode_At, '@', 2};
    const char letter = text[1];
    const bool known = letter == 'C' || letter == 'F' || letter == 'J' || letter == 'Y';
    // A '@' that ends the text has the terminator as its letter and returns here with length 1,
    // before text[2] could be read past the end.
    if (!known || text[2] != '(') return {kQvTextCode_Skip, 0, 1};
    const char* close = std::strchr(text + 3, ')');
    // "@J(40)" has length 6; without the ')', "@J(40" has length 5 and the caller lands on the
    // terminator.
    const std::int32_t length = static_cast<std::int32_t>(close ? close - text + 1 : std::strlen(text));
    switch (letter) {
    case 'C': return {kQvTextCode_Colour, static_cast<std::uint8_t>(text[3]), length};
    case 'F': return {kQvTextCode_Font, CodeParseNumber(text + 3), length};
    case 'J': return {kQvTextCode_Jump, CodeParseNumber(text + 3), length};
    default: return {kQvTextCode_Lift, CodeParseNumber(text + 3), length};
    }
}

qvFont* qv_Text_FontOfSlot(std::int32_t slot) {
    qvFont* font = slot >= 0 && slot < kQvFontSlotCount ? qv_Font_Get(slot) : nullptr;
    return font ? font : qv_Font_GetDefault();
}
