// The platform name: one process-wide text that data files compare against to choose what applies to
// this machine ("PC" here). The menu library sets it (it keeps the caller's text, not a copy, so the
// caller keeps the text alive) and derives its platform code from it; readers of platform-filtered data
// (content-source lists) read it. It lives in the core so that every layer can read it.
//
// Threads: the pointer is atomic; set it before data that depends on it is read.
#pragma once

// The current name; "PC" until it is set.
const char* qv_PlatformName();
// Keeps the pointer itself; null goes back to "PC".
void qv_SetPlatformName(const char* name);
// "PC" again.
void qv_PlatformName_ResetState();
