// Call-stack listings and crash reports over backtrace() and dladdr().
#include "engine/debugging/qv_CrashDump.h"

#include "engine/system/diag/qv_Debug.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/records/qv_ProcessState.h"

#include <cxxabi.h>
#if defined(QV_HAVE_LIBBACKTRACE) && __has_include(<backtrace.h>)
#include <backtrace.h>
#endif
#include <dlfcn.h>
#include <execinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {
// Narrow texts (symbol names, paths as the system spells them) widen byte by byte and narrow back the
// same way, so a path survives the round trip unchanged.
std::u16string WidenBytes(const std::string& s) {
    std::u16string w;
    w.reserve(s.size());
    // Going through unsigned char avoids sign extension: byte 0xE9 becomes 0x00E9. As 0xFFE9 it
    // would come back from NarrowUnits as '?'.
    for (unsigned char c : s) w.push_back(static_cast<char16_t>(c));
    return w;
}

std::string NarrowUnits(const std::u16string& w) {
    std::string s;
    s.reserve(w.size());
    // Units of 256 and above have no single byte and turn into '?', so only text made of
    // byte-sized units comes back unchanged.
    for (char16_t c : w) s.push_back(c < 256 ? static_cast<char>(c) : '?');
    return s;
}

// A "\"-separated path as this system spells it.
std::string SystemPath(const std::u16string& path) {
    std::string s = NarrowUnits(path);
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// The crash report's symbol search path, with its lock.
struct CrashDumpState {
    qvMutex lock;
    std::string searchPath QV_GUARDED_BY(lock);
};
CrashDumpState g_crashDump;

std::string Demangle(const char* name) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    // A name that is not a mangled C++ name, such as that of a C function, is returned as it
    // stands. The buffer from a successful call comes from malloc(), hence the free() once it is
    // copied.
    if (status != 0 || !demangled) return name;
    std::string result(demangled);
    std::free(demangled);
    return result;
}

void CreateFolders(const QV::ParsedPathW& parsed) {
    // The loop puts a separator before each folder, so the root "\" is reduced to nothing here.
    // For "\tmp\a\x.dmp" the folders made are "/tmp" and then "/tmp/a", parents first because
    // mkdir() creates a single level. A path without a root starts from ".".
    std::u16string at = parsed.root == u"\\" ? u"" : (parsed.root.empty() ? u"." : parsed.root);
    for (const std::u16string& folder : parsed.folders) {
        at += u'\\';
        at += folder;
        // An existing folder is no error; any other failure shows when the report is written.
        mkdir(SystemPath(at).c_str(), 0777);
    }
}

#if defined(QV_HAVE_LIBBACKTRACE) && __has_include(<backtrace.h>)
#define QV_CRASHDUMP_USE_LIBBACKTRACE 1
// One reader of the executable's symbols and debug lines for the whole process (it cannot be freed).
backtrace_state* SymbolState() {
    // The null file name leaves finding the executable to the library, and the 1 asks for a state
    // that several threads may use at once. The static is initialised once, even when two threads
    // arrive together.
    static backtrace_state* state = backtrace_create_state(nullptr, 1, nullptr, nullptr);
    return state;
}

// Errors are dropped on purpose: a failed lookup leaves the frame's fields empty, which is how the
// listings recognise missing information.
void OnLibBacktraceError(void*, const char*, int) {}

int OnLibBacktraceLine(void* data, uintptr_t, const char* file, int line, const char* function) {
    auto* frame = static_cast<QV::StackFrame*>(data);
    // Inlined calls report several entries for one address; the first is the innermost.
    if (frame->file.empty() && file) {
        frame->file = file;
        frame->line = line;
    }
    if (frame->function.empty() && function) frame->function = Demangle(function);
    // A nonzero result tells libbacktrace to stop, so the lookup ends with the innermost entry.
    return 1;
}

void OnLibBacktraceSymbol(void* data, uintptr_t pc, const char* name, uintptr_t value, uintptr_t) {
    auto* frame = static_cast<QV::StackFrame*>(data);
    if (!name) return;
    frame->function = Demangle(name);
    // The lookup was made one byte before the return address, so 1 is added back to measure as the
    // dladdr() branch does. With a function at 0x1000 and a return address of 0x1025, pc is 0x1024
    // and the offset 0x25.
    frame->offset = static_cast<unsigned long>(pc + 1 - value);
}
#endif

// The result is only printed as a number in the report's first line; it does not change what is
// written. Kinds other than 2 and 3 give 0.
int DumpTypeForKind(int kind) {
    switch (kind) {
        case 2: return 1;
        case 3: return 2;
        default: return 0;
    }
}
}  // namespace

namespace QV {

ParsedPathW::ParsedPathW(const std::u16string& path) : full(path) {
    for (char16_t& c : full)
        if (c == u'/') c = u'\\';

    const std::size_t last_sep = full.rfind(u'\\');
    const std::size_t name_start = last_sep == std::u16string::npos ? 0 : last_sep + 1;
    const std::size_t dot = full.rfind(u'.');
    // The dot counts only inside the file name. In "\tmp\run.1\core" the last dot is at 8 and the
    // name starts at 11, so there is no extension and the stem is the whole path. The stem keeps
    // its folders, which qv_CrashDump_NameNextToExe relies on.
    if (dot != std::u16string::npos && dot >= name_start) {
        stem = full.substr(0, dot);
        extension = full.substr(dot + 1);
    } else {
        stem = full;
    }

    std::size_t pos = 0;
    if (full.size() >= 2 && full[1] == u':') {
        root = full.substr(0, 2);
        pos = 2;
    } else if (full.size() >= 2 && full[0] == u'\\' && full[1] == u'\\') {
        // The search starts after the two leading separators: "\\server\share\x.dmp" has the root
        // "\\server" and the single folder "share".
        const std::size_t end = full.find(u'\\', 2);
        root = full.substr(0, end == std::u16string::npos ? full.size() : end);
        pos = root.size();
    } else if (!full.empty() && full[0] == u'\\') {
        root = u"\\";
        pos = 1;
    }

    // Folder names run from after the root to the last separator.
    while (last_sep != std::u16string::npos && pos < last_sep) {
        // Skipping separators one at a time keeps doubled ones from producing empty folder names.
        if (full[pos] == u'\\') {
            ++pos;
            continue;
        }
        // This always finds a separator, because pos is still below last_sep, so end is never
        // npos.
        const std::size_t end = full.find(u'\\', pos);
        folders.push_back(full.substr(pos, end - pos));
        pos = end;
    }
}

// The walker keeps a reference to the stream, which must outlive it.
StreamStackWalker::StreamStackWalker(std::ostream& out) : m_out(out) {}

bool StreamStackWalker::ShowCallstack(int frames_to_skip) {
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    // Frame 0 is this function itself.
    const int first = 1 + (frames_to_skip > 0 ? frames_to_skip : 0);
    // A negative skip count is taken as 0. When no frame is left nothing has been written yet, not
    // even the search path line, so the stream is unchanged on false.
    if (count <= first) return false;

    OnSymInit(qv_CrashDump_GetSymbolSearchPath());
    // Numbering restarts at the first frame listed: with one frame to skip, frames[2] comes out as
    // number 0.
    for (int i = first; i < count; ++i) OnCallstackEntry(i - first, qv_DescribeReturnAddress(frames[i]));
    return true;
}

void StreamStackWalker::OnSymInit(const std::string& search_path) {
    m_out << std::endl;
    OnOutput("Symbol search path: '" + search_path + "'\n");
    m_out << std::endl;
}

void StreamStackWalker::OnCallstackEntry(int number, const StackFrame& frame) {
    std::ostringstream line;
    line << number << ": ";
    // std::dec is restored after each offset, since the hex setting stays on the stream and would
    // turn a source line of 12 into "c".
    if (!frame.function.empty())
        line << frame.function << " + 0x" << std::hex << frame.offset << std::dec;
    else
        line << "(+0x" << std::hex << frame.offset << std::dec << ")";
    if (!frame.file.empty()) line << " at " << frame.file << ":" << frame.line;
    line << " in " << (frame.module.empty() ? "?" : frame.module) << " [" << frame.address << "]\n";
    // The finished line goes out in one OnOutput call, so a subclass that overrides only that hook
    // receives whole lines.
    OnOutput(line.str());
}

// The stream alone: the debugger's output on this system is standard error, where the crash report
// already writes the listing, so sending it there as well would print every listing twice.
void StreamStackWalker::OnOutput(const std::string& text) { m_out << text; }

}  // namespace QV

QV::StackFrame qv_DescribeReturnAddress(const void* address) {
    QV::StackFrame frame;
    frame.address = address;
    // The return address points after the call; the call itself is the byte before.
    const uintptr_t call_site = reinterpret_cast<uintptr_t>(address) - 1;
    Dl_info info{};
    if (dladdr(address, &info) != 0) {
        if (info.dli_fname) frame.module = info.dli_fname;
        if (info.dli_sname) {
            frame.function = Demangle(info.dli_sname);
            frame.offset = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address) -
                                                      reinterpret_cast<uintptr_t>(info.dli_saddr));
        } else if (info.dli_fbase) {
            // Without a symbol the offset counts from the module's load base, and the function
            // name stays empty so that listings can tell the two cases apart.
            frame.offset = static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address) -
                                                      reinterpret_cast<uintptr_t>(info.dli_fbase));
        }
    }
#ifdef QV_CRASHDUMP_USE_LIBBACKTRACE
    if (backtrace_state* state = SymbolState()) {
        if (frame.function.empty())
            backtrace_syminfo(state, call_site, OnLibBacktraceSymbol, OnLibBacktraceError, &frame);
        // The line lookup fills a separate frame, from which only file and line are taken. It can
        // also report a function name, which may be that of an inlined call and would not match
        // the offset already stored.
        QV::StackFrame lines;
        backtrace_pcinfo(state, call_site, OnLibBacktraceLine, OnLibBacktraceError, &lines);
        frame.file = lines.file;
        frame.line = lines.line;
    }
#else
    (void)call_site;
#endif
    return frame;
}

void qv_CrashDump_ResetState() { qv_ProcessState_Reset(g_crashDump); }

void qv_CrashDump_SetSymbolSearchPath(const std::string& path) {
    qvLockGuard guard(g_crashDump.lock);
    g_crashDump.searchPath = path;
}

std::string qv_CrashDump_GetSymbolSearchPath() {
    qvLockGuard guard(g_crashDump.lock);
    // The copy is made while the lock is held, so callers never refer to the shared string.
    return g_crashDump.searchPath;
}

bool qv_GetStackListing(std::u16string& out, const void* /*context*/) {
    std::ostringstream stream;
    QV::StreamStackWalker walker(stream);
    // Skip this function's own frame.
    const bool ok = walker.ShowCallstack(1);
    // Replaces whatever was in out, also on failure, when the stream is empty.
    out = WidenBytes(stream.str());
    return ok;
}

std::u16string qv_GetCallStackText() {
    std::u16string text;
    qv_GetStackListing(text, nullptr);
    return text;
}

bool qv_CrashDump_Write(int kind, const void* /*exception_info*/, const std::u16string& dump_path,
                        const void* context) {
    const QV::ParsedPathW parsed(dump_path);
    // The folders must exist before the report file is opened, as opening creates the file but not
    // its parents.
    CreateFolders(parsed);

    std::u16string listing;
    const bool listed = qv_GetStackListing(listing, context);
    const std::string listing_text = NarrowUnits(listing);
    // Standard error gets the listing before the file is tried, so a dump path that cannot be
    // written still leaves the trace there.
    if (listed)
        std::cerr << "\n[QV_STACK_TRACE]:\n" << listing_text;
    else
        std::cerr << "\n[QV_STACK_TRACE]: (Unavailable)\n";
    std::cerr << std::endl;
    std::cerr << "[QV_CRASH_DUMP]: \"" << NarrowUnits(parsed.full) << "\"" << std::endl;

    // No process dump can be made here: the report file holds the dump type asked for and the listing.
    std::ofstream file(SystemPath(parsed.full), std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file << "dump type " << DumpTypeForKind(kind) << ": call-stack listing\n";
    file << (listed ? listing_text : std::string("(Unavailable)\n"));
    // Flushing before the state is tested brings out write errors, such as a full disk, that would
    // otherwise appear only when the file closes, after the result was returned.
    file.flush();
    return static_cast<bool>(file);
}

std::u16string qv_CrashDump_NameNextToExe(const std::u16string& exe_path, const struct tm& local, int pid) {
    const QV::ParsedPathW parsed(exe_path);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%y%m%d-%H%M%S_", &local);
    // The stamp already ends in an underscore, so the process id follows directly.
    // "/opt/app/game.bin" and id 321 give "\opt\app\game_", the stamp and "321.dmp"; the
    // separators are turned back when the report is opened.
    return parsed.stem + u"_" + WidenBytes(stamp) + WidenBytes(std::to_string(pid)) + u".dmp";
}

bool qv_CrashDump_WriteNextToExe(const void* exception_info, const void* context) {
    char exe[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", exe, PATH_MAX);
    if (n <= 0) return false;
    // readlink() does not terminate the path; the buffer is one larger than the limit passed to
    // it, so index n is always inside.
    exe[n] = '\0';
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::u16string name = qv_CrashDump_NameNextToExe(WidenBytes(exe), local, static_cast<int>(getpid()));
    return qv_CrashDump_Write(0, exception_info, name, context);
}

bool qv_CrashDump_WriteForException(const void* exception_info, const char* dump_path) {
    // True here means that there was nothing to report, not that a file exists. The two forms
    // below answer the same way.
    if (!exception_info) return true;
    return qv_CrashDump_Write(0, exception_info, WidenBytes(dump_path ? dump_path : ""), nullptr);
}

bool qv_CrashDump_WriteForExceptionW(const void* exception_info, const std::u16string& dump_path) {
    if (!exception_info) return true;
    return qv_CrashDump_Write(0, exception_info, dump_path, nullptr);
}

bool qv_CrashDump_WriteNextToExeForException(const void* exception_info) {
    if (!exception_info) return true;
    return qv_CrashDump_WriteNextToExe(exception_info, nullptr);
}

void qv_PrintBackTrace(int frames_to_skip, int frame_count) {
    constexpr int kMaxBackTrace = 100;
    void* frames[kMaxBackTrace + 1];
    int count = backtrace(frames, kMaxBackTrace + 1);
    const int first = 1 + (frames_to_skip > 0 ? frames_to_skip : 0);
    int listed = count - first;
    // A negative frame_count sets no limit. If more frames are skipped than were captured, listed
    // is zero or negative and the loop does not run.
    if (frame_count >= 0 && listed > frame_count) listed = frame_count;
    for (int i = 0; i < listed; ++i) {
        const QV::StackFrame frame = qv_DescribeReturnAddress(frames[first + i]);
        // Numbers count down to 0 at the outermost frame listed. With 10 frames captured, 2
        // skipped and a limit of 5, first is 3 and listed falls from 7 to 5, so the lines run from
        // 4 to 0.
        qv_DebugPrintf("%i: %s - 0x%0lx", listed - 1 - i, frame.function.empty() ? "?" : frame.function.c_str(),
                       static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(frames[first + i])));
    }
}
