#include "engine/system/diag/qv_Assert.h"
#include "engine/ui/services/qv_ZorvGFXInterface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <memory>

#include "engine/content/async/qv_AsyncStatus.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageReport.h"
#include "engine/graphics/data/loading/qv_AsyncImageLoader.h"
#include "engine/graphics/data/loading/qv_ImageLoad.h"
#include "engine/scripting/stack/qv_LuaTypes.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/diag/qv_UniqueFileName.h"
#include "engine/system/time/qv_Time.h"
#include "engine/ui/services/qv_ZorvImageRegistry.h"
#include "engine/ui/services/qv_ZorvImageReleaseQueue.h"

using QV::AsyncStatus;
using QV::AsyncStatus_ErrorUninitialised;
using QV::AsyncStatus_None;
using QV::AsyncStatus_OK;
using QV::AsyncStatus_Pending;

namespace {

struct ImageList {
    // Declared first, so that it outlives the registry that points at it.
    std::unique_ptr<CZorvGFXInterface> scriptObject = std::make_unique<CZorvGFXInterface>();
    CZorvImageRegistry registry{scriptObject.get()};
    std::atomic<bool> releasePending{false};
    std::atomic<bool> unloadRequested{false};
    std::atomic<bool> reloadRequested{false};
    std::atomic<bool> unloadUnusedRequested{false};
    std::atomic<bool> autoReload{false};
};

// Made and deleted on the menu thread (Create/Destroy); every other use runs while it exists.
ImageList* g_list = nullptr;
int g_creations = 0;

bool ImageNeedsWait(const qvImage* image) {
    return (image->width.load(std::memory_order_acquire) == 0 || image->height.load(std::memory_order_acquire) == 0) &&
           !qv_Image_IsReady(image);
}

void OnLoaded(CZorvImageEntry* entry, AsyncStatus status, qvImage* image) {
    if (status == AsyncStatus_OK && image) {
        if (ImageNeedsWait(image)) qv_Image_WaitUntilLoaded(image);
        entry->width.store(image->width.load(std::memory_order_acquire), std::memory_order_relaxed);
        entry->height.store(image->height.load(std::memory_order_acquire), std::memory_order_relaxed);
        // Readers that see the image see its size.
        entry->image.store(image, std::memory_order_release);
        entry->released.store(false, std::memory_order_release);
        entry->loadFailed.store(false, std::memory_order_release);
    } else {
        // A failed request may still hand over an image reference; it is not kept.
        if (image) CZorvGFXInterface::PostImageRelease(image);
        entry->loadFailed.store(true, std::memory_order_release);
    }
    entry->loadStatus.store(status, std::memory_order_release);
}

// Starts loading a released entry again. Under the exclusive lock, so that two acquirers, or an acquirer
// and the end-of-draw passes, never start two loads of one entry.
void RestartIfReleased(CZorvImageEntry* entry) {
    g_list->registry.WithExclusive([entry] {
        if (entry->released.load(std::memory_order_acquire) && !entry->IsLoading()) qv_Image_RequestAsyncLoad(entry);
    });
}

// The key's entry with one more reference: the stored one, or a new one stored now (created set).
CZorvImageEntry* FindOrAdd(const std::string& key, bool* created) {
    *created = false;
    if (CZorvImageEntry* found = g_list->registry.Find(key.c_str())) return found;
    auto entry = std::make_unique<CZorvImageEntry>(key);
    entry->referenceCount.store(1, std::memory_order_relaxed);
    return g_list->registry.Insert(std::move(entry), created);
}

// Waits for an image whose size is not known yet, but not for ever: a failed load never becomes ready.
void WaitForSize(qvImage* image) {
    if (!ImageNeedsWait(image)) return;
    const std::int32_t start = qv_Time_GetRealTimeMs();
    while (ImageNeedsWait(image) && qv_Time_GetRealTimeMs() - start < CZorvGFXInterface::kReportWaitMs)
        std::this_thread::yield();
}

template <class F>
void ForEachEntry(F&& visit) {
    g_list->registry.ForEach(visit);
}

}  // namespace

void qv_Image_RequestAsyncLoad(CZorvImageEntry* entry) {
    QV_ASSERT_MSG(entry, "qv_Image_RequestAsyncLoad needs its entry");
    entry->image.store(nullptr, std::memory_order_release);
    entry->width.store(0, std::memory_order_relaxed);
    entry->height.store(0, std::memory_order_relaxed);
    entry->loadFailed.store(false, std::memory_order_release);
    entry->usedThisFrame.store(true, std::memory_order_release);
    entry->loadStatus.store(AsyncStatus_Pending, std::memory_order_release);
    QV::ImageContext context(CZorvGFXInterface::kLoadFlags);
    bool queued = qv_AsyncImageLoader_Load(
        entry->name.c_str(), context,
        [entry](const char*, AsyncStatus status, qvImage* image, std::uint32_t) { OnLoaded(entry, status, image); }, 0);
    // Without a loader nothing will complete: the load has failed now.
    if (!queued) OnLoaded(entry, AsyncStatus_ErrorUninitialised, nullptr);
}

std::string CZorvGFXInterface::NormaliseName(const char* name) { return CZorvImageRegistry::MakeKey(name); }

void CZorvGFXInterface::Create() {
    if (g_creations++ == 0) {
        g_list = new ImageList();
        qv_AsyncImageLoader_Create();
    }
}

void CZorvGFXInterface::Destroy() {
    if (g_creations <= 0 || --g_creations > 0) return;
    // The loader goes first: it waits for the load in flight, whose completion writes an entry.
    qv_AsyncImageLoader_Destroy();
    // The registry lowers every positive count once and deletes the entries (their images to the release
    // queue); the script object goes after it, and its wrappers report a null object from then on.
    delete g_list;
    g_list = nullptr;
    // What is still queued is released now rather than left for exit, where it would leak; images a
    // running job has already taken are released by that job.
    CZorvImageReleaseQueue::Get().Drain();
}

bool CZorvGFXInterface::Exists() { return g_list != nullptr; }

CZorvImageEntry* CZorvGFXInterface::AcquireImage(const char* name) {
    if (!g_list || !name || !*name) return nullptr;
    std::string key = NormaliseName(name);
    if (key.empty()) return nullptr;
    bool created = false;
    CZorvImageEntry* entry = FindOrAdd(key, &created);
    if (created)
        qv_Image_RequestAsyncLoad(entry);
    else
        RestartIfReleased(entry);
    return entry;
}

CZorvImageEntry* CZorvGFXInterface::AcquireImageFor(qvImage* image) {
    if (!g_list || !image || !image->name[0]) return nullptr;
    std::string key = NormaliseName(image->name);
    if (CZorvImageEntry* found = g_list->registry.Find(key.c_str())) {
        RestartIfReleased(found);
        return found;
    }
    // The new entry is complete before others can see it. When another thread stores the name first, the
    // new entry is deleted and hands its image reference to the release queue.
    auto made = std::make_unique<CZorvImageEntry>(key);
    made->referenceCount.store(1, std::memory_order_relaxed);
    qvImage* root = qv_Image_TryAddRef(image);
    made->width.store(image->width.load(std::memory_order_acquire), std::memory_order_relaxed);
    made->height.store(image->height.load(std::memory_order_acquire), std::memory_order_relaxed);
    made->image.store(root ? image : nullptr, std::memory_order_release);
    made->usedThisFrame.store(true, std::memory_order_release);
    made->loadStatus.store(AsyncStatus_None, std::memory_order_release);
    bool inserted = false;
    CZorvImageEntry* entry = g_list->registry.Insert(std::move(made), &inserted);
    if (!inserted) RestartIfReleased(entry);
    return entry;
}

CZorvImageEntry* CZorvGFXInterface::AcquireImageKept(const char* name) {
    CZorvImageEntry* entry = AcquireImage(name);
    if (entry) entry->keep.store(true, std::memory_order_release);
    return entry;
}

CZorvImageEntry* CZorvGFXInterface::AcquireMapImage() { return AcquireImageKept(kQvMapImageName); }

void CZorvGFXInterface::ReleaseImage(const char* name) {
    if (g_list && name) g_list->registry.Release(name);
}

CZorvImageEntry* CZorvGFXInterface::FindEntry(const char* name) {
    return g_list && name ? g_list->registry.Peek(name) : nullptr;
}

int CZorvGFXInterface::GetEntryCount() {
    return g_list ? static_cast<int>(g_list->registry.GetCount()) : 0;
}

void CZorvGFXInterface::RequestEntryRelease(CZorvImageEntry* entry) {
    if (!g_list || entry->released.load(std::memory_order_acquire)) return;
    entry->releaseRequested.store(true, std::memory_order_release);
    g_list->releasePending.store(true, std::memory_order_release);
}

void CZorvGFXInterface::ReloadEntry(CZorvImageEntry* entry) {
    if (entry->released.load(std::memory_order_acquire) && !entry->IsLoading()) qv_Image_RequestAsyncLoad(entry);
}

void CZorvGFXInterface::ReleaseAllReferences() {
    if (!g_list) return;
    g_list->registry.ReleaseAll();
}

void CZorvGFXInterface::AddReferenceToAll() {
    if (!g_list) return;
    ForEachEntry([](CZorvImageEntry& entry) { entry.referenceCount.fetch_add(1, std::memory_order_acq_rel); });
}

void CZorvGFXInterface::ClearUsedFlags() {
    if (!g_list) return;
    ForEachEntry([](CZorvImageEntry& entry) { entry.usedThisFrame.store(false, std::memory_order_release); });
}

void CZorvGFXInterface::EndOfDraw() {
    if (!g_list) return;
    ImageList& list = *g_list;
    if (list.unloadRequested.exchange(false)) {
        ForEachEntry([](CZorvImageEntry& entry) {
            if (!entry.keep.load(std::memory_order_acquire)) RequestEntryRelease(&entry);
        });
    }
    if (list.reloadRequested.exchange(false)) ForEachEntry([](CZorvImageEntry& entry) { ReloadEntry(&entry); });
    if (list.unloadUnusedRequested.exchange(false)) {
        ForEachEntry([](CZorvImageEntry& entry) {
            if (!entry.keep.load(std::memory_order_acquire) && !entry.usedThisFrame.load(std::memory_order_acquire))
                RequestEntryRelease(&entry);
        });
    }
    if (list.autoReload.load(std::memory_order_acquire)) {
        ForEachEntry([](CZorvImageEntry& entry) {
            if (entry.usedThisFrame.load(std::memory_order_acquire) || entry.keep.load(std::memory_order_acquire))
                ReloadEntry(&entry);
        });
    }
    // A deleted entry hands its image to the release queue.
    list.registry.EraseIf([](CZorvImageEntry& entry) {
        return entry.referenceCount.load(std::memory_order_acquire) <= 0 && !entry.IsLoading();
    });
    ForEachEntry([](CZorvImageEntry& entry) {
        if (entry.loadFailed.load(std::memory_order_acquire)) ReloadEntry(&entry);
    });
    if (list.releasePending.exchange(false)) {
        ForEachEntry([](CZorvImageEntry& entry) {
            if (!entry.releaseRequested.load(std::memory_order_acquire) ||
                entry.loadStatus.load(std::memory_order_acquire) != AsyncStatus_OK ||
                entry.released.load(std::memory_order_acquire))
                return;
            qvImage* image = entry.image.exchange(nullptr, std::memory_order_acq_rel);
            if (image && qv_Image_GetRoot(image)->GetRefCount() > 0) PostImageRelease(image);
            entry.releaseRequested.store(false, std::memory_order_release);
            entry.released.store(true, std::memory_order_release);
        });
    }
    // A release job that could not be queued is queued again here, so every appended image reaches one.
    CZorvImageReleaseQueue::Get().Reschedule();
}

bool CZorvGFXInterface::IsAsyncBusy() { return qv_AsyncImageLoader_IsBusy(); }

void CZorvGFXInterface::RequestUnload() {
    if (!g_list) return;
    g_list->unloadRequested = true;
    g_list->reloadRequested = false;
}

void CZorvGFXInterface::RequestReload() {
    if (!g_list) return;
    g_list->reloadRequested = true;
    g_list->unloadRequested = false;
}

void CZorvGFXInterface::RequestUnloadUnused() {
    if (g_list) g_list->unloadUnusedRequested = true;
}

void CZorvGFXInterface::SetAutoReload(bool on) {
    if (g_list) g_list->autoReload = on;
}

void CZorvGFXInterface::PostImageRelease(qvImage* image) { CZorvImageReleaseQueue::Get().Post(image); }

void CZorvGFXInterface::WriteTextureReport() {
    if (!g_list) return;
    char name[64] = "ZorvTextureReport%.csv";
    void* created = nullptr;
    if (!qv_File_CreateUniqueFile(name, sizeof name, &created) || !created) return;
    // The numbered file is ours now (made exclusively): it is written through the file layer.
    qv_Log_GetFileIO().close(created);
    qvFileHandle* file = qv_FOpen(name, "wb");
    if (!file) return;
    static const char kHeader[] = "Size (MB), Name, Width, Height, Mips, Texture Format\n";
    qv_FWrite(file, kHeader, sizeof kHeader - 1);
    ForEachEntry([file](CZorvImageEntry& entry) {
        if (entry.released.load(std::memory_order_acquire)) return;
        qvImage* image = entry.image.load(std::memory_order_acquire);
        if (!image) return;
        entry.usedThisFrame.store(true, std::memory_order_release);
        qv_TextureReport_WriteRow(image, file);
        WaitForSize(image);
    });
    qv_FClose(file);
}

namespace {

// One call of the script's print with the values pushed by push; errors are dropped with the call.
template <class F>
void ScriptPrint(lua_State* state, F&& push) {
    const int top = lua_gettop(state);
    lua_getglobal(state, "print");
    if (!lua_isfunction(state, -1)) {
        lua_settop(state, top);
        return;
    }
    const int count = push();
    if (lua_pcall(state, count, 0, 0) != 0) qv_Log("graphics dump: %s", lua_tostring(state, -1));
    lua_settop(state, top);
}

}  // namespace

void CZorvGFXInterface::PrintToScript(lua_State* state) {
    if (!g_list || !state) return;
    // The lines are gathered under the list's lock and printed after it: a script's print may acquire
    // images itself, which takes the lock exclusively.
    struct Line {
        std::string name;
        bool holdsImage = false;
        std::uint16_t width = 0;
        std::uint16_t height = 0;
        std::int64_t bytes = 0;
    };
    std::vector<Line> lines;
    std::int64_t total = 0;
    ForEachEntry([&lines, &total](CZorvImageEntry& entry) {
        if (entry.released.load(std::memory_order_acquire)) return;
        Line& line = lines.emplace_back();
        line.name = entry.name;
        qvImage* image = entry.image.load(std::memory_order_acquire);
        if (!image) return;
        WaitForSize(image);
        line.holdsImage = true;
        line.width = static_cast<std::uint16_t>(image->width.load(std::memory_order_acquire));
        line.height = static_cast<std::uint16_t>(image->height.load(std::memory_order_acquire));
        line.bytes = static_cast<std::int64_t>(image->textureBytes);
        entry.usedThisFrame.store(true, std::memory_order_release);
        total += line.bytes;
    });
    ScriptPrint(state, [state] {
        lua_pushstring(state, "## Zorv images in use\n");
        return 1;
    });
    for (const Line& line : lines) {
        ScriptPrint(state, [state, &line] {
            lua_pushstring(state, line.name.c_str());
            if (!line.holdsImage) return 1;
            lua_pushinteger(state, line.width);
            lua_pushinteger(state, line.height);
            lua_pushinteger(state, static_cast<lua_Integer>(line.bytes));
            return 4;
        });
    }
    ScriptPrint(state, [state] {
        lua_pushstring(state, "## End of Zorv images in use");
        return 1;
    });
    char amount[64];
    std::snprintf(amount, sizeof amount, "%0.2fMB [%d]", static_cast<double>(total) / 1048576.0, static_cast<int>(total));
    ScriptPrint(state, [state, &amount] {
        lua_pushstring(state, "Total memory used : ");
        lua_pushstring(state, amount);
        return 2;
    });
}

namespace {

// The part of a pattern before its first '*' (all of it without one).
std::string PatternPrefix(const char* pattern) {
    const std::string text(pattern);
    return text.substr(0, text.find('*'));
}

}  // namespace

std::vector<std::string> CZorvGFXInterface::ExpandPattern(const char* pattern, const std::vector<std::string>& listed) {
    std::vector<std::string> names;
    if (!pattern) return names;
    const std::string text(pattern);
    const std::string prefix = PatternPrefix(pattern);
    const std::size_t cut = text.find("*..") != std::string::npos ? 0 : prefix.size();
    for (const std::string& name : listed) {
        const std::size_t at = name.find(prefix);
        if (at == std::string::npos) {
            names.push_back(name);
            continue;
        }
        names.push_back(name.substr(std::min(name.size(), at + cut)));
    }
    return names;
}

namespace {

// The image files a pattern can stand for: the texture folders' IMG and TDX files under the pattern's
// prefix, listed with their extensions.
std::vector<std::string> ListPattern(const char* pattern) {
    static const char* const kImagePatterns[] = {"*.TDX", "*.IMG", ""};
    std::vector<std::string> listed;
    if (!pattern) return listed;
    QV::ImageContext listing;
    listing.SetStripExtension(false);
    qv_Content_ListFiles(("[#TEXTURE]\\" + PatternPrefix(pattern)).c_str(), kImagePatterns, listed, &listing);
    return CZorvGFXInterface::ExpandPattern(pattern, listed);
}

}  // namespace

void CZorvGFXInterface::AcquireImages(const char* pattern) {
    for (const std::string& name : ListPattern(pattern)) AcquireImage(name.c_str());
}

CZorvImageEntry* CZorvGFXInterface::AcquireImageOrImages(const char* name) {
    if (name && std::strchr(name, '*')) {
        AcquireImages(name);
        return nullptr;
    }
    return AcquireImage(name);
}

void CZorvGFXInterface::ReleaseImages(const char* name) {
    if (name && std::strchr(name, '*')) {
        for (const std::string& expanded : ListPattern(name)) ReleaseImage(expanded.c_str());
        return;
    }
    ReleaseImage(name);
}

CZorvGFXInterface* CZorvGFXInterface::GetScriptObject() { return g_list ? g_list->scriptObject.get() : nullptr; }

const QV::LuaClassMethod<CZorvGFXInterface> CZorvGFXInterface::kLuaMethods[] = {
    {"require", &CZorvGFXInterface::require},
    {"require_async", &CZorvGFXInterface::require_async},
    {"release", &CZorvGFXInterface::release},
    {"require_always", &CZorvGFXInterface::require_always},
    {"purge", &CZorvGFXInterface::purge},
    {"dump", &CZorvGFXInterface::dump},
    {"unload", &CZorvGFXInterface::unload},
    {"unload_unused", &CZorvGFXInterface::unload_unused},
    {"reload", &CZorvGFXInterface::reload},
    {"set_auto_reload", &CZorvGFXInterface::set_auto_reload},
    {"is_async_busy", &CZorvGFXInterface::is_async_busy},
    {nullptr, nullptr},
};

int CZorvGFXInterface::require(IStack& stack) {
    const char* name = nullptr;
    stack.get_qvText(name);
    stack.return_qvBool(AcquireImageOrImages(name) != nullptr);
    return 1;
}

int CZorvGFXInterface::require_async(IStack& stack) {
    const char* name = nullptr;
    stack.get_qvText(name);
    AcquireImageOrImages(name);
    return 0;
}

int CZorvGFXInterface::release(IStack& stack) {
    const char* name = nullptr;
    stack.get_qvText(name);
    ReleaseImages(name);
    return 0;
}

int CZorvGFXInterface::require_always(IStack& stack) {
    const char* name = nullptr;
    stack.get_qvText(name);
    stack.return_qvBool(AcquireImageKept(name) != nullptr);
    return 1;
}

int CZorvGFXInterface::purge(IStack&) { return 0; }

int CZorvGFXInterface::dump(IStack& stack) {
    WriteTextureReport();
    PrintToScript(static_cast<QV::CLuaStack&>(stack).getState());
    return 0;
}

int CZorvGFXInterface::unload(IStack&) {
    RequestUnload();
    return 0;
}

int CZorvGFXInterface::unload_unused(IStack&) {
    RequestUnloadUnused();
    return 0;
}

int CZorvGFXInterface::reload(IStack&) {
    RequestReload();
    return 0;
}

int CZorvGFXInterface::set_auto_reload(IStack& stack) {
    bool on = false;
    stack.get_qvBool(on);
    SetAutoReload(on);
    return 0;
}

int CZorvGFXInterface::is_async_busy(IStack& stack) {
    stack.return_qvBool(IsAsyncBusy());
    return 1;
}
