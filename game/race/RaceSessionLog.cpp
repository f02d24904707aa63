/*
 * Sends the race's lines to the application's session log and works out where the process's memory
 * goes. The account combines figures from the kernel's process status, the engine heap, FMOD, the
 * graphics device and the C library, then subtracts the known parts from the totals to get the
 * remainders. The sources are read one after another, so the figures are not a single snapshot.
 * Everything stays in bytes until the line is printed.
 */
#include "game/race/RaceSessionLog.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <string>

#include "engine/audio/proxies/qv_FMODProxy_EventSystem.h"
#include "platform/fmod/qvFmod.h"
#include "engine/system/memory/qv_Memory.h"
#include "game/core/IGameApplication.h"
#include "platform/d3d11/qvD3D_Device.h"

void RaceSessionLog(const char* text, bool memory) {
    // Without an application instance the line is dropped.
    if (IGameApplication* application = IGameApplication::GetInstance()) application->SessionLog(text, true, memory);
}

namespace {

// A "VmRSS:"-style field of /proc/self/status in kB (0 when it cannot be read).
std::uint64_t StatusKilobytes(const char* field) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    std::uint64_t kb = 0;
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        // The field name must include its colon so that only the exact field matches. The number
        // parser skips the blanks after it and stops at the unit.
        if (std::strncmp(line, field, length) == 0) {
            kb = std::strtoull(line + length, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return kb;
}

// Adding half a megabyte before the shift rounds to the nearest: 1.5 MB gives 2, 1.4 MB gives 1.
std::uint64_t Megabytes(std::uint64_t bytes) { return (bytes + (1u << 19)) >> 20; }

}  // namespace

RaceMemoryAccount RaceMemoryAccount_Take() {
    RaceMemoryAccount account;
    account.resident = StatusKilobytes("VmRSS:") << 10;
    account.peak = StatusKilobytes("VmHWM:") << 10;
    account.files = (StatusKilobytes("RssFile:") + StatusKilobytes("RssShmem:")) << 10;
    account.heapInUse = qv_Mem_BytesInUse();
    account.heapHeld = qv_Mem_ResidentBytesInUse();
    if (const qvFMODProxy_EventSystem* audio = qvFMODProxy_EventSystem::Get()) account.soundPoolReserved = audio->GetPoolSize();
    int current = 0, most = 0;
    // A failed query or a count that is not positive leaves the used figure at 0; a negative value
    // would turn into a huge unsigned one.
    if (qvFMOD::Memory_GetStats(&current, &most) == qvFMOD::kResultOk && current > 0)
        account.soundPoolUsed = static_cast<std::uint64_t>(current);
    const qvD3D11HeldBytes held = qvD3D11_GetHeldBytes();
    account.deviceCopies = held.textures + held.buffers;
    account.driverStorage = held.driverTextures + held.driverBuffers;
    // What the C library has handed out (its heap's blocks and its own mappings), less the engine's heap
    // pages that were never written: the rest of it is held.
    const struct mallinfo2 heap = mallinfo2();
    const std::uint64_t handedOut = heap.uordblks + heap.hblkhd;
    const std::uint64_t untouched = account.heapInUse - account.heapHeld;
    // In MB, with 900 handed out, 600 in use and 400 held, 200 are untouched and 700 are held.
    // Taking off the engine's 400 leaves 300 for others, and driver storage of 180 leaves 120 as
    // working memory. Each subtraction is guarded because unsigned values would wrap below zero.
    const std::uint64_t libraryHeld = handedOut > untouched ? handedOut - untouched : 0;
    // Beside the engine's blocks: the GL driver's storage and working memory, other libraries' blocks and
    // the slack of the engine heap's size classes.
    const std::uint64_t others = libraryHeld > account.heapHeld ? libraryHeld - account.heapHeld : 0;
    account.driverWorking = others > account.driverStorage ? others - account.driverStorage : 0;
    const std::uint64_t named = account.files + libraryHeld;
    // At most one of the two is nonzero. With 850 MB named, a resident set of 900 leaves 50
    // unaccounted, and one of 800 gives 50 overcounted.
    account.unaccounted = account.resident > named ? account.resident - named : 0;
    account.overcounted = named > account.resident ? named - account.resident : 0;
    return account;
}

void RaceSessionLogMemoryUse() {
    const RaceMemoryAccount a = RaceMemoryAccount_Take();
    char line[768];
    std::snprintf(line, sizeof line,
                  "Memory: %llu MB resident (peak %llu MB): code and mapped files %llu MB; the engine heap %llu MB held of %llu "
                  "MB in use (its large blocks hold only the pages written: the sound layer's fixed pool %llu MB reserved, %llu MB "
                  "of it in use), the graphics resources' CPU copies %llu MB among them; the GL driver's texture and buffer storage "
                  "%llu MB and its other blocks and those of the other libraries %llu MB; %llu MB not accounted for (thread stacks, "
                  "the C library's free blocks, compiled shaders)",
                  static_cast<unsigned long long>(Megabytes(a.resident)), static_cast<unsigned long long>(Megabytes(a.peak)),
                  static_cast<unsigned long long>(Megabytes(a.files)), static_cast<unsigned long long>(Megabytes(a.heapHeld)),
                  static_cast<unsigned long long>(Megabytes(a.heapInUse)), static_cast<unsigned long long>(Megabytes(a.soundPoolReserved)),
                  static_cast<unsigned long long>(Megabytes(a.soundPoolUsed)), static_cast<unsigned long long>(Megabytes(a.deviceCopies)),
                  static_cast<unsigned long long>(Megabytes(a.driverStorage)), static_cast<unsigned long long>(Megabytes(a.driverWorking)),
                  static_cast<unsigned long long>(Megabytes(a.unaccounted)));
    // Each figure was rounded on its own, so the printed parts may miss the total by a few MB.
    RaceSessionLog(line, false);
}
