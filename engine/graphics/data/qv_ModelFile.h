// Model files (".MDL"): reading every version the game ships (0x0402 to 0x0603), writing the current
// version 0x0603, loading by name through the content system, and the "MODL" chunk of object files.
//
// Layout of the current version: a header (magic 0x2345, version, geometry checksum from 0x0507, flags,
// body size), then counts, bounds, the material-name table, the render mesh (triangles, plain or
// quantised vertices, parts with strip and list indices, skeleton), five level-of-detail entries (nested
// model images) and the source geometry with its skin weights. Older versions differ block by block.
//
// Reading never trusts the file: every count and length is checked against the bytes left, names are
// limited to 255 characters, influence and bone counts to what their records can hold, and nesting of
// level-of-detail images to a few levels. A file that breaks any of these is malformed: last error 30 and
// the "Box" placeholder, as for a body that cannot be read.
//
// Header flags (model file):
//   0x001 source geometry present   0x002 0x004 0x010 copies of model flags   0x008 skinned
//   0x020 skeleton present          0x040 packed triangles and vertices       0x080 thin
//   0x100 model flags-2 bit 0x10    0x200 level-of-detail table present
//
// Threads: reading and writing use only locals and the model they make; the loaded-model registry and
// the material loader guard themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QV {
class ByteCursor;
class Lump;
class Material;
class Model;
class ModelContext;
class LumpContext;
class LumpObject;
struct ModelGeometry;
}  // namespace QV

inline constexpr std::uint16_t kModelFileMagic = 0x2345;
inline constexpr std::uint16_t kModelFileLegacyMagic = 0x1234;
inline constexpr std::uint16_t kModelFileVersion = 0x0603;

inline constexpr std::uint32_t kModelFile_AppData = 0x001;
inline constexpr std::uint32_t kModelFile_Skeleton = 0x020;
inline constexpr std::uint32_t kModelFile_Packed = 0x040;
inline constexpr std::uint32_t kModelFile_Thin = 0x080;
inline constexpr std::uint32_t kModelFile_Flags2Bit10 = 0x100;
inline constexpr std::uint32_t kModelFile_Lods = 0x200;

// First model-flag word bits read by the reader and loaders.
inline constexpr std::uint32_t kModelLoad_KeepAppData = 0x400000;
inline constexpr std::uint32_t kModelLoad_DropTriangles = 0x8000000;
inline constexpr std::uint32_t kModelLoad_NoFind = 0x10000000;
inline constexpr std::uint32_t kModelLoad_NoProvider = 0x40000000;
inline constexpr std::uint32_t kModelLoad_Unshared = 0x80000000;
// Second word: do not wait for a concurrent load of the same file; leave "[CURRENT_MDL_FOLDER]" alone.
inline constexpr std::uint32_t kModelLoad_NoWait = 0x2;
inline constexpr std::uint32_t kModelLoad_KeepMdlFolder = 0x4;

// Reads a whole model-file image into a new model with one reference. Null with last error 30 (unknown
// magic, body size 0) or 53 (legacy container of another sub-version); the "Box" placeholder with last
// error 59 (unknown version) or 30 (malformed body). path names the model (its file name) and its
// folder ("[CURRENT_MDL_FOLDER]" of the reader's own copy of the context).
QV::Model* qv_Model_ReadFromMemory(const char* path, const std::uint8_t* image, std::size_t size, std::uint32_t nameHash,
                                   const QV::ModelContext* context);
// As the asynchronous loader uses it: the context's find callback, an already loaded model of the same
// name and hash (unless unshared or the model has flag 0x40), else the reader; then the fallback and the
// loaded callback.
QV::Model* qv_Model_LoadFromMemory(const char* path, const std::uint8_t* image, std::size_t size, const QV::ModelContext* context);
// Finds the name as "#MODEL" with the extension "MDL" (not found: a log line and one line per path macro,
// null, no callback), lets the find callback supply the model, then reads the file under a manual load
// request: a load of the same file already under way on another thread is waited for and shared (a copy
// of a model that is never shared); one under way on this same thread (a callback loading its own model)
// fails at once instead of waiting for itself.
QV::Model* qv_Model_Load(const char* name, const QV::ModelContext* context);
// Loads the named model unshared and writes it back under the same name; true when the save answered 0.
bool qv_Model_Resave(const char* name);

// Writes the model as a version 0x0603 image appended to out; non-zero on success (1 when the source
// geometry was written, else the body size).
std::uint32_t qv_Model_Write(QV::Model* model, std::vector<std::uint8_t>& out, bool writeAppData, bool writeGeometry);
// The writer's second entry point: the same arguments and result.
inline std::uint32_t qv_Model_WriteTo(QV::Model* model, std::vector<std::uint8_t>& out, bool writeAppData, bool writeGeometry) {
    return qv_Model_Write(model, out, writeAppData, writeGeometry);
}
// The render vertices and then the parts of the geometry, as the model record holds them (packed or
// plain), appended to out; the bytes written.
std::uint32_t qv_Model_WriteRenderMesh(const QV::ModelGeometry& geometry, std::vector<std::uint8_t>& out, bool packed);
// The geometry's skeleton block appended to out; nothing without a skeleton.
void qv_Model_WriteSkeletonOf(const QV::ModelGeometry& geometry, std::vector<std::uint8_t>& out);
// Saves to path with its extension replaced by ".MDL": 0, 20 when the file cannot be made, or the last
// error.
int qv_Model_Save(QV::Model* model, const char* path, bool writeAppData, bool writeGeometry);
// The same to exactly the path given.
int qv_Model_SaveToPath(QV::Model* model, const char* path, bool writeAppData, bool writeGeometry);
// Saves the model of every lump of the hierarchy as folder\name.MDL (faces without material take the
// lump's material for the save, and only those faces lose it again afterwards: a face that had the lump's
// material of its own keeps it). 0, or 30 for a folder of 512 characters or more (never cut: a cut folder
// would write the models somewhere else).
int qv_Model_SaveLumpTree(QV::Lump* root, const char* folder, bool writeAppData, bool writeGeometry);
// The checksum of the render geometry stored in the header (vertex positions, with faces and rotation
// as asked); clears the geometry's busy mark. 0 without render geometry.
std::uint32_t qv_Model_ComputeGeometrySignature(QV::Model* model, bool includeFaces, bool rotate);
// The same checksum under the name the model editing tools use.
inline std::uint32_t qv_Model_ComputeChecksum(QV::Model* model, bool includeFaces, bool rotate) {
    return qv_Model_ComputeGeometrySignature(model, includeFaces, rotate);
}

// The "MODL" chunk of object files: the model's name (and the object file's folder), loaded by name.
QV::LumpObject* qv_Model_ReadChunk(QV::ByteCursor& cursor, const char* folder, QV::Lump* lump, std::uint16_t fileVersion,
                                   const QV::LumpContext& context);
// The "SKIN" chunk: the mesh's name read and loaded as for "MODL", then a skinned model bound to it (the
// mesh's only reference is the instance's); null when the mesh cannot be loaded.
QV::LumpObject* qv_SkinnedModel_ReadChunk(QV::ByteCursor& cursor, const char* folder, QV::Lump* lump, std::uint16_t fileVersion,
                                          const QV::LumpContext& context);

// Materials named by model files: the context's material look-up answers first (a found material is
// borrowed, the reader takes its own reference), then the loader installed here (which returns a
// reference for the caller). Null: not found.
using qvModelMaterialLoader = QV::Material* (*)(const char* name, const QV::ModelContext* context);
void qv_ModelFile_SetMaterialLoader(qvModelMaterialLoader loader);
QV::Material* qv_ModelFile_LoadMaterial(const char* name, const QV::ModelContext* context);

// Logs the message (format with the material name and the path), then one line "\t%-32.32s\t%s" per path
// macro of the context.
void qv_ContentContext_LogWithMacros(const char* format, const char* name, const char* path, const QV::ModelContext* context);

// Installs the model-file services the lump code calls (loading and saving models, the "MODL" and "SKIN"
// readers, the skinned wrapping of old object files' skinned models)
// and the builders the content I/O threads use for model and image requests.
// Engine start-up runs it; again is harmless.
void qv_GraphicsData_Startup();
