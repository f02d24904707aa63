/*
 * Hashes script files as the Lua layer reports them, through a plain function that finds the
 * current stream in a global atomic pointer. The constructor claims that pointer and installs the
 * hook; finishing gives both up and keeps the digest.
 */
#include "game/frontend/ScriptChecksum.h"

#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/hash/qv_XXHash.h"

#include <atomic>

namespace {

// The checksum the hook feeds: the hook is a plain function, so it finds its state here.
std::atomic<qv_XXHashStream*> g_qvActiveScriptChecksum{nullptr};

void FeedScript(const void* data, std::size_t size, const char*, IStack&) {
    if (qv_XXHashStream* stream = g_qvActiveScriptChecksum.load(std::memory_order_acquire)) stream->Add(data, size);
}

}  // namespace

ScriptChecksum::ScriptChecksum() : m_stream(std::make_unique<qv_XXHashStream>(kSeed)) {
    qv_XXHashStream* expected = nullptr;
    const bool installed = g_qvActiveScriptChecksum.compare_exchange_strong(expected, m_stream.get());
    QV_ASSERT_MSG(installed, "one script checksum at a time");
    if (installed) qv_SetLuaFileLoadedHook(&FeedScript);
}

ScriptChecksum::~ScriptChecksum() { Finish(); }

std::uint32_t ScriptChecksum::Finish() {
    // The stream is gone after the first call, so later calls, the destructor's included, must
    // stop here.
    if (m_finished) return m_digest;
    m_finished = true;
    qv_XXHashStream* mine = m_stream.get();
    // Only the object whose stream is active may remove the hook.
    if (g_qvActiveScriptChecksum.compare_exchange_strong(mine, nullptr)) qv_SetLuaFileLoadedHook(nullptr);
    m_digest = m_stream->Finish();
    m_stream.reset();
    return m_digest;
}
