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
// Techniques: filled whole by the effect scripts (SetTechniques); a technique is built (its shaders
// loaded, its passes' register tables filled) the first time GetTechnique asks for it, under the
// graphics-device lock, and never again. An unknown hash gives an empty pass range.
//
// Threads: slot and binding operations take no lock (the render submission thread owns them); only the
// build is serialised.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/graphics/device/qv_DeviceRef.h"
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
// vertex-shader loading.
struct TechniqueKey {
    std::uint32_t hash = 0;
    std::uint32_t pipelineState = 0;
};

// One draw configuration. Its register tables turn an effect slot into the register each stage uses
// (0xFFFF: the stage does not read it): [stage][kind], stages vertex, geometry, pixel and kinds
// textures, samplers, constant buffers.
// The shaders are shared with the render device's caches through the pass's holders (the raw pointers
// are what binding reads); the states are held by whoever set them, and the pass holds no references
// of its own on them.
struct Pass {
    std::int32_t stencilRef = 0;
    std::int32_t alphaRef = 0;
    std::vector<std::uint16_t> registers[3][3];
    qvD3D11VertexShader* vertexShader = nullptr;
    qvD3D11GeometryShader* geometryShader = nullptr;
    qvD3D11PixelShader* pixelShader = nullptr;
    qvD3D11BlendState* blendState = nullptr;
    qvD3D11DepthStencilState* depthStencilState = nullptr;
    DeviceRef<qvD3D11VertexShader> vertexHolder;
    DeviceRef<qvD3D11GeometryShader> geometryHolder;
    DeviceRef<qvD3D11PixelShader> pixelHolder;

    Pass() = default;
    // A copy keeps the states but not the register tables (they belong to the technique's build).
    Pass(const Pass& other) { CopyStates(other); }
    Pass& operator=(const Pass& other) {
        if (this != &other) CopyStates(other);
        return *this;
    }

    // Sets the pass's shaders and states on the processor and binds the effect's values through its
    // register tables, stage by stage (stencil reference = the pass's plus the offset). False, with
    // nothing set, for a null pass, a pass without a vertex shader, or no effect.
    static bool Apply(const Pass* pass, CommandProcessor& processor, Effect* effect, std::int32_t stencilOffset);
    // Loads the pass's shaders by name from the device: base + "_" + number, then "_gx", "_vx" (with the
    // pipeline-state word, for its input layout) and "_fx", each reflected into the record's stage (when
    // a record is given). A shader that cannot be had leaves its holder empty.
    void LoadShaders(RenderDevice& device, const std::string& base, std::uint32_t number, std::uint32_t pipelineState,
                     PassBindings* record);

private:
    void CopyStates(const Pass& other) {
        stencilRef = other.stencilRef;
        alphaRef = other.alphaRef;
        vertexShader = other.vertexShader;
        geometryShader = other.geometryShader;
        pixelShader = other.pixelShader;
        blendState = other.blendState;
        depthStencilState = other.depthStencilState;
        vertexHolder = other.vertexHolder;
        geometryHolder = other.geometryHolder;
        pixelHolder = other.pixelHolder;
    }
};

class Technique {
public:
    Technique() { passes.reserve(2); }
    Technique(const Technique& other)
        : name(other.name), passes(other.passes), hash(other.hash), built(other.built.load()) {}

    // Loads every pass's shaders for the base name effectName + "_" + name (passes numbered from 1) and
    // fills one binding record per pass. The caller sets built once it has filled the passes' tables from
    // the records, so that no reader sees the flag before the tables.
    void Build(RenderDevice& device, const std::string& effectName, std::uint32_t pipelineState,
               std::vector<PassBindings>& records);

    std::string name;
    std::vector<Pass> passes;
    std::uint32_t hash = 0;
    std::atomic<bool> built{false};
};

class Effect {
public:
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
    std::unordered_map<std::uint32_t, Technique> m_techniques;
    Table<GpuResource*> m_textures;
    Table<qvD3D11SamplerState*> m_samplers;
    Table<const ConstantBuffer*> m_constantBuffers;
};

}  // namespace QV::Graphics
