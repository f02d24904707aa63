// qvThreadDiagContext: every thread's diagnostic context, whose current record holds a short activity
// text saying what the thread is busy with (a worker running a rig's task shows which rig). Crash
// listings and debuggers read it to tell the workers apart.
//
// Threads: each thread has its own context and only that thread writes it; nothing is shared.
#pragma once

#include <cstddef>

inline constexpr std::size_t kQvThreadDiagTextChars = 15;

struct qvThreadDiagRecord {
    char text[kQvThreadDiagTextChars + 1];  // zero-terminated; empty until the thread sets one
};

struct qvThreadDiagContext {
    qvThreadDiagRecord current;
};

// The calling thread's context.
qvThreadDiagContext& qv_ThreadDiag_GetContext();
// Sets the calling thread's activity text (its first kQvThreadDiagTextChars characters; null clears it).
void qv_ThreadDiag_SetText(const char* text);
// The calling thread's activity text.
const char* qv_ThreadDiag_GetText();
