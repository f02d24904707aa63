// The game window's state (qvSystemState::platform.window), shared by the window's creation, its
// procedure and the pump: the window's flags and place, and the hooks that higher libraries install. Not
// for use outside those (the accessors in qv_Window.h are the interface).
#pragma once

#include "engine/system/platform/qv_Window.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// One press of a scripted run: the key goes down when the frame tick reaches downFrame and up at upFrame.
struct qvScriptedKeyPress {
    std::uint32_t downFrame = 0;
    std::uint32_t upFrame = 0;
    std::uint32_t virtualKey = 0;
    std::uint32_t scan = 0;
    bool extended = false;
    bool down = false;  // the down message went
    // Its frames count from the menus' return after a race ("KEY@menus+N"): not due until that return
    // anchors them.
    bool afterMenusReturn = false;
};

struct qvWindowState {
    std::atomic<qvWinHWND> handle{nullptr};           // null before creation and after close
    std::atomic<bool> windowed{false};
    std::atomic<bool> app_active{false};
    std::atomic<bool> pump_active{false};
    std::atomic<bool> graphics_enabled{false};
    std::atomic<bool> quit{false};
    std::atomic<bool> restored{false};
    std::atomic<bool> minimise_on_deactivate{false};
    std::atomic<bool> run_in_background{false};
    std::atomic<bool> block_screen_saver{false};
    std::atomic<bool> fullscreen_transition{false};
    std::atomic<bool> cursor_in_client{false};
    std::atomic<bool> cursor_reported{false};  // a cursor-in-client report has arrived
    std::atomic<bool> post_activation{false};
    std::atomic<std::uint32_t> close_after_frames{0};  // the headless run policy; 0: never
    std::atomic<std::int32_t> x{0};
    std::atomic<std::int32_t> y{0};
    std::atomic<qvWindowMessageFilter> filter{nullptr};
    std::atomic<qvWindowPreHook> pre_hook{nullptr};
    std::atomic<void*> instance{nullptr};
    char name[32] = {};                                // written by start-up before the window exists
    qvWindowHooks hooks = {};                          // installed at start-up, on the main thread
    std::mutex scripted_lock;                          // guards scripted_keys
    std::vector<qvScriptedKeyPress> scripted_keys;     // the headless run's key presses still to make
};
