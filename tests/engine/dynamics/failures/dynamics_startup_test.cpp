// Dynamics start-up and shut-down (each scenario in a child process): the failure handlers and named
// limit call-backs registered by name, the instance library's answers, the text files' look-up of a
// handler, the breakables made by name, the physics' text and dump using the descriptions' shape block,
// bounce events played back into the impact records, a failing initialiser, and a shut-down before any
// start-up.
#include <gtest/gtest.h>

#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/breakables/qv_DynBreakable.h"
#include "engine/dynamics/breakables/qv_DynCreation.h"
#include "engine/dynamics/events/qv_DynEvents.h"
#include "engine/dynamics/failures/qv_InstanceLibrary.h"
#include "engine/dynamics/failures/qv_JointFailures.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsText.h"
#include "engine/physics/diagnostics/qv_IslandDiagnostics.h"
#include "engine/physics/solver/qv_Impacts.h"
#include "engine/system/time/qv_TimerMechanics.h"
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

TEST(DynamicsStartUp, BreakablesShapeTextsAndBouncesAreWiredIn) {
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);
        qvIDynBreakableObject* breakable = nullptr;
        qvDynCreationParameters parameters{"break_impulse 4", nullptr};
        QV_CHILD_CHECK(qv_ClassFactory_CreateBreakable("qvDynBreakableReplace", &parameters, &breakable, nullptr));
        QV_CHILD_CHECK(dynamic_cast<qvDynBreakableReplace*>(breakable) != nullptr);
        breakable->Release();
        QV_CHILD_CHECK(qv_ClassFactory_CreateBreakable("qvDynBreakableDisappear", &parameters, &breakable, nullptr));
        QV_CHILD_CHECK(static_cast<qvDynBreakableDisappear*>(breakable)->breakImpulse == 4.0f);
        breakable->Release();

        // The physics' object text reads its shape lines with the descriptions' shape block...
        qvScript* script = qv_Scripting_FromString(
            "crate\r\n5\r\n0\r\n0,0,0\r\n1,1,1\r\n"
            "Steel\r\n1\r\nSphere\r\n0,0,0\r\n2\r\n(no_joint)\r\n(no_joint)\r\n");
        QV::Lump* lump = nullptr;
        QV_CHILD_CHECK(qv_PhysicsObject_ReadText(script, &lump) == 0);
        qv_Scripting_Close(script);
        QV_CHILD_CHECK(lump && lump->physicsObject && lump->physicsObject->shape);
        QV_CHILD_CHECK(lump->physicsObject->shape->forms->type == QV_FORM_SPHERE);
        // ... and the island dump prints a body's shape with its writer.
        const std::string dump = qv_Island_DumpText(lump->physicsObject);
        QV_CHILD_CHECK(dump.find("<shape>\nSteel\r\n1\r\nSphere\r\n") != std::string::npos);

        // A recorded body's bounce travels through the timed events and comes back to its impact records.
        qvDynamicsServices& services = qv_Physics_GetDynamicsServices();
        QV_CHILD_CHECK(services.postBounceEvent != nullptr);
        const qvBounceEvent bounce{lump, nullptr, lump, 1.0f, 0.5f, {0.0f, 3.0f, 0.0f}, {}, {}};
        services.postBounceEvent(&bounce);
        QV_CHILD_CHECK(qv_PhysForce_Impacts(lump->physicsObject) == nullptr);
        qv_DynEvents_PlayAt(qv_Time_GetMechanicsMs());
        const qvImpactRecord* record = qv_PhysForce_Impacts(lump->physicsObject);
        QV_CHILD_CHECK(record && record->lumpA == lump && record->pending.y == 3.0f);
        QV_CHILD_CHECK(qv_PhysForce_ImpactsPending());

        qv_Lump_DestroyPhysics(lump, true);
        delete lump;

        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
        QV_CHILD_CHECK(services.postBounceEvent == nullptr);
        QV_CHILD_CHECK(qv_Physics_GetDynamicsServices().readShape == nullptr);
        QV_CHILD_CHECK(qv_Physics_GetDynamicsServices().writeShapeText == nullptr);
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
