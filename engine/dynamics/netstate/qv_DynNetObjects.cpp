#include "engine/dynamics/netstate/qv_DynNetObjects.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsBody.h"

namespace {

struct Search {
    std::uint32_t number = 0;
    QV::Lump* found = nullptr;
};

void Visit(QV::Lump* lump, void* user) {
    auto* search = static_cast<Search*>(user);
    // Only pool-bound lumps carry a network number; any other lump's id is its scene's own.
    if (!search->found && lump->poolIndex && lump->uid == search->number) search->found = lump;
}

}  // namespace

QV::Lump* qv_DynNetObjects_Find(std::uint32_t number) {
    if (number == 0) return nullptr;
    Search search;
    search.number = number;
    qv_Physics_ForEachBody(Visit, &search, 0);
    return search.found;
}
