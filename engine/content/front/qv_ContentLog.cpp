// The content system's trace channels.
#include "engine/content/front/qv_ContentLog.h"

#include "engine/content/front/qv_ContentFrontState.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/text/qv_Format.h"

#include <cstdarg>

namespace {

// Formats the content system's trace lines and remembers, per thread, the last one made. The plain
// channels and the context channel take the front end's log lock, format the caller's message and
// pass it through qv_ContentLog_Emit, whose result becomes this thread's last line. Emit takes no
// lock and leaves that string alone, so a direct call to it does not change what
// qv_ContentLog_LastLine returns.
thread_local std::string t_lastLine;

std::string FormatV(const char* format, va_list args) {
    std::string text;
    qv_String_FormatV(text, format, args);
    return text;
}

void Channel(const char* prefix, const char* format, va_list args) {
    qvLockGuard hold(qv_Content_FrontState().logLock);
    const std::string message = FormatV(format, args);
    // The finished message goes in as an argument, not as the format, so a percent sign in its
    // text is not read as a conversion a second time.
    t_lastLine = qv_ContentLog_Emit(prefix, "%s", message.c_str());
}

}  // namespace

#define QV_CONTENT_LOG_CHANNEL(function, prefix) \
    void function(const char* format, ...) {     \
        va_list args;                            \
        va_start(args, format);                  \
        Channel(prefix, format, args);           \
        va_end(args);                            \
    }

QV_CONTENT_LOG_CHANNEL(qv_ContentLog_Ppn, "PpnLog: ")
QV_CONTENT_LOG_CHANNEL(qv_ContentLog_Mod, "ModLog: ")
QV_CONTENT_LOG_CHANNEL(qv_ContentLog_Mat, "MatLog: ")
QV_CONTENT_LOG_CHANNEL(qv_ContentLog_Cch, "CchLog: ")
QV_CONTENT_LOG_CHANNEL(qv_ContentLog_Img, "ImgLog: ")

#undef QV_CONTENT_LOG_CHANNEL

std::string qv_ContentLog_DescribeRequest(const qvContentLogRequest* request) {
    std::string text;
    if (!request) return qv_String_Format(text, "----- 0x%p \"\"", static_cast<const void*>(nullptr));
    // Only bit 0 picks the word: flags 3 gives Async, flags 2 gives Norml.
    return qv_String_Format(text, "%s 0x%p \"%s\"", (request->flags & 1u) ? "Async" : "Norml", request->address,
                            request->name ? request->name : "");
}

void qv_ContentLog_Ctx(const qvContentLogRequest* request, const char* format, ...) {
    qvLockGuard hold(qv_Content_FrontState().logLock);
    va_list args;
    va_start(args, format);
    const std::string message = FormatV(format, args);
    va_end(args);
    const std::string description = qv_ContentLog_DescribeRequest(request);
    t_lastLine = qv_ContentLog_Emit("CtxLog: ", "%s - %s", description.c_str(), message.c_str());
}

std::string qv_ContentLog_Emit(const char* prefix, const char* format, ...) {
    // The writing thread's id would only matter to an output; while the lines go nowhere it is not read.
    va_list args;
    va_start(args, format);
    std::string line = prefix ? prefix : "";
    line += FormatV(format, args);
    va_end(args);
    return line;
}

// The string belongs to the calling thread, so no lock is needed; that thread's next channel call
// replaces the text behind the reference.
const std::string& qv_ContentLog_LastLine() { return t_lastLine; }
