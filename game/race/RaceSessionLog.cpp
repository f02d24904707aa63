#include "game/race/RaceSessionLog.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/audio/proxies/qv_FMODProxy_EventSystem.h"
#include "engine/system/memory/qv_Memory.h"
#include "game/core/IGameApplication.h"
#include "platform/d3d11/qvD3D_Device.h"

void RaceSessionLog(const char* text, bool memory) {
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
        if (std::strncmp(line, field, length) == 0) {
            kb = std::strtoull(line + length, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return kb;
}

std::uint64_t Megabytes(std::uint64_t bytes) { return (bytes + (1u << 19)) >> 20; }

}  // namespace

void RaceSessionLogMemoryUse() {
    const qvD3D11HeldBytes held = qvD3D11_GetHeldBytes();
    const qvFMODProxy_EventSystem* audio = qvFMODProxy_EventSystem::Get();
    const std::uint64_t audioPool = audio ? audio->GetPoolSize() : 0;
    char line[640];
    std::snprintf(line, sizeof line,
                  "Memory: %llu MB resident (peak %llu MB); the graphics resources' CPU copies %llu MB (textures %llu MB, "
                  "%llu MB of them render and depth targets, buffers %llu MB; drawing on GL keeps a second copy of each "
                  "in the driver); the engine heap %llu MB in "
                  "use, %llu MB of it the sound layer's fixed pool (reserved whole, touched only as sounds need it); the "
                  "rest is code, thread stacks and the C library's heap",
                  static_cast<unsigned long long>(StatusKilobytes("VmRSS:") >> 10),
                  static_cast<unsigned long long>(StatusKilobytes("VmHWM:") >> 10),
                  static_cast<unsigned long long>(Megabytes(held.textures + held.buffers)),
                  static_cast<unsigned long long>(Megabytes(held.textures)),
                  static_cast<unsigned long long>(Megabytes(held.targets)),
                  static_cast<unsigned long long>(Megabytes(held.buffers)),
                  static_cast<unsigned long long>(Megabytes(qv_Mem_BytesInUse())),
                  static_cast<unsigned long long>(Megabytes(audioPool)));
    RaceSessionLog(line, false);
}
