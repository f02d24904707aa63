// The text input's indicator, drawn by the font layer (the text-input state it reads lives in the core,
// engine/system/locale/qv_TextInput.h).
#pragma once

struct qvFont;

// Draws the indicator text (nothing when none is set): in the indicator's colour (white while the input
// method is active in native mode, else opaque black) at the font's base scale, under the 2D text
// rotation with an offset of (10, 10): the text is measured, a grey quad (0xFF808080) drawn over the
// measured rectangle, and the text laid out again on top of it. A null font draws with the default font.
// The font's colours, colour index and scales are as they were afterwards. Returns 0.
int qv_TextInput_DrawIndicator(qvFont* font);
