#include "engine/files/zip/qv_ShaderArchive.h"

#include "engine/files/zip/qv_ZipMemoryArchives.h"

bool qv_Shaders_MountArchiveImage(const void* image, std::size_t size) {
    qv_ZipMemoryArchives_Add(kQvShaderArchiveName, size != 0 ? const_cast<void*>(image) : nullptr, size, /*not_owned=*/true);
    // The content tree mount, the metadata and the shader blob provider are the content library's
    // qv_Content_LoadShaderArchiveFromMemory, which the start-up loader lane calls (both libraries sit
    // above this one).
    return true;
}

bool qv_Shaders_MountArchive(const char* path) {
    (void)path;
    // As for the image: qv_Content_LoadShaderArchiveFromFile.
    return true;
}
