// Vegetation layers and shrubbery definitions as scripts see them: the layer's properties and methods, the
// definition's module properties, their texts, and the layer collection's items.
#include <algorithm>
#include <cstdio>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/material/qv_MaterialPath.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/graphics/effects/qv_VFXDefinitions.h"
#include "engine/graphics/effects/qv_VFXShrubbery.h"
#include "engine/scripting/binding/qv_LuaAccessor.h"
#include "engine/scripting/binding/qv_LuaValueBinding.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/hash/qv_Hash.h"

extern "C" {
#include <lua.h>
}

namespace QV {

// ---- Layers -----------------------------------------------------------------------------------------------

VegLayer::VegLayer() { Depth = kListedDepth; }

// The copied layer shares its models with the source instead of loading them again. Copying the
// two vectors brings over their numbers but not their script callbacks, so a write to the copy
// does not reach the source's listener.
VegLayer::VegLayer(const VegLayer& other)
    : AutoLuaObject<VegLayer>(other),
      cell_size(other.cell_size),
      cluster_radius(other.cluster_radius),
      min_cos_angle(other.min_cos_angle),
      fade_in(other.fade_in),
      alpha_mask(other.alpha_mask),
      colour_range(other.colour_range),
      scale_range(other.scale_range),
      rot_range(other.rot_range),
      regenerationCount(other.regenerationCount),
      suface_align(other.suface_align),
      precise_alpha(other.precise_alpha),
      far_clip(other.far_clip),
      cluster_max(other.cluster_max),
      loadedModelCount(other.loadedModelCount),
      cast_shadows(other.cast_shadows) {
    // The slots are filled directly rather than through ReplaceModel, because a new layer has no
    // earlier model to release.
    for (int i = 0; i < 3; ++i) {
        targetMaterials[i] = other.targetMaterials[i];
        modelNames[i] = other.modelNames[i];
        targetMaterialHash[i] = other.targetMaterialHash[i];
        models[i] = other.models[i];
        // Each copied pointer counts as a reference of its own, which the destructor gives back.
        // Without it the first of the two layers to go would release a model the other still uses.
        if (models[i]) models[i]->AddRef();
    }
}

// Makes this layer equal to other while giving up the models it held. Each slot ends up owning
// exactly one reference.
VegLayer& VegLayer::operator=(const VegLayer& other) {
    if (this == &other) return *this;
    for (int i = 0; i < 3; ++i) {
        targetMaterials[i] = other.targetMaterials[i];
        modelNames[i] = other.modelNames[i];
        targetMaterialHash[i] = other.targetMaterialHash[i];
        // ReplaceModel takes over a reference, so one is added for this layer first. If both
        // layers already hold the same model, its count goes up by one here and down by one in
        // ReplaceModel, ending where it began.
        if (other.models[i]) other.models[i]->AddRef();
        ReplaceModel(i, other.models[i]);
    }
    Depth = other.Depth;
    cell_size = other.cell_size;
    cluster_radius = other.cluster_radius;
    min_cos_angle = other.min_cos_angle;
    fade_in = other.fade_in;
    // Assigning the two vectors copies only their components. This layer's own callbacks on them
    // stay attached, and none is called by the assignment.
    alpha_mask = other.alpha_mask;
    colour_range = other.colour_range;
    scale_range = other.scale_range;
    rot_range = other.rot_range;
    regenerationCount = other.regenerationCount;
    suface_align = other.suface_align;
    precise_alpha = other.precise_alpha;
    far_clip = other.far_clip;
    cluster_max = other.cluster_max;
    loadedModelCount = other.loadedModelCount;
    cast_shadows = other.cast_shadows;
    return *this;
}

// Passing null gives back the layer's reference in each slot and leaves the slot empty.
VegLayer::~VegLayer() {
    for (int i = 0; i < 3; ++i) ReplaceModel(i, nullptr);
}

void VegLayer::ScriptWrite() { VFXShrubbery::WaitForJobs(); }

// Puts model, which may be null, in the slot and takes over a reference the caller already owns:
// nothing is added here. The caller must keep level within 0 to 2. The slot is rewritten before
// the old model is released, so it never points at a model that has just gone.
void VegLayer::ReplaceModel(int level, Model* model) {
    Model* old = models[level];
    models[level] = model;
    if (old) old->Release();
}

// Keeps the text exactly as given, but hashes the resolved path without its extension and without
// regard to case. If "plants/fern.mtl" does not resolve, the hash is that of "plants/fern" while
// the stored text stays "plants/fern.mtl". An index outside 0 to 2 or an empty text leaves both
// the earlier text and hash in place.
void VegLayer::SetTargetMaterial(int index, const std::string& text) {
    if (index < 0 || index > 2 || text.empty()) return;
    std::string resolved;
    if (qv_Material_ResolvePath(text.c_str(), resolved, nullptr) == kQvMaterialPath_NotFound) resolved = text;
    // The cut is made at the first dot in the path, so everything after it, further dots included,
    // is left out of the hash.
    const std::size_t dot = resolved.find('.');
    if (dot != std::string::npos) resolved.erase(dot);
    targetMaterialHash[index] = qv_HashNameNoCase(resolved.c_str());
    targetMaterials[index] = text;
}

// Stores the name and loads the model for one level. An empty text only clears the name: the
// slot's model and the count stay, and ReloadModel then passes over that level.
void VegLayer::SetModel(int level, const std::string& text) {
    if (level < 0 || level > 2) return;
    modelNames[level] = text;
    if (text.empty()) return;
    ReplaceModel(level, qv_Model_Load(text.c_str(), nullptr));
    // The count is the highest level set so far plus one, and it never shrinks here. Setting only
    // level 2 makes it 3 although levels 0 and 1 have no name.
    loadedModelCount = std::max(loadedModelCount, static_cast<std::uint32_t>(level + 1));
}

void VegLayer::ReloadModel() {
    // The wait comes before any slot changes, since ReplaceModel may drop the last reference to a
    // model that a job is still using.
    ScriptWrite();
    // Unshared: read from the file again rather than handed the copy already loaded.
    const ModelContext reload(kModelLoad_Unshared);
    // Capped at 3 so that the loop stays within the name and model arrays whatever the count
    // holds.
    const std::uint32_t levels = std::min(loadedModelCount, 3u);
    for (std::uint32_t level = 0; level < levels; ++level) {
        // A level below the count can be unnamed, because levels may be set in any order.
        if (modelNames[level].empty()) continue;
        ReplaceModel(static_cast<int>(level), qv_Model_Load(modelNames[level].c_str(), &reload));
    }
}

// The wait happens before the value is looked at, so even a value that turns out not to be a table
// waits for the jobs.
void VegLayer::ReadAlphaMask(IStack& stack) {
    ScriptWrite();
    LuaAccessorValue<vfxVec<unsigned int, 2>>::Read(stack, alpha_mask);
}

void VegLayer::ReadColourRange(IStack& stack) {
    ScriptWrite();
    LuaAccessorValue<vfxVec<vfxColour, 2>>::Read(stack, colour_range);
}

// The strings are the names scripts use, so changing one, "suface_align" included, breaks the
// scripts that set it. The two vectors are paired with stack readers, which take a whole table,
// instead of plain setters.
void VegLayer::RegisterLuaMembers() {
    Flags = kQvLuaAutoObjectBraces;
    AccessorTable& table = Accessors();
    table.Property("target_material", &VegLayer::GetTargetMaterial0, &VegLayer::SetTargetMaterial0);
    table.Property("target_material1", &VegLayer::GetTargetMaterial1, &VegLayer::SetTargetMaterial1);
    table.Property("target_material2", &VegLayer::GetTargetMaterial2, &VegLayer::SetTargetMaterial2);
    table.Property("model", &VegLayer::GetModel0, &VegLayer::SetModel0);
    table.Property("lod1", &VegLayer::GetModel1, &VegLayer::SetModel1);
    table.Property("lod2", &VegLayer::GetModel2, &VegLayer::SetModel2);
    table.Property("cell_size", &VegLayer::GetCellSize, &VegLayer::SetCellSize);
    table.Property("suface_align", &VegLayer::GetSurfaceAlign, &VegLayer::SetSurfaceAlign);
    table.Property("precise_alpha", &VegLayer::GetPreciseAlpha, &VegLayer::SetPreciseAlpha);
    table.Property("cast_shadows", &VegLayer::GetCastShadows, &VegLayer::SetCastShadows);
    table.Property("cluster_max", &VegLayer::GetClusterMax, &VegLayer::SetClusterMax);
    table.Property("cluster_radius", &VegLayer::GetClusterRadius, &VegLayer::SetClusterRadius);
    table.Property("min_cos_angle", &VegLayer::GetMinCosAngle, &VegLayer::SetMinCosAngle);
    table.Property("fade_in", &VegLayer::GetFadeIn, &VegLayer::SetFadeIn);
    table.Property("far_clip", &VegLayer::GetFarClip, &VegLayer::SetFarClip);
    table.Property("alpha_mask", &VegLayer::AlphaMask, &VegLayer::ReadAlphaMask);
    table.Property("colour_range", &VegLayer::ColourRange, &VegLayer::ReadColourRange);
    table.Property("scale_range", &VegLayer::GetScaleRange, &VegLayer::SetScaleRange);
    table.Property("rot_range", &VegLayer::GetRotRange, &VegLayer::SetRotRange);
    RegisterMethod("regenerate", &VegLayer::Regenerate);
    RegisterMethod("reloadModel", &VegLayer::ReloadModel);
}

// ---- The two vectors --------------------------------------------------------------------------------------

namespace {

// Element n (1-based) of the table at index as a number; nil and non-numbers read 0.
lua_Number ElementOf(lua_State* L, int index, int n) {
    // The raw read bypasses metamethods, so a table that supplies its elements through __index
    // reads as zeros.
    lua_rawgeti(L, index, n);
    // Lua also counts numeric text as a number, so "12" reads as 12.
    const lua_Number value = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0;
    lua_pop(L, 1);
    return value;
}

void Notify(NotifyableCollection& value) {
    if (value.listener) value.listener->InvokeNone();
}

}  // namespace

// Takes the value off the stack on both paths. A table replaces both components, a missing one
// becoming 0: {5} gives 5 and 0. Anything else changes nothing and notifies nobody.
void LuaAccessorValue<vfxVec<unsigned int, 2>>::Read(IStack& stack, vfxVec<unsigned int, 2>& target) {
    lua_State* L = qv_LuaStackState(stack);
    if (lua_istable(L, 1)) {
        // Going through a signed 64-bit integer drops fractions and lets negative numbers wrap:
        // 3.7 becomes 3 and -1 becomes 4294967295. Converting a negative number straight to
        // unsigned would be undefined.
        for (int i = 0; i < 2; ++i)
            target[i] = static_cast<unsigned int>(static_cast<long long>(ElementOf(L, 1, i + 1)));
        stack.popFront(1);
        // Sent once, after both components are written and the table is off the stack, so the
        // listener sees the finished pair.
        Notify(target);
        return;
    }
    stack.popFront(1);
}

void LuaAccessorValue<vfxVec<unsigned int, 2>>::PushCopy(IStack& stack, const vfxVec<unsigned int, 2>& value) {
    lua_State* L = qv_LuaStackState(stack);
    lua_createtable(L, 2, 0);
    for (int i = 0; i < 2; ++i) {
        lua_pushnumber(L, value[i]);
        lua_rawseti(L, -2, i + 1);
    }
}

void LuaValueText<vfxVec<unsigned int, 2>>::Append(std::string& out, const vfxVec<unsigned int, 2>& value) {
    char text[64];
    // The components print as signed numbers: 4294967295 appears as -1, while PushCopy gives
    // scripts the positive number. A newly made pair prints "{ 0, 128, }".
    std::snprintf(text, sizeof text, "{ %d, %d, }", static_cast<int>(value[0]), static_cast<int>(value[1]));
    out += text;
}

// An entry that is not a table leaves its colour as it was, but a table with missing components
// sets those to 0. {{255, 128}} makes the first colour 255, 128, 0 and keeps the second. The
// components are written directly, so only the pair's own listener is called, once.
void LuaAccessorValue<vfxVec<vfxColour, 2>>::Read(IStack& stack, vfxVec<vfxColour, 2>& target) {
    lua_State* L = qv_LuaStackState(stack);
    if (!lua_istable(L, 1)) {
        stack.popFront(1);
        return;
    }
    for (int i = 0; i < 2; ++i) {
        lua_rawgeti(L, 1, i + 1);
        if (lua_istable(L, -1)) {
            const int at = lua_gettop(L);
            for (int c = 0; c < 3; ++c) target[i][c] = static_cast<short>(ElementOf(L, at, c + 1));
        }
        lua_pop(L, 1);
    }
    stack.popFront(1);
    Notify(target);
}

void LuaAccessorValue<vfxVec<vfxColour, 2>>::PushCopy(IStack& stack, const vfxVec<vfxColour, 2>& value) {
    // A fresh table {{r, g, b}, {r, g, b}}: a copy refers to nothing.
    lua_State* L = qv_LuaStackState(stack);
    lua_createtable(L, 2, 0);
    for (int i = 0; i < 2; ++i) {
        lua_createtable(L, 3, 0);
        for (int c = 0; c < 3; ++c) {
            lua_pushinteger(L, value[i][c]);
            lua_rawseti(L, -2, c + 1);
        }
        // rawseti takes the value it stores off the stack, so after the inner loop the colour's
        // table is on top again with the outer table just below it. Exactly one new value remains
        // at the end.
        lua_rawseti(L, -2, i + 1);
    }
}

// Unlike PushCopy, this gives the script a value that refers to the member itself, so writes
// through it change the layer.
void LuaAccessorValue<vfxVec<vfxColour, 2>>::PushRef(IStack& stack, vfxVec<vfxColour, 2>& member) {
    qv_VFX_PushColourPairMember(qv_LuaStackState(stack), &member);
}

void LuaAccessorValue<vfxVec<unsigned int, 2>>::PushRef(IStack& stack, vfxVec<unsigned int, 2>& member) {
    qv_VFX_PushUnsignedPairMember(qv_LuaStackState(stack), &member);
}

void LuaValueText<vfxVec<vfxColour, 2>>::Append(std::string& out, const vfxVec<vfxColour, 2>& value) {
    out += "{ ";
    qv_VFX_AppendColourPairText(out, value);
    out += " }";
}

// ---- Layers in a collection -------------------------------------------------------------------------------

void LuaCollectionItem<VegLayer>::Push(CLuaStack& stack, CLuaCollection<VegLayer>& c, std::uint32_t at) {
    // The element is identified by its collection and position rather than by a layer pointer, and
    // checked against the collection's replacements, as key list items are.
    qv_LuaValue_PushReceiver(stack.getState());
    qv_LuaPushObjectElement(stack.getState(), &LuaCollectionBinding<VegLayer>::Element, &c, at, VegLayer::LuaTypeName(),
                            &LuaCollectionBinding<VegLayer>::Replacements);
    // The element is a value of the layer class: its handlers find the class through the box.
    if (qvLuaCell* cell = qv_LuaToCell(stack.getState(), -1))
        static_cast<qvLuaObjectBox*>(cell->box)->binding = &VegLayer::Class();
}

void LuaCollectionItem<VegLayer>::Read(CLuaStack& stack, VegLayer& item) {
    // Noted before construction, which may take the table off the stack and leave something else
    // at the front. Only a value that is not a table is taken off here.
    const bool table = stack.isTable(1);
    qv_LuaAccessor_Construct(VegLayer::Accessors(), &item, stack, VegLayer::LuaTypeName(), &qv_LuaObjectBoxTargetOf);
    if (!table) stack.popFront(1);
}

void LuaCollectionItem<VegLayer>::AppendText(std::string& out, const VegLayer& item) {
    // The cast is needed because the accessor list works on a non-const object, as it does in
    // GetText.
    auto& layer = const_cast<VegLayer&>(item);
    qv_LuaAccessor_List(VegLayer::Accessors(), &layer, layer.Depth, true, out);
}

// ---- Definitions ------------------------------------------------------------------------------------------

VFXShrimp::VFXShrimp(const char* name) : m_name(name ? name : "") {
    multiline = true;
    Reserve(kInitialLayerRoom);
}

AccessorTable& VFXShrimp::Accessors() {
    // The lambda asks Accessors() for this same table, so it must not run until the static is
    // fully constructed. Running it inside the table's constructor would re-enter the
    // initialisation, which C++ leaves undefined.
    static AccessorTable table([] {
        AccessorTable& self = VFXShrimp::Accessors();
        self.Property("layers", &VFXShrimp::Layers, &VFXShrimp::ReadLayers);
        self.Property("enabled", &VFXShrimp::GetEnabled, &VFXShrimp::SetEnabled);
        self.Property("debug_vis", &VFXShrimp::GetDebugVis, &VFXShrimp::SetDebugVis);
        self.Property("diag_on", &VFXShrimp::GetDiagOn, &VFXShrimp::SetDiagOn);
        self.Property("partitions", &VFXShrimp::GetPartitions, &VFXShrimp::SetPartitions);
    });
    return table;
}

void VFXShrimp::ReadLayers(IStack& stack) {
    // A placement job may be reading these layers.
    VFXShrubbery::WaitForJobs();
    // The cast is unchecked, so the stack passed in must really be a CLuaStack.
    static_cast<CLuaStack&>(stack).get_CLuaCollection(Layers());
}

std::string VFXShrimp::GetText() {
    std::string text;
    text.reserve(2048);
    qv_LuaAccessor_List(Accessors(), this, 0, false, text);
    return text;
}

// ---- Registration -----------------------------------------------------------------------------------------

// Runs with the state's lock held (qv_VFX_RegisterLuaClasses).
void qv_VegLayer_RegisterLua(CLua& context) {
    lua_State* L = context.GetLuaState();
    if (!L) return;
    VegLayer::LuaRegister(L);
    CLuaCollection<VegLayer>::LuaRegister(L);
    // The classes of the values the layer's vectors read back as (also type entries of the shared state).
    vfxVec<unsigned int, 2>::LuaRegister(L);
    // The colour class is needed along with the pair's, because the elements of a colour pair read
    // back as colour objects.
    vfxColour::LuaRegister(L);
    qv_VFX_RegisterColourPairClass(L);
}

}  // namespace QV
