// qv_DynAccessoryState: the accessory types' part of the dynamics state record: the type list, the table
// that names the owner type of each pool entry, and the pool root under which instances hang.
#pragma once

#include <array>
#include <vector>

namespace QV {
class Lump;
}
class qvDynAccessoryType;

struct qvDynAccessoryState {
    qvDynAccessoryType* first = nullptr;  // the type list, newest first
    // Index: pool entry number (1-2048). Slot 0 is no owner slot: the default body pool's number sits
    // beside it in defaultBodyPool.
    std::array<qvDynAccessoryType*, 2049> owners = {};
    int defaultBodyPool = 0;
    QV::Lump* poolRoot = nullptr;          // "Pool Objects"
    QV::Lump* bodyTemplate = nullptr;      // the default body pool's template body
    // The list-keeping activation callbacks: while the switch is on, the lumps of types that use them.
    bool keepLists = false;
    std::vector<QV::Lump*> activated;
    std::vector<QV::Lump*> deactivated;
};
