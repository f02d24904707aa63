// The named numbers the menu system puts in front of its scripts: five tables, each a root-context global
// mapping names to integers ("text_alignment", "blend_mode", "pixel_shader", "transition", "anchor"). The
// values belong to the parts that consume them; these tables only fix what scripts call them. The
// alignment values 0 to 8 and the anchor values 9 to 17 name the same nine positions in different orders.
#pragma once

#include <cstddef>

#include "engine/ui/qv_IMenuSystem.h"

struct CZorvVocabulary {
    const char* global;
    const CZorvScriptEnumEntry* entries;  // ended by a null name
    std::size_t count;                    // names, without the end
};

// The five tables, in the order the menu system defines them.
const CZorvVocabulary* qv_Zorv_GetVocabularies(std::size_t* count);
// Defines each table as a root global of the menu system.
void qv_Zorv_DefineVocabularies(IMenuSystem& menus);
