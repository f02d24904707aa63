/*
 * Formats the debug texts of target records in fixed stack buffers.
 */
#include "game/powerups/targets/PowerupTargetRecords.h"

#include <cinttypes>
#include <cstdio>

#include "game/powerups/targets/PowerupTargetEvents.h"

std::string PowerupTarget_Describe(const void* address, std::uint32_t lumpId, const char* lumpName) {
    char text[160];
    // The unsigned id is printed as signed, so 0xFFFFFFFF shows as -1. A long lump name is cut to
    // fit the buffer's 159 characters.
    std::snprintf(text, sizeof text, "0x%" PRIxPTR " id=%d %s", reinterpret_cast<std::uintptr_t>(address),
                  static_cast<int>(lumpId), lumpName ? lumpName : "");
    return text;
}

std::string PowerupTarget_DescribePart(const void* address) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(address));
    return text;
}

