// qv_DynVolumes: trigger regions over the dynamics world. A volume tree has one root volume; every volume
// may hold child volumes and is a shape placed by a matrix (a volume without a shape holds everything).
// A body that is a member of a tree is tested on each due update of the tree, and its membership keeps
// the deepest volume of the tree that holds it; the volumes' call-backs hear when a body enters a volume,
// leaves it, or stays in it. The default medium volume tree gives bodies their medium; game code may
// make other trees (32 slots in all).
//
// The update of one membership, from a start volume V, fresh (starting afresh) or upward (from the
// body's current volume):
//   outside V  fresh: the result is outside. Upward: V is left (leave 0, the volume-left event) and the
//              test goes on at V's parent, upward;
//   inside V   V becomes current; its children are tried in list order, fresh, until one holds the body
//              (a child without flag 0x1 gets V a leave with argument 1); fresh, V then hears enter
//              (argument 1 when such a child holds the body) and the volume-entered event is raised;
//              upward, V hears stay when no child holds the body.
// So a membership ends at the deepest volume that holds the body, and fresh enters run deepest first.
//
// Call-backs may remove memberships, volumes or whole trees while an update walks: the next link is
// taken before each call, and what a call-back frees during a walk is only marked, and freed when the
// outermost walk ends.
//
// Threads: the thread that runs the mechanics step; the link pool takes its own lock.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

namespace QV {
class Lump;
}
struct qvShape;
struct qvDynVolume;
struct qvDynVolumeTree;
struct qvDynVolumeLink;

// enter and leave: (lump, volume, argument); stay: (lump, volume).
using qvDynVolumeCallBack = void (*)(QV::Lump* lump, qvDynVolume* volume, int argument);
using qvDynVolumeStayCallBack = void (*)(QV::Lump* lump, qvDynVolume* volume);
// A visit of a volume walk: a non-zero answer stops the walk and is returned.
using qvDynVolumeVisit = int (*)(qvDynVolume* volume, void* user);

// Volume flags.
inline constexpr std::uint32_t kQvVolumeNoParentLeave = 0x1;   // entering it from its parent: the parent
                                                               // does not hear a leave
inline constexpr std::uint32_t kQvVolumeTreeRoot = 0x2;        // the tree's own unbounded root
inline constexpr std::uint32_t kQvVolumeKeepPositions = 0x4;   // members' positions in its frame are kept
inline constexpr std::uint32_t kQvVolumeNamedValue = 0x8;      // the user value is a name
inline constexpr std::uint32_t kQvVolumeBorrowedMemory = 0x10000;  // freed with its tree or parent block

inline constexpr int kQvVolumeTrees = 32;
inline constexpr int kQvVolumeErrNotMember = 239;
inline constexpr int kQvVolumeErrPool = 101;

// Membership test kinds: the body's origin, its centre of mass, its forms against the volume's shape,
// the two shapes.
inline constexpr int kQvVolumeTestOrigin = 0;
inline constexpr int kQvVolumeTestCentreOfMass = 1;
inline constexpr int kQvVolumeTestForms = 2;
inline constexpr int kQvVolumeTestShapes = 3;

// The pending lists on which a body's volume-entered and volume-left events run.
inline constexpr int kQvVolumeEnteredList = 20;
inline constexpr int kQvVolumeLeftList = 21;

struct qvDynVolume {
    qvShape* shape;                 // one reference, or null
    qvM34 placement;
    std::uint32_t flags;
    qvDynVolumeCallBack enter;
    qvDynVolumeCallBack leave;
    qvDynVolumeStayCallBack stay;
    std::uint16_t label;
    void* owner;                    // the volume's user's record (a medium)
    std::uint32_t userValue;
    const char* userName;           // with kQvVolumeNamedValue
    qvDynVolumeTree* tree;
    bool unplaced;                  // the identity stands for the placement
    bool dead;                      // destroyed during a walk: freed when the walk ends
    qvDynVolume* nextSibling;
    qvDynVolume** backLink;
    qvDynVolume* firstChild;
    qvDynVolume* parent;
};

struct qvDynVolumeLink {
    qvDynVolume* current;
    qvDynVolumeTree* tree;
    QV::Lump* lump;
    std::int32_t kind;
    qvV3 position;                  // in the current volume's frame (kQvVolumeKeepPositions), else zero
    qvDynVolumeLink* treeNext;
    qvDynVolumeLink** treeBack;
    qvDynVolumeLink* bodyNext;
    qvDynVolumeLink** bodyBack;
    bool dead;                      // removed during a walk
};

struct qvDynVolumeTree {
    qvDynVolume* root;
    std::int32_t slot;              // 1..32
    qvDynVolumeLink* members;
    std::uint8_t enabled;
    std::uint16_t label;
    float interval;                 // seconds; 0: every step
    float nextDue;                  // seconds; 0: due now
    qvDynVolumeCallBack enter;
    qvDynVolumeCallBack leave;
    qvDynVolumeStayCallBack stay;
    qvDynVolume ownRoot;            // the unbounded root made with the tree
};

// ---- Set-up -------------------------------------------------------------------------------------------

// Clears the slots and makes the link pool: 0, or 101 when the pool cannot be made.
int qv_DynVolume_Init();
// Frees every tree with its volumes and memberships, and the link pool.
void qv_DynVolume_Shutdown();

// ---- Trees and volumes ----------------------------------------------------------------------------------

// The first free slot's new tree, or null when all 32 are used. Without a root and with make_root set,
// the tree gets its own unbounded root volume.
qvDynVolumeTree* qv_DynVolume_CreateTree(qvDynVolume* root, bool make_root, qvDynVolumeCallBack enter,
                                         qvDynVolumeCallBack leave, qvDynVolumeStayCallBack stay,
                                         std::uint16_t label);
// A new volume; with a parent block its memory is freed with that block. A null placement: unplaced; a
// shape has its bounds derived and is held.
qvDynVolume* qv_DynVolume_CreateVolume(void* parent_block, const qvM34* placement, qvShape* shape);
void qv_DynVolume_SetTreeRoot(qvDynVolumeTree* tree, qvDynVolume* volume);
void qv_DynVolume_AddChild(qvDynVolume* parent, qvDynVolume* volume);
void qv_DynVolume_InsertAfter(qvDynVolume* volume, qvDynVolume* added);
// Out of its sibling list and its tree; memberships whose current volume it was lose it.
void qv_DynVolume_Detach(qvDynVolume* volume);
// Detaches the volume and frees it (unless its memory belongs to a parent block).
void qv_DynVolume_Destroy(qvDynVolume* volume);
int qv_DynVolume_ForEach(qvDynVolume* volume, qvDynVolumeVisit visit, void* user);
int qv_DynVolume_ForEachInTree(qvDynVolumeTree* tree, qvDynVolumeVisit visit, void* user);
qvDynVolume* qv_DynVolume_Parent(const qvDynVolume* volume);
qvDynVolume* qv_DynVolume_NextSibling(const qvDynVolume* volume);
qvDynVolume* qv_DynVolume_PreviousSibling(const qvDynVolume* volume);
qvDynVolume* qv_DynVolume_FirstChild(const qvDynVolume* volume);
const qvM34& qv_DynVolume_GetPlacement(const qvDynVolume* volume);
qvDynVolumeTree* qv_DynVolume_FirstTree();
qvDynVolumeTree* qv_DynVolume_NextTree(const qvDynVolumeTree* tree);
std::uint16_t qv_DynVolume_GetTreeLabel(const qvDynVolumeTree* tree);
void qv_DynVolume_SetTreeCallbacks(qvDynVolumeTree* tree, qvDynVolumeCallBack enter, qvDynVolumeCallBack leave,
                                   qvDynVolumeStayCallBack stay);
void qv_DynVolume_SetTreeInterval(qvDynVolumeTree* tree, float seconds);
int qv_DynVolume_CountFreeTrees();
// Frees a tree with its volumes and memberships, and its slot.
void qv_DynVolume_DestroyTree(qvDynVolumeTree* tree);

// ---- Memberships -----------------------------------------------------------------------------------------

// The body's membership of the tree with the test kind (no current volume yet); null with the engine's
// last error 101 when the link pool is exhausted. An existing membership of that tree is kept.
qvDynVolumeLink* qv_DynVolume_AddToTree(qvDynVolumeTree* tree, QV::Lump* lump, int kind);
// A test-kind-0 membership of the default medium volume tree (null without that tree).
qvDynVolumeLink* qv_DynVolume_AddToDefaultTree(QV::Lump* lump);
// Removes the membership of the tree (null: the body's first): 0, or 239 when there is none.
int qv_DynVolume_RemoveFromTree(qvDynVolumeTree* tree, QV::Lump* lump);
void qv_DynVolume_RemoveFromAllTrees(QV::Lump* lump);
bool qv_DynVolume_IsMember(const qvDynVolumeTree* tree, const QV::Lump* lump);
qvDynVolumeLink* qv_DynVolume_FindMembership(const qvDynVolumeTree* tree, const QV::Lump* lump);
qvDynVolume* qv_DynVolume_GetCurrentVolume(const qvDynVolumeTree* tree, const QV::Lump* lump);
qvDynVolumeLink* qv_DynVolume_FirstMembership(const QV::Lump* lump);
qvDynVolumeLink* qv_DynVolume_NextMembership(const qvDynVolumeLink* link);
qvDynVolume* qv_DynVolume_GetLinkVolume(const qvDynVolumeLink* link);

// ---- Updates ---------------------------------------------------------------------------------------------

// Every enabled tree that is due, in slot order (the mechanics step's volume pass).
void qv_DynVolume_UpdateAll();
// The same for the memberships of one body.
void qv_DynVolume_UpdateBody(QV::Lump* lump);

// ---- The default tree ------------------------------------------------------------------------------------

qvDynVolumeTree* qv_DynVolume_GetDefaultTree();
void qv_DynVolume_SetDefaultTree(qvDynVolumeTree* tree);
// A body of the default tree for which forced_step answers true (it has put the body in its medium
// itself: in water, say) is not tested against the volumes that step. Null: every body is tested.
void qv_DynVolume_SetDefaultTreeForcedStep(bool (*forced_step)(QV::Lump* lump));
void qv_DynVolume_DestroyDefaultTree();
void qv_DynVolume_EnableDefaultTree();

// Raises "Volume does not match dynamics" when a member link of the tree is not in its body's list.
void qv_DynVolume_CheckIntegrity(const qvDynVolumeTree* tree);
