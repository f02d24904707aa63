// The inline codes of narrow text, shared by the bitmap and metric paths and the measuring: '@' then a
// letter and a number in parentheses, "@@" for one '@'.
#pragma once

#include <cstdint>

#include "engine/graphics/data/font/qv_Font.h"

enum qvTextCodeKind : std::int32_t {
    kQvTextCode_Skip = 0,  // a lone '@': dropped, what follows is drawn
    kQvTextCode_At,        // "@@": one '@' drawn
    kQvTextCode_Colour,    // @C(n): value is the character n
    kQvTextCode_Font,      // @F(n)
    kQvTextCode_Jump,      // @J(n)
    kQvTextCode_Lift,      // @Y(n)
};

struct qvTextCode {
    qvTextCodeKind kind;
    std::int32_t value;
    std::int32_t length;  // characters the code takes, the '@' included
};

// The code at text (text[0] is '@'). A code without its ')' takes the rest of the text.
qvTextCode qv_Text_ParseCode(const char* text);
// The font of a slot named by a code: the default font for an empty slot or one outside 0..31.
qvFont* qv_Text_FontOfSlot(std::int32_t slot);
