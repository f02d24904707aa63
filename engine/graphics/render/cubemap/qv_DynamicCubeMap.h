// QV::DynamicCubeMap: the scene around an object rendered into the six faces of a cube texture, a few
// faces a frame on a fixed schedule, and registered with the renderer as an environment image whose index
// the object's lumps carry, so that their materials reflect their real surroundings.
//
// Each face is a world-absolute camera lump, a viewport on it and a view rendering into one square target
// ("dynamic_cube_map_rt"); after a face's view has been drawn its callback copies the target into that
// face of the cube ("dynamic_cube_map"), and once a frame the task "Generate cubemap mipmap" filters the
// cube's levels. The object's own hierarchy carries capture-exclusion bit 0, which the faces' captures
// exclude, so the object does not appear in its own reflection.
//
// Environment indices: each live cube map holds its own, from 1 up, never 2 (the shared environment image
// every lump uses by default) and never one another live cube map holds; a destroyed one's index is
// handed out again.
//
// Threads: made, updated and destroyed on the main thread; the face copies and the mip task run later as
// render tasks under the graphics-device lock, and hold their own references on the images.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/graphics/render/qv_ViewRecord.h"

class qvImage;

namespace QV {

class Lump;
class Renderer;
class RenderContext;
class Viewport;
class World;

inline constexpr int kQvCubeFaces = 6;
// The capture-exclusion bit of a cube map's own object.
inline constexpr std::uint32_t kQvCubeMapExclusionBit = 0x1;
// The shared environment image of every lump, never a cube map's.
inline constexpr std::uint32_t kQvSharedEnvironmentIndex = 2;
// What each face viewport is given.
inline constexpr std::int32_t kQvCubeFaceValueBase = 200;
inline constexpr std::int32_t kQvCubeFaceMode = 1;
inline constexpr std::uint32_t kQvCubeFaceFlags = 0x4000B;
inline constexpr std::uint32_t kQvCubeFaceClearFlag = 0x10;
inline constexpr int kQvCubeFormatHdr = 31;
inline constexpr int kQvCubeFormatLdr = 7;
inline constexpr std::uint32_t kQvCubeImageFlags = 0x2005;
inline constexpr std::uint32_t kQvCubeTargetFlags = 0x87;

struct DynamicCubeMapDesc {
    Lump* centreLump = nullptr;
    std::uint32_t faceSize = 0;
    float farClip = 0.0f;
    float nearClip = 0.1f;
    std::uint32_t renderFlags = 0;
    std::uint8_t enabled = 0;
    std::uint32_t lodValue = 100;
    std::uint32_t worldColour = 0xFFFF7F50u;
    float farValue = 100.0f;
    std::uint32_t reserved = 0;
    std::uint32_t clearColour = 0xFF008000u;
    std::uint8_t clearEnabled = 0;
    float viewportValueB = 100.0f;
    float viewportValueA = 0.0f;
    std::uint32_t backgroundColour = 0xFF000000u;
    std::int32_t facePhases[kQvCubeFaces] = {};
    std::uint8_t hdr = 1;
    World* world = nullptr;
};

// The render values of one face viewport (the viewport's side of its drawing).
struct DynamicCubeMapFaceValues {
    std::int32_t value = 0;
    std::int32_t mode = 0;
    std::uint32_t flags = 0;
    std::uint8_t enabled = 0;
    std::uint32_t renderFlags = 0;
    float colour[4] = {};
    std::uint32_t backgroundColour = 0;
    float valueA = 0.0f;
    float valueB = 0.0f;
};

class DynamicCubeMap {
public:
    explicit DynamicCubeMap(const DynamicCubeMapDesc& desc);
    ~DynamicCubeMap();
    DynamicCubeMap(const DynamicCubeMap&) = delete;
    DynamicCubeMap& operator=(const DynamicCubeMap&) = delete;

    // Once per rendered frame: the faces whose phase is the cursor's rendered, the mip task queued, the
    // cursor moved on. Nothing for an inert cube map (period 0).
    void Update(Renderer& renderer);
    // Remakes the images and the face views when the size differs from the current one.
    void SetFaceSize(std::uint32_t size, bool hdr);
    void SetSchedule(const std::int32_t phases[kQvCubeFaces]);
    // Clears the exclusion bit over the old lump's hierarchy and sets it over the new one's.
    void SetExcludedLump(Lump* lump);
    void SetEnabled(bool enabled);
    // Applied only when near < far; near at least 0.001.
    void SetClipRange(float nearClip, float farClip);
    void SetClearEnabled(bool enabled);
    void SetWorldColour(std::uint32_t colour);
    void SetViewportValueA(float value);
    void SetViewportValueB(float value);
    void SetRenderFlags(std::uint32_t flags);
    void SetViewportParameters(const DynamicCubeMapFaceValues& values);
    // Every face lump to the centre plus the excluded lump's world position.
    void FollowLump();

    std::uint32_t GetEnvironmentIndex() const { return m_environmentIndex; }
    std::int32_t GetPeriod() const { return m_period; }
    std::int32_t GetCursor() const { return m_cursor; }
    bool IsInert() const { return m_period == 0; }
    qvImage* GetCubeImage() const { return m_cubeImage; }
    qvImage* GetFaceTarget() const { return m_faceTarget; }
    Lump* GetFaceLump(int face) const { return m_faceLumps[static_cast<std::size_t>(face)]; }
    Viewport* GetFaceViewport(int face) const { return m_faceViewports[static_cast<std::size_t>(face)].get(); }
    const DynamicCubeMapFaceValues& GetFaceValues(int face) const { return m_faceValues[static_cast<std::size_t>(face)]; }
    Graphics::ViewRecord& GetFaceRecord(int face) { return m_faceRecords[static_cast<std::size_t>(face)]; }
    Lump* GetExcludedLump() const { return m_excludedLump; }
    const qvV3& GetCentre() const { return m_centre; }
    // The faces the last Update rendered (bit i for face i).
    std::uint32_t GetLastRenderedFaces() const { return m_lastRendered; }
    // The mip tasks queued so far.
    std::uint32_t GetQueuedMipTasks() const { return m_mipTasks; }

private:
    void ApplyToFaces(const DynamicCubeMapDesc& desc);
    void PrepareFaceRecord(int face);

    std::array<Lump*, kQvCubeFaces> m_faceLumps{};
    qvImage* m_cubeImage = nullptr;
    qvImage* m_faceTarget = nullptr;
    std::uint32_t m_environmentIndex = 0;
    std::array<std::unique_ptr<Viewport>, kQvCubeFaces> m_faceViewports;
    std::array<std::unique_ptr<Graphics::View>, kQvCubeFaces> m_faceViews;
    std::array<Graphics::ViewRecord, kQvCubeFaces> m_faceRecords;
    std::array<DynamicCubeMapFaceValues, kQvCubeFaces> m_faceValues;
    World* m_world = nullptr;
    Lump* m_excludedLump = nullptr;
    qvV3 m_centre{0.0f, 0.0f, 0.0f};
    std::array<std::int32_t, kQvCubeFaces> m_phases{};
    std::int32_t m_period = 0;
    std::int32_t m_cursor = 0;
    std::uint8_t m_enabled = 0;
    std::uint32_t m_size = 0;
    std::uint32_t m_lastRendered = 0;
    std::uint32_t m_mipTasks = 0;
};

// The face copy of a face's view: mip 0 of the view's target (the face target without one) into mip 0
// of face `face` of the cube, under the graphics-device lock; true.
bool UpdateFaceCallback(qvImage* cube, qvImage* target, int face, Renderer& renderer, RenderContext& context);

}  // namespace QV

// The live cube maps, in creation order (main thread).
const std::vector<QV::DynamicCubeMap*>& qv_DynamicCubeMaps_GetLive();
// Updates every live cube map (the renderer's frame does, before its views).
void qv_DynamicCubeMaps_UpdateAll(QV::Renderer& renderer);
