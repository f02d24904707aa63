// QV::CLuaDBGStub: the engine's stand-in for a Lua debugger. It is told of the chunks that are loaded
// (so that a chunk name leads back to a file and a line offset) and, when told of a compile or run-time
// error, shows a modal window with the file, the line, the error and the script call stack, from which
// the failing file can be opened at the failing line in the developer's text editor.
//
// The script-debugging tools own it; it sits with the Lua layer's states because the layer's registry of
// live contexts creates it with the first context and deletes it with the last, and because it reads
// the failing state's stack and the states' chunk listings. The game's Lua layer does not report errors or chunks to it (scripts print
// their own errors), so the window shows only where a host attaches the stub as its debugger.
//
// Editor settings: the per-user registry key "FERROWOOD\LUA_DEBUGGER_STUB" holds "EditorCommand" (the
// program, default "notepad++") and "EditorParameters" (its arguments, default "-n<LINE> \"<FILE>\"",
// where "<FILE>" stands for the file and "<LINE>" for the line). Constructing the stub creates the key
// with its defaults when it is missing. The editor is started with an argument vector made from the
// parameters (split at blanks, double quotes grouping), "<FILE>" and "<LINE>" replaced inside the
// arguments, so a file name never becomes part of a command line.
//
// The window: "File:" and the file (or "<Unknown>"), "Line:" and the line, the error text with the call
// stack, and the buttons "Ignore" (4098, also the default button), "Ignore All" (4101: no more windows),
// "Open" (4100: start the editor; only for a known file that does not begin with "*" and a line of 0 or
// more), "Copy Info" (4099: the report's text to the clipboard) and "Abort" (4102: no more windows, and
// the game window is asked to close). Nobody clicks it on this system: its policy answers "Ignore"
// unless a test sets another.
//
// Threads: the stub is used on the thread that runs the failing script; nothing in it is locked. The
// process-wide pointer is made and dropped on the main thread, with the contexts.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/debugging/qv_ILuaDebug.h"
#include "engine/debugging/qv_IPrintService.h"

inline constexpr int kQvLuaStubIgnore = 4098;
inline constexpr int kQvLuaStubCopyInfo = 4099;
inline constexpr int kQvLuaStubOpen = 4100;
inline constexpr int kQvLuaStubIgnoreAll = 4101;
inline constexpr int kQvLuaStubAbort = 4102;
inline constexpr int kQvLuaStubBodyField = 4097;

inline constexpr const char* kQvLuaStubRegistryKey = "FERROWOOD\\LUA_DEBUGGER_STUB";
inline constexpr std::size_t kQvLuaStubInfoChars = 4095;

namespace QV {

class CLuaDBGStub : public ILuaDebug, public IPrintService {
public:
    CLuaDBGStub();
    ~CLuaDBGStub() override = default;
    CLuaDBGStub(const CLuaDBGStub&) = delete;
    CLuaDBGStub& operator=(const CLuaDBGStub&) = delete;

    // ---- ILuaDebug ------------------------------------------------------------------------------
    void OnAttach(CLua*) override {}
    void OnHookReserved1(lua_State*) override {}
    void OnHookReserved2(lua_State*) override {}
    // A run-time error (the record's event is -1) is reported as "Lua Runtime Error"; other events do
    // nothing.
    void OnHook(lua_State* state, lua_Debug* record) override;
    // Reported as "Lua Compile Error".
    void OnCompileError(lua_State* state) override;
    void TraceOn(lua_State*) override {}
    void TraceOff(lua_State*) override {}
    void Break(lua_State*) override {}
    void OnHookReserved8(lua_State*) override {}
    // Files the chunk's name with its file (resolved to its real path through the content system when
    // it is found there) and line offset; a name already filed keeps its entry.
    void RegisterChunk(CLua* context, const LuaChunkInfo& chunk) override;
    int GetHookMask() override { return 0; }
    void OnHookReserved11(lua_State*) override {}

    // ---- IPrintService: the stub prints nowhere ---------------------------------------------------
    void Open(int) override {}
    void RemoveConsole(int) override {}
    IPrinter* GetConsole(int) override { return nullptr; }

    // Reports the error message on the top of the state (popped) under the title: works out the file and
    // line from the chunk table, builds the report and, unless errors are silenced, shows the window.
    // A message that is neither text nor a number shows nothing.
    void ReportError(lua_State* state, const char* title);

    // Starts the editor on the current file at the current line (nothing when the line is unknown).
    void OpenEditor();
    void SetIgnoreAll() { m_ignoreAll = true; }
    bool IsIgnoringAll() const { return m_ignoreAll; }
    const std::string& GetCurrentFile() const { return m_currentFile; }
    int GetCurrentLine() const { return m_currentLine; }
    // The text "Copy Info" puts on the clipboard (of the last report).
    const std::string& GetInfoText() const { return m_info; }
    // The report's body (of the last report).
    const std::string& GetBody() const { return m_body; }

private:
    struct Chunk {
        std::string path;
        int lineOffset;
    };
    void ShowWindow(const char* title);

    std::map<std::string, Chunk> m_chunks;  // by chunk name, case-sensitive
    bool m_ignoreAll = false;
    std::string m_currentFile;
    int m_currentLine = -1;
    std::string m_body;
    std::string m_info;
};

}  // namespace QV

// The editor settings as the registry holds them (the key made with its defaults when missing); false
// when the key can neither be opened nor created.
bool qv_LuaDebugStub_ReadEditorSettings(std::string* command, std::string* parameters);
// The editor's argument vector for a file and line (the command first), as described above.
std::vector<std::string> qv_LuaDebugStub_EditorArguments(const std::string& command, const std::string& parameters,
                                                         const std::string& file, int line);

// The stub, made first when there is none.
QV::CLuaDBGStub* qv_LuaDebugStub_Get();
// Makes the stub when there is none.
void qv_LuaDebugStub_Create();
// Deletes the stub when there is one.
void qv_LuaDebugStub_Destroy();
// The stub when there is one, without making it.
QV::CLuaDBGStub* qv_LuaDebugStub_Find();
// 1 when the "noasserts" option silenced script error windows, else 0.
int qv_LuaDebugStub_IsSuppressed();
// Set by the application's start-up from the "noasserts" option.
void qv_LuaDebugStub_SetSuppressed(bool suppressed);
