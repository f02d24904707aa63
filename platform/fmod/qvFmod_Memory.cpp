// The layer's memory: sample data and parameter arrays come from here. Three models, chosen once before a
// system exists (Memory_Initialize): a pool block that the layer carves with a first-fit list of its own
// (answering kResultMemory when no piece fits), the caller's three callbacks, or the C heap.
//
// Pool layout: the block is a run of pieces, each opening with a 16-byte header (its size including the
// header, and whether it is taken). Only headers and handed-out bytes are ever written, so an untouched
// pool costs no resident pages beyond the ones in use.
#include "platform/fmod/qvFmod_Internal.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace qvFMOD::detail {
namespace {

struct PieceHeader {
    std::uint64_t size;  // bytes of the piece, header included
    std::uint64_t taken;
};
constexpr std::size_t kHeader = sizeof(PieceHeader);
constexpr std::size_t kAlign = 16;

struct MemoryState {
    std::mutex mutex;
    std::uint8_t* pool = nullptr;
    std::size_t poolSize = 0;
    MemoryAllocCallback alloc = nullptr;
    MemoryReallocCallback realloc = nullptr;
    MemoryFreeCallback free = nullptr;
    std::int64_t current = 0, peak = 0;
    int systems = 0;
};
MemoryState& Memory() {
    static MemoryState state;
    return state;
}

PieceHeader* At(MemoryState& m, std::size_t offset) { return reinterpret_cast<PieceHeader*>(m.pool + offset); }

void* PoolAlloc(MemoryState& m, std::size_t size) {
    const std::size_t need = (size + kHeader + kAlign - 1) / kAlign * kAlign;
    std::size_t offset = 0;
    while (offset + kHeader <= m.poolSize) {
        PieceHeader* piece = At(m, offset);
        if (!piece->taken) {
            // Merge the free pieces that follow, so fragments left by frees join again.
            std::size_t next = offset + piece->size;
            while (next + kHeader <= m.poolSize && !At(m, next)->taken) {
                piece->size += At(m, next)->size;
                next = offset + piece->size;
            }
            if (piece->size >= need) {
                if (piece->size - need >= kHeader + kAlign) {
                    PieceHeader* rest = At(m, offset + need);
                    rest->size = piece->size - need;
                    rest->taken = 0;
                    piece->size = need;
                }
                piece->taken = 1;
                m.current += std::int64_t(piece->size);
                return m.pool + offset + kHeader;
            }
        }
        offset += piece->size;
    }
    return nullptr;
}

}  // namespace

void MemSetInUse(int delta) {
    MemoryState& m = Memory();
    std::lock_guard<std::mutex> guard(m.mutex);
    m.systems += delta;
}

void* MemAlloc(std::size_t size) {
    MemoryState& m = Memory();
    std::lock_guard<std::mutex> guard(m.mutex);
    void* block = nullptr;
    if (m.pool) {
        block = PoolAlloc(m, size);
    } else {
        // A size word ahead of the bytes, so the usage figure can be kept for every model.
        const std::size_t total = size + kAlign;
        void* raw = m.alloc ? m.alloc(unsigned(total), 0) : std::malloc(total);
        if (raw) {
            *static_cast<std::uint64_t*>(raw) = total;
            m.current += std::int64_t(total);
            block = static_cast<std::uint8_t*>(raw) + kAlign;
        }
    }
    if (m.current > m.peak) m.peak = m.current;
    return block;
}

void MemFree(void* block) {
    if (!block) return;
    MemoryState& m = Memory();
    std::lock_guard<std::mutex> guard(m.mutex);
    auto* bytes = static_cast<std::uint8_t*>(block);
    if (m.pool && bytes >= m.pool && bytes < m.pool + m.poolSize) {
        auto* piece = reinterpret_cast<PieceHeader*>(bytes - kHeader);
        piece->taken = 0;
        m.current -= std::int64_t(piece->size);
        return;
    }
    void* raw = bytes - kAlign;
    m.current -= std::int64_t(*static_cast<std::uint64_t*>(raw));
    if (m.free)
        m.free(raw, 0);
    else
        std::free(raw);
}

bool SampleBytes::Allocate(std::size_t bytes) {
    Reset();
    data = static_cast<std::uint8_t*>(MemAlloc(bytes ? bytes : 1));
    if (!data) return false;
    size = bytes;
    return true;
}

void SampleBytes::Reset() {
    MemFree(data);
    data = nullptr;
    size = 0;
}

}  // namespace qvFMOD::detail

namespace qvFMOD {

Result Memory_Initialize(void* pool, int poollen, MemoryAllocCallback alloc, MemoryReallocCallback realloc,
                         MemoryFreeCallback free, unsigned int /*typemask*/) {
    detail::MemoryState& m = detail::Memory();
    std::lock_guard<std::mutex> guard(m.mutex);
    if (m.systems > 0 || m.current != 0) return kResultInvalidParam;
    if (pool && (poollen < int(2 * detail::kHeader) || alloc || free)) return kResultInvalidParam;
    if (!pool && (alloc != nullptr) != (free != nullptr)) return kResultInvalidParam;
    m.pool = nullptr;
    m.poolSize = 0;
    if (pool) {
        // Align the start; the first header marks the whole rest free.
        auto address = reinterpret_cast<std::uintptr_t>(pool);
        const std::uintptr_t aligned = (address + detail::kAlign - 1) / detail::kAlign * detail::kAlign;
        const std::size_t usable = (std::size_t(poollen) - (aligned - address)) / detail::kAlign * detail::kAlign;
        m.pool = reinterpret_cast<std::uint8_t*>(aligned);
        m.poolSize = usable;
        detail::At(m, 0)->size = usable;
        detail::At(m, 0)->taken = 0;
    }
    m.alloc = alloc;
    m.realloc = realloc;
    m.free = free;
    m.peak = 0;
    return kResultOk;
}

Result Memory_GetStats(int* currentalloced, int* maxalloced) {
    detail::MemoryState& m = detail::Memory();
    std::lock_guard<std::mutex> guard(m.mutex);
    if (currentalloced) *currentalloced = int(m.current);
    if (maxalloced) *maxalloced = int(m.peak);
    return kResultOk;
}

}  // namespace qvFMOD

void qvFMOD_ResetMemory() {
    qvFMOD::detail::MemoryState& m = qvFMOD::detail::Memory();
    std::lock_guard<std::mutex> guard(m.mutex);
    m.pool = nullptr;
    m.poolSize = 0;
    m.alloc = nullptr;
    m.realloc = nullptr;
    m.free = nullptr;
    m.peak = m.current;
}
