// The hits of a lump query that keeps them sorted: each batch of new hits is appended behind the hits
// already sorted and merged in with qv_QueryResults_MergeHits.
//
// Hit order: two hits on one lump go by face index (signed); hits on different lumps go by the lumps'
// owners taken as unsigned addresses minus one, so owners go by address, hits on ownerless lumps (null
// wraps to the largest value) come after every owned one, and hits on two lumps of one owner are equal
// and keep their places. The merge is stable: of equal hits, those of the first run stay ahead.
//
// The ordered collision face query (qv_Lump_QueryBox with ordered set) keeps its faces sorted batch by
// batch too, but by its own key (qv_FaceKey_Less: owners by what every process loading the world shares,
// never by address), so that two machines of a network race meet the same faces in the same order; the
// address order here differs from process to process and stays with callers that ask for it.
//
// Cost: the merge moves runs of hits as blocks (three copies per block) with scratch room for the shorter
// run: up to 64 hits inline, a heap block beyond (never the call stack, which a large query could
// overflow on a worker thread).
#pragma once

#include <cstdint>

namespace QV {
class Lump;
}

struct qvQueryHit {
    QV::Lump* lump = nullptr;
    std::int32_t face = 0;  // the face index within the lump's collision shape
    float distance = 0.0f;  // carried with the hit; the order does not read it
};

struct qvQueryResults {
    std::int32_t count = 0;
    qvQueryHit* hits = nullptr;
};

// Whether hit a comes strictly before hit b.
bool qv_QueryHit_Before(const qvQueryHit& a, const qvQueryHit& b);

// hits[0, split) and hits[split, count) are each sorted; afterwards hits[0, count) is, stably. Nothing
// moves for a split of 0 or count (or outside them).
void qv_QueryResults_MergeHits(qvQueryHit* hits, std::int32_t count, std::int32_t split);
