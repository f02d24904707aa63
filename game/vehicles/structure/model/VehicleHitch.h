// VehicleHitch: where a vehicle couples to another. Every vehicle has one: a point on one of its parts, an
// acceptance box in the vehicle's frame, a compatibility mask and, once coupled, the joint between the
// two bodies. A trailer tests the towing vehicles that touch it (TestCandidate, from the collision
// handling) and its coupling takes the candidate on its next update (CTrailer).
//
// A hitch comes from the structure (SetFromPart, for the part that names one with its TrailerHitch value)
// or, for a vehicle whose structure defines none, is made up from the structure's box (MakeFake: at the
// front of a trailer, at the back of anything else).
//
// Threads: the game-update thread (the collision handling that fills the candidate runs there too).
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

class CGameParameters;
class CVehicle;
class CVehiclePart;
namespace QV {
class Lump;
}

// The mask of a made-up hitch, and the trailer mask that couples without lending modifiers.
inline constexpr std::uint32_t kVehicleHitchFakeMask = 0xFF00u;
inline constexpr std::uint32_t kVehicleHitchNoModifiers = 0xFFFFFFFFu;

// The game's fake-hitch tuning (the FakeTrailerHitch_* parameters).
struct VehicleHitchRules {
    float widthFactor = 0.333f;
    float heightFactor = 0.5f;
    float depthFactor = 0.25f;
    float yFactor = 0.25f;
    float zFactor = 0.2f;
    float maxPenetration = 0.75f;
    float minHeight = 0.4f;
    float maxHeight = 0.7f;
    qvV3 minSize{1.0f, 0.6f, 1.5f};
};
// The rules of the game parameters (the defaults without them).
VehicleHitchRules VehicleHitch_Rules(const CGameParameters* game);

class VehicleHitch {
public:
    // Made up from a box of the vehicle's frame on the part: the point at the box's x centre, at the
    // height fraction (clamped to the height range) and inset from the front (trailer) or the back; the box
    // narrowed around it, its far z end a depth fraction of half the length past the point.
    void MakeFake(const qvBox& box, CVehiclePart* part, CVehicle* vehicle, bool at_front,
                  const VehicleHitchRules& rules);
    // The part's hitch: the point in the part's frame, the mask, and the part's box (in the vehicle's
    // frame, as its frames last placed it) widened on each axis to at least the minimum size.
    void SetFromPart(CVehiclePart* part, const qvV3& point, std::uint32_t mask, const VehicleHitchRules& rules);
    // The world point: the lump's when the hitch uses one, else the point through its part's matrix and the
    // vehicle's; stored and returned.
    const qvV3& GetWorldPosition();
    // The point in the vehicle's frame.
    qvV3 GetVehiclePoint();
    // The other vehicle becomes the candidate when its hitch box, carried into this vehicle's frame,
    // overlaps this box and both face the same way; never for the marked half of a vehicle pair.
    void TestCandidate(CVehicle* other);
    void SetCandidate(CVehicle* vehicle, std::uint8_t hold);
    // Takes the candidate and its hold byte and clears them; false without one.
    bool TakeCandidate(CVehicle** vehicle, std::uint8_t* hold);
    CVehicle* GetCandidate() const { return candidate; }
    void SetLump(QV::Lump* point_lump, bool use) {
        lump = point_lump;
        useLump = use;
    }
    // The ball joint that holds this hitch (a trailer's) to the other vehicle's (with hold, the
    // orientation locked too); false when either body is missing. Release lets go of it.
    bool Couple(VehicleHitch& other, bool hold);
    void Release();
    bool IsCoupled() const { return coupledTo != nullptr; }
    // Forgets a vehicle that goes (as the candidate or the partner of the joint).
    void Forget(const CVehicle* gone);

    bool defined = false;
    qvV3 point{};       // in the frame of its part
    qvV3 worldPoint{};  // the last GetWorldPosition
    qvBox box{};        // in the vehicle's frame
    std::uint32_t mask = 0;
    CVehiclePart* part = nullptr;
    QV::Lump* lump = nullptr;
    CVehicle* vehicle = nullptr;
    CVehicle* candidate = nullptr;
    std::uint8_t candidateHold = 0;
    bool madeUp = false;
    bool useLump = false;
    CVehicle* coupledTo = nullptr;  // the vehicle the joint holds this one to
};
