// Small renderer routines that stand apart from the frame's passes:
//
//   - the image copy step: runs the renderer's region copy for a whole image while image copying is
//     switched on and not suspended (the region copy is installed by whoever provides it; while none is
//     installed, or copying is off, nothing is copied and the step gives 0);
//   - the backdrop: one rectangle over a whole view with a colour along its top edge and another along
//     its bottom edge, at the depth of a view distance; built here as its four vertices and its depth mode;
//   - the viewport set to a size (viewport and scissor from 0, 0, depth range 0 to 1);
//   - the camera-device table of platforms that have camera devices (this one has none, so the table
//     stays empty unless a caller fills it): every query with an index outside the table gives its
//     failure value.
//
// Threads: the copy switch is process-wide and atomic; the region copy runs on the caller's thread (the
// thread that holds the graphics-device lock). A camera-device table belongs to its caller.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class qvImage;

namespace QV::Graphics {
class CommandProcessor;
}

// ---- Image copy step ------------------------------------------------------------------------------

// The renderer's region copy: (source box or null, destination box or null, image) -> its result (30
// when a box is inverted, else 0).
struct qvCopyBox {
    std::int32_t left, top, right, bottom;
};
using qvRegionCopyFn = int (*)(const qvCopyBox* source, const qvCopyBox* destination, qvImage* image);

void qv_Renderer_SetRegionCopy(qvRegionCopyFn copy);
// Image copying on or off (off at start), and suspended or not (a suspension keeps the switch as it is).
void qv_Renderer_SetImageCopying(bool enabled);
void qv_Renderer_SuspendImageCopying(bool suspended);
bool qv_Renderer_IsImageCopying();
// With copying on and not suspended and a region copy installed: the region copy of the whole image (no
// boxes), the image held by a reference for its duration; its result. Otherwise (or for a null image)
// nothing is copied and the result is 0.
int qv_Renderer_CopyImage(qvImage* image);

// ---- Backdrop ---------------------------------------------------------------------------------------

struct qvBackdropVertex {
    float x, y, z;
    std::uint32_t colour;  // the vertex colour: red and blue swapped, colour channels halved
};
struct qvBackdrop {
    std::array<qvBackdropVertex, 4> vertices;  // top left, top right, bottom left, bottom right
    bool depthTest;   // less-or-equal with depth writes; false: always passes, depth not written
};

// The depth of a view distance for a camera's near and far distances: f / (f - n) x (d - n) / d, or 1
// for a distance of 0 or less (and for a camera whose near and far distances are equal).
float qv_Renderer_BackdropDepth(float nearDistance, float farDistance, float distance);
// A 0xAARRGGBB colour as the backdrop writes it to a vertex: red and blue swapped, every colour channel
// halved, alpha kept, or cleared first when the view has no alpha.
std::uint32_t qv_Renderer_BackdropColour(std::uint32_t argb, bool noAlpha);
// The rectangle 0, 0 to width, height at the depth of distance (0 means the near distance + 1); a
// distance below 0 turns the depth test off.
qvBackdrop qv_Renderer_BuildBackdrop(float width, float height, float nearDistance, float farDistance, float distance,
                                     std::uint32_t topArgb, std::uint32_t bottomArgb, bool noAlpha);

// ---- Viewport -----------------------------------------------------------------------------------------

// Viewport and scissor rectangle 0, 0 to width, height, depth range 0 to 1.
void qv_Renderer_SetViewportToSize(QV::Graphics::CommandProcessor& processor, std::uint32_t width, std::uint32_t height);

// ---- Camera-device table ------------------------------------------------------------------------------

inline constexpr int kQvCameraDevicesMax = 4;
inline constexpr int kQvCameraDeviceModes = 4;

// An entry of a device's list: two values, a level and a weight (0.5 unless given).
struct qvCameraDeviceEntry {
    std::int32_t first;
    std::int32_t second;
    std::int32_t level;
    float weight;
};

struct qvCameraDevice {
    std::int32_t id = 0;
    std::uint32_t word = 0;          // the record's first word
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::array<std::uint32_t, kQvCameraDeviceModes> modeFlags{};
    std::array<std::uint32_t, 2> slots{};
    std::vector<qvCameraDeviceEntry*> entries;
};

class qvCameraDeviceTable {
public:
    qvCameraDeviceTable() = default;
    ~qvCameraDeviceTable();
    qvCameraDeviceTable(const qvCameraDeviceTable&) = delete;
    qvCameraDeviceTable& operator=(const qvCameraDeviceTable&) = delete;

    // Adds a device record; false when the table is full.
    bool Add(const qvCameraDevice& device);
    // No devices (their lists freed).
    void Clear();
    int Count() const { return m_count; }

    // 0 for an index of the table, else -1.
    int Validate(int index) const;
    // The device's id, or -1.
    std::int32_t GetId(int index) const;
    // The record's first word, or 0.
    std::uint32_t GetWord(int index) const;
    // 320 x 240 gives 1, 640 x 480 gives 2, any other resolution 3; -1 outside the table.
    int GetResolutionClass(int index) const;
    // Bit 0 (bit 1 with second) of a mode's flags; false outside the table or the modes.
    bool GetModeFlag(int index, int mode, bool second) const;
    // Clears the device's two slot words; false outside the table.
    bool ClearSlots(int index);
    // Pushes an entry (two values, a level, the weight) on the device's list; null outside the table.
    qvCameraDeviceEntry* AddEntry(int index, std::int32_t first, std::int32_t second, std::int32_t level,
                                  float weight = 0.5f);
    // Finds the entry in the device's list and frees it; false when it is not there.
    bool RemoveEntry(int index, qvCameraDeviceEntry* entry);
    const qvCameraDevice* Get(int index) const;

private:
    bool InRange(int index) const { return index >= 0 && index < m_count; }

    std::array<qvCameraDevice, kQvCameraDevicesMax> m_devices{};
    int m_count = 0;
};
