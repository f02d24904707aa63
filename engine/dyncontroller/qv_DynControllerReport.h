// qv_DynControllerReport: a text dump of the dynamics controller for developers: its element classes,
// its dynamics classes (attributes, subscribers, the dependencies that target them, their elements and
// derived classes), its flush points and its dependencies.
//
// The controller keeps no names, so every name in the report reads "??"; records are told apart by
// their addresses. Each line is written through a log target (qv_LogTarget.h), then its line feed.
//
// Threads: the main thread, while nothing changes the controller.
#pragma once

struct qvDynControllerClass;
struct qvDynElementClass;

// Writes the report titled title ("UNNAMED" without one) to target: "DEBUGGER" in any case for the
// debugger output, null for the diagnostics log, any other name a file created for it. With an element
// class or a dynamics class only that one is listed (the dynamics class with its derived classes).
// Nothing is written when the target cannot be opened.
void qv_DynController_Report(const char* title, const char* target, qvDynElementClass* element_class,
                             qvDynControllerClass* cls);
