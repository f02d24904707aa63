// The stable block merge of sorted query hits.
#include "engine/dynamics/queries/qv_QueryResults.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/content/lump/qv_Lump.h"

namespace {

constexpr std::int32_t kInlineScratchHits = 64;

std::uintptr_t OwnerKey(const QV::Lump* lump) { return reinterpret_cast<std::uintptr_t>(lump->owner) - 1u; }

// Scratch room for n hits: inline up to 64, a heap block beyond.
class HitScratch {
public:
    explicit HitScratch(std::int32_t n) {
        if (n > kInlineScratchHits) m_heap = std::make_unique<qvQueryHit[]>(static_cast<std::size_t>(n));
    }
    qvQueryHit* Get() { return m_heap ? m_heap.get() : m_inline; }

private:
    qvQueryHit m_inline[kInlineScratchHits];
    std::unique_ptr<qvQueryHit[]> m_heap;
};

// Moves the k hits at from to before the block [to, from): the block into scratch, the gap's hits over by
// k (an overlapping move), the block into the gap.
void Rotate(qvQueryHit* hits, std::int32_t to, std::int32_t from, std::int32_t k, qvQueryHit* scratch) {
    std::copy(hits + from, hits + from + k, scratch);
    std::move_backward(hits + to, hits + from, hits + from + k);
    std::copy(scratch, scratch + k, hits + to);
}

}  // namespace

bool qv_QueryHit_Before(const qvQueryHit& a, const qvQueryHit& b) {
    if (a.lump == b.lump) return a.face < b.face;
    return OwnerKey(a.lump) < OwnerKey(b.lump);
}

void qv_QueryResults_MergeHits(qvQueryHit* hits, std::int32_t count, std::int32_t split) {
    if (!hits || split <= 0 || split >= count) return;
    const std::int32_t left = split;
    const std::int32_t right = count - split;
    HitScratch room(std::min(left, right));
    qvQueryHit* scratch = room.Get();
    if (right <= left) {
        // From the front: each run of batch hits that comes before hit i moves in front of it.
        std::int32_t i = 0, j = split;
        while (j < count && i < j) {
            if (!qv_QueryHit_Before(hits[j], hits[i])) {
                ++i;
                continue;
            }
            std::int32_t k = 1;
            while (j + k < count && k < right && qv_QueryHit_Before(hits[j + k], hits[i])) ++k;
            Rotate(hits, i, j, k, scratch);
            i += k;
            j += k;
        }
        return;
    }
    // From the back: each run of sorted hits that hit j comes before moves behind it.
    std::int32_t i = split - 1, j = count - 1;
    while (i >= 0 && j > i) {
        if (!qv_QueryHit_Before(hits[j], hits[i])) {
            --j;
            continue;
        }
        std::int32_t k = 1;
        while (i - k >= 0 && k < left && qv_QueryHit_Before(hits[j], hits[i - k])) ++k;
        // The block [i - k + 1, i] goes behind [i + 1, j].
        const std::int32_t first = i - k + 1;
        std::copy(hits + first, hits + i + 1, scratch);
        std::move(hits + i + 1, hits + j + 1, hits + first);
        std::copy(scratch, scratch + k, hits + j - k + 1);
        i -= k;
        j -= k;
    }
}
