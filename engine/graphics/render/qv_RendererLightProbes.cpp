// The renderer's light-probe buffers (one per world with probes) and its environment image list.
#include "engine/graphics/render/qv_Renderer.h"

#include <algorithm>

#include "engine/content/lump/qv_World.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/device/qv_GpuBuffer.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"

namespace QV {

namespace {

constexpr std::uint32_t kProbeFloats = 27;  // nine RGB triples
// 27 floats of 4 bytes make 108 bytes a record, with no padding between records: record 2 starts
// at float 54.
constexpr std::uint32_t kProbeBytes = kProbeFloats * 4;

// An immutable buffer of the records' coefficients times the scale, read as Float3 elements; null when the
// device refuses it.
Graphics::GpuBuffer* MakeProbeBuffer(Graphics::RenderDevice* device, const LightProbeRecord* records, std::size_t count,
                                     float scale) {
    // The triples are flattened in order: float i of a record is channel i % 3 of triple i / 3, so
    // float 14 is coefficients[4][2].
    std::vector<float> data(count * kProbeFloats);
    for (std::size_t r = 0; r < count; ++r)
        for (std::uint32_t i = 0; i < kProbeFloats; ++i)
            data[r * kProbeFloats + i] = records[r].coefficients[i / 3][i % 3] * scale;
    Graphics::GpuBufferDesc desc;
    desc.type = Graphics::GpuBufferDesc::ShaderResource;
    desc.usage = Graphics::GpuBufferDesc::Immutable;
    desc.cpuAccess = 0;
    // A Float3 element is 12 bytes, so a record spans nine elements and record r starts at element
    // 9 x r.
    desc.byteSize = static_cast<std::int32_t>(count * kProbeBytes);
    desc.elementFormat = Graphics::GpuBufferDesc::Float3;
    auto* buffer = new Graphics::GpuBuffer(device, desc, data.data());
    // The wrapper object exists even when the device made no buffer behind it, so it is released
    // here and callers only test for null.
    if (!buffer->GetBuffer()) {
        buffer->Release();
        return nullptr;
    }
    return buffer;
}

void Drop(Graphics::GpuBuffer*& buffer) {
    if (buffer) buffer->Release();
    buffer = nullptr;
}

}  // namespace

// The list number is capped at the count of buffers from the last rebuild: list 3 with two buffers
// gives 2. Before a rebuild has made one it gives 0, as for a lump without a slot.
std::uint16_t Renderer::GetLumpLightList(const Lump* lump) const {
    if (!m_slots.HasSlot(lump)) return 0;
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(m_slots.Get(lump).lightProbeList, m_lightProbeBuffers));
}

// Only registers the world: its buffer stays null until RebuildLightBuffers runs, and
// GetLightProbeBuffer gives the default one meanwhile. The rebuild reads through the stored world,
// so a world has to be removed before it is destroyed.
void Renderer::AddLightProbeList(World* world) {
    if (!world) return;
    // As the removal: worlds come and go on any thread.
    qvGraphicsLockScope lock;
    for (const LightProbeList& list : m_lightProbeLists)
        if (list.world == world) return;
    m_lightProbeLists.push_back({world, nullptr});
}

void Renderer::RemoveLightProbeList(const World* world) {
    qvGraphicsLockScope lock;
    auto found = std::find_if(m_lightProbeLists.begin(), m_lightProbeLists.end(),
                              [world](const LightProbeList& list) { return list.world == world; });
    if (found == m_lightProbeLists.end()) return;
    Drop(found->buffer);
    m_lightProbeLists.erase(found);
}

// The pointer is borrowed, with no reference added, and a rebuild or a release drops the buffer
// behind it.
Graphics::GpuBuffer* Renderer::GetLightProbeBuffer(const World* world) const {
    for (const LightProbeList& list : m_lightProbeLists)
        if (list.world == world && list.buffer) return list.buffer;
    return m_defaultLightProbes;
}

// The exchange lets one task serve several requests: the first finds false and queues it, the
// others find true and return until the rebuild has cleared the flag.
void Renderer::RequestLightBufferRebuild() {
    if (m_lightRebuildQueued.exchange(true, std::memory_order_acq_rel)) return;
    QueueTask([this] { RebuildLightBuffers(); });
}

void Renderer::RebuildLightBuffers() {
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    m_lightProbeBuffers = 0;
    for (LightProbeList& list : m_lightProbeLists) {
        Drop(list.buffer);
        const std::vector<LightProbeRecord>& probes = list.world->GetLightProbes();
        if (use && !probes.empty())
            list.buffer = MakeProbeBuffer(use->GetRenderDevice(), probes.data(), probes.size(), m_lightProbeScale);
        // Worlds without probes and buffers the device refused stay null and are not counted.
        if (list.buffer) ++m_lightProbeBuffers;
    }
    m_lightRebuildQueued.store(false, std::memory_order_release);
}

void Renderer::CreateDefaultLightProbes() {
    qvServiceUseGuard<GraphicSystem> use(GraphicSystem::Instance());
    if (!use || m_defaultLightProbes) return;
    const LightProbeRecord zero{};
    m_defaultLightProbes = MakeProbeBuffer(use->GetRenderDevice(), &zero, 1, m_lightProbeScale);
}

// The list entries stay, so a later rebuild can fill them again; the default buffer comes back
// only through CreateDefaultLightProbes.
void Renderer::ReleaseLightProbes() {
    for (LightProbeList& list : m_lightProbeLists) Drop(list.buffer);
    m_lightProbeBuffers = 0;
    Drop(m_defaultLightProbes);
}

void Renderer::SetEnvironmentImage(std::uint32_t index, qvImage* image) {
    // The new image gains its reference before the old one loses its own, so setting the same
    // image again cannot free it in between.
    if (image) qv_Image_TryAddRef(image);
    if (index < m_environmentImages.size()) {
        if (qvImage* old = m_environmentImages[index]) qv_Image_Release(old);
        m_environmentImages[index] = image;
    } else {
        m_environmentImages.resize(index + 1, nullptr);
        m_environmentImages[index] = image;
    }
    if (!m_environmentImages.empty() && !m_environmentImages.back()) m_environmentImages.pop_back();
}

qvImage* Renderer::GetEnvironmentImage(std::uint32_t index) const {
    if (index >= m_environmentImages.size() || !m_environmentImages[index]) return m_black;
    return m_environmentImages[index];
}

}  // namespace QV
