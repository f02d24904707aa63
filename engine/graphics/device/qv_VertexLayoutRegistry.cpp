// Instance formats, their input elements and the input-layout cache.
#include "engine/graphics/device/qv_VertexLayoutRegistry.h"

#include <atomic>
#include <cstring>

#include "engine/graphics/device/qv_ElementFormat.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/system/diag/qv_Debug.h"
#include "platform/d3d11/qvD3D_Device.h"

namespace {

using QV::Graphics::InstanceElement;

// Set at the end of construction and cleared by the destructor of the registry it points at, so it
// is null before and after that lifetime.
std::atomic<QV::Graphics::VertexLayoutRegistry*> g_registry{nullptr};

constexpr std::int32_t kRowBytes = 16;
// Indexed by InstanceElementKind, so the order must follow that enum; the last entry is the end
// marker, which takes no room.
constexpr std::int32_t kKindBytes[] = {12, 16, 16, 4, 0};
// Any one of bits 4 to 6 in a format word selects the five-element list.
constexpr std::uint32_t kSkinnedMask = 0x70;

// The engine's per-instance elements: both formats use slot 1 and step 1; the skinned one adds the
// bone base index after the previous world matrix.
constexpr InstanceElement kEngineInstanceElements[] = {
    {"WORLD_MATRIX", 3, 1, 0, QV::Graphics::kQvInstanceFloat4, 1},
    {"INSTANCE_COLOUR", 1, 1, 0, QV::Graphics::kQvInstanceFloat4, 1},
    {"INSTANCE_CUBEMAPID", 1, 1, 0, QV::Graphics::kQvInstanceUint4, 1},
    {"PREV_WORLD_MATRIX", 3, 1, 0, QV::Graphics::kQvInstanceFloat4, 1},
    {"BONE_BASE_INDEX", 1, 1, 0, QV::Graphics::kQvInstanceUint, 1},
    {nullptr, 0, 0, 0, QV::Graphics::kQvInstanceEnd, 0},
};
// Both formats share the table above: the unskinned one is its first four entries, the skinned one
// its first five. Index kSkinnedCount is therefore also the position of the end marker, which
// RegisterEngineInstanceFormats relies on. A new element means changing these counts too.
constexpr std::int32_t kUnskinnedCount = 4;
constexpr std::int32_t kSkinnedCount = 5;

// A kind outside the table counts as 0 bytes instead of reading past it.
std::int32_t KindBytes(std::int32_t kind) { return kind >= 0 && kind < 5 ? kKindBytes[kind] : 0; }

// The offset is left out on purpose: registered elements carry a computed one, while the lists
// searched for still hold 0. Names are compared by text, and a null name matches nothing.
bool SameElement(const InstanceElement& a, const InstanceElement& b) {
    return a.rows == b.rows && a.slot == b.slot && a.kind == b.kind && a.step == b.step && a.name && b.name &&
           std::strcmp(a.name, b.name) == 0;
}

}  // namespace

namespace QV::Graphics {

std::uint32_t InstanceElement::GetFormat() const { return qv_Graphics_ElementFormat(kind); }

// The body runs after the members are built, so a thread that gets the pointer sees a usable
// registry.
VertexLayoutRegistry::VertexLayoutRegistry() { g_registry.store(this, std::memory_order_release); }

VertexLayoutRegistry::~VertexLayoutRegistry() {
    {
        // The graphics lock is taken before the layout lock; code that needs both must keep this
        // order or risk a deadlock.
        qvGraphicsLockScope graphics;
        qvLockGuard<qvMutex> lock(m_layoutLock);
        for (auto& entry : m_layouts)
            if (entry.second) entry.second->Release();
        m_layouts.clear();
    }
    m_elements.clear();
    m_formats.clear();
    VertexLayoutRegistry* self = this;
    // Clears the global only if it still points here, so a registry built later stays reachable.
    g_registry.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void VertexLayoutRegistry::RegisterInstanceFormat(const InstanceElement* elements) {
    if (!elements || elements[0].kind == kQvInstanceEnd) return;
    const auto first = static_cast<std::int32_t>(m_elements.size());
    std::int32_t total = 0;
    // `total` counts the bytes laid out so far, padding included; `left` is what remains of the
    // current 16-byte row.
    std::int32_t left = kRowBytes;
    for (const InstanceElement* e = elements; e->kind != kQvInstanceEnd; ++e) {
        InstanceElement element = *e;
        const std::int32_t bytes = KindBytes(element.kind);
        for (std::int32_t row = 0; row < element.rows; ++row) {
            // A row never straddles a 16-byte boundary: the remainder is added as padding first.
            // Two float3 rows show it: the first takes 0 to 11 and leaves 4, the second needs 12,
            // so it starts at 16.
            if (bytes > left) {
                total += left;
                left = kRowBytes;
            }
            // Only the first row's offset is kept; AppendInstanceInputElements works out the later
            // rows from it. WORLD_MATRIX is stored as 0 and its rows land at 0, 16 and 32.
            if (row == 0) element.offset = total;
            total += bytes;
            left -= bytes;
        }
        m_elements.push_back(element);
    }
    const auto count = static_cast<std::int32_t>(m_elements.size()) - first;
    // Adding `left` rounds the stride up to a whole row. The skinned list ends at 128 + 4 = 132
    // with 12 left, giving 144; the unskinned one fills its last row exactly and stays at 128.
    m_formats.push_back({first, count, total + left});
}

std::int32_t VertexLayoutRegistry::FindInstanceFormat(const InstanceElement* elements, std::int32_t count) const {
    for (std::size_t f = 0; f < m_formats.size(); ++f) {
        const FormatRecord& record = m_formats[f];
        // The count has to match before the elements are compared, since the unskinned list is a
        // prefix of the skinned one and would otherwise match it.
        if (record.count != count) continue;
        bool same = true;
        for (std::int32_t i = 0; i < count && same; ++i) same = SameElement(m_elements[record.first + i], elements[i]);
        if (same) return static_cast<std::int32_t>(f) + 1;
    }
    return -1;
}

std::int32_t VertexLayoutRegistry::GetInstanceFormatHandle(std::uint32_t format) const {
    return FindInstanceFormat(kEngineInstanceElements, (format & kSkinnedMask) ? kSkinnedCount : kUnskinnedCount);
}

void VertexLayoutRegistry::GetInstanceFormat(std::int32_t handle, InstanceFormat& out) const {
    if (handle < 1 || handle > static_cast<std::int32_t>(m_formats.size())) return;
    const FormatRecord& record = m_formats[static_cast<std::size_t>(handle - 1)];
    // Points into m_elements, so a later registration, which may reallocate that vector, can leave
    // it dangling.
    out.elements = &m_elements[static_cast<std::size_t>(record.first)];
    out.count = record.count;
    out.stride = record.stride;
}

void VertexLayoutRegistry::AppendInstanceInputElements(std::uint32_t format, qvD3D11InputElementDesc* elements,
                                                       std::uint32_t& count) const {
    const auto handle = static_cast<std::int32_t>(format >> 24);
    if (handle == 0) return;
    // `elements` starts null and GetInstanceFormat leaves it so for an unknown handle, which is
    // how the check below detects one.
    InstanceFormat instance;
    GetInstanceFormat(handle, instance);
    if (!instance.elements) {
        qv_SetErrorLocation("SOURCE\\COMMON\\GRAPHICS\\DATA\\qv_VertexLayout", 258);
        qv_FatalError("ERROR", "Invalid instance format handle");
        return;
    }
    for (std::int32_t i = 0; i < instance.count; ++i) {
        const InstanceElement& e = instance.elements[i];
        // `count` carries on from what the caller has already written, so the limit covers
        // per-vertex and per-instance elements together.
        for (std::int32_t row = 0; row < e.rows && count < QVD3D11_INPUT_ELEMENT_LIMIT; ++row) {
            qvD3D11InputElementDesc& d = elements[count++];
            d.SemanticName = e.name;
            d.SemanticIndex = static_cast<std::uint32_t>(row);
            d.Format = e.GetFormat();
            d.InputSlot = static_cast<std::uint32_t>(e.slot);
            // Row 1 of PREV_WORLD_MATRIX, for example, gets 80 + 16 * 1 = 96.
            d.AlignedByteOffset = static_cast<std::uint32_t>(e.offset + kRowBytes * row);
            d.InputSlotClass = e.step ? QVD3D11_INPUT_PER_INSTANCE_DATA : QVD3D11_INPUT_PER_VERTEX_DATA;
            d.InstanceDataStepRate = static_cast<std::uint32_t>(e.step);
        }
    }
}

void VertexLayoutRegistry::RegisterEngineInstanceFormats() {
    // Word 0 has no blend bits, so this asks whether the unskinned format is already present.
    if (GetInstanceFormatHandle(0) > 0) return;
    InstanceElement unskinned[kUnskinnedCount + 1];
    std::memcpy(unskinned, kEngineInstanceElements, sizeof(InstanceElement) * kUnskinnedCount);
    // RegisterInstanceFormat walks until it meets the end marker, so the shortened copy needs its
    // own.
    unskinned[kUnskinnedCount] = kEngineInstanceElements[kSkinnedCount];
    // The order fixes the handles: in an empty registry the unskinned format becomes 1 and the
    // skinned one 2.
    RegisterInstanceFormat(unskinned);
    RegisterInstanceFormat(kEngineInstanceElements);
}

// The returned pointer carries no reference for the caller; it relies on the one the cache holds,
// which RemoveInputLayout and the destructor give up.
qvD3D11InputLayout* VertexLayoutRegistry::FindInputLayout(std::uint32_t format, bool* found) const {
    qvLockGuard<qvMutex> lock(m_layoutLock);
    const auto it = m_layouts.find(format);
    if (found) *found = it != m_layouts.end();
    return it == m_layouts.end() ? nullptr : it->second;
}

void VertexLayoutRegistry::AddInputLayout(std::uint32_t format, qvD3D11InputLayout* layout) {
    qvLockGuard<qvMutex> lock(m_layoutLock);
    if (!m_layouts.emplace(format, layout).second) return;
    // Reached only when the entry was inserted, so a duplicate takes no extra reference. It runs
    // under the lock, so RemoveInputLayout cannot release the entry before it has been referenced.
    if (layout) layout->AddRef();
}

void VertexLayoutRegistry::RemoveInputLayout(std::uint32_t format) {
    qvD3D11InputLayout* layout = nullptr;
    {
        qvLockGuard<qvMutex> lock(m_layoutLock);
        const auto it = m_layouts.find(format);
        if (it == m_layouts.end()) return;
        layout = it->second;
        m_layouts.erase(it);
    }
    // Released after the lock is dropped; the entry has already left the map, so no later lookup
    // can return it.
    if (layout) layout->Release();
}

std::size_t VertexLayoutRegistry::InputLayoutCount() const {
    qvLockGuard<qvMutex> lock(m_layoutLock);
    return m_layouts.size();
}

}  // namespace QV::Graphics

QV::Graphics::VertexLayoutRegistry* qv_VertexLayoutRegistry_Get() { return g_registry.load(std::memory_order_acquire); }
