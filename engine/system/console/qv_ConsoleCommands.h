// qv_ConsoleCommands: the console's built-in commands and the "qv_SafeArea" variable, registered by
// qv_Console_Init in a fixed order: console housekeeping (CLOSE, HELP, DEBUG, PIPE, LIST, EXEC), build
// and version texts, frame-rate and display diagnostics, rendering switches kept for old command files,
// and "salad" (lists, shows and sets salads, qv_Salad.h; up to 3 arguments).
//
// Commands whose service belongs to a library above the console are registered all the same, so that HELP
// and completion list them; start-up installs what they call, and while nothing is installed they do
// nothing or skip only that call. "qv_Video", "qv_ShowFPS", "qv_ShowAR", "qv_HideAR" and HELP's columns
// reach the display through qv_Console_SetDisplayHooks.
// "TexDump" writes the image library's texture report through what start-up installs below.
// "qv_Dir" and "qv_MungeFiles" reach the file layer through what start-up installs below.
#pragma once

#include <string>
#include <vector>

inline constexpr int kQvConsoleBuiltinCount = 35;

// Registers the built-in commands in their fixed order.
void qv_Console_RegisterBuiltins();

// The file layer's folder search as "qv_Dir" uses it. The file layer sits above the console, so it is
// installed at engine start-up; while none is installed "qv_Dir" lists nothing between its rule lines.
struct qvConsoleFolderListing {
    // Non-zero when the text is a name pattern to list as it is, 0 when it names a folder.
    int (*folder_query)(const char* path);
    // The application's start-up folder, and making it the current folder again.
    const char* (*startup_folder)();
    bool (*restore_startup_folder)();
    // Calls found for each file (not folder) of the folder whose name matches the pattern; a pattern may
    // lead with folders of its own ("Data\*.*").
    void (*list_files)(const char* folder, const char* pattern, void (*found)(const char* name, void* user),
                       void* user);
};
// Installs the listing (kept, not copied); null removes it.
void qv_Console_SetFolderListing(const qvConsoleFolderListing* listing);

// "qv_MungeFiles": the short-name walk over the engine's data folder, which lives above the console;
// engine start-up installs it. While none is installed the command does nothing.
using qvConsoleMungeFiles = int (*)();
void qv_Console_SetMungeFilesHook(qvConsoleMungeFiles hook);

// "TexDump [file name]": the image library's texture report, which lives above the console; engine
// start-up installs it. While none is installed the command does nothing.
using qvConsoleTexDump = int (*)(const char* fileName);
void qv_Console_SetTexDumpHook(qvConsoleTexDump hook);

// "qv_GPUMon <on/off>": starts (non-zero) or stops (0) the renderer's GPU monitor, the graphics memory
// overlay, which lives above the console; engine start-up installs it. While none is installed the command
// only checks its argument count.
using qvConsoleGpuMonitor = void (*)(bool on);
void qv_Console_SetGpuMonitorHook(qvConsoleGpuMonitor hook);

// What the display's commands ask of the graphics libraries above the console.
struct qvConsoleVideoInfo {
    std::string adapter;  // the description of the display adapter in use
    std::string driver;   // the kind of driver the device was made with
    int width = 0;        // the screen, in pixels
    int height = 0;
    std::string format;   // the name of the display's pixel format
};
struct qvConsoleDisplayHooks {
    // "qv_Video": false with no display open.
    bool (*videoInfo)(qvConsoleVideoInfo* out);
    // "qv_ShowFPS": the debug font's scaled character width and scaled line height, in pixels; false
    // while it has no glyphs.
    bool (*debugFontCell)(float* char_width, float* line_height);
    // "qv_ShowAR" and "qv_HideAR": make the action replay's diagnostics image when there is none, and drop it.
    int (*showReplayDiagnostics)();
    void (*hideReplayDiagnostics)();
    // "Help": the console panel's width and the console font's character width, in pixels at the console
    // scale; false without a console font.
    bool (*consolePanel)(float* panel_width, float* char_width);
    // "Help": a text's width in the console font at the console scale, in pixels.
    float (*consoleTextWidth)(const char* text);
};
// Installs the hooks (copied; a null member skips that call); null removes them all.
void qv_Console_SetDisplayHooks(const qvConsoleDisplayHooks* hooks);
// "Help"'s listing rows for the sorted names, each ended with a line feed: in columns of the panel's width
// divided by 17 console characters (the first name of a row as "@C(echo)name", the others with
// "@J(offset)" at their column's pixel offset, each shortened to fit its column), one name a row when
// the hooks measure nothing.
std::vector<std::string> qv_Console_HelpRows(const std::vector<std::string>& names, const qvConsoleDisplayHooks& hooks);

// The two triangle switches ("qv_NoTriStrip", "qv_NoTriList"); nothing draws differently for them.
bool qv_Console_GetNoTriStrip();
bool qv_Console_GetNoTriList();
