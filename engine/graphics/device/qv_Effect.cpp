// Effects: parameter slots, bindings and technique look-up.
#include "engine/graphics/device/qv_Effect.h"

#include <algorithm>
#include <cctype>
#include <lua.hpp>
#include <string>

#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/device/qv_RenderStateTables.h"
#include "engine/graphics/device/qv_TechniqueHash.h"
#include "engine/scripting/binding/qv_LuaValueBinding.h"
#include "engine/system/diag/qv_Assert.h"

namespace QV::Graphics {

namespace {

// Orders ids as signed 32-bit values: 0x80000000 sorts before 0, and 0x7FFFFFFF comes last.
// Insertion and both kinds of look-up search with this one predicate; searching a key list in any
// other order would miss ids that are in it.
bool IdBefore(const Effect::Slot& slot, std::uint32_t id) {
    return static_cast<std::int32_t>(slot.id) < static_cast<std::int32_t>(id);
}

}  // namespace

// Both ends are the same null pointer, so a loop from first to last runs no step and never reads a
// pass.
Effect::PassRange Effect::EmptyRange() {
    static const Pass* const none = nullptr;
    return {none, none};
}

// A null name becomes empty text. The lower-case name later starts every shader name, while the
// technique's name keeps its case: effect "Water" with technique "Main" asks for
// "water_Main_1_vx". The cast to unsigned char is needed because tolower is undefined for negative
// char values.
Effect::Effect(const char* name) : m_name(name ? name : "") {
    for (char& c : m_name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Finds the id's slot by binary search or creates it with a null value. Only the key list is kept
// sorted; values are appended, so earlier indexes stay valid. Asking for id 7 and then id 3 gives
// the keys {index 1, id 3}, {index 0, id 7}, with the value of 7 still at 0.
template <typename Value>
Effect::Slot Effect::GetSlot(Table<Value>& table, std::uint32_t id) {
    auto at = std::lower_bound(table.keys.begin(), table.keys.end(), id, IdBefore);
    if (at != table.keys.end() && at->id == id) return *at;
    // The index is the number of values before the append, which is where push_back puts the new
    // one. Keys and values must grow together, or the next index would be wrong.
    Slot slot{static_cast<std::uint32_t>(table.values.size()), id};
    table.keys.insert(at, slot);
    table.values.push_back(nullptr);
    QV_ASSERT(table.keys.size() == table.values.size());
    return slot;
}

// The look-up that never creates: a missing id comes back with index 0xFFFF, which callers must
// test before indexing the values.
template <typename Value>
Effect::Slot Effect::FindSlot(const Table<Value>& table, std::uint32_t id) {
    auto at = std::lower_bound(table.keys.begin(), table.keys.end(), id, IdBefore);
    if (at != table.keys.end() && at->id == id) return *at;
    return Slot{kQvEffectNoSlot, id};
}

Effect::Slot Effect::GetImageSlot(std::uint32_t id) { return GetSlot(m_textures, id); }
Effect::Slot Effect::GetSamplerSlot(std::uint32_t id) { return GetSlot(m_samplers, id); }
Effect::Slot Effect::GetConstantBufferSlot(std::uint32_t id) { return GetSlot(m_constantBuffers, id); }
Effect::Slot Effect::FindImageSlot(std::uint32_t id) const { return FindSlot(m_textures, id); }
Effect::Slot Effect::FindSamplerSlot(std::uint32_t id) const { return FindSlot(m_samplers, id); }
Effect::Slot Effect::FindConstantBufferSlot(std::uint32_t id) const { return FindSlot(m_constantBuffers, id); }

// The slot is resolved before the element is taken, so a value list that has just grown for a new
// id is indexed in its new storage.
GpuResource* Effect::SetImage(std::uint32_t id, GpuResource* image) {
    m_textures.values[GetImageSlot(id).index] = image;
    return image;
}

void Effect::SetSampler(std::uint32_t id, qvD3D11SamplerState* sampler) {
    m_samplers.values[GetSamplerSlot(id).index] = sampler;
}

const ConstantBuffer* Effect::SetConstantBuffer(std::uint32_t id, const ConstantBuffer* buffer) {
    m_constantBuffers.values[GetConstantBufferSlot(id).index] = buffer;
    return buffer;
}

// Null has two meanings here: the id has no slot, or its slot is empty. Callers that must tell
// them apart use FindImageSlot.
GpuResource* Effect::GetImage(std::uint32_t id) const {
    const Slot slot = FindImageSlot(id);
    return slot.index == kQvEffectNoSlot ? nullptr : m_textures.values[slot.index];
}

qvD3D11SamplerState* Effect::GetSampler(std::uint32_t id) const {
    const Slot slot = FindSamplerSlot(id);
    return slot.index == kQvEffectNoSlot ? nullptr : m_samplers.values[slot.index];
}

const ConstantBuffer* Effect::GetConstantBuffer(std::uint32_t id) const {
    const Slot slot = FindConstantBufferSlot(id);
    return slot.index == kQvEffectNoSlot ? nullptr : m_constantBuffers.values[slot.index];
}

// Writes by index without a search. An index past the list, such as the 0xFFFF of an unresolved
// slot in a shorter list, fails the assertion, and the range test skips the write.
void Effect::SetImageAt(std::uint32_t slot, GpuResource* image) {
    QV_ASSERT(slot < m_textures.values.size());
    if (slot < m_textures.values.size()) m_textures.values[slot] = image;
}

void Effect::SetSamplerAt(std::uint32_t slot, qvD3D11SamplerState* sampler) {
    QV_ASSERT(slot < m_samplers.values.size());
    if (slot < m_samplers.values.size()) m_samplers.values[slot] = sampler;
}

void Effect::SetConstantBufferAt(std::uint32_t slot, const ConstantBuffer* buffer) {
    QV_ASSERT(slot < m_constantBuffers.values.size());
    if (slot < m_constantBuffers.values.size()) m_constantBuffers.values[slot] = buffer;
}

// Uses the look-up that creates nothing, so clearing an unknown id does not grow the table. A
// known id keeps its slot, and cached indexes stay usable.
void Effect::ClearImage(std::uint32_t id) {
    const Slot slot = FindImageSlot(id);
    if (slot.index != kQvEffectNoSlot) m_textures.values[slot.index] = nullptr;
}

void Effect::ClearSampler(std::uint32_t id) {
    const Slot slot = FindSamplerSlot(id);
    if (slot.index != kQvEffectNoSlot) m_samplers.values[slot.index] = nullptr;
}

void Effect::ClearConstantBuffer(std::uint32_t id) {
    const Slot slot = FindConstantBufferSlot(id);
    if (slot.index != kQvEffectNoSlot) m_constantBuffers.values[slot.index] = nullptr;
}

// The lists are filled with null rather than emptied: their length must go on matching the keys,
// and register tables and cached slots still refer to these indexes.
void Effect::ClearBindings() {
    std::fill(m_textures.values.begin(), m_textures.values.end(), nullptr);
    std::fill(m_samplers.values.begin(), m_samplers.values.end(), nullptr);
    std::fill(m_constantBuffers.values.begin(), m_constantBuffers.values.end(), nullptr);
}

// Clearing the map destroys the old passes, so pass ranges and technique pointers taken earlier
// must no longer be used after this call.
void Effect::SetTechniques(std::vector<Technique> techniques) {
    m_techniques.map.clear();
    for (Technique& technique : techniques) {
        const std::uint32_t hash = technique.hash;
        // emplace leaves an existing entry alone, so the earlier one is erased first. For the
        // hashes 5, 9, 5 the third technique is the one kept under 5.
        m_techniques.map.erase(hash);
        m_techniques.map.emplace(hash, technique);
    }
}

// Returns a pointer into the map without building the technique; it lasts until the list is
// replaced.
Technique* Effect::FindTechnique(std::uint32_t hash) {
    auto found = m_techniques.map.find(hash);
    return found == m_techniques.map.end() ? nullptr : &found->second;
}

// Turns one stage's reflected parameters of one kind into a table from effect slot to register.
// With slot 2 at register 5 and slot 0 at register 1 the result is {1, 0xFFFF, 5}. The table
// reaches only to the highest slot the stage reads, and a repeated id keeps its last register.
template <typename Value>
void Effect::ResolveKind(Table<Value>& table, const std::vector<ShaderBinding>& bindings,
                         std::vector<std::uint16_t>& registers) {
    registers.clear();
    for (const ShaderBinding& binding : bindings) {
        const std::uint32_t slot = GetSlot(table, binding.id).index;
        if (registers.size() < slot + 1) registers.resize(slot + 1, static_cast<std::uint16_t>(kQvEffectNoSlot));
        registers[slot] = static_cast<std::uint16_t>(binding.bindPoint);
    }
}

// All passes and stages resolve against the same three effect tables, so an id read by both the
// vertex and the pixel stage has one slot and possibly two registers. If the counts differ, passes
// beyond the shorter list keep the tables they had.
void Effect::ResolvePassBindings(Technique& technique, const std::vector<PassBindings>& records) {
    const std::size_t count = std::min<std::size_t>(technique.passes.count(), records.size());
    for (std::size_t i = 0; i < count; ++i) {
        Pass& pass = technique.passes[i];
        for (int stage = 0; stage < 3; ++stage) {
            const ShaderReflection& reflection = records[i].stages[stage];
            ResolveKind(m_textures, reflection.textures, pass.registers[stage][0]);
            ResolveKind(m_samplers, reflection.samplers, pass.registers[stage][1]);
            ResolveKind(m_constantBuffers, reflection.constantBuffers, pass.registers[stage][2]);
        }
    }
}

void Pass::LoadShaders(RenderDevice& device, const std::string& base, std::uint32_t number, std::uint32_t pipelineState,
                       PassBindings* record) {
    const std::string stem = base + "_" + std::to_string(number);
    // The record's stages are ordered vertex 0, geometry 1, pixel 2, unlike the loading order
    // here. A reflection written to the wrong index would fill another stage's register tables.
    geometryHolder = device.CreateGeometryShaderByName((stem + "_gx").c_str(), record ? &record->stages[1] : nullptr);
    vertexHolder = device.CreateVertexShaderByName((stem + "_vx").c_str(), pipelineState, record ? &record->stages[0] : nullptr);
    pixelHolder = device.CreatePixelShaderByName((stem + "_fx").c_str(), record ? &record->stages[2] : nullptr);
    // The raw pointers are refreshed from the holders after all three loads. They own nothing and
    // stay valid through the holders, so the two sets must change together.
    geometryShader = geometryHolder.Get();
    vertexShader = vertexHolder.Get();
    pixelShader = pixelHolder.Get();
}

void Technique::BuildPasses(RenderDevice& device, const std::string& effectName, std::uint32_t pipelineState,
                            std::vector<PassBindings>& records) {
    const std::string base = effectName + "_" + name;
    // Gives each pass a fresh record and drops old contents. The list gets its full size before
    // the loop, so the record addresses handed to the loads do not move.
    records.assign(passes.count(), PassBindings());
    for (std::uint32_t i = 0; i < passes.count(); ++i)
        passes[i].LoadShaders(device, base, static_cast<std::uint32_t>(i + 1), pipelineState, &records[i]);
}

// Looks the technique up by hash and builds it once, testing the flag before and again inside the
// lock. The key's pipeline-state word matters only to the call that builds; later keys with the
// same hash get the passes as they stand.
Effect::PassRange Effect::GetTechnique(const TechniqueKey& key) {
    auto found = m_techniques.map.find(key.hash);
    if (found == m_techniques.map.end()) return EmptyRange();
    Technique& technique = found->second;
    // The acquire load pairs with the release store below, so built techniques take the path
    // without the lock.
    if (!technique.built.load(std::memory_order_acquire)) {
        qvGraphicsLockScope lock;
        // Another thread may have finished the build while this one waited for the lock. Relaxed
        // order is enough here because the lock already orders the two threads.
        if (!technique.built.load(std::memory_order_relaxed)) {
            std::vector<PassBindings> records;
            qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
            if (use) {
                technique.BuildPasses(*use->GetRenderDevice(), m_name, key.pipelineState, records);
            } else {
                // Without a graphics system no shader can be had: every stage stays empty.
                records.resize(technique.passes.count());
            }
            // This can add slots to the effect, so the value lists may grow during a first
            // request.
            ResolvePassBindings(technique, records);
            // Marked built only once its tables are filled: a thread that sees the flag without the lock
            // reads finished tables.
            technique.built.store(true, std::memory_order_release);
        }
    }
    // The ends point into the technique's own pass storage, so the range is good only until the
    // technique list or its passes are replaced.
    const Pass* first = technique.passes.begin();
    return {first, technique.passes.end()};
}

// ---- Passes ---------------------------------------------------------------------------------------------

namespace {

// Replaces one counted reference by another; slot must be null or own a reference. A null state
// just releases. Setting the held object again at count 1 goes 1, 2, 1, where releasing first
// would reach 0 and destroy it.
template <class State>
void Hold(State*& slot, State* state) {
    if (state) state->AddRef();  // before the release: state may be the one held
    if (slot) slot->Release();
    slot = state;
}

// The device's state object for a description, made under the graphics-device lock while a use of the
// graphics system is held; null without a device or when the device refuses the description.
template <class Desc, class Make>
auto MakeState(const Desc& desc, Make&& make) -> decltype(make(std::declval<RenderDevice&>(), desc)) {
    // The guard is made before the lock and so destroyed after it: the use of the graphics system
    // covers the whole creation.
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (!use || !use->GetRenderDevice() || !use->GetRenderDevice()->HasDevice()) return nullptr;
    qvGraphicsLockScope lock;
    return make(*use->GetRenderDevice(), desc);
}

// Reads the value at position 1 into object: a table's known keys, or every property of an object of
// the class (a stale one raises "Invalid object reference passed to C++"); anything else changes nothing.
// Position 1 is taken in every case.
template <class T>
void ReadObject(CLuaStack& stack, T& object) {
    // Noted before the read, because a table is taken off the stack by the read itself while
    // another value stays and is popped below. Asking afterwards would test whatever had moved to
    // position 1.
    const bool table = stack.isTable(1);
    qv_LuaAccessor_Construct(T::Accessors(), &object, stack, T::LuaTypeName(), &qv_LuaObjectBoxTargetOf);
    if (!table) stack.popFront(1);
}

}  // namespace

// The state pointers have their null defaults before CopyFrom runs, so Hold finds nothing to
// release.
Pass::Pass(const Pass& other) : AutoLuaObject<Pass>(other) { CopyFrom(other); }

Pass& Pass::operator=(const Pass& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

// Gives back the two state references; the shader holders look after their own. The casts are
// needed because the template cannot deduce the state type from a bare nullptr.
Pass::~Pass() {
    Hold(blendState, static_cast<qvD3D11BlendState*>(nullptr));
    Hold(depthStencilState, static_cast<qvD3D11DepthStencilState*>(nullptr));
}

// Raw shader pointers and holders are copied together, so each copied pointer refers to a shader
// that the copy's own holder shares.
void Pass::CopyFrom(const Pass& other) {
    Hold(blendState, other.blendState);
    Hold(depthStencilState, other.depthStencilState);
    stencilRef = other.stencilRef;
    alphaRef = other.alphaRef;
    vertexShader = other.vertexShader;
    geometryShader = other.geometryShader;
    pixelShader = other.pixelShader;
    vertexHolder = other.vertexHolder;
    geometryHolder = other.geometryHolder;
    pixelHolder = other.pixelHolder;
}

void Pass::SetBlendState(qvD3D11BlendState* state) { Hold(blendState, state); }

void Pass::SetDepthStencilState(qvD3D11DepthStencilState* state) { Hold(depthStencilState, state); }

void Pass::SetBlendDesc(BlendStateDesc desc) {
    qvD3D11BlendState* state =
        MakeState(desc, [](RenderDevice& device, const BlendStateDesc& d) { return device.CreateBlendState(d); });
    // A failed creation passes null here, which removes the previous state instead of leaving it
    // in place.
    SetBlendState(state);
    if (state) state->Release();  // the pass holds its own reference now
}

// Same reference steps as SetBlendDesc: creation gives one, the pass adds its own, and the
// creation's is released, leaving just the pass's.
void Pass::SetDepthStencilDesc(DepthStencilStateDesc desc) {
    qvD3D11DepthStencilState* state = MakeState(
        desc, [](RenderDevice& device, const DepthStencilStateDesc& d) { return device.CreateDepthStencilState(d); });
    SetDepthStencilState(state);
    if (state) state->Release();
}

// These texts are the keys effect scripts write. Renaming one makes existing scripts' entries
// unknown keys, which are skipped without effect.
void Pass::RegisterLuaMembers() {
    AccessorTable& table = Accessors();
    table.Property("blend_state", &Pass::GetBlendDesc, &Pass::SetBlendDesc);
    table.Property("depth_stencil_state", &Pass::GetDepthStencilDesc, &Pass::SetDepthStencilDesc);
    table.Property("stencil_ref", &Pass::GetStencilRef, &Pass::SetStencilRef);
    table.Property("alpha_ref", &Pass::GetAlphaRef, &Pass::SetAlphaRef);
}

// ---- Techniques ------------------------------------------------------------------------------------------

std::atomic<std::int32_t>& Technique::LivingCount() {
    // A local static is made on first use, so techniques constructed during static initialisation
    // elsewhere still find a ready counter.
    static std::atomic<std::int32_t> count{0};
    return count;
}

Technique& Technique::operator=(const Technique& other) {
    if (this == &other) return *this;
    name = other.name;
    passes = other.passes;
    hash = other.hash;
    // An atomic cannot be copied by default, hence the written-out operator. The flag is stored
    // last, after the passes. The living count stays as it is, since assignment creates no object.
    built.store(other.built.load(std::memory_order_acquire), std::memory_order_release);
    return *this;
}

void Technique::ReadPasses(IStack& stack) {
    // A value that is no table, given to a technique without passes, has nothing to copy over.
    if (!stack.isTable(1) && passes.count() == 0) {
        // The value is still taken off, since a property read must consume position 1 even when it
        // changes nothing.
        stack.popFront(1);
        return;
    }
    static_cast<CLuaStack&>(stack).get_CLuaCollection(passes);
    // Assigning a default pass puts null through Hold, which gives back the state references left
    // by the last pass read.
    passes.scratch = Pass();
}

void Technique::RegisterLuaMembers() {
    AccessorTable& table = Accessors();
    table.Property("name", &Technique::GetName, &Technique::SetName);
    table.Property("passes", &Technique::GetPasses, &Technique::ReadPasses);
    table.Property("hash_params", &Technique::GetHashParams, &Technique::SetHashParams);
}

// ---- Effects ---------------------------------------------------------------------------------------------

void Effect::RegisterLuaMembers() { Accessors().Property("techniques", &Effect::GetTechniqueList); }

}  // namespace QV::Graphics

// ---- Script values ---------------------------------------------------------------------------------------

namespace QV {

void LuaCollectionItem<Graphics::Pass>::Push(CLuaStack& stack, CLuaCollection<Graphics::Pass>& c, std::uint32_t at) {
    qv_LuaValue_PushReceiver(stack.getState());
    qv_LuaPushObjectElement(stack.getState(), &LuaCollectionBinding<Graphics::Pass>::Element, &c, at,
                            Graphics::Pass::LuaTypeName(), &LuaCollectionBinding<Graphics::Pass>::Replacements);
    // The element is a value of the pass class: its handlers find the class through the box.
    if (qvLuaCell* cell = qv_LuaToCell(stack.getState(), -1))
        static_cast<qvLuaObjectBox*>(cell->box)->binding = &Graphics::Pass::Class();
}

void LuaCollectionItem<Graphics::Pass>::Read(CLuaStack& stack, Graphics::Pass& item) { Graphics::ReadObject(stack, item); }

// The property listing takes a mutable object, hence the cast.
void LuaCollectionItem<Graphics::Pass>::AppendText(std::string& out, const Graphics::Pass& item) {
    auto& pass = const_cast<Graphics::Pass&>(item);
    qv_LuaAccessor_List(Graphics::Pass::Accessors(), &pass, pass.Depth, false, out);
}

void LuaAccessorValue<Graphics::BlendStateDesc>::Read(IStack& stack, Graphics::BlendStateDesc& target) {
    qv_BlendStateDesc_ReadTable(static_cast<CLuaStack&>(stack), target);
}

void LuaAccessorValue<Graphics::BlendStateDesc>::PushCopy(IStack& stack, const Graphics::BlendStateDesc&) {
    lua_newtable(qv_LuaStackState(stack));
}

void LuaAccessorValue<Graphics::DepthStencilStateDesc>::Read(IStack& stack, Graphics::DepthStencilStateDesc& target) {
    qv_DepthStencilStateDesc_ReadTable(static_cast<CLuaStack&>(stack), target);
}

void LuaAccessorValue<Graphics::DepthStencilStateDesc>::PushCopy(IStack& stack, const Graphics::DepthStencilStateDesc&) {
    lua_newtable(qv_LuaStackState(stack));
}

// Only the hash is written; the target's pipeline-state word stays as it was, and SetHashParams
// ignores it.
void LuaAccessorValue<Graphics::TechniqueKey>::Read(IStack& stack, Graphics::TechniqueKey& target) {
    target.hash = Graphics::TechniqueHashFromTable(static_cast<CLuaStack&>(stack));
}

// Reads into a local list and swaps at the end, so an error raised by a bad element leaves the
// target's old techniques in place.
void LuaAccessorValue<Graphics::TechniqueList>::Read(IStack& stack, Graphics::TechniqueList& target) {
    auto& lua = static_cast<CLuaStack&>(stack);
    CLuaTable table(lua);
    lua.get_CLuaTable(table);  // "expected table" for anything else
    Graphics::TechniqueList read;
    for (CLuaTableIterator element = table.Begin(); element != table.End(); element.Next()) {
        // A fresh technique for each element, so keys missing from one table get defaults rather
        // than the previous element's values.
        Graphics::Technique technique;
        lua.push_CLuaTableElement(element);
        // The element was pushed on top, but ReadObject reads position 1 and takes it away, so the
        // stack is level again for the next element.
        lua_insert(lua.getState(), 1);
        Graphics::ReadObject(lua, technique);
        const std::uint32_t hash = technique.hash;
        read.map.erase(hash);  // the technique visited later wins
        read.map.emplace(hash, technique);
    }
    // The old techniques are now in the local list and are destroyed when it goes out of scope.
    target.map.swap(read.map);
}

// Light userdata is a bare address: the script value owns nothing and is usable only while the
// list lives.
void LuaAccessorValue<Graphics::TechniqueList>::PushCopy(IStack& stack, const Graphics::TechniqueList& value) {
    lua_pushlightuserdata(qv_LuaStackState(stack), const_cast<Graphics::TechniqueList*>(&value));
}

// A separator follows each entry, the last included: listings A and B give "TechniqueList : { A;
// B;  }". The order is that of the hash map, so it need not match the script's.
void LuaValueText<Graphics::TechniqueList>::Append(std::string& out, const Graphics::TechniqueList& list) {
    out += "TechniqueList : { ";
    for (const auto& entry : list.map) {
        auto& technique = const_cast<Graphics::Technique&>(entry.second);
        qv_LuaAccessor_List(Graphics::Technique::Accessors(), &technique, technique.Depth, false, out);
        out += "; ";
    }
    out += " }";
}

template <>
std::string& GenericStringifier<Graphics::TechniqueList>::Append(std::string& out, const char*, const void* value,
                                                                const void*) const {
    LuaValueText<Graphics::TechniqueList>::Append(out, *static_cast<const Graphics::TechniqueList*>(value));
    return out;
}

// Here the separator goes between entries only: name "passes" with listings A and B gives "passes
// : < A; B >", and no passes give "passes : <  >". A null name is written as empty text.
template <>
std::string& GenericStringifier<Graphics::PassCollection>::Append(std::string& out, const char* name, const void* value,
                                                                 const void*) const {
    const auto& passes = *static_cast<const Graphics::PassCollection*>(value);
    out += name ? name : "";
    out += " : < ";
    for (std::uint32_t i = 0; i < passes.count(); ++i) {
        if (i > 0) out += "; ";
        LuaCollectionItem<Graphics::Pass>::AppendText(out, passes[i]);
    }
    out += " >";
    return out;
}

}  // namespace QV
