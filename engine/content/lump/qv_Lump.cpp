// The lump record: construction, copying, destruction, attachments and life-cycle listeners.
#include "engine/content/lump/qv_Lump.h"

#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/lump/qv_LumpState.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/system/memory/qv_Memory.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The copy includes the terminator and belongs to the caller, who gives it back with qv_Mem_Free.
// Null text gives a null name, which differs from an empty one.
char* CopyName(const char* text) {
    if (!text) return nullptr;
    const std::size_t bytes = std::strlen(text) + 1;
    char* copy = static_cast<char*>(qv_Mem_New(bytes, 0));
    std::memcpy(copy, text, bytes);
    return copy;
}

}  // namespace

// One table shared by all lumps. Entries may be empty, so the methods here test each hook before
// calling it.
qvLumpHooks& qv_Lump_GetHooks() { return qv_Content_LumpState().hooks; }

namespace QV {

// Every field starts at zero (also for lumps that are not heap-allocated), then the constructors' values.
void Lump::InitialiseRecord() {
    // This has to run before any setter: SetName frees the name it finds, and SetObject and
    // SetMaterial release what they find, so leftover memory there would be treated as live
    // pointers.
    dynElement = nullptr;
    dynamicsRecord = nullptr;
    physicsObject = nullptr;
    lumpNumber = 0;
    poolIndex = 0;
    poolFlags = 0;
    poolEntry = nullptr;
    octree = nullptr;
    octreePart = nullptr;
    controllerRecord = nullptr;
    dynamicsListener = nullptr;
    networkSlot = 0;
    dynamicsInstance = nullptr;
    uid = 0;
    queryMask = 0;
    viewStamp = 0;
    visitFrame = 0;
    captureExclusion = 0;
    object = nullptr;
    flags2 = 0;
    flags = 0;
    qv_M34_SetIdentity(&localMatrix);
    qv_M34_SetIdentity(&worldMatrix);
    worldBounds = {};
    storedScalar = 0.0f;
    colour = {1.0f, 1.0f, 1.0f, 1.0f};
    material = nullptr;
    renderSlot = -1;
    renderId = 0;
    lightList = nullptr;
    name = nullptr;
    listNext = nullptr;
    firstChild = nullptr;
    parent = nullptr;
    nextSibling = nullptr;
    prevLink = nullptr;
    ownerType = 0;
    category = 0;
    owner = nullptr;
    userWord = 0;
}

void Lump::NotifyCreated() {
    std::vector<LumpLifeCycleListener*>& listeners = qv_Content_LumpState().listeners;
    // Indexing and rereading the size lets a listener add another during the callback, and the new
    // one is called too. Iterators could be invalidated by the vector growing.
    for (std::size_t i = 0; i < listeners.size(); ++i) listeners[i]->OnLumpCreated(this);
}

Lump::Lump(const char* text) {
    InitialiseRecord();
    flags = ACTIVE;
    SetName(text);
    MarkMatrixDirty();
    NotifyCreated();
}

// Listeners hear of the clone only after its contents and children are in place. Each child is
// built by this same constructor, so children are announced before their parent.
Lump::Lump(CloneTag, const Lump& source) {
    InitialiseRecord();
    CopyFrom(source);
    NotifyCreated();
}

Lump* Lump::CloneConstruct(const Lump& source) { return new Lump(CloneTag{}, source); }

void Lump::CopyFrom(const Lump& source) {
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    if (source.object) {
        // Instantiate hands back a reference of its own. SetObject adds the lump's, so the first
        // is released and the lump is left holding the copy.
        LumpObject* copy = source.object->Instantiate();
        SetObject(copy);
        if (copy) copy->Release();
    }
    // Bits raised in flags by these setters do not last, because the source's whole flag word
    // replaces them further down.
    SetMatrix(source.localMatrix);
    flags |= MATRIX_CHANGED;
    worldMatrix = source.worldMatrix;
    SetMaterial(source.material);
    flags |= MATRIX_CHANGED;
    colour = source.colour;
    if (hooks.dynPoolBindLump) hooks.dynPoolBindLump(this, source.poolIndex);
    if (hooks.dynPoolRecordInsertIntoLevel) hooks.dynPoolRecordInsertIntoLevel(this);

    // The flag word comes whole, HAS_OCTREE included, though the octree itself is not shared: readers
    // of the octree check the pointer as well as the flag.
    flags = source.flags;
    poolIndex = source.poolIndex;
    poolFlags = source.poolFlags;
    ownerType = source.ownerType;
    category = source.category;
    userWord = source.userWord;
    // The second flag word, the owner and the dynamics links belong to the source alone, so the
    // clone starts without them.
    flags2 = 0;
    owner = nullptr;
    dynamicsRecord = nullptr;
    physicsObject = nullptr;
    if (source.name) SetName(source.name);

    // Each child is cloned with its own subtree by recursion, as deep as the tree goes, and
    // appended in the source's order.
    for (const Lump* child = source.firstChild; child; child = child->nextSibling) AppendChild(CloneConstruct(*child));
}

// Dynamics, octree and effects are torn down first, then listeners are told while the material,
// object, children and parent link are still there to inspect. Only after that are those let go.
Lump::~Lump() {
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    if (hooks.tearDownDynamics) hooks.tearDownDynamics(this);
    ReleaseOctree();
    if (hooks.vfxOnLumpDestroyed) hooks.vfxOnLumpDestroyed(this);

    std::vector<LumpLifeCycleListener*>& listeners = qv_Content_LumpState().listeners;
    for (std::size_t i = 0; i < listeners.size(); ++i) listeners[i]->OnLumpDestroyed(this);

    SetMaterial(nullptr);
    if (object) {
        object->OnDetach(this);
        object->Release();
        object = nullptr;
    }
    // Each child unlinks itself from this lump as it goes.
    while (firstChild) delete firstChild;
    // Leaving the parent's child list here is also what moves the parent's firstChild on, so a
    // parent deleting its children reaches the end of its loop.
    Detach();
    qv_Mem_Free(name);
    name = nullptr;
    qv_Mem_Free(lightList);
    lightList = nullptr;
}

// ---- Names, objects, materials, colour, ownership ------------------------------------------------

void Lump::SetName(const char* text) {
    if (text == name) return;
    // Copying before freeing keeps a text that points into the current name readable, as in
    // SetName(name + 2).
    char* copy = CopyName(text);
    qv_Mem_Free(name);
    name = copy;
}

void Lump::SetObject(LumpObject* newObject) {
    if (newObject == object) return;
    // The new object is referenced before the old one is released, in case the old one held the
    // last other reference to it. Setting the same object again returns earlier, with no detach or
    // attach calls.
    if (newObject) newObject->AddRef();
    if (object) {
        object->OnDetach(this);
        object->Release();
    }
    object = newObject;
    if (object) {
        // The object is stored before OnAttach runs, so the callback already finds it on the lump.
        object->OnAttach(this);
        object->SetLump(this);
    }
}

void Lump::SetMaterial(Material* newMaterial) {
    if (newMaterial == material) return;
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    if (material && hooks.materialRelease) hooks.materialRelease(material);
    // The pointer is stored even when the counting hooks are empty; in that case no reference is
    // held for it.
    material = newMaterial;
    if (material && hooks.materialAddRef) hooks.materialAddRef(material);
}

void Lump::SetMaterialRecursive(Material* newMaterial) {
    for (Lump* lump = this; lump; lump = lump->NextInSubtree(this)) lump->SetMaterial(newMaterial);
}

int Lump::ReplaceMaterialRecursive(Material* oldMaterial, Material* newMaterial) {
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    int changed = 0;
    if (!hooks.modelReplaceMaterial) return 0;
    for (Lump* lump = this; lump; lump = lump->NextInSubtree(this)) {
        Model* model = lump->object ? lump->object->GetModel() : nullptr;
        // The hook takes the new material before the old one, the reverse of this method's
        // parameters. The result counts models that changed, and the lumps' own material fields
        // are not touched here.
        if (model && hooks.modelReplaceMaterial(model, newMaterial, oldMaterial)) ++changed;
    }
    return changed;
}

int Lump::ReplaceMaterialEverywhere(Lump* lump, Material* oldMaterial, Material* newMaterial) {
    if (!lump) return 0;
    const int changed = lump->ReplaceMaterialRecursive(oldMaterial, newMaterial);
    for (Lump* each = lump; each; each = each->NextInSubtree(lump)) {
        // With a null oldMaterial this matches lumps that have no material of their own. These
        // changes are not included in the returned count.
        if (each->material == oldMaterial) each->SetMaterial(newMaterial);
    }
    return changed;
}

void Lump::SetColour(const qvColour& value) {
    colour = value;
    flags |= MATRIX_CHANGED;
}

void Lump::SetColourRecursive(Lump* lump, const qvColour& value) {
    for (Lump* each = lump; each; each = each->NextInSubtree(lump)) each->SetColour(value);
}

void Lump::SetOwnerTypeRecursive(Lump* lump, std::uint8_t code) {
    // Only the low byte is replaced: 0x1204 with code 7 becomes 0x1207.
    for (Lump* each = lump; each; each = each->NextInSubtree(lump)) each->ownerType = (each->ownerType & ~0xFFu) | code;
}

void Lump::SetOwnerRecursive(Lump* lump, void* newOwner) {
    for (Lump* each = lump; each; each = each->NextInSubtree(lump)) each->owner = newOwner;
}

void Lump::ClearFlagsRecursive(Lump* lump, std::uint32_t mask) {
    for (Lump* each = lump; each; each = each->NextInSubtree(lump)) each->flags &= ~mask;
}

void Lump::SetMirroredRecursive(Lump* lump) {
    for (Lump* each = lump; each; each = each->NextInSubtree(lump)) each->flags |= MIRRORED;
}

// Word 0 is flags and word 1 is flags2. Operations 0 to 3 store, and, or and exclusive-or; other
// words or operations change nothing. To clear bit 4, pass operation 1 with ~4.
void Lump::ModifyFlags(int word, int operation, std::uint32_t value) {
    if (word == 0) {
        switch (operation) {
            case 0: flags = value; break;
            case 1: flags &= value; break;
            case 2: flags |= value; break;
            case 3: flags ^= value; break;
            default: break;
        }
    } else if (word == 1) {
        // flags2 is narrower, so the upper half of value is dropped.
        const auto bits = static_cast<std::uint16_t>(value);
        switch (operation) {
            case 0: flags2 = bits; break;
            case 1: flags2 &= bits; break;
            case 2: flags2 |= bits; break;
            case 3: flags2 ^= bits; break;
            default: break;
        }
    }
}

void Lump::AddLight(Lump* lightLump, std::uint32_t data) {
    // The list is made on first use, even if the light is then refused, and starts zeroed so that
    // its count is 0. Lights beyond kCapacity are dropped without notice.
    if (!lightList) lightList = static_cast<LumpLightList*>(qv_Mem_New(sizeof(LumpLightList), QV_MEM_ZERO));
    if (!lightLump || lightList->count >= LumpLightList::kCapacity || !lightLump->object) return;
    Light* light = lightLump->object->AsLight();
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    if (!light || !hooks.lightKind) return;
    const int kind = hooks.lightKind(light);
    if (kind < 0 || kind > 2) return;
    // Lights carry no counted per-item data: their descriptors only keep the kind order.
    RenderBucketItem item;
    item.lump = lightLump;
    item.renderable = light;
    item.kind = kind;
    item.data = data;
    qv_RenderBucket_Insert(lightList, item);
}

void Lump::ResetLightList() {
    // The block stays allocated for the next lights and is freed only by the destructor.
    if (lightList) std::memset(lightList, 0, sizeof(LumpLightList));
}

// ---- Factories ---------------------------------------------------------------------------------------

Lump* Lump::CreateWithObject(const char* text, LumpObject* newObject) {
    // Creation listeners run inside the constructor, so they see this lump before its object is
    // set. The caller keeps its own reference to the object and must still release it.
    Lump* lump = new Lump(text);
    lump->SetObject(newObject);
    return lump;
}

Lump* Lump::CreateNamedWide(const char16_t* text) {
    std::string narrow;
    // Units below 256 keep their low byte and others become one space each, so a character stored
    // as a surrogate pair turns into two. Null text gives an empty name.
    for (const char16_t* c = text; c && *c; ++c) narrow += *c < 256 ? static_cast<char>(*c) : ' ';
    return new Lump(narrow.c_str());
}

// ---- Life-cycle listeners ------------------------------------------------------------------------

void Lump::AddLifeCycleListener(LumpLifeCycleListener* listener) {
    // Duplicates are not filtered: a listener added twice is called twice, and one removal takes
    // out only its first entry.
    if (listener) qv_Content_LumpState().listeners.push_back(listener);
}

void Lump::RemoveLifeCycleListener(LumpLifeCycleListener* listener) {
    std::vector<LumpLifeCycleListener*>& listeners = qv_Content_LumpState().listeners;
    for (auto it = listeners.begin(); it != listeners.end(); ++it) {
        if (*it == listener) {
            listeners.erase(it);
            return;
        }
    }
}

void Lump::ClearLifeCycleListeners() {
    std::vector<LumpLifeCycleListener*>& listeners = qv_Content_LumpState().listeners;
    listeners.clear();
    // clear alone would keep the vector's capacity; this asks for the memory back as well.
    listeners.shrink_to_fit();
}

}  // namespace QV

int qv_Lump_ReplaceFaceMaterial(QV::Lump* root, QV::Material* oldMaterial, QV::Material* newMaterial) {
    return root ? root->ReplaceMaterialRecursive(oldMaterial, newMaterial) : 0;
}
