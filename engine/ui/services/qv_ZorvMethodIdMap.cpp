/*
 * Turns a list of method names into a table from opcode id to list index, by comparing strings
 * with the opcode table.
 */
#include "engine/ui/services/qv_ZorvMethodIdMap.h"

#include <cstring>

#include "engine/ui/services/qv_MenuAnimOpcodes.h"

void qv_Zorv_BuildMethodIdMap(CZorvMethodIdMap& map, const char* const* names, std::size_t count) {
    map.fill(-1);
    const qvMenuAnimOpcodeName* table = qv_MenuAnim_OpcodeTable();
    for (std::size_t method = 0; names && method < count; ++method) {
        const char* name = names[method];
        if (!name) continue;
        for (const qvMenuAnimOpcodeName* entry = table; entry->opcode != kQvMenuAnimOpcodeTableEnd; ++entry) {
            // Ids past the map have no entry to write.
            if (entry->opcode >= kQvMethodIdCount || !entry->name) continue;
            std::int32_t& slot = map[entry->opcode];
            // The scan goes on after a match, as several ids may share a name.
            if (slot == -1 && std::strcmp(entry->name, name) == 0) slot = static_cast<std::int32_t>(method);
        }
    }
}
