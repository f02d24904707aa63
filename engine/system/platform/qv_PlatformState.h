// The platform's part of the system library's record (qvSystemState::platform): the application life
// manager in being, the on-screen diagnostics' settings, the single-instance claim, the system facts and
// the Alt+Tab blocker, the platform name and utilities, the registry helpers' open keys, the end-of-frame
// service's hooks and requests with the frame-wait semaphore, and the game window. Only the sources of
// engine/system/platform use it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>

#include "engine/system/jobs/qv_JobSemaphore.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/platform/qv_AppLife.h"
#include "engine/system/platform/qv_DiagnosticDisplay.h"
#include "engine/system/platform/qv_PCSystem.h"
#include "engine/system/platform/qv_PlatformName.h"
#include "engine/system/platform/qv_PlatformUtils.h"
#include "engine/system/platform/qv_Registry.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_WindowState.h"
#include "platform/win32/qvWin_Mutex.h"

// The longest user name the utilities keep.
inline constexpr std::uint32_t kQvPlatformUserNameBytes = 64;

// The application life manager in being (set by its constructor, cleared by its destructor).
struct qvAppLifeState {
    std::atomic<qvAppLifeManager*> instance{nullptr};
};

// The on-screen diagnostics' settings, read from any thread.
struct qvDiagnosticDisplayState {
    std::atomic<bool> fpsOn{false};
    std::atomic<bool> fpsSecondDisplay{false};
    std::atomic<std::int32_t> fpsWidth{0};
    std::atomic<std::int32_t> fpsHeight{0};
    std::atomic<std::int32_t> safeArea{0};
};

// The single-instance claim: the named mutex found or created, held until the process ends (the claim
// is the process's, so no reset lets it go).
struct qvPcSystemState {
    qvWinHANDLE instanceMutex = nullptr;
};

// The PC toolbox's state: the folder buffer the folder queries answer in (each call
// overwrites it), the time stamp, the Alt+Tab blocker's stop flag, whether the version was read, and
// the video-memory source.
struct qvPcSystemInfoState {
    char folder[kQvSystemResultChars] = {};
    std::atomic<float> timeStamp{0.0f};

    qvMutex altTabLock;
    std::condition_variable altTabStop;
    bool altTabStopped QV_GUARDED_BY(altTabLock) = false;

    // Set when the input layer must reset its devices (the window came back), cleared once it has.
    std::atomic<bool> inputResetRequested{false};

    std::atomic<bool> platformInfoReady{false};
    std::atomic<qvVideoMemorySource> videoMemorySource{nullptr};
};

// The platform name the game reports ("PC" unless set).
struct qvPlatformNameState {
    std::atomic<const char*> platformName{"PC"};
};

// The user name the utilities report, and the buffer the bit-pattern text is returned in (each call
// overwrites it).
struct qvPlatformUtilsState {
    char userName[kQvPlatformUserNameBytes] = "Player";
    char bits[33] = {};
};

// The registry helpers' state: the list of keys they opened, and the buffer a read value
// is returned in (each read overwrites it). Main thread only.
struct qvRegistryState {
    qvRegKey* openKeys = nullptr;
    char result[kQvRegResultChars] = {};
};

// The end-of-frame service's state: the hooks higher libraries install (main thread, at
// their start-up), the frame count, and the requests any thread may raise (atomic).
struct qvSystemFrameState {
    qvSystemFrameHooks frameHooks = {};
    std::atomic<std::uint32_t> frameCount{0};
    std::atomic<bool> deviceChanged{false};
    std::atomic<int> memoryDiagnostics{kQvMemoryDiagnosticsNone};
};

struct qvPlatformState {
    qvAppLifeState appLife;
    qvDiagnosticDisplayState diagnosticDisplay;
    qvPcSystemState pcSystem;
    qvPcSystemInfoState pcSystemInfo;
    qvPlatformNameState platformName;
    qvPlatformUtilsState platformUtils;
    qvRegistryState registry;
    qvSystemFrameState frame;
    qvJobSemaphore frameWait{0};  // qv_System_GetFrameWaitSemaphore
    qvWindowState window;
};

// This part of the system library's record (qv_System_State).
qvPlatformState& qv_Platform_State();
