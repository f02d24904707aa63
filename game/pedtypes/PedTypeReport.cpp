/*
 * Formats a report in two passes, one to measure and one to write, then sends it to the borrowed
 * target string or the log.
 */
#include "game/pedtypes/PedTypeReport.h"

#include <cstdarg>
#include <cstdio>

#include "engine/system/diag/qv_Log.h"

namespace {

bool g_qvPedReportEnabled = false;
std::string* g_qvPedReportTarget = nullptr;

}  // namespace

void PedType_Report(const char* format, ...) {
    if (!g_qvPedReportEnabled || !format) return;
    va_list args;
    va_start(args, format);
    // Measuring uses up an argument list, so it works on a copy and leaves args for the writing
    // pass.
    va_list measure;
    va_copy(measure, args);
    const int size = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0u, '\0');
    // A five-character report passes 6 here: the terminator lands on the string's own.
    if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    if (g_qvPedReportTarget) {
        *g_qvPedReportTarget += text;
        *g_qvPedReportTarget += "\n";
    } else {
        // Passed as an argument, so percent signs in the text are not read as formats.
        qv_Log("%s", text.c_str());
    }
}

void PedType_SetReportEnabled(bool on) { g_qvPedReportEnabled = on; }

bool PedType_IsReportEnabled() { return g_qvPedReportEnabled; }

std::string* PedType_SetReportTarget(std::string* target) {
    // Handing back the old target lets a caller restore it afterwards, so redirections can nest.
    std::string* previous = g_qvPedReportTarget;
    g_qvPedReportTarget = target;
    return previous;
}

std::string* PedType_GetReportTarget() { return g_qvPedReportTarget; }
