// QV::Graphics::Effect: a named family of shader programs (its techniques, keyed by a technique hash)
// and the parameter bindings its shaders read, one slot per shader-parameter id.
//
// Bindings: three tables (textures, samplers, constant buffers), each a key list sorted by id as a
// signed 32-bit value, {id, slot}, and a value list indexed by slot. Slots are handed out in order of
// first use and never move or disappear, so drawing code caches them (Slot, index 0xFFFF = not yet
// resolved) and writes bindings by index. The effect takes no reference on a bound value: whoever binds
// one keeps it alive while it is bound, and clears it (ClearBindings, or the one id) before it goes.
// Effects are shared by every material of the same name, so the values are those of the material
// drawn last.
//
// Techniques: defined by the effect scripts (qv_LuaEffectContext.h), which write the three classes'
// script properties: an effect's "techniques", a technique's "name", "passes" and "hash_params", a pass's
// "blend_state", "depth_stencil_state", "stencil_ref" and "alpha_ref" (keys matched by the CRC-32 of
// their text; unknown keys skipped). A technique is built (its shaders loaded, its passes' register
// tables filled) the first time GetTechnique asks for it, under the graphics-device lock, and never
// again. An unknown hash gives an empty pass range.
//
// Each of the three classes counts its live objects; the last one destroyed empties the class's property
// table, which the next script read builds again.
//
// Threads: slot and binding operations take no lock (the render submission thread owns them); only the
// build is serialised. Script reads run under the effect library's Lua lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/graphics/device/qv_BlendStateDesc.h"
#include "engine/graphics/device/qv_DepthStencilStateDesc.h"
#include "engine/graphics/device/qv_DeviceRef.h"
#include "engine/scripting/binding/qv_LuaAutoObject.h"
#include "engine/scripting/binding/qv_LuaCollection.h"
#include "platform/d3d11/qvD3D_Device.h"

class qvD3D11BlendState;
class qvD3D11DepthStencilState;
class qvD3D11GeometryShader;
class qvD3D11PixelShader;
class qvD3D11SamplerState;
class qvD3D11VertexShader;

namespace QV::Graphics {

class CommandProcessor;
class Effect;
class RenderDevice;
class GpuResource;
struct ConstantBuffer;

inline constexpr std::uint32_t kQvEffectNoSlot = 0xFFFF;

// One parameter a shader stage reads, as reflection reports it: its parameter id and register.
struct ShaderBinding {
    std::uint32_t id = 0;
    std::uint32_t bindPoint = 0;
};

// A variable of a shader's "$Globals" buffer: components 1 for a float, 2 to 4 for a float vector of
// that width, 0 for anything else; its byte offset and size in the buffer.
struct ShaderVariable {
    std::string name;
    std::uint32_t components = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// What one shader stage reads: its textures, samplers and constant buffers, and the "$Globals" variables.
struct ShaderReflection {
    std::vector<ShaderBinding> textures;
    std::vector<ShaderBinding> samplers;
    std::vector<ShaderBinding> constantBuffers;
    std::vector<ShaderVariable> variables;
};

// The reflections of one pass: vertex, geometry, pixel.
struct PassBindings {
    ShaderReflection stages[3];
};

// The request drawing code makes: the technique hash and the pipeline-state word that goes to
// vertex-shader loading (the word only selects the input layout there).
struct TechniqueKey {
    std::uint32_t hash = 0;
    std::uint32_t pipelineState = 0;

    TechniqueKey() = default;
    constexpr TechniqueKey(std::uint32_t techniqueHash, std::uint32_t word) : hash(techniqueHash), pipelineState(word) {}
    // The permutation of seed for the state word and three option bytes:
    // hash = ((qv_Graphics_HashStateBits(word, seed) x P ^ o0) x P ^ o1) x P ^ o2, P = 16777619; a null
    // options pointer counts as three zero bytes (which still change the hash).
    TechniqueKey(std::uint32_t seed, std::uint32_t word, const std::uint8_t* options);
};

// One draw configuration: blend and depth-stencil states, stencil and alpha references, the three
// shaders and nine register tables that turn an effect slot into the register each stage uses (0xFFFF:
// the stage does not read it): [stage][kind], stages vertex, geometry, pixel and kinds textures,
// samplers, constant buffers.
//
// Ownership: the pass holds one reference on each state object it has (set through SetBlendState /
// SetDepthStencilState, or the scripts' "blend_state" / "depth_stencil_state"), released when it goes.
// The shaders are shared with the render device's caches through the holders; the raw pointers are what
// binding reads. A copy takes its own references on the states and shares the holders, but not the
// register tables (they belong to the technique's build): a copy-constructed pass starts with empty
// tables, an assigned one keeps its own.
//
// Script properties (the effect definition scripts): "blend_state", "depth_stencil_state" (tables read
// over the default description; reading one back gives an empty table), "stencil_ref", "alpha_ref".
class Pass : public AutoLuaObject<Pass> {
public:
    static constexpr bool kLuaScriptConstructible = false;

    Pass() = default;
    Pass(const Pass& other);
    Pass& operator=(const Pass& other);
    ~Pass();

    static void RegisterLuaMembers();

    // Takes a reference of its own on state (null allowed) and releases the one it had.
    void SetBlendState(qvD3D11BlendState* state);
    void SetDepthStencilState(qvD3D11DepthStencilState* state);

    // The script properties. Setting a description makes the device's state object for it (none when the
    // device refuses the description, or without a device); reading one gives the default description.
    BlendStateDesc GetBlendDesc() const { return BlendStateDesc(); }
    void SetBlendDesc(BlendStateDesc desc);
    DepthStencilStateDesc GetDepthStencilDesc() const { return DepthStencilStateDesc(); }
    void SetDepthStencilDesc(DepthStencilStateDesc desc);
    std::int32_t GetStencilRef() const { return stencilRef; }
    void SetStencilRef(std::int32_t value) { stencilRef = value; }
    std::int32_t GetAlphaRef() const { return alphaRef; }
    void SetAlphaRef(std::int32_t value) { alphaRef = value; }

    // Sets the pass's shaders and states on the processor and binds the effect's values through its
    // register tables, stage by stage (stencil reference = the pass's plus the offset). False, with
    // nothing set, for a null pass, a pass without a vertex shader, or no effect.
    static bool Apply(const Pass* pass, CommandProcessor& processor, Effect* effect, std::int32_t stencilOffset);
    // Loads the pass's shaders by name from the device: base + "_" + number, then "_gx", "_vx" (with the
    // pipeline-state word, for its input layout) and "_fx", each reflected into the record's stage (when
    // a record is given). A shader that cannot be had leaves its holder empty.
    void LoadShaders(RenderDevice& device, const std::string& base, std::uint32_t number, std::uint32_t pipelineState,
                     PassBindings* record);

    // Copies of the nine register tables.
    std::vector<std::uint16_t> GetVertexTextureRegisters() const { return registers[0][0]; }
    std::vector<std::uint16_t> GetVertexSamplerRegisters() const { return registers[0][1]; }
    std::vector<std::uint16_t> GetVertexConstantBufferRegisters() const { return registers[0][2]; }
    std::vector<std::uint16_t> GetGeometryTextureRegisters() const { return registers[1][0]; }
    std::vector<std::uint16_t> GetGeometrySamplerRegisters() const { return registers[1][1]; }
    std::vector<std::uint16_t> GetGeometryConstantBufferRegisters() const { return registers[1][2]; }
    std::vector<std::uint16_t> GetPixelTextureRegisters() const { return registers[2][0]; }
    std::vector<std::uint16_t> GetPixelSamplerRegisters() const { return registers[2][1]; }
    std::vector<std::uint16_t> GetPixelConstantBufferRegisters() const { return registers[2][2]; }

    std::int32_t stencilRef = 0;
    std::int32_t alphaRef = 0;
    std::vector<std::uint16_t> registers[3][3];
    qvD3D11VertexShader* vertexShader = nullptr;
    qvD3D11GeometryShader* geometryShader = nullptr;
    qvD3D11PixelShader* pixelShader = nullptr;
    // Read when the pass is applied; the pass holds a reference on each (write them through the setters).
    qvD3D11BlendState* blendState = nullptr;
    qvD3D11DepthStencilState* depthStencilState = nullptr;
    DeviceRef<qvD3D11VertexShader> vertexHolder;
    DeviceRef<qvD3D11GeometryShader> geometryHolder;
    DeviceRef<qvD3D11PixelShader> pixelHolder;

private:
    void CopyFrom(const Pass& other);
};

}  // namespace QV::Graphics

namespace QV {

// Passes in a collection: read from a pass table (or copied from a pass object), pushed as element
// references, written as their property listing.
template <>
struct LuaCollectionItem<Graphics::Pass> {
    static void Push(CLuaStack& stack, CLuaCollection<Graphics::Pass>& c, std::uint32_t at);
    static void Read(CLuaStack& stack, Graphics::Pass& item);
    static void AppendText(std::string& out, const Graphics::Pass& item);
};

// A table element read into an existing pass (CLuaTableIterator::Get): as a collection reads its items.
template <>
struct LuaStackReader<Graphics::Pass> {
    static void Read(CLuaStack& stack, Graphics::Pass& target) { LuaCollectionItem<Graphics::Pass>::Read(stack, target); }
};

}  // namespace QV

namespace QV::Graphics {

using PassCollection = CLuaCollection<Pass>;

// An ordered list of passes chosen by a technique hash. Built (its passes' shaders loaded and register
// tables filled) the first time its effect is asked for it; a copy keeps the built flag, and scripts copy
// techniques only while they read them, before any is built.
//
// Script properties: "name", "passes" (a table of pass tables replaces every pass), "hash_params" (a
// table of values whose hash becomes the technique's hash; reads back as the number).
//
// The process keeps a count of living techniques (every construction and copy one more, every
// destruction one less, changed atomically on whichever thread makes or drops one).
// left out(graphics/render): the release of the renderer's two shared technique caches when the count
// comes back to 0: the renderer keeps no cache of its own for techniques (what a build loads is held in
// the device's shader caches, which serve every effect and live as long as the device), so there is
// nothing for the last technique to free.
class Technique : public AutoLuaObject<Technique> {
public:
    // The key of one technique permutation: {hash, pipeline-state word}.
    using TechniqueHash = TechniqueKey;
    static constexpr bool kLuaScriptConstructible = false;

    Technique() {
        passes.Reserve(2);
        LivingCount().fetch_add(1, std::memory_order_relaxed);
    }
    Technique(const Technique& other)
        : AutoLuaObject<Technique>(other),
          name(other.name),
          passes(other.passes),
          hash(other.hash),
          built(other.built.load(std::memory_order_acquire)) {
        LivingCount().fetch_add(1, std::memory_order_relaxed);
    }
    ~Technique() { LivingCount().fetch_sub(1, std::memory_order_relaxed); }
    Technique& operator=(const Technique& other);
    // How many techniques live in the process.
    static std::int32_t GetLivingCount() { return LivingCount().load(std::memory_order_relaxed); }

    static void RegisterLuaMembers();

    // Loads every pass's shaders for the base name effectName + "_" + name (passes numbered from 1) and
    // fills one binding record per pass. The caller sets built once it has filled the passes' tables from
    // the records, so that no reader sees the flag before the tables.
    void BuildPasses(RenderDevice& device, const std::string& effectName, std::uint32_t pipelineState,
                     std::vector<PassBindings>& records);

    const std::string& GetName() const { return name; }
    void SetName(const std::string& text) { name = text; }
    PassCollection& GetPasses() { return passes; }
    // The script's "passes": the collection read from the value at position 1; the working pass the read
    // went through keeps no state objects afterwards.
    void ReadPasses(IStack& stack);
    TechniqueHash GetHashParams() const { return {hash, 0}; }
    void SetHashParams(TechniqueHash value) { hash = value.hash; }

    std::string name;
    PassCollection passes;
    std::uint32_t hash = 0;
    std::atomic<bool> built{false};

private:
    static std::atomic<std::int32_t>& LivingCount();
};

// The effect's techniques by hash (the script property "techniques" replaces it whole).
struct TechniqueList {
    std::unordered_map<std::uint32_t, Technique> map;
};

// Script property: "techniques", a table of technique tables (its keys ignored) that replaces every
// technique; a technique whose hash an earlier one had replaces it.
class Effect : public AutoLuaObject<Effect> {
public:
    static constexpr bool kLuaScriptConstructible = false;

    struct Slot {
        std::uint32_t index = kQvEffectNoSlot;
        std::uint32_t id = 0;
    };
    using PassRange = std::pair<const Pass*, const Pass*>;

    // The name is kept in lower case.
    explicit Effect(const char* name);
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    const std::string& GetName() const { return m_name; }
    // A range over no pass (first == last): what drawing code gets without a technique.
    static PassRange EmptyRange();

    // The passes of the technique with the key's hash, [first, last); empty for an unknown hash. Builds
    // the technique on first use.
    PassRange GetTechnique(const TechniqueKey& key);
    // Replaces every technique (the scripts' "techniques" property); built ones are discarded.
    void SetTechniques(std::vector<Technique> techniques);
    static void RegisterLuaMembers();
    TechniqueList& GetTechniqueList() { return m_techniques; }
    // The technique of that hash, or null.
    Technique* FindTechnique(std::uint32_t hash);
    // Fills the passes' register tables from one binding record per pass, creating slots for ids the
    // effect does not have yet.
    void ResolvePassBindings(Technique& technique, const std::vector<PassBindings>& records);

    Slot GetImageSlot(std::uint32_t id);
    Slot GetSamplerSlot(std::uint32_t id);
    Slot GetConstantBufferSlot(std::uint32_t id);
    Slot FindImageSlot(std::uint32_t id) const;
    Slot FindSamplerSlot(std::uint32_t id) const;
    Slot FindConstantBufferSlot(std::uint32_t id) const;

    GpuResource* SetImage(std::uint32_t id, GpuResource* image);
    void SetSampler(std::uint32_t id, qvD3D11SamplerState* sampler);
    const ConstantBuffer* SetConstantBuffer(std::uint32_t id, const ConstantBuffer* buffer);
    GpuResource* GetImage(std::uint32_t id) const;
    qvD3D11SamplerState* GetSampler(std::uint32_t id) const;
    const ConstantBuffer* GetConstantBuffer(std::uint32_t id) const;

    // Stores a value at a slot index already handed out (the cached-slot path of drawing code).
    void SetImageAt(std::uint32_t slot, GpuResource* image);
    void SetSamplerAt(std::uint32_t slot, qvD3D11SamplerState* sampler);
    void SetConstantBufferAt(std::uint32_t slot, const ConstantBuffer* buffer);
    // Empties the binding of one id when it has a slot (creates none).
    void ClearImage(std::uint32_t id);
    void ClearSampler(std::uint32_t id);
    void ClearConstantBuffer(std::uint32_t id);
    // Empties every binding; slots stay.
    void ClearBindings();

    // The value lists, by slot index (read when a pass is applied).
    const std::vector<GpuResource*>& GetImageValues() const { return m_textures.values; }
    const std::vector<qvD3D11SamplerState*>& GetSamplerValues() const { return m_samplers.values; }
    const std::vector<const ConstantBuffer*>& GetConstantBufferValues() const { return m_constantBuffers.values; }

private:
    template <typename Value>
    struct Table {
        std::vector<Slot> keys;  // sorted by id as a signed value; Slot::index is the value's position
        std::vector<Value> values;
    };
    template <typename Value>
    static Slot GetSlot(Table<Value>& table, std::uint32_t id);
    template <typename Value>
    static Slot FindSlot(const Table<Value>& table, std::uint32_t id);
    template <typename Value>
    static void ResolveKind(Table<Value>& table, const std::vector<ShaderBinding>& bindings,
                            std::vector<std::uint16_t>& registers);

    std::string m_name;
    TechniqueList m_techniques;
    Table<GpuResource*> m_textures;
    Table<qvD3D11SamplerState*> m_samplers;
    Table<const ConstantBuffer*> m_constantBuffers;
};

}  // namespace QV::Graphics

namespace QV {

// How the script properties' value types move between scripts and the three classes. A description is
// read from a table over its defaults ("expected table" for anything else) and reads back as an empty
// table; a technique hash is read from a table of values and reads back as its number; the technique
// list reads back as a light userdata of the map. None of them travels in a property value, so copying
// an object's properties gives default states and a zero hash.
template <>
struct LuaAccessorValue<Graphics::BlendStateDesc> {
    static constexpr bool kCompound = false;
    static void Read(IStack& stack, Graphics::BlendStateDesc& target);
    static void PushCopy(IStack& stack, const Graphics::BlendStateDesc&);
    static void PushRef(IStack& stack, Graphics::BlendStateDesc& member) { PushCopy(stack, member); }
    static void ToValue(const Graphics::BlendStateDesc&, PropertyValue& value) { value.Clear(); }
    static bool FromValue(const PropertyValue&, Graphics::BlendStateDesc&) { return false; }
};
template <>
struct LuaAccessorValue<Graphics::DepthStencilStateDesc> {
    static constexpr bool kCompound = false;
    static void Read(IStack& stack, Graphics::DepthStencilStateDesc& target);
    static void PushCopy(IStack& stack, const Graphics::DepthStencilStateDesc&);
    static void PushRef(IStack& stack, Graphics::DepthStencilStateDesc& member) { PushCopy(stack, member); }
    static void ToValue(const Graphics::DepthStencilStateDesc&, PropertyValue& value) { value.Clear(); }
    static bool FromValue(const PropertyValue&, Graphics::DepthStencilStateDesc&) { return false; }
};
template <>
struct LuaAccessorValue<Graphics::TechniqueKey> {
    static constexpr bool kCompound = false;
    static void Read(IStack& stack, Graphics::TechniqueKey& target);
    static void PushCopy(IStack& stack, const Graphics::TechniqueKey& value) { stack.push_qvU32(value.hash); }
    static void PushRef(IStack& stack, Graphics::TechniqueKey& member) { PushCopy(stack, member); }
    static void ToValue(const Graphics::TechniqueKey& value, PropertyValue& out) { out.SetUnsigned(value.hash); }
    static bool FromValue(const PropertyValue& value, Graphics::TechniqueKey& target) {
        target.hash = value.payload();
        return true;
    }
};
template <>
struct LuaAccessorValue<Graphics::TechniqueList> {
    static constexpr bool kCompound = false;
    // Replaces the list by the techniques of the table at position 1.
    static void Read(IStack& stack, Graphics::TechniqueList& target);
    static void PushCopy(IStack& stack, const Graphics::TechniqueList& value);
    static void PushRef(IStack& stack, Graphics::TechniqueList& member) { PushCopy(stack, member); }
    static void ToValue(const Graphics::TechniqueList&, PropertyValue& value) { value.Clear(); }
    static bool FromValue(const PropertyValue&, Graphics::TechniqueList&) { return false; }
};

// Texts of the dumps: a technique hash as its decimal number; the technique list as
// "TechniqueList : { " + each technique's listing + "; " + " }"; a pass collection as its name + " : < " +
// the passes' listings separated by "; " + " >". The descriptions have none.
template <>
struct LuaValueText<Graphics::TechniqueKey> {
    static constexpr bool kComma = true;
    static void Append(std::string& out, const Graphics::TechniqueKey& value) { qv_LuaAppendUnsignedText(out, value.hash); }
};
template <>
struct LuaValueText<Graphics::TechniqueList> {
    static constexpr bool kComma = false;
    static void Append(std::string& out, const Graphics::TechniqueList& list);
};
template <>
std::string& GenericStringifier<Graphics::TechniqueList>::Append(std::string& out, const char* name, const void* value,
                                                                const void* object) const;
template <>
std::string& GenericStringifier<Graphics::PassCollection>::Append(std::string& out, const char* name, const void* value,
                                                                 const void* object) const;

}  // namespace QV
