// The PC toolbox's system-information queries, folders and time stamps.
#include "engine/system/platform/qv_PCSystem.h"

#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/platform/qv_PlatformState.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/system/text/qv_UTF8.h"
#include "platform/win32/qvWin_Shell.h"
#include "platform/win32/qvWin_SystemInfo.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>

#include <sys/utsname.h>

namespace {

// Up to 128 characters and the terminator; longer descriptions are cut by the snprintf below.
constexpr std::size_t kAdapterNameBytes = 129;
constexpr std::uint32_t kClockSampleMs = 50;
constexpr int kFolderWindows = 0x24;
constexpr int kFolderSystem = 0x25;

bool MemoryStatus(qvWinMemoryStatus* status) { return qvWin_GlobalMemoryStatusEx(status); }

}  // namespace

std::uint32_t qv_System_GetTotalPhysicalMemoryKB() {
    qvWinMemoryStatus status;
    if (!MemoryStatus(&status)) return 0;
    const std::uint64_t kb = status.totalPhys >> 10;
    // Limits instead of wrapping: 16 GiB gives 16777216, while 4 TiB or more gives 0xFFFFFFFF.
    return kb > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(kb);
}

std::uint64_t qv_System_GetTotalPhysicalKB64() {
    qvWinMemoryStatus status;
    return MemoryStatus(&status) ? status.totalPhys >> 10 : 0;
}

std::uint64_t qv_System_GetTotalVirtualKB() {
    qvWinMemoryStatus status;
    return MemoryStatus(&status) ? status.totalVirtual >> 10 : 0;
}

std::uint64_t qv_System_GetAvailableVirtualKB() {
    qvWinMemoryStatus status;
    return MemoryStatus(&status) ? status.availVirtual >> 10 : 0;
}

std::uint64_t qv_System_GetVideoMemory() {
    // The graphics system's reader asks the adapter of the open display (inside the service's use
    // bracket); with no reader installed, or no display open, there is no adapter to ask.
    const qvVideoMemorySource source =
        qv_Platform_State().pcSystemInfo.videoMemorySource.load(std::memory_order_acquire);
    std::uint32_t figure = 0;
    std::uint64_t bytes = 0;
    // The bytes count only when the reader answers true; the device figure is required by the
    // reader's signature and dropped here.
    return source && source(&figure, &bytes) ? bytes : 0;
}

char* qv_System_GetDisplayAdapterName(std::uint32_t index) {
    qvWinDisplayDevice device;
    if (!qvWin_EnumDisplayDevices(index, &device)) return nullptr;
    if (device.stateFlags & QVWIN_DISPLAY_DEVICE_MIRRORING_DRIVER) return nullptr;
    // The caller owns the copy, which comes from the engine heap and must go back there. A failed
    // allocation returns null, just as a missing device does.
    char* copy = static_cast<char*>(qv_Mem_Alloc(kAdapterNameBytes, QV_MEM_ZERO));
    if (copy) std::snprintf(copy, kAdapterNameBytes, "%s", device.deviceString);
    return copy;
}

std::uint32_t qv_System_CountDevices(const char* /*setup_class*/) { return 0; }
bool qv_System_HasVBRuntime() { return false; }
bool qv_System_IsWindowsNT() { return false; }

bool qv_System_GetProcessorInfo(qvProcessorInfo* info) {
    if (!info) return false;
    *info = {};

    // The time-stamp counter against the millisecond clock over at least 50 ms.
    const std::uint32_t start_ms = qv_Timer_ReadMilliseconds();
    const std::uint64_t start_ticks = qvWin_ReadTimeStampCounter();
    // The unsigned difference stays right when the millisecond counter wraps. The loop ends only
    // at 50 ms or more, so the division below never meets zero.
    std::uint32_t elapsed = 0;
    while ((elapsed = qv_Timer_ReadMilliseconds() - start_ms) < kClockSampleMs) qv_Timer_SleepMs(kClockSampleMs - elapsed);
    const std::uint64_t ticks = qvWin_ReadTimeStampCounter() - start_ticks;
    // Ticks per millisecond divided by 1000 are MHz: 150000000 ticks in 50 ms give 3000.
    info->mhz = static_cast<float>(static_cast<double>(ticks) / static_cast<double>(elapsed) / 1000.0);

    std::uint32_t regs[4] = {};
    // The record was zeroed at the start, so without CPUID the call still succeeds, with the clock
    // filled in and all other fields 0.
    if (!qvWin_Cpuid(0, regs)) return true;
    // The vendor text is EBX, EDX, ECX in that order.
    std::memcpy(info->vendor, &regs[1], 4);
    std::memcpy(info->vendor + 4, &regs[3], 4);
    std::memcpy(info->vendor + 8, &regs[2], 4);
    info->vendor[12] = '\0';
    // Function 0 leaves the highest supported function number in regs[0]; function 1 is asked for
    // only when that is at least 1. This call overwrites regs, so the vendor text must be copied
    // out first.
    if (regs[0] == 0 || !qvWin_Cpuid(1, regs)) return true;
    // Example: 0x000906EA splits into extended family 0, extended model 9, type 0, family 6, model
    // 14 and stepping 10. The extended parts are stored apart and not combined with family or
    // model.
    const std::uint32_t signature = regs[0];
    info->signature = signature;
    info->features = regs[3];
    info->extended_family = static_cast<std::uint8_t>(signature >> 20);
    info->extended_model = static_cast<std::uint8_t>((signature >> 16) & 0xF);
    info->type = static_cast<std::uint8_t>((signature >> 12) & 0xF);
    info->family = static_cast<std::uint8_t>((signature >> 8) & 0xF);
    info->model = static_cast<std::uint8_t>((signature >> 4) & 0xF);
    info->stepping = static_cast<std::uint8_t>(signature & 0xF);
    return true;
}

bool qv_System_GetAssessment(qvAssessment* /*assessment*/) { return false; }

const char* qv_System_GetSpecialFolder(int folder_id) {
    qvPcSystemInfoState& info = qv_Platform_State().pcSystemInfo;
    if (folder_id == kFolderWindows || folder_id == kFolderSystem) return nullptr;
    std::string path;
    // The longest path accepted is 259 characters, leaving one for the terminator. On failure the
    // buffer keeps the previous answer, so an earlier returned pointer still reads the old path.
    if (!qvWin_GetSpecialFolderPath(folder_id, &path) || path.size() >= sizeof info.folder) return nullptr;
    std::memcpy(info.folder, path.c_str(), path.size() + 1);
    return info.folder;
}

std::uint32_t qv_System_GetModulePath(char16_t* buffer, std::uint32_t size, bool full_path) {
    std::string path;
    if (!buffer || size == 0 || !qvWin_GetModuleFileName(&path)) return 0;
    if (!full_path) {
        // The separator is kept: "/opt/game/run" becomes "/opt/game/".
        const std::size_t cut = path.find_last_of("/\\");
        if (cut != std::string::npos) path.resize(cut + 1);
    }
    // The path is UTF-8: decoded, not widened byte by byte.
    const std::u16string wide = qv_UTF8ToWString(path.c_str());
    // size counts char16_t units including the terminator, while the returned length leaves it
    // out. A path that does not fit is not truncated: the buffer is left untouched.
    if (wide.size() + 1 > size) return 0;
    std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
    return static_cast<std::uint32_t>(wide.size());
}

char* qv_System_StripFileName(char* path) {
    if (!path) return path;
    char* cut = nullptr;
    for (char* p = path; *p; ++p) {
        if (*p == '\\' || *p == '/') cut = p;
    }
    // Cuts in place behind the last separator, so "C:\a\b.txt" becomes "C:\a\". cut[1] is at most
    // the existing terminator, so the write stays inside the text.
    if (cut) cut[1] = '\0';
    return path;
}

void qv_System_BlockAltTab() {
    qvPcSystemInfoState& state = qv_Platform_State().pcSystemInfo;
    // The flag is tested in a loop under the lock, so a spurious wake-up waits again and a stop
    // requested before this call returns at once.
    qvUniqueLock<qvMutex> hold(state.altTabLock);
    while (!state.altTabStopped) state.altTabStop.wait(hold.GetNative());
    // Uses up the stop request, so the next call blocks again.
    state.altTabStopped = false;
}

void qv_System_StopBlockAltTab() {
    qvPcSystemInfoState& state = qv_Platform_State().pcSystemInfo;
    {
        // Setting the flag under the lock keeps it from falling between the waiter's test and its
        // wait, where the notification would be lost. The lock is released before notifying so
        // that a woken thread can take it.
        qvLockGuard hold(state.altTabLock);
        state.altTabStopped = true;
    }
    state.altTabStop.notify_all();
}

// Covers pcSystemInfo only; the instance mutex lives in pcSystem and stays held.
void qvPC_System_ResetState() { qv_ProcessState_Reset(qv_Platform_State().pcSystemInfo); }

void qv_System_SetTimeStamp(float seconds) {
    qv_Platform_State().pcSystemInfo.timeStamp.store(seconds, std::memory_order_relaxed);
}
float qv_System_GetTimeStamp() {
    return qv_Platform_State().pcSystemInfo.timeStamp.load(std::memory_order_relaxed);
}

void qv_System_StampNow() {
    float seconds = 0.0f;
    if (qv_Time_AreClocksRunning()) {
        // The unsigned difference survives a wrap of the counter; 12345 ms since the base are
        // stored as about 12.345 s.
        const std::uint32_t ms = qv_Timer_ReadMilliseconds() - qv_Timer_GetMillisecondBase();
        seconds = static_cast<float>(ms) * 0.001f;
    }
    qv_System_SetTimeStamp(seconds);
}

void qv_System_RequestInputReset() {
    // The stamp goes first: the release store below pairs with the acquire load in
    // qv_System_IsInputResetRequested, so a thread that sees the request also sees its stamp and
    // does not judge its age by an older one.
    qv_System_StampNow();
    qv_Platform_State().pcSystemInfo.inputResetRequested.store(true, std::memory_order_release);
}

bool qv_System_IsInputResetRequested() {
    return qv_Platform_State().pcSystemInfo.inputResetRequested.load(std::memory_order_acquire);
}

void qv_System_EndInputReset() {
    // Clears the flag only; the time stamp keeps its value.
    qv_Platform_State().pcSystemInfo.inputResetRequested.store(false, std::memory_order_release);
}

bool qvPC_System_ReadVersion() {
    struct utsname version {};
    // Only the success of uname matters here; the version text itself is not kept.
    if (uname(&version) != 0) return false;
    qv_Platform_State().pcSystemInfo.platformInfoReady.store(true, std::memory_order_release);
    return true;
}

bool qvPC_System_IsVersionRead() {
    return qv_Platform_State().pcSystemInfo.platformInfoReady.load(std::memory_order_acquire);
}

void qvPC_System_SetVideoMemorySource(qvVideoMemorySource source) {
    // Release pairs with the acquire loads in the two readers, so whatever the installer prepared
    // before this call is visible when the source runs.
    qv_Platform_State().pcSystemInfo.videoMemorySource.store(source, std::memory_order_release);
}

bool qvPC_System_ReadVideoMemory(qvVideoMemoryFigures* record) {
    if (!record || !qvPC_System_IsVersionRead()) return false;
    const qvVideoMemorySource source =
        qv_Platform_State().pcSystemInfo.videoMemorySource.load(std::memory_order_acquire);
    std::uint32_t figure = 0;
    std::uint64_t bytes = 0;
    // The reader fills locals first, so a reader that answers false cannot leave the record half
    // written.
    if (source && source(&figure, &bytes)) {
        record->deviceFigure = figure;
        record->deviceMemoryKB = bytes >> 10;
    }
    // The result is the same whether or not the record was filled; only the record's contents show
    // it.
    return false;
}
