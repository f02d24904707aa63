/*
 * Keeps a map from names to owned instances in the shared dynamics failure state and answers
 * look-ups in both directions. The weakness look-ups go through the plain find and then a
 * dynamic_cast, so a name bound to another kind of instance gives a null handler.
 */
#include "engine/dynamics/failures/qv_InstanceLibrary.h"

#include "engine/dynamics/failures/qv_DynFailureState.h"
#include "engine/physics/step/qv_PhysicsHierarchy.h"

#include <memory>
#include <string>

void qv_InstanceLibrary_Register(const char* name, qvIInstanceLibraryBase* instance) {
    // Ownership is taken before the checks, so an instance refused for a bad name is deleted on
    // return.
    std::unique_ptr<qvIInstanceLibraryBase> owned(instance);
    if (!name || !*name || !owned) return;
    qv_Dynamics_FailureState().instances[name] = std::move(owned);
}

qvIInstanceLibraryBase* qv_InstanceLibrary_Find(const char* name) {
    if (!name) return nullptr;
    const auto& instances = qv_Dynamics_FailureState().instances;
    const auto it = instances.find(name);
    return it == instances.end() ? nullptr : it->second.get();
}

bool qv_InstanceLibrary_FindWeaknessConstraints(const char* name, qvIDynWeaknessConstraints** out) {
    qvIInstanceLibraryBase* found = qv_InstanceLibrary_Find(name);
    *out = dynamic_cast<qvIDynWeaknessConstraints*>(found);
    return found != nullptr;
}

qvIDynWeaknessConstraints* qv_InstanceLibrary_WeaknessOf(const char* name) {
    qvIDynWeaknessConstraints* handler = nullptr;
    qv_InstanceLibrary_FindWeaknessConstraints(name, &handler);
    return handler;
}

const char* qv_InstanceLibrary_NameOfWeakness(const void* handler) {
    if (!handler) return nullptr;
    for (const auto& [name, instance] : qv_Dynamics_FailureState().instances) {
        // The handler must be the address of the qvIDynWeaknessConstraints part, because the cast
        // result is compared with it.
        if (static_cast<const void*>(dynamic_cast<qvIDynWeaknessConstraints*>(instance.get())) == handler) {
            return name.c_str();
        }
    }
    return nullptr;
}

void qv_InstanceLibrary_Clear() { qv_Dynamics_FailureState().instances.clear(); }
