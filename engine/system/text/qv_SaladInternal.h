// What the salad library's own files share and nothing else uses.
#pragma once

#include "engine/system/text/qv_Salad.h"

#include <cstddef>

namespace qv_salad_internal {

// Claims the first free store under a name: its root, or null ("Out of salads or memory (or
// something)").
qvSalad* ClaimStore(const char* name);
// Releases a store and everything in it.
void ReleaseStore(int store);
// A copy of text in the store's pages (at most length characters), or null when the pages are full.
const char* CopyString(int store, const char* text, std::size_t length);
qvSalad* NewSalad(int store);
// Appends a new unnamed item to the salad.
qvSaladItem* AppendUnnamed(qvSalad* salad);
// The named item of the salad, created (empty) when missing; null when its name cannot be stored.
qvSaladItem* GetOrCreateNamed(qvSalad* salad, const char* name, std::size_t length);

// The last error; null clears it.
void SetError(const char* message);
void SetErrorPosition(int line, int column);

// Parses a body into the salad from *cursor (stopping at the end of the text or a "}"); false on a
// syntax error (the message set). *cursor is left after what was read.
bool ParseBody(qvSalad* salad, const char*& cursor, const char* text_start);
// Reads the value of one token at text into the item (qv_Salad_SetValueFromText).
void SetItemFromText(qvSaladItem* item, const char* text);

}  // namespace qv_salad_internal
