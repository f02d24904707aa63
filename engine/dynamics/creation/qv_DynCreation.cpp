// Typed creation of breakables, collision delegates and simple-object delegates by class name.
#include "engine/dynamics/creation/qv_DynCreation.h"

#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/objects/qv_ClassFactory.h"

namespace {

// The collision delegates and simple-object delegates that data names are made by name like the
// breakables, and are factory objects besides their interface.
template <class I>
I* QvCreate(const char* name, qvDynCreationParameters* parameters, int* initialised) {
    I* object = nullptr;
    if (!name || !QV::ClassFactory::Create<I>(name, parameters, object, initialised)) return nullptr;
    return object;
}

}  // namespace

bool qv_ClassFactory_CreateBreakable(const char* name, qvDynCreationParameters* parameters, qvIDynBreakableObject** out,
                                     int* initialised) {
    *out = QvCreate<qvIDynBreakableObject>(name, parameters, initialised);
    return *out != nullptr;
}

qvIDynCollisionDelegate* qv_ClassFactory_CreateCollisionDelegate(const char* name, qvDynCreationParameters* parameters) {
    return QvCreate<qvIDynCollisionDelegate>(name, parameters, nullptr);
}

qvIDynSimpleObjectDelegate* qv_ClassFactory_CreateSimpleObjectDelegate(const char* name,
                                                                      qvDynCreationParameters* parameters) {
    return QvCreate<qvIDynSimpleObjectDelegate>(name, parameters, nullptr);
}
