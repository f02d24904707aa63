/*
 * Looks a lump up by its number through a walk of the physics bodies; both public searches share
 * that walk and differ only in whether a lump without a pool index is accepted.
 */
#include "engine/dynamics/netstate/qv_DynNetObjects.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsBody.h"

namespace {

struct Search {
    std::uint32_t number = 0;
    bool poolBoundOnly = false;
    QV::Lump* found = nullptr;
};

void Visit(QV::Lump* lump, void* user) {
    auto* search = static_cast<Search*>(user);
    // The visitor cannot stop the walk, so after a match the remaining visits return here and the
    // first match stands.
    if (search->found || !lump || lump->uid != search->number) return;
    if (!search->poolBoundOnly || lump->poolIndex) search->found = lump;
}

QV::Lump* FindBody(std::uint32_t number, bool poolBoundOnly) {
    if (number == 0) return nullptr;
    Search search;
    search.number = number;
    search.poolBoundOnly = poolBoundOnly;
    qv_Physics_ForEachBody(Visit, &search, 0);
    return search.found;
}

}  // namespace

// Only pool-bound lumps carry a network number; any other lump's id is its scene's own.
QV::Lump* qv_DynNetObjects_Find(std::uint32_t number) { return FindBody(number, true); }

QV::Lump* qv_DynNetObjects_FindBody(std::uint32_t id) { return FindBody(id, false); }
