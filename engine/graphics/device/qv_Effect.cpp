// Effects: parameter slots, bindings and technique look-up.
#include "engine/graphics/device/qv_Effect.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/system/diag/qv_Assert.h"

namespace QV::Graphics {

namespace {

bool IdBefore(const Effect::Slot& slot, std::uint32_t id) {
    return static_cast<std::int32_t>(slot.id) < static_cast<std::int32_t>(id);
}

}  // namespace

Effect::PassRange Effect::EmptyRange() {
    static const std::vector<Pass> empty;
    return {empty.data(), empty.data()};
}

Effect::Effect(const char* name) : m_name(name ? name : "") {
    for (char& c : m_name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

template <typename Value>
Effect::Slot Effect::GetSlot(Table<Value>& table, std::uint32_t id) {
    auto at = std::lower_bound(table.keys.begin(), table.keys.end(), id, IdBefore);
    if (at != table.keys.end() && at->id == id) return *at;
    Slot slot{static_cast<std::uint32_t>(table.values.size()), id};
    table.keys.insert(at, slot);
    table.values.push_back(nullptr);
    QV_ASSERT(table.keys.size() == table.values.size());
    return slot;
}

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

void Effect::ClearBindings() {
    std::fill(m_textures.values.begin(), m_textures.values.end(), nullptr);
    std::fill(m_samplers.values.begin(), m_samplers.values.end(), nullptr);
    std::fill(m_constantBuffers.values.begin(), m_constantBuffers.values.end(), nullptr);
}

void Effect::SetTechniques(std::vector<Technique> techniques) {
    m_techniques.clear();
    for (Technique& technique : techniques) {
        const std::uint32_t hash = technique.hash;
        m_techniques.erase(hash);
        m_techniques.emplace(hash, technique);
    }
}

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

void Effect::ResolvePassBindings(Technique& technique, const std::vector<PassBindings>& records) {
    const std::size_t count = std::min(technique.passes.size(), records.size());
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
    geometryHolder = device.CreateGeometryShaderByName((stem + "_gx").c_str(), record ? &record->stages[1] : nullptr);
    vertexHolder = device.CreateVertexShaderByName((stem + "_vx").c_str(), pipelineState, record ? &record->stages[0] : nullptr);
    pixelHolder = device.CreatePixelShaderByName((stem + "_fx").c_str(), record ? &record->stages[2] : nullptr);
    geometryShader = geometryHolder.Get();
    vertexShader = vertexHolder.Get();
    pixelShader = pixelHolder.Get();
}

void Technique::Build(RenderDevice& device, const std::string& effectName, std::uint32_t pipelineState,
                      std::vector<PassBindings>& records) {
    const std::string base = effectName + "_" + name;
    records.assign(passes.size(), PassBindings());
    for (std::size_t i = 0; i < passes.size(); ++i)
        passes[i].LoadShaders(device, base, static_cast<std::uint32_t>(i + 1), pipelineState, &records[i]);
}

Effect::PassRange Effect::GetTechnique(const TechniqueKey& key) {
    auto found = m_techniques.find(key.hash);
    if (found == m_techniques.end()) return EmptyRange();
    Technique& technique = found->second;
    if (!technique.built.load(std::memory_order_acquire)) {
        qvGraphicsLockScope lock;
        if (!technique.built.load(std::memory_order_relaxed)) {
            std::vector<PassBindings> records;
            qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
            if (use) {
                technique.Build(*use->GetRenderDevice(), m_name, key.pipelineState, records);
            } else {
                // Without a graphics system no shader can be had: every stage stays empty.
                records.resize(technique.passes.size());
            }
            ResolvePassBindings(technique, records);
            // Marked built only once its tables are filled: a thread that sees the flag without the lock
            // reads finished tables.
            technique.built.store(true, std::memory_order_release);
        }
    }
    const Pass* first = technique.passes.data();
    return {first, first + technique.passes.size()};
}

}  // namespace QV::Graphics
