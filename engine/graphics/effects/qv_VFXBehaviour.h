// QV::VFXBehaviour: the definition of one effect component, everything an emitter needs to spawn, move,
// colour and draw its particles. Each component module ("effects.components.<name>") is bound to one
// behaviour: its module table's "__index", "__newindex" and "__tostring" read a parameter (Get), write one
// (Set) and describe them all (Dump), so a component script declares its look by assigning parameter names;
// what it never assigns keeps the defaults below.
//
// The behaviour never touches particles. Changes that need work elsewhere (new lump models, a new secondary
// effect, a bigger particle store) are queued as dependency kinds and handed to the dependency listener (the
// VFX manager) by the per-frame rebake, which also re-bakes the timelines whose keys changed and sums the
// gravity and wind sources into forceVector.
//
// Gravity and wind: while "apply_gravity" ("apply_wind") is on and the global property group "forces"
// exists, the source points at the group's "gravity" ("wind") vector, so a change of the global values acts
// on every component at its next rebake; otherwise it points at the behaviour's own zero vector.
//
// Threads: Get, Set and Dump run inside Lua calls on the component's module (under the Lua lock). The
// pending kinds are filled by those calls and drained by the rebake on the main thread; a load on the
// game-update job can overlap it, so the pending list has a small lock of its own. Everything else is
// written by Lua calls and read by the emitters after the rebake.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/graphics/effects/qv_TimelineProperty.h"
#include "engine/graphics/effects/qv_VFXBehaviourResources.h"
#include "engine/graphics/effects/qv_VFXLumpRecord.h"
#include "engine/graphics/effects/qv_VFXTriangleAreas.h"
#include "engine/graphics/effects/qv_VFXValueTypes.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/objects/qv_Delegate.h"

struct lua_State;

namespace QV {

class CLuaStack;
class Model;
class Random;
class VFXBehaviour;
class VFXManager;

// The dependency kinds a behaviour queues for its listener.
enum BehaviourDependencyProperty : std::int32_t {
    kBehaviourDependencyLumps = 0,            // the lump list changed
    kBehaviourDependencySecondaryEffect = 1,  // the secondary effect or its limit changed
    kBehaviourDependencyMaxParticles = 2,     // max_particles changed
};

// The behaviour's flag word, one bit per switch.
enum VFXBehaviourFlag : std::uint32_t {
    kVFXBehaviourUseWorldSpace = 0x1,
    kVFXBehaviourFaceCamera = 0x2,
    kVFXBehaviourUseRotation = 0x4,
    kVFXBehaviourFaceDirection = 0x8,
    kVFXBehaviourUseUvScrolling = 0x10,
    kVFXBehaviourUseFlipBook = 0x20,
    kVFXBehaviourSoftParticles = 0x40,
    kVFXBehaviourSparkify = 0x80,
    kVFXBehaviourLumpModelsReady = 0x100,  // set and cleared by the manager after a lump-list change
    kVFXBehaviourApplyGravity = 0x200,
    kVFXBehaviourApplyWind = 0x400,
    kVFXBehaviourHasSecondaryEffect = 0x800,
    kVFXBehaviourInheritParentShape = 0x1000,
    kVFXBehaviourAreaRespecter = 0x2000,
    kVFXBehaviourLitParticles = 0x4000,
    kVFXBehaviourPostSort = 0x8000,
    kVFXBehaviourPostPostSort = 0x10000,
};

// The emitter shape flag byte.
enum VFXEmitterShapeFlag : std::uint8_t {
    kVFXShapeConify = 0x1,
    kVFXShapeImplode = 0x2,
    kVFXShapeExplode = 0x4,
    kVFXShapeUseMeshNormals = 0x8,
};

// The emitter shape kinds ("emitter_shape").
enum VFXEmitterShapeKind : std::uint32_t {
    kVFXShapePoint = 0,
    kVFXShapeCuboid = 1,
    kVFXShapeHollowCuboid = 2,
    kVFXShapeSphere = 3,
    kVFXShapeRing = 4,
    kVFXShapeMesh = 5,
};

// Where and how a component's particles are born.
struct VFXEmitterShape {
    CLuaCollection<float> dimensions;  // "emitter_dimensions", named numbers
    qvV3 azimuth{0.0f, 0.0f, 0.0f};    // "emission_azimuth_and_offsets"
    qvV3 altitude{0.0f, 0.0f, 0.0f};   // "emission_altitude_and_offsets"
    std::vector<float> working;        // sized with the dimensions
    std::uint8_t flags = 0;            // VFXEmitterShapeFlag
    std::uint32_t kind = kVFXShapePoint;
    std::string meshName;
    float areaFactor = 1.0f;
    Model* mesh = nullptr;                              // "emitter_mesh" (one reference), null: none
    std::unique_ptr<VFXTriangleAreaTable> triangles;  // the mesh's sampling data, made on first use

    VFXEmitterShape() = default;
    VFXEmitterShape(const VFXEmitterShape&) = delete;
    VFXEmitterShape& operator=(const VFXEmitterShape&) = delete;
    ~VFXEmitterShape();
    // Takes the model (its reference) as the mesh and builds its sampling data (rebuilt on a later mesh),
    // areas included.
    void SetMesh(Model* model);

    // Sampling (qv_VFXEmitterShape.cpp), in the emitter's space, every value from the generator passed
    // but the direction's two signs (the effects' shared sign generator, qv_VFX_StepSignGenerator).
    // A position in the shape: the origin for a point, uniform in a cuboid, in the six slabs of a hollow
    // cuboid by weight, on a sphere or ring of a radius uniform between the two, on a mesh by area.
    // *triangle receives the mesh triangle (0 for the other kinds).
    qvV3 SamplePosition(Random& generator, std::uint32_t* triangle) const;
    // A point of the mesh, the triangle the first whose running area is not below a uniform draw over
    // the total; the origin and triangle 0 without a table or area.
    qvV3 SampleMeshPoint(Random& generator, std::uint32_t* triangle) const;
    // The unit emission direction from the position: the explicit direction, else inwards / outwards /
    // along the mesh triangle's normals as the flags say, else +Z; turned by the azimuth and altitude
    // ranges (random signs), and with conify spun about the cone of the base offsets.
    qvV3 SampleDirection(const qvV3& position, Random& generator, const qvV3* explicitDirection,
                         std::uint32_t triangle) const;
    // The shape's size for area_respecter, times the area factor: a cuboid's volume, the hollow cuboid's
    // six slabs, the sphere's shell |4.1886854 (a^3 - b^3)|, the ring's pi (R^2 - r^2), the mesh's total
    // area (0 without a table), 0 for a point.
    float GetSize() const;
    // left out(graphics/render): the shape's debug draw (a point or mesh without a model as a 0.2 box, a
    // cuboid's box in green, a hollow cuboid's outer box green and inner yellow, sphere and ring radii as
    // circles, a mesh as its model); it belongs to the instance's debug draw, which no renderer pass calls
    // yet.
};

// The packed vertex formats of particle render data (32, 28 and 20 bytes a vertex).
inline constexpr std::uint32_t kVFXVertexFormatWithNormal = 0x25284;
inline constexpr std::uint32_t kVFXVertexFormatFlipBook = 0x25004;
inline constexpr std::uint32_t kVFXVertexFormatPlain = 0x22804;

// The most particles one emitter of a component may hold, and the most when it emits lump models.
inline constexpr std::uint32_t kVFXMaxParticles = 1024;
inline constexpr std::uint32_t kVFXMaxLumpParticles = 100;

class VFXBehaviour {
public:
    using Listener = IDelegate<void>;
    // Kept for the loaders that already test it by this name.
    static constexpr std::uint32_t kHasSecondaryEffect = kVFXBehaviourHasSecondaryEffect;

    explicit VFXBehaviour(const char* name);
    VFXBehaviour(const VFXBehaviour&) = delete;
    VFXBehaviour& operator=(const VFXBehaviour&) = delete;
    ~VFXBehaviour();

    const std::string& GetName() const { return m_name; }
    std::uint32_t GetNameHash() const { return m_nameHash; }

    // The key at the front of the stack: pushes the parameter's value (nil for an unknown key); one result.
    int Get(CLuaStack& stack);
    // The key, then the value: takes the value with the parameter's reader and applies its side effects;
    // a write to an unknown key is consumed and ignored. No result.
    int Set(CLuaStack& stack);
    // Pushes the text of every parameter; one result.
    int Dump(CLuaStack& stack);
    std::string DumpText() const;

    // floor(n x scale + 0.5): n is max_particles (at most 100 with lump models), the scale 1 at full
    // detail, else the detail level's particle scale.
    std::uint32_t GetEffectiveMaxParticles(bool fullDetail) const;
    // The signed sum of the weights XOR the CRC-32 of the joined names (0 without names); queues kind 0.
    void RecomputeLumpSignature();
    void SetDependencyListener(Listener* listener);
    // Appends the kind unless it is already pending.
    void QueueDependency(BehaviourDependencyProperty kind);
    // The per-frame update: hands each pending kind, in order, to the listener with (this, &kind) and
    // empties the list (nothing while no listener is installed); re-bakes dirty timelines; forceVector =
    // gravity source + wind source.
    void RebakeTimelines();
    // The shape an emitter uses for a component: the inherited one when inherit_parent_shape is set and
    // the instance holds one for that component, else the behaviour's own.
    const VFXEmitterShape& GetEmitterShape(VFXEmitterShape* const* inherited, std::uint32_t component) const;
    // The vertex format of the particle render data: 0x25284 when the material carries particle normals,
    // else 0x25004 with use_flip_book_animation, else 0x22804.
    std::uint32_t GetVertexFormat() const;
    // The pending kinds (a copy, for the manager and tests).
    std::vector<BehaviourDependencyProperty> PendingDependencies() const;

    std::uint32_t flags = kVFXBehaviourUseWorldSpace;
    std::string secondary_effect;
    std::int32_t secondary_effect_limit = 0;
    std::uint32_t lumpSignature = 0;
    float particleLife = 1.0f;
    float particleLifeVariation = 0.0f;
    qvV3 forceVector{0.0f, 0.0f, 0.0f};
    const qvV3* gravitySource;
    const qvV3 localGravity{0.0f, 0.0f, 0.0f};
    const qvV3* windSource;
    const qvV3 localWind{0.0f, 0.0f, 0.0f};
    std::uint32_t maxParticles = 128;
    VFXBehaviourResources resources;
    RangedProperty<float> initialRotation;
    TimelineProperty<float> dragFactor{0.0f};
    TimelineProperty<float> particleSize{1.0f};
    TimelineProperty<int> particleAlpha{64};
    TimelineProperty<vfxColour> particleColour{vfxColour(255, 0, 255)};
    CLuaCollection<TimelineProperty<float>> aspectRatio;
    CLuaCollection<TimelineProperty<float>> particleAcceleration;
    CLuaCollection<TimelineProperty<float>> spinRate;
    float sparkThinness = 0.0f;
    float sparkStretchiness = 0.0f;
    TimelineProperty<float> emitRate{10.0f};
    TimelineProperty<float> emitSpeed{0.5f};
    float loopDuration = 1.0f;
    std::int32_t loopCount = 0;
    VFXEmitterShape emitterShape;
    CLuaCollection<VFXLumpRecord> lumps;

private:
    void SetFlag(std::uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }
    void ApplyForceSource(bool on, const char* name, const qvV3*& source, const qvV3& local);
    void SetEmitterShapeKind(std::uint32_t kind);
    void SetEmitterMesh(const std::string& name);
    void OnLumpEntryChanged(unsigned int*, void*) { RecomputeLumpSignature(); }

    std::uint32_t m_nameHash;
    std::string m_name;
    std::unique_ptr<Listener> m_listener;
    mutable std::mutex m_pendingLock;
    std::vector<BehaviourDependencyProperty> m_pending;  // guarded by m_pendingLock
};

}  // namespace QV

// The effects' shared generator of emission-direction signs: steps it once and returns the new seed.
// Update jobs of several behaviours step it at once, so it is stepped by compare-exchange (the same
// sequence of seeds as plain steps when one thread draws).
std::uint32_t qv_VFX_StepSignGenerator();
// Sets its seed (tests, and replays that restart the sequence).
void qv_VFX_SetSignGeneratorSeed(std::uint32_t seed);

// The effects' detail level (1 to 6, 4 at start) and the particle scale it gives.
void qv_VFX_SetDetailLevel(int level);
int qv_VFX_GetDetailLevel();
float qv_VFX_GetParticleScale();

// Registers the script classes of the values a component hands to scripts (key lists of the three timeline
// kinds, lists of float timelines, number lists) on a Lua state.
void qv_VFX_RegisterBehaviourClasses(lua_State* L);
