// The stable merge of sorted query hits: both merge paths, owners by address with ownerless lumps last,
// and equal hits keeping first-run order.
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/queries/qv_QueryResults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

struct Owners {
    int owner[2] = {};
    QV::Lump a{"a"}, b{"b"}, c{"c"}, ownerless{"ownerless"};
    Owners() {
        // Owners go by address: a and c share the lower one, so hits on a and c are equal.
        a.owner = &owner[0];
        c.owner = &owner[0];
        b.owner = &owner[1];
        ownerless.owner = nullptr;
    }
};

// What each hit was before the merge, to see stability: the face carries a tag in its distance.
std::vector<float> Tags(const std::vector<qvQueryHit>& hits) {
    std::vector<float> tags;
    for (const qvQueryHit& hit : hits) tags.push_back(hit.distance);
    return tags;
}

TEST(QueryResults, MergingABatchKeepsHitOrder) {
    Owners o;
    // [A1, A5] + [A3] -> A1, A3, A5.
    std::vector<qvQueryHit> hits = {{&o.a, 1, 0}, {&o.a, 5, 1}, {&o.a, 3, 2}};
    qv_QueryResults_MergeHits(hits.data(), 3, 2);
    EXPECT_EQ(Tags(hits), (std::vector<float>{0, 2, 1}));

    // A split of 0 or of the count moves nothing, even over hits that are not in order.
    for (const std::int32_t split : {0, 3, -1, 7}) {
        std::vector<qvQueryHit> loose = {{&o.a, 9, 0}, {&o.a, 1, 1}, {&o.a, 5, 2}};
        qv_QueryResults_MergeHits(loose.data(), 3, split);
        EXPECT_EQ(Tags(loose), (std::vector<float>{0, 1, 2})) << split;
    }
}

// Both paths (a longer first run merges from the front, a longer batch from the back) against a stable
// sort of the same hits, with ownerless hits last and equal hits (same lump and face) first-run first.
// Each lump has an owner of its own here: two lumps of one owner make the order no strict weak order,
// against which a sort means nothing.
TEST(QueryResults, BothPathsAgreeWithAStableSort) {
    Owners o;
    QV::Lump* lumps[] = {&o.a, &o.b, &o.ownerless};
    std::mt19937 random(7);
    for (const auto& [left, right] : {std::pair{10, 1}, std::pair{1, 10}, std::pair{40, 40}, std::pair{3, 200},
                                      std::pair{200, 3}, std::pair{100, 70}}) {
        const auto run = [&](int n, float firstTag) {
            std::vector<qvQueryHit> hits(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) hits[std::size_t(i)] = {lumps[random() % 3], int(random() % 4) - 1, firstTag + float(i)};
            std::stable_sort(hits.begin(), hits.end(), qv_QueryHit_Before);
            return hits;
        };
        std::vector<qvQueryHit> hits = run(left, 0.0f);
        const std::vector<qvQueryHit> batch = run(right, 1000.0f);
        hits.insert(hits.end(), batch.begin(), batch.end());
        std::vector<qvQueryHit> expected = hits;
        std::stable_sort(expected.begin(), expected.end(), qv_QueryHit_Before);
        qv_QueryResults_MergeHits(hits.data(), left + right, left);
        EXPECT_EQ(Tags(hits), Tags(expected)) << left << " + " << right;
        EXPECT_EQ(hits.back().lump == &o.ownerless, expected.back().lump == &o.ownerless);
        for (std::size_t i = 1; i < hits.size(); ++i) {
            EXPECT_FALSE(qv_QueryHit_Before(hits[i], hits[i - 1])) << "sorted at " << i;
            EXPECT_FALSE(hits[i - 1].lump == &o.ownerless && hits[i].lump != &o.ownerless) << "ownerless hits go last";
        }
    }
}

TEST(QueryResults, EqualHitsKeepFirstRunOrderOnBothPaths) {
    Owners o;
    // Front path: two sorted, one new; back path: one sorted, two new. Every hit is equal to every other
    // (one lump and face, or two lumps of one owner).
    std::vector<qvQueryHit> front = {{&o.a, 2, 0}, {&o.c, 2, 1}, {&o.a, 2, 2}};
    qv_QueryResults_MergeHits(front.data(), 3, 2);
    EXPECT_EQ(Tags(front), (std::vector<float>{0, 1, 2}));
    std::vector<qvQueryHit> back = {{&o.c, 2, 0}, {&o.a, 2, 1}, {&o.a, 2, 2}};
    qv_QueryResults_MergeHits(back.data(), 3, 1);
    EXPECT_EQ(Tags(back), (std::vector<float>{0, 1, 2}));
}

}  // namespace
