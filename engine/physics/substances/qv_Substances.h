// engine/physics/substances: what bodies and surfaces are made of.
//
// qv_Substances: the substance table. A substance gives a body or a surface its density, its static and
// dynamic friction, its restitution and its bumpiness, optional contact call-backs and blocks the game
// attaches (the tyre surface values, sound and effect data). Bodies store the slot index (0..1023); the
// 44 built-in substances take slots 0..43 at start-up in table order. An override table gives explicit
// values for an ordered pair of substances (the override for (A, B) says nothing about (B, A)).
//
// An index outside 0..1023, or one naming an empty slot, reads as DEFAULT (slot 0) wherever a value is
// looked up, so a bad index in a body or a form never reads outside the table.
//
// Threads: the game-update thread (the table is process-wide and not locked).
#pragma once

#include <cstdint>
#include <string>

namespace QV {
class Lump;
}

using qvSubstanceCallBack = int (*)(void* contact);

// The tyre surface values of a substance, in their block order: what the ground under a wheel does to it.
// The level tunes them and the wheels read them through the dynamics' surface lookups, so one block per
// substance serves both.
enum qvSubstanceSurfaceValue : int {
    kQvSurfaceSlip = 0,               // added to the peak slip ratio and the critical-angle tangent
    kQvSurfaceFriction = 1,           // the grip factor
    kQvSurfaceBumpMagnitude = 2,      // the bump amplitude, metres (0: a smooth surface)
    kQvSurfaceBumpWavelength = 3,     // metres
    kQvSurfaceRollingResistance = 4,  // the rolling drag factor
    kQvSurfaceValueCount = 5,
};

struct qvSubstanceSurface {
    float values[kQvSurfaceValueCount];

    float Slip() const { return values[kQvSurfaceSlip]; }
    float Friction() const { return values[kQvSurfaceFriction]; }
    float BumpMagnitude() const { return values[kQvSurfaceBumpMagnitude]; }
    float BumpWavelength() const { return values[kQvSurfaceBumpWavelength]; }
    float RollingResistance() const { return values[kQvSurfaceRollingResistance]; }
};

struct qvSubstance {
    float density;
    float staticFriction;
    float dynamicFriction;
    float restitution;
    std::uint8_t noClamp;        // either side's set: the combined restitution is not capped at 1
    std::uint8_t flags;          // bits 0 and 1 (WATER has both)
    float bumpMagnitude;
    float bumpWavelength;
    float bumpIrregularity;
    float parameter1;
    float parameter2;
    qvSubstanceCallBack callBack;
    qvSubstanceCallBack callBack2;  // pair records: the second substance's call-back
    std::uint16_t id;
    qvSubstanceSurface* surface;    // owned by the record; null until set
    void* userData;
    // The second user data, a further game pointer: the game keeps the medium volume tree of a medium
    // substance there (null for the others).
    void* mediumVolume;
};

struct qvSubstanceDesc {
    float density;
    float staticFriction;
    float dynamicFriction;
    float restitution;
    std::uint8_t noClamp;
    std::int32_t flags;
    float bumpMagnitude;
    float bumpWavelength;
    float bumpIrregularity;
    float parameter1;
    float parameter2;
    qvSubstanceCallBack callBack;
    qvSubstanceCallBack callBack2;
    std::uint16_t id;
    const char* name;
};

inline constexpr int kQvSubstanceSlots = 1024;
inline constexpr int kQvSubstancePairs = 128;
inline constexpr int kQvSubstanceBuiltIns = 44;
inline constexpr int kQvSubstanceWater = 17;
inline constexpr int kQvSubstanceErrInvalidName = 57;
inline constexpr int kQvSubstanceErrPairsFull = 242;
inline constexpr int kQvSubstanceErrNoPair = 243;

// ---- Registry ---------------------------------------------------------------------------------------------

int qv_Substance_Init();
int qv_Substance_Shutdown();
// The first free slot from 0 up; 0 (DEFAULT's) when all 1024 are used.
int qv_Substance_Add(const qvSubstanceDesc& description);
int qv_Substance_Remove(int slot);
int qv_Substance_SetDescription(int slot, const qvSubstanceDesc& description);
int qv_Substance_GetDescription(qvSubstanceDesc* description, int slot);
void qv_Substance_DescriptionToRecord(qvSubstance* record, const qvSubstanceDesc& description);
// The record's values in description form, with no name.
void qv_Substance_RecordToDesc(const qvSubstance& record, qvSubstanceDesc* description);
int qv_Substance_SetRestitution(int slot, float value);
// -1 gives 0; else the next used slot above, or 0 when none is.
int qv_Substance_NextUsed(int slot);
bool qv_Substance_IsBuiltIn(int slot);
bool qv_Substance_IsUsed(int slot);
// The record of a slot, or null for an empty or out-of-range slot.
const qvSubstance* qv_Substance_Get(int slot);
std::uint16_t qv_Substance_GetId(int slot);
void* qv_Substance_GetUserData(int slot);
void qv_Substance_SetUserData(int slot, void* data);
void* qv_Substance_GetMediumVolume(int slot);
void qv_Substance_SetMediumVolume(int slot, void* data);
qvSubstanceSurface* qv_Substance_GetSurface(int slot);
void qv_Substance_SetSurface(int slot, const qvSubstanceSurface& surface);
// A new block owned by the record (its values are the default block's: 0, 1, 0, 1, 0).
qvSubstanceSurface* qv_Substance_NewSurface(int slot);
void qv_Substance_FreeSurface(int slot);
// The substance whose surface block overrides DEFAULT's: made on first use as a copy of DEFAULT (no
// name of its own, so lookups by name still find DEFAULT) and kept to the shut-down; the block then holds
// the five values. Returns its slot, or -1 when the table is full.
int qv_Substance_SetOverrideExtras(const qvSubstanceSurface& values);
// The shared block of the substances without their own (0, 1, 0, 1, 0 until tuned; the shut-down
// restores it).
const qvSubstanceSurface& qv_Substance_DefaultSurface();
qvSubstanceSurface& qv_Substance_EditDefaultSurface();
// A substance's flag 2: it is a medium (the water types mark theirs), and its faces are special faces.
inline constexpr std::uint8_t kQvSubstanceMediumFlag = 2;
// Sets flag bit 1, which the water media set on their substance (the collision code treats such a
// substance as a medium).
void qv_Substance_SetFlagBit1(int slot);
std::uint8_t qv_Substance_GetFlags(int slot);

// A lump's substance, as its body's controlled attribute "substance" (recorded for the replay).
void qv_Lump_SetSubstance(QV::Lump* lump, std::int32_t index);
std::int32_t qv_Lump_GetSubstance(const QV::Lump* lump);

// ---- Names ------------------------------------------------------------------------------------------------

// "NONE" (any case) -1; a built-in name (any case) its table position; anything else logs
// "Invalid substance <name>", sets *error to 57 and gives 0.
std::int32_t qv_Substance_FindBuiltIn(const char* name, int* error);
std::int32_t qv_Substance_FindBuiltIn(const std::string& name, int* error);
// The table position of a built-in name (any case), 0 when none; no message.
std::int32_t qv_Substance_IndexOf(const char* name);
// The built-in name of a substance index (qv_Substance_BuiltInName): "NONE" for -1 and below, "DEFAULT" above
// 43, else the built-in name.
std::string qv_Substance_NameOf(int index);
// The label of a substance id (0..45), or null.
const char* qv_Substance_LabelOfId(int id);
// The table position of the built-in substance with that label (any case), 0 when none.
std::int32_t qv_Substance_FindByLabel(const char* label);
const qvSubstance* qv_Substance_FindRecord(const std::string& name);
// The surface block registered under the name, or null (callers then use the default block).
qvSubstanceSurface* qv_Substance_FindByName(const std::string& name);

// ---- Pairs --------------------------------------------------------------------------------------------------

// 0, or 242 when all 128 pair records are in use.
int qv_Substance_SetPair(int a, int b, const qvSubstanceDesc& description);
// 0, or 243 when there is no override for (a, b).
int qv_Substance_RemovePair(int a, int b);
bool qv_Substance_HasPair(int a, int b);
const qvSubstance* qv_Substance_GetPair(int a, int b);

// The combination rules of two records (no override looked up): friction is the geometric mean;
// restitution the mean, not below 0 and capped at 1 unless either side allows more (without b, a's own,
// or 0 without a either); the bumpiness rule writes the means of wavelength and irregularity when both
// magnitudes are non-zero, else the values of the side that has one.
float qv_Substance_CombineStaticFriction(const qvSubstance* a, const qvSubstance* b);
float qv_Substance_CombineDynamicFriction(const qvSubstance* a, const qvSubstance* b);
float qv_Substance_CombineRestitution(const qvSubstance* a, const qvSubstance* b);
int qv_Substance_CombineBumpiness(const qvSubstance* a, const qvSubstance* b, float* wavelength, float* irregularity);

float qv_Substance_GetStaticFriction(int a, int b);
float qv_Substance_GetDynamicFriction(int a, int b);
float qv_Substance_GetRestitution(int a, int b);
int qv_Substance_GetBumpiness(int a, int b, float* magnitude, float* wavelength, float* irregularity);
int qv_Substance_GetContactCallbacks(int a, int b, qvSubstanceCallBack* out_a, qvSubstanceCallBack* out_b);
// The pair's properties: its override record in description form (no name), else the combined density
// (the mean), frictions, restitution, bumpiness (wavelength and irregularity only written with a
// magnitude above 0) and the two sides' first call-backs; the combined form leaves the other fields as
// the caller had them.
int qv_Substance_GetPairDescription(int a, int b, qvSubstanceDesc* out);
