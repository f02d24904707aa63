// Loading images by name: resolution, shared loads, atlas views and the texture diagnostics.
#include "engine/graphics/data/loading/qv_ImageByName.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

#include "engine/content/async/qv_AsyncStatus.h"
#include "engine/content/async/qv_LoadHandler.h"
#include "engine/content/async/qv_LoadRequest.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/tree/qv_ContentFileInfo.h"
#include "engine/content/tree/qv_ContentNode.h"
#include "engine/debugging/qv_DebugLog.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathHelpers.h"
#include "engine/debugging/qv_LogManager.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageGpu.h"
#include "engine/graphics/data/imgfile/qv_ImgFile.h"
#include "engine/graphics/data/loading/qv_ImageDecode.h"
#include "engine/graphics/data/loading/qv_ImageLoad.h"
#include "engine/graphics/data/loading/qv_ImageRequests.h"
#include "engine/graphics/data/loading/qv_PendingWork.h"
#include "engine/graphics/data/loading/qv_LoadingState.h"
#include "engine/graphics/data/texture/qv_Tdx.h"
#include "engine/graphics/data/texture/qv_TdxCache.h"
#include "engine/graphics/device/qv_EffectLookup.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_PlatformUtils.h"

namespace {

constexpr std::size_t kQvImageNameChars = 260;
constexpr std::size_t kQvPotLogChars = 2048;
constexpr std::int32_t kQvPotLogLevel = 2;
// The u16 of a page's extra block that names its atlas kind.
constexpr std::size_t kQvAtlasKindOffset = 2;
constexpr int kQvAtlasKindView = 1;
constexpr int kQvAtlasKindFirstVirtual = 2;
constexpr int kQvAtlasKindLastVirtual = 4;

using ImageHandler = QV::ManualLoadHandler<qvImage>;

// The names this thread is loading right now: a load of one of them from inside its own load (a hook
// loading its own image) would wait for itself for ever; it loads separately instead.
thread_local std::vector<std::string> t_imagesLoading;

class ImageLoadingMark {
public:
    explicit ImageLoadingMark(const std::string& name) { t_imagesLoading.push_back(name); }
    ~ImageLoadingMark() { t_imagesLoading.pop_back(); }
    ImageLoadingMark(const ImageLoadingMark&) = delete;
    ImageLoadingMark& operator=(const ImageLoadingMark&) = delete;
};

bool ImageLoadingOnThisThread(const std::string& name) {
    for (const std::string& loading : t_imagesLoading) {
        if (strcasecmp(loading.c_str(), name.c_str()) == 0) return true;
    }
    return false;
}

ImageHandler StartManualLoad(const std::string& name, bool fresh, const QV::ImageContext& context) {
    return qv_Image_ManualLoad(name.c_str(), fresh || ImageLoadingOnThisThread(name), context);
}

// Another load of the same name is (or was) under way: waits for it. True when this load is over, with
// *out the shared image (a new reference) or null when the other load failed; false: this thread loads.
bool TakeOtherLoad(ImageHandler& handler, qvImage** out) {
    *out = nullptr;
    if (!handler.IsValid()) return false;
    if (handler.GetStatus() == QV::AsyncStatus_Pending) {
        static_cast<QV::SynchronousContextImage*>(handler.GetRequest())->WaitWhilePending();
    }
    const QV::AsyncStatus status = handler.GetStatus();
    if (status == QV::AsyncStatus_None) return false;
    if (status != QV::AsyncStatus_OK) {
        handler.Finalise(nullptr);
        return true;
    }
    // The request holds the caller's reference on the image alongside its own.
    qvImage* shared = handler.GetObject();
    handler.Finalise(shared);
    *out = shared;
    return true;
}

// The image an active name-override hook supplies; the hook may rewrite the name.
bool AskOverrideHook(const QV::ImageContext& context, std::string& name, qvImage** out) {
    const QV::ImageLookupFn lookup = context.GetImageLookup();
    if (!lookup) return false;
    char buffer[kQvImageNameChars] = {};
    std::strncpy(buffer, name.c_str(), sizeof buffer - 1);
    qvImage* image = nullptr;
    const bool supplied = lookup(buffer, &image);
    if (supplied) {
        *out = image;
        return true;
    }
    name = buffer;
    return false;
}

void StripExtension(std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    const std::size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
}

// The content path of a found entry without its leading separators.
std::string ResolvedPathOf(const QV::ContentFileInfo& info) {
    std::string path = info.name.CStr();
    const std::size_t start = path.find_first_not_of('\\');
    path.erase(0, start == std::string::npos ? path.size() : start);
    return path;
}

// The resolved name of a found entry: its content path without leading separators and extension.
std::string ResolvedNameOf(const QV::ContentFileInfo& info) {
    std::string name = ResolvedPathOf(info);
    StripExtension(name);
    return name;
}

const QV::ContentNode* EntryOf(const QV::ContentFileInfo& info) { return info.found ? info.source : nullptr; }

bool IsAtlasEntry(const QV::ContentFileInfo& info) {
    const QV::ContentNode* node = EntryOf(info);
    return node && node->mount && node->mount->kind == QV::kMountKind_Atlas;
}

std::string FolderKey(const std::string& folder) {
    std::string key = folder;
    qv_Path_ToBackslashesString(key);
    while (!key.empty() && key.back() == '\\') key.pop_back();
    return key;
}

// True for an entry of the working texture folder (the source the content system tags "workingtex").
bool IsWorkingTexture(const QV::ContentFileInfo& info) {
    const QV::ContentNode* node = EntryOf(info);
    const std::string working = FolderKey(qv_Content_GetWorkingTextureFolder() ? qv_Content_GetWorkingTextureFolder() : "");
    if (!node || !node->mount || working.empty()) return false;
    return strcasecmp(FolderKey(node->mount->folder).c_str(), working.c_str()) == 0 ||
           strcasecmp(FolderKey(node->mount->alias).c_str(), working.c_str()) == 0;
}

bool Find(const std::string& path, QV::ContentFileInfo* info, const QV::ImageContext* context) {
    QV::ContentFileInfo found;
    if (!qv_Content_FindEntry(path.c_str(), &found, context)) return false;
    found.found = true;
    *info = found;
    return true;
}

// Step 5 of the resolution: a newer converted copy of an IMG file in the TDX cache.
bool FindCachedCopy(const std::string& resolvedName, const QV::ContentFileInfo& imgInfo, std::string* cachedPath,
                    QV::ContentFileInfo* cachedInfo, const QV::ImageContext* context) {
    std::string name;
    if (!qv_Image_CacheRelativeName(resolvedName, &name)) return false;
    const std::string path = "[#TDXCACHE]\\" + name + ".TDX";
    QV::ContentFileInfo info;
    if (!Find(path, &info, context) || !info.IsNewerThan(imgInfo)) return false;
    *cachedPath = ResolvedPathOf(info);
    *cachedInfo = info;
    return true;
}

void SetRequestedNameOfChain(qvImage* image, const char* requested) {
    for (qvImage* member = image; member; member = member->next) qv_Image_SetRequestedName(member, requested);
}

// Steps 6 and 7 of a load: the fallback and the diagnostics.
qvImage* FinishImageLoad(qvImage* image, const QV::ImageContext& context, const char* requested, const std::string& resolvedPath) {
    if (!image) {
        qv_Image_LoadFallback(&image, &context, requested);
        qv_Image_PotLog("IMG: Failed to load \"%s\" resolved to \"%s\" ", requested, resolvedPath.c_str());
        if (!image) return nullptr;
    }
    const int width = image->width, height = image->height;
    const bool powerOfTwo = width > 0 && height > 0 && qv_IsPowerOfTwo(static_cast<std::uint32_t>(width)) &&
                            qv_IsPowerOfTwo(static_cast<std::uint32_t>(height));
    if (!powerOfTwo && !(image->flagsB & kQvImageB_NonPowerOfTwoOk)) {
        qv_Image_PotLog("Non POT %s - %d, %d ", requested, width, height);
    }
    return image;
}

// An IMG file's chain after the read: with the TDX cache on and a cache name given, a lone picture (no
// chain, no cube, not alpha-only) is converted into the cache; the others, and one that was not
// converted, get their textures from their CPU pixels; then the hook.
void FinishImgChain(qvImage* image, const QV::ImageContext& context, const char* requested, const char* cacheName) {
    const bool lone = image && !image->next && !image->previous && !(image->flagsB & kQvImageB_Chained);
    for (qvImage* member = image; member; member = member->next) {
        const bool convert = cacheName && lone && qv_Content_IsTdxCacheInUse() && !qv_Image_IsCube(member) &&
                             !(member->flagsD & kQvImageD_AlphaOnly);
        if (convert && qv_Image_Tdxify(member, cacheName, &context)) {
            qv_Image_RunPostLoadHook(member, &context, requested);
            continue;
        }
        if (!(member->flagsA & kQvImageA_GpuOnly) && !(member->flagsC & kQvImageC_CpuOnly)) {
            if (member->staging) qv_Image_Finalise(member);
            else qv_Image_UploadIfNeeded(member);
        }
        qv_Image_RunPostLoadHook(member, &context, requested);
    }
}

std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

}  // namespace

int qv_Image_ResolveName(const char* name, std::string* resolvedName, std::string* resolvedPath,
                         QV::ContentFileInfo* record, const QV::ImageContext* context) {
    std::string outName, outPath;
    QV::ContentFileInfo outRecord;
    int code = kQvImageResolve_NotFound;
    if (name) {
        std::string text = name[0] == '\\' ? name + 1 : name;
        std::string base;
        if (!text.empty() && text[0] == '[') {
            base = text;
        } else {
            base = "[#TEXTURE]";
            if (text.empty() || (text[0] != '/' && text[0] != '\\')) base += '\\';
            base += text;
        }
        QV::ContentFileInfo info;
        auto take = [&](const QV::ContentFileInfo& found) {
            outRecord = found;
            outName = ResolvedNameOf(found);
            outPath = ResolvedPathOf(found);
        };
        QV::ContentFileInfo imgInfo;
        if (Find(base + ".img", &info, context)) {
            code = IsAtlasEntry(info) ? kQvImageResolve_Atlas
                   : IsWorkingTexture(info) ? kQvImageResolve_WorkingImg
                                            : kQvImageResolve_Img;
            imgInfo = info;
            take(info);
        } else if (Find(base + ".dds", &info, context)) {
            code = kQvImageResolve_Dds;
            take(info);
        }
        if (Find(base + ".tdx", &info, context)) {
            code = IsAtlasEntry(info) ? kQvImageResolve_Atlas : kQvImageResolve_Tdx;
            take(info);
        }
        const std::uint32_t flags = context ? context->GetImageFlags() : QV::ImageContext().GetImageFlags();
        if (code == kQvImageResolve_Img && qv_Content_IsTdxCacheInUse() && !(flags & kQvImageLoad_Fresh)) {
            std::string cachedPath;
            QV::ContentFileInfo cachedInfo;
            if (FindCachedCopy(outName, imgInfo, &cachedPath, &cachedInfo, context)) {
                code = kQvImageResolve_TdxCache;
                outPath = cachedPath;
                outRecord = cachedInfo;
            }
        }
    }
    if (resolvedName) *resolvedName = outName;
    if (resolvedPath) *resolvedPath = outPath;
    if (record) *record = outRecord;
    return code;
}

int qv_Image_PrepareLoad(const QV::ImageContext* context, const char* name, std::string* resolvedName,
                         std::string* resolvedPath, qvImage** image, QV::ContentFileInfo* record) {
    if (resolvedName) resolvedName->clear();
    if (resolvedPath) resolvedPath->clear();
    if (image) *image = nullptr;
    if (record) *record = QV::ContentFileInfo();
    if (!name) {
        qv_DebugPrintf("Tried to load NULL image");
        return kQvImageResolve_Unusable;
    }
    if (!*name) {
        qv_DebugPrintf("Tried to load image named by empty string");
        return kQvImageResolve_Unusable;
    }
    const std::size_t length = std::strlen(name);
    if (name[length - 1] == '\\' || name[length - 1] == '/') {
        qv_DebugPrintf("Cannot load %s - is not a file", name);
        return kQvImageResolve_Unusable;
    }
    const QV::ImageContext defaults;
    const QV::ImageContext& ctx = context ? *context : defaults;
    std::string used = name;
    qvImage* supplied = nullptr;
    if (AskOverrideHook(ctx, used, &supplied)) {
        if (image) *image = supplied;
        return kQvImageResolve_Unusable;
    }
    return qv_Image_ResolveName(used.c_str(), resolvedName, resolvedPath, record, context);
}

qvImage* qv_Image_Load(const char* name, const QV::ImageContext* context) {
    const QV::ImageContext defaults;
    const QV::ImageContext& ctx = context ? *context : defaults;
    std::string resolvedName, resolvedPath;
    QV::ContentFileInfo record;
    qvImage* image = nullptr;
    const int code = qv_Image_PrepareLoad(&ctx, name, &resolvedName, &resolvedPath, &image, &record);
    if (code == kQvImageResolve_Unusable) return image;
    const std::uint32_t flags = ctx.GetImageFlags();
    // The asynchronous flag hands the request to the content loader; when that starts nothing, the load
    // goes on here.
    if ((flags & kQvImageLoad_Async) && code != kQvImageResolve_Atlas && code != kQvImageResolve_NotFound) {
        if (qvImage* started = qv_Image_StartAsyncLoad(resolvedPath.c_str(), ctx)) {
            qv_Image_SetRequestedName(started, name);
            return started;
        }
    }
    std::optional<ImageHandler> handler;
    if (code != kQvImageResolve_NotFound) {
        handler.emplace(StartManualLoad(resolvedName, (flags & kQvImageLoad_Fresh) != 0, ctx));
        qvImage* shared = nullptr;
        if (TakeOtherLoad(*handler, &shared)) {
            if (!shared) qv_Image_LoadFallback(&shared, &ctx, name);
            if (shared) SetRequestedNameOfChain(shared, name);
            return shared;
        }
    }
    {
        ImageLoadingMark mark(resolvedName);
        switch (code) {
            case kQvImageResolve_Atlas:
                image = qv_Image_LoadMetaImage(record, &ctx, name);
                break;
            case kQvImageResolve_Tdx:
            case kQvImageResolve_TdxCache:
                image = qv_Image_LoadTdxFile(resolvedName.c_str(), resolvedPath.c_str(),
                                             flags & (kQvTdxLoad_CpuOnly | kQvImageLoad_Synchronous), &ctx);
                if (image) qv_Image_RunPostLoadHook(image, &ctx, name);
                break;
            case kQvImageResolve_Img:
            case kQvImageResolve_WorkingImg:
                image = qv_Img_LoadFile(resolvedName.c_str(), &ctx);
                if (!(flags & kQvImgLoad_CheckerOnly)) {
                    if (!image) qv_Log("Failed to load %s (resolved as %s) ", name, resolvedName.c_str());
                    // The working folder's pictures are never cached.
                    FinishImgChain(image, ctx, name, code == kQvImageResolve_WorkingImg ? nullptr : resolvedName.c_str());
                }
                break;
            case kQvImageResolve_Dds:
                image = qv_Img_LoadDdsFile(resolvedName.c_str(), &ctx);
                break;
            default:
                break;
        }
    }
    if (image) SetRequestedNameOfChain(image, name);
    if (handler) handler->Finalise(image);
    return FinishImageLoad(image, ctx, name, resolvedPath);
}

qvImage* qv_Image_LoadByPath(const char* path, const QV::ImageContext* context) {
    if (!path || !*path) return nullptr;
    const QV::ImageContext defaults;
    const QV::ImageContext& ctx = context ? *context : defaults;
    QV::ContentFileInfo record;
    std::string resolvedPath = path;
    if (Find(path, &record, &ctx)) {
        resolvedPath = record.name.CStr();
    } else {
        // A path outside the content (a page the content system names by its file) is read as it stands.
        record = QV::ContentFileInfo();
    }
    std::string resolvedName = resolvedPath;
    StripExtension(resolvedName);
    const std::uint32_t flags = ctx.GetImageFlags();
    ImageHandler handler = StartManualLoad(resolvedName, (flags & kQvImageLoad_Fresh) != 0, ctx);
    qvImage* image = nullptr;
    if (TakeOtherLoad(handler, &image)) return image;
    {
        ImageLoadingMark mark(resolvedName);
        const std::string upper = Upper(resolvedPath);
        if (IsAtlasEntry(record)) {
            image = qv_Image_LoadMetaImage(record, &ctx, path);
        } else if (upper.find(".TDX") != std::string::npos) {
            image = qv_Image_LoadTdxFile(resolvedName.c_str(), resolvedPath.c_str(), flags, &ctx);
            if (image) qv_Image_RunPostLoadHook(image, &ctx, path);
        } else if (upper.find(".IMG") != std::string::npos) {
            image = qv_Img_LoadFile(resolvedPath.c_str(), &ctx);
            if (!(flags & kQvImgLoad_CheckerOnly)) FinishImgChain(image, ctx, path, nullptr);
        }
    }
    if (image) SetRequestedNameOfChain(image, path);
    handler.Finalise(image);
    return image;
}

bool qv_Image_GetAtlasMember(const QV::ContentFileInfo& record, const QV::ImageContext* context, qvAtlasMember* out) {
    if (!out || !IsAtlasEntry(record)) return false;
    const QV::ContentNode* entry = EntryOf(record);
    *out = qvAtlasMember();
    out->entry = entry;
    out->kind = entry->mount->kind;
    // The entry's rectangle: x and y in its offset word, width and height in its size word.
    out->x = static_cast<int>(entry->offset >> 16);
    out->y = static_cast<int>(entry->offset & 0xFFFFu);
    out->width = static_cast<int>(entry->storedSize >> 16);
    out->height = static_cast<int>(entry->storedSize & 0xFFFFu);
    // The page is read as the load by path reads it: through the content when it is there, else the file
    // as it stands. A page that is neither leaves the path empty, and its request completes as not found.
    const std::string& page = entry->mount->archivePath;
    QV::ContentFileInfo found;
    if (!page.empty() && (Find(page, &found, context) || qv_FileExists(page.c_str()))) out->pagePath = page;
    return true;
}

qvImage* qv_Image_LoadMetaImage(const QV::ContentFileInfo& record, const QV::ImageContext* context, const char* name) {
    qvAtlasMember member;
    if (!qv_Image_GetAtlasMember(record, context, &member)) return nullptr;
    const std::string& pagePath = record.source->mount->archivePath;
    // The page is decoded here and now: a view made of a page still on the decode queue would read a
    // size of 0.
    const bool resume = qv_ImageDecode_IsAsync();
    if (resume) qv_ImageDecode_DisableAsync();
    qvImage* page = qv_Image_LoadByPath(pagePath.c_str(), context);
    if (resume) qv_ImageDecode_EnableAsync();
    if (!page) return nullptr;
    qvImage* view = qv_Image_CreateAtlasMember(page, pagePath.c_str(), name, member.x, member.y, member.width,
                                               member.height);
    qv_Image_Release(page);
    return view;
}

qvImage* qv_Image_CreateAtlasMember(qvImage* page, const char* /*path*/, const char* memberName, int x, int y,
                                    int width, int height) {
    if (!page) return nullptr;
    // A page whose upload is queued gets its texture on the device thread; the wait lets it happen.
    qv_Image_WaitUntilLoaded(page);
    if (!page->extra || page->extraSize < 4) return nullptr;
    const auto* block = static_cast<const std::uint8_t*>(page->extra);
    const int kind = block[kQvAtlasKindOffset] | (block[kQvAtlasKindOffset + 1] << 8);
    if (kind == kQvAtlasKindView) return qv_Image_CreateView(page, memberName, x, y, x + width, y + height);
    if (kind >= kQvAtlasKindFirstVirtual && kind <= kQvAtlasKindLastVirtual)
        return qv_Image_CreateAtlasView(page, kind, x, y, x + width, y + height, memberName);
    return nullptr;
}

qvImage* qv_Image_CreateAtlasView(qvImage* page, int kind, int x0, int y0, int x1, int y1, const char* name) {
    if (!page) return nullptr;
    qvImage* view = qv_Image_CreateEmpty(x1 - x0, y1 - y0, page->format, name);
    if (!view) return nullptr;
    view->flagsD |= kQvImageD_Flag20;
    // The parent is one of the virtual texture's physical page images (the renderer's manager answers
    // through the graphics system); the rectangle counts in its tiles and in its virtual page.
    qvAtlasSourceFacts facts;
    {
        qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
        if (use) qv_Graphics_GetAtlasSource(use.Get(), &facts);
    }
    const int layer = kind == kQvAtlasKindFirstVirtual ? 0 : kind == kQvAtlasKindFirstVirtual + 1 ? 1 : 2;
    qvImage* parent = kind >= kQvAtlasKindFirstVirtual && kind <= kQvAtlasKindLastVirtual ? facts.images[layer] : nullptr;
    if (parent && qv_Image_TryAddRef(parent)) view->parent = parent;
    const float s = facts.tileSize ? 1.0f / static_cast<float>(facts.tileSize) : 0.0f;
    auto* rect = new qvAtlasRect{static_cast<float>(x0) * s,
                                 static_cast<float>(y0) * s,
                                 static_cast<float>(x1 - x0) * s,
                                 static_cast<float>(y1 - y0) * s,
                                 0.0f,
                                 0.0f,
                                 1.0f,
                                 1.0f};
    if (view->parent && facts.pageWidth && facts.pageHeight) {
        const float w = static_cast<float>(facts.pageWidth), h = static_cast<float>(facts.pageHeight);
        rect->u = static_cast<float>(x0) / w;
        rect->v = static_cast<float>(y0) / h;
        rect->du = static_cast<float>(x1 - x0) / w;
        rect->dv = static_cast<float>(y1 - y0) / h;
    }
    view->atlasRect = rect;
    return view;
}

void qv_Image_SetPotLog(bool on) {
    if (on) {
        LogManager* manager = LogManager::GetInstance();
        if (manager && !manager->GetDebugLog(kQvImagePotLogName))
            manager->CreateDebugLog(LogManager::LOG_FILE_NO_PREPEND, kQvImagePotLogName, kQvPotLogLevel);
    }
    qv_GraphicsData_LoadingState().potLogOn.store(on, std::memory_order_relaxed);
}

bool qv_Image_IsPotLogOn() { return qv_GraphicsData_LoadingState().potLogOn.load(std::memory_order_relaxed); }

void qv_Image_PotLog(const char* format, ...) {
    if (!qv_Image_IsPotLogOn()) return;
    LogManager* manager = LogManager::GetInstance();
    QV::IDebugLog* output = manager ? manager->GetDebugLog(kQvImagePotLogName) : nullptr;
    if (!output || !format) return;
    char text[kQvPotLogChars];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    output->Write(text, kQvPotLogLevel);
}
