#include "engine/graphics/effects/qv_VFXLumpRecord.h"

#include <string>

#include "engine/scripting/binding/qv_LuaStringifier.h"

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
    const std::string empty;
    const std::string& text = name ? *name : empty;
    const int value = static_cast<int>(weight ? *weight : 0u);
    const std::string nameField = NameOfSlot(record, 0);
    const std::string weightField = NameOfSlot(record, 1);
    // The name is escaped, not pasted between the quotes as it is: the text is Lua that is read back, and a
    // quote or a backslash in a name would end the string early and make it say something else.
    // The keyed form needs a name for both printed fields; with one of them unnamed it would print
    // " = 'rock'", which no script reads back.
    const bool keyed = !nameField.empty() && !weightField.empty();
    out += "{ ";
    if (keyed) out += nameField + " = ";
    QV::qv_LuaAppendQuotedText(out, text.data(), text.size());
    out += keyed ? ", " + weightField + " = " : std::string(", ");
    out += std::to_string(value);
    out += " },";
}

void qv_VFX_AppendLumpListText(std::string& out, const QV::CLuaCollection<VFXLumpRecord>& list) {
    for (const VFXLumpRecord& record : list) qv_VFX_AppendLumpText(out, record);
}
