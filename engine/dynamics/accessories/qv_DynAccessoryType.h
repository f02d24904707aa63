// qv_DynAccessoryType: accessory types, the kinds of level props (signs, barrels, fence sections) that sit
// still until something touches them and then become dynamic bodies.
//
// A type holds a template hierarchy loaded from the content (folder + "\accessory" object file, its
// "accessory.txt" description beside it), one dynamics pool entry per template lump that a "[DYNAMICS]"
// section made a body of, and the optional game objects that give the kind its behaviour ("[APP_DATA]": a
// custom accessory type, an animated-accessory delegate, an instance class). Instances are clones of the
// template filed under the pool root "Pool Objects"; the pool lends them bodies when they are touched.
//
// Types are counted: qv_DynAccessoryType_FindOrLoad adds a reference per extra user, the last Release
// deletes the type (its template, pool entries and game objects).
//
// Class names in "[APP_DATA]" come from data: only classes registered with the class factory are created.
// Threads: the loading thread and the game-update thread (one at a time).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/objects/qv_ReferenceCount.h"

namespace QV {
class Lump;
class LumpContext;
}  // namespace QV
struct qvScript;
struct qvPhysicsObject;
class qvDynAccessoryType;

inline constexpr int kQvAccessoryNotFound = 57;  // "Requested object not found"
inline constexpr int kQvAccessoryPathRoom = 512;
inline constexpr int kQvDefaultBodyPoolSize = 200;
inline constexpr int kQvNetworkInSession = 3;
inline constexpr const char* kQvPoolRootName = "Pool Objects";
// How far below the lowest point of the level bodies count as fallen out of the world.
inline constexpr float kQvWorldFloorMargin = 10.0f;

// The game's per-kind behaviour, created by class name with {parameter text, context}.
class qvDynCustomAccessoryType : public qvIClassFactoryBase {
public:
    using qvIClassFactoryBase::Initialise;
    virtual int Initialise(qvDynAccessoryType* type, const char* parameters) = 0;
    virtual void OnInstanceCreated(QV::Lump* instance, qvDynAccessoryType* type, void* data) = 0;
    virtual void OnInstanceReleased(QV::Lump* instance) = 0;
    virtual void OnNoFreeBody(QV::Lump* lump) = 0;
    // Whether instances of the kind may be jointed to the accessories they stand on or hang from when a
    // level places them (the game's track asks it of both lumps of a pair).
    virtual bool AllowsJointing(QV::Lump* lump) = 0;
    virtual void Update(void* argument) = 0;
    virtual void Reset() = 0;
    // Game code made a pooled lump of the kind physical at once (its body live now); most kinds do nothing.
    virtual void OnMadePhysical(QV::Lump* lump) { (void)lump; }
};

// The animated accessories' delegate (made by class name; qv_DynAnimatedAccessory.h).
class qvIDynAnimatedAccessoryDelegate;

// The dynamics instance an instance lump carries (its dynamicsInstance).
class qvIDynInstance : public qvIClassFactoryBase {
public:
    virtual void Bind(QV::Lump* instance, qvDynAccessoryType* type) = 0;
    // The pool lent the lump a body (OnBodyAttached, live; the answer is the instance's first step's) or
    // gave it back the body it had when a replay recorded it (OnBodyRebound). toucher: the lump whose
    // touch brought it to life (the pool's activation argument), null when none did.
    virtual bool OnBodyAttached(QV::Lump* lump, QV::Lump* toucher) { (void)lump, (void)toucher; return false; }
    virtual void OnBodyRebound(QV::Lump* lump) { (void)lump; }
    // A pose update of the lump's body between steps.
    virtual void OnPoseUpdate(QV::Lump* lump, int argument) { (void)lump, (void)argument; }
    // The lump that keeps the instance goes: an instance of its own lump deletes itself; one shared by
    // several lumps (kept by its type) stays.
    virtual void DeleteSelf() {}
    // The lump's local matrix (the render matrix is the same unless an instance says otherwise).
    virtual const qvM34* GetMatrix(QV::Lump* lump);
    virtual const qvM34* GetRenderMatrix(QV::Lump* lump) { return GetMatrix(lump); }
    // The object's box in the lump's own space (two corners): by default the box of the models of the
    // lump's hierarchy. False, with the empty box, when the hierarchy holds no model.
    virtual bool GetObjectBounds(const QV::Lump* lump, qvBox* out);
    virtual void OnActivate(QV::Lump* lump) { (void)lump; }
    virtual void OnDeactivate(QV::Lump* lump) { (void)lump; }
};

// Told when a lump of the type comes to life or goes back to its pool.
class qvIDynAccessoryActivation {
public:
    virtual ~qvIDynAccessoryActivation() = default;
    virtual void OnActivate(QV::Lump* lump, QV::Lump* argument) = 0;
    virtual void OnDeactivate(QV::Lump* lump) = 0;
};
class qvDynAccessoryActivationNull : public qvIDynAccessoryActivation {
public:
    void OnActivate(QV::Lump*, QV::Lump*) override {}
    void OnDeactivate(QV::Lump*) override {}
    static qvDynAccessoryActivationNull& Instance();
};

// What an instance is made with: a name (null: the template's) and a placement (null: where the template is).
struct qvDynAccessoryInstanceData {
    virtual ~qvDynAccessoryInstanceData() = default;
    const char* name = nullptr;
    const qvM34* placement = nullptr;
};

class qvDynAccessoryType : public QV::ReferenceCount {
public:
    qvDynAccessoryType() = default;
    ~qvDynAccessoryType() override;

    // The "[DYNAMICS]" and "[APP_DATA]" passes over the description.
    virtual void LoadScript(qvScript* script, const QV::LumpContext& context);
    // Called at the end of each "[APP_DATA]" section.
    virtual void LoadAppData(qvScript* script) { (void)script; }
    virtual int UnbindLump(QV::Lump* lump);
    virtual void OnActivate(QV::Lump* lump, QV::Lump* argument);
    virtual void OnDeactivate(QV::Lump* lump);

    // Loads the template (folder\name, "accessory" without a name; for an octree accessory a new lump named
    // after the folder) and its description: 0, or 57 (nothing listed) when there is no template or the
    // path does not fit its room.
    int LoadDescription(const char* folder, const char* name, bool octree, const QV::LumpContext& context);
    // A clone of the template under the pool root, named and placed as the data says. Null for a type
    // without a template, and for a second instance of an octree accessory (logged).
    QV::Lump* CreateInstance(const qvDynAccessoryInstanceData& data);
    QV::Lump* CreateInstanceAt(const qvM34* placement, const char* name);
    // CreateInstanceAt, then the instance brought to life at once.
    QV::Lump* CreateActiveInstance(const qvM34* placement, const char* name);
    // CreateInstanceAt, then (with a delegate) an animated accessory instance over it, bound to it.
    QV::Lump* CreateAnimatedInstance(const qvM34* placement, qvIDynAnimatedAccessoryDelegate* delegate, const char* name);
    // An unnamed instance bound to the given dynamics instance (Bind(instance, this type)).
    QV::Lump* CreateInstanceFor(const qvM34* placement, qvIDynInstance* dynamics_instance);
    // As CreateInstance, with the target lump as the instance (an octree accessory's target takes the
    // template's name and mask and receives the template as its child); then every child of the target and
    // the target itself get the jointed-matrix clean-up. False as CreateInstance gives null.
    bool CreateInstanceInto(const qvDynAccessoryInstanceData& data, QV::Lump* target);
    // Makes the holder the template (a ped's body parts): joint chains numbered, the root pool-bound with
    // one pool entry in the body pool (0: the default one) owned by this type. False when no entry is free
    // (logged; the root stays unbound).
    bool AdoptTemplate(QV::Lump* holder, int body_pool);
    // A lump below the adopted template that has a body of its own (a jointed second piece) gets its own
    // pool entry in the body pool (0: the default one), owned by this type. False when none is free.
    bool AdoptTemplateChild(QV::Lump* lump, int body_pool);
    // Every template lump with a body: local matrix := matrix x local, the body's world matrix the same.
    void PreTransformTemplate(const qvM34& matrix);
    // A template root without an attached object and with exactly one child gives way to that child.
    void CollapseTemplateRoot();
    // Pool flag 0x40000 on every entry of the type: their insertions into the level are recorded.
    int EnableInsertRecording();
    // The activate and deactivate callbacks become the engine's list keepers (qv_DynAccessory_TakeActiveList).
    void UseActiveListCallback();
    void UseInactiveListCallback();
    // Deletes the custom type and creates the named class in its place (false: none now).
    bool SetCustomType(const char* class_name);
    void SetActivation(qvIDynAccessoryActivation* activation);
    // ORs bits into the flags of every pool entry of the type; the number of entries.
    int AddPoolFlags(std::uint32_t bits);
    // Sets bit 0x20 of the template root's pool flags.
    void MarkTemplate();
    // Clears and releases the breakables of the template's bodies.
    void ReleaseBreakables();

    QV::Lump* templateLump = nullptr;
    qvDynAccessoryType* next = nullptr;
    qvDynCustomAccessoryType* customType = nullptr;
    std::vector<std::uint16_t> poolIndices;
    bool loaded = false;
    bool removeFromOctreeOnActivation = true;
    qvIDynAnimatedAccessoryDelegate* animatedDelegate = nullptr;
    std::string instanceClassName;
    std::string instanceParameters;
    std::string typeName;
    qvIDynAccessoryActivation* activation = &qvDynAccessoryActivationNull::Instance();
    void (*activateCallback)(QV::Lump* lump) = nullptr;
    void (*deactivateCallback)(QV::Lump* lump) = nullptr;
    bool idle = true;

private:
    QV::Lump* MakeInstance(const qvDynAccessoryInstanceData& data, QV::Lump* target);
    void PlaceInstance(QV::Lump* instance, const qvM34& placement);
    void FileInstance(QV::Lump* instance, bool placed);
    void GiveBehaviour(QV::Lump* instance, const qvDynAccessoryInstanceData& data);
    void CleanUpJointedMatrices(QV::Lump* lump);
    int BindEntry(QV::Lump* lump, int body_pool, std::uint32_t flags);
    std::uint32_t EntryFlags(const qvPhysicsObject* body) const;
    void ReadDynamicsSections(qvScript* script, const QV::LumpContext& context);
    void ReadAppData(qvScript* script, const QV::LumpContext& context);
    void BindTemplateLump(QV::Lump* lump);
    void CheckJoints();
};

// The pool root "Pool Objects" and the default body pool of 200 bodies (game start-up); 0, or the body
// pool's error (nothing kept).
int qv_DynPool_CreateRoot();
// Deletes the pool root with its instances and the default body pool.
void qv_DynPool_DestroyRoot();
QV::Lump* qv_DynPool_GetRoot();
// Every body pool reset and its remembered matrices and anchors forgotten; every lump under the pool root
// out of its octree, then the root's children (the instances) deleted. The root stays.
void qv_DynPool_ClearInstances();
// The pool root detached from its parent, every body pool reset and its remembered state forgotten.
void qv_DynPool_ResetPools();
// The pool root hung under the lump (a level's root) and the world floor set 10 units below the lowest
// point of the lump's hierarchy; a hierarchy without models leaves the floor as it was.
void qv_DynPool_AttachWithFloor(QV::Lump* lump);

qvDynAccessoryType* qv_DynAccessoryType_FindOrLoad(const char* folder, const QV::LumpContext& context);
qvDynAccessoryType* qv_DynAccessoryType_Find(const char* name);
// The owner type of the lump's pool entry, or null.
qvDynAccessoryType* qv_DynAccessoryType_OfLump(const QV::Lump* lump);
void qv_DynAccessoryTypes_UpdateAll(void* argument);
void qv_DynAccessoryTypes_ResetAll();

// The template counterpart of an instance lump: the lump of its type's template with the same pool entry
// number (depth first), or null (number 0, no owner type, no match).
QV::Lump* qv_DynPool_FindTemplateLump(const QV::Lump* lump);
// The joint kind and first joint limit of the template counterpart's body joint onto the lump's body joint.
void qv_DynPool_RestoreJointFromTemplate(QV::Lump* lump);
// Brings an instance to life: the root through qv_DynPool_ActivateWithFlags with the pool flags given (they
// are added to the root whether or not it is bound), then every pool-bound descendant that is not live yet,
// so that the pieces under an unbound root come to life too (the pool climbs a jointed chain to its root).
void qv_DynAccessory_Activate(QV::Lump* instance, std::uint16_t pool_flags = 0);
// Moves an accessory: without a placement it only comes to life (frozen unless awake); with one it goes
// back to its pool, moves there with its pool-bound descendants (up to the first one that broke its free
// joint), comes to life again and is filed again in the octree.
void qv_DynAccessory_Teleport(QV::Lump* lump, const qvM34* placement, bool awake);
// The lumps the list-keeping callbacks gathered while the switch was on; taking a list empties it.
void qv_DynAccessory_SetListKeeping(bool on);
std::vector<QV::Lump*> qv_DynAccessory_TakeActiveList();
std::vector<QV::Lump*> qv_DynAccessory_TakeInactiveList();
// Gives a pool-bound lump its network object number (the identifier its body is known by to the peers and
// in recorded states); an unbound lump keeps its own.
void qv_DynAccessory_AssignNetworkNumber(QV::Lump* lump, std::uint32_t number);
