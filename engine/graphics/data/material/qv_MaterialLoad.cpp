// Material finding and loading.
#include "engine/graphics/data/material/qv_MaterialLoad.h"
#include "engine/graphics/data/material/qv_MaterialManager.h"

#include <cstring>
#include <string>

#include "engine/content/async/qv_AsyncContentLoader.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/context/qv_DefaultContext.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_MaterialLibrary.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/xml/qv_XMLHandler.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/loading/qv_ImageReload.h"
#include "engine/graphics/data/material/qv_Mat2Reader.h"
#include "engine/graphics/data/material/qv_MaterialOld.h"
#include "engine/graphics/data/material/qv_MaterialPath.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_ScratchBuffer.h"

namespace {

constexpr char kQvMt2BinaryTag[] = "MT2S";  // the binary form of MT2, not read here

// A request without a context is answered by the default lump context, the same fallback the
// lookup and supplier callbacks below use.
std::uint32_t MaterialFlags(const QV::MaterialContext* context) {
    return context ? context->GetMaterialFlags() : qv_DefaultLumpContext().GetMaterialFlags();
}

// The folder of a resolved path: up to its last backslash, without leading separators.
std::string FolderOf(const std::string& path) {
    // A resolved path "\textures\peds\skin.mt2" gives "\textures\peds" here and "textures\peds"
    // after the leading separator is cut. A path without a backslash has no folder and gives the
    // empty string.
    const std::size_t slash = path.find_last_of('\\');
    if (slash == std::string::npos) return std::string();
    std::string folder = path.substr(0, slash);
    const std::size_t start = folder.find_first_not_of("\\/");
    return start == std::string::npos ? std::string() : folder.substr(start);
}

// The last resort of qv_Material_Load, for a name that resolves to no file or whose file gives no
// bytes. The supplier gets the name as it was requested, not the resolved path; without a supplier
// the answer is null.
QV::Material* Supplied(const char* name, const QV::MaterialContext* context) {
    QV::MaterialSupplier supplier = context ? context->GetMaterialSupplier() : qv_DefaultLumpContext().GetMaterialSupplier();
    return supplier ? supplier(name) : nullptr;
}

// An empty file counts as unread, as does a short read or a buffer without storage. The handle is
// closed on each of these ways out, so the result is kept in a variable until then.
bool ReadFile(const std::string& path, QV::CScratchBuffer& buffer) {
    qvFileHandle* file = qv_FOpen(path.c_str(), "rb");
    if (!file) return false;
    const std::uint64_t size = qv_FSize(file);
    buffer = QV::CScratchBuffer(static_cast<std::size_t>(size));
    const bool read = size != 0 && buffer.Data() &&
                      qv_FRead(file, buffer.Data(), static_cast<std::size_t>(size), false) == size;
    qv_FClose(file);
    return read;
}

}  // namespace

QV::Material* qv_Material_FindForContext(const char* name, const QV::MaterialContext* context) {
    if (!name) return nullptr;
    std::string cut(name);
    // The library is asked without the extension: "peds\skin.mt2" is looked up as "peds\skin".
    const std::size_t dot = cut.find('.');
    if (dot != std::string::npos) cut.erase(dot);
    QV::MaterialLookup lookup = context ? context->GetMaterialLookup() : qv_DefaultLumpContext().GetMaterialLookup();
    QV::Material* found = nullptr;
    if (lookup && lookup(cut.c_str(), &found)) return found;
    // The flag is tested after the callback, so it bars the library only: a callback that answers
    // true still decides.
    if (MaterialFlags(context) & kQvMaterialFlag_NoSharing) return nullptr;
    return qv_Material_FindAndAddRef(cut.c_str());
}

QV::Material* qv_Material_ParseMT2(QV::Material* material, const void* data, std::size_t size, const char* /*path*/,
                                   const QV::MaterialContext* context) {
    if (!material) return nullptr;
    material->SetLayerCount(0);
    // The state carries the target material and the context into the parser.
    // qv_Material_ReadFromMemory judges the outcome afterwards by whether an effect was named.
    QV::Mat2LoadState state;
    state.material = material;
    state.context = context;
    // Machines about to race together compare what they loaded: the check installed on the XML layer
    // hears every MT2 text, under the material's name (a text parsed from memory is not reported by the
    // XML layer itself).
    if (QV::XML2_callback* check = QV::XMLHandlerA::GetFileLoadedCallback())
        check->OnFileLoaded(data, size, QV::XMLPath(material->GetName()));
    QV::qv_Mat2_Parse(state, data, size);
    // The material manager lists what was read from MT2 text, by name.
    qv_MaterialManager_AddMaterial(material, material->GetName());
    return material;
}

QV::Material* qv_Material_ReadFromMemory(QV::Material* material, const char* path, const void* data, std::size_t size,
                                         bool isMT2, const QV::MaterialContext* context) {
    if (!material || !data) return nullptr;
    if (!isMT2) return qv_Material_LoadOldFile(material, path, data, size, context) ? material : nullptr;
    // The size is tested first so that a shorter text is not compared past its end. The four
    // characters are compared without the tag's terminating zero.
    if (size >= 4 && std::memcmp(data, kQvMt2BinaryTag, 4) == 0) return nullptr;
    qv_Material_ParseMT2(material, data, size, path, context);
    // A missing effect is no failure: the material is flagged and still returned, so
    // qv_Material_Load hands it out.
    if (material->GetEffectName().empty()) {
        qv_Log("Material '%s' does not have an associated effect! Resorting to MTL emulation.", path ? path : "");
        material->mFlags |= QV::kMaterialFlag_NotLoaded;
    }
    return material;
}

QV::Material* qv_Material_Load(const char* name, const void* data, std::size_t size, const QV::MaterialContext* context) {
    if (!name) return nullptr;
    std::string path;
    const int kind = qv_Material_ResolvePath(name, path, context);
    if (kind == kQvMaterialPath_NotFound) return Supplied(name, context);
    // The folder is set on a copy, so the caller's context stays as it was and may be used for
    // further loads.
    QV::MaterialContext local = context ? *context : QV::MaterialContext();
    local.SetCurrentMaterialFolder(FolderOf(path).c_str());
    const bool isMT2 = kind == kQvMaterialPath_MT2;
    // Declared outside the block below because data points into it until the material has been
    // read.
    QV::CScratchBuffer buffer;
    // Bytes given by the caller skip both the sharing and the disk, so such a load makes a new
    // material even when one of that name is already loaded. MaterialWrapper::RebuildFromXML
    // depends on this.
    if (!data) {
        if (QV::Material* shared = qv_Material_FindForContext(path.c_str(), &local)) return shared;
        if (ReadFile(path, buffer)) {
            data = buffer.Data();
            size = buffer.Size();
        }
    }
    // The material is named by the resolved path, which is also the name qv_Material_Reload passes
    // back in to read the file again.
    QV::Material* material = new QV::Material(path.c_str());
    if (!data) {
        qv_Material_Release(material);
        return Supplied(name, context);
    }
    // Bytes that do not read end the load with null; unlike a file that cannot be read, they do
    // not send the request on to the supplier.
    if (!qv_Material_ReadFromMemory(material, path.c_str(), data, size, isMT2, &local)) {
        qv_Material_Release(material);
        return nullptr;
    }
    return material;
}

namespace {

// The default texture stands in for many materials' missing images, so it is left alone. The cast
// gives null for an empty slot or a resource that is not an image, and nothing is reloaded then.
void ReloadTexture(QV::Graphics::GpuResource* texture, QV::Graphics::GpuResource* defaultTexture, bool keepSecondName) {
    if (texture == defaultTexture) return;
    if (auto* image = dynamic_cast<qvImage*>(texture)) qv_Image_Reload(image, keepSecondName);
}

}  // namespace

int qv_Material_Reload(QV::Material* material, bool keepSecondName) {
    if (!material) return 0;
    QV::Graphics::GpuResource* defaultTexture = nullptr;
    {
        // The guard's scope ends before any loading starts, so the graphics service is not held
        // through file reads.
        qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
        defaultTexture = use ? use->GetDefaultTexture() : nullptr;
    }
    if (material->mFlags & QV::kMaterialFlag_OldStyle) {
        std::vector<QV::MaterialLayer>& layers = material->GetLayers();
        for (QV::MaterialLayer& layer : layers) ReloadTexture(layer.image, defaultTexture, keepSecondName);
        return static_cast<int>(layers.size());
    }
    // Without this flag the library could answer with the very material being reloaded, and the
    // copy below would be made from itself.
    const QV::MaterialContext fresh(kQvMaterialFlag_NoSharing);
    // When the load fails the material keeps its present definition, and its textures are still
    // reloaded below.
    if (QV::Material* loaded = qv_Material_Load(material->GetName().c_str(), nullptr, 0, &fresh)) {
        // The link is set aside and the field emptied so that the copy cannot overwrite or release
        // it. Whatever link the copy brought in is released before the old one goes back.
        QV::Material* link = material->mSourceKey;
        material->mSourceKey = nullptr;
        material->CopyFrom(*loaded, true);
        qv_Material_Release(material->mSourceKey);
        material->mSourceKey = link;
        qv_Material_Release(loaded);
    }
    // The pointers are gathered first, so the reloads do not run while the material's own table is
    // being walked.
    std::vector<QV::Graphics::GpuResource*> textures;
    for (const auto& binding : material->GetTextures().entries) textures.push_back(binding.object);
    for (QV::Graphics::GpuResource* texture : textures) ReloadTexture(texture, defaultTexture, keepSecondName);
    return 0;
}

void qv_Material_InstallLoaders() {
    // The bytes arrive as the data argument, so a load through this builder takes the path of
    // qv_Material_Load that neither shares nor reads the file itself.
    QV::AsyncContentLoader::SetMaterialBuilder(
        [](const char* path, const std::uint8_t* bytes, std::size_t size, const QV::MaterialContext* context) {
            return qv_Material_Load(path, bytes, size, context);
        });
    // The object-file writer saves the marked materials of a hierarchy as old material files.
    qv_Lump_GetHooks().materialSave = qv_Material_WriteOldFile;
}
