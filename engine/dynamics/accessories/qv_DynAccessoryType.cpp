// Accessory types: loading a template and its description, pool entries for its bodies, instances under the
// pool root, the game objects named in "[APP_DATA]", and the type list.
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/accessories/qv_DynAnimatedAccessory.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/body/qv_DynBodySetup.h"
#include "engine/dynamics/creation/qv_DynCreation.h"
#include "engine/dynamics/descriptions/qv_DynSection.h"
#include "engine/dynamics/netstate/qv_DynNetQuantise.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/pool/qv_DynPoolState.h"
#include "engine/dynamics/accessories/qv_DynAccessoryState.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Pool flags of template lumps.
constexpr std::uint16_t kQvPoolTemplateMark = 0x20;

qvDynAccessoryState& Accessories() { return qv_Dynamics_AccessoryState(); }

// Depth first from the root, root first.
template <class Visit>
void QvAccessoryWalk(QV::Lump* root, const Visit& visit) {
    // The step to the next lump is taken after the visit, so a visitor may change the lump's body
    // or flags but must not delete the lump or detach it from the tree.
    for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) visit(at);
}

bool QvInSession() { return qv_Physics_NetworkSessionState() == kQvNetworkInSession; }

// The pool entry's events go to the type that owns the entry.
qvDynAccessoryType* QvOwner(const QV::Lump* lump) { return qv_DynAccessoryType_OfLump(lump); }
// The pool calls plain functions, not types, so these three forwarders look the owner up from the
// lump's entry number; an event for a lump whose entry has no owner is dropped.
void QvEntryActivated(QV::Lump* lump, QV::Lump* other) {
    if (qvDynAccessoryType* type = QvOwner(lump)) type->OnActivate(lump, other);
}
void QvEntryDeactivated(QV::Lump* lump) {
    if (qvDynAccessoryType* type = QvOwner(lump)) type->OnDeactivate(lump);
}
void QvEntryOutOfBodies(int, QV::Lump* lump) {
    qvDynAccessoryType* type = QvOwner(lump);
    if (type && type->customType) type->customType->OnNoFreeBody(lump);
}

// Sibling numbering of joint chains: each parent's children are 1, 2, 3 ... in child order.
void QvNumberSiblings(QV::Lump* root) {
    QvAccessoryWalk(root, [](QV::Lump* lump) {
        std::uint8_t n = 0;
        for (QV::Lump* child = lump->firstChild; child; child = child->nextSibling) {
            // Children without a body are counted too, so the numbers can have gaps: if the second
            // of three children has no body, the others get 1 and 3.
            ++n;
            if (child->physicsObject) child->physicsObject->siblingOrder = n;
        }
    });
}

// The lump's item in the octree above it (null when it has none or owns a tree itself).
qvOctreeItem* QvItemOf(const QV::Lump* lump) {
    if (lump->flags & QV::Lump::HAS_OCTREE) return nullptr;
    return lump->octreeItem;
}

// Files the lump in the octree above it, placed by its local matrix, with the box of the shape (the box
// of its hierarchy without one). The item keeps its own copy of the box, so it never outlives the shape's.
void QvFileInOctree(QV::Lump* lump, const qvShape* shape) {
    qv_Lump_AddToOctree(lump, nullptr, &lump->localMatrix);
    qvOctreeItem* item = QvItemOf(lump);
    if (!item || !item->tree) return;
    if (shape && item->ownedBounds) *item->ownedBounds = shape->bounds;
    qv_OctreeItem_Refile(item);
}

// The clean-up of one lump whose template counterpart's body has a joint (see CleanUpJointedMatrices).
void QvCleanUpJointedMatrix(QV::Lump* lump) {
    const QV::Lump* counterpart = qv_DynPool_FindTemplateLump(lump);
    // The joint is read from the template's body because the instance may be at rest without a
    // body of its own.
    const qvPhysicsObject* body = counterpart ? counterpart->physicsObject : nullptr;
    if (!body || !body->joint) return;
    // The template's joint stays rigid after an instance breaks, so the lump's own flags have to
    // tell whether this one is still held by its parent.
    const bool rigid = body->joint->type == kQvJointRigid && !(lump->poolFlags & kQvLumpBrokenFree);
    qv_Lump_QuantiseMatrix(lump, rigid);
}

// The list-keeping callbacks (UseActiveListCallback, UseInactiveListCallback).
void QvKeepActivated(QV::Lump* lump) {
    qvDynAccessoryState& m = Accessories();
    if (m.keepLists) m.activated.push_back(lump);
}
void QvKeepDeactivated(QV::Lump* lump) {
    qvDynAccessoryState& m = Accessories();
    if (m.keepLists) m.deactivated.push_back(lump);
}

// A class line and its parameter lines (joined by "\n"); an entry at the first line gives an empty name.
void QvReadClassAndParameters(qvScript* script, std::string* name, std::string* parameters) {
    name->clear();
    parameters->clear();
    qv_Scripting_SkipWhitespace(script, false);
    if (const char* line = qv_Scripting_ReadValueLine(script)) {
        *name = line;
        qv_Scripting_ReadText(script, *parameters);
    }
}

template <class T>
T* QvCreateNamed(const std::string& name, const std::string& parameters, const QV::LumpContext& context) {
    // The block is a local that borrows the text and the context, so an object must copy what it
    // wants to keep past its construction. An empty name gives null without asking the factory.
    qvDynCreationParameters block{parameters.c_str(), const_cast<QV::LumpContext*>(&context)};
    T* object = nullptr;
    if (name.empty() || !QV::ClassFactory::Create<T>(name, &block, object)) return nullptr;
    return object;
}

}  // namespace

// ---- Activation ---------------------------------------------------------------------------------------------

qvDynAccessoryActivationNull& qvDynAccessoryActivationNull::Instance() {
    static qvDynAccessoryActivationNull instance;
    return instance;
}

// ---- Life ---------------------------------------------------------------------------------------------------

qvDynAccessoryType::~qvDynAccessoryType() {
    qvDynAccessoryState& m = Accessories();
    // A type whose load failed has no template and was not linked, so there is nothing to unlink.
    // One that got its template through AdoptTemplate is not put in the list either: the walk then
    // ends without a match.
    if (templateLump) {
        for (qvDynAccessoryType** link = &m.first; *link; link = &(*link)->next) {
            if (*link == this) {
                *link = next;
                break;
            }
        }
    }
    delete customType;
    // Template bodies are the template's own, not lent by the pool: they go before the lumps leave their
    // entries.
    if (templateLump) {
        QvAccessoryWalk(templateLump, [](QV::Lump* lump) {
            if (lump->physicsObject) qv_Lump_DestroyPhysics(lump, true);
        });
    }
    for (const std::uint16_t entry : poolIndices) {
        if (entry == 0 || entry > kQvPoolEntries) continue;
        if (templateLump) {
            // Each entry is cut from the template lumps that carry it before the entry itself is
            // removed, so no template lump is left bound to a number the pool may give out again.
            QvAccessoryWalk(templateLump, [entry](QV::Lump* lump) {
                if (lump->poolIndex == entry) qv_DynPool_UnbindFromEntry(lump, entry);
            });
        }
        qv_DynPool_RemoveEntry(entry);
        // The slot is cleared only if it still names this type; otherwise another owner's events
        // would stop arriving.
        if (m.owners[entry] == this) m.owners[entry] = nullptr;
    }
    delete templateLump;
    delete animatedDelegate;
}

int qvDynAccessoryType::LoadDescription(const char* folder, const char* name, bool octree,
                                        const QV::LumpContext& context) {
    if (!folder) return kQvAccessoryNotFound;
    const char* file = name ? name : "accessory";
    char path[kQvAccessoryPathRoom];
    // A path that does not fit is refused: opened cut short it would name another file.
    const int length = std::snprintf(path, sizeof path, "%s\\%s", folder, file);
    // The length leaves out the terminator, and both files add four characters to the path, so
    // length + 4 has to stay below the room.
    if (length < 0 || length + 4 >= kQvAccessoryPathRoom) {
        qv_Log("Accessory path too long: %s\n", folder);
        return kQvAccessoryNotFound;
    }
    const std::string description = std::string(path) + ".txt";
    qvScript* script = qv_Scripting_Open(description.c_str());
    QV::Lump* root = nullptr;
    if (octree) {
        // An octree template is a new lump named after the last part of the folder without its
        // extension: levels\barn\door.v2.oct gives door.v2.
        std::string base = folder;
        const std::size_t slash = base.find_last_of("\\/");
        if (slash != std::string::npos) base.erase(0, slash + 1);
        const std::size_t dot = base.rfind('.');
        if (dot != std::string::npos) base.erase(dot);
        root = new QV::Lump(base.c_str());
    } else {
        // The template is the folder's object file.
        root = QV::Lump::LoadFromFile((std::string(path) + ".CNT").c_str(), context);
    }
    if (!root) {
        qv_Scripting_Close(script);
        return kQvAccessoryNotFound;
    }
    // The template has to be in place before the script is read, as the sections attach bodies to
    // its lumps. Past this point the load reports success: a missing description just leaves a
    // type without bodies or behaviour from a script.
    templateLump = root;
    qvDynAccessoryState& m = Accessories();
    next = m.first;
    m.first = this;
    typeName = folder;
    if (script) {
        LoadScript(script, context);
        qv_Scripting_Close(script);
    }
    loaded = true;
    return 0;
}

// ---- The description ----------------------------------------------------------------------------------------

void qvDynAccessoryType::LoadScript(qvScript* script, const QV::LumpContext& context) {
    // The order matters: the dynamics sections give the lumps their bodies, the custom type is
    // then initialised on a bound template, and both the numbering and the joint check need the
    // bodies of all sections.
    ReadDynamicsSections(script, context);
    ReadAppData(script, context);
    QvNumberSiblings(templateLump);
    CheckJoints();
}

void qvDynAccessoryType::ReadDynamicsSections(qvScript* script, const QV::LumpContext& context) {
    qv_Scripting_Rewind(script);
    char header[32];
    while (qv_Scripting_NextSection(script, header, sizeof header)) {
        if (strcasecmp(header, "[DYNAMICS]") != 0) continue;
        QV::Lump* lump = qv_DynIO_ReadDynamicsSection(script, templateLump, const_cast<QV::LumpContext*>(&context));
        if (lump) BindTemplateLump(lump);
    }
}

std::uint32_t qvDynAccessoryType::EntryFlags(const qvPhysicsObject* body) const {
    std::uint32_t flags = kQvPoolEntryFlags;
    // A session records the entry's bodies, except a fixed body that cannot break.
    const bool never_breaks = (body->stateFlags & kQvStateFixed) == kQvStateFixed && !body->breakable;
    if (QvInSession() && !never_breaks) flags |= kQvPhysRecordState;
    return flags;
}

// A pool entry for the lump in the body pool, bound and owned by this type: the entry, or 0 when none is
// free (logged; the lump stays unbound and slot 0 of the owner table is never written).
int qvDynAccessoryType::BindEntry(QV::Lump* lump, int body_pool, std::uint32_t flags) {
    qvDynAccessoryState& m = Accessories();
    const int entry = qv_DynPool_CreateEntry(lump, body_pool, flags);
    // The pool's answer is checked at both ends because it becomes an index into the owner table,
    // whose slots run from 0 to 2048.
    if (entry <= 0 || entry > kQvPoolEntries) {
        qv_Log("Accessory %s: no pool entry for %s\n", typeName.c_str(), lump->name ? lump->name : "");
        return 0;
    }
    if (qvDynPoolEntry* record = qv_DynPool_GetEntry(entry)) {
        record->activated = QvEntryActivated;
        record->deactivated = QvEntryDeactivated;
        record->outOfBodies = QvEntryOutOfBodies;
    }
    qv_DynPool_BindLump(lump, entry);
    // Both records are needed: the type's list tells the destructor which entries to give back,
    // and the owner table leads from a lump's event back to the type.
    poolIndices.push_back(static_cast<std::uint16_t>(entry));
    m.owners[static_cast<std::size_t>(entry)] = this;
    return entry;
}

void qvDynAccessoryType::BindTemplateLump(QV::Lump* lump) {
    QV_ASSERT_MSG(lump, "BindTemplateLump needs its lump");
    qvPhysicsObject* body = lump->physicsObject;
    if (!body) return;
    lump->poolFlags |= kQvPoolStatic;
    const std::uint32_t flags = EntryFlags(body);
    if (body->joint && body->joint->type != 0 && lump->parent) {
        lump->parent->poolFlags |= kQvPoolWithChildren;
        const bool in_session = QvInSession();
        // In a session a jointed lump pulls the entries above it into the recording, even that of
        // a fixed parent which EntryFlags left out. For a door jointed to a frame that hangs on a
        // wall, the walk goes frame, then wall. It stops early at an entry that already records,
        // or at a lump without a body or an entry.
        for (QV::Lump* up = lump->parent; up && up->physicsObject && up->poolIndex; up = up->parent) {
            qvDynPoolEntry* entry = qv_DynPool_GetEntry(up->poolIndex);
            if (!entry || (entry->flags & kQvPhysRecordState)) break;
            if (in_session) entry->flags |= kQvPhysRecordState;
        }
    }
    lump->MakeWorldAbsolute();
    // Bodies that are part of the world get no entry here, so qv_DynAccessoryType_OfLump has no
    // number to find this type by.
    if (!(body->stateFlags2 & kQvState2PartOfWorld)) BindEntry(lump, qv_Dynamics_PoolState().defaultBodyPool, flags);
    // The template body holds no contacts or world place of its own.
    if (body->world) qv_Physics_RemoveFromWorld(lump, ~0u);
}

void qvDynAccessoryType::ReadAppData(qvScript* script, const QV::LumpContext& context) {
    qv_Scripting_Rewind(script);
    char header[32];
    while (qv_Scripting_NextSection(script, header, sizeof header)) {
        if (strcasecmp(header, "[APP_DATA]") != 0) continue;
        // Each tag is looked for from the start of the section, so the tags may come in any order.
        // LoadAppData begins there too, and the position is put back once more before the next
        // section is sought.
        const std::int32_t start = qv_Scripting_GetPosition(script);
        std::string name, parameters;
        if (qv_Scripting_FindToken(script, "<CustomAccessoryType>", "[}")) {
            QvReadClassAndParameters(script, &name, &parameters);
            // A later section's object takes the place of an earlier one, which is deleted.
            delete customType;
            customType = QvCreateNamed<qvDynCustomAccessoryType>(name, parameters, context);
            // The member already holds the result, null included, so a failed creation leaves the
            // type without a custom type rather than with a pointer to the deleted one.
            if (customType) {
                customType->Initialise(this, parameters.c_str());
            } else {
                qv_Log("Could not create custom accessory type %s for %s\n", name.c_str(),
                       script->name ? script->name : typeName.c_str());
            }
        }
        qv_Scripting_SetPosition(script, start);
        if (qv_Scripting_FindToken(script, "<AnimatedAccessoryDelegate>", "[}")) {
            QvReadClassAndParameters(script, &name, &parameters);
            delete animatedDelegate;
            animatedDelegate = QvCreateNamed<qvIDynAnimatedAccessoryDelegate>(name, parameters, context);
        }
        qv_Scripting_SetPosition(script, start);
        if (qv_Scripting_FindToken(script, "<AccessoryInstance>", "[}")) {
            QvReadClassAndParameters(script, &instanceClassName, &instanceParameters);
        }
        qv_Scripting_SetPosition(script, start);
        LoadAppData(script);
        qv_Scripting_SetPosition(script, start);
    }
}

void qvDynAccessoryType::CheckJoints() {
    if (!templateLump) return;
    QvAccessoryWalk(templateLump, [this](QV::Lump* lump) {
        qvPhysicsObject* body = lump->physicsObject;
        if (!body || !body->joint) return;
        // A joint needs a body on the parent lump to hold on to. One without it is turned into no
        // joint, with type 0 and no limits, while the joint record itself stays with the body.
        if (lump->parent && lump->parent->physicsObject) return;
        qvPhysicsJoint* joint = body->joint;
        if (joint->type == 0 && !joint->limits) return;
        joint->type = 0;
        // Each limit is taken off the list before it is freed, so the joint does not point at
        // freed memory at any step.
        while (qvPhysicsJointLimit* limit = joint->limits) {
            joint->limits = limit->next;
            limit->next = nullptr;
            qv_Joint_FreeLimit(limit);
        }
        qv_Log("Acessory %s has invalid joint!\n", typeName.c_str());
    });
}

int qvDynAccessoryType::UnbindLump(QV::Lump* lump) {
    if (lump && lump->poolIndex) qv_DynPool_UnbindFromEntry(lump, lump->poolIndex);
    return 0;
}

// ---- Activation -------------------------------------------------------------------------------------------

void qvDynAccessoryType::OnActivate(QV::Lump* lump, QV::Lump* argument) {
    // The idle flag belongs to the type, not to the lump, so the callback marks the change from
    // idle to busy: if two lumps wake in a row, the first one alone is handed over.
    if (activateCallback && idle) {
        activateCallback(lump);
        idle = false;
    }
    // The instance hears of its body before it hears of the activation, so its OnActivate can use
    // the body. If the lump has no body, the first call is skipped and OnActivate still comes.
    if (auto* instance = static_cast<qvIDynInstance*>(lump->dynamicsInstance)) {
        // The lump has its body now: a replay gives back the one it recorded, live play lends a new one.
        if (lump->physicsObject) {
            if (qv_AR_IsPlayingBack()) {
                instance->OnBodyRebound(lump);
            } else {
                instance->OnBodyAttached(lump, argument);
            }
        }
        instance->OnActivate(lump);
    }
    // A live body answers for itself: its static stand-in leaves the octree.
    if (removeFromOctreeOnActivation) {
        if (qvOctreeItem* item = QvItemOf(lump)) qv_OctreeItem_Remove(item);
    }
    activation->OnActivate(lump, argument);
}

void qvDynAccessoryType::OnDeactivate(QV::Lump* lump) {
    activation->OnDeactivate(lump);
    if (deactivateCallback && !idle) {
        deactivateCallback(lump);
        idle = true;
    }
    if (auto* instance = static_cast<qvIDynInstance*>(lump->dynamicsInstance)) instance->OnDeactivate(lump);
    // Back at rest it is static again, unless it went out of the world.
    if (!(lump->poolFlags & kQvLumpOutOfWorld)) {
        qvOctreeItem* item = QvItemOf(lump);
        if (item && item->tree) qv_OctreeItem_Refile(item);
    }
}

void qvDynAccessoryType::SetActivation(qvIDynAccessoryActivation* given) {
    // Null selects the shared null object, so OnActivate and OnDeactivate can call the handler
    // without a test.
    activation = given ? given : &qvDynAccessoryActivationNull::Instance();
}

bool qvDynAccessoryType::SetCustomType(const char* class_name) {
    // The old object goes before the new one is tried, so a false result means the type now has no
    // custom type at all; it does not keep the former one.
    delete customType;
    customType = nullptr;
    const QV::LumpContext context;
    customType = QvCreateNamed<qvDynCustomAccessoryType>(class_name ? class_name : "", "", context);
    if (customType) customType->Initialise(this, "");
    return customType != nullptr;
}

int qvDynAccessoryType::EnableInsertRecording() { return AddPoolFlags(kQvPoolEntryRecorded); }

void qvDynAccessoryType::UseActiveListCallback() { activateCallback = QvKeepActivated; }

void qvDynAccessoryType::UseInactiveListCallback() { deactivateCallback = QvKeepDeactivated; }

int qvDynAccessoryType::AddPoolFlags(std::uint32_t bits) {
    // This reaches the entries bound so far; one bound later starts from EntryFlags without these
    // bits. The returned count is the length of the entry list, including numbers whose record was
    // not found.
    for (const std::uint16_t entry : poolIndices) {
        if (qvDynPoolEntry* record = entry ? qv_DynPool_GetEntry(entry) : nullptr) record->flags |= bits;
    }
    return static_cast<int>(poolIndices.size());
}

void qvDynAccessoryType::MarkTemplate() {
    if (templateLump) templateLump->poolFlags |= kQvPoolTemplateMark;
}

void qvDynAccessoryType::ReleaseBreakables() {
    if (!templateLump) return;
    QvAccessoryWalk(templateLump, [](QV::Lump* lump) {
        qvPhysicsObject* body = lump->physicsObject;
        if (!body || !body->breakable) return;
        qvIDynBreakableObject* breakable = body->breakable;
        // The body lets go of the breakable before Release, which may free it, so a later reset of
        // the template does not reach a released object.
        body->breakable = nullptr;
        breakable->Release();
    });
}

// ---- Instances ----------------------------------------------------------------------------------------------

QV::Lump* qvDynAccessoryType::MakeInstance(const qvDynAccessoryInstanceData& data, QV::Lump* target) {
    if (!templateLump) return nullptr;
    QV::Lump* instance = target;
    if (templateLump->flags & QV::Lump::HAS_OCTREE) {
        // An octree accessory has one instance: its template becomes the instance's child. Level data can
        // ask for a second one; that is refused, not fatal.
        if (templateLump->parent) {
            qv_Log("Can't duplicate octree accessories yet: %s\n", typeName.c_str());
            return nullptr;
        }
        if (instance) {
            instance->SetName(templateLump->name);
        } else {
            instance = new QV::Lump(templateLump->name);
        }
        instance->queryMask = templateLump->queryMask;
        // This gives the template a parent, which is what the test above looks for when a second
        // instance is asked for.
        instance->AppendChild(templateLump);
    } else if (instance) {
        // The target becomes the clone: the template's record and a copy of its subtree.
        instance->CopyFrom(*templateLump);
        if (templateLump->owner) instance->owner = templateLump->owner;
    } else {
        instance = QV::Lump::CloneConstruct(*templateLump);
        if (!instance) return nullptr;
        if (templateLump->owner) instance->owner = templateLump->owner;
    }
    if (data.name) instance->SetName(data.name);
    // A target stays where its owner hung it. A new instance goes under the pool root, which
    // qv_DynPool_ClearInstances later empties; without a root it is returned with no parent.
    if (!target) {
        if (QV::Lump* root = qv_Dynamics_PoolState().root) root->AppendChild(instance);
    }
    if (data.placement) PlaceInstance(instance, *data.placement);
    FileInstance(instance, data.placement != nullptr);
    GiveBehaviour(instance, data);
    return instance;
}

void qvDynAccessoryType::PlaceInstance(QV::Lump* instance, const qvM34& placement) {
    QV_ASSERT_MSG(instance, "PlaceInstance needs its instance");
    // The delta undoes the old root placement and applies the new one, so it must be worked out
    // before SetMatrix. With plain shifts, a root moved from x = 10 to x = 25 has a delta of 15,
    // and a world-absolute descendant at 12 goes to 27.
    qvM34 inverse;
    qv_M34_Invert(&inverse, instance->localMatrix);
    qvM34 delta;
    qv_M34_Mul(&delta, inverse, placement);
    instance->SetMatrix(placement);
    instance->flags |= QV::Lump::WORLD_ABSOLUTE;
    // World-absolute descendants keep their place relative to the root.
    for (QV::Lump* at = instance->firstChild; at; at = at->NextInSubtree(instance)) {
        // Other descendants hold matrices relative to their parent and follow by themselves;
        // moving them here would shift them twice.
        if (!(at->flags & QV::Lump::WORLD_ABSOLUTE)) continue;
        qvM34 moved;
        qv_M34_Mul(&moved, at->localMatrix, delta);
        at->SetMatrix(moved);
    }
}

// The static stand-ins of the instance in the level octree: with a placement every pool-bound descendant
// (by its pool entry's shape), and the root when the template root is pool-bound (by the template body's
// shape).
void qvDynAccessoryType::FileInstance(QV::Lump* instance, bool placed) {
    if (placed) {
        for (QV::Lump* at = instance->firstChild; at; at = at->NextInSubtree(instance)) {
            if (at->poolFlags & kQvPoolStatic) QvFileInOctree(at, qv_DynPool_GetShape(at->poolIndex));
        }
    }
    if (templateLump->poolFlags & kQvPoolStatic) {
        const qvPhysicsObject* body = templateLump->physicsObject;
        QvFileInOctree(instance, body ? body->shape : nullptr);
    }
}

void qvDynAccessoryType::GiveBehaviour(QV::Lump* instance, const qvDynAccessoryInstanceData& data) {
    // One behaviour at most is chosen here, in the order custom type, animation delegate, instance
    // class. A custom type shuts out the other two even if its OnInstanceCreated attaches nothing
    // to the lump.
    if (customType) {
        customType->OnInstanceCreated(instance, this, const_cast<qvDynAccessoryInstanceData*>(&data));
    } else if (animatedDelegate) {
        new qvDynAnimatedAccessoryInstance(this, instance, animatedDelegate);  // kept by the lump
    } else if (!instanceClassName.empty()) {
        const QV::LumpContext context;
        if (auto* object = QvCreateNamed<qvIDynInstance>(instanceClassName, instanceParameters, context)) {
            instance->dynamicsInstance = object;
            object->Bind(instance, this);
        }
    }
}

// A jointed lump's matrix made rigid again and brought to the values the network carries, children before
// parents: rows re-orthonormalised and sent through the packed transform; a rigidly jointed lump that has
// not broken free is done relative to its parent.
void qvDynAccessoryType::CleanUpJointedMatrices(QV::Lump* lump) {
    QV_ASSERT_MSG(lump, "CleanUpJointedMatrices needs its lump");
    for (QV::Lump* child = lump->firstChild; child; child = child->nextSibling) CleanUpJointedMatrices(child);
    QvCleanUpJointedMatrix(lump);
}

QV::Lump* qvDynAccessoryType::CreateInstance(const qvDynAccessoryInstanceData& data) {
    QV::Lump* instance = MakeInstance(data, nullptr);
    // The clean-up comes after placing, so the quantised values are those of the final position;
    // placing afterwards would undo it.
    if (instance) CleanUpJointedMatrices(instance);
    return instance;
}

QV::Lump* qvDynAccessoryType::CreateInstanceAt(const qvM34* placement, const char* name) {
    qvDynAccessoryInstanceData data;
    data.placement = placement;
    data.name = name;
    return CreateInstance(data);
}

QV::Lump* qvDynAccessoryType::CreateActiveInstance(const qvM34* placement, const char* name) {
    QV::Lump* instance = CreateInstanceAt(placement, name);
    if (instance) qv_DynAccessory_Activate(instance, 0);
    return instance;
}

QV::Lump* qvDynAccessoryType::CreateAnimatedInstance(const qvM34* placement, qvIDynAnimatedAccessoryDelegate* delegate,
                                                     const char* name) {
    QV::Lump* instance = CreateInstanceAt(placement, name);
    // With a null delegate the instance keeps the behaviour GiveBehaviour gave it. Otherwise the
    // former object is deleted first, while the lump still refers to it, and the new one then
    // takes its place.
    if (instance && delegate) {
        // The given motion replaces the one the description named.
        if (auto* previous = static_cast<qvIDynInstance*>(instance->dynamicsInstance)) previous->DeleteSelf();
        new qvDynAnimatedAccessoryInstance(this, instance, delegate);  // kept by the lump
    }
    return instance;
}

QV::Lump* qvDynAccessoryType::CreateInstanceFor(const qvM34* placement, qvIDynInstance* dynamics_instance) {
    QV::Lump* instance = CreateInstanceAt(placement, nullptr);
    if (instance && dynamics_instance) dynamics_instance->Bind(instance, this);
    return instance;
}

bool qvDynAccessoryType::CreateInstanceInto(const qvDynAccessoryInstanceData& data, QV::Lump* target) {
    // A false result leaves the target as it was: MakeInstance refuses a missing template or a
    // used octree template before it touches the target.
    if (!target || !MakeInstance(data, target)) return false;
    CleanUpJointedMatrices(target);
    return true;
}

// ---- Template helpers ---------------------------------------------------------------------------------------

bool qvDynAccessoryType::AdoptTemplate(QV::Lump* holder, int body_pool) {
    if (!holder) return false;
    // The type owns the holder from here on, even if no entry is free and the result is false: the
    // destructor deletes it. The type does not join the list here, so qv_DynAccessoryType_Find
    // does not see it.
    templateLump = holder;
    QvNumberSiblings(holder);
    holder->poolFlags |= kQvPoolStatic;
    qvPhysicsObject* body = holder->physicsObject;
    const std::uint32_t flags = body ? EntryFlags(body) : kQvPoolEntryFlags;
    if (body && body->joint && body->joint->type != 0 && holder->parent) holder->parent->poolFlags |= kQvPoolWithChildren;
    const int pool = body_pool != 0 ? body_pool : qv_Dynamics_PoolState().defaultBodyPool;
    return BindEntry(holder, pool, flags) != 0;
}

bool qvDynAccessoryType::AdoptTemplateChild(QV::Lump* lump, int body_pool) {
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    // The lump is not attached here: it has to hang below the adopted template already, or
    // qv_DynPool_FindTemplateLump and the destructor's walks do not come across it.
    if (!body) return false;
    lump->poolFlags |= kQvPoolStatic;
    if (body->joint && body->joint->type != 0 && lump->parent) lump->parent->poolFlags |= kQvPoolWithChildren;
    const int pool = body_pool != 0 ? body_pool : qv_Dynamics_PoolState().defaultBodyPool;
    return BindEntry(lump, pool, EntryFlags(body)) != 0;
}

void qvDynAccessoryType::PreTransformTemplate(const qvM34& matrix) {
    if (!templateLump) return;
    QvAccessoryWalk(templateLump, [&matrix](QV::Lump* lump) {
        qvPhysicsObject* body = lump->physicsObject;
        if (!body) return;
        qvM34 moved;
        // The matrix is the left factor and so acts before the lump's own placement, while
        // PlaceInstance puts its delta on the right, after it. The body's world matrix gets the
        // same result so that the two agree.
        qv_M34_Mul(&moved, matrix, lump->localMatrix);
        lump->SetMatrix(moved);
        body->worldMatrix = moved;
    });
}

void qvDynAccessoryType::CollapseTemplateRoot() {
    QV::Lump* root = templateLump;
    // The root is dropped only if it carries no object and has exactly one child; with two
    // children there would be no single lump to take its place.
    if (!root || root->object || !root->firstChild || root->firstChild->nextSibling) return;
    QV::Lump* child = root->firstChild;
    child->Detach();
    templateLump = child;
    delete root;
}

// ---- The list and the pool root -----------------------------------------------------------------------------

int qv_DynPool_CreateRoot() {
    qvDynAccessoryState& m = Accessories();
    qvDynPoolState& pools = qv_Dynamics_PoolState();
    if (pools.root) return 0;
    QV::Lump* body = qv_Lump_CreateEmptyBody();
    const int pool = qv_DynPool_CreateBodyPool(body, kQvDefaultBodyPoolSize, 0, 0);
    // Nothing has been written to the shared record yet, so a failure frees the body and leaves
    // the state as before, ready for another try.
    if (pool <= 0 || pool > 50) {
        qv_Lump_DestroyPhysics(body, true);
        delete body;
        return pool;
    }
    m.bodyTemplate = body;
    pools.defaultBodyPool = pool;
    pools.root = new QV::Lump(kQvPoolRootName);
    return 0;
}

void qv_DynPool_DestroyRoot() {
    qvDynAccessoryState& m = Accessories();
    qvDynPoolState& pools = qv_Dynamics_PoolState();
    if (pools.root) {
        QV::Lump* root = pools.root;
        // The shared pointer is cleared before the delete, so code that runs while the instances
        // go finds no root to add to.
        pools.root = nullptr;
        root->Detach();
        delete root;
    }
    // The body pool is released while the template body it was made from still exists; the body
    // goes after it.
    if (pools.defaultBodyPool) qv_DynPool_ReleaseBodyPool(pools.defaultBodyPool);
    pools.defaultBodyPool = 0;
    if (QV::Lump* body = m.bodyTemplate) {
        m.bodyTemplate = nullptr;
        qv_Lump_DestroyPhysics(body, true);
        delete body;
    }
}

QV::Lump* qv_DynPool_GetRoot() { return qv_Dynamics_PoolState().root; }

void qv_DynPool_ClearInstances() {
    qv_DynPool_ResetAll();
    QV::Lump* root = qv_Dynamics_PoolState().root;
    if (!root) return;
    // Out of the level's octree first: the octree must not hold items of lumps about to go.
    for (QV::Lump* at = root->firstChild; at; at = at->NextInSubtree(root)) {
        if (qvOctreeItem* item = QvItemOf(at); item && item->tree) qv_OctreeItem_Remove(item);
    }
    // The first child is taken anew on each turn because detaching changes the list. The root
    // itself stays, so new instances can follow at once.
    while (QV::Lump* child = root->firstChild) {
        child->Detach();
        delete child;
    }
}

void qv_DynPool_ResetPools() {
    // The root is taken off the level with its instances still below it;
    // qv_DynPool_AttachWithFloor hangs it up again.
    if (QV::Lump* root = qv_Dynamics_PoolState().root) root->Detach();
    qv_DynPool_ResetAll();
}

void qv_DynPool_AttachWithFloor(QV::Lump* lump) {
    if (!lump) return;
    if (QV::Lump* root = qv_Dynamics_PoolState().root; root && root->parent != lump) {
        root->Detach();
        lump->AppendChild(root);
    }
    // A level without models gives no floor: an empty box would put the floor above everything and every
    // body would count as fallen out of the world, so the floor stays as it was.
    qvBox bounds;
    if (QV::Lump::GetHierarchyBounds(lump, &bounds, nullptr) != 0 || bounds.min.y > bounds.max.y) return;
    // Y points up here: a level whose lowest point is y = -20 gets its floor the margin below -20,
    // so bodies resting at the bottom do not count as fallen out.
    qv_DynPool_SetWorldFloor(bounds.min.y - kQvWorldFloorMargin);
}

qvDynAccessoryType* qv_DynAccessoryType_Find(const char* name) {
    if (!name) return nullptr;
    for (qvDynAccessoryType* type = Accessories().first; type; type = type->next) {
        if (type->typeName == name) return type;
    }
    return nullptr;
}

qvDynAccessoryType* qv_DynAccessoryType_FindOrLoad(const char* folder, const QV::LumpContext& context) {
    if (qvDynAccessoryType* found = qv_DynAccessoryType_Find(folder)) {
        found->AddRef();
        return found;
    }
    auto* type = new qvDynAccessoryType();
    if (type->LoadDescription(folder, nullptr, false, context) != 0) {
        // A failed load has neither linked the type nor set a template, so the destructor finds
        // nothing to undo in the shared record.
        delete type;
        return nullptr;
    }
    return type;
}

qvDynAccessoryType* qv_DynAccessoryType_OfLump(const QV::Lump* lump) {
    if (!lump || lump->poolIndex == 0 || lump->poolIndex > kQvPoolEntries) return nullptr;
    return Accessories().owners[lump->poolIndex];
}

void qv_DynAccessoryTypes_UpdateAll(void* argument) {
    for (qvDynAccessoryType* type = Accessories().first; type; type = type->next) {
        // The next link is read after the call, so an Update must not delete the type it runs for.
        // Types loaded during the walk go to the head of the list and wait for the next round.
        if (type->customType) type->customType->Update(argument);
    }
}

void qv_DynAccessoryTypes_ResetAll() {
    for (qvDynAccessoryType* type = Accessories().first; type; type = type->next) {
        if (type->customType) type->customType->Reset();
        if (!type->templateLump) continue;
        QvAccessoryWalk(type->templateLump, [](QV::Lump* lump) {
            if (lump->physicsObject && lump->physicsObject->breakable) lump->physicsObject->breakable->Reset();
        });
    }
}

QV::Lump* qv_DynPool_FindTemplateLump(const QV::Lump* lump) {
    QV_ASSERT_MSG(lump, "qv_DynPool_FindTemplateLump needs its lump");
    const qvDynAccessoryType* type = qv_DynAccessoryType_OfLump(lump);
    if (!type || !type->templateLump) return nullptr;
    const std::uint16_t entry = lump->poolIndex;
    QV::Lump* root = type->templateLump;
    for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) {
        // Clones carry the entry number of the lump they were copied from, so a lump with entry 37
        // matches the template lump with 37. The template root takes part too, and the first match
        // in tree order wins.
        if (at->poolIndex == entry) return at;
    }
    return nullptr;
}

void qv_DynPool_RestoreJointFromTemplate(QV::Lump* lump) {
    const QV::Lump* counterpart = qv_DynPool_FindTemplateLump(lump);
    const qvPhysicsObject* from = counterpart ? counterpart->physicsObject : nullptr;
    qvPhysicsObject* to = lump ? lump->physicsObject : nullptr;
    if (!from || !from->joint || !to || !to->joint) return;
    // The type is restored even if the template's joint has no limits; in that case the lump's own
    // limits stay. Otherwise the first limit alone is rewritten, and one is appended if the lump
    // has none.
    to->joint->type = from->joint->type;
    const qvPhysicsJointLimit* source = from->joint->limits;
    if (!source) return;
    qvPhysicsJointLimit* limit = to->joint->limits ? to->joint->limits : qv_Joint_AppendLimit(to->joint);
    if (!limit || limit == source) return;
    // The values only: the list link, the owner and the kept call-back name stay the lump's.
    limit->kind = source->kind;
    limit->value1 = source->value1;
    limit->value2 = source->value2;
    limit->weakness = source->weakness;
    limit->reached = source->reached;
    limit->u = source->u;
    limit->w = source->w;
    limit->weaknessThreshold = source->weaknessThreshold;
    limit->x1 = source->x1;
    limit->x2 = source->x2;
}

void qv_DynAccessory_Activate(QV::Lump* instance, std::uint16_t pool_flags) {
    if (!instance) return;
    qv_DynPool_ActivateWithFlags(instance, pool_flags);
    for (QV::Lump* at = instance->firstChild; at; at = at->NextInSubtree(instance)) {
        // The flags go to the root alone. Descendants that already have a body are skipped, so a
        // running body is not activated a second time.
        if (at->poolIndex && !at->physicsObject) qv_DynPool_Activate(at, nullptr);
    }
}

void qv_DynAccessory_Teleport(QV::Lump* lump, const qvM34* placement, bool awake) {
    if (!lump) return;
    if (!placement) {
        if (!lump->physicsObject) qv_DynPool_Activate(lump, nullptr);
        if (qvPhysicsObject* body = lump->physicsObject) body->frozen = awake ? 0 : 1;
        return;
    }
    // The lump is deactivated before the move and activated again after it, so its body is set up
    // from the new matrix rather than dragged through the level.
    qv_DynPool_Deactivate(lump);
    qvM34 inverse;
    qv_M34_Invert(&inverse, lump->localMatrix);
    qvM34 delta;
    qv_M34_Mul(&delta, inverse, *placement);
    lump->SetMatrix(*placement);
    // The pool-bound descendants move with it, up to the first one that broke its free joint.
    for (QV::Lump* at = lump->firstChild; at; at = at->NextInSubtree(lump)) {
        if (!at->poolIndex) continue;
        // The break ends the whole walk, not just this branch: of descendants A, B and C with B
        // broken free, A moves while B and C stay.
        if (at->poolFlags & kQvLumpFreeJointBroken) break;
        qvM34 moved;
        qv_M34_Mul(&moved, at->localMatrix, delta);
        at->SetMatrix(moved);
    }
    qv_DynPool_Activate(lump, nullptr);
    if (qvPhysicsObject* body = lump->physicsObject) body->frozen = awake ? 0 : 1;
    for (QV::Lump* at = lump; at; at = at->NextInSubtree(lump)) {
        if (!(at->poolFlags & kQvPoolStatic) || !at->poolIndex) continue;
        qvOctreeItem* item = QvItemOf(at);
        if (item && item->tree) qv_OctreeItem_Refile(item);
    }
}

void qv_DynAccessory_SetListKeeping(bool on) { Accessories().keepLists = on; }

void qv_DynAccessory_AssignNetworkNumber(QV::Lump* lump, std::uint32_t number) {
    if (lump && lump->poolIndex) lump->uid = number;
}

std::vector<QV::Lump*> qv_DynAccessory_TakeActiveList() {
    std::vector<QV::Lump*> list;
    // The swap hands the gathered lumps to the caller and leaves the shared list empty, so a
    // recorded activation is reported once.
    list.swap(Accessories().activated);
    return list;
}

std::vector<QV::Lump*> qv_DynAccessory_TakeInactiveList() {
    std::vector<QV::Lump*> list;
    list.swap(Accessories().deactivated);
    return list;
}
