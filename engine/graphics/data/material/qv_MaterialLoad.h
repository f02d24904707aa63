// Loading materials: finding one already loaded for a request, reading MT2 bytes into a material, and
// the synchronous load by name that the content system's material requests end in.
//
// Sharing: a load first asks the context's find callback, then the material library, so one file gives
// one material however many models name it. A reference handed out by a find is taken while the library
// is still locked: a concurrent last release can no longer free the material in between.
#pragma once

#include <cstddef>

namespace QV {
class Material;
class MaterialContext;
}  // namespace QV

// Bit of the context's material flags (or the default context's) that forbids sharing loaded materials.
inline constexpr unsigned kQvMaterialFlag_NoSharing = 0x80000000u;

// The material a request for name may share (name cut at its first "."): the context's find callback's
// answer when it answers true (as it is, even null), else the library's material of that name with one
// reference (none for materials flagged kMaterialFlag_NoShareRef), else null.
QV::Material* qv_Material_FindForContext(const char* name, const QV::MaterialContext* context);
// Fills the material from file bytes: MT2 text (its old-style layers cleared; no effect named makes it
// "not fully loaded", flag 0x800, logged) or an old material file. Returns the material, or null for the
// binary "MT2S" form, which is not read here.
QV::Material* qv_Material_ReadFromMemory(QV::Material* material, const char* path, const void* data, std::size_t size,
                                         bool isMT2, const QV::MaterialContext* context);
// Parses MT2 bytes into the material (the old-style layers go first).
QV::Material* qv_Material_ParseMT2(QV::Material* material, const void* data, std::size_t size, const char* path,
                                   const QV::MaterialContext* context);
// The synchronous load: the material of name with one reference for the caller, or null. Without data
// the file is found and read (or a loaded material shared); with data those bytes are the file.
QV::Material* qv_Material_Load(const char* name, const void* data, std::size_t size, const QV::MaterialContext* context);
// Reloads the material from its file in place: an old-style material (flag 0x400) reloads its layers'
// images and answers their count; any other is read again (never shared), its definition copied in (its
// name and link kept), and the images of its texture table reloaded: 0. The renderer's default texture
// is never reloaded.
int qv_Material_Reload(QV::Material* material, bool keepSecondName);
// Installs the material load where the content I/O threads wait for it (their material builder), and the
// old material file writer as the object-file writer's material saver. The model reader's material loader
// is installed by the model files' own start-up, which calls qv_Material_Load.
void qv_Material_InstallLoaders();
