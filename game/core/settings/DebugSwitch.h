// A debugging switch read from the configuration's data tree ("debugging.ped" and the like): a bool's value,
// a number's non-zero test; an absent node, or one of another type, reads false.
#pragma once

#include "engine/scripting/data/qv_DataObject.h"

inline bool DebugSwitch_Read(const QV::CDataObject* parent, const char* key) {
    const QV::CDataObject* node = parent ? parent->FindPath(key) : nullptr;
    if (!node) return false;
    switch (node->GetType()) {
        case QV::CDataObject::kBool:
            return node->GetBool();
        case QV::CDataObject::kInt:
            return node->GetInt() != 0;
        case QV::CDataObject::kDouble:
            return node->GetDouble() != 0.0;
        default:
            return false;
    }
}
