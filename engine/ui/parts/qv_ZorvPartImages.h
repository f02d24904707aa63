// The image slots drawing parts hold: one reference each on an entry of the menu image list, taken by a
// name or an engine image, marked used while drawn, given back when replaced or when the part goes, and
// released and restored by the menu's image walks.
//
// Threads: the thread that runs the menu passes; entry fields are atomics written by the loader.
#pragma once

#include "engine/ui/services/qv_ZorvImageEntry.h"

// The entry holds an engine image that is ready to draw, and someone still holds the entry.
bool qv_ZorvImage_IsReady(const CZorvImageEntry* entry);
// Tells the end-of-draw passes the entry was wanted this frame (so it is neither unloaded nor purged).
void qv_ZorvImage_MarkUsed(CZorvImageEntry* entry);
// Gives back the slot's reference and empties it.
void qv_ZorvImageSlot_Release(CZorvImageEntry*& slot);
// A name with '*' preloads every image it matches and leaves the slot empty; any other name fills it
// with its entry. The entry held before is given back afterwards, so setting the name already shown
// keeps its entry alive. True when the slot is filled.
bool qv_ZorvImageSlot_AcquireName(CZorvImageEntry*& slot, const char* name);
// The menu's image walks on one slot: a release request unless already released; a reload of a released
// entry that is not loading.
void qv_ZorvImageSlot_RequestRelease(CZorvImageEntry* slot);
void qv_ZorvImageSlot_Restore(CZorvImageEntry* slot);
