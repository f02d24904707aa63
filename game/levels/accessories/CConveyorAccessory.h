// CConveyorAccessory: a standard accessory whose collision surfaces move what rests on them (belts,
// treadmills, moving walkways), class name "ConveyorAccessory".
//
// A surface moves when its material has the conveyor switch set and a speed along one of its texture
// directions (QV::Material::mConveyor, mSpeedU, mSpeedV): preparing the type marks every face of its
// template meshes that uses such a material (face flag 0x8000, which physics tests), and makes this
// object the engine's conveyor call-back, which physics asks for the velocity of the surface under a
// contact. The surface moves at the speed at which its texture coordinates advance, so the motion matches
// a scrolling texture:
//   with e1 = P1 - P0, e2 = P2 - P0 and the texture differences du1, dv1, du2, dv2 of the corners,
//   SpeedU: D = dv2 du1 - dv1 du2, velocity (e2 (-dv1) + e1 dv2) (-SpeedU / D)
//   SpeedV: D' = (-du1) dv2 + du2 dv1, velocity (e2 (-du1) + e1 du2) (-SpeedV / D') (wins when both are set)
// A face whose texture mapping is degenerate (D = 0) leaves the velocity as it was.
//
// The call-back is the conveyor type prepared last; a conveyor type that goes while it is the call-back
// clears it, so physics never calls a type that has gone. Unlike the standard accessory, a conveyor reads
// no collision audio keys, takes no part in jointing and keeps its rotators and step callback when the
// track resets its types.
//
// Threads: prepared on the loading thread; GetSurfaceVelocity is called by the physics step on the
// game-update thread and reads only the face and its material.
#pragma once

#include "engine/physics/solver/qv_Friction.h"
#include "game/levels/accessories/CStandardAccessory.h"

namespace QV {
class Material;
class Model;
}  // namespace QV

// The face flag of a conveyor face (physics reads it from the face's flag word).
inline constexpr std::uint16_t kQvConveyorFaceFlag = 0x8000;

class CConveyorAccessory : public CStandardAccessory, public qvIConveyorCallBack {
public:
    static constexpr const char* kClassName = "ConveyorAccessory";

    CConveyorAccessory() = default;
    // Stops being the engine's conveyor call-back.
    ~CConveyorAccessory() override;

    // ---- Creation (qvIClassFactoryBase): no audio settings; 0 ----
    using CStandardAccessory::Initialise;
    int Initialise(void* argument) override {
        (void)argument;
        return 0;
    }
    // The standard preparation, then this type becomes the conveyor call-back and marks its faces.
    int Initialise(qvDynAccessoryType* type, const char* parameters) override;
    bool AllowsJointing(QV::Lump* lump) override {
        (void)lump;
        return false;
    }
    // A conveyor keeps its rotators and step callback.
    void Reset() override {}

    // The velocity of the surface under the face (left as it is unless the face is a conveyor's).
    void GetSurfaceVelocity(const qvConveyorFace* face, qvV3* velocity) override;
};

// Whether the material moves as a conveyor: its switch set and a speed that is not 0.
bool Conveyor_IsMoving(const QV::Material* material);
// Marks every face whose material moves as a conveyor in the models of the hierarchy; the faces marked.
int Conveyor_MarkFaces(QV::Lump* root);
// The surface velocity of a face of the model whose corners are at the given world positions (Algorithm
// above): false, velocity untouched, when the face's material does not move.
bool Conveyor_SurfaceVelocity(const QV::Model* model, int face, const qvV3 corners[3], qvV3* velocity);
