#include "engine/files/zip/qv_ShaderArchive.h"

#include "engine/files/zip/qv_ZipMemoryArchives.h"

bool qv_Shaders_MountArchiveImage(const void* image, std::size_t size) {
    qv_ZipMemoryArchives_Add(kQvShaderArchiveName, size != 0 ? const_cast<void*>(image) : nullptr, size, /*not_owned=*/true);
    // left out(content): reading the image's archive metadata and mounting the image into the content tree
    // under kQvShaderArchiveName.
    // left out(graphics/render): building the content-system shader blob provider over the content tree
    // and handing it to the graphics system's shader manager, holding the graphics system's use count
    // meanwhile.
    return true;
}

bool qv_Shaders_MountArchive(const char* path) {
    (void)path;
    // left out(content): reading the archive's metadata and mounting the file into the content tree.
    // left out(graphics/render): the shader blob provider, as for the image above.
    return true;
}
