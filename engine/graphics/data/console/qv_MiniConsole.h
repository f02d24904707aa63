// QV::CMiniConsole: a small terminal window drawn over the game. A fixed number of text lines from a
// 4096-byte text buffer, an input line echoed at the end of that text, a 256-line history and a listener
// (a command parser) that receives every entered line. The mini console server (qv_MiniConsoleServer.h)
// creates, focuses and draws the windows; any holder of one prints into it as an IPrinter.
//
// Keys: DirectInput scan codes for navigation (199 Home, 207 End, 203 Left, 205 Right, 200 Up, 208 Down,
// 211 Delete), the typed character for text (8 backspace, 10 or 13 enter, 32..127 inserted). The input
// line keeps at most 255 characters. The caret is a "_" written over the echoed character at the cursor.
//
// Text longer than the free part of the buffer scrolls it by 2048 bytes (the oldest lines go); a single
// print of 2048 bytes or more keeps its last 2047 bytes.
//
// Threads: main thread only.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/debugging/qv_IPrinter.h"

class ICommandParser;

namespace QV {

class Renderer;

inline constexpr int kQvMiniConsoleTextBytes = 4096;
inline constexpr int kQvMiniConsoleScrollBytes = 2048;
inline constexpr int kQvMiniConsoleInputBytes = 256;
inline constexpr int kQvMiniConsoleHistoryLines = 256;
inline constexpr float kQvMiniConsoleDefaultWidth = 600.0f;
inline constexpr int kQvMiniConsoleBlinkMs = 200;

class CMiniConsole : public IPrinter {
public:
    explicit CMiniConsole(int lineCount);
    ~CMiniConsole() override = default;
    CMiniConsole(const CMiniConsole&) = delete;
    CMiniConsole& operator=(const CMiniConsole&) = delete;

    void Printf(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    void VPrintf(const char* format, va_list args) override;
    void Print(const char* text) override;
    void Flush() override {}

    // A copy of the text; null clears the title.
    void SetTitle(const char* text);
    const char* GetTitle() const { return m_title.empty() && !m_hasTitle ? nullptr : m_title.c_str(); }

    // One key: true for a navigation key (Home, End, Left, Right, Up, Down, Delete). *caretOut is set to
    // show the caret after Left and Right (the blink restarts).
    bool HandleKey(int key, int character, bool* caretOut);
    // Hides the caret, handles the key and shows or hides the caret as the key reports.
    void HandleKeyWithCaret(int key, int character);
    // The keyboard's typed-character ring, for the active window: Escape or F2 flush it and deactivate
    // the window; every other key is handled.
    void ProcessInput();
    // Toggles the caret every 200 ms of the engine timer.
    void UpdateBlink();
    void SetCaretShown(bool shown);
    bool IsCaretShown() const { return m_caretShown; }
    // Only an active window draws: a grey quad, the title, the shown lines.
    void Draw(Renderer* renderer);

    void SetPosition(float x, float y) {
        m_x = x;
        m_y = y;
    }
    void MovePosition(float dx, float dy) {
        m_x += dx;
        m_y += dy;
    }
    void SetWidth(float width) { m_width = width; }
    void ResetHeight() { m_height = 0.0f; }
    float GetX() const { return m_x; }
    float GetY() const { return m_y; }
    float GetWidth() const { return m_width; }
    float GetHeight() const { return m_height; }
    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }
    bool IsActive() const { return m_active; }
    void SetActive(bool active) { m_active = active; }
    ICommandParser* GetListener() const { return m_listener; }
    void SetListener(ICommandParser* listener) { m_listener = listener; }

    // The shown text: from the first shown line to the end of the buffer.
    const char* GetShownText() const;
    const char* GetInput() const { return m_input.data(); }
    int GetCursor() const { return m_cursor; }

private:
    bool HandleKeyHidden(int key, int character, bool* caretOut);
    void Echo(const char* text);
    void RemoveEcho();
    void ReEcho();
    void SetInput(const char* text);
    int CaretOffset() const { return m_writeOffset - m_inputLength + m_cursor; }
    int Wrap(int line) const { return (line % m_lineCount + m_lineCount) % m_lineCount; }

    ICommandParser* m_listener = nullptr;
    bool m_active = false;
    std::array<char, kQvMiniConsoleTextBytes> m_format{};
    std::array<char, kQvMiniConsoleTextBytes> m_text{};
    std::string m_title;
    bool m_hasTitle = false;
    std::vector<int> m_lineStarts;  // offsets into the text, -1 unused
    int m_lineCount;
    int m_topLine = 0;
    int m_nextLine = 1;
    int m_writeOffset = 0;
    std::array<char, kQvMiniConsoleInputBytes> m_input{};
    int m_cursor = 0;
    int m_inputLength = 0;
    std::vector<std::array<char, kQvMiniConsoleInputBytes>> m_history;
    int m_historyBrowse = 0;
    int m_historyNext = 0;
    std::int32_t m_blinkBase = 0;
    bool m_caretShown = false;
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_width = kQvMiniConsoleDefaultWidth;
    float m_height = 0.0f;
    bool m_changed = false;
};

}  // namespace QV
