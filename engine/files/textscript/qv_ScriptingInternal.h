// Pieces shared by the text-script reader's source files: byte access through the cipher, the shared
// line buffer and the separator mode.
#pragma once

#include <cstdint>

#include "engine/files/textscript/qv_Scripting.h"
#include "engine/system/diag/qv_Assert.h"

namespace qv_scripting_internal {

inline constexpr std::int32_t kLineBufferBytes = 1024;

// The byte at offset (inside the data), deciphered for enciphered scripts.
std::uint8_t StoredOrPlain(qvScript* script, std::int32_t offset);

inline std::uint8_t At(qvScript* script, std::int32_t offset) {
    QV_ASSERT_MSG(offset >= 0 && offset < script->size, "a read inside the script's bytes");
    return (script->flags & kQvScriptFlag_Enciphered) ? StoredOrPlain(script, offset) : script->data[offset];
}

inline bool IsWhite(std::uint8_t c) { return c <= 0x20; }

// The shared line buffer (kLineBufferBytes), allocated on first use; null when it cannot be had.
char* LineBuffer();

// True in tab mode.
bool TabMode();

// The installed hooks (a copy).
qvScriptingHooks Hooks();

// Reports a block the data ends inside.
void ReportUnmatchedBlock(const qvScript* script);

}  // namespace qv_scripting_internal
