// The assert dialog and the assertion and crash listings.
#include "engine/debugging/qv_AssertDialog.h"

#include "engine/debugging/qv_CrashDump.h"
#include "engine/debugging/qv_DialogTemplate.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/platform/qv_Clipboard.h"
#include "platform/win32/qvWin_Cursor.h"
#include "platform/win32/qvWin_Dialog.h"
#include "platform/win32/qvWin_MessageBox.h"

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string_view>
#include <thread>

namespace {

// backtrace() fills the array from the innermost frame outwards, so on a stack deeper than this
// the outermost callers are the ones missing.
constexpr int kMaxFrames = 128;
// The size includes the terminating NUL: CopyInfo passes on at most 4095 characters, and a longer
// listing loses its end.
constexpr std::size_t kClipboardChars = 4096;

// The assert dialog's process-wide state: the quit hook start-up installs, and the lock that shows
// one dialog at a time (a second assertion waits for the first to be answered). Constant-initialised,
// so that an assertion during static initialisation finds it ready.
struct AssertDialogState {
    // Atomic because one thread may install the hook while another thread's assertion reads it;
    // null means that quitting runs no hook.
    std::atomic<qvAssertQuitHook> quitHook{nullptr};
    qvMutex dialogLock;
};
constinit AssertDialogState g_assertDialog;

std::string ExecutablePath() {
    char path[4096];
    // readlink() adds no terminating NUL, so the string is built from the returned length. A
    // failure gives an empty path.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return std::string();
    return std::string(path, static_cast<std::size_t>(length));
}

// The function name without its parameter list. The name of a file-local function keeps its
// "(anonymous namespace)", whose parenthesis does not open the list.
std::string BareName(const std::string& function) {
    constexpr std::string_view kFileLocal = "(anonymous namespace)";
    std::size_t at = function.find('(');
    // For "(anonymous namespace)::AppendFrames((anonymous namespace)::Listing, ...)" the first
    // parenthesis, at 0, opens the 21-character marker and is passed over. The next, at 35, is
    // followed by another parenthesis, so it does not match the marker and ends the name. A name
    // without a parenthesis leaves npos and is returned whole.
    while (at != std::string::npos && function.compare(at, kFileLocal.size(), kFileLocal) == 0)
        at = function.find('(', at + kFileLocal.size());
    return function.substr(0, at);
}

bool IsAssertFrame(const std::string& function) {
    const std::string name = BareName(function);
    return name == "qv_Assert_ShowDialog" || strcasecmp(name.c_str(), "PDAssert") == 0;
}

// A frame of the listing code itself.
bool IsListingFrame(const std::string& function) {
    const std::string name = BareName(function);
    // The last two names are matched as prefixes because a function returning std::string can
    // carry an ABI tag after its name, as in "qv_Assert_StackText[abi:cxx11]", which BareName
    // keeps. Renaming any of these functions means changing the strings here too.
    return name == "(anonymous namespace)::AppendFrames" || name == "(anonymous namespace)::AppendStack" ||
           name.rfind("qv_Assert_StackText", 0) == 0 || name.rfind("qv_Crash_StackText", 0) == 0;
}

enum class Listing { kAssert, kCrash };

// Appends the frames of the calling thread's stack.
void AppendFrames(Listing kind, std::string& text) {
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    std::vector<QV::StackFrame> described;
    // Index 0 is this function's own frame and is skipped, so described[i] belongs to frames[i +
    // 1].
    for (int i = 1; i < count; ++i) described.push_back(qv_DescribeReturnAddress(frames[i]));
    // The frames of this listing are left out; an assertion lists from the caller of the assertion
    // outwards, leaving the assertion's own frames out too.
    std::size_t first = 0;
    // The scan does not stop at the first match: the outermost matching frame decides. With
    // AppendStack, qv_Assert_StackText and qv_Assert_ShowDialog at 0, 1 and 2, an assertion's
    // listing starts at 3. If nothing matches, first stays 0 and the whole stack is listed.
    for (std::size_t i = 0; i < described.size(); ++i)
        if (IsListingFrame(described[i].function) || (kind == Listing::kAssert && IsAssertFrame(described[i].function)))
            first = i + 1;
    char line[1024];
    for (std::size_t i = first; i < described.size(); ++i) {
        const QV::StackFrame& frame = described[i];
        const auto address = static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(frame.address));
        if (frame.module.empty()) {
            text += "FAILED to get module info !\r\n";
            continue;
        }
        if (frame.function.empty()) {
            text += kind == Listing::kCrash ? "FAILED to get symbol from address !\r\n" : "No symbol for the address.\r\n";
            continue;
        }
        // A frame with a name but no source file is dropped without a notice, in both kinds of
        // listing.
        if (frame.file.empty()) continue;
        // A crash line carries the address twice, once before the dots and once in the part that
        // both kinds share.
        if (kind == Listing::kCrash) {
            std::snprintf(line, sizeof line, "%016llx ... ", address);
            text += line;
        }
        std::snprintf(line, sizeof line, "%016llx: %s() : %s(%d)\r\n", address, BareName(frame.function).c_str(),
                      frame.file.c_str(), frame.line);
        text += line;
    }
}

// Whether the executable carries line information: the listing can name this very function's line.
bool HasLineInformation() {
    const QV::StackFrame self = qv_DescribeReturnAddress(reinterpret_cast<const void*>(&HasLineInformation));
    return !self.file.empty();
}

void AppendStack(Listing kind, std::string& text) {
    const std::string executable = ExecutablePath();
    // Tested before the walk, since AppendFrames writes source lines only for frames that have a
    // file.
    if (!HasLineInformation()) {
        text += "  Unavailable.\r\nCan't find program database\r\n   '" + executable + "'";
        return;
    }
    text += "\r\n  Using " + executable + "\r\n\r\n";
    AppendFrames(kind, text);
}

// The user, as QV_ASSERT_POLICY says: Ignore unless asked otherwise.
int AssertPolicy(const qvWinDialogTemplate&) {
    const char* policy = std::getenv("QV_ASSERT_POLICY");
    // An unset variable and an unrecognised value both end in Ignore, so a misspelt policy lets
    // the run go on.
    if (!policy) return kQvAssertIgnore;
    if (std::strcmp(policy, "ignore-always") == 0) return kQvAssertIgnoreAlways;
    if (std::strcmp(policy, "copy") == 0) return kQvAssertCopyInfo;
    // This is the Cancel id, not kQvAssertQuit; AssertDialogProc translates the one into the
    // other.
    if (std::strcmp(policy, "quit") == 0) return QVWIN_IDCANCEL;
    return kQvAssertIgnore;
}

std::intptr_t AssertDialogProc(void* dialog, std::uint32_t message, std::uintptr_t wparam, std::intptr_t) {
    if (message == QVWIN_WM_INITDIALOG) return 1;
    if (message == QVWIN_WM_CLOSE) {
        qvWin_EndDialog(dialog, kQvAssertQuit);
        return 1;
    }
    if (message != QVWIN_WM_COMMAND) return 0;
    // A command message holds the control's id in the low 16 bits of wparam and the notification
    // code above them, so the mask is needed before comparing ids.
    const int id = static_cast<int>(wparam & 0xFFFF);
    if (id == kQvAssertIgnore || id == kQvAssertIgnoreAlways || id == kQvAssertCopyInfo) {
        qvWin_EndDialog(dialog, id);
    } else if (id == QVWIN_IDOK) {
        qvWin_EndDialog(dialog, kQvAssertCopyInfo);
    } else if (id == QVWIN_IDCANCEL) {
        qvWin_EndDialog(dialog, kQvAssertQuit);
    } else {
        // Zero reports the command as not handled, and the dialog stays open. Commands from the
        // listing field (190) end here.
        return 0;
    }
    return 1;
}

void AddItem(qvWinDialogTemplate& dialog, const char* class_name, const std::string& text, int id, std::uint32_t style,
             int x, int y, int width, int height) {
    qv_DialogTemplate_AddItem(&dialog, class_name, text, id, style, x, y, width, height);
}

qvWinDialogTemplate BuildTemplate(const std::string& file, const std::string& line, const std::string& listing) {
    qvWinDialogTemplate dialog;
    dialog.style = QVWIN_WS_POPUP | QVWIN_WS_VISIBLE | QVWIN_WS_CAPTION | QVWIN_WS_SYSMENU | QVWIN_DS_MODALFRAME |
                   QVWIN_DS_SETFONT | QVWIN_DS_CENTER | QVWIN_DS_SYSMODAL;
    // Positions and sizes are in dialog units, which scale with the font. The buttons start at 7,
    // 135 and 263 and are 50 wide, so the last ends at 313 and leaves the same margin of 7 on the
    // right as on the left.
    dialog.width = 320;
    dialog.height = 200;
    dialog.title = "Qovelmire Assert";
    dialog.font_face = qvWin_GetMessageFontFace();
    dialog.font_points = qvWin_GetMessageFontPoints();
    dialog.policy = AssertPolicy;
    // Read-only edit fields, unlike static text, let the user select their contents and scroll a
    // long path sideways.
    const std::uint32_t field = QVWIN_WS_BORDER | QVWIN_ES_READONLY | QVWIN_ES_AUTOHSCROLL;
    AddItem(dialog, QVWIN_CLASS_STATIC, "File:", -1, 0, 7, 9, 16, 8);
    AddItem(dialog, QVWIN_CLASS_EDIT, file, -1, field, 27, 7, 277, 14);
    AddItem(dialog, QVWIN_CLASS_STATIC, "Line:", -1, 0, 7, 28, 16, 8);
    AddItem(dialog, QVWIN_CLASS_EDIT, line, -1, field, 27, 26, 277, 14);
    AddItem(dialog, QVWIN_CLASS_EDIT, listing, kQvAssertMessageField,
            field | QVWIN_ES_MULTILINE | QVWIN_WS_VSCROLL | QVWIN_WS_HSCROLL, 7, 46, 306, 127);
    AddItem(dialog, QVWIN_CLASS_BUTTON, "Ignore", kQvAssertIgnore, QVWIN_WS_TABSTOP | QVWIN_BS_PUSHBUTTON, 7, 179, 50, 14);
    AddItem(dialog, QVWIN_CLASS_BUTTON, "Ignore Always", kQvAssertIgnoreAlways, QVWIN_WS_TABSTOP | QVWIN_BS_PUSHBUTTON,
            135, 179, 50, 14);
    AddItem(dialog, QVWIN_CLASS_BUTTON, "Copy Info", kQvAssertCopyInfo, QVWIN_WS_TABSTOP | QVWIN_BS_PUSHBUTTON, 263,
            179, 50, 14);
    return dialog;
}

void CopyInfo(const std::string& file, int line, const std::string& listing) {
    // Any answer but OK leaves the clipboard as it was. The caller quits either way, so this
    // question decides only about the copy.
    if (qvWin_MessageBox(nullptr,
                         "Click OK to copy the debug information to the clipboard\nso that it can used in a bug report.",
                         "Qovelmire Assert: Copy info to clipboard", QVWIN_MB_OKCANCEL) != QVWIN_IDOK)
        return;
    char text[kClipboardChars];
    std::snprintf(text, sizeof text, "File : %s\r\nLine : %d\r\n\r\n%s", file.c_str(), line, listing.c_str());
    if (!qv_Clipboard_SetText(text))
        qvWin_MessageBox(nullptr, "Problem copying info to clipboard.", "Qovelmire : Error", QVWIN_MB_OK);
}

}  // namespace

bool qv_Assert_RunDialog(const std::string& listing, bool* ignore_always_flag, bool* quit, const char* file, int line) {
    std::string upper_file = file ? file : "";
    // The cast to unsigned char is required: toupper() is undefined for negative values, which
    // bytes above 127 in a path would give where char is signed.
    for (char& c : upper_file) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string line_text = std::to_string(line);
    qvWin_ShowCursor(true);
    const qvWinDialogTemplate dialog = BuildTemplate(upper_file, line_text, listing);
    const std::intptr_t result = qv_DialogTemplate_Show(&dialog, nullptr, AssertDialogProc, 0);
    // Both pointers are optional and are written only for the answers that concern them, so the
    // caller must initialise its variables. A result that matches none of the four ids falls
    // through to the final true with *quit untouched.
    if (result == kQvAssertQuit && quit) *quit = true;
    if (result == kQvAssertCopyInfo) {
        CopyInfo(upper_file, line, listing);
        if (quit) *quit = true;
    }
    if (result == kQvAssertIgnore) return false;
    if (result == kQvAssertIgnoreAlways) {
        if (ignore_always_flag) *ignore_always_flag = true;
        return false;
    }
    return true;
}

bool qv_Assert_ShowDialog(const char* message, bool ignore_always, bool* ignore_always_flag, const char* file,
                          int line) {
    // Decided before the lock is taken, so a silenced site neither waits for another thread's
    // dialog nor walks the stack.
    if (ignore_always || (ignore_always_flag && *ignore_always_flag)) return false;
    if (!qv_Engine_IsRunning()) {
        qv_AssertFailed(message, file, line);
        return true;
    }
    qvLockGuard hold(g_assertDialog.dialogLock);
    // The listing must be made here, on the asserting thread: backtrace() walks the calling
    // thread's stack, and on the dialog thread it would miss the code that failed.
    const std::string listing = qv_Assert_StackText(message);
    bool quit = false;
    bool result = true;
    // The dialog runs on a thread of its own, as it would have to answer window messages that the
    // asserting thread (any engine thread) cannot.
    std::thread dialog([&] { result = qv_Assert_RunDialog(listing, ignore_always_flag, &quit, file, line); });
    // The lambda refers to this function's locals, so the thread has to finish before they are
    // read or go out of scope. The join also makes its writes to quit and result visible here.
    dialog.join();
    if (quit) {
        // The hook runs on the asserting thread, not on the dialog's, so a hook that checks for
        // the main thread sees the thread that made the assertion. The acquire load pairs with the
        // release store in qv_Assert_SetQuitHook.
        if (qvAssertQuitHook hook = g_assertDialog.quitHook.load(std::memory_order_acquire)) hook();
        // _Exit() runs no atexit handlers or static destructors and need not flush stdio, so
        // buffered output is written out first.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return result;
}

std::string qv_Assert_StackText(const char* message) {
    std::string text = "Assert: ";
    text += message ? message : "";
    // No line break follows "Stack:", because AppendStack begins its text with its own spacing in
    // either case.
    text += "\r\n\r\nStack:";
    AppendStack(Listing::kAssert, text);
    return text;
}

void qv_Crash_StackText() {
    std::string text = "Crash: r\n\r\nStack:";
    AppendStack(Listing::kCrash, text);
    // The text goes through "%s" since symbol names and paths may contain percent signs, which
    // must not be read as a format.
    qv_Log("%s", text.c_str());
}

bool qv_FileReadable(const char* name) {
    if (!name) return false;
    // The test uses the log's file operations, so its answer reflects what that layer can open;
    // the file is closed again at once.
    const qvLogFileIO& io = qv_Log_GetFileIO();
    void* file = io.open(name, "rb");
    if (!file) return false;
    io.close(file);
    return true;
}

void qv_Assert_ResetState() { qv_ProcessState_Reset(g_assertDialog); }

void qv_Assert_SetQuitHook(qvAssertQuitHook hook) { g_assertDialog.quitHook.store(hook, std::memory_order_release); }
