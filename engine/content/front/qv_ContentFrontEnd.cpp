// The content front end: the lock, the source's life cycle, flags, mounts, sections, macros and trees.
#include "engine/content/front/qv_Content.h"

#include "engine/content/context/qv_ContentFilter.h"
#include "engine/content/front/qv_ContentFrontState.h"
#include "engine/content/tree/qv_ContentDisk.h"
#include "engine/content/tree/qv_ContentSearchResults.h"
#include "engine/content/tree/qv_ContentSource.h"
#include "engine/content/tree/qv_ContentTree.h"
#include "engine/content/tree/qv_DirectoryWatch.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/io/qv_FileSearch.h"
#include "engine/files/paths/qv_PathHelpers.h"
#include "engine/files/paths/qv_PathResolver.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/jobs/qv_Processor.h"
#include "engine/files/wad/qv_WADFile.h"
#include "engine/files/zip/qv_ZipMemoryArchives.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/scripting/state/qv_LuaContentInterface.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <strings.h>

namespace {

// Gives the path in the form qv_ContentPath_Normalise leaves it. A null path becomes an empty
// string, so the callers below can pass an optional argument straight in. They hand on the
// result's c_str() within the same expression, and the temporary lives until that call returns.
std::string Normalised(const char* path) {
    std::string text = path ? path : "";
    qv_ContentPath_Normalise(text);
    return text;
}

// Runs fn on the source under the exclusive lock; -1 without a source.
template <class Fn>
int WithSourceExclusive(Fn fn) {
    // fn has to return an int, which is why callers with nothing to report return 0. The source is
    // loaded after the lock is taken, so a qv_Content_Shutdown that finished first shows up here
    // as null and fn isn't run. Functions below that need several locked steps do them one after
    // another instead of calling a locking function from inside fn.
    qvContentFrontEndState& front = qv_Content_FrontState().frontEnd;
    qvRWSpinLockWriteGuard guard(front.contentLock);
    QV::ContentSource* source = front.source.load(std::memory_order_acquire);
    return source ? fn(*source) : -1;
}

// The reading counterpart of WithSourceExclusive: other readers may be inside at the same time, so
// fn must leave the source unchanged. It also gives -1 without a source, so yes/no callers that
// return 1 or 0 compare the result with 1 to make a missing source read as no.
template <class Fn>
int WithSourceShared(Fn fn) {
    qvContentFrontEndState& front = qv_Content_FrontState().frontEnd;
    qvRWSpinLockReadGuard guard(front.contentLock);
    QV::ContentSource* source = front.source.load(std::memory_order_acquire);
    return source ? fn(*source) : -1;
}

QV::CINodeTree* MainTree(QV::ContentSource& source) { return source.GetMainTree(); }

// The file layer's content-only folder searches, answered from the content trees. The enumeration
// lives in the search record's content state until the search is closed.
qvContentFind* FindState(qvFindData* search) { return reinterpret_cast<qvContentFind*>(search->content_state[0]); }

// Returns 0 when something matched and 20 otherwise. Two cases give 20: if qv_Content_FindFirst
// fails, the record is freed here and content_state[0] isn't written; if it succeeds with no
// results, the record is still stored, and ContentSearchClose has to run to free it.
int ContentSearchFirst(qvFindData* search) {
    auto find = std::make_unique<qvContentFind>();
    // Trailing separators are dropped, so "maps\" and "maps" search the same folder. A folder made
    // of separators alone ends up empty.
    find->folder = search->folder;
    while (!find->folder.empty() && (find->folder.back() == '\\' || find->folder.back() == '/')) find->folder.pop_back();
    find->pattern = search->pattern;
    if (qv_Content_FindFirst(find.get()) != 0) return 20;
    const bool any = find->results && find->results->GetCount() > 0;
    // From here the search record owns the enumeration as a plain integer. FindState turns it back
    // into a pointer and ContentSearchClose takes the ownership back.
    search->content_state[0] = reinterpret_cast<std::uintptr_t>(find.release());
    return any ? 0 : 20;
}

// A search with no stored enumeration simply has no next name, so null also covers a search that
// was closed already.
const char* ContentSearchNext(qvFindData* search, bool wantFiles, bool wantFolders) {
    qvContentFind* find = FindState(search);
    return find ? qv_Content_FindNext(find, wantFiles, wantFolders) : nullptr;
}

// The slot is zeroed as the pointer is taken, so closing twice does nothing the second time.
// qv_Content_FindClose runs before the unique_ptr deletes the record.
void ContentSearchClose(qvFindData* search) {
    std::unique_ptr<qvContentFind> find(FindState(search));
    search->content_state[0] = 0;
    if (find) qv_Content_FindClose(find.get());
}

// The file layer asks this through kContentSearch. Since a missing source counts as blocked in
// qv_Content_AreLooseFilesBlocked, the answer is then false.
bool ContentSearchDiskAllowed() { return !qv_Content_AreLooseFilesBlocked(); }

// qv_Content_Init registers the address of this table, so it must outlive the registration. Static
// storage gives that, and qv_Content_Shutdown withdraws it. The order of the entries has to follow
// the members of qvFindContentSearch.
const qvFindContentSearch kContentSearch = {ContentSearchFirst, ContentSearchNext, ContentSearchClose, ContentSearchDiskAllowed};

// Scripts may name content path tokens but never steer a path out of the content root: a replacement
// that climbs ("..") is refused with a warning, and so is an empty token.
void ScriptSetTokenReplacement(const char* token, const char* replacement) {
    // A null or empty token returns without a log line; the warning belongs to climbing
    // replacements.
    if (!token || !*token) return;
    // This is a plain substring test, so a name such as "a..b" is refused as well as "..\other". A
    // null replacement skips the test and goes on to qv_Content_SetMacro.
    if (replacement && std::strstr(replacement, "..")) {
        qv_Log("content: script token replacement for %s refused (it climbs out of the content root)", token);
        return;
    }
    qv_Content_SetMacro(token, replacement);
}

const qvLuaContentHooks kLuaContentHooks = {ScriptSetTokenReplacement};

}  // namespace

// ---- Lock and life cycle -----------------------------------------------------------------------

qvRWSpinLock& qv_Content_GetLock() { return qv_Content_FrontState().frontEnd.contentLock; }
// The acquire load pairs with the release store in qv_Content_Init: a thread that sees the pointer
// also sees the source after its Setup. No lock is held on return, so the result serves here
// mostly as a test for whether a source exists.
QV::ContentSource* qv_Content_GetSource() {
    return qv_Content_FrontState().frontEnd.source.load(std::memory_order_acquire);
}

// A positive request wins as it stands. Otherwise half the logical processors are used, rounded
// down but at least one: 8 gives 4, 7 gives 3, and 1 gives 0, which is raised to 1.
int qv_Content_IoThreadCount(int requested, int logicalProcessors) {
    if (requested > 0) return requested;
    const int half = logicalProcessors / 2;
    return half < 1 ? 1 : half;
}

void qv_Content_Init(int threads) {
    qvContentFrontEndState& front = qv_Content_FrontState().frontEnd;
    {
        qvRWSpinLockWriteGuard guard(front.contentLock);
        // A second call finds the source and returns from the whole function, so neither the hooks
        // nor the I/O threads are set up twice.
        if (front.source.load(std::memory_order_acquire)) return;
        front.ownedSource = std::make_unique<QV::ContentSource>();
        front.ownedSource->Setup(&front.contentLock);
        // Published after Setup, because qv_Content_GetSource reads this pointer without the lock.
        // ownedSource holds the ownership and the atomic is a view of it.
        front.source.store(front.ownedSource.get(), std::memory_order_release);
        qv_Find_SetContentSearch(&kContentSearch);
        qv_LuaContent_SetHooks(&kLuaContentHooks);
        CLuaContentInterface::Create();
    }
    // The I/O threads read through the content source: started once it exists, outside the lock.
    front.loading.start(qv_Content_IoThreadCount(threads, qv_GetProcessorCount(true)));
}

// Returns false, with the source, the hooks and the cache state left as they were, when the
// loading threads can't be stopped yet. True means the content system is down and qv_Content_Init
// may build a new one.
bool qv_Content_Shutdown() {
    qvContentFrontEndState& front = qv_Content_FrontState().frontEnd;
    // Threads first (joined), then the registers: no completion can meet a destroyed register. A mount
    // command still running keeps the content system up.
    if (!front.loading.stop()) return false;
    // The lock is taken after the threads have stopped. A thread waiting for the content lock
    // while this function held it and waited for that thread would leave both stuck.
    qvRWSpinLockWriteGuard guard(front.contentLock);
    CLuaContentInterface::Destroy();
    qv_LuaContent_SetHooks(nullptr);
    qv_Find_SetContentSearch(nullptr);
    // The shared pointer is cleared before the object is destroyed, so later lookups get null and
    // not the address of a deleted source.
    front.source.store(nullptr, std::memory_order_release);
    front.ownedSource.reset();
    qv_ZipMemoryArchives_Clear();
    // The cache folder was mounted in the source just destroyed: nothing converts into it any more.
    front.tdxCacheInUse.store(false, std::memory_order_relaxed);
    front.tdxCacheFolder.clear();
    return true;
}

QV::AsyncContentLoader* qv_Content_GetLoader() { return qv_Content_FrontState().frontEnd.loading.loader(); }

// Null without a source. The table belongs to the source and goes with it in qv_Content_Shutdown.
QV::ContentMountTable* qv_Content_GetMountList() {
    QV::ContentMountTable* mounts = nullptr;
    WithSourceShared([&](QV::ContentSource& source) {
        mounts = &source.GetMounts();
        return 0;
    });
    return mounts;
}

void qv_Content_FlushBrigade() { qv_Content_FrontState().frontEnd.loading.flushBrigade(); }

bool qv_Content_QueueInBatch(QV::ContextBase* request) {
    return qv_Content_FrontState().frontEnd.loading.queueInBatch(request);
}

qvFileHandle* qv_Content_GetArchiveImage(const QV::ContentNode* node) {
    qvFileHandle* file = nullptr;
    WithSourceShared([&](QV::ContentSource& source) {
        file = source.Images().GetArchiveImage(node);
        return 0;
    });
    return file;
}

void qv_Content_SetRootPath(const char* path) {
    WithSourceExclusive([&](QV::ContentSource& source) {
        source.SetRootPath(path);
        return 0;
    });
}

const char* qv_Content_GetRootPath() {
    qvContentFrontEndState& front = qv_Content_FrontState().frontEnd;
    qvRWSpinLockReadGuard guard(front.contentLock);
    QV::ContentSource* source = front.source.load(std::memory_order_acquire);
    return source ? source->GetRootPath().c_str() : nullptr;
}

// The setting lives in the source, so a call before qv_Content_Init has no effect and isn't
// remembered.
void qv_Content_SetIndexed(bool indexed) {
    if (QV::ContentSource* source = qv_Content_GetSource()) source->SetIndexed(indexed);
}

bool qv_Content_IsIndexed() {
    QV::ContentSource* source = qv_Content_GetSource();
    return source && source->IsIndexed();
}

void qv_Content_SetLooseFilesBlocked(bool blocked) {
    WithSourceExclusive([&](QV::ContentSource& source) {
        source.SetLooseFilesBlocked(blocked);
        return 0;
    });
}

// Without a source the shared run gives -1, which differs from 0 and so reads as blocked. This is
// the opposite of the mount queries below, where a missing source reads as no.
bool qv_Content_AreLooseFilesBlocked() {
    const int blocked = WithSourceShared([](QV::ContentSource& source) { return source.GetLooseFilesBlocked() ? 1 : 0; });
    return blocked != 0;
}

// This flag sits in the front-end state and not in the source, so it can be set before
// qv_Content_Init, and qv_Content_Shutdown doesn't reset it. It is a lone flag that publishes no
// other data, so relaxed order is enough.
void qv_Content_SetEnabled(bool enabled) {
    qv_Content_FrontState().frontEnd.enabled.store(enabled, std::memory_order_relaxed);
}
bool qv_Content_IsEnabled() { return qv_Content_FrontState().frontEnd.enabled.load(std::memory_order_relaxed); }
void qv_Content_SetWatchEnabled(bool enabled) {
    qv_Content_FrontState().frontEnd.watchEnabled.store(enabled, std::memory_order_relaxed);
}

// Works in three steps: a cheap check under the shared lock, the changes under the exclusive lock,
// and a full rebuild if ProcessChanges reports that it couldn't apply them. With nothing changed,
// readers are not held up by an exclusive lock.
void qv_Content_ApplyWatchChanges() {
    qvContentFrontEndState& front = qv_Content_FrontState().frontEnd;
    if (!front.watchEnabled.load(std::memory_order_relaxed)) return;
    {
        // This guard ends with its block, before the exclusive lock is requested; asking for that
        // while still holding the shared one would wait on itself. The source may change in
        // between, so the next step fetches it again.
        qvRWSpinLockReadGuard guard(front.contentLock);
        QV::ContentSource* source = front.source.load(std::memory_order_acquire);
        if (!source || !source->GetMounts().AnyChanges()) return;
    }
    bool rebuild = false;
    WithSourceExclusive([&](QV::ContentSource& source) {
        rebuild = !source.GetMounts().ProcessChanges(source);
        return 0;
    });
    // The rebuild runs outside the lambda because qv_Content_RebuildTrees takes the exclusive lock
    // itself.
    if (rebuild) {
        qv_Log("content: a folder change could not be applied; rebuilding the content trees");
        qv_Content_RebuildTrees();
    }
}

// Gives 30 for a null argument, -1 when there is no source or no watched folder fits, and
// otherwise what AddListener returned.
int qv_Content_AddWatchListener(const char* diskPath, QV::DirectoryWatchListener* listener) {
    if (!diskPath || !listener) return 30;
    int result = -1;
    WithSourceExclusive([&](QV::ContentSource& source) {
        const std::string path = Normalised(diskPath);
        source.GetMounts().ForEach([&](QV::ContentMount& mount) {
            QV::DirectoryWatch* watch = mount.watcher.get();
            // ForEach has no early exit here, so once a result is set the remaining mounts are
            // passed over. Mounts without a watcher are skipped too.
            if (result != -1 || !watch) return;
            const std::string& folder = watch->GetDiskFolder();
            // The comparison covers the length of the watched folder and ignores case, so the
            // listener's path may lie deeper than the folder, as "data\maps" does under "data".
            if (strncasecmp(path.c_str(), folder.c_str(), folder.size()) == 0) result = watch->AddListener(path, listener);
        });
        return 0;
    });
    return result;
}

// Asks each mount that has a watcher, since the caller doesn't say which one took the listener.
// The result is 0 whether or not a listener was found.
int qv_Content_RemoveWatchListener(const char* diskPath, QV::DirectoryWatchListener* listener) {
    if (!diskPath) return 0;
    WithSourceExclusive([&](QV::ContentSource& source) {
        const std::string path = Normalised(diskPath);
        source.GetMounts().ForEach([&](QV::ContentMount& mount) {
            if (mount.watcher) mount.watcher->RemoveListener(path, listener);
        });
        return 0;
    });
    return 0;
}

// ---- Mounting ----------------------------------------------------------------------------------

int qv_Content_AddArchive(const char* path, const char* targetFolder, const char* sourceFolder, std::uint32_t order,
                          const QV::ContentFilter* filter) {
    return WithSourceExclusive([&](QV::ContentSource& source) {
        // The two folders change places here: this function takes target before source, while
        // MountZad takes source before target. Both are pointers to char, so a mix-up would
        // compile without a warning. The loaded, in-memory and atlas variants below swap them in
        // the same way.
        return MainTree(source)->MountZad(Normalised(path).c_str(), sourceFolder, targetFolder, order, filter);
    });
}

int qv_Content_AddArchiveSimple(const char* path, std::uint32_t order, const QV::ContentFilter* filter) {
    return qv_Content_AddArchive(path, nullptr, nullptr, order, filter);
}

int qv_Content_AddArchiveLoaded(const char* path, const char* targetFolder, const char* sourceFolder, std::uint32_t order,
                                const QV::ContentFilter* filter) {
    return WithSourceExclusive([&](QV::ContentSource& source) {
        return MainTree(source)->MountZadLoaded(Normalised(path).c_str(), sourceFolder, targetFolder, order, filter);
    });
}

int qv_Content_AddArchiveFromMemory(const char* path, void* data, std::size_t size, const char* targetFolder,
                                    const char* sourceFolder, std::uint32_t order, bool notOwned,
                                    const QV::ContentFilter* filter) {
    return WithSourceExclusive([&](QV::ContentSource& source) {
        return MainTree(source)->MountZadFromMemory(Normalised(path).c_str(), data, size, sourceFolder, targetFolder, order,
                                                    notOwned, filter);
    });
}

// Takes the source folder first and the archive path second, then reorders them for
// qv_Content_AddArchive.
int qv_Content_AddArchiveFolder(const char* sourceFolder, const char* path, const char* targetFolder, std::uint32_t order,
                                const QV::ContentFilter* filter) {
    return qv_Content_AddArchive(path, targetFolder, sourceFolder, order, filter);
}

int qv_Content_AddLooseFolder(const char* folder, const char* alias, bool recurse, std::uint32_t order,
                              const QV::ContentFilter* filter) {
    return WithSourceExclusive([&](QV::ContentSource& source) {
        const std::string normalisedFolder = Normalised(folder);
        const std::string normalisedAlias = Normalised(alias);
        // A null alias must reach the tree as null, yet Normalised turns null into an empty
        // string. The original pointer is therefore tested again, which keeps "no alias" apart
        // from an empty alias.
        return MainTree(source)->MountLooseFolder(normalisedFolder.c_str(), alias ? normalisedAlias.c_str() : nullptr,
                                                  recurse, order, filter);
    });
}

// The folder serves as its own alias, so its files are found under the path they have on disk,
// with order 1 and no filter.
int qv_Content_AddLooseFolderSimple(const char* folder, bool recurse) {
    return qv_Content_AddLooseFolder(folder, folder, recurse, 1, nullptr);
}

int qv_Content_AddFile(const char* file, const char* alias, std::uint32_t order, const QV::ContentFilter* filter) {
    // The file path is normalised here, but the alias goes to the tree as given.
    return WithSourceExclusive(
        [&](QV::ContentSource& source) { return MainTree(source)->MountFile(Normalised(file).c_str(), alias, order, filter); });
}

int qv_Content_AddAtlas(const char* texture, const char* targetFolder, const char* sourceFolder, std::uint32_t order,
                        const QV::ContentFilter* filter) {
    return WithSourceExclusive([&](QV::ContentSource& source) {
        return MainTree(source)->MountAtlas(Normalised(texture).c_str(), sourceFolder, targetFolder, order, filter);
    });
}

void qv_Content_AddAliases(const std::map<std::string, std::vector<std::string>>& aliases) {
    WithSourceExclusive([&](QV::ContentSource& source) {
        MainTree(source)->AddAliases(aliases);
        return 0;
    });
}

// Name, folder and alias go to the tree unchanged. A null name is refused with 30 before the lock
// is taken.
int qv_Content_AddWad(const char* name, const char* folder, const char* alias, std::uint32_t order) {
    if (!name) return 30;
    return WithSourceExclusive(
        [&](QV::ContentSource& source) { return MainTree(source)->MountWadByName(name, folder, alias, order); });
}

int qv_Content_AddWad(const char* name, std::uint32_t order) { return qv_Content_AddWad(name, nullptr, nullptr, order); }

// Checks its arguments before anything is mounted: a null name, null data or zero size gives 30
// and leaves the memory with the caller. Of the flags, the kQvContentWadNotOwned bit is the one
// read here.
int qv_Content_AddWadFromMemory(const char* name, void* data, std::size_t size, const char* folder, const char* alias,
                                std::uint32_t order, std::uint32_t flags) {
    if (!name || !data || size == 0) return 30;
    return WithSourceExclusive([&](QV::ContentSource& source) {
        return MainTree(source)->MountWadFromMemory(name, data, size, folder, alias, order,
                                                    (flags & kQvContentWadNotOwned) != 0);
    });
}

int qv_Content_AddWadFromMemorySimple(const char* name, void* data, std::size_t size, std::uint32_t order) {
    return qv_Content_AddWadFromMemory(name, data, size, nullptr, nullptr, order, 0);
}

int qv_Content_AddWadFromFile(const char* name, const char* folder, const char* alias, std::uint32_t order) {
    if (!name) return 30;
    // Checked before the file is loaded, to spare the read when there is nothing to mount into.
    // The source can still go away during the read, so the -1 from the mount call is handled below
    // as well.
    if (!qv_Content_GetSource()) return -1;
    std::size_t size = 0;
    void* image = qv_LoadFile(qv_Content_WadPath(name).c_str(), &size, false);
    if (!image) return 20;
    // Flags of 0 leave the image marked as owned by the content side, so after a successful mount
    // it must not be freed here. An empty file that loaded gives size 0, which comes back as 30
    // and is freed below.
    const int result = qv_Content_AddWadFromMemory(name, image, size, folder, alias, order, 0);
    // Not registered (no source any more, or a refusal before the registry took it): the image is ours.
    if (result == -1 || result == 30) qv_Mem_Free(image);
    return result;
}

int qv_Content_AddWadMember(const char* path, std::uint32_t order, const QV::ContentFilter* filter) {
    if (!path) return 30;
    return WithSourceExclusive([&](QV::ContentSource& source) {
        return MainTree(source)->MountWad(Normalised(path).c_str(), nullptr, nullptr, order, filter);
    });
}

// A skipped member gives -1, the same value as a missing source, so the caller can't tell the two
// apart from the result.
int qv_Content_AddWadMemberIf(bool skip, const char* path, std::uint32_t order, const QV::ContentFilter* filter) {
    return skip ? -1 : qv_Content_AddWadMember(path, order, filter);
}

int qv_Content_RegisterWadImage(const char* name) {
    if (!name) return 30;
    // The image is registered under the path qv_Content_WadPath makes from the name.
    // qv_Content_ForgetWadImage builds its key the same way, and the two have to agree for the
    // image to be found again.
    const std::string path = qv_Content_WadPath(name);
    return WithSourceExclusive(
        [&](QV::ContentSource& source) { return source.Images().RegisterImageFromFile(path.c_str()) ? 0 : 20; });
}

void qv_Content_ForgetWadImage(const char* name) {
    if (!name) return;
    const std::string path = qv_Content_WadPath(name);
    WithSourceExclusive([&](QV::ContentSource& source) {
        qvZipMemoryArchive image;
        // An unknown image ends the work here, before any mount is touched.
        if (!source.Images().FindImage(path.c_str(), &image)) return 0;
        // A WAD archive read from the image points into it: it goes before the image does.
        source.GetMounts().ForEach([&](QV::ContentMount& mount) {
            // A mount reads from this image when its archive's block is the image's own address.
            // Several mounts may share the image, so the loop goes through the whole table. The
            // pointer is cleared after closing, which also makes the mount.wad test skip that
            // mount next time.
            if (mount.kind == QV::kMountKind_Wad && mount.wad && mount.wad->block == image.image) {
                qv_WAD_Close(mount.wad);
                mount.wad = nullptr;
            }
        });
        source.Images().ForgetImage(path.c_str());
        return 0;
    });
}

void qv_Content_MountWadHeaderFolders(const char* path) { qv_Content_LoadSourceList(path); }

bool qv_Content_IsWadMounted(const char* name, const char* suffix) {
    if (!name) return false;
    std::string wanted = qv_Content_WadPath(name);
    // The suffix is joined with "@" before normalising, so the whole mount name is compared in one
    // form. With suffix "en" the name looked up is the WAD path followed by "@en"; a null or empty
    // suffix asks for the plain path.
    if (suffix && *suffix) wanted += std::string("@") + suffix;
    wanted = Normalised(wanted.c_str());
    return WithSourceShared([&](QV::ContentSource& source) { return source.HasMountNamed(wanted.c_str()) ? 1 : 0; }) == 1;
}

bool qv_Content_IsMounted(const char* path) {
    if (!path) return false;
    const std::string wanted = Normalised(path);
    return WithSourceShared([&](QV::ContentSource& source) { return source.HasMountNamed(wanted.c_str()) ? 1 : 0; }) == 1;
}

// Resolves the path first and then asks qv_Content_IsMounted, so it matches mounts that were named
// by absolute path. A path that can't be made absolute counts as not mounted.
bool qv_Content_IsMountedAbsolute(const char* path) {
    if (!path) return false;
    std::string absolute;
    return qv_Path_MakeAbsolute(path, absolute) && qv_Content_IsMounted(absolute.c_str());
}

void qv_Content_RebuildTrees() {
    WithSourceExclusive([](QV::ContentSource& source) {
        source.RebuildAllTrees();
        return 0;
    });
}

void qv_Content_RebuildMainTree() {
    WithSourceExclusive([](QV::ContentSource& source) {
        source.RebuildTree(MainTree(source));
        return 0;
    });
}

// Mounts go before images because a mounted WAD may read from an image's memory, as
// qv_Content_ForgetWadImage shows. The trees are reset last, and all three steps share one lock,
// so no reader under the lock meets a half-cleared source.
void qv_Content_ClearAll() {
    WithSourceExclusive([](QV::ContentSource& source) {
        source.GetMounts().Clear();
        source.Images().Clear();
        source.GetTrees().ClearAndResetAll();
        return 0;
    });
}

void qv_Content_ClearMainTree() {
    WithSourceExclusive([](QV::ContentSource& source) {
        MainTree(source)->ClearAndReset();
        return 0;
    });
}

// ---- Sections and macros -------------------------------------------------------------------------

namespace {

// Removing and adding happen under one lock, so a reader sees the old folder or the new one but no
// gap between them. Without the removal, a second call would add to the earlier entry of that name
// instead of replacing it.
void ReplaceNamedEntry(const char* section, const char* name, const char* folder, std::uint32_t order) {
    WithSourceExclusive([&](QV::ContentSource& source) {
        QV::SectionList& sections = source.GetSections();
        sections.RemoveEntry(section, name);
        sections.AddEntry(section, Normalised(folder).c_str(), name, order);
        return 0;
    });
}

}  // namespace

void qv_Content_SetCommonMaterialFolder(const char* folder) { ReplaceNamedEntry("#MATERIAL", "CommonMaterial", folder, 1); }
void qv_Content_SetCommonTextureFolder(const char* folder) { ReplaceNamedEntry("#TEXTURE", "CommonTexture", folder, 1); }

// Prepares the folder on disk, mounts it, lists it under "#TDXCACHE", and last of all marks the
// cache as in use. Does nothing without a folder or a source.
void qv_Content_SetTdxCacheFolder(const char* folder) {
    qvContentFrontEndState& front = qv_Content_FrontState().frontEnd;
    if (!folder || !qv_Content_GetSource()) return;
    QV::ResolvedPath resolved;
    // PathLeaf::Create lets the path resolve although its last part may not exist yet. mkdir makes
    // that last folder and not its parents, and the resolver is then told about the entry so that
    // it doesn't go on treating it as absent.
    if (qv_PathResolver_Resolve(folder, QV::PathLeaf::Create, resolved) && !resolved.exists) {
        ::mkdir(resolved.native.c_str(), 0755);
        qv_PathResolver_EntryChanged(resolved.native);
    }
    // Mounted after the folder has been created, so that there is something on disk to mount. The
    // call takes the exclusive lock itself and so stays outside the lambda that follows.
    qv_Content_AddLooseFolder(folder, folder, true, 10, nullptr);
    WithSourceExclusive([&](QV::ContentSource& source) {
        source.GetSections().AddEntry("#TDXCACHE", folder, "tdxcache", 1);
        return 0;
    });
    front.tdxCacheFolder = folder;
    // The stored folder ends in a backslash so that a file name can be appended directly: "cache"
    // becomes "cache\", and "cache\" stays as it is. An empty folder becomes a single backslash.
    if (front.tdxCacheFolder.empty() || front.tdxCacheFolder.back() != '\\') front.tdxCacheFolder += '\\';
    // Set after the folder text is complete, so the flag doesn't announce a folder that is still
    // being written. qv_Content_Shutdown clears them in the reverse order, flag first.
    front.tdxCacheInUse.store(true, std::memory_order_relaxed);
}

const char* qv_Content_GetTdxCacheFolder() { return qv_Content_FrontState().frontEnd.tdxCacheFolder.c_str(); }
bool qv_Content_IsTdxCacheInUse() {
    return qv_Content_FrontState().frontEnd.tdxCacheInUse.load(std::memory_order_relaxed);
}

// Follows the same steps as the cache folder, but creates nothing on disk and keeps the text as
// given, without adding a backslash.
void qv_Content_SetWorkingTextureFolder(const char* folder) {
    if (!folder || !qv_Content_GetSource()) return;
    qv_Content_FrontState().frontEnd.workingTextureFolder = folder;
    qv_Content_AddLooseFolder(folder, folder, true, 10, nullptr);
    WithSourceExclusive([&](QV::ContentSource& source) {
        source.GetSections().AddEntry("#TEXWORKING", folder, "workingtex", 1);
        return 0;
    });
}

const char* qv_Content_GetWorkingTextureFolder() {
    return qv_Content_FrontState().frontEnd.workingTextureFolder.c_str();
}

void qv_Content_AddSectionEntry(const char* section, const char* path, const char* name) {
    // The 0 or 30 is there because the locked runner needs an int; this function returns nothing,
    // so the caller doesn't learn of a refused entry.
    WithSourceExclusive([&](QV::ContentSource& source) { return source.GetSections().AddEntry(section, path, name, 1) ? 0 : 30; });
}

void qv_Content_AddSectionRecord(const char* section, const QV::SectionList::Entry& entry) {
    WithSourceExclusive(
        [&](QV::ContentSource& source) { return source.GetSections().AddEntry(section, entry.path, entry.name, entry.order) ? 0 : 30; });
}

void qv_Content_RemoveSectionEntry(const char* section, const char* name) {
    WithSourceExclusive([&](QV::ContentSource& source) {
        source.GetSections().RemoveEntry(section, name);
        return 0;
    });
}

void qv_Content_RemoveSection(const char* section) {
    WithSourceExclusive([&](QV::ContentSource& source) {
        source.GetSections().RemoveSection(section);
        return 0;
    });
}

void qv_Content_GetOrAddSection(const char* section) {
    WithSourceExclusive([&](QV::ContentSource& source) { return source.GetSections().GetOrAddSection(section) ? 0 : 30; });
}

// Copies the section while the shared lock is held, so the caller's copy stays valid when the list
// changes later. Pass null for out to ask whether the section exists; out is left alone when it
// doesn't.
bool qv_Content_FindSection(const char* section, QV::SectionList::Section* out) {
    return WithSourceShared([&](QV::ContentSource& source) {
               const QV::SectionList::Section* found = source.GetSections().FindSection(section);
               if (found && out) *out = *found;
               return found ? 1 : 0;
           }) == 1;
}

// Cuts path down to what follows the section's folder name. If the section has the entry
// "data\textures\", the name is "textures", and "Content\Textures\Wall\a.tdx" matches at 8; 8 plus
// the 9 characters of "textures\" are erased, leaving "Wall\a.tdx". The path stays unchanged if
// the section is unknown, gives no folder name, or has no match.
void qv_Content_StripFolder(const char* section, std::string& path) {
    // The section is copied whole (it is large): keep it off the stack.
    auto found = std::make_unique<QV::SectionList::Section>();
    if (!qv_Content_FindSection(section, found.get())) return;
    std::string folder;
    // The first entry that yields a name decides. An entry that is empty or whose last part is "."
    // yields none, and the loop moves on to the next.
    for (std::uint32_t i = 0; i < found->count && folder.empty(); ++i) {
        std::string entry = found->entries[i].path;
        while (!entry.empty() && (entry.back() == '\\' || entry.back() == '/')) entry.pop_back();
        const std::size_t slash = entry.find_last_of("\\/");
        folder = slash == std::string::npos ? entry : entry.substr(slash + 1);
        if (folder == ".") folder.clear();
    }
    if (folder.empty()) return;
    // Lowercasing works byte by byte and keeps the length, so a position found in the lowered text
    // is valid in path, whose own case is kept. The cast to unsigned char is needed because
    // std::tolower is undefined for negative values other than EOF.
    auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    const std::string wanted = lower(folder) + "\\";
    const std::string text = lower(path);
    for (std::size_t at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1)) {
        // The match must start a path part. In "mytextures\a.tdx" the name "textures\" is found at
        // 2 after a "y", so the search goes on from the next character.
        if (at == 0 || text[at - 1] == '\\' || text[at - 1] == '/') {
            path.erase(0, at + wanted.size());
            return;
        }
    }
}

// Turns a leading section name in brackets into that section's first folder. With "content\tex\"
// as the first entry of "#TEXTURE", "[#TEXTURE]\wall.tdx" has its bracket at 9, looks up the 8
// characters between, and gives "content\tex\wall.tdx". Text that can't be expanded comes back
// unchanged, and null gives an empty string.
std::string qv_Content_WritePath(const char* path) {
    const std::string text = path ? path : "";
    if (text.empty() || text[0] != '[') return text;
    const std::size_t close = text.find(']');
    // No closing bracket, or nothing between the brackets as in "[]", means there is no section to
    // look up.
    if (close == std::string::npos || close == 1) return text;
    auto found = std::make_unique<QV::SectionList::Section>();
    if (!qv_Content_FindSection(text.substr(1, close - 1).c_str(), found.get()) || found->count == 0) return text;
    std::string folder = found->entries[0].path;
    // A folder still naming a macro was not expanded: the disk has no such folder.
    if (folder.find('[') != std::string::npos) return text;
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    std::string rest = text.substr(close + 1);
    while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) rest.erase(0, 1);
    // Separators were trimmed from both sides, so exactly one is put between the parts. If either
    // part is empty the other is returned alone, without a stray backslash.
    if (folder.empty()) return rest;
    return rest.empty() ? folder : folder + "\\" + rest;
}

void qv_Content_SetMacro(const char* name, const char* value) {
    WithSourceExclusive([&](QV::ContentSource& source) { return source.GetMacros().Set(name, value) ? 0 : 30; });
}

// The value is copied while the lock is held, so it stays valid if the macro is set again. An
// unset macro and one with an empty value both give an empty string.
std::string qv_Content_GetMacro(const char* name) {
    std::string value;
    WithSourceShared([&](QV::ContentSource& source) {
        if (const char* found = source.GetMacros().Get(name)) value = found;
        return 0;
    });
    return value;
}

// ---- Descriptions of the content -----------------------------------------------------------------

void qv_Content_LoadAppInfo() {
    WithSourceExclusive([](QV::ContentSource& source) {
        source.LoadAppInfo(kQvContentAppInfoPath, false);
        return 0;
    });
}

void qv_Content_LoadContentSources(const char* path) {
    WithSourceExclusive([&](QV::ContentSource& source) {
        source.LoadAppInfo(path, true);
        return 0;
    });
}

void qv_Content_LoadSourceList(const char* path) {
    WithSourceExclusive([&](QV::ContentSource& source) {
        source.LoadSourceList(path);
        return 0;
    });
}

// ---- Content trees -------------------------------------------------------------------------------

// The content source's making and release of trees (qv_ContentSource_NewTree, qv_ContentSource_ReleaseTree):
// a new tree bound to the source's file index; a released one leaves the index's mounts and the source's
// list of trees, and is deleted.
QV::IContentTree* qv_Content_NewContentTree() {
    QV::IContentTree* made = nullptr;
    WithSourceExclusive([&](QV::ContentSource& source) {
        // The node tree comes from the source's own list and the wrapper is built around it under
        // the same lock. Ownership leaves as a raw pointer that the caller gives back to
        // qv_Content_DeleteContentTree; without a source the result is null.
        made = std::make_unique<QV::CContentTree>(source.GetTrees().NewTree()).release();
        return 0;
    });
    return made;
}

void qv_Content_DeleteContentTree(QV::IContentTree* tree) {
    if (!tree) return;
    WithSourceExclusive([&](QV::ContentSource& source) {
        // The mounts let go of the tree by its id before its nodes leave the source's list, so no
        // mount is left referring to a removed tree. Both calls read from the tree object, which
        // is why it is deleted last.
        source.GetMounts().ReleaseTree(source, tree->GetId());
        if (QV::CINodeTree* nodes = tree->GetNodeTree()) source.GetTrees().RemoveTree(nodes);
        return 0;
    });
    // Handed out by qv_Content_NewContentTree, owned by the caller until now.
    std::unique_ptr<QV::IContentTree> owned(tree);
}
