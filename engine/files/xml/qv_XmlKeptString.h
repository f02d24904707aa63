// Pooled wide strings (qv_WStringPool.h) kept by an engine block: the XML readers hang the names and
// texts they cut on the block that holds them (a document, a node, a cell), so that freeing that block
// releases them too.
#pragma once

#include <string>

// Hangs text on owner so that it is released with it; on failure releases it at once and gives null.
// A null text gives null.
std::u16string* qv_Xml_KeepWith(void* owner, std::u16string* text);
