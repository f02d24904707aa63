/*
 * Passes image copies to an installable callback, builds the vertices of a two-colour backdrop
 * quad, and keeps a bounded table of camera devices with their entry lists. The copy settings are
 * atomics in the shared render state, so the setters and the copy may run on different threads.
 * The backdrop builder settles the distance first, then takes its depth and colours from the two
 * helpers before it. The table owns its entries from the moment they are added until they are
 * removed or the table is cleared, and its lookups answer a bad index with a fallback value.
 */
#include "engine/graphics/render/qv_RendererHelpers.h"

#include <algorithm>

#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/device/qv_CommandProcessor.h"
#include "engine/graphics/render/qv_GraphicsRenderState.h"

// The release store pairs with the acquire load in qv_Renderer_CopyImage, so data written before
// the callback is installed is visible when it runs. A null callback makes copies return 0.
void qv_Renderer_SetRegionCopy(qvRegionCopyFn copy) {
    qv_GraphicsRender_State().regionCopy.store(copy, std::memory_order_release);
}
void qv_Renderer_SetImageCopying(bool enabled) {
    qv_GraphicsRender_State().imageCopying.store(enabled, std::memory_order_release);
}
// Suspension has its own flag, so lifting it brings back whatever the enabled setting is by then.
void qv_Renderer_SuspendImageCopying(bool suspended) {
    qv_GraphicsRender_State().imageCopySuspended.store(suspended, std::memory_order_release);
}
bool qv_Renderer_IsImageCopying() {
    const qvGraphicsRenderState& state = qv_GraphicsRender_State();
    return state.imageCopying.load(std::memory_order_acquire) && !state.imageCopySuspended.load(std::memory_order_acquire);
}

int qv_Renderer_CopyImage(qvImage* image) {
    // Loaded once, so the pointer tested is the pointer called even if another thread replaces it
    // in between.
    const qvRegionCopyFn copy = qv_GraphicsRender_State().regionCopy.load(std::memory_order_acquire);
    if (!image || !copy || !qv_Renderer_IsImageCopying()) return 0;
    // Held for the copy: another thread may drop its last reference while the copy reads it. An image
    // already on its way out is not copied.
    if (!qv_Image_TryAddRef(image)) return 0;
    const int result = copy(nullptr, nullptr, image);
    qv_Image_Release(image);
    return result;
}

// Gives 0 at the near distance and 1 at the far one, rising hyperbolically: near 1, far 101 and
// distance 2 give 1.01 * 1 / 2 = 0.505.
float qv_Renderer_BackdropDepth(float nearDistance, float farDistance, float distance) {
    // Equal near and far distances would divide by zero; such a camera sees nothing in front of its far
    // plane, so the backdrop goes there.
    if (distance <= 0.0f || farDistance == nearDistance) return 1.0f;
    return farDistance / (farDistance - nearDistance) * (distance - nearDistance) / distance;
}

// Halves red, green and blue, keeps alpha unless noAlpha zeroes it, and swaps red with blue:
// 0xFF804020 becomes 0xFF102040.
std::uint32_t qv_Renderer_BackdropColour(std::uint32_t argb, bool noAlpha) {
    if (noAlpha) argb &= 0x00FFFFFFu;
    const std::uint32_t a = argb >> 24;
    const std::uint32_t r = ((argb >> 16) & 0xFF) >> 1;
    const std::uint32_t g = ((argb >> 8) & 0xFF) >> 1;
    const std::uint32_t b = (argb & 0xFF) >> 1;
    return (a << 24) | (b << 16) | (g << 8) | r;
}

qvBackdrop qv_Renderer_BuildBackdrop(float width, float height, float nearDistance, float farDistance, float distance,
                                     std::uint32_t topArgb, std::uint32_t bottomArgb, bool noAlpha) {
    // Zero means no distance was chosen, and one unit past the near plane is used. A negative
    // distance stays negative, which yields depth 1 and turns the depth test off below.
    if (distance == 0.0f) distance = nearDistance + 1.0f;
    const float z = qv_Renderer_BackdropDepth(nearDistance, farDistance, distance);
    const std::uint32_t top = qv_Renderer_BackdropColour(topArgb, noAlpha);
    const std::uint32_t bottom = qv_Renderer_BackdropColour(bottomArgb, noAlpha);
    qvBackdrop backdrop{};
    backdrop.vertices = {{{0.0f, 0.0f, z, top}, {width, 0.0f, z, top}, {0.0f, height, z, bottom}, {width, height, z, bottom}}};
    backdrop.depthTest = distance >= 0.0f;
    return backdrop;
}

void qv_Renderer_SetViewportToSize(QV::Graphics::CommandProcessor& processor, std::uint32_t width, std::uint32_t height) {
    // The processor's viewport carries the depth range 0 to 1 and sets the scissor to the same rectangle.
    processor.SetViewport(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
}

// ---- Camera-device table ----

qvCameraDeviceTable::~qvCameraDeviceTable() { Clear(); }

bool qvCameraDeviceTable::Add(const qvCameraDevice& device) {
    if (m_count >= kQvCameraDevicesMax) return false;
    m_devices[static_cast<std::size_t>(m_count)] = device;
    // The copied pointers still belong to the source device; keeping them would make Clear delete
    // them a second time.
    m_devices[static_cast<std::size_t>(m_count)].entries.clear();  // a list belongs to its table
    ++m_count;
    return true;
}

void qvCameraDeviceTable::Clear() {
    for (qvCameraDevice& device : m_devices) {
        for (qvCameraDeviceEntry* entry : device.entries) delete entry;
        // Resetting the device also drops the deleted pointers, so clearing again, as the
        // destructor does, finds nothing to delete.
        device = qvCameraDevice{};
    }
    m_count = 0;
}

int qvCameraDeviceTable::Validate(int index) const { return InRange(index) ? 0 : -1; }

std::int32_t qvCameraDeviceTable::GetId(int index) const {
    return InRange(index) ? m_devices[static_cast<std::size_t>(index)].id : -1;
}

std::uint32_t qvCameraDeviceTable::GetWord(int index) const {
    return InRange(index) ? m_devices[static_cast<std::size_t>(index)].word : 0;
}

// Only exact sizes match, so 240 by 320 falls into class 3; a bad index gives -1.
int qvCameraDeviceTable::GetResolutionClass(int index) const {
    if (!InRange(index)) return -1;
    const qvCameraDevice& device = m_devices[static_cast<std::size_t>(index)];
    if (device.width == 320 && device.height == 240) return 1;
    if (device.width == 640 && device.height == 480) return 2;
    return 3;
}

bool qvCameraDeviceTable::GetModeFlag(int index, int mode, bool second) const {
    if (!InRange(index) || mode < 0 || mode >= kQvCameraDeviceModes) return false;
    const std::uint32_t flags = m_devices[static_cast<std::size_t>(index)].modeFlags[static_cast<std::size_t>(mode)];
    return (flags & (second ? 0x2u : 0x1u)) != 0;
}

bool qvCameraDeviceTable::ClearSlots(int index) {
    if (!InRange(index)) return false;
    m_devices[static_cast<std::size_t>(index)].slots = {};
    return true;
}

// The returned pointer stays valid while the list grows, because the list holds pointers, but the
// table deletes the entry on RemoveEntry or Clear.
qvCameraDeviceEntry* qvCameraDeviceTable::AddEntry(int index, std::int32_t first, std::int32_t second, std::int32_t level,
                                                   float weight) {
    if (!InRange(index)) return nullptr;
    auto* entry = new qvCameraDeviceEntry{first, second, level, weight};
    m_devices[static_cast<std::size_t>(index)].entries.push_back(entry);
    return entry;
}

// Matches by address within this one device, so an entry of another device is left alone and the
// result is false.
bool qvCameraDeviceTable::RemoveEntry(int index, qvCameraDeviceEntry* entry) {
    if (!InRange(index)) return false;
    auto& entries = m_devices[static_cast<std::size_t>(index)].entries;
    const auto it = std::find(entries.begin(), entries.end(), entry);
    if (it == entries.end()) return false;
    delete *it;
    entries.erase(it);
    return true;
}

const qvCameraDevice* qvCameraDeviceTable::Get(int index) const {
    return InRange(index) ? &m_devices[static_cast<std::size_t>(index)] : nullptr;
}
