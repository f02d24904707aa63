// qv_DynCreation: creating a body's add-ons by the class name a dynamics description gives: its breakable
// object, its collision delegate and its simple-object delegate.
//
// Only classes registered with the class factory are created, and an object of the wrong kind is deleted
// at once: a name from data never makes anything else. Each object's Initialise receives a
// qvDynCreationParameters (the entry's text and the caller's context value).
//
// Threads: the loading thread.
#pragma once

class qvIDynBreakableObject;
class qvIDynCollisionDelegate;
class qvIDynSimpleObjectDelegate;

// The block Initialise receives: the entry's further lines joined by "\n", then the caller's context value,
// passed through unchanged.
struct qvDynCreationParameters {
    const char* text;
    void* context;
};

// The breakable registered under the name: true with *out the initialised object and *initialised the
// answer of its Initialise; false with *out null for an unknown name or an object of another kind.
bool qv_ClassFactory_CreateBreakable(const char* name, qvDynCreationParameters* parameters, qvIDynBreakableObject** out,
                                     int* initialised);
qvIDynCollisionDelegate* qv_ClassFactory_CreateCollisionDelegate(const char* name, qvDynCreationParameters* parameters);
qvIDynSimpleObjectDelegate* qv_ClassFactory_CreateSimpleObjectDelegate(const char* name,
                                                                      qvDynCreationParameters* parameters);
