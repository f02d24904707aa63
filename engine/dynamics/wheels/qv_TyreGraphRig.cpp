/*
 * Builds a drivable test car in code: a box model on a new lump becomes the body, its centre of
 * mass is overridden, and a wheels attachment on the same lump is added last.
 */
#include "engine/dynamics/wheels/qv_TyreGraphRig.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/dynamics/console/qv_TyreGraph.h"
#include "engine/dynamics/rig/qv_TestCar.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/core/qv_PhysicsObject.h"

namespace {

constexpr qvBox kQvTyreGraphCarBox{{-0.75f, 0.2f, -1.8f}, {0.75f, 1.2f, 1.8f}};
constexpr qvV3 kQvTyreGraphCentreOfMass{0.0f, 0.4f, 0.0f};

}  // namespace

TestCar* qv_TyreGraph_CreateRig() {
    qv_TyreGraph_RegisterCommand();
    auto* lump = new QV::Lump("text car");
    if (QV::Model* model = qv_Model_CreateBox("text car", kQvTyreGraphCarBox, 0, nullptr)) {
        lump->SetObject(model);
        model->Release();  // the lump holds it now
    }
    auto* car = new TestCar();
    car->SetUp(lump, nullptr);
    if (qvDynSimpleObject* body = car->GetBody()) body->centreOfMass = kQvTyreGraphCentreOfMass;
    auto* wheels = new qvDynWheelsAttachment();
    // SetLump makes the vehicle, so it comes before the grip setter, which changes that vehicle's
    // set-up block.
    wheels->SetLump(lump);
    wheels->SetDefaultRearGrip();
    car->AddAttachment(wheels);
    return car;
}
