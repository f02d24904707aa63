// The records of an effect component's lump list: which models its particles carry, and how often.
//
// A record is a nine-slot script table (QV::CLuaTableVariadic) of which a lump list uses two: slot 0 the
// model name, under the field name "name", and slot 1 its weight, under "weight". The list's template
// record {name = "default", weight = 0} is what every record read from a script table starts from, so a
// record read from {weight = 3, name = 'rock'} finds its slots by the template's names whatever order the
// table is walked in. A record made from a bare name and weight has no field names.
//
// Text (the "lump" line of a component's dump), one piece per record with nothing between them:
// "{ name = 'rock', weight = 2 }," for a record with names for both fields, "{ 'rock', 0 }," for one
// without (or with a name for only one of them). The weight prints as a signed number.
#pragma once

#include <cstdint>
#include <string>

#include "engine/scripting/binding/qv_LuaCollection.h"
#include "engine/scripting/stack/qv_LuaVariadicTable.h"

using VFXLumpRecord = QV::CLuaTableVariadic<std::string, unsigned int, int, int, int, int, int, int, int>;

// A record of slot 0 = name and slot 1 = weight, without field names.
VFXLumpRecord qv_VFX_MakeLumpRecord(const char* name, unsigned int weight);
// The lump list's template: {name = "default", weight = 0}.
VFXLumpRecord qv_VFX_LumpTemplate();
// Appends the record's piece of the list text.
void qv_VFX_AppendLumpText(std::string& out, const VFXLumpRecord& record);
// Appends the pieces of every record in order.
void qv_VFX_AppendLumpListText(std::string& out, const QV::CLuaCollection<VFXLumpRecord>& list);

// A lump list reads each entry's table into a copy of its template record, and stays as it was when given
// anything but a table; its text is the records' texts. Indexing the list gives a record of the
// record class (qv_LuaVariadicBinding.h) referring to the entry in place, stale once the list is replaced.
template <>
struct QV::LuaCollectionItem<VFXLumpRecord> {
    static constexpr bool kTablesOnly = true;
    static void Push(CLuaStack& stack, CLuaCollection<VFXLumpRecord>& c, std::uint32_t at) {
        qv_LuaValue_PushReceiver(stack.getState());
        qv_LuaPushObjectElement(stack.getState(), &LuaCollectionBinding<VFXLumpRecord>::Element, &c, at,
                                VFXLumpRecord::TypeName(), &LuaCollectionBinding<VFXLumpRecord>::Replacements);
    }
    static void Read(CLuaStack& stack, VFXLumpRecord& item) { stack.get_CLuaTableVariadic(item); }
    static void AppendText(std::string& out, const VFXLumpRecord& item) { qv_VFX_AppendLumpText(out, item); }
};
