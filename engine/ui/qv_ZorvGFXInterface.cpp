/*
 * Keeps one shared, reference-counted table of menu images under normalised names, and loads,
 * unloads and reloads them. Acquiring finds or adds an entry, counts a reference and queues a load
 * where one is needed; the loader's completion then fills in the entry. Releasing lowers a count,
 * and unload or reload requests set flags; EndOfDraw acts on both. Image references are given back
 * through the release queue. The lock guards the map, while the state of an entry that a
 * completion changes is atomic. Create has to come before any acquire, and the last Destroy ends
 * the life of every entry.
 */
#include "engine/ui/qv_ZorvGFXInterface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <memory>

#include "engine/content/async/qv_AsyncStatus.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathHelpers.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageReport.h"
#include "engine/graphics/data/loading/qv_AsyncImageLoader.h"
#include "engine/graphics/data/loading/qv_ImageLoad.h"
#include "engine/scripting/stack/qv_LuaTypes.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/diag/qv_UniqueFileName.h"
#include "engine/system/jobs/qv_RWSpinLock.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/text/qv_StringCase.h"
#include "engine/ui/qv_ZorvImageReleaseQueue.h"

using QV::AsyncStatus;
using QV::AsyncStatus_ErrorUninitialised;
using QV::AsyncStatus_None;
using QV::AsyncStatus_OK;
using QV::AsyncStatus_Pending;

namespace {

// The table together with the requests that wait for EndOfDraw. An entry keeps its address until
// it is erased, which the pointers given to callers and captured by load completions depend on.
struct ImageList {
    std::atomic<bool> releasePending{false};
    std::map<std::string, std::unique_ptr<CZorvImageEntry>> entries;
    qvRWSpinLock lock;
    std::atomic<bool> unloadRequested{false};
    std::atomic<bool> reloadRequested{false};
    std::atomic<bool> unloadUnusedRequested{false};
    std::atomic<bool> autoReload{false};
    std::unique_ptr<CZorvGFXInterface> scriptObject = std::make_unique<CZorvGFXInterface>();
};

// Made and deleted on the menu thread (Create/Destroy); every other use runs while it exists.
ImageList* g_list = nullptr;
// Create calls not yet matched by Destroy: the first Create makes the table and the loader, and
// the Destroy that brings this back to 0 deletes them.
int g_creations = 0;

// True while either dimension is still 0 and the image is not ready. A known size is enough to
// stop waiting, and so is a ready image whose size stays 0.
bool ImageNeedsWait(const qvImage* image) {
    return (image->width.load(std::memory_order_acquire) == 0 || image->height.load(std::memory_order_acquire) == 0) &&
           !qv_Image_IsReady(image);
}

// Completes a load, or records that it could not be queued. The status is stored last because
// Pending is what keeps EndOfDraw from deleting the entry; after that store the entry must not be
// touched here.
void OnLoaded(CZorvImageEntry* entry, AsyncStatus status, qvImage* image) {
    if (status == AsyncStatus_OK && image) {
        // The size is copied into the entry once, so it has to be known before the copy.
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

// Called with the write lock held.
CZorvImageEntry* FindOrAdd(const std::string& key, bool* created) {
    // The key must already be normalised, or the same image would get a second entry. The created
    // flag tells the caller that a new entry has no image yet.
    auto found = g_list->entries.find(key);
    if (found != g_list->entries.end()) {
        *created = false;
        return found->second.get();
    }
    auto entry = std::make_unique<CZorvImageEntry>();
    entry->name = key;
    CZorvImageEntry* raw = entry.get();
    g_list->entries.emplace(key, std::move(entry));
    *created = true;
    return raw;
}

void DeleteEntry(std::unique_ptr<CZorvImageEntry>& entry) {
    // The exchange takes the pointer out of the entry as it reads it, so the reference is handed
    // to the queue once.
    if (qvImage* image = entry->image.exchange(nullptr, std::memory_order_acq_rel))
        CZorvGFXInterface::PostImageRelease(image);
    entry.reset();
}

// Waits for an image whose size is not known yet, but not for ever: a failed load never becomes ready.
void WaitForSize(qvImage* image) {
    if (!ImageNeedsWait(image)) return;
    const std::int32_t start = qv_Time_GetRealTimeMs();
    while (ImageNeedsWait(image) && qv_Time_GetRealTimeMs() - start < CZorvGFXInterface::kReportWaitMs)
        std::this_thread::yield();
}

// Runs the visitor with the read lock held, so a visitor must not add or erase entries or call
// anything that takes the write lock, such as AcquireImage. Changing an entry's atomic fields is
// fine.
template <class F>
void ForEachEntry(F&& visit) {
    qvRWSpinLockReadGuard hold(g_list->lock);
    for (auto& [key, entry] : g_list->entries) visit(*entry);
}

}  // namespace

// True from the moment a load is requested until OnLoaded makes its last store. Callers use it to
// avoid a second load into the same entry and to put off deleting it.
bool CZorvImageEntry::IsLoading() const {
    return loadStatus.load(std::memory_order_acquire) == AsyncStatus_Pending;
}

// Lowers the count by one but not below zero, so a surplus release cannot cancel a later acquire.
// If two threads drop a count of 1, one exchange succeeds; the other fails, rereads 0 and leaves
// the loop.
void CZorvImageEntry::DropReference() {
    std::int32_t count = referenceCount.load(std::memory_order_relaxed);
    while (count > 0 && !referenceCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel)) {
    }
}

// Starts a load into an entry that holds no image and is not loading. The old image pointer is
// overwritten without being released, so callers first check that the entry is new, or released
// and idle.
void qv_Image_RequestAsyncLoad(CZorvImageEntry* entry) {
    entry->image.store(nullptr, std::memory_order_release);
    entry->width.store(0, std::memory_order_relaxed);
    entry->height.store(0, std::memory_order_relaxed);
    entry->loadFailed.store(false, std::memory_order_release);
    entry->usedThisFrame.store(true, std::memory_order_release);
    // Set before the request is queued: the completion may run before the loader call returns, and
    // a later store would overwrite its result with Pending.
    entry->loadStatus.store(AsyncStatus_Pending, std::memory_order_release);
    QV::ImageContext context(CZorvGFXInterface::kLoadFlags);
    // The completion holds a bare entry pointer. It stays valid because EndOfDraw skips loading
    // entries and Destroy shuts the loader down before it deletes any.
    bool queued = qv_AsyncImageLoader_Load(
        entry->name.c_str(), context,
        [entry](const char*, AsyncStatus status, qvImage* image, std::uint32_t) { OnLoaded(entry, status, image); }, 0);
    // Without a loader nothing will complete: the load has failed now.
    if (!queued) OnLoaded(entry, AsyncStatus_ErrorUninitialised, nullptr);
}

// Makes the table key, so that "button.tdx" and "Button" both become "BUTTON" and share one entry.
// A null name gives an empty key.
std::string CZorvGFXInterface::NormaliseName(const char* name) {
    std::string key(name ? name : "");
    qv_Path_StripExtensionString(key, nullptr);
    qv_String_ToUpper(key);
    return key;
}

void CZorvGFXInterface::Create() {
    if (g_creations++ == 0) {
        g_list = new ImageList();
        qv_AsyncImageLoader_Create();
    }
}

void CZorvGFXInterface::Destroy() {
    // A Destroy without a matching Create does nothing, and after two Creates the first Destroy
    // only lowers the count.
    if (g_creations <= 0 || --g_creations > 0) return;
    // The loader goes first: it waits for the load in flight, whose completion writes an entry.
    qv_AsyncImageLoader_Destroy();
    ReleaseAllReferences();
    {
        // The inner block lets the guard unlock before the table, which contains the lock, is
        // deleted. Entries go whatever their remaining count, so entry pointers still held by
        // callers are invalid from here on.
        qvRWSpinLockWriteGuard hold(g_list->lock);
        for (auto& [key, entry] : g_list->entries) DeleteEntry(entry);
        g_list->entries.clear();
    }
    // The script object goes first: its wrappers report a null object from now on.
    g_list->scriptObject.reset();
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
    // The write lock is needed even when the entry exists: the reference must be counted before
    // EndOfDraw can see a count of 0 and erase the entry.
    qvRWSpinLockWriteGuard hold(g_list->lock);
    bool created = false;
    CZorvImageEntry* entry = FindOrAdd(key, &created);
    entry->referenceCount.fetch_add(1, std::memory_order_acq_rel);
    // A released entry stays marked as released until its new load succeeds, so the loading test
    // is what stops a second acquire in the meantime from queuing the same load again.
    if (created || (entry->released.load(std::memory_order_acquire) && !entry->IsLoading()))
        qv_Image_RequestAsyncLoad(entry);
    return entry;
}

// Adopts an image the caller already has, under that image's own name, instead of loading it. If
// the name is already in the table, the existing entry is used and the given image is not stored.
CZorvImageEntry* CZorvGFXInterface::AcquireImageFor(qvImage* image) {
    if (!g_list || !image || !image->name[0]) return nullptr;
    std::string key = NormaliseName(image->name);
    qvRWSpinLockWriteGuard hold(g_list->lock);
    bool created = false;
    CZorvImageEntry* entry = FindOrAdd(key, &created);
    entry->referenceCount.fetch_add(1, std::memory_order_acq_rel);
    if (created) {
        qvImage* root = qv_Image_TryAddRef(image);
        entry->width.store(image->width.load(std::memory_order_acquire), std::memory_order_relaxed);
        entry->height.store(image->height.load(std::memory_order_acquire), std::memory_order_relaxed);
        // The pointer is kept only when a reference was obtained; without one the image could
        // disappear while the entry still pointed at it.
        entry->image.store(root ? image : nullptr, std::memory_order_release);
        entry->usedThisFrame.store(true, std::memory_order_release);
        // None, not OK: no load took place. The release step of EndOfDraw asks for OK, so it
        // leaves an adopted image in its entry while the status is None.
        entry->loadStatus.store(AsyncStatus_None, std::memory_order_release);
    } else if (entry->released.load(std::memory_order_acquire) && !entry->IsLoading()) {
        qv_Image_RequestAsyncLoad(entry);
    }
    return entry;
}

// The keep mark exempts the entry from unload and unload-unused requests and includes it in
// automatic reloading. It does not replace the reference: at a count of 0 the entry is still
// erased.
CZorvImageEntry* CZorvGFXInterface::AcquireImageKept(const char* name) {
    CZorvImageEntry* entry = AcquireImage(name);
    if (entry) entry->keep.store(true, std::memory_order_release);
    return entry;
}

CZorvImageEntry* CZorvGFXInterface::AcquireMapImage() { return AcquireImageKept("map_image"); }

void CZorvGFXInterface::ReleaseImage(const char* name) {
    if (!g_list || !name) return;
    std::string key = NormaliseName(name);
    qvRWSpinLockReadGuard hold(g_list->lock);
    auto found = g_list->entries.find(key);
    // Only the count changes here. The image stays until EndOfDraw finds the count at 0, so
    // acquiring the name again before then saves a reload.
    if (found != g_list->entries.end()) found->second->DropReference();
}

// Takes no reference, so the answer is good only while somebody else's reference keeps the entry
// in the table.
CZorvImageEntry* CZorvGFXInterface::FindEntry(const char* name) {
    if (!g_list || !name) return nullptr;
    std::string key = NormaliseName(name);
    qvRWSpinLockReadGuard hold(g_list->lock);
    auto found = g_list->entries.find(key);
    return found == g_list->entries.end() ? nullptr : found->second.get();
}

int CZorvGFXInterface::GetEntryCount() {
    if (!g_list) return 0;
    qvRWSpinLockReadGuard hold(g_list->lock);
    return static_cast<int>(g_list->entries.size());
}

// The entry must not be null. Its own mark is set before the table's flag, so a pass that sees the
// flag also sees the mark; the flag lets EndOfDraw skip the walk when nothing was asked for.
void CZorvGFXInterface::RequestEntryRelease(CZorvImageEntry* entry) {
    if (!g_list || entry->released.load(std::memory_order_acquire)) return;
    entry->releaseRequested.store(true, std::memory_order_release);
    g_list->releasePending.store(true, std::memory_order_release);
}

// An entry that still has its image is left alone, which makes it harmless to call this for every
// entry.
void CZorvGFXInterface::ReloadEntry(CZorvImageEntry* entry) {
    if (entry->released.load(std::memory_order_acquire) && !entry->IsLoading()) qv_Image_RequestAsyncLoad(entry);
}

// Drops one reference from each entry, not all of them. After AddReferenceToAll has raised a count
// from 1 to 2, this brings it back to 1.
void CZorvGFXInterface::ReleaseAllReferences() {
    if (!g_list) return;
    ForEachEntry([](CZorvImageEntry& entry) { entry.DropReference(); });
}

void CZorvGFXInterface::AddReferenceToAll() {
    if (!g_list) return;
    ForEachEntry([](CZorvImageEntry& entry) { entry.referenceCount.fetch_add(1, std::memory_order_acq_rel); });
}

// EndOfDraw reads these marks to tell used images from unused ones, so clearing them between the
// drawing and EndOfDraw would make images just drawn look unused.
void CZorvGFXInterface::ClearUsedFlags() {
    if (!g_list) return;
    ForEachEntry([](CZorvImageEntry& entry) { entry.usedThisFrame.store(false, std::memory_order_release); });
}

// Carries out what was asked for since the last pass: it marks entries for release, starts
// reloads, erases entries without references, and gives back the images of marked entries last.
void CZorvGFXInterface::EndOfDraw() {
    if (!g_list) return;
    ImageList& list = *g_list;
    // The exchange reads and clears in one step, so a request made during the walk stays set for
    // the next pass.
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
    // A standing setting, so it is read and not cleared. In each pass it brings back released
    // images that were used or are kept.
    if (list.autoReload.load(std::memory_order_acquire)) {
        ForEachEntry([](CZorvImageEntry& entry) {
            if (entry.usedThisFrame.load(std::memory_order_acquire) || entry.keep.load(std::memory_order_acquire))
                ReloadEntry(&entry);
        });
    }
    {
        qvRWSpinLockWriteGuard hold(list.lock);
        for (auto it = list.entries.begin(); it != list.entries.end();) {
            // An entry at count 0 that is still loading stays for a later pass, because its
            // completion is going to write to it.
            if (it->second->referenceCount.load(std::memory_order_acquire) <= 0 && !it->second->IsLoading()) {
                DeleteEntry(it->second);
                it = list.entries.erase(it);
            } else {
                ++it;
            }
        }
    }
    ForEachEntry([](CZorvImageEntry& entry) {
        if (entry.loadFailed.load(std::memory_order_acquire)) ReloadEntry(&entry);
    });
    if (list.releasePending.exchange(false)) {
        ForEachEntry([](CZorvImageEntry& entry) {
            if (!entry.releaseRequested.load(std::memory_order_acquire) ||
                entry.loadStatus.load(std::memory_order_acquire) != AsyncStatus_OK ||
                entry.released.load(std::memory_order_acquire))
                return;
            // Readers stop finding the image before its reference is queued for release.
            qvImage* image = entry.image.exchange(nullptr, std::memory_order_acq_rel);
            if (image && qv_Image_GetRoot(image)->GetRefCount() > 0) PostImageRelease(image);
            entry.releaseRequested.store(false, std::memory_order_release);
            // Only the image goes; the entry and its count stay, so a later acquire or reload can
            // load it again.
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
    // The later request wins: unload followed by reload before the next EndOfDraw leaves only the
    // reload, and the other way round.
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
    // A writable array because the call below puts the unique name into it, and that name is then
    // opened.
    char name[64] = "ZorvTextureReport%.csv";
    void* created = nullptr;
    if (!qv_File_CreateUniqueFile(name, sizeof name, &created) || !created) return;
    // The numbered file is ours now (made exclusively): it is written through the file layer.
    qv_Log_GetFileIO().close(created);
    qvFileHandle* file = qv_FOpen(name, "wb");
    if (!file) return;
    static const char kHeader[] = "Size (MB), Name, Width, Height, Mips, Texture Format\n";
    // Leaves out the terminating zero, which does not belong in the text file.
    qv_FWrite(file, kHeader, sizeof kHeader - 1);
    ForEachEntry([file](CZorvImageEntry& entry) {
        if (entry.released.load(std::memory_order_acquire)) return;
        qvImage* image = entry.image.load(std::memory_order_acquire);
        if (!image) return;
        // Being reported counts as use, so an unload-unused request handled before the next clear
        // spares this image.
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
    // The stack height is put back on each way out, which also removes the error text a failed
    // call leaves behind. The push callback must return exactly how many values it pushed.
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
    ScriptPrint(state, [state] {
        lua_pushstring(state, "## Zorv images in use\n");
        return 1;
    });
    std::int64_t total = 0;
    ForEachEntry([state, &total](CZorvImageEntry& entry) {
        if (entry.released.load(std::memory_order_acquire)) return;
        ScriptPrint(state, [state, &entry, &total] {
            lua_pushstring(state, entry.name.c_str());
            qvImage* image = entry.image.load(std::memory_order_acquire);
            // An entry without an image prints its name alone; the others print name, width,
            // height and bytes, hence 1 or 4 values.
            if (!image) return 1;
            WaitForSize(image);
            lua_pushinteger(state, static_cast<std::uint16_t>(image->width.load(std::memory_order_acquire)));
            lua_pushinteger(state, static_cast<std::uint16_t>(image->height.load(std::memory_order_acquire)));
            lua_pushinteger(state, static_cast<lua_Integer>(image->textureBytes));
            entry.usedThisFrame.store(true, std::memory_order_release);
            total += image->textureBytes;
            return 4;
        });
    });
    ScriptPrint(state, [state] {
        lua_pushstring(state, "## End of Zorv images in use");
        return 1;
    });
    char amount[64];
    // For 3145728 bytes this gives "3.00MB [3145728]".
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
    // "hud\*" gives "hud\"; without a star, find answers npos and substr returns the whole text.
    return text.substr(0, text.find('*'));
}

}  // namespace

std::vector<std::string> CZorvGFXInterface::ExpandPattern(const char* pattern, const std::vector<std::string>& listed) {
    std::vector<std::string> names;
    if (!pattern) return names;
    const std::string text(pattern);
    const std::string prefix = PatternPrefix(pattern);
    // For the listed name "textures\hud\bar.TDX", the pattern "hud\*" finds its prefix at 9 and
    // cuts 4 more, leaving "bar.TDX"; "hud\*.." cuts 0 more and leaves "hud\bar.TDX".
    const std::size_t cut = text.find("*..") != std::string::npos ? 0 : prefix.size();
    for (const std::string& name : listed) {
        const std::size_t at = name.find(prefix);
        if (at == std::string::npos) {
            // A name without the prefix, which is compared with regard to case, is passed on whole
            // rather than dropped.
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
    // Extensions go when the key is made, so if bar.TDX and bar.IMG are both listed, the entry BAR
    // gets two references. ReleaseImages lists the same way and drops two, provided the files have
    // not changed in between.
    for (const std::string& name : ListPattern(pattern)) AcquireImage(name.c_str());
}

CZorvImageEntry* CZorvGFXInterface::AcquireImageOrImages(const char* name) {
    if (name && std::strchr(name, '*')) {
        AcquireImages(name);
        // A pattern has no single entry to answer with, so null here does not mean that nothing
        // was acquired.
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
    // True means that an entry exists, not that its image has arrived. A pattern answers false
    // even when it acquired images.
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
    // Stars are not expanded on this path; the text is taken as one image name.
    stack.return_qvBool(AcquireImageKept(name) != nullptr);
    return 1;
}

int CZorvGFXInterface::purge(IStack&) { return 0; }

int CZorvGFXInterface::dump(IStack& stack) {
    WriteTextureReport();
    // The cast is unchecked, so the stack handed in has to be a CLuaStack.
    PrintToScript(static_cast<QV::CLuaStack&>(stack).getState());
    return 0;
}

int CZorvGFXInterface::unload(IStack&) {
    // Takes effect in the next EndOfDraw, so the images stay usable for the rest of the current
    // draw.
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
    // Speaks for the whole loader, not for one image or for the menus' images alone.
    stack.return_qvBool(IsAsyncBusy());
    return 1;
}
