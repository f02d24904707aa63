/*
 * Keeps one zero-initialised context per thread, so setting and reading the text need no lock; a
 * longer text is cut at fifteen characters.
 */
#include "engine/system/diag/qv_ThreadDiagContext.h"

namespace {
constinit thread_local qvThreadDiagContext t_context{};
}

qvThreadDiagContext& qv_ThreadDiag_GetContext() { return t_context; }

void qv_ThreadDiag_SetText(const char* text) {
    char* out = t_context.current.text;
    std::size_t n = 0;
    for (; text && n < kQvThreadDiagTextChars && text[n] != '\0'; ++n) out[n] = text[n];
    out[n] = '\0';
}

const char* qv_ThreadDiag_GetText() { return t_context.current.text; }
