// VehicleShadow: the soft dark patch every vehicle casts on the ground below it, apart from the renderer's
// shadow maps. A box-shaped projected decal ("vehicle_ambient_shadow" in the material "vehicle_shadow")
// under a scene lump named "<vehicle>_shadow", placed each rendered frame on the surface straight below
// the car and faded out with the height above it: full at the ground, nothing from 7 units up.
//
// Life: made by the vehicle's set-up, updated by its pre-render step while the vehicle is shown, and
// gone with the vehicle (its lump leaves the scene first).
//
// Threads: made on the set-up job that makes the vehicle, while the frame may be walking the scene: the
// lump joins the race's scene root at the shadow's first update, on the frame's own pre-render pass, and
// the projector is worked out before then, so the render side never sees a partial one.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/maths/vector/qv_MathsTypes.h"

class CVehicle;
namespace QV {
class Lump;
class Material;
}  // namespace QV

// The height above the ground at which the shadow has faded out (and beyond which it is hidden).
inline constexpr float kVehicleShadowFadeDistance = 7.0f;
// The lump flags that hide the shadow.
inline constexpr std::uint32_t kVehicleShadowHiddenFlags = 0x30000000u;
// The longest vehicle name the shadow lump's name takes.
inline constexpr std::size_t kVehicleShadowNameLimit = 247;

// The engine-wide ambient shadow strength, three components, that the vehicles' set-up reads and the
// race's scripts tune through the game view; (0.5, 0.5, 0.5) until set, and again at each race's
// players step. Any thread (it has its own lock).
inline constexpr qvV3 kVehicleAmbientShadowStrengthDefault = {0.5f, 0.5f, 0.5f};
qvV3 Vehicles_GetAmbientShadowStrength();
void Vehicles_SetAmbientShadowStrength(const qvV3& strength);

class VehicleShadow {
public:
    // The shadow of the vehicle with the model's bounds taken now (its lump in no scene yet), or null: no
    // model, or (logged) a vehicle name longer than the limit.
    static std::unique_ptr<VehicleShadow> Create(CVehicle& vehicle, QV::Lump* model);
    ~VehicleShadow();
    VehicleShadow(const VehicleShadow&) = delete;
    VehicleShadow& operator=(const VehicleShadow&) = delete;

    // Places the shadow for this frame: shown on the surface the down-ray meets (its up axis the surface
    // normal) with strength 1 - d / 7, d the height of the vehicle over the contact point; hidden when d
    // is above 7. The lump joins the race's scene root first when it is in no scene yet.
    void Update();

    QV::Lump* GetLump() const { return m_lump; }
    QV::Material* GetMaterial() const { return m_material; }
    const qvM34& GetProjector() const { return m_projector; }
    // The decal's two constant pairs as the last update wrote them: (2, 5) and (0, strength).
    const float* GetConstants() const { return m_constants; }
    float GetStrength() const { return m_constants[3]; }

private:
    explicit VehicleShadow(CVehicle& vehicle) : m_vehicle(vehicle) {}
    // The lump under the race's scene root, unless it hangs somewhere already or there is no scene.
    void JoinScene();

    CVehicle& m_vehicle;
    QV::Lump* m_lump = nullptr;
    QV::Material* m_material = nullptr;  // one reference
    qvBox m_bounds{};
    qvM34 m_projector{};
    float m_constants[4] = {2.0f, 5.0f, 0.0f, 0.0f};
};
