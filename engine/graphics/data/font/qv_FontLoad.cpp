// Fonts by file name.
#include "engine/graphics/data/font/qv_FontLoad.h"

#include <string>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/graphics/data/font/qv_FontData.h"
#include "engine/graphics/data/font/qv_FontMaterials.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/loading/qv_ImageByName.h"
#include "engine/graphics/data/loading/qv_ImageDecode.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/text/qv_StringConvert.h"

namespace {

// The atlas image of a font, decoded now (the decode thread suspended for the call, as the deferred loads'
// suspension does: qv_Image_SuspendDeferredLoads and qv_Image_ResumeDeferredLoads).
// Atlases are packed to their glyphs, so their sides need not be powers of two, and they keep every mip
// level. A font whose upload is still pending is queued for its build (qv_Font_QueueSetup, elsewhere also
// called qv_Font_QueueFromImage).
qvImage* FontLoadAtlas(const char* fileName, std::uint32_t imageLoadFlags) {
    const QV::ImageContext context(imageLoadFlags | kQvImageLoad_NonPowerOfTwoOk);
    qv_ImageDecode_Suspend();
    qvImage* image = qv_Image_Load(fileName, &context);
    qv_ImageDecode_Resume();
    return image;
}

bool FontUploadPending(const qvImage* image) {
    return (image->flagsE.load(std::memory_order_relaxed) & kQvImageE_UploadPending) != 0;
}

}  // namespace

qvFont* qv_Font_Load(const char* fileName, int slot, std::uint32_t imageLoadFlags) {
    if (qvFont* found = qv_Font_FindByName(fileName)) {
        ++found->referenceCount;
        return found;
    }
    qvImage* image = FontLoadAtlas(fileName, imageLoadFlags);
    if (!image) return nullptr;
    return qv_Font_LoadFromImage(fileName, slot, image);
}

qvFont* qv_Font_LoadW(const char16_t* fileName, int slot, std::uint32_t imageLoadFlags) {
    if (!fileName) return qv_Font_Load(nullptr, slot, imageLoadFlags);
    std::size_t length = 0;
    while (fileName[length] != 0) ++length;
    std::string narrow(length + 1, '\0');
    qv_WideToBuffer(narrow.data(), fileName);
    return qv_Font_Load(narrow.c_str(), slot, imageLoadFlags);
}

qvFont* qv_Font_GetOrLoad(const char* name, std::uint32_t index, std::uint32_t imageLoadFlags) {
    return qv_Font_Load(name, static_cast<int>(index), imageLoadFlags);
}

void qv_Font_Reload(qvFont* font) {
    if (!font || qv_Font_IsSetupQueued(font)) return;
    qv_Font_ReleaseMaterialSets(font);
    font->materialSet = 0;
    qv_Mem_FreeIfSet(font->glyphs);
    font->glyphs = nullptr;
    font->glyphCount = font->glyphCapacity = 0;
    if (font->image) qv_Image_Release(font->image);
    font->image = nullptr;
    // Loaded as the first load did: a TDX atlas left to the decode thread would still hold its file bytes
    // where the build reads the font data block. The stored name is upper-cased; the content system's
    // look-ups ignore case.
    qvImage* image = FontLoadAtlas(font->name.c_str(), 0);
    if (!image) return;
    if (FontUploadPending(image))
        qv_Font_QueueSetup(font, image, font->name.c_str(), static_cast<std::uint32_t>(font->slot));
    else
        qv_Font_BuildFromImage(font->slot, image, font);
}

void qv_Font_ReloadAll() {
    for (qvFont* font : qv_Font_GetRegistered()) qv_Font_Reload(font);
}
