// The dump of a dynamic cube map: its six faces read back and laid side by side in one image (face i at
// x = i x face size), written as "cubemap_%04d.tga" (or ".dds" when TGA cannot hold the format), and its
// spherical-harmonic projection made the only probe of "DefaultWorld" and written to
// "spherical_harmonic_dump_%04d.shp". Both files carry the profile's "screenshot_index", which then moves
// on, and the settings are saved.
//
// The read-back is the texture kit's capture of the cube (through its own staging copy); the faces are
// laid out on the CPU, which gives the same picture as copying them into a wide target first.
//
// Threads: the main thread; the read-back runs under the graphics-device lock.
#include "game/graphics/CGraphics.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/content/lump/qv_World.h"
#include "engine/graphics/data/light/qv_SHProbes.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/render/qv_Renderer.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/diag/qv_Log.h"
#include "game/core/CConfig.h"
#include "game/core/IGameApplication.h"
#include "platform/texconv/qvTex_Save.h"
#include "platform/texconv/qvTex_Texture.h"

namespace {

constexpr int kCubeFaces = 6;
constexpr const char* kDumpIndexKey = "screenshot_index";

// The six faces of mip 0 side by side; false when the capture is not a whole cube.
bool LayFacesSideBySide(const qvTex::ScratchImage& cube, qvTex::ScratchImage& wide) {
    const qvTex::TexMetadata& meta = cube.GetMetadata();
    if (meta.arraySize < kCubeFaces || meta.width == 0) return false;
    if (qvD3D_Failed(wide.Initialize2D(meta.format, meta.width * kCubeFaces, meta.height, 1, 1))) return false;
    const qvTex::Image& to = *wide.GetImage(0, 0, 0);
    for (int face = 0; face < kCubeFaces; ++face) {
        const qvTex::Image* from = cube.GetImage(0, std::size_t(face), 0);
        if (!from) return false;
        const std::size_t offset = std::size_t(face) * from->rowPitch;  // one face's row of bytes
        for (std::size_t y = 0; y < from->height; ++y)
            std::memcpy(to.pixels + y * to.rowPitch + offset, from->pixels + y * from->rowPitch, from->rowPitch);
    }
    return true;
}

qvSHProbe ProbeOf(const QV::LightProbeRecord& record) {
    qvSHProbe probe;
    for (int i = 0; i < 3; ++i) probe.position[i] = record.lead[i];
    probe.value = std::bit_cast<std::uint32_t>(record.lead[3]);
    std::memcpy(probe.coefficients, record.coefficients, sizeof probe.coefficients);
    return probe;
}

QV::LightProbeRecord RecordOf(const qvSHProbe& probe) {
    QV::LightProbeRecord record;
    for (int i = 0; i < 3; ++i) record.lead[i] = probe.position[i];
    record.lead[3] = std::bit_cast<float>(probe.value);
    std::memcpy(record.coefficients, probe.coefficients, sizeof record.coefficients);
    return record;
}

// The world's probes emptied, the projection (when it succeeds) made its one probe and the list written.
void DumpProbe(const qvTex::Image& wide, std::int32_t index) {
    QV::World* world = qv_World_GetDefault();
    world->ClearLightProbes();
    qvSHProbe probe;
    if (qv_SH_ProjectCubeMap(&wide, &probe)) {
        world->AddLightProbe(RecordOf(probe));
        std::vector<qvSHProbe> list;
        for (const QV::LightProbeRecord& record : world->GetLightProbes()) list.push_back(ProbeOf(record));
        char name[256];
        std::snprintf(name, sizeof name, "spherical_harmonic_dump_%04d.shp", static_cast<int>(index));
        qv_SHProbes_Save(name, list);
    }
    qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
    if (QV::Renderer* renderer = use ? qv_GetRenderer() : nullptr) renderer->RequestLightBufferRebuild();
}

// "cubemap_%04d.tga", or the DDS file of the same number when the format has no TGA form.
bool WriteCubeImage(const qvTex::Image& wide, std::int32_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "cubemap_%04d.tga", static_cast<int>(index));
    qvTex::ScratchImage converted;
    if (!qvD3D_Failed(qvTex::ConvertToBGRX(wide, converted)) &&
        qvTex::SaveToTGAFile(*converted.GetImage(0, 0, 0), name) == QV_S_OK)
        return true;
    std::memcpy(name + std::strlen(name) - 3, "dds", 3);
    return qvTex::SaveToDDSFile(wide, name) == QV_S_OK;
}

}  // namespace

void CGraphics::ToggleCubeMapCameraViews() {
    if (!m_config) return;
    m_config->SetShowCameraViews(!m_config->GetShowCameraViews());
    // left out(graphics/render): the new value handed to the six face views and the cube map of each
    // player's vehicle in the race: nothing describes what a cube map's shown-views switch shows, or how,
    // so the dynamic cube map keeps none.
}

bool CGraphics::DumpCubeMap() {
    // The current race's first player's vehicle's reflection; without one nothing is dumped and the index
    // stays.
    qvImage* cube = m_cubeMapDumpSource ? m_cubeMapDumpSource() : nullptr;
    if (!cube || !cube->texture) return false;
    return DumpCubeMapTexture(cube->texture, ScreenshotSettings());
}

bool CGraphics::DumpCubeMapTexture(qvD3D11Texture2D* cube, QV::CDataObject* settings) {
    QV::Graphics::RenderDevice* device = qv_GraphicSystem_GetDevice();
    if (!cube || !settings || !device || !device->GetDevice()) return false;
    qvTex::ScratchImage faces;
    {
        qvGraphicsLockScope lock;
        if (qvD3D_Failed(qvTex::CaptureTexture(device->GetDevice(), device->GetImmediateContext(), cube, faces))) {
            qv_Log("cube map dump: the cube map cannot be read back\n");
            return false;
        }
    }
    qvTex::ScratchImage wide;
    if (!LayFacesSideBySide(faces, wide)) {
        qv_Log("cube map dump: the texture is not a whole cube map\n");
        return false;
    }
    QV::CDataObject* key = settings->FindNamed(kDumpIndexKey, false);
    std::int32_t index = key ? key->GetInt() : 0;
    if (index < 0 || index > 9999) index = 0;
    const qvTex::Image& image = *wide.GetImage(0, 0, 0);
    DumpProbe(image, index);
    const bool written = WriteCubeImage(image, index);
    if (!written) qv_Log("cube map dump: cubemap_%04d not written\n", static_cast<int>(index));
    settings->FindNamed(kDumpIndexKey, true)->SetInt(NextScreenshotIndex(index));
    if (IGameApplication* application = IGameApplication::GetInstance()) application->SaveSettings();
    return written;
}
