// The script debugger stub: chunk table, error reports and the error window.
#include "engine/scripting/state/qv_LuaDebugStub.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/debugging/qv_DialogTemplate.h"
#include "engine/scripting/stack/qv_LuaTypes.h"
#include "engine/scripting/state/qv_LuaLayer.h"
#include "engine/scripting/stack/qv_LuaListing.h"
#include "engine/scripting/state/qv_LuaScriptSource.h"
#include "engine/system/platform/qv_Clipboard.h"
#include "engine/system/platform/qv_Window.h"
#include "platform/win32/qvWin_Cursor.h"
#include "platform/win32/qvWin_MessageBox.h"
#include "platform/win32/qvWin_Messages.h"
#include "platform/win32/qvWin_Process.h"
#include "platform/win32/qvWin_Registry.h"
#include "platform/win32/qvWin_Window.h"

namespace {

constexpr const char* kEditorCommandValue = "EditorCommand";
constexpr const char* kEditorParametersValue = "EditorParameters";
constexpr const char* kDefaultEditorCommand = "notepad++";
// The blank outside the quotes splits this into two arguments, -n<LINE> and <FILE>; the quotes
// themselves do not survive the split.
constexpr const char* kDefaultEditorParameters = "-n<LINE> \"<FILE>\"";
constexpr const char* kUnknownFile = "<Unknown>";
constexpr int kLuaErrorEvent = -1;  // the hook event of a run-time error

// The window's layout (dialog units).
constexpr int kFileLabelY = 9;
constexpr int kLineLabelY = 28;
constexpr int kFieldX = 27;
constexpr int kFieldWidth = 277;
constexpr int kFieldHeight = 14;
constexpr int kFileFieldY = 7;
constexpr int kLineFieldY = 26;
constexpr int kBodyX = 7;
constexpr int kBodyY = 46;
constexpr int kBodyWidth = 306;
constexpr int kBodyHeight = 127;
// From left to right the buttons stand as Ignore (7), Ignore All (70), Open (135), Abort (200) and
// Copy Info (263). Leaving Open out moves none of the others.
constexpr int kAbortX = 200;
constexpr int kCopyInfoX = 263;
constexpr int kOpenX = 135;
constexpr int kIgnoreAllX = 70;
constexpr int kIgnoreX = 7;

// Queries twice: first with no buffer, to learn the type and byte count, then into a string of
// that size. A missing value, one that is not a string, or a failed second read gives an empty
// string.
std::string ReadStringValue(qvWinHKEY key, const char* name) {
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    if (qvWin_RegQueryValueEx(key, name, &type, nullptr, &size) != QVWIN_ERROR_SUCCESS || type != QVWIN_REG_SZ) return {};
    std::string text(size, '\0');
    if (size && qvWin_RegQueryValueEx(key, name, &type, reinterpret_cast<std::uint8_t*>(text.data()), &size) !=
                    QVWIN_ERROR_SUCCESS) {
        return {};
    }
    // The byte count may include a terminating zero, which would otherwise stay inside the
    // std::string; cutting at the first zero gives the same text whether or not it was stored.
    text.resize(std::strlen(text.c_str()));
    return text;
}

void WriteStringValue(qvWinHKEY key, const char* name, const char* text) {
    qvWin_RegSetValueEx(key, name, QVWIN_REG_SZ, reinterpret_cast<const std::uint8_t*>(text),
                        static_cast<std::uint32_t>(std::strlen(text)));
}

// Replaces the first occurrence of token in the arguments (the first argument holding it).
void ReplaceFirst(std::vector<std::string>& arguments, const std::string& token, const std::string& value) {
    for (std::string& argument : arguments) {
        const std::size_t at = argument.find(token);
        if (at == std::string::npos) continue;
        // Returning right after the edit keeps the loop from searching the inserted value, so a
        // value that itself holds the token is not expanded again.
        argument.replace(at, token.size(), value);
        return;
    }
}

// Splits at blanks and tabs; a double-quoted run is part of one argument, without its quotes.
std::vector<std::string> SplitParameters(const std::string& parameters) {
    std::vector<std::string> out;
    std::string current;
    bool quoted = false;
    // Tells an argument that has begun from a gap between arguments. An empty quoted pair sets it
    // and so yields an empty argument, while a run of several blanks yields nothing.
    bool any = false;
    for (const char c : parameters) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (any) out.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    // The last argument has no blank after it to push it; an unclosed quote also ends here, with
    // everything after it in one argument.
    if (any) out.push_back(current);
    return out;
}

// The message's chunk name (between the first double quote after the first "[" and the next one) and
// line (the number after the next colon); an empty name and line 0 without a "[".
void ParseErrorLocation(const std::string& message, std::string* chunk, int* line) {
    chunk->clear();
    *line = 0;
    const std::size_t bracket = message.find('[');
    if (bracket == std::string::npos) return;
    const std::size_t open = message.find('"', bracket);
    if (open == std::string::npos) return;
    const std::size_t close = message.find('"', open + 1);
    if (close == std::string::npos) return;
    *chunk = message.substr(open + 1, close - open - 1);
    const std::size_t colon = message.find(':', close);
    if (colon != std::string::npos) *line = std::atoi(message.c_str() + colon + 1);
}

// The message after its second ":", without the blanks, control characters and ":" that lead it; the
// whole message when nothing follows.
std::string ErrorText(const std::string& message) {
    // In [string "ai.lua"]:12: bad call, the first colon precedes the line number and the second
    // follows it, which leaves "bad call". A message with fewer than two colons comes back whole.
    const std::size_t first = message.find(':');
    const std::size_t second = first == std::string::npos ? std::string::npos : message.find(':', first + 1);
    if (second == std::string::npos) return message;
    std::size_t at = second + 1;
    while (at < message.size()) {
        // std::iscntrl is undefined for negative values other than EOF, so bytes above 127 must be
        // made unsigned before the test.
        const unsigned char c = static_cast<unsigned char>(message[at]);
        if (c != ' ' && c != ':' && !std::iscntrl(c)) break;
        ++at;
    }
    return at < message.size() ? message.substr(at) : message;
}

// Turns "50% done" into "50%% done"; text without a percent sign comes back unchanged.
std::string DoublePercents(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// The window's user on this system: the default button.
int StubPolicy(const qvWinDialogTemplate&) { return QVWIN_IDOK; }

// Gets the stub through lparam with the init message only, so it is kept in a thread-local for the
// button messages that follow. A result of 1 means the message was handled, 0 that it was not.
std::intptr_t StubDialogProc(void* dialog, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
    static thread_local QV::CLuaDBGStub* t_stub = nullptr;
    if (message == QVWIN_WM_INITDIALOG) {
        t_stub = reinterpret_cast<QV::CLuaDBGStub*>(lparam);
        // The game window steps aside for the report. The dialog itself is raised by nothing: the headless
        // layer's dialogs are records answered by a policy, not windows in a z-order.
        if (const qvWinHWND game = qv_Window_GetHandle()) qvWin_ShowWindow(game, QVWIN_SW_MINIMIZE);
        return 1;
    }
    if (message != QVWIN_WM_COMMAND) return 0;
    // The low 16 bits of a command's wparam hold the control's id; the high bits carry the
    // notification code and must be masked off before the comparison.
    switch (static_cast<int>(wparam & 0xFFFF)) {
    case QVWIN_IDOK:
    // The default button's id ends the dialog with the same result as a click on Ignore, so
    // StubPolicy's answer counts as Ignore.
    case kQvLuaStubIgnore:
        qvWin_EndDialog(dialog, kQvLuaStubIgnore);
        return 1;
    case QVWIN_IDCANCEL:
        return 1;  // Escape does not close the window
    case kQvLuaStubCopyInfo:
        // Copy Info and Open leave the dialog up, so the user can do both before choosing how to
        // go on.
        if (t_stub && !qv_Clipboard_SetText(t_stub->GetInfoText().c_str()))
            qvWin_MessageBox(nullptr, "Problem copying info to clipboard.", "Lua Error", QVWIN_MB_OK);
        return 1;
    case kQvLuaStubOpen:
        if (t_stub) t_stub->OpenEditor();
        return 1;
    case kQvLuaStubIgnoreAll:
        if (t_stub) t_stub->SetIgnoreAll();
        qvWin_EndDialog(dialog, kQvLuaStubIgnoreAll);
        return 1;
    case kQvLuaStubAbort:
        // Silencing comes before the close request, so script errors raised while the game shuts
        // down open no further windows. The close is posted, not sent, and so waits in the game
        // window's queue instead of running inside this handler.
        if (t_stub) t_stub->SetIgnoreAll();
        if (const qvWinHWND game = qv_Window_GetHandle()) qvWin_PostMessage(game, QVWIN_WM_CLOSE, 0, 0);
        qvWin_EndDialog(dialog, kQvLuaStubAbort);
        return 1;
    default:
        return 0;
    }
}

}  // namespace

// ---- Editor settings -----------------------------------------------------------------------------------

bool qv_LuaDebugStub_ReadEditorSettings(std::string* command, std::string* parameters) {
    qvWinHKEY key = nullptr;
    if (qvWin_RegOpenKeyEx(QVWIN_HKEY_CURRENT_USER, kQvLuaStubRegistryKey, 0, QVWIN_KEY_ALL_ACCESS, &key) !=
        QVWIN_ERROR_SUCCESS) {
        if (qvWin_RegCreateKeyEx(QVWIN_HKEY_CURRENT_USER, kQvLuaStubRegistryKey, nullptr, 0, QVWIN_KEY_ALL_ACCESS, &key,
                                 nullptr) != QVWIN_ERROR_SUCCESS) {
            return false;
        }
        // Defaults are written only when the key has just been created. A key that exists but
        // lacks a value is left as it is, and that setting reads back empty.
        WriteStringValue(key, kEditorCommandValue, kDefaultEditorCommand);
        WriteStringValue(key, kEditorParametersValue, kDefaultEditorParameters);
        if (command) *command = kDefaultEditorCommand;
        if (parameters) *parameters = kDefaultEditorParameters;
        qvWin_RegCloseKey(key);
        return true;
    }
    // Either output may be null when the caller wants only the other, or only wants the key to
    // exist.
    if (command) *command = ReadStringValue(key, kEditorCommandValue);
    if (parameters) *parameters = ReadStringValue(key, kEditorParametersValue);
    qvWin_RegCloseKey(key);
    return true;
}

std::vector<std::string> qv_LuaDebugStub_EditorArguments(const std::string& command, const std::string& parameters,
                                                         const std::string& file, int line) {
    std::vector<std::string> arguments = SplitParameters(parameters);
    ReplaceFirst(arguments, "<FILE>", file);
    ReplaceFirst(arguments, "<LINE>", std::to_string(line));
    arguments.insert(arguments.begin(), command);
    return arguments;
}

// ---- The stub ------------------------------------------------------------------------------------------

namespace QV {

// Called only for its side effect of creating the registry key; the values are read again each
// time the editor is opened, so edits to the key take effect without a restart.
CLuaDBGStub::CLuaDBGStub() { qv_LuaDebugStub_ReadEditorSettings(nullptr, nullptr); }

void CLuaDBGStub::OnHook(lua_State* state, lua_Debug* record) {
    if (record && record->event == kLuaErrorEvent) ReportError(state, "Lua Runtime Error");
}

void CLuaDBGStub::OnCompileError(lua_State* state) { ReportError(state, "Lua Compile Error"); }

void CLuaDBGStub::RegisterChunk(CLua*, const LuaChunkInfo& chunk) {
    if (!chunk.name) return;
    std::string path = chunk.source ? chunk.source : "";
    std::string real;
    // A path the content system cannot resolve is kept as it was given.
    if (!path.empty() && qv_LuaScript_FindRealPath(path, real)) path = real;
    // emplace does nothing for a name already in the map, so the first registration decides the
    // path and offset.
    m_chunks.emplace(chunk.name, Chunk{path, chunk.line_offset});
}

void CLuaDBGStub::ReportError(lua_State* state, const char* title) {
    if (!state) return;
    const int kind = lua_type(state, -1);
    if (kind != LUA_TSTRING && kind != LUA_TNUMBER) {
        // The value is popped even when it is not reported, so the stack ends the same way on both
        // paths; the test guards against popping an empty stack.
        if (lua_gettop(state) > 0) lua_pop(state, 1);
        return;
    }
    // The text is copied because Lua owns the buffer and may free it once the value is popped.
    const std::string message = lua_tostring(state, -1);
    std::string chunk;
    int line = 0;
    ParseErrorLocation(message, &chunk, &line);
    const auto found = m_chunks.find(chunk);
    if (found != m_chunks.end()) {
        m_currentFile = found->second.path;
        m_currentLine = line + found->second.lineOffset;
    } else {
        m_currentFile.clear();
        // -1 marks the position as unknown: ShowWindow then leaves out the Open button and
        // OpenEditor returns at once.
        m_currentLine = -1;
    }
    std::string body = "Error : \r\n" + ErrorText(message) + "\r\n\r\n";
    std::string stack;
    qv_LuaTracebackText(state, stack);
    if (!stack.empty()) body += "Lua Call Stack : \r\n" + stack;
    lua_pop(state, 1);
    m_body = DoublePercents(body);
    // File, line and body are already stored at this point, so the getters for them describe a
    // silenced error too.
    if (m_ignoreAll || qv_LuaDebugStub_IsSuppressed()) return;
    ShowWindow(title);
}

void CLuaDBGStub::ShowWindow(const char* title) {
    char info[kQvLuaStubInfoChars + 1];
    // snprintf cuts a long report at kQvLuaStubInfoChars characters and still terminates it. The
    // text is stored before the dialog is shown because Copy Info reads it from there.
    std::snprintf(info, sizeof info, "%s\nFile : %s\r\nLine : %d\r\n\r\n%s", title, m_currentFile.c_str(),
                  m_currentLine, m_body.c_str());
    m_info = info;
    qvWin_ShowCursor(true);
    qvWinDialogTemplate* dialog = qv_DialogTemplate_Create(title);
    if (!dialog) return;
    dialog->policy = StubPolicy;
    const std::string line = std::to_string(m_currentLine);
    // The chain stops at the first control that cannot be added, and the dialog is then not shown.
    // In the Open term, a true condition skips the button without failing the chain.
    const bool built =
        qv_DialogTemplate_AddLabel(dialog, "File:", kFileLabelY) &&
        qv_DialogTemplate_AddText(dialog, m_currentFile.empty() ? kUnknownFile : m_currentFile.c_str(), -1, kFieldX,
                                  kFileFieldY, kFieldWidth, kFieldHeight, false) &&
        qv_DialogTemplate_AddLabel(dialog, "Line:", kLineLabelY) &&
        qv_DialogTemplate_AddText(dialog, line.c_str(), -1, kFieldX, kLineFieldY, kFieldWidth, kFieldHeight, false) &&
        qv_DialogTemplate_AddText(dialog, m_body.c_str(), kQvLuaStubBodyField, kBodyX, kBodyY, kBodyWidth, kBodyHeight,
                                  true) &&
        qv_DialogTemplate_AddButton(dialog, "Abort", kQvLuaStubAbort, kAbortX) &&
        qv_DialogTemplate_AddButton(dialog, "Copy Info", kQvLuaStubCopyInfo, kCopyInfoX) &&
        (m_currentFile.empty() || m_currentFile[0] == '*' || m_currentLine < 0 ||
         qv_DialogTemplate_AddButton(dialog, "Open", kQvLuaStubOpen, kOpenX)) &&
        qv_DialogTemplate_AddButton(dialog, "Ignore All", kQvLuaStubIgnoreAll, kIgnoreAllX) &&
        qv_DialogTemplate_AddButton(dialog, "Ignore", kQvLuaStubIgnore, kIgnoreX);
    if (built) qv_DialogTemplate_Show(dialog, nullptr, StubDialogProc, reinterpret_cast<std::intptr_t>(this));
    // Reached whether or not the dialog was shown, so the template is freed on both paths.
    qv_DialogTemplate_Free(dialog);
}

void CLuaDBGStub::OpenEditor() {
    if (m_currentLine == -1) return;
    std::string command;
    std::string parameters;
    if (!qv_LuaDebugStub_ReadEditorSettings(&command, &parameters) || command.empty()) return;
    const std::vector<std::string> arguments =
        qv_LuaDebugStub_EditorArguments(command, parameters, m_currentFile, m_currentLine);
    std::vector<const char*> argv;
    // The pointers refer to strings inside arguments, which must stay alive and unchanged until
    // the process has been started; the null entry marks the end of the list.
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    qvWin_CreateProcess(argv.data(), false, false, nullptr);
}

}  // namespace QV

// ---- The process-wide stub -----------------------------------------------------------------------------

QV::CLuaDBGStub* qv_LuaDebugStub_Get() {
    qvLuaLayer::Contexts& contexts = qv_Lua_Layer().contexts;
    // Testing and creating under one lock keeps two callers from each making a stub. The
    // constructor runs with the lock held, so it must not take contexts.lock itself. The returned
    // pointer is good until qv_LuaDebugStub_Destroy.
    qvLockGuard<qvMutex> guard(contexts.lock);
    if (!contexts.debug_stub) contexts.debug_stub = std::make_unique<QV::CLuaDBGStub>();
    return contexts.debug_stub.get();
}

void qv_LuaDebugStub_Create() { qv_LuaDebugStub_Get(); }

void qv_LuaDebugStub_Destroy() {
    // Declared before the guard so that it is destroyed after it: the stub's destructor runs once
    // the lock has been released.
    std::unique_ptr<QV::CLuaDBGStub> gone;
    qvLuaLayer::Contexts& contexts = qv_Lua_Layer().contexts;
    qvLockGuard<qvMutex> guard(contexts.lock);
    gone = std::move(contexts.debug_stub);
}

QV::CLuaDBGStub* qv_LuaDebugStub_Find() {
    qvLuaLayer::Contexts& contexts = qv_Lua_Layer().contexts;
    qvLockGuard<qvMutex> guard(contexts.lock);
    return contexts.debug_stub.get();
}

// Relaxed order is enough because the flag stands alone; no other data is published through it.
int qv_LuaDebugStub_IsSuppressed() { return qv_Lua_Layer().no_asserts.load(std::memory_order_relaxed) ? 1 : 0; }

void qv_LuaDebugStub_SetSuppressed(bool suppressed) {
    qv_Lua_Layer().no_asserts.store(suppressed, std::memory_order_relaxed);
}
