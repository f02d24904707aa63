#include "engine/graphics/data/image/qv_TextureFile.h"

#include <string>

#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_RenderDevice.h"
#include "platform/texconv/qvTex_Save.h"
#include "platform/texconv/qvTex_Texture.h"

bool qv_Texture_SaveToFile(qvD3D11Texture2D* texture, const char* name, int kind) {
    if (!texture || !name || !*name) return false;
    if (kind != kQvTextureFileTga && kind != kQvTextureFileDds && kind != kQvTextureFileTgaAlso) return false;
    QV::Graphics::RenderDevice* device = qv_GraphicSystem_GetDevice();
    if (!device || !device->GetDevice()) return false;
    qvTex::ScratchImage texels;
    {
        qvGraphicsLockScope lock;
        if (qvD3D_Failed(qvTex::CaptureTexture(device->GetDevice(), device->GetImmediateContext(), texture, texels)))
            return false;
    }
    const qvTex::Image* image = texels.GetImage(0, 0, 0);
    if (!image) return false;
    std::string path = name;
    if (kind == kQvTextureFileDds) return qvTex::SaveToDDSFile(*image, (path + ".dds").c_str()) == QV_S_OK;
    qvTex::ScratchImage colour;
    if (qvD3D_Failed(qvTex::ConvertToBGRX(*image, colour))) return false;
    return qvTex::SaveToTGAFile(*colour.GetImage(0, 0, 0), (path + ".tga").c_str()) == QV_S_OK;
}
