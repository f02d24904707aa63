// qv_InstanceLibrary: named instances that data refers to by name (the joint failure handlers of the
// dynamics layer, and game classes that implement the same interface). The library owns what is
// registered in it until the dynamics layer shuts down.
//
// Threads: registration at start-up on the main thread; look-ups on the thread that reads the data.
#pragma once

#include "engine/physics/core/qv_InstanceLibraryBase.h"

class qvIDynWeaknessConstraints;

// Binds the name to the instance, which the library owns from now on; an instance bound to the name
// before is deleted. A null or empty name, or a null instance, registers nothing (a given instance is
// deleted).
void qv_InstanceLibrary_Register(const char* name, qvIInstanceLibraryBase* instance);
// The instance bound to the name, or null.
qvIInstanceLibraryBase* qv_InstanceLibrary_Find(const char* name);
// True when the name is bound; *out is then the instance when it is a weakness handler, else null. False
// with *out null when the name is not bound.
bool qv_InstanceLibrary_FindWeaknessConstraints(const char* name, qvIDynWeaknessConstraints** out);
// The weakness handler bound to the name, or null (the look-up the dynamics text files use).
qvIDynWeaknessConstraints* qv_InstanceLibrary_WeaknessOf(const char* name);
// The name the weakness handler is registered under (writers name a bound handler by it), or null.
const char* qv_InstanceLibrary_NameOfWeakness(const void* handler);
// Deletes every instance (dynamics shut-down).
void qv_InstanceLibrary_Clear();
