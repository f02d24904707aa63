// The console's line editor, history, completion, line execution and pipe file.
#include "engine/system/console/qv_ConsoleEditor.h"

#include "engine/system/console/qv_Console.h"
#include "engine/system/console/qv_ConsoleExpr.h"
#include "engine/system/console/qv_ConsolePrint.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/console/qv_ConsoleState.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// One less than the 255 characters CopyLine allows, so a typed character is refused at 254 while a
// history or completion copy may still bring in 255.
constexpr std::size_t kLineMax = kQvConsoleInputChars - 2;  // 254 characters

// Slot 0 of the lines is the live input; slots 1 and up hold history, newest first.
char* InputLine() { return qv_Console_State().editor.lines[0]; }

// Copies at most 255 characters and the terminator.
void CopyLine(char* to, const char* from) {
    // The bounded length also bounds the read, so longer text is cut rather than overrun; memmove
    // keeps overlapping buffers correct.
    const std::size_t length = strnlen(from, kQvConsoleInputChars - 1);
    std::memmove(to, from, length);
    to[length] = '\0';
}

// Needed after the line is replaced, because EditLine ignores keys while the cursor lies past the
// end.
void CursorToEnd() { qv_Console_State().editor.cursor = static_cast<int>(std::strlen(InputLine())); }

bool IsPrintable(int key) { return key >= 32 && key < 127; }

// Edits the input line for one key; returns how far the cursor moves.
int EditLine(int key) {
    char* line = InputLine();
    const int length = static_cast<int>(std::strlen(line));
    const int cursor = qv_Console_State().editor.cursor;
    // A cursor outside the text would make the move lengths below wrong, so the key is dropped.
    if (cursor < 0 || cursor > length) return 0;
    switch (key) {
        case 8:
            if (cursor == 0) return 0;
            // The extra byte carries the terminator: with "abc" and cursor 2, two bytes ("c" and
            // the terminator) move to index 1, leaving "ac" and cursor 1.
            std::memmove(line + cursor - 1, line + cursor, static_cast<std::size_t>(length - cursor + 1));
            return -1;
        case 11: return -cursor;
        case 12: return length - cursor;
        case 28: return cursor < length ? 1 : 0;
        case 29: return cursor > 0 ? -1 : 0;
        case 127:
            // Starting one past the cursor, length - cursor bytes already include the terminator;
            // at the end of the line there is nothing to delete.
            if (cursor < length)
                std::memmove(line + cursor, line + cursor + 1, static_cast<std::size_t>(length - cursor));
            return 0;
        default:
            // Control codes without a case above and bytes beyond 126 end here and change nothing.
            if (!IsPrintable(key) || length >= static_cast<int>(kLineMax)) return 0;
            std::memmove(line + cursor + 1, line + cursor, static_cast<std::size_t>(length - cursor + 1));
            line[cursor] = static_cast<char>(key);
            return 1;
    }
}

void RememberLine(const char* line) {
    qvConsoleEditorState& editor = qv_Console_State().editor;
    // Runs from the oldest slot down so that each line is copied before it is overwritten; the
    // oldest drops out. Repeated lines are kept as separate entries.
    for (int slot = kQvConsoleHistoryLines; slot > 1; --slot) CopyLine(editor.lines[slot], editor.lines[slot - 1]);
    CopyLine(editor.lines[1], line);
}

// Matches "pipe" in either case anywhere in the line, arguments included, so such a line is never
// recorded.
bool MentionsPipe(const char* line) {
    std::string upper(line);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find("PIPE") != std::string::npos;
}

void WritePipe(const char* line) {
    qvConsoleEditorState& editor = qv_Console_State().editor;
    if (!editor.pipe) return;
    const qvLogFileIO& io = qv_Log_GetFileIO();
    io.write(line, std::strlen(line), editor.pipe);
    io.write("\n", 1, editor.pipe);
}

// Enter: echo, remember, run and record the line, then start a new one.
void RunInputLine() {
    qvConsoleEditorState& editor = qv_Console_State().editor;
    char line[kQvConsoleInputChars];
    // Works on a copy, since a running command can feed keys through qv_Console_Execf and change
    // the input line.
    CopyLine(line, InputLine());
    qv_Console_Printf("@C(%i)%s\n", qv_Console_GetColours().echo, line);
    // Depth 1 means the outermost key; lines that a running command feeds in at depth 2 or more
    // stay out of the history.
    if (line[0] != '\0' && editor.keyDepth == 1) RememberLine(line);
    // The pipe is tested after the line has run, so the command that opens it must be held back by
    // name. Lines that fail are not recorded.
    if (qv_Console_ExecuteLine(line) && editor.pipe && !MentionsPipe(line)) WritePipe(line);
    InputLine()[0] = '\0';
    editor.cursor = 0;
    editor.historyIndex = 0;
    editor.completionPrefix[0] = '\0';
}

// The names "HELP" lists, sorted without regard to case.
std::vector<std::string> ListedNames() {
    std::vector<std::string> names;
    const int count = qv_Console_GetCommandCount();
    for (int i = 0; i < count; ++i)
        if (const qvConsoleCommand* entry = qv_Console_GetCommand(i))
            if (qv_Console_IsListed(*entry)) names.push_back(entry->name);
    // The stable sort keeps names that differ only in case in their registration order.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    return names;
}

// "=3" for a whole value within the int range, else "=0.500000".
void PrintValue(double value) {
    // Wholeness is judged in single precision, so 2.00000001 prints as "=2". The range test must
    // precede the cast: infinity passes the whole test but does not fit an int.
    const float single = static_cast<float>(value);
    const bool whole = single == std::floor(single + 0.5f);
    if (whole && single >= -2147483648.0f && single < 2147483648.0f)
        qv_Console_Printf("=%i\n", static_cast<int>(single));
    else
        qv_Console_Printf("=%f\n", value);
}

}  // namespace

// Tab leaves completionPrefix alone so that repeated Tabs keep cycling matches for the same text;
// other keys mark the input as changed, which restarts the cycle. A ';' runs the line like Enter,
// so it separates commands and is never inserted.
void qv_Console_KeyInput(int key) {
    qvConsoleEditorState& editor = qv_Console_State().editor;
    ++editor.keyDepth;
    if (key == 9) {
        qv_Console_Complete();
    } else if (key == 10 || key == 13 || key == ';') {
        RunInputLine();
        editor.inputChanged = true;
    } else {
        editor.cursor += EditLine(key);
        CopyLine(editor.completionPrefix, InputLine());
        editor.inputChanged = true;
    }
    --editor.keyDepth;
}

// Tries the first word as a command, then the whole text as an expression: "1 + 2" first looks for
// a command "1", then prints "=3". Returns false for null or blank text and for evaluation errors.
bool qv_Console_ExecuteLine(const char* text) {
    if (!text) return false;
    while (*text == ' ' || *text == '\t') ++text;
    if (*text == '\0') return false;
    // Only a space ends the command word. Unprintable characters, tabs among them, are dropped
    // from the arguments.
    const char* blank = std::strchr(text, ' ');
    const std::string word = blank ? std::string(text, blank) : std::string(text);
    std::string arguments;
    if (blank)
        for (const char* at = blank + 1; *at; ++at)
            if (std::isprint(static_cast<unsigned char>(*at))) arguments.push_back(*at);
    if (qv_Console_ExecuteCommand(word.c_str(), arguments.c_str())) return true;
    int error = 0;
    const double value = qv_ConsoleExpr_Evaluate(text, &error);
    if (error != 0) {
        qv_Console_PrintEvaluationError(error);
        return false;
    }
    PrintValue(value);
    return true;
}

void qv_Console_Execf(std::uint32_t flags, const char* format, ...) {
    va_list args;
    va_start(args, format);
    if (qv_Console_HasPrintHook()) {
        qv_Console_PrintfV(format, args);  // the hook takes the format; nothing runs
        va_end(args);
        return;
    }
    char line[kQvConsoleInputChars];
    // Longer text is cut to 255 characters; a null format or a formatting error gives an empty
    // line.
    if (!format || std::vsnprintf(line, sizeof line, format, args) < 0) line[0] = '\0';
    va_end(args);
    // The silent path skips echo, history and pipe, and does not split the text at ';'.
    if (flags & kQvConsoleExecSilent) {
        qv_Console_ExecuteLine(line);
        return;
    }
    // The unsigned cast keeps bytes above 127 from becoming negative key codes.
    for (const char* at = line; *at; ++at) qv_Console_KeyInput(static_cast<unsigned char>(*at));
    qv_Console_KeyInput('\n');
}

void qv_Console_PrintEvaluationError(int error) {
    switch (error) {
        case kQvConsoleExprSyntax: qv_Console_PrintError("Bad Syntax"); break;
        case kQvConsoleExprUnknownFunction: qv_Console_PrintError("Unknown function"); break;
        case kQvConsoleExprUnknownVariable: qv_Console_PrintError("Unknown variable/constant"); break;
        default: qv_Console_PrintError("Generic"); break;
    }
}

const char* qv_Console_GetInputLine() { return InputLine(); }

void qv_Console_ClearInputLine() {
    InputLine()[0] = '\0';
    qv_Console_State().editor.cursor = 0;
}
int qv_Console_GetCursor() { return qv_Console_State().editor.cursor; }

const char* qv_Console_GetHistoryLine(int slot) {
    // Slot 0 is refused because it is the live input, not history.
    if (slot < 1 || slot > kQvConsoleHistoryLines) return "";
    return qv_Console_State().editor.lines[slot];
}

void qv_Console_HistoryPrevious() {
    qvConsoleEditorState& editor = qv_Console_State().editor;
    const int older = editor.historyIndex + 1;
    // Empty lines are never remembered, so an empty slot marks the end of history. With two
    // remembered lines, a third step finds slot 3 empty and stays at 2.
    if (older <= kQvConsoleHistoryLines && editor.lines[older][0] != '\0') {
        editor.historyIndex = older;
        CopyLine(InputLine(), editor.lines[older]);
    }
    CursorToEnd();
}

// From index 2 this copies slot 1. From index 1 it returns to 0 and leaves the text standing; the
// next call empties the line.
void qv_Console_HistoryNext() {
    qvConsoleEditorState& editor = qv_Console_State().editor;
    if (editor.historyIndex == 0) {
        InputLine()[0] = '\0';
    } else if (editor.lines[editor.historyIndex - 1][0] != '\0') {
        --editor.historyIndex;
        if (editor.historyIndex > 0) CopyLine(InputLine(), editor.lines[editor.historyIndex]);
    }
    CursorToEnd();
}

void qv_Console_Complete() {
    qvConsoleEditorState& editor = qv_Console_State().editor;
    editor.completionCycle = editor.inputChanged ? 0 : editor.completionCycle + 1;
    // Uses the saved prefix, as the input line may already hold an earlier match. "help qv_s"
    // splits into head "help " and word "qv_s"; an empty word matches every listed name.
    const std::string prefix = editor.completionPrefix;
    const std::size_t last_blank = prefix.rfind(' ');
    const std::string head = last_blank == std::string::npos ? std::string() : prefix.substr(0, last_blank + 1);
    const std::string word = last_blank == std::string::npos ? prefix : prefix.substr(last_blank + 1);
    // Arguments are never completed by calling the command's handler: that would run the command.
    std::vector<std::string> matches;
    for (const std::string& name : ListedNames())
        if (strncasecmp(name.c_str(), word.c_str(), word.size()) == 0) matches.push_back(name);
    if (!matches.empty()) {
        // With three matches the cycle runs 0, 1, 2 and back to 0; without matches the input line
        // stays as it is.
        if (editor.completionCycle >= static_cast<int>(matches.size())) editor.completionCycle = 0;
        CopyLine(InputLine(), (head + matches[static_cast<std::size_t>(editor.completionCycle)]).c_str());
        CursorToEnd();
    }
    editor.inputChanged = false;
}

void qv_Console_ResetEditor() {
    // Must come before the reset, while the editor state still holds the file handle.
    qv_Console_ClosePipe();
    qv_ProcessState_Reset(qv_Console_State().editor);
}

void qv_Console_SetOpen(bool open) {
    // Relaxed order suffices for the flag itself but publishes no other data to a thread that
    // reads it.
    qv_Console_State().editor.consoleOpen.store(open, std::memory_order_relaxed);
}
bool qv_Console_IsOpen() { return qv_Console_State().editor.consoleOpen.load(std::memory_order_relaxed); }

void qv_Console_Close() {
    // Closing the console also ends recording, which qv_Console_SetOpen(false) does not.
    qv_Console_ClosePipe();
    qv_Console_State().editor.consoleOpen.store(false, std::memory_order_relaxed);
}

void qv_Console_ScrollUp() {
    qvLockGuard hold(qv_Console_TextLock());
    qvConsoleText& text = qv_Console_Text();
    // Offsets 0 and 1 have at most a lone line feed before them, so the top is the only target,
    // and the subtraction below cannot wrap.
    if (text.first_visible < 2) {
        text.first_visible = 0;
        return;
    }
    // Back from two bytes before the offset to the line feed that ends the previous line.
    std::size_t at = text.first_visible - 2;
    while (at > 0 && text.data[at] != '\n') --at;
    // In "ab\ncd\nef" with offset 6, the search starts at 4, stops at the feed at 2 and gives 3,
    // the start of "cd".
    text.first_visible = text.data[at] == '\n' ? at + 1 : 0;
}

void qv_Console_ScrollDown() {
    qvLockGuard hold(qv_Console_TextLock());
    qvConsoleText& text = qv_Console_Text();
    std::size_t at = text.first_visible;
    while (at < text.length && text.data[at] != '\n') ++at;
    // Without a further line feed the view stays, so an unfinished last line is not scrolled away.
    if (at < text.length) text.first_visible = at + 1;
}

bool qv_Console_OpenPipe(const char* name) {
    qvConsoleEditorState& editor = qv_Console_State().editor;
    // An open pipe is closed first, even when the name turns out to be null.
    qv_Console_ClosePipe();
    if (!name) return false;
    std::string file(name);
    // Cuts at the first dot, so "setup.old.txt" becomes "SETUP.CFG".
    file = file.substr(0, file.find('.'));
    file += ".CFG";
    for (char& c : file) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    file.resize(std::min(file.size(), kQvConsoleInputChars - 1));
    CopyLine(editor.pipeName, file.c_str());
    editor.pipe = qv_Log_GetFileIO().open(editor.pipeName, "wt");
    return editor.pipe != nullptr;
}

void qv_Console_ClosePipe() {
    qvConsoleEditorState& editor = qv_Console_State().editor;
    if (editor.pipe) qv_Log_GetFileIO().close(editor.pipe);
    // Clearing the handle stops further writes and makes a second close do nothing.
    editor.pipe = nullptr;
}

bool qv_Console_IsPiping() { return qv_Console_State().editor.pipe != nullptr; }

// The name outlives closing and is also set when opening fails; qv_Console_IsPiping tells whether
// a file is open.
const char* qv_Console_GetPipeName() { return qv_Console_State().editor.pipeName; }
