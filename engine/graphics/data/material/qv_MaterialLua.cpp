// The "MaterialWrapper" class: its fields, the rebuild from MT2 text and the texture reload; the
// registration of the eight material classes.
#include "engine/graphics/data/material/qv_MaterialLua.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/content/lump/qv_World.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/tree/qv_ContentFileInfo.h"
#include "engine/content/tree/qv_ContentNode.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/loading/qv_ImageReload.h"
#include "engine/graphics/data/material/qv_MaterialLoad.h"
#include "engine/graphics/data/material/qv_MaterialManager.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_ShaderParams.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/system/diag/qv_Error.h"

namespace QV {

namespace {

// The word of the collision-parameter block a rebuild bumps, and by how much.
constexpr int kQvRebuildCollisionWord = 5;
constexpr qvCollisionValue kQvRebuildCollisionStep = 2;


// One row for each yes-or-no field of the wrapper. Index and NewIndex both go through these rows,
// so a field is read and written with the same word, mask and sense; a new flag needs only a row
// here.
struct FlagKey {
    const char* name;
    bool surface;           // mSurfaceFlags, else mFlags
    std::uint32_t mask;
    bool inverted;          // true when the bit set reads false
};
constexpr FlagKey kQvFlagKeys[] = {
    {"CastsShadows", false, kMaterialFlag_Marked, true},  {"DoubleSided", false, kMaterialFlag_DoubleSided, false},
    {"NoSortAlpha", false, kMaterialFlag_NoSortAlpha, false}, {"Unpickable", false, kMaterialFlag_Unpickable, false},
    {"Panickable", true, kMaterialSurface_Panickable, false}, {"Walkable", true, kMaterialSurface_Walkable, false},
    {"Sitable", true, kMaterialSurface_Sitable, false},     {"DirectionSet", true, kMaterialSurface_DirectionSet, false},
};

// Null means the key is no flag, and the caller goes on to its remaining keys.
const FlagKey* FindFlag(const std::string& key) {
    for (const FlagKey& flag : kQvFlagKeys)
        if (qv_MaterialLua_KeyIs(key, flag.name)) return &flag;
    return nullptr;
}

// The record of a method's box; raises the null-object error for a record already freed.
MaterialWrapperRecord& WrapperRecordOf(void* box, IStack& stack) {
    // The box outlives its record: Collect empties the box's pointer, and a method called on it
    // afterwards ends in this error.
    MaterialWrapperRecord* record = LuaMaterialWrapper::RecordOf(box);
    if (!record) stack.error("Attempt to call null object (did you type '.' instead of ':') ?");
    return *record;
}

// Pushes a new sub-object record naming the material (which gains the record's reference).
template <class Binding>
void PushMaterialObject(IStack& stack, Material* material) {
    // A failed allocation gives a null record and a nil for the script. The reference is taken
    // only once there is a record to give it back later.
    auto* record = new (std::nothrow) typename Binding::Record();
    if (record) {
        record->mMaterial = material;
        qv_MaterialRecord_Hold(material);
    }
    Binding::PushOrNil(stack, record);
}

}  // namespace

// The key is copied into a string of its own, so it stays valid while values are taken from or
// pushed on the stack. A key that is not text becomes the empty string, which matches no field
// name.
std::string qv_MaterialLua_TakeKey(IStack& stack) {
    const char* key = nullptr;
    stack.get_qvText(key);
    return key ? key : "";
}

// The whole name must match, with case ignored. That is why callers can tell "Substance" from
// "Substance2" by the key's length after a match.
bool qv_MaterialLua_KeyIs(const std::string& key, const char* name) { return strcasecmp(key.c_str(), name) == 0; }

// The cast is unchecked: every stack given to these functions must be a CLuaStack.
lua_State* qv_MaterialLua_State(IStack& stack) { return static_cast<CLuaStack&>(stack).getState(); }

// Hold and Drop are a pair: each record that names a material owns one reference on it. Both
// accept null because a wrapper may name no material.
void qv_MaterialRecord_Hold(Material* material) {
    if (material) material->AddRef();
}

void qv_MaterialRecord_Drop(Material* material) {
    if (material) qv_Material_Release(material);
}

// With adoptReference the caller's reference passes to the record, and it is dropped here if no
// record can be made, so the caller must not release it in either case. Without it the record adds
// its own: a material with one reference stays at one when adopted and goes to two otherwise.
void qv_MaterialWrapper_Push(IStack& stack, Material* material, Viewport* viewport, bool adoptReference) {
    auto* record = new (std::nothrow) MaterialWrapperRecord();
    if (!record) {
        if (adoptReference) qv_MaterialRecord_Drop(material);
        stack.return_nil();
        return;
    }
    record->mMaterial = material;
    // The viewport is kept as a plain pointer with no reference taken here; RebuildFromXML uses it
    // to find the world whose faces change.
    record->mViewport = viewport;
    if (!adoptReference) qv_MaterialRecord_Hold(material);
    LuaMaterialWrapper::Push(qv_MaterialLua_State(stack), record);
}

namespace MaterialWrapper {

// Leaves one table on the Lua stack with the first alias of each constant that has kind floats.
// Row 0 is passed over.
void PushConstantNames(IStack& stack, int kind) {
    lua_State* L = qv_MaterialLua_State(stack);
    lua_newtable(L);
    int at = 1;
    for (int row = 1; row < Graphics::kQvShaderConstantCount; ++row) {
        const Graphics::ShaderConstantEntry& entry = qv_ShaderConstantTable[row];
        if (entry.floatCount != kind || !entry.aliases[0]) continue;
        lua_pushstring(L, entry.aliases[0]);
        // The table lies just below the pushed name, hence -2; the call pops the name and leaves
        // the table on top. The position advances only when a name is stored, so the list runs
        // from 1 without gaps although rows are skipped.
        lua_rawseti(L, -2, at++);
    }
}

// Built like the constant list, but the rows are chosen by parameter kind (sampler or texture) and
// the ids count from 0.
void PushParameterNames(IStack& stack, int kind) {
    lua_State* L = qv_MaterialLua_State(stack);
    lua_newtable(L);
    int at = 1;
    for (std::uint32_t id = 0; id < Graphics::kQvShaderParamBuiltInCount; ++id) {
        const Graphics::ShaderParamEntry& entry = qv_ShaderParamTable[id];
        if (entry.kind != kind || !entry.aliases[0]) continue;
        lua_pushstring(L, entry.aliases[0]);
        lua_rawseti(L, -2, at++);
    }
}

// The wrapper's "TexCoordSources" text (MaterialWrapper::PushTexCoordSourceNames): "Tex" and the slot number
// of every used slot, in slot order, separated by ", ".
std::string TexCoordSourceNames(const Material& material) {
    // With slots 0 and 2 in use the text is "Tex0, Tex2"; with none in use it is empty.
    std::string names;
    for (int slot = 0; slot < kMaterialTexCoordSlots; ++slot) {
        if (!material.IsTextureAnimationUsed(slot)) continue;
        if (!names.empty()) names += ", ";
        names += "Tex" + std::to_string(slot);
    }
    return names;
}

// Each key pushes exactly one value, hence the fixed result of 1. The order of the tests matters:
// the name lists, the substances and "Base" have an answer for a wrapper without a material and so
// come before the null test, while everything after it may use the material freely.
int Index(void* box, IStack& stack) {
    MaterialWrapperRecord& record = WrapperRecordOf(box, stack);
    const std::string key = qv_MaterialLua_TakeKey(stack);
    Material* material = record.mMaterial;
    // The lists depend on the graphics system's tables only, not on the material.
    if (qv_MaterialLua_KeyIs(key, "Constants") || qv_MaterialLua_KeyIs(key, "Constants2") || qv_MaterialLua_KeyIs(key, "Constants3") || qv_MaterialLua_KeyIs(key, "Constants4")) {
        // "Constants" has nine characters and stands for one float; otherwise the tenth character
        // is the count, so "Constants3" gives 3. The match above admits no other digits than 2 to
        // 4.
        PushConstantNames(stack, key.size() == 9 ? 1 : key[9] - '0');
        return 1;
    }
    if (qv_MaterialLua_KeyIs(key, "Samplers")) {
        PushParameterNames(stack, Graphics::kQvShaderParamSampler);
        return 1;
    }
    if (qv_MaterialLua_KeyIs(key, "Textures")) {
        PushParameterNames(stack, Graphics::kQvShaderParamTexture);
        return 1;
    }
    if (qv_MaterialLua_KeyIs(key, "Substance") || qv_MaterialLua_KeyIs(key, "Substance2")) {
        // A wrapper of no material reads the default substance.
        const std::string name = material ? qv_Substance_NameOf(key.size() == 9 ? material->mSubstance : material->mSubstance2)
                                          : std::string("DEFAULT");
        stack.push_qvString(name);
        return 1;
    }
    // Without a material this reads as empty text rather than nil.
    if (qv_MaterialLua_KeyIs(key, "Base")) {
        stack.push_qvString(material ? qv_MaterialManager_GetBaseFile(material->GetName()) : std::string());
        return 1;
    }
    if (!material) {
        // A wrapper a global constructor made names no material: every field reads nil.
        stack.return_nil();
        return 1;
    }
    if (qv_MaterialLua_KeyIs(key, "XML")) {
        stack.push_qvString(ToXML(*material));
    } else if (qv_MaterialLua_KeyIs(key, "IsMTL")) {
        stack.push_qvBool((material->mFlags & kMaterialFlag_OldStyle) != 0);
    } else if (const FlagKey* flag = FindFlag(key)) {
        const std::uint32_t word = flag->surface ? material->mSurfaceFlags : material->mFlags;
        // The comparison flips inverted flags: CastsShadows with its bit set gives true != true,
        // which reads false, and with the bit clear it reads true. For the other flags inverted is
        // false and the bit is passed through.
        stack.push_qvBool(((word & flag->mask) != 0) != flag->inverted);
    } else if (qv_MaterialLua_KeyIs(key, "DirectionAngle")) {
        stack.push_qvScalar(material->mDirectionAngle);
    } else if (qv_MaterialLua_KeyIs(key, "TexCoordSources")) {
        stack.push_qvString(TexCoordSourceNames(*material));
    } else if (qv_MaterialLua_KeyIs(key, "Texture")) {
        // This object and the three collections below hold their own reference on the material.
        // They stay usable after the wrapper is collected, and they go on naming the old material
        // after the wrapper is rebuilt from XML.
        PushMaterialObject<LuaTexture>(stack, material);
    } else if (qv_MaterialLua_KeyIs(key, "Sampler")) {
        PushMaterialObject<LuaSamplerCollection>(stack, material);
    } else if (qv_MaterialLua_KeyIs(key, "Constant")) {
        PushMaterialObject<LuaConstantCollection>(stack, material);
    } else if (qv_MaterialLua_KeyIs(key, "TexCoordSource")) {
        PushMaterialObject<LuaTexCoordSourceCollection>(stack, material);
    } else {
        stack.return_nil();
    }
    return 1;
}

// Each known key takes its value from the stack before the material is tested, so assigning to a
// wrapper without a material uses up the value and changes nothing. An unknown key is ignored and
// the stack cleared.
int NewIndex(void* box, IStack& stack) {
    MaterialWrapperRecord& record = WrapperRecordOf(box, stack);
    const std::string key = qv_MaterialLua_TakeKey(stack);
    Material* material = record.mMaterial;
    if (qv_MaterialLua_KeyIs(key, "XML")) {
        std::string text;
        stack.get_textAsString(text);
        // The rebuild may put another material in the record and release this one, so the local
        // pointer must not be used after the call.
        if (material) RebuildFromXML(record, text);
    } else if (qv_MaterialLua_KeyIs(key, "Substance") || qv_MaterialLua_KeyIs(key, "Substance2")) {
        const char* name = nullptr;
        stack.get_qvText(name);
        if (material) {
            int error = 0;
            const std::int32_t index = qv_Substance_FindBuiltIn(name ? name : "", &error);
            (key.size() == 9 ? material->mSubstance : material->mSubstance2) = index;
        }
    } else if (const FlagKey* flag = FindFlag(key)) {
        bool value = false;
        stack.get_qvBool(value);
        if (material) {
            // The inverse of the reading in Index: CastsShadows = true gives true != true, so the
            // bit is cleared, and false sets it.
            const bool set = value != flag->inverted;
            if (flag->surface)
                material->SetSurfaceFlag(flag->mask, set);
            else
                material->SetFlag(flag->mask, set);
        }
    } else if (qv_MaterialLua_KeyIs(key, "DirectionAngle")) {
        float value = 0.0f;
        stack.get_qvScalar(value);
        if (material) material->mDirectionAngle = value;
    } else {
        stack.clear();
    }
    return 0;
}

int Collect(void* box, IStack&) {
    // The wrapper's reference goes with its Lua value.
    auto* handle = static_cast<qvLuaHandleBox*>(box);
    auto* record = static_cast<MaterialWrapperRecord*>(handle->object);
    // The box is emptied before anything is released, so a second collection finds no record and
    // does nothing.
    handle->object = nullptr;
    // Once the memory system has shut down, neither the material nor the record may be touched;
    // both are then left as they are.
    if (record && qv_Mem_GetState() != QV_MEM_STATE_SHUT_DOWN) {
        qv_MaterialRecord_Drop(record->mMaterial);
        delete record;
    }
    return 0;
}

// Makes a new material from the text under the old one's name, moves the wrapper and the faces of
// the viewport's world to it, then lets the old one go. The record must name a material, which
// NewIndex has tested. Any early return leaves the wrapper on its previous material.
void RebuildFromXML(MaterialWrapperRecord& record, const std::string& text) {
    Material* previous = record.mMaterial;
    qv_Error_Clear();
    const std::string name = previous->GetName();
    const std::size_t slash = name.find_last_of('\\');
    // The name has to split into a folder and a file: "peds\skin" gives the folder "peds" and the
    // file "skin". A name with no backslash, or with its only one in front, cannot be split and is
    // not rebuilt.
    if (slash == std::string::npos || slash == 0) return;
    // Bodies touching the world's faces look their materials up again.
    if (qvPhysicsWorld* world = qv_Physics_GetDefaultWorld()) {
        qvCollisionValue word = 0;
        qv_World_GetCollisionParameter(world, kQvRebuildCollisionWord, &word);
        // The step is added to the present value, so each rebuild leaves a different word: 10
        // becomes 12, then 14. This happens before the load and so also when the load then fails.
        qv_World_SetCollisionParameter(kQvRebuildCollisionWord, world, word + kQvRebuildCollisionStep);
    }
    const std::string folder = name.substr(0, slash);
    ModelContext context;
    // The file name alone is passed to the load, so the folder has to reach it through the
    // context.
    ContentContext_SetModelFolder(context, folder.c_str());
    const std::string fileName = name.substr(slash + 1);
    // Because the text is passed as the file's bytes, the load makes a separate material instead
    // of returning the one already loaded under this name.
    Material* rebuilt = qv_Material_Load(fileName.c_str(), text.data(), text.size(), &context);
    if (!rebuilt) return;
    record.mMaterial = rebuilt;  // the load's reference is the wrapper's now
    // The faces of the world the viewport shows take the new material (the viewport keeps no second
    // hierarchy beside its camera, so that is all).
    if (record.mViewport) {
        // A viewport without a world of its own falls back to the default world; a world without a
        // root has no faces to change.
        World* world = record.mViewport->GetWorld() ? record.mViewport->GetWorld() : qv_World_GetDefault();
        if (world && world->GetRoot()) qv_Lump_ReplaceFaceMaterial(world->GetRoot(), previous, rebuilt);
    }
    // This comes last because the face replacement above still needs the old pointer to recognise
    // the faces, and the release may free the material.
    qv_Material_Release(previous);  // the wrapper's reference on the old material
}

// Goes through the built-in parameter ids and reloads the image bound to each texture parameter.
// Unlike qv_Material_Reload it does not read the material's definition again.
void ReloadMaterialTextures(Material& material) {
    Graphics::GpuResource* defaultTexture = nullptr;
    {
        qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
        defaultTexture = use ? use->GetDefaultTexture() : nullptr;
    }
    for (std::uint32_t id = 0; id < Graphics::kQvShaderParamBuiltInCount; ++id) {
        if (qv_ShaderParamTable[id].kind != Graphics::kQvShaderParamTexture) continue;
        Graphics::GpuResource* bound = material.GetTexture(static_cast<std::int32_t>(id));
        auto* image = dynamic_cast<qvImage*>(bound);
        // Passes over unbound parameters, resources that are not images, and the renderer's shared
        // default texture.
        if (!image || image == defaultTexture) continue;
        const char* fileName = qv_Image_GetName(image);
        // An image without a name has no file to be looked up by.
        if (!fileName || !*fileName) continue;
        ContentFileInfo info;
        // For an image named "peds\skin" this looks for "peds\skin.img" and, only if that exists,
        // for "peds\skin.tdx". The page's node is marked before the reload below, so that the
        // reload already meets it as changed.
        if (qv_Content_FindEntry((std::string(fileName) + ".img").c_str(), &info, nullptr)) {
            // A texture built from an atlas page that was converted from the picture: the page's node
            // changed, so its users build it again.
            ContentFileInfo tdx;
            if (qv_Content_FindEntry((std::string(fileName) + ".tdx").c_str(), &tdx, nullptr) && tdx.source &&
                tdx.source->IsFile() && tdx.source->mount && tdx.source->mount->kind == kMountKind_Atlas)
                qv_ContentEntry_MarkChanged(tdx.source);
        }
        // Runs whether or not a picture file was found; the lookups above only decide about
        // marking the atlas page.
        qv_Image_Reload(image, false);
    }
    // The virtual-texturing constants are uploaded again.
    material.mState &= ~kMaterialState_VirtualUploaded;
}

// A wrapper without a material has nothing to reload, which is not an error.
int ReloadTextures(void* box, IStack& stack) {
    MaterialWrapperRecord& record = WrapperRecordOf(box, stack);
    if (record.mMaterial) ReloadMaterialTextures(*record.mMaterial);
    return 0;
}

}  // namespace MaterialWrapper

// The names with two underscores are Lua metamethods: field reads, field writes and collection.
// The null pair ends the table and must stay last.
const LuaMethodEntry kQvMaterialWrapperMethods[] = {
    {"__index", &MaterialWrapper::Index},
    {"__newindex", &MaterialWrapper::NewIndex},
    {"__gc", &MaterialWrapper::Collect},
    {"ReloadTextures", &MaterialWrapper::ReloadTextures},
    {nullptr, nullptr},
};

// The wrapper's "Texture", "Sampler", "Constant" and "TexCoordSource" fields push objects of four
// of these classes, so they are registered along with the wrapper itself.
void qv_MaterialLua_RegisterClasses(ILuaStateProvider& host) {
    CLuaMaterialManager::RegisterLocked(host);
    LuaMaterialWrapper::RegisterLocked(host);
    LuaConstantCollection::RegisterLocked(host);
    LuaTexture::RegisterLocked(host);
    LuaTextCoordSource::RegisterLocked(host);
    LuaTexCoordSourceCollection::RegisterLocked(host);
    LuaSampler::RegisterLocked(host);
    LuaSamplerCollection::RegisterLocked(host);
}

}  // namespace QV
