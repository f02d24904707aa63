#include "engine/files/zip/qv_ShaderArchive.h"

#include "engine/files/zip/qv_ZipMemoryArchives.h"

bool qv_Shaders_MountArchiveImage(const void* image, std::size_t size) {
    qv_ZipMemoryArchives_Add(kQvShaderArchiveName, size != 0 ? const_cast<void*>(image) : nullptr, size, /*not_owned=*/true);
    // Wired in with the content system: read the image's archive metadata and mount the image into the
    // content tree under kQvShaderArchiveName. Wired in with the renderer: build the content-system shader
    // blob provider over the content tree and hand it to the graphics system's shader manager, holding
    // the graphics system's use count meanwhile.
    return true;
}

bool qv_Shaders_MountArchive(const char* path) {
    (void)path;
    // Wired in with the content system: read the archive's metadata and mount the file into the content
    // tree. Wired in with the renderer: the shader blob provider, as for the image above.
    return true;
}
