// The developer console's panel: settings, banner, scrolling to the end and drawing.
#include "engine/graphics/data/console/qv_ConsoleDisplay.h"

#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/font/qv_FontMetrics.h"
#include "engine/graphics/data/font/qv_FontStyle.h"
#include "engine/graphics/data/font/qv_Text.h"
#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/system/console/qv_ConsoleEditor.h"
#include "engine/system/console/qv_ConsolePrint.h"
#include "engine/system/time/qv_Timer.h"

#include <bit>
#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t kConsoleTextFlags = 1;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::size_t kConsoleLineChars = 1023;

// The panel's one record, shared by every function here. Applying settings fills the rectangle and
// asks for the banner, printing the banner derives the line metrics, and drawing uses both.
struct ConsoleDisplayState {
    qvConsoleDisplaySettings settings = qv_Console_DefaultDisplaySettings();
    bool applied = false;
    bool bannerPending = false;
    // Stays 0 until the banner is printed, since that is where the line metrics are worked out.
    std::int32_t inputTop = 0;
    std::size_t drawnLength = 0;  // the text's length when the display last fitted its lines
    std::string applicationName = "Qovelmire";
};

// Main thread only, as the drawing.
ConsoleDisplayState& Display() {
    static ConsoleDisplayState state;
    return state;
}

bool ColourIndexValid(std::int32_t index) { return index >= 0 && index <= 9; }

// The font at the console's scale for the scope.
class FontScale {
public:
    // Keeps both scales as they were, because the font may be the shared default one and other
    // text is drawn with it. The destructor writes them back on every way out of the scope.
    FontScale(qvFont* font, float scale) : m_font(font), m_x(font->horizontalScale), m_y(font->verticalScale) {
        qv_Font_SetScale(font, scale, scale);
    }
    ~FontScale() {
        m_font->horizontalScale = m_x;
        m_font->verticalScale = m_y;
    }
    FontScale(const FontScale&) = delete;
    FontScale& operator=(const FontScale&) = delete;

private:
    qvFont* m_font;
    float m_x, m_y;
};

qvFont* ConsoleFont() {
    const qvConsoleDisplaySettings& settings = Display().settings;
    return settings.font ? settings.font : qv_Font_GetDefault();
}

// Sets the low six bits of red, green and blue and keeps alpha: 0x96000080 becomes 0x963F3FBF.
std::uint32_t Lighter(std::uint32_t colour) { return colour | 0x003F3F3Fu; }
// Halves red, green and blue and keeps alpha. The mask drops the bit each channel would otherwise
// receive from its neighbour: 0x96000080 becomes 0x96000040.
std::uint32_t Darker(std::uint32_t colour) { return (colour & 0xFF000000u) | ((colour >> 1) & 0x007F7F7Fu); }

// Runs from the first draw after settings were applied, as the line height needs the font. The new
// text changes the length, so the same draw then scrolls to the end.
void PrintBanner(qvFont* font) {
    ConsoleDisplayState& d = Display();
    qvConsoleDisplaySettings& s = d.settings;
    s.lineHeight = static_cast<std::int32_t>(qv_Font_GetLineHeight(font) * s.scale) + 2;
    // With a height of 900 and a line height of 18, 50 lines fit. A line height of 0 or less gives
    // no visible lines instead of a division by zero.
    s.visibleLines = s.lineHeight > 0 ? s.height / s.lineHeight : 0;
    // Must come before the height grows: the input line takes the row just below the text area,
    // and the extra line height added next makes the panel enclose it. Applying settings derives
    // the height from its fraction again, so the extra row does not pile up there.
    d.inputTop = s.top + s.height;
    s.savedHeight += s.lineHeight;
    s.height += s.lineHeight;
    bool hasText = false;
    {
        // The lock covers only this look at the length and is released before the banner's own
        // prints.
        qvLockGuard hold(qv_Console_TextLock());
        hasText = qv_Console_Text().length > 0;
    }
    if (hasText) qv_Console_Printf("\n==================================\n");
    qv_Console_Printf("Welcome to the %s command console.\n", d.applicationName.c_str());
    qv_Console_Printf("%s Version\n", "DX11");
    qv_Console_Printf("type HELP for a list of commands.\nType HELP <command> for specifics.\nPress F1 to close.\n\n");
    d.bannerPending = false;
}

// Under the text lock, with the font at the console scale.
void ScrollToEndLocked(qvFont* font) {
    const qvConsoleDisplaySettings& s = Display().settings;
    qvConsoleText& text = qv_Console_Text();
    if (!text.data || text.length == 0) {
        text.first_visible = 0;
        return;
    }
    char* data = text.data;
    const std::size_t length = text.length;
    // The last line is broken at its last blank while it is wider than the panel; a line without a blank
    // ends the buffer with a line feed instead.
    for (;;) {
        // The text's length stands for "none found", here and for the blank below, as no index can
        // equal it.
        std::size_t lastFeed = length;
        for (std::size_t i = length; i-- > 0;) {
            if (data[i] == '\n') {
                lastFeed = i;
                break;
            }
        }
        // A text without any line feed is left unbroken.
        if (lastFeed == length) break;
        // Each message ends with a zero: the line is what lies between them.
        std::string last;
        for (std::size_t i = lastFeed + 1; i < length; ++i) {
            if (data[i] != '\0') last += data[i];
        }
        if (last.empty() || qv_Text_MeasureWidth(font, last.c_str(), kConsoleTextFlags) <= static_cast<float>(s.width)) break;
        std::size_t blank = length;
        for (std::size_t i = length; i-- > lastFeed + 1;) {
            // The zero that ends each message is no blank to break at.
            if (data[i] != '\0' && static_cast<unsigned char>(data[i]) < '!') {
                blank = i;
                break;
            }
        }
        if (blank == length) {
            data[length - 1] = '\n';
            break;
        }
        // The next pass measures only what follows this new line feed. That part is shorter each
        // time, so the loop ends.
        data[blank] = '\n';
    }
    // A line feed at the very end counts as one of the lines. For "a\nb\nc\n" and two visible
    // lines, the feeds at 5 and 3 are counted and the view starts at offset 4, the "c". With fewer
    // feeds than visible lines the view starts at 0.
    std::int32_t found = 0;
    for (std::size_t i = length; i-- > 0;) {
        if (data[i] != '\n') continue;
        text.first_visible = i + 1;
        if (++found >= s.visibleLines) return;
    }
    text.first_visible = 0;
}

void DrawLine(QV::Renderer* renderer, qvFont* font, const std::string& line, std::int32_t y) {
    const qvConsoleDisplaySettings& s = Display().settings;
    QV::ConsoleTextColour white(font, kWhite);
    qv_DrawText(renderer, font, line.c_str(), kConsoleTextFlags, s.left + 1, y, 0, s.width, nullptr, 0);
}

}  // namespace

qvConsoleDisplaySettings qv_Console_DefaultDisplaySettings() {
    qvConsoleDisplaySettings settings;
    // The position fractions as the record has always stored them (a hair above 0.05).
    settings.leftFraction = settings.topFraction = std::bit_cast<float>(0x3D4CCCD0u);
    return settings;
}

void qv_Console_ApplySettings(const qvConsoleDisplaySettings& source) {
    ConsoleDisplayState& d = Display();
    const qvConsoleDisplaySettings copy = source;  // the source may be the console's own record
    qvConsoleDisplaySettings& s = d.settings;
    // The whole record is taken over first, and the pixel fields it brings along are then replaced
    // by those derived from the fractions.
    s = copy;
    const float screenWidth = static_cast<float>(qv_Display_GetBackBufferWidth());
    const float screenHeight = static_cast<float>(qv_Display_GetBackBufferHeight());
    // The cast drops the fraction: 0.25 of a 1366 pixel wide screen gives 341.
    s.left = static_cast<std::int32_t>(copy.leftFraction * screenWidth);
    s.top = static_cast<std::int32_t>(copy.topFraction * screenHeight);
    s.width = static_cast<std::int32_t>(copy.widthFraction * screenWidth);
    s.height = static_cast<std::int32_t>(copy.heightFraction * screenHeight);
    // Read from the copy, because the record's own pixel fields have just been overwritten.
    s.savedLeft = copy.left;
    s.savedTop = copy.top;
    s.savedWidth = copy.width;
    s.savedHeight = copy.height;
    if (!ColourIndexValid(s.defaultColour)) s.defaultColour = 0;
    if (!ColourIndexValid(s.errorColour)) s.errorColour = 0;
    if (!ColourIndexValid(s.warningColour)) s.warningColour = 0;
    if (!ColourIndexValid(s.echoColour)) s.echoColour = 0;
    qvConsoleColours colours;
    colours.normal = s.defaultColour;
    colours.error = s.errorColour;
    colours.warning = s.warningColour;
    colours.echo = s.echoColour;
    colours.info = s.infoColour;
    qv_Console_SetColours(colours);
    d.applied = true;
    // Printing waits for the next draw, where the font is at hand and its scale is set.
    d.bannerPending = true;
}

// Derives the rectangle anew from the current back buffer size and the fractions in force; the
// previous rectangle becomes the saved one, and the banner is printed again.
void qv_Console_ApplyOwnSettings() { qv_Console_ApplySettings(Display().settings); }

// A reference to the live record, so a later apply or banner changes what the caller sees through
// it.
const qvConsoleDisplaySettings& qv_Console_GetDisplaySettings() { return Display().settings; }

std::int32_t qv_Console_GetInputTop() { return Display().inputTop; }

// Null becomes an empty name. The name is read when the banner is printed, so setting it later
// does not alter a banner already in the text.
void qv_Console_SetApplicationName(const char* name) { Display().applicationName = name ? name : ""; }

void qv_Console_ScrollToEnd() {
    qvFont* font = ConsoleFont();
    if (!font) return;
    FontScale scale(font, Display().settings.scale);
    qvLockGuard hold(qv_Console_TextLock());
    ScrollToEndLocked(font);
    // Tells the next draw that this text is already fitted, so it scrolls again only once the
    // length changes.
    Display().drawnLength = qv_Console_Text().length;
}

bool qv_Console_GetPanelCell(float* panelWidth, float* charWidth) {
    qvFont* font = ConsoleFont();
    if (!font || !panelWidth || !charWidth) return false;
    FontScale scale(font, Display().settings.scale);
    // A width of 0 means the glyphs have not been measured yet.
    if (font->widestGlyph == 0.0f) qv_Font_UpdateWidths(font);
    *panelWidth = static_cast<float>(Display().settings.width);
    *charWidth = font->horizontalScale * font->widestGlyph;
    return true;
}

float qv_Console_MeasureConsoleText(const char* text) {
    qvFont* font = ConsoleFont();
    if (!font || !text) return 0.0f;
    FontScale scale(font, Display().settings.scale);
    return qv_Text_MeasureWidth(font, text, kConsoleTextFlags);
}

void qv_Console_Draw(QV::Renderer* renderer) {
    if (!qv_Console_IsOpen()) return;
    ConsoleDisplayState& d = Display();
    if (!d.applied) qv_Console_ApplyOwnSettings();
    qvFont* font = ConsoleFont();
    if (!font) return;
    FontScale scale(font, d.settings.scale);
    // Comes after the scale is set and before any geometry is read, since the banner changes the
    // height, the input line's top and the number of visible lines.
    if (d.bannerPending) PrintBanner(font);
    const qvConsoleDisplaySettings& s = d.settings;
    QV::Console2DScope plain;

    const std::uint32_t fill[4] = {s.background, s.background, s.background, s.background};
    qv_2D_DrawImage(fill, static_cast<std::uint32_t>(s.quadFlags), static_cast<float>(s.left), static_cast<float>(s.top),
                    static_cast<float>(s.width), static_cast<float>(s.height), nullptr, nullptr, nullptr);
    const float l = static_cast<float>(s.left);
    const float t = static_cast<float>(s.top);
    const float r = static_cast<float>(s.left + s.width);
    const float b = static_cast<float>(s.top + s.height);
    // One pixel above the input line, between it and the text.
    const float separator = static_cast<float>(d.inputTop - 1);
    // Light top and left edges with dark bottom and right ones make the panel look raised.
    qv_2D_DrawLine(Lighter(s.background), 0, l, t, r, t);
    qv_2D_DrawLine(Lighter(s.background), 0, l, t, l, b);
    qv_2D_DrawLine(Darker(s.background), 0, l, b, r, b);
    qv_2D_DrawLine(Darker(s.background), 0, r, t, r, b);
    qv_2D_DrawLine(Darker(s.background), 0, l, separator, r, separator);

    // The visible lines, read under the text lock (other threads print meanwhile).
    {
        qvLockGuard hold(qv_Console_TextLock());
        const qvConsoleText& text = qv_Console_Text();
        // Refits only when the length has changed, so a first visible offset moved in the meantime
        // holds until then.
        if (text.length != d.drawnLength) {
            ScrollToEndLocked(font);
            d.drawnLength = text.length;
        }
        std::int32_t y = s.top;
        std::int32_t lines = 0;
        std::string line;
        for (std::size_t i = text.first_visible; text.data && i < text.length; ++i) {
            const char c = text.data[i];
            if (c == '\n') {
                // An empty line draws nothing but still takes up its row.
                if (!line.empty()) DrawLine(renderer, font, line, y);
                line.clear();
                y += s.lineHeight;
                // Stops at the line count or when another full row would reach into the input
                // line.
                if (++lines >= s.visibleLines || y + s.lineHeight > d.inputTop) break;
                continue;
            }
            // Drops the zeros between messages and other control characters. The unsigned
            // comparison lets bytes above 127 through, and characters beyond the limit are cut
            // off.
            if ((static_cast<unsigned char>(c) >= 0x20 || c == '\t') && line.size() < kConsoleLineChars) line += c;
        }
        // The last line has no line feed to trigger its drawing. After a break above, the line is
        // empty and nothing is drawn twice.
        if (!line.empty() && lines < s.visibleLines) DrawLine(renderer, font, line, y);
    }

    // The input line and its caret: a white line at the width of the text before the cursor.
    const char* input = qv_Console_GetInputLine();
    DrawLine(renderer, font, input, d.inputTop);
    const std::int32_t now = qv_Timer_GetMilliseconds();
    // Both bits are set for the last 128 ms of each 512: at 400 ms the caret is hidden, at 300 ms
    // it shows.
    const bool hidden = now != 0 && (now & 0x180) == 0x180;
    if (!hidden) {
        const std::string before(input, static_cast<std::size_t>(qv_Console_GetCursor()));
        float height = qv_Font_GetScaledLineHeight(font);
        // Keeps the caret visible when the font reports no usable height.
        if (height < 1.0f) height = 16.0f;
        // Starts from the same one-pixel inset as the line's text, then steps one pixel back so
        // the caret stands just before the next character.
        const float x = static_cast<float>(s.left + 1) + qv_Text_MeasureWidth(font, before.c_str(), kConsoleTextFlags) - 1.0f;
        const float y = static_cast<float>(d.inputTop);
        qv_2D_DrawLine(kWhite, 0, x, y, x, y + height);
    }
}

namespace QV {

// The member initialiser saves the state before the body resets it; the destructor puts that copy
// back, so nested scopes unwind in order.
Console2DScope::Console2DScope() : m_saved(qv_2D_GetThreadState()) { qv_2D_GetThreadState() = qv2DThreadState{}; }

Console2DScope::~Console2DScope() { qv_2D_GetThreadState() = m_saved; }

ConsoleTextColour::ConsoleTextColour(qvFont* font, std::uint32_t colour) : m_font(font) {
    // A null font is accepted, and the destructor makes the same check, so callers need not test
    // for one.
    if (!m_font) return;
    m_colourIndex = m_font->colourIndex;
    std::memcpy(m_colours, m_font->colours, sizeof m_colours);
    m_font->colourIndex = -1;
    // All four colours are set alike, so whichever of them a glyph takes, it comes out in the one
    // colour.
    for (std::uint32_t& c : m_font->colours) c = colour;
}

ConsoleTextColour::~ConsoleTextColour() {
    if (!m_font) return;
    m_font->colourIndex = m_colourIndex;
    std::memcpy(m_font->colours, m_colours, sizeof m_colours);
}

}  // namespace QV
