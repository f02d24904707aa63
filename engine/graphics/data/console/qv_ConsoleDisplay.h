// engine/graphics/data/console: the developer console's on-screen panel and the mini console windows.
// They draw with the 2D calls and the fonts, so they sit here, above the console's core in
// engine/system/console, which holds the text, the line editor and the open flag.
//
//   qv_ConsoleDisplay.h    the panel: settings, banner, scrolling to the end, drawing (this file)
//   qv_MiniConsole.h       one mini console window
//   qv_MiniConsoleServer.h the windows' owner, focus and per-frame input and drawing
//
// qv_ConsoleDisplay: the panel that shows the tail of the console text and the input line.
//
// Settings are fractions of the screen (position and size), a background colour, a font and its scale,
// and the colour indices the console prints with. Applying them derives the pixel rectangle from the
// back buffer's size; the first draw after that prints the banner and fits the lines. The panel is drawn
// only while the console is open: a background quad, a bevelled frame, the visible lines and the input
// line with a caret that is hidden for 128 ms of every 512.
//
// Threads: the main thread draws; the text is read under the console's text lock.
#pragma once

#include <cstdint>

#include "engine/graphics/data/draw2d/qv_2DState.h"
#include "engine/graphics/data/font/qv_Font.h"

namespace QV {
class Renderer;
}

struct qvConsoleDisplaySettings {
    qvFont* font = nullptr;  // null: the engine's default font
    float scale = 1.0f;
    float leftFraction = 0.05f;
    float topFraction = 0.05f;
    float widthFraction = 0.9f;
    float heightFraction = 0.9f;
    std::uint32_t background = 0x96000080u;
    std::int32_t quadFlags = 0;
    std::int32_t left = 0, top = 0, width = 0, height = 0;
    std::int32_t savedLeft = 0, savedTop = 0, savedWidth = 0, savedHeight = 0;
    std::int32_t visibleLines = 0;
    std::int32_t lineHeight = 0;
    std::int32_t defaultColour = 0, errorColour = 1, warningColour = 7, echoColour = 2, infoColour = 5;
};

// The console's own record, with the defaults the panel starts from.
qvConsoleDisplaySettings qv_Console_DefaultDisplaySettings();
// Copies the settings in, derives the pixel rectangle from the back buffer's size (each fraction times
// the width or height, truncated), keeps the source's pixel fields as the saved rectangle, resets the
// default, error, warning and echo colour indices to 0 when outside 0..9 and makes the next draw print
// the banner.
void qv_Console_ApplySettings(const qvConsoleDisplaySettings& settings);
void qv_Console_ApplyOwnSettings();
const qvConsoleDisplaySettings& qv_Console_GetDisplaySettings();
// The input line's top, in pixels.
std::int32_t qv_Console_GetInputTop();
// The application name the banner welcomes to (start-up sets it).
void qv_Console_SetApplicationName(const char* name);
// Draws the panel when the console is open (applying the own settings first when none were applied).
void qv_Console_Draw(QV::Renderer* renderer);
// Moves the first visible offset so that the last visible lines end the text, breaking a last line wider
// than the panel at its last blank (the console font at the console scale measures).
void qv_Console_ScrollToEnd();
// The panel's width and the console font's character width (its widest glyph) at the console scale, in
// pixels; false without a console font.
bool qv_Console_GetPanelCell(float* panelWidth, float* charWidth);
// A text's width in the console font at the console scale (0 without a font).
float qv_Console_MeasureConsoleText(const char* text);

namespace QV {

// The calling thread's 2D state put back to its start for the scope (no scale, rotation, target or mask
// from whoever drew before), and restored after it.
class Console2DScope {
public:
    Console2DScope();
    ~Console2DScope();
    Console2DScope(const Console2DScope&) = delete;
    Console2DScope& operator=(const Console2DScope&) = delete;

private:
    qv2DThreadState m_saved;
};

// A font drawn in one colour for the scope, its colour state restored after.
class ConsoleTextColour {
public:
    ConsoleTextColour(qvFont* font, std::uint32_t colour);
    ~ConsoleTextColour();
    ConsoleTextColour(const ConsoleTextColour&) = delete;
    ConsoleTextColour& operator=(const ConsoleTextColour&) = delete;

private:
    qvFont* m_font;
    std::int32_t m_colourIndex = 0;
    std::uint32_t m_colours[4] = {};
};

}  // namespace QV
