// Dynamics start-up and shut-down (each scenario in a child process): the failure handlers and named
// limit call-backs registered by name, the instance library's answers, the text files' look-up of a
// handler, a failing initialiser, and a shut-down before any start-up.
#include <gtest/gtest.h>

#include "engine/dynamics/failures/qv_InstanceLibrary.h"
#include "engine/dynamics/failures/qv_JointFailures.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/objects/qv_CallbackRegistry.h"
#include "support/child_process.h"

namespace {

// Something named in the library that is not a failure handler.
class PlainInstance : public qvIInstanceLibraryBase {};

void Marker() {}

TEST(DynamicsStartUp, RegistersTheFailureHandlersAndLimitCallBacksByName) {
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);
        QV_CHILD_CHECK(qv_Dynamics_IsStarted());
        qvIDynWeaknessConstraints* force = nullptr;
        qvIDynWeaknessConstraints* torque = nullptr;
        QV_CHILD_CHECK(qv_InstanceLibrary_FindWeaknessConstraints("ConstraintForceWeaknessCallBack", &force));
        QV_CHILD_CHECK(qv_InstanceLibrary_FindWeaknessConstraints("ConstraintTorqueWeaknessCallBack", &torque));
        QV_CHILD_CHECK(dynamic_cast<qvJointFailure*>(force) != nullptr);
        QV_CHILD_CHECK(dynamic_cast<qvJointFailure*>(torque) != nullptr);
        QV_CHILD_CHECK(force != torque);
        const char* names[] = {"ConstraintTorqueWeaknessNoTwistCallBack", "ConstraintWeaknessSpinFailure",
                               "ConstraintWeaknessSlideFailure", "BreakJoint", "RemoveAngularConstraintsForAFrame",
                               "RemoveAngularConstraintsForAFrameNoTwist",
                               "RemoveAngularConstraintsForAFrameWithTwistSnap"};
        for (const char* name : names) QV_CHILD_CHECK(qv_InstanceLibrary_WeaknessOf(name) != nullptr);
        QV_CHILD_CHECK(dynamic_cast<qvBreakJoint*>(qv_InstanceLibrary_WeaknessOf("BreakJoint")) != nullptr);
        // The text files find a handler through the physics' slot.
        QV_CHILD_CHECK(qv_Physics_GetDynamicsServices().findWeaknessClass("BreakJoint") ==
                       qv_InstanceLibrary_WeaknessOf("BreakJoint"));
        QV_CHILD_CHECK(qv_CallbackRegistry_FindByName("BreakJoint") == reinterpret_cast<qvNamedCallback>(&BreakJoint));
        QV_CHILD_CHECK(qv_CallbackRegistry_FindByName("ConstraintTorqueWeaknessCallBack") ==
                       reinterpret_cast<qvNamedCallback>(&qv_Joint_BendOnLimit));

        // A name bound to something else: found, with no handler. An unknown name: not found.
        qv_InstanceLibrary_Register("PedestrianLimb", new PlainInstance());
        qvIDynWeaknessConstraints* handler = force;
        QV_CHILD_CHECK(qv_InstanceLibrary_FindWeaknessConstraints("PedestrianLimb", &handler));
        QV_CHILD_CHECK(handler == nullptr);
        handler = force;
        QV_CHILD_CHECK(!qv_InstanceLibrary_FindWeaknessConstraints("NoSuchHandler", &handler));
        QV_CHILD_CHECK(handler == nullptr);

        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
        QV_CHILD_CHECK(!qv_Dynamics_IsStarted());
        QV_CHILD_CHECK(qv_InstanceLibrary_Find("BreakJoint") == nullptr);
        QV_CHILD_CHECK(qv_CallbackRegistry_FindByName("BreakJoint") == nullptr);
        QV_CHILD_CHECK(qv_Physics_GetDynamicsServices().findWeaknessClass == nullptr);
    });
}

TEST(DynamicsStartUp, AShutDownBeforeStartUpTouchesNothing) {
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(qv_CallbackRegistry_Add(Marker, "Marker") == 0);
        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
        QV_CHILD_CHECK(qv_CallbackRegistry_FindByName("Marker") == Marker);
        QV_CHILD_CHECK(!qv_Dynamics_IsStarted());
    });
}

TEST(DynamicsStartUp, AFailingInitialiserEndsStartUpWithItsResult) {
    QV_RUN_IN_CHILD({
        // Every pool slot taken: the controller's pools cannot be made.
        while (qv_MemPool_Create(8, 1, 1) != 0) {
        }
        const int code = qv_Dynamics_Startup();
        QV_CHILD_CHECK(code != 0);
        QV_CHILD_CHECK(!qv_Dynamics_IsStarted());
        QV_CHILD_CHECK(qv_InstanceLibrary_Find("BreakJoint") == nullptr);  // later steps never ran
        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
    });
}

}  // namespace
