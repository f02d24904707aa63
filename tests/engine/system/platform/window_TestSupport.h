// Shared by the game window's tests: a check for their child processes (the window is created once per
// process) and spies for the hooks the window calls.
#pragma once

#include "engine/system/platform/qv_Window.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace qv_window_test {

// A check inside a child: ends it with the failed condition and the hooks' log.
#define QV_WINDOW_CHECK(cond) QV_CHILD_CHECK(cond) << "log: " << ::qv_window_test::Spy::Joined()

// Each scenario runs in a child process (the window is created once per process).
using qv_test::RunInChild;

// Every hook writes what it was asked to do into one log, so order shows.
struct Spy {
    static inline std::vector<std::string> log;
    static inline int wheel_total = 0;
    static inline bool filter_handles = false;
    static inline qvWinLRESULT cursor_answer = 0;
    static inline std::uint32_t mode_flags = 0;
    static inline int touch_registrations = 0;

    static void Add(const std::string& entry) { log.push_back(entry); }
    static bool TextInput(qvWinHWND, std::uint32_t message, qvWinWPARAM, qvWinLPARAM, qvWinLRESULT* result) {
        if (!filter_handles) return false;
        Add("text-input " + std::to_string(message));
        *result = 77;
        return true;
    }
    static void Key(std::uint32_t code, qvWinLPARAM, bool down) {
        Add(std::string("key ") + std::to_string(code) + (down ? " down" : " up"));
    }
    static void Button(int code, int slot, bool down) {
        Add("button " + std::to_string(code) + " " + std::to_string(slot) + (down ? " down" : " up"));
    }
    static void Wheel(int notches) {
        wheel_total += notches;
        Add("wheel " + std::to_string(notches));
    }
    static void ClearWheel() { Add("clear-wheel"); }
    static void Touch(std::uint32_t count, qvWinLPARAM) { Add("touch " + std::to_string(count)); }
    // Counts only calls made once the window's handle is known (kept out of the log, whose order the
    // creation tests compare).
    static void RegisterTouch() {
        if (qv_Window_GetHandle()) ++touch_registrations;
    }
    static void ResetInput() { Add("reset-input"); }
    static void Mute(bool on) { Add(on ? "mute" : "unmute"); }
    static void Pause(bool on) { Add(on ? "pause" : "unpause"); }
    static void Resize(int w, int h) { Add("resize " + std::to_string(w) + "x" + std::to_string(h)); }
    static void LeaveFullScreen() {
        Add(std::string("leave-fullscreen") + (qv_Window_IsFullScreenTransition() ? " (transition)" : ""));
    }
    static void RequestFullScreen() { Add("request-fullscreen"); }
    static std::uint32_t ModeFlags() { return mode_flags; }
    static qvWinLRESULT Cursor(bool in_client) {
        Add(std::string("cursor ") + (in_client ? "in" : "out"));
        return cursor_answer;
    }

    static void Install() {
        qvWindowHooks& hooks = qv_Window_GetHooks();
        hooks.textInputFilter = TextInput;
        hooks.keyEvent = Key;
        hooks.mouseButton = Button;
        hooks.mouseWheel = Wheel;
        hooks.clearWheelMoved = ClearWheel;
        hooks.touch = Touch;
        hooks.registerTouchWindow = RegisterTouch;
        hooks.resetInputState = ResetInput;
        hooks.muteMasterGroup = Mute;
        hooks.pauseMasterGroup = Pause;
        hooks.resizePresentTarget = Resize;
        hooks.leaveFullScreen = LeaveFullScreen;
        hooks.requestFullScreen = RequestFullScreen;
        hooks.displayModeFlags = ModeFlags;
        hooks.cursorHandler = Cursor;
    }
    static std::string Joined() {
        std::string text;
        for (const std::string& entry : log) text += entry + "; ";
        return text;
    }
};

// Creates the game window with the spies installed, pumps once so it is active, and clears the log.
inline qvWinHWND CreateActiveWindow(bool windowed, int width = 1280, int height = 720) {
    Spy::Install();
    qv_Window_SetName("Wrakkmonger: Deep Havoc");
    qv_Window_SetWindowed(windowed);
    QV_WINDOW_CHECK(qv_Window_Create(width, height) == 0);
    qv_Window_Pump();
    QV_WINDOW_CHECK(qv_Window_IsAppActive());
    Spy::log.clear();
    return qv_Window_GetHandle();
}

inline std::uint32_t DefaultCalls(qvWinHWND window) {
    qvWinWindowInfo info = {};
    qvWin_GetWindowInfo(window, &info);
    return info.defaultProcCalls;
}

}  // namespace qv_window_test
