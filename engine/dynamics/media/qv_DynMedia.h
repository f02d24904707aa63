// qv_DynMedia: the stuff bodies move through, air and water. The default medium volume tree decides a
// body's medium: its root stands for air, and medium volumes under it (boxes of water, say) carry other
// media. Whenever the tree update finds a body in a volume, the body's medium becomes the volume's and
// its three medium force nodes are recomputed: gravity (an acceleration), linear drag (a velocity brake)
// and angular drag (a spin brake), and for buoyant bodies in a medium they float in, buoyancy and a
// righting turn.
//
// The force rules, for body B in medium M (immersion f, gravity factor g, drags l and a):
//   buoyant in a floating medium: g = -5 x buoyancy x g (x 0.9 while B rises), a = l x (sum of moments)
//     / 9, l = 0.1 x mass x l, and B turns towards its buoyancy axis;
//   partly immersed (w < 1) under an outer medium O: g = (1 - f) g_O + f g, drags w x drag + (1 - w) x O's;
//   gravity node: gravity x g; linear drag node: v |v| l s / mass; angular drag node: w min(|w| a s / I0,
//   0.3), s the drag scale. A zero vector removes its node (waking the body); divisions by a zero mass,
//   moment or (hi - d) give no force rather than an infinite one.
// A body that is frozen, moved by its owner's animation (motion mode 2) or ignores the world has no nodes
// (they go without waking it).
//
// Threads: the mechanics thread.
#pragma once

#include "engine/dynamics/media/qv_DynMediumState.h"
#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>
#include <memory>

namespace QV {
class Lump;
}
struct qvShape;

inline constexpr std::uint32_t kQvMediumFloats = 0x4;          // buoyant bodies float in it
inline constexpr std::uint32_t kQvMediumBodyExempt = 0x100;    // no medium forces
inline constexpr std::uint32_t kQvMediumBodyBuoyant = 0x800;
inline constexpr std::uint32_t kQvMediumBodyCentreRelative = 0x1000;  // buoyancy measured at the centre of mass

inline constexpr std::uint32_t kQvMediumGravity = 0x1;
inline constexpr std::uint32_t kQvMediumDrag = 0x2;
inline constexpr int kQvMediumErrHasChildren = 240;
inline constexpr std::uint16_t kQvMediumTreeLabel = 42;

// Air, water, the default medium volume and the default tree; gravity (0, -9.80665, 0). 0, or 14 when the
// tree cannot be made.
int qv_DynMedium_Init();
void qv_DynMedium_Shutdown();

qvDynMedium* qv_DynMedium_Air();
qvDynMedium* qv_DynMedium_Water();
qvDynMediumVolume* qv_DynMedium_GetDefaultVolume();
struct qvDynVolumeTree* qv_DynMedium_GetDefaultTree();

// The body's settings (made on first use) and, when it has them, a read.
qvDynMediumBody& qv_DynMedium_BodySettings(QV::Lump* lump);
const qvDynMediumBody* qv_DynMedium_FindBody(const QV::Lump* lump);

void qv_DynMedium_SetMode(QV::Lump* lump, std::uint32_t mode, int kind, bool include_siblings);
void qv_DynMedium_SetModeForHierarchy(QV::Lump* lump, std::uint32_t mode, int kind);
std::uint32_t qv_DynMedium_GetMode(const QV::Lump* lump);
// Out of the default tree, the three nodes removed, no medium.
void qv_DynMedium_RemoveBody(QV::Lump* lump);

qvDynMediumVolume* qv_DynMedium_AddBoxVolume(const qvBox& box, qvDynMediumVolume* parent, const qvM34* placement,
                                             qvDynMedium* medium);
qvDynMediumVolume* qv_DynMedium_AddShapeVolume(qvShape* shape, qvDynMediumVolume* parent, const qvM34* placement,
                                               qvDynMedium* medium);
qvDynMediumVolume* qv_DynMedium_CreateVolume(const qvM34* placement, qvShape* shape, qvDynMedium* medium);
// 0, or 240 (nothing freed) when the volume has children.
int qv_DynMedium_DestroyVolume(qvDynMediumVolume* volume);
// Frees the childless medium volumes below and beside the volume, then the volume itself when its children
// went; with none, every medium volume under the default root (the default volume stays).
void qv_DynMedium_DestroyVolumes(qvDynMediumVolume* volume);
// A medium record copied out, stored in, or duplicated into a new record the caller owns.
void qv_DynMedium_CopyMedium(qvDynMedium* out, const qvDynMedium& medium);
void qv_DynMedium_StoreMedium(qvDynMedium* medium, const qvDynMedium& values);
std::unique_ptr<qvDynMedium> qv_DynMedium_DuplicateMedium(const qvDynMedium& medium);

float qv_DynMedium_GetGravity();
void qv_DynMedium_SetGravity(float g);
// The game's drag scale (0.5).
void qv_DynMedium_SetDragScale();
float qv_DynMedium_GetDragScale();
void qv_DynMedium_SetChangeHook(qvDynMediumChangeHook hook);

// The force rules for the lump's body in the medium (see above).
void qv_DynMedium_ApplyForces(QV::Lump* lump, qvDynMedium* medium, std::uint32_t mode, bool include_siblings,
                              bool include_children);
// For a body with a forced medium: puts it in that medium, runs the rules and tells the hook; false when
// the body has none (the volumes are then tested).
bool qv_DynMedium_ForcedStep(QV::Lump* lump);
