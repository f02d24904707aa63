/*
 * Keeps one process-wide word that the setter swaps in a single atomic step, handing back the
 * previous value.
 */
#include "platform/win32/qvWin_ErrorMode.h"

#include <atomic>

namespace {
std::atomic<std::uint32_t> g_errorMode{0};
}  // namespace

std::uint32_t qvWin_SetErrorMode(std::uint32_t mode) { return g_errorMode.exchange(mode, std::memory_order_relaxed); }

std::uint32_t qvWin_GetErrorMode() { return g_errorMode.load(std::memory_order_relaxed); }
