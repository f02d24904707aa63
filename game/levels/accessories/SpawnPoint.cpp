#include "game/levels/accessories/SpawnPoint.h"

#include <algorithm>

#include "engine/content/lump/qv_Lump.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// The list lives for the whole program; only its storage is freed at exit.
std::vector<SpawnPoint*>& List() {
    static std::vector<SpawnPoint*> list;
    return list;
}

}  // namespace

SpawnPoint::SpawnPoint(QV::Lump* lump) : Lump(lump) {
    if (lump) lump->GetWorldMatrix(&Matrix);
}

void SpawnPoint::DeleteSelf() {
    Remove();
    delete this;
}

void SpawnPoint::Remove() {
    std::vector<SpawnPoint*>& list = List();
    const auto found = std::find(list.begin(), list.end(), this);
    if (found != list.end()) list.erase(found);
}

int SpawnPoint_GetCount() { return static_cast<int>(List().size()); }

const qvM34* SpawnPoint_Get(int index) {
    const std::vector<SpawnPoint*>& list = List();
    if (index < 0 || index >= static_cast<int>(list.size())) return nullptr;
    return &list[static_cast<std::size_t>(index)]->Matrix;
}

void SpawnPoint_Add(SpawnPoint* point) {
    if (!point) return;
    std::vector<SpawnPoint*>& list = List();
    // Listed twice, its removal would leave the second entry naming a deleted point.
    QV_ASSERT_MSG(std::find(list.begin(), list.end(), point) == list.end(), "a spawn point is listed once");
    list.push_back(point);
}

void SpawnPoint_Clear() { List().clear(); }
