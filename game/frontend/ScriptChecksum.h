// ScriptChecksum: the checksum of the Lua script files the game parses while it builds its tuning
// parameter objects. Network players compare it to find a peer whose scripts differ.
//
// While a ScriptChecksum lives it is the Lua layer's file-loaded hook: every script file parsed feeds its
// bytes, in load order, into one XXH32 state with kSeed. Finish (or destruction) removes the hook, so
// scripts parsed afterwards do not count. One may exist at a time (start-up's first load makes it).
//
// Threads: the thread that builds the parameter objects, under the Lua state's lock as the loader runs.
#pragma once

#include <cstdint>
#include <memory>

class qv_XXHashStream;

class ScriptChecksum {
public:
    // Every installation must use the same seed.
    static constexpr std::uint32_t kSeed = 0;

    ScriptChecksum();
    ~ScriptChecksum();
    ScriptChecksum(const ScriptChecksum&) = delete;
    ScriptChecksum& operator=(const ScriptChecksum&) = delete;

    // Removes the hook and returns the digest (the same on later calls).
    std::uint32_t Finish();

private:
    std::unique_ptr<qv_XXHashStream> m_stream;
    std::uint32_t m_digest = 0;
    bool m_finished = false;
};
