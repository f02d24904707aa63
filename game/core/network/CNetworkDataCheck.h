// CNetworkDataCheck: one 32-bit value for all the data this machine loads while a networked race is set
// up, so that machines running different data are told apart before the race starts. Owned by the game's
// network code; it sits here because the race (below the network library) makes it and asks for it.
//
// Every hooked load appends XXH32(seed, bytes) to a list; ComputeValue sorts the list and hashes it
// (XXH32, seed 0), so the value does not depend on the order in which loads completed. The seed is the
// session's "random_seed", so a value is only comparable within one session.
//
// Hooks (installed by the constructor, all removed by the destructor, so none outlives the check): the
// text data scripts' load observer, the Lua file-loaded hook (files parsed into the menu library's state,
// and paths beginning "audio" in any case, are skipped: they differ between machines without changing
// the race), the XML call-back of both XML flavours, and the content's default object-file post-parse
// hook (the bytes after the magic) and loaded-model notice (the model's geometry checksum), which serve
// every load whose context brings no hook of its own.
//
// Threads: the hooks may run on content I/O threads; the append is guarded by m_lock; hashing runs outside.
#pragma once

#include "engine/files/xml/qv_XMLHandler.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class CNetworkDataCheck : public QV::XML2_callback {
public:
    explicit CNetworkDataCheck(std::uint32_t seed);
    CNetworkDataCheck(const CNetworkDataCheck&) = delete;
    CNetworkDataCheck& operator=(const CNetworkDataCheck&) = delete;
    ~CNetworkDataCheck() override;

    // XML documents read by the XML layer.
    void OnFileLoaded(const void* data, std::size_t size, const QV::XMLPath& path) override;

    // Appends a raw value (nothing once the value is computed).
    void AddValue(std::uint32_t value);
    // Appends XXH32(seed, bytes) while collecting.
    void AddData(const void* data, std::size_t size);
    // Stops collecting; the value of the sorted list. Later calls give the same value.
    std::uint32_t ComputeValue();

    bool IsMismatchHandled() const { return m_mismatchHandled; }
    void SetMismatchHandled(bool handled) { m_mismatchHandled = handled; }
    std::uint32_t GetSeed() const { return m_seed; }

private:
    std::uint32_t m_seed;
    bool m_collecting = true;  // guarded by m_lock
    bool m_mismatchHandled = false;
    std::mutex m_lock;
    std::vector<std::uint32_t> m_hashes;  // guarded by m_lock
};

// The current data check (one at a time), or null.
CNetworkDataCheck* qv_NetDataCheck();
