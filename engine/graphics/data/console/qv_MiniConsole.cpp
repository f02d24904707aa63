// The mini console window: appending text, the echoed input line, history, the caret and drawing.
#include "engine/graphics/data/console/qv_MiniConsole.h"

#include "engine/debugging/qv_ICommandParser.h"
#include "engine/graphics/data/console/qv_ConsoleDisplay.h"
#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/graphics/data/font/qv_DefaultFont.h"
#include "engine/graphics/data/font/qv_FontMetrics.h"
#include "engine/graphics/data/font/qv_Text.h"
#include "engine/input/qv_TypedChars.h"
#include "engine/system/time/qv_Timer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace QV {

namespace {

constexpr int kMiniKeyEscape = 1;
constexpr int kMiniKeyF2 = 60;
constexpr int kMiniKeyHome = 199;
constexpr int kMiniKeyEnd = 207;
constexpr int kMiniKeyLeft = 203;
constexpr int kMiniKeyRight = 205;
constexpr int kMiniKeyUp = 200;
constexpr int kMiniKeyDown = 208;
constexpr int kMiniKeyDelete = 211;
// Leaves one byte of the input buffer for the terminating zero.
constexpr int kMiniInputLimit = kQvMiniConsoleInputBytes - 1;
constexpr std::uint32_t kMiniWindowColour = 0x80808080u;
constexpr std::uint32_t kMiniWindowQuadFlags = 2;
constexpr std::uint32_t kMiniWindowTextFlags = 9;

}  // namespace

// The line starts form a ring of offsets into the text, with -1 for a slot that holds no line. At
// least two slots are needed: with one, the next line's slot would always be the top line's.
CMiniConsole::CMiniConsole(int lineCount)
    : m_lineStarts(static_cast<std::size_t>(std::max(lineCount, 2)), -1),
      m_lineCount(std::max(lineCount, 2)),
      m_history(kQvMiniConsoleHistoryLines) {
    m_lineStarts[0] = 0;
}

void CMiniConsole::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VPrintf(format, args);
    va_end(args);
}

void CMiniConsole::VPrintf(const char* format, va_list args) {
    if (!format) return;
    // Output longer than the format buffer is cut to fit and still ends with a zero.
    std::vsnprintf(m_format.data(), m_format.size(), format, args);
    Print(m_format.data());
}

// Appends to one flat text buffer and keeps the ring of line starts in step. The caret is a
// character within that buffer, so it is taken out before the text moves and put back afterwards
// at its new place.
void CMiniConsole::Print(const char* text) {
    if (!text) return;
    const bool caret = m_caretShown;
    SetCaretShown(false);
    int length = static_cast<int>(std::strlen(text));
    // One print of half the buffer or more would run past it: its newest part is what a reader wants.
    if (length >= kQvMiniConsoleScrollBytes) {
        text += length - (kQvMiniConsoleScrollBytes - 1);
        length = kQvMiniConsoleScrollBytes - 1;
    }
    // Drops the older half of the buffer and moves the newer half down. One move is enough, as the
    // length was cut to less than half just above.
    if (m_writeOffset + length + 1 > kQvMiniConsoleTextBytes - 1) {
        std::memmove(m_text.data(), m_text.data() + kQvMiniConsoleScrollBytes, kQvMiniConsoleScrollBytes);
        std::memset(m_text.data() + kQvMiniConsoleScrollBytes, 0, kQvMiniConsoleScrollBytes);
        m_writeOffset -= kQvMiniConsoleScrollBytes;
        for (int& start : m_lineStarts) {
            if (start < 0) continue;
            start -= kQvMiniConsoleScrollBytes;
            // The line began in the dropped half, so its slot no longer points at anything.
            if (start < 0) start = -1;
        }
        while (m_lineStarts[static_cast<std::size_t>(m_topLine)] < 0 && m_topLine != m_nextLine) m_topLine = Wrap(m_topLine + 1);
        // If no later line start survived either, the view begins at the start of what is left.
        if (m_lineStarts[static_cast<std::size_t>(m_topLine)] < 0) m_lineStarts[static_cast<std::size_t>(m_topLine)] = 0;
    }
    for (int i = 0; i < length; ++i) {
        const int at = m_writeOffset + i;
        const char c = text[i];
        m_text[static_cast<std::size_t>(at)] = c;
        // A form feed clears the view: the top line now begins just after it and the following
        // slot is emptied. The earlier text stays in the buffer but is no longer shown.
        if (c == '\f') {
            m_lineStarts[static_cast<std::size_t>(m_topLine)] = at + 1;
            m_nextLine = Wrap(m_topLine + 1);
            m_lineStarts[static_cast<std::size_t>(m_nextLine)] = -1;
        } else if (c == '\n') {
            m_lineStarts[static_cast<std::size_t>(m_nextLine)] = at + 1;
            m_nextLine = Wrap(m_nextLine + 1);
            // The ring is full, so the oldest line scrolls out. With three slots, top 0 and next
            // 1, the first line feed fills slot 1, and the second fills slot 2, wraps next to 0
            // and moves top to 1.
            if (m_nextLine == m_topLine) m_topLine = Wrap(m_topLine + 1);
        }
    }
    m_writeOffset += length;
    m_text[static_cast<std::size_t>(m_writeOffset)] = '\0';
    SetCaretShown(caret);
    m_changed = true;
}

void CMiniConsole::SetTitle(const char* text) {
    m_hasTitle = text != nullptr;
    m_title = text ? text : "";
}

const char* CMiniConsole::GetShownText() const {
    const int start = m_lineStarts[static_cast<std::size_t>(m_topLine)];
    // The clamp turns an empty slot's -1 into the buffer's start and never goes past the written
    // text. The pointer leads into the live buffer, so the next print can change what it shows.
    return m_text.data() + std::clamp(start, 0, m_writeOffset);
}

void CMiniConsole::Echo(const char* text) { Print(text); }

// Takes the echoed input off the end of the text (when it is still there: output printed after it keeps
// it where it is).
void CMiniConsole::RemoveEcho() {
    // The end of the text is compared with the input as it was echoed, so this must run before the
    // input or its length is changed.
    const int start = m_writeOffset - m_inputLength;
    if (start < 0 || std::memcmp(m_text.data() + start, m_input.data(), static_cast<std::size_t>(m_inputLength)) != 0) return;
    std::memset(m_text.data() + start, 0, static_cast<std::size_t>(m_inputLength) + 1);
    m_writeOffset = start;
    m_changed = true;
}

// Prints the whole input again after an edit. Its length reads 0 meanwhile, so nothing called by
// the print counts input that is not yet back in the text.
void CMiniConsole::ReEcho() {
    const std::size_t saved = static_cast<std::size_t>(m_inputLength);
    m_inputLength = 0;
    Echo(m_input.data());
    m_inputLength = static_cast<int>(saved);
}

void CMiniConsole::SetInput(const char* text) {
    RemoveEcho();
    // A text longer than the input buffer is cut to fit.
    std::snprintf(m_input.data(), m_input.size(), "%s", text);
    m_inputLength = static_cast<int>(std::strlen(m_input.data()));
    m_cursor = m_inputLength;
    ReEcho();
}

// The mark overwrites one character of the text, and hiding it restores that character from the
// input. The cursor and input must therefore not change while it shows, or the wrong character
// would be put back.
void CMiniConsole::SetCaretShown(bool shown) {
    if (shown == m_caretShown) return;
    const int at = CaretOffset();
    // Without a valid place the flag stays as it was, so it keeps matching what the text holds.
    if (at < 0 || at >= kQvMiniConsoleTextBytes - 1) return;
    if (shown) {
        m_text[static_cast<std::size_t>(at)] = '_';
    } else {
        m_text[static_cast<std::size_t>(at)] = m_cursor < m_inputLength ? m_input[static_cast<std::size_t>(m_cursor)] : '\0';
    }
    m_caretShown = shown;
    m_changed = true;
}

bool CMiniConsole::HandleKey(int key, int character, bool* caretOut) {
    // The echo below moves text about: the caret mark is off while it does.
    const bool caret = m_caretShown;
    SetCaretShown(false);
    const bool navigation = HandleKeyHidden(key, character, caretOut);
    SetCaretShown(caret);
    return navigation;
}

// Needs the caret mark hidden. True means the key was dealt with by its code; keys dealt with by
// their character return false, which is how ProcessInput tells them apart.
bool CMiniConsole::HandleKeyHidden(int key, int character, bool* caretOut) {
    switch (key) {
        case kMiniKeyHome:
            m_cursor = 0;
            return true;
        case kMiniKeyEnd:
            m_cursor = m_inputLength;
            return true;
        case kMiniKeyLeft:
        case kMiniKeyRight:
            m_cursor = std::clamp(m_cursor + (key == kMiniKeyLeft ? -1 : 1), 0, m_inputLength);
            // Zero makes the next blink update start a new period, so the caret stays visible
            // right after it moves.
            m_blinkBase = 0;
            if (caretOut) *caretOut = true;
            return true;
        case kMiniKeyUp:
        case kMiniKeyDown: {
            const bool up = key == kMiniKeyUp;
            // The browse position counts steps back from the next free slot: with that slot at 5,
            // one step up reads slot 4 and two read slot 3. Wrapping by mask needs the number of
            // history lines to be a power of two.
            m_historyBrowse = (m_historyBrowse + (up ? 1 : -1)) & (kQvMiniConsoleHistoryLines - 1);
            const auto& line = m_history[static_cast<std::size_t>((m_historyNext - m_historyBrowse) & (kQvMiniConsoleHistoryLines - 1))];
            if (line[0] != '\0') {
                SetInput(line.data());
            } else if (up) {
                // Nothing older is stored, so the step is taken back and the input stays.
                m_historyBrowse = (m_historyBrowse - 1) & (kQvMiniConsoleHistoryLines - 1);
            } else {
                // Stepping down onto an empty slot clears the input and ends the browsing.
                SetInput("");
                m_historyBrowse = 0;
            }
            return true;
        }
        case kMiniKeyDelete:
            if (m_cursor < m_inputLength) {
                RemoveEcho();
                // The count includes the terminating zero: for "abcd" with the cursor at 1, the
                // three bytes "cd" and zero move down, giving "acd".
                std::memmove(m_input.data() + m_cursor, m_input.data() + m_cursor + 1, static_cast<std::size_t>(m_inputLength - m_cursor));
                --m_inputLength;
                ReEcho();
            }
            return true;
        default:
            break;
    }
    if (character == 8) {
        if (m_cursor == 0) return false;
        RemoveEcho();
        // Moves the tail, with its zero, over the character before the cursor: "abcd" with the
        // cursor at 2 becomes "acd" with the cursor at 1.
        std::memmove(m_input.data() + m_cursor - 1, m_input.data() + m_cursor, static_cast<std::size_t>(m_inputLength - m_cursor + 1));
        --m_inputLength;
        --m_cursor;
        ReEcho();
    } else if (character == 10 || character == 13) {
        // The echoed input is not removed here, so the entered line stays in the window as output.
        Echo("\n");
        m_historyBrowse = 0;
        // An empty line is not stored in the history but still reaches the listener.
        if (m_inputLength > 0) {
            std::memcpy(m_history[static_cast<std::size_t>(m_historyNext)].data(), m_input.data(), m_input.size());
            m_historyNext = (m_historyNext + 1) & (kQvMiniConsoleHistoryLines - 1);
        }
        // The line is copied and the input cleared before the listener runs, so whatever it prints
        // or does to this window meets an empty input.
        const std::string line(m_input.data());
        m_input.fill('\0');
        m_inputLength = m_cursor = 0;
        if (m_listener) m_listener->parse(line.c_str());
    } else if (character >= 32 && character <= 127 && m_inputLength < kMiniInputLimit) {
        // Typing at the end only appends one character; the other branch has to take the whole
        // echo off and print it again.
        if (m_cursor == m_inputLength) {
            m_input[static_cast<std::size_t>(m_inputLength)] = static_cast<char>(character);
            const char echo[2] = {static_cast<char>(character), '\0'};
            ++m_inputLength;
            ++m_cursor;
            Echo(echo);
        } else {
            RemoveEcho();
            // Opens a gap by moving the tail and its zero up: "acd" with the cursor at 1 becomes
            // "abcd" once the "b" is stored. The length limit checked above leaves room for the
            // moved zero.
            std::memmove(m_input.data() + m_cursor + 1, m_input.data() + m_cursor, static_cast<std::size_t>(m_inputLength - m_cursor + 1));
            m_input[static_cast<std::size_t>(m_cursor)] = static_cast<char>(character);
            ++m_inputLength;
            ++m_cursor;
            ReEcho();
        }
    }
    return false;
}

void CMiniConsole::HandleKeyWithCaret(int key, int character) {
    // An arrow key sets this to true, so the caret shows at once after a move; other keys leave it
    // as it was.
    bool caret = m_caretShown;
    SetCaretShown(false);
    HandleKey(key, character, &caret);
    SetCaretShown(caret);
}

void CMiniConsole::ProcessInput() {
    // An inactive window leaves the typed characters in the queue.
    if (!m_active) return;
    bool caret = m_caretShown;
    SetCaretShown(false);
    while (qv_Input_CountTypedChars() > 0) {
        const std::int32_t code = qv_Input_PeekTypedCode();
        if (code == 0) break;
        if (code == kMiniKeyEscape || code == kMiniKeyF2) {
            // Closing also discards the rest of the queue, so keys typed after it reach no one
            // else.
            qv_Input_FlushTypedChars();
            m_active = false;
            break;
        }
        const std::uint8_t character = qv_Input_PopTypedChar();
        // HandleKey comes first so that it runs for every character; the count is then checked
        // again, because the pop above may have emptied the queue.
        if (HandleKey(code, character, &caret) && qv_Input_CountTypedChars() > 0) qv_Input_PopTypedCode();
    }
    SetCaretShown(caret);
}

void CMiniConsole::UpdateBlink() {
    const std::int32_t now = qv_Timer_GetMilliseconds();
    if (m_blinkBase == 0) m_blinkBase = now;
    // Catches up by whole periods and keeps the remainder: after two and a half periods the mark
    // is toggled twice, and half a period still counts towards the next toggle.
    while (now - m_blinkBase > kQvMiniConsoleBlinkMs) {
        m_blinkBase += kQvMiniConsoleBlinkMs;
        SetCaretShown(!m_caretShown);
    }
    m_changed = true;
}

void CMiniConsole::Draw(Renderer* renderer) {
    if (!m_active) return;
    qvFont* font = qv_Font_GetDefault();
    const float lineHeight = font ? qv_Font_GetLineHeight(font) : static_cast<float>(kQvDefaultFontLineHeight);
    // A height of 0 is replaced on the first draw by room for all the lines and then kept.
    if (m_height == 0.0f) m_height = static_cast<float>(m_lineCount) * lineHeight;
    Console2DScope plain;
    const std::uint32_t colours[4] = {kMiniWindowColour, kMiniWindowColour, kMiniWindowColour, kMiniWindowColour};
    qv_2D_DrawImage(colours, kMiniWindowQuadFlags, m_x, m_y, m_width, m_height, nullptr, nullptr, nullptr);
    // Covers the title and the text, and gives the shared default font its own colours back when
    // the draw ends.
    ConsoleTextColour white(font, 0xFFFFFFFFu);
    float y = m_y;
    if (m_hasTitle) {
        qv_DrawText(renderer, font, m_title.c_str(), kMiniWindowTextFlags, static_cast<int>(m_x), static_cast<int>(y), 0,
                    static_cast<int>(m_width), nullptr, 0);
        // The title takes the first row, so the text starts one line lower.
        y += lineHeight;
    }
    qv_DrawText(renderer, font, GetShownText(), kMiniWindowTextFlags, static_cast<int>(m_x), static_cast<int>(y), 0,
                static_cast<int>(m_width), nullptr, 0);
}

}  // namespace QV
