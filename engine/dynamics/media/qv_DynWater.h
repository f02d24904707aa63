// qv_DynWater: how deep a body is in water. The collision pass links a body into the in-water list when
// its gathered faces hold a water face (a special face) and gives it that face's plane; once per step
// qv_Water_UpdateAll turns the plane into the body's immersion fraction (0 dry, 1 under) and its water
// medium, which the media forces read. Leaving the water, and clearing a body's water state, are recorded
// for the replay under "DynamicsWater".
//
// Water contact types name kinds of water ("water" for the built-in substance "WATER") and carry enter,
// surface, submerge and emerge call-backs; a body with type records follows, per type, whether it is
// outside (1), at the surface (2) or under (3), and hears the transitions.
//
// Threads: the mechanics thread; nothing here is locked.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

namespace QV {
class Lump;
class Material;
}  // namespace QV
struct qvPhysicsObject;
struct qvWaterType;

inline constexpr int kQvWaterErrNoMemory = 101;

// Water type flags.
inline constexpr std::uint32_t kQvWaterTypeNotSpecial = 0x2;     // its substances are not marked special
inline constexpr std::uint32_t kQvWaterTypeSubmergeWins = 0x4;   // a submerged result may replace a surface one
inline constexpr std::uint32_t kQvWaterTypeNoBoxTest = 0x8;
inline constexpr std::uint32_t kQvWaterTypeNoShapeTest = 0x10;

// Per-type states of a body.
inline constexpr std::int32_t kQvWaterUntouched = 0;
inline constexpr std::int32_t kQvWaterOutside = 1;
inline constexpr std::int32_t kQvWaterSurface = 2;
inline constexpr std::int32_t kQvWaterSubmerged = 3;

using qvWaterTypeCallBack = void (*)(qvWaterType* type, qvPhysicsObject* body);

struct qvWaterType;
// The names the trigger-volume passes know these records by: a class of volume and a body's node for it.
using VolumeTriggerClass = qvWaterType;
struct qvWaterTypeRecord;
using VolumeTriggerNode = qvWaterTypeRecord;

struct qvWaterType {
    std::uint16_t label = 0;        // the name, as a dynamics label
    const char* name = nullptr;     // the label's text
    std::uint32_t flags = 0;
    qvWaterTypeCallBack enter = nullptr;     // the state leaves 0
    qvWaterTypeCallBack surface = nullptr;   // the state reaches 2 or 3 from another state than 2
    qvWaterTypeCallBack submerge = nullptr;  // the state becomes 3
    qvWaterTypeCallBack emerge = nullptr;    // the state drops from 3 to 2 or less
    qvWaterType* next = nullptr;
};

// A body's record for one water type.
struct qvWaterTypeRecord {
    qvWaterType* type = nullptr;
    std::int32_t previousState = kQvWaterUntouched;
    std::int32_t state = kQvWaterUntouched;
    float fraction = 0.0f;
    qvV4 plane = {0.0f, 0.0f, 0.0f, 0.0f};  // the surface: normal and distance
};

// One water volume a body's collision pass met: its type and its surface plane.
struct qvWaterContact {
    qvWaterType* type;
    qvV4 plane;
};

// ---- Immersion ------------------------------------------------------------------------------------------------

// The body's immersion from its water plane and gathered faces. Nothing for a body without a lump or a
// shape, frozen, or ignoring the world.
void qv_Water_UpdateBody(qvPhysicsObject* body);
// Every body of the in-water list, each delegate told its fraction (OnImpact with flag 0; bodies that are
// placed between steps and carry flag 0x20000 are left alone); the replay's form tells every body (flag 1).
void qv_Water_UpdateAll();
void qv_Water_UpdateAllForReplay();
// Records the body's water plane (when it is listed or in water), takes it off the list and clears its
// water state, then the same for every jointed child.
void qv_Physics_ClearFrameState(qvPhysicsObject* body);
// The target counts as fully immersed in the water body's water when its shape's centre lies under the
// height and within half its smallest extent of the water body's plane.
void qv_Water_TouchFromBody(QV::Lump* target, QV::Lump* water_body, float height);
// The in-water list is the physics' (a body joins it with qv_Water_LinkBody and leaves it with
// qv_Water_UnlinkBody): whether the body is on it, and the body after this one (the first for null).
bool qv_Water_IsBodyLinked(const qvPhysicsObject* body);
qvPhysicsObject* qv_Water_NextBody(const qvPhysicsObject* body);
// The body's water medium (its forced medium: the water medium while its fraction is above 0), or null.
struct qvDynMedium* qv_Water_GetMedium(const qvPhysicsObject* body);
// Whether the text reads "true" (any case); false for null.
bool qv_Text_IsTrue(const char* text);

// ---- Water contact types --------------------------------------------------------------------------------------

// The "water" type, at the head of the type list; the current type.
qvWaterType* qv_WaterType_CreateWater();
qvWaterType* qv_WaterType_Current();
qvWaterType* qv_WaterType_First();
// Gives the substance the current type, marking it special unless the type says not to.
void qv_WaterType_AssignToSubstance(int substance);
qvWaterType* qv_WaterType_OfSubstance(int substance);
// Gives the material the type (its faces then count as that water), marking it special (flag 0x40000)
// unless the type says not to. Nothing for a null material.
void qv_WaterType_Bind(const qvWaterType* type, QV::Material* material);
// A record of the current type for the body (the existing one when it has one); null without a lump.
qvWaterTypeRecord* qv_WaterType_AddBodyRecord(qvPhysicsObject* body);
qvWaterTypeRecord* qv_WaterType_FindBodyRecord(const qvPhysicsObject* body, const qvWaterType* type);
bool qv_WaterType_GetBodyState(const QV::Lump* lump, const qvWaterType* type, std::int32_t* state, float* fraction,
                               qvV4* plane);
// The type records of a body from the water volumes its collision pass met, then the transitions and
// their call-backs.
void qv_WaterType_UpdateBody(qvPhysicsObject* body, const qvWaterContact* contacts, int count);
// The water type pass of every body with type records, after each step: the water volumes are the faces
// its collision cache gathered whose substance has a water type (one per type and plane); the records are
// updated and their call-backs run.
void qv_Water_UpdateTypes();

// The step's trigger-volume passes, run per body by the water type pass: previous = current and current = 0
// for every record; then the transitions from previous to current and their call-backs (a body lost from
// the contacts while its position is still under the record's plane counts as fully immersed).
void qv_Dyn_ShiftVolumeStates(qvPhysicsObject* body);
void qv_Dyn_UpdateVolumeTransitions(qvPhysicsObject* body);
// Calls visit(lump, minimum) for every body of the active worlds whose record for the type has a current
// state of at least minimum; bodies without a record for it are skipped. The visitor is the walk's per-body
// test (parameters: a qvVolumeStateWalk).
using qvVolumeStateVisit = void (*)(QV::Lump* lump, std::int32_t minimum);
struct qvVolumeStateWalk {
    const qvWaterType* type;
    std::int32_t minimum;
    qvVolumeStateVisit visit;
};
void qv_Dyn_ForEachBodyInVolumeState(const qvWaterType* type, std::int32_t minimum, qvVolumeStateVisit visit);
void qv_Dyn_VolumeStateVisitor(QV::Lump* lump, void* parameters);

// The water layer's start (the "water" type on "WATER", the per-step update) and end.
int qv_Water_Startup();
void qv_Water_Shutdown();
// A dying lump's type records go.
void qv_Water_ForgetLump(const QV::Lump* lump);
