#include "engine/graphics/effects/qv_VFXLumpRecord.h"

#include <cstdio>

namespace {

// The field name recorded for a slot ("" when none).
std::string NameOfSlot(const VFXLumpRecord& record, int slot) {
    for (const auto& [name, bound] : record.slotNames) {
        if (bound == slot) return name;
    }
    return std::string();
}

} // namespace

VFXLumpRecord qv_VFX_MakeLumpRecord(const char* name, unsigned int weight) {
    VFXLumpRecord record;
    record.Slot<0>() = name ? name : "";
    record.Slot<1>() = weight;
    return record;
}

VFXLumpRecord qv_VFX_LumpTemplate() {
    VFXLumpRecord record = qv_VFX_MakeLumpRecord("default", 0);
    record.slotNames.emplace("name", 0);
    record.slotNames.emplace("weight", 1);
    return record;
}

void qv_VFX_AppendLumpText(std::string& out, const VFXLumpRecord& record) {
    const std::string* name = record.Find<0>();
    const unsigned int* weight = record.Find<1>();
    const char* text = name ? name->c_str() : "";
    const unsigned int value = weight ? *weight : 0u;
    std::string piece;
    const std::string nameField = NameOfSlot(record, 0);
    const std::string weightField = NameOfSlot(record, 1);
    // The keyed form needs a name for both printed fields; with one of them unnamed it would print
    // " = 'rock'", which no script reads back.
    if (!nameField.empty() && !weightField.empty()) {
        const int length = std::snprintf(nullptr, 0, "{ %s = '%s', %s = %d },", nameField.c_str(), text,
                                         weightField.c_str(), static_cast<int>(value));
        piece.resize(static_cast<std::size_t>(length));
        std::snprintf(piece.data(), piece.size() + 1, "{ %s = '%s', %s = %d },", nameField.c_str(), text,
                      weightField.c_str(), static_cast<int>(value));
    } else {
        const int length = std::snprintf(nullptr, 0, "{ '%s', %d },", text, static_cast<int>(value));
        piece.resize(static_cast<std::size_t>(length));
        std::snprintf(piece.data(), piece.size() + 1, "{ '%s', %d },", text, static_cast<int>(value));
    }
    out += piece;
}

void qv_VFX_AppendLumpListText(std::string& out, const QV::CLuaCollection<VFXLumpRecord>& list) {
    for (const VFXLumpRecord& record : list) qv_VFX_AppendLumpText(out, record);
}
