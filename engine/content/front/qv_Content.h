// qv_Content: the content system's front end, free functions around the one current content source.
//
// Everything the game loads by name is found here: a folder key and a name become a content path
// ("[#MODEL]\cars\wheel"), which is resolved in the content trees (highest mount order wins, the later
// tree on ties) or, while the index flag is clear, by the slower direct search of the mounted folders.
// Mounts, sections and macros are changed here too.
//
// Every function does nothing (-1, false, null; 12 for a directory enumeration) while there is no
// content source. The content lock guards the pointer to the source: look-ups take it shared, changes
// exclusively (re-entrant for its owner; a thread's shared hold under its own exclusive hold passes at
// once).
//
// Names that come from scripts go through the confined look-ups (qv_Content_FindScript,
// qv_Content_FindFileConfined): drive-qualified and absolute names and names that climb above the
// content root are refused there, so a script cannot open arbitrary disk files; engine code may still
// name files by drive-qualified or absolute paths through qv_Content_FindFile.
//
// Threads: any thread may look content up; mounts run on the main thread, the start-up thread and the
// asynchronous mount workers.
#pragma once

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/context/qv_SectionList.h"
#include "engine/content/tree/qv_ContentFileInfo.h"
#include "engine/system/jobs/qv_RWSpinLock.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace QV {
class ContentSource;
class ContentFilter;
class CSearchResults;
class IContentTree;
struct ContentNode;
class DirectoryWatchListener;
class AsyncContentLoader;
class ContentMountTable;
class ContextBase;
}  // namespace QV
struct qvFileHandle;

// ---- Lock and life cycle -----------------------------------------------------------------------

// The content lock (its protected object is the current source pointer).
qvRWSpinLock& qv_Content_GetLock();
// The current content source, or null. Hold the content lock while using it.
QV::ContentSource* qv_Content_GetSource();
// The I/O thread count for a requested count: 0 means half the logical processors, at least 1.
int qv_Content_IoThreadCount(int requested, int logicalProcessors);
// Creates the content source (when there is none) with its default sections and file callbacks.
void qv_Content_Init(int threads);
// Deletes the source; true when everything was torn down.
bool qv_Content_Shutdown();
// The asynchronous content loader.
QV::AsyncContentLoader* qv_Content_GetLoader();
// The content source's mount list (read under the shared lock, handed back after its release); null
// without a source.
QV::ContentMountTable* qv_Content_GetMountList();
// The load brigade reports the file keys it found nowhere, then issues its next read.
void qv_Content_FlushBrigade();
// Queues the request into the open batch (qv_Content_BeginBatch); false when there is no batch loader or
// the batch did not take it.
bool qv_Content_QueueInBatch(QV::ContextBase* request);
// The open file of the archive held in memory whose entry the node is (null otherwise; shared lock).
qvFileHandle* qv_Content_GetArchiveImage(const QV::ContentNode* node);
void qv_Content_SetRootPath(const char* path);
const char* qv_Content_GetRootPath();
// The index flag: while clear, look-ups use the direct search (and trace a warning).
void qv_Content_SetIndexed(bool indexed);
bool qv_Content_IsIndexed();
void qv_Content_SetLooseFilesBlocked(bool blocked);
// True when there is no source.
bool qv_Content_AreLooseFilesBlocked();
// The content-system enabled flag (off at start): while off, qv_Content_FindFile hands names back.
void qv_Content_SetEnabled(bool enabled);
bool qv_Content_IsEnabled();
// The folder-watch flag (off at start): while on, look-ups first apply pending folder changes.
void qv_Content_SetWatchEnabled(bool enabled);
// Applies pending changes of the watched folders (rebuilding every tree after a record it could not
// apply); nothing while watching is off.
void qv_Content_ApplyWatchChanges();
// Listeners of changes to one disk path of a watched folder: 30 when already registered there, 0 when
// added, -1 when no watched folder holds the path.
int qv_Content_AddWatchListener(const char* diskPath, QV::DirectoryWatchListener* listener);
int qv_Content_RemoveWatchListener(const char* diskPath, QV::DirectoryWatchListener* listener);
// How many look-ups used the direct search (its warning trace is otherwise silent).
std::uint32_t qv_Content_GetNonIndexedFindCount();

// ---- Mounting (0 on success, -1 without a source, else the mount's error) ----------------------

int qv_Content_AddArchive(const char* path, const char* targetFolder, const char* sourceFolder, std::uint32_t order,
                          const QV::ContentFilter* filter = nullptr);
int qv_Content_AddArchiveSimple(const char* path, std::uint32_t order, const QV::ContentFilter* filter = nullptr);
int qv_Content_AddArchiveLoaded(const char* path, const char* targetFolder, const char* sourceFolder, std::uint32_t order,
                                const QV::ContentFilter* filter = nullptr);
// The image goes to the memory-archive registry (owned by it unless notOwned).
int qv_Content_AddArchiveFromMemory(const char* path, void* data, std::size_t size, const char* targetFolder,
                                    const char* sourceFolder, std::uint32_t order, bool notOwned,
                                    const QV::ContentFilter* filter = nullptr);
int qv_Content_AddArchiveFolder(const char* sourceFolder, const char* path, const char* targetFolder, std::uint32_t order,
                                const QV::ContentFilter* filter = nullptr);
int qv_Content_AddLooseFolder(const char* folder, const char* alias, bool recurse, std::uint32_t order,
                              const QV::ContentFilter* filter = nullptr);
// The folder as its own alias, order 1.
int qv_Content_AddLooseFolderSimple(const char* folder, bool recurse);
int qv_Content_AddFile(const char* file, const char* alias, std::uint32_t order, const QV::ContentFilter* filter = nullptr);
int qv_Content_AddAtlas(const char* texture, const char* targetFolder, const char* sourceFolder, std::uint32_t order,
                        const QV::ContentFilter* filter = nullptr);
void qv_Content_AddAliases(const std::map<std::string, std::vector<std::string>>& aliases);
// WAD archives, each named by a name whose extension is replaced by ".WAD" (qv_Content_WadPath): folder
// is the archive's folder to take (none: all of it), alias the folder of the tree it appears under. From
// memory, the image is registered with the content source (owned unless flags hold kQvContentWadNotOwned)
// and the mount reads it there; FromFile reads the WAD file into memory first. A member is one WAD mounted
// by its path as given. 0, or the mount's error; -1 without a content source.
inline constexpr std::uint32_t kQvContentWadNotOwned = 1;
int qv_Content_AddWad(const char* name, const char* folder, const char* alias, std::uint32_t order);
int qv_Content_AddWad(const char* name, std::uint32_t order);
int qv_Content_AddWadFromMemory(const char* name, void* data, std::size_t size, const char* folder, const char* alias,
                                std::uint32_t order, std::uint32_t flags);
int qv_Content_AddWadFromMemorySimple(const char* name, void* data, std::size_t size, std::uint32_t order);
int qv_Content_AddWadFromFile(const char* name, const char* folder, const char* alias, std::uint32_t order);
int qv_Content_AddWadMember(const char* path, std::uint32_t order, const QV::ContentFilter* filter = nullptr);
// -1 when skip is set, else qv_Content_AddWadMember.
int qv_Content_AddWadMemberIf(bool skip, const char* path, std::uint32_t order, const QV::ContentFilter* filter = nullptr);
// Reads the WAD file into memory and registers the image under its path, so that its mounts read from
// memory: 0, -1 without a content source, 20 when it cannot be read.
int qv_Content_RegisterWadImage(const char* name);
// Forgets the WAD's image; mounts that read it let their archive go (their entries open again once the
// trees are rebuilt, from the file).
void qv_Content_ForgetWadImage(const char* name);
// Mounts each folder an XML WAD header lists ("WAD_HEADER", "ENTRY") that is not mounted yet, as a loose
// folder with its alias and order (qv_Content_LoadSourceList).
void qv_Content_MountWadHeaderFolders(const char* path);
// True when a mount is registered as name with its extension replaced by ".WAD" (then "@" + suffix when
// a suffix is given).
bool qv_Content_IsWadMounted(const char* name, const char* suffix);
bool qv_Content_IsMounted(const char* path);
// The path made absolute first (working folder + "\" + path, unless it holds ":").
bool qv_Content_IsMountedAbsolute(const char* path);
void qv_Content_RebuildTrees();
void qv_Content_RebuildMainTree();
void qv_Content_ClearAll();
void qv_Content_ClearMainTree();

// ---- Sections and macros -------------------------------------------------------------------------

void qv_Content_SetCommonMaterialFolder(const char* folder);
void qv_Content_SetCommonTextureFolder(const char* folder);
// Creates the folder, mounts it (itself as alias, order 10) and adds it to "#TDXCACHE" with order 1;
// the texture cache writer gets the folder with a "\" at its end.
void qv_Content_SetTdxCacheFolder(const char* folder);
const char* qv_Content_GetTdxCacheFolder();
bool qv_Content_IsTdxCacheInUse();
void qv_Content_SetWorkingTextureFolder(const char* folder);
const char* qv_Content_GetWorkingTextureFolder();
void qv_Content_AddSectionEntry(const char* section, const char* path, const char* name);
void qv_Content_AddSectionRecord(const char* section, const QV::SectionList::Entry& entry);
void qv_Content_RemoveSectionEntry(const char* section, const char* name);
void qv_Content_RemoveSection(const char* section);
void qv_Content_GetOrAddSection(const char* section);
// A copy of the section (shared lock); false when there is none.
bool qv_Content_FindSection(const char* section, QV::SectionList::Section* out);
// Makes a found content path relative to a folder key: removes the part of the path up to and including
// the last directory name of the key's first folder that has one, and the backslash after it (matched
// without regard to case, at a path component). A key whose folders are all the content root, or a path
// that does not hold that name, leaves the path as it is.
void qv_Content_StripFolder(const char* section, std::string& path);
// The disk path a content path names for writing. Writes never go through the content tree, so a path
// that begins with a folder macro ("[LEVELS]\sample\x") gets the first folder of that section in place of
// the macro ("Data_Core/Content/Levels\sample\x"); a path without one, or whose section is unknown or has
// no folder, is returned as it stands.
std::string qv_Content_WritePath(const char* path);
// Sets a macro of the content source's table (exclusive lock).
void qv_Content_SetMacro(const char* name, const char* value);
// The value of a macro of the source's table, or empty.
std::string qv_Content_GetMacro(const char* name);

// ---- Descriptions of the content -----------------------------------------------------------------

// The application-information file the game reads at start-up for its folder sections.
inline constexpr const char* kQvContentAppInfoPath = "Data_Core\\Content\\Scripts\\AppInfo.xml";
// Reads kQvContentAppInfoPath for its sections only (no sources), under the exclusive lock.
void qv_Content_LoadAppInfo();
// Reads an application-information file with its sources, under the exclusive lock.
void qv_Content_LoadContentSources(const char* path);
// Reads a content-source list and mounts what it names for this platform, under the exclusive lock.
void qv_Content_LoadSourceList(const char* path);

// ---- Content trees -------------------------------------------------------------------------------

QV::IContentTree* qv_Content_NewContentTree();
void qv_Content_DeleteContentTree(QV::IContentTree* tree);

// ---- Finding content files -----------------------------------------------------------------------

// Resolves key + name (a name holding ":" as it stands) with an extension list (ended by ""; null:
// the path itself). out receives the resolved content path, without its extension when strip is set.
bool qv_Content_FindFile(const char* key, const char* const* extensions, const std::string& name, std::string& out,
                         bool strip, const QV::ContentContext* context);
// The same for names that come from scripts: drive-qualified, absolute and root-climbing names are
// refused.
bool qv_Content_FindFileConfined(const char* key, const char* const* extensions, const std::string& name,
                                 std::string& out, bool strip, const QV::ContentContext* context);
// True when a name stays inside the content root: no ":", no leading separator, no ".." climbing above
// its start after normalisation.
bool qv_Content_IsConfinedName(const char* name);
bool qv_Content_FindModel(const std::string& name, std::string& out, const QV::ContentContext* context = nullptr);
bool qv_Content_FindMaterial(const std::string& name, std::string& out, const QV::ContentContext* context = nullptr);
bool qv_Content_FindImage(const std::string& name, std::string& out, const QV::ContentContext* context = nullptr);
bool qv_Content_FindLight(const std::string& name, std::string& out, const QV::ContentContext* context = nullptr);
bool qv_Content_FindLump(const std::string& name, std::string& out, const QV::ContentContext* context = nullptr);
bool qv_Content_FindSound(const std::string& name, std::string& out);
bool qv_Content_FindScript(const std::string& name, std::string& out);
bool qv_Content_FindDataFile(const std::string& name, std::string& out, const char* const* extensions);
// The texture's index entry (null when none); the found flag set; the path not normalised.
const QV::ContentNode* qv_Content_FindTexture(const std::string& name, std::string& out, bool* found,
                                              const QV::ContentContext* context = nullptr);
// Resolves through the index only and gives the file's real path (its disk or archive path).
bool qv_Content_GetRealPath(const char* key, const char* const* extensions, const std::string& name, std::string& out);
const QV::ContentNode* qv_Content_FindIndexEntry(const char* path, const char* const* extensions,
                                                 const QV::ContentContext* context);
bool qv_Content_FindEntry(const char* path, QV::ContentFileInfo* record, const QV::ContentContext* context);
void qv_Content_FileInfo(const char* path);
const QV::ContentNode* qv_Content_FindNode(const char* path, const QV::ContentContext* context);
bool qv_Content_Exists(const char* path, const QV::ContentContext* context);
void qv_Content_HideFolder(const char* path, const QV::ContentContext* context);
void qv_Content_Search(const char* folder, const char* pattern, bool recurse, QV::CSearchResults& results,
                       const QV::ContentContext* context);
void qv_Content_SearchAndPrint(const char* folder, const char* pattern, bool recurse, const QV::ContentContext* context);
void qv_Content_SearchQuiet(const char* folder, const char* pattern, bool recurse, const QV::ContentContext* context);
// Appends to names the content path of every entry directly under path (folder macros and sections
// expanded) that matches any of the patterns (a list ended by "" or null), each path once, in the order
// the patterns list them. The context decides whether the names keep their extensions.
void qv_Content_ListFiles(const char* path, const char* const* patterns, std::vector<std::string>& names,
                          const QV::ContentContext* context);
void qv_Content_ListUnopenedFiles(QV::CSearchResults& results);
void qv_Content_ListOpenedFiles(QV::CSearchResults& results);
void qv_Content_ClearOpenedMarks();
// Removes the extension, then turns every "\" into ".".
void qv_Content_PathToModuleName(std::string& path);
void qv_Content_NormaliseString(std::string& path);
void qv_Content_CollectFolders(const char* folder, std::vector<QV::ContentFileInfo>& results,
                               const QV::ContentContext* context);
bool qv_Content_GetFirstDataFolder(std::vector<QV::ContentFileInfo>& results, std::string& out,
                                   const QV::ContentContext* context);
// Copies the next result's path and advances the cursor; false at the end.
bool qv_Content_NextResult(const QV::CSearchResults& results, std::size_t& cursor, std::string& out);
// Makes a resolved file name relative to its content folder of the key.
void qv_Content_MakeRelative(const char* key, std::string& path);

// A directory enumeration over the content trees: the folder and pattern searched, the results kept.
struct qvContentFind {
    std::string folder;
    std::string pattern;
    QV::CSearchResults* results = nullptr;  // owned between FindFirst and FindClose
    std::size_t next = 0;
    std::string current;  // the name last returned
};
// 0, or 12 when there is no content source.
int qv_Content_FindFirst(qvContentFind* search);
// The file-name part of the next result of the wanted kind, or null at the end.
const char* qv_Content_FindNext(qvContentFind* search, bool wantFiles, bool wantFolders);
void qv_Content_FindClose(qvContentFind* search);
