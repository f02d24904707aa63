// qv_CallbackRegistry: printable names for callbacks, so that a saved object can name its callback and
// a loader can find it again ("BreakJoint", "ConstraintTorqueWeaknessCallBack", ...).
//
// Entries (callback, owned name copy, next) form a list, newest first. They come from an engine
// fixed-size pool of 32 entries per bunch, made at the first registration; names are engine-heap
// copies. Names compare exactly (case matters). Process-wide and unlocked: one thread at a time.
#pragma once

// Any callback, stored as a plain function pointer; callers convert to and from their own type.
using qvNamedCallback = void (*)();

// Registers the callback under the name: 0, 14 when the entry or the name copy cannot be allocated
// (the list is unchanged), 30 for a null name.
// (qv_RegisterNamedCallback, as it is also called.)
int qv_CallbackRegistry_Add(qvNamedCallback callback, const char* name);
// The callback of the first (newest) entry with exactly this name; null for a null or empty name or
// when there is none.
qvNamedCallback qv_CallbackRegistry_FindByName(const char* name);
// The name registered for the callback; null for null or when there is none.
const char* qv_CallbackRegistry_FindName(qvNamedCallback callback);
// Frees every name, destroys the pool and empties the list. Returns 0.
int qv_CallbackRegistry_Clear();
