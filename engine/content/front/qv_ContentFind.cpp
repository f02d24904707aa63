// Finding content files: folder keys and extension lists, the indexed and the direct look-up, searches
// and the directory enumeration of the file layer.
#include "engine/content/front/qv_Content.h"

#include "engine/content/context/qv_ContentPath.h"
#include "engine/content/front/qv_ContentFrontState.h"
#include "engine/content/tree/qv_ContentDisk.h"
#include "engine/content/tree/qv_ContentSearchResults.h"
#include "engine/content/tree/qv_ContentSource.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/jobs/qv_RWSpinLock.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <strings.h>
#include <unordered_set>
#include <utility>

namespace {

// These lists hold extensions without their dot and end with "", so a new extension goes before
// the empty string.
const char* const kModelExtensions[] = {"MDL", ""};
const char* const kMaterialExtensions[] = {"MT2", "MTL", ""};
const char* const kImageExtensions[] = {"IMG", "TDX", ""};
const char* const kLightExtensions[] = {"LIGHT", ""};
const char* const kLumpExtensions[] = {"CNT", ""};
const char* const kSoundExtensions[] = {"WAV", "ogg", "mp3enc", "mp3", "FEV", "FSB", "OGG", ""};
const char* const kScriptExtensions[] = {"LOL", "LUA", ""};

// Only a dot after the last backslash counts: "cars\wheel.mdl" becomes "cars\wheel", while
// "cars\v1.2\wheel" stays whole because its dot belongs to a folder. A forward slash does not
// count as a separator here, so callers pass paths written with backslashes.
void StripExtension(std::string& path) {
    const std::size_t slash = path.find_last_of('\\');
    const std::size_t dot = path.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
}

// Removes the first occurrence of text from path, ignoring case.
void RemoveFirstNoCase(std::string& path, const std::string& text) {
    if (text.empty() || path.size() < text.size()) return;
    // The match may lie anywhere in the path, not just at its start: removing "data\" from
    // "c:\Data\cars" leaves "c:\cars". The bound is written as a sum because a subtraction of
    // unsigned sizes would wrap when the path is the shorter one.
    for (std::size_t at = 0; at + text.size() <= path.size(); ++at) {
        if (strncasecmp(path.c_str() + at, text.c_str(), text.size()) == 0) {
            path.erase(at, text.size());
            return;
        }
    }
}

// The content path of a finished look-up: normalised, without leading separators.
std::string Finished(const char* path) {
    std::string text = path ? path : "";
    // Normalising comes first, since the loop after it strips backslashes only and has to see the
    // final form of the path.
    qv_ContentPath_Normalise(text);
    while (!text.empty() && text[0] == '\\') text.erase(0, 1);
    return text;
}

// The path a find by key looks up: a name holding ":" (a full path) as it stands when full paths are
// taken, any other built under the key's folder. Watched changes are applied first.
std::string KeyedPath(const char* key, const std::string& name, bool full_paths) {
    // This runs while the caller holds no content lock. Applying changes alters the trees, which
    // needs the exclusive lock, and the lock's rules only promise a shared hold under an exclusive
    // one, not the reverse.
    qv_Content_ApplyWatchChanges();
    std::string path;
    // A name such as "C:\mods\wheel.mdl" skips the folder key altogether when full paths are
    // taken; otherwise it goes through the path builder like any other name.
    if (full_paths && name.find(':') != std::string::npos) {
        path = name;
    } else {
        qv_Content_BuildPath(key, name.c_str(), path);
    }
    return path;
}

// A find by key: the path it looks up, made before the content lock is taken; the lock, held for
// reading while the find lives; the source (null while content has none).
struct KeyedFind {
    KeyedFind(const char* key, const std::string& name, bool full_paths)
        : path(KeyedPath(key, name, full_paths)), guard(qv_Content_GetLock()), source(qv_Content_GetSource()) {}

    // The order of these three members matters, because C++ initialises them as declared: the path
    // is built with no lock held, then the shared lock is taken, then the source is read under it.
    // With the guard declared first, pending folder changes would be applied under this thread's
    // own shared lock.
    std::string path;
    qvRWSpinLockReadGuard guard;
    // Good only while this object lives, since the guard beside it is what keeps the source in
    // place.
    QV::ContentSource* source;
};

}  // namespace

std::uint32_t qv_Content_GetNonIndexedFindCount() {
    // Relaxed order is enough for a plain tally that orders no other data.
    return qv_Content_FrontState().nonIndexedFinds.load(std::memory_order_relaxed);
}

// The check works on the text alone and never touches the content trees. "a\..\b" folds to "b" and
// passes; "a\..\..\b" folds to "..\b" and is refused. A name that merely starts with two dots,
// such as "..x", passes, because the last test wants the backslash too. Null is refused, an empty
// name is accepted.
bool qv_Content_IsConfinedName(const char* name) {
    if (!name) return false;
    if (std::strchr(name, ':')) return false;
    if (name[0] == '\\' || name[0] == '/') return false;
    std::string text = name;
    qv_ContentPath_Normalise(text);
    // A ".." left at the front after folding climbs above where the name starts.
    return !(text == ".." || text.compare(0, 3, "..\\") == 0);
}

// The result tells whether out is a real hit. Without a source out keeps its old value, but once a
// look-up has run it is overwritten even on a miss. While the content system is off, the name
// comes back unchanged with true, and nothing has been checked to exist.
bool qv_Content_FindFile(const char* key, const char* const* extensions, const std::string& name, std::string& out,
                         bool strip, const QV::ContentContext* context) {
    if (!qv_Content_IsEnabled()) {
        out = name;
        return true;
    }
    KeyedFind find(key, name, true);
    if (!find.source) return false;
    QV::ContentFileInfo info;
    bool found = false;
    if (find.source->IsIndexed()) {
        // The index is asked without the source's root path, so a full path that runs through the
        // root can still match an entry. The direct search below gets the path whole.
        RemoveFirstNoCase(find.path, find.source->GetRootPath());
        found = find.source->FindPathWithExtensions(find.path.c_str(), &info, extensions, context) != nullptr;
    } else {
        qv_DebugPrintf("CONTENT:: WARNING!!!!!!!!!!!!! Non-indexed find");
        qv_Content_FrontState().nonIndexedFinds.fetch_add(1, std::memory_order_relaxed);
        found = find.source->DirectFind(find.path.c_str(), &info, extensions, context, nullptr);
    }
    std::string result = info.name.CStr();
    // The extension goes only on a hit, and before the final clean-up of the path.
    if (found && strip) StripExtension(result);
    out = Finished(result.c_str());
    return found;
}

bool qv_Content_FindFileConfined(const char* key, const char* const* extensions, const std::string& name,
                                 std::string& out, bool strip, const QV::ContentContext* context) {
    // The check stands before the call that tests the enabled flag, so a refused name is refused
    // even while the content system is off and names are otherwise handed straight back. Clearing
    // out keeps a caller from using an older path by mistake.
    if (!qv_Content_IsConfinedName(name.c_str())) {
        out.clear();
        return false;
    }
    return qv_Content_FindFile(key, extensions, name, out, strip, context);
}

// The one typed look-up that strips the extension: "cars\wheel" found as an MDL file is returned
// without ".MDL". The others keep it, so their callers can tell which of the listed extensions
// matched.
bool qv_Content_FindModel(const std::string& name, std::string& out, const QV::ContentContext* context) {
    return qv_Content_FindFile("#MODEL", kModelExtensions, name, out, true, context);
}
bool qv_Content_FindMaterial(const std::string& name, std::string& out, const QV::ContentContext* context) {
    return qv_Content_FindFile("#MATERIAL", kMaterialExtensions, name, out, false, context);
}
bool qv_Content_FindImage(const std::string& name, std::string& out, const QV::ContentContext* context) {
    return qv_Content_FindFile("#TEXTURE", kImageExtensions, name, out, false, context);
}
bool qv_Content_FindLight(const std::string& name, std::string& out, const QV::ContentContext* context) {
    return qv_Content_FindFile("#LIGHT", kLightExtensions, name, out, false, context);
}
bool qv_Content_FindLump(const std::string& name, std::string& out, const QV::ContentContext* context) {
    return qv_Content_FindFile("#LUMP", kLumpExtensions, name, out, false, context);
}
bool qv_Content_FindSound(const std::string& name, std::string& out) {
    return qv_Content_FindFile("#AUDIO", kSoundExtensions, name, out, false, nullptr);
}
bool qv_Content_FindScript(const std::string& name, std::string& out) {
    // Script names take the confined route; switching this to the plain look-up would let a name
    // with a drive or a leading ".." through.
    return qv_Content_FindFileConfined("#DATA", kScriptExtensions, name, out, false, nullptr);
}
bool qv_Content_FindDataFile(const std::string& name, std::string& out, const char* const* extensions) {
    return qv_Content_FindFile("#DATA", extensions, name, out, false, nullptr);
}

// Unlike the general look-up, this asks the index whatever the index flag says, and sends a name
// holding ":" through the folder key as well. The found flag is written only after a look-up has
// run: with the system off or no source, it keeps the value the caller gave it, so set it
// beforehand.
const QV::ContentNode* qv_Content_FindTexture(const std::string& name, std::string& out, bool* found,
                                              const QV::ContentContext* context) {
    if (!qv_Content_IsEnabled()) {
        out = name;
        return nullptr;
    }
    KeyedFind find("#TEXTURE", name, false);
    if (!find.source) return nullptr;
    QV::ContentFileInfo info;
    const QV::ContentNode* node = find.source->FindPathWithExtensions(find.path.c_str(), &info, kImageExtensions, context);
    out = info.name.CStr();
    if (found) *found = node != nullptr;
    return node;
}

// The enabled and index flags play no part here. On failure out is left as it was.
bool qv_Content_GetRealPath(const char* key, const char* const* extensions, const std::string& name, std::string& out) {
    KeyedFind find(key, name, true);
    if (!find.source) return false;
    QV::ContentFileInfo info;
    if (!find.source->FindPathWithExtensions(find.path.c_str(), &info, extensions, nullptr)) return false;
    // The record carries two paths: name is the content path the other look-ups return, altPath
    // the one wanted here.
    out = info.altPath.CStr();
    return true;
}

const QV::ContentNode* qv_Content_FindIndexEntry(const char* path, const char* const* extensions,
                                                 const QV::ContentContext* context) {
    if (!path) return nullptr;
    qv_Content_ApplyWatchChanges();
    qvRWSpinLockReadGuard guard(qv_Content_GetLock());
    QV::ContentSource* source = qv_Content_GetSource();
    // No record is filled, as the caller wants just the node. The path is passed on as it stands,
    // whereas the entry look-up below normalises it first.
    return source ? source->FindPathWithExtensions(path, nullptr, extensions, context) : nullptr;
}

bool qv_Content_FindEntry(const char* path, QV::ContentFileInfo* record, const QV::ContentContext* context) {
    if (!path) return false;
    qv_Content_ApplyWatchChanges();
    std::string normalised = path;
    qv_ContentPath_Normalise(normalised);
    qvRWSpinLockReadGuard guard(qv_Content_GetLock());
    QV::ContentSource* source = qv_Content_GetSource();
    if (!source) return false;
    QV::ContentFileInfo info;
    bool found = false;
    if (source->IsIndexed()) {
        const QV::ContentNode* node = source->FindPath(normalised.c_str(), &info, context);
        found = node != nullptr;
        // A node with several sources stands for a group, so the record is pointed at the first
        // alternative's node instead of the group node.
        if (node && node->IsMultiSource() && node->alternatives) info.source = node->alternatives->node;
    } else {
        found = source->DirectFind(normalised.c_str(), &info, nullptr, context, nullptr);
    }
    // Once a source exists the record is written on a miss too, so test the return value before
    // reading it.
    if (record) *record = info;
    return found;
}

void qv_Content_FileInfo(const char* path) {
    QV::ContentFileInfo discarded;
    qv_Content_FindEntry(path, &discarded, nullptr);
}

const QV::ContentNode* qv_Content_FindNode(const char* path, const QV::ContentContext* context) {
    if (!path) return nullptr;
    qv_Content_ApplyWatchChanges();
    qvRWSpinLockReadGuard guard(qv_Content_GetLock());
    QV::ContentSource* source = qv_Content_GetSource();
    if (!source) return nullptr;
    // The key is worked out once and serves every tree visited.
    const std::uint32_t key = QV::qv_ContentPathKey(path);
    const QV::ContentNode* found = nullptr;
    source->GetTrees().Visit(context, [&](QV::CINodeTree& tree) {
        const QV::ContentNode* node = tree.FindByKey(key, path, true, 0);
        // A removed node counts as absent, so an entry hidden in one tree does not keep the search
        // from finding a live one in another. Returning true from the callback ends the visit at
        // the first live node.
        if (node && !node->IsRemoved()) found = node;
        return found != nullptr;
    });
    return found;
}

bool qv_Content_Exists(const char* path, const QV::ContentContext* context) { return qv_Content_FindNode(path, context) != nullptr; }

void qv_Content_HideFolder(const char* path, const QV::ContentContext* context) {
    const QV::ContentNode* node = qv_Content_FindNode(path, context);
    if (!node || !node->IsFolder()) return;
    // The look-up above has already released its shared lock, so the exclusive lock is not
    // requested under it. The source is fetched again because it may have gone between the two
    // locks.
    qvRWSpinLockWriteGuard guard(qv_Content_GetLock());
    QV::ContentSource* source = qv_Content_GetSource();
    if (!source) return;
    source->GetTrees().Visit(context, [&](QV::CINodeTree& tree) {
        tree.Remove(path);
        // Returning false keeps the visit going, so the folder is removed from each tree the
        // context reaches, not just the one where it was found.
        return false;
    });
}

void qv_Content_Search(const char* folder, const char* pattern, bool recurse, QV::CSearchResults& results,
                       const QV::ContentContext* context) {
    qv_Content_ApplyWatchChanges();
    std::string normalised = folder ? folder : "";
    qv_ContentPath_Normalise(normalised);
    // "<root>" and a null folder both end up as the empty path and so search the same place.
    if (normalised == "<root>") normalised.clear();
    qvRWSpinLockReadGuard guard(qv_Content_GetLock());
    QV::ContentSource* source = qv_Content_GetSource();
    if (!source) return;
    source->Search(normalised.c_str(), pattern, recurse, results, context);
}

void qv_Content_SearchAndPrint(const char* folder, const char* pattern, bool recurse, const QV::ContentContext* context) {
    QV::CSearchResults results;
    qv_Content_Search(folder, pattern, recurse, results, context);
    // Printing happens after the search has given its lock back.
    results.PrintToDebugger();
}

void qv_Content_SearchQuiet(const char* folder, const char* pattern, bool recurse, const QV::ContentContext* context) {
    QV::CSearchResults results;
    qv_Content_Search(folder, pattern, recurse, results, context);
}

void qv_Content_ListFiles(const char* path, const char* const* patterns, std::vector<std::string>& names,
                          const QV::ContentContext* context) {
    if (!patterns) return;
    // A search starts its result list afresh, so each pattern has its own; a name two patterns match is
    // listed once.
    std::unordered_set<std::string> listed;
    // The pointer is tested before its first character, so the list may end with null or with "".
    // Each pattern's search takes and releases the content lock by itself, so content may change
    // between two patterns.
    for (const char* const* pattern = patterns; *pattern && **pattern; ++pattern) {
        QV::CSearchResults results;
        qv_Content_Search(path, *pattern, false, results, context);
        for (std::size_t i = 0; i < results.GetCount(); ++i) {
            std::string name = results.GetItem(i).name.CStr();
            // The set takes a copy, which leaves the string whole for the move into names. It
            // covers this call alone: a path that was already in names beforehand can be added
            // again. The comparison heeds case.
            if (listed.insert(name).second) names.push_back(std::move(name));
        }
    }
}

// The same search of everything serves this list and the opened one; the query kind alone tells
// them apart, 1 here and 2 there.
void qv_Content_ListUnopenedFiles(QV::CSearchResults& results) {
    QV::QueryContext query;
    query.SetQueryKind(1);
    qv_Content_Search("<root>", "*.*", true, results, &query);
}

void qv_Content_ListOpenedFiles(QV::CSearchResults& results) {
    QV::QueryContext query;
    query.SetQueryKind(2);
    qv_Content_Search("<root>", "*.*", true, results, &query);
}

void qv_Content_ClearOpenedMarks() {
    qv_Content_ApplyWatchChanges();
    // The marks live in the trees, so clearing them is a change and takes the exclusive lock. The
    // loop runs over the tree list directly, with no context to narrow it.
    qvRWSpinLockWriteGuard guard(qv_Content_GetLock());
    QV::ContentSource* source = qv_Content_GetSource();
    if (!source) return;
    for (QV::CINodeTree* tree : source->GetTrees().GetTrees()) tree->ClearOpenedMarks();
}

void qv_Content_PathToModuleName(std::string& path) {
    // The extension has to go before the backslashes do. "cars\wheel.lua" gives "cars.wheel"; in
    // the other order a name without an extension, "cars\wheel", would first become "cars.wheel"
    // and then lose "wheel" as if it were one.
    StripExtension(path);
    for (char& c : path) {
        if (c == '\\') c = '.';
    }
}

void qv_Content_NormaliseString(std::string& path) { qv_ContentPath_Normalise(path); }

void qv_Content_CollectFolders(const char* folder, std::vector<QV::ContentFileInfo>& results,
                               const QV::ContentContext* context) {
    if (!folder) return;
    qv_Content_ApplyWatchChanges();
    qvRWSpinLockReadGuard guard(qv_Content_GetLock());
    QV::ContentSource* source = qv_Content_GetSource();
    if (!source) return;
    // The sections are passed along so that a folder macro such as "[#DATA]" can be resolved, and
    // they are read under the same lock as the trees. No tree ends the visit, so all those the
    // context reaches may contribute.
    source->GetTrees().Visit(context, [&](QV::CINodeTree& tree) {
        tree.CollectFolders(folder, results, &source->GetSections(), context);
        return false;
    });
}

// Pass an empty vector: nothing here clears it, and its first element is taken as the answer.
bool qv_Content_GetFirstDataFolder(std::vector<QV::ContentFileInfo>& results, std::string& out,
                                   const QV::ContentContext* context) {
    qv_Content_CollectFolders("[#DATA]", results, context);
    if (results.empty()) return false;
    out = results.front().name.CStr();
    return true;
}

bool qv_Content_NextResult(const QV::CSearchResults& results, std::size_t& cursor, std::string& out) {
    if (cursor >= results.GetCount()) return false;
    // The cursor starts at 0 and moves only when a result is copied, so further calls at the end
    // keep returning false.
    out = results.GetItem(cursor++).name.CStr();
    return true;
}

// With a key folder "Data_Core\Content\Models", the name sought is "Models": in
// "data_core\content\models\cars\wheel" the text before it is cut, then the name and its
// backslash, leaving "cars\wheel". The first folder whose last name occurs in the path decides; if
// none does, the path is unchanged.
void qv_Content_MakeRelative(const char* key, std::string& path) {
    std::vector<QV::ContentFileInfo> folders;
    std::string section = std::string("[") + (key ? key : "") + "]";
    qv_Content_CollectFolders(section.c_str(), folders, nullptr);
    for (const QV::ContentFileInfo& folder : folders) {
        const std::string text = folder.name.CStr();
        const std::size_t slash = text.find_last_of("\\/");
        const std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
        // A folder ending in a separator has no last name. Without this test the empty text would
        // match at once and cost the path its first component.
        if (last.empty()) continue;
        for (std::size_t at = 0; at + last.size() <= path.size(); ++at) {
            if (strncasecmp(path.c_str() + at, last.c_str(), last.size()) == 0) {
                path.erase(0, at);
                const std::size_t separator = path.find('\\');
                // When no backslash follows the matched name, the path is the folder itself and
                // becomes empty.
                path.erase(0, separator == std::string::npos ? path.size() : separator + 1);
                return;
            }
        }
    }
}

// ---- Directory enumeration -----------------------------------------------------------------------

int qv_Content_FindFirst(qvContentFind* search) {
    if (!search) return 12;
    qv_Content_ApplyWatchChanges();
    if (!qv_Content_GetSource()) return 12;
    // Frees the results of an earlier enumeration, so one struct can be used again without a close
    // in between. For this the results pointer must be null or hold what an earlier call here put
    // there.
    qv_Content_FindClose(search);
    // The struct owns this object through a plain pointer until the close function takes it back,
    // so each successful start needs a close.
    search->results = std::make_unique<QV::CSearchResults>().release();
    QV::QueryContext keepExtensions;
    // An empty pattern means "*.*", and subfolders are not entered. A search that matches nothing
    // still returns 0; the first request for a name then gives null.
    qv_Content_Search(search->folder.c_str(), search->pattern.empty() ? "*.*" : search->pattern.c_str(), false,
                      *search->results, &keepExtensions);
    search->next = 0;
    return 0;
}

const char* qv_Content_FindNext(qvContentFind* search, bool wantFiles, bool wantFolders) {
    if (!search || !search->results) return nullptr;
    while (search->next < search->results->GetCount()) {
        // The position moves past an entry before its kind is tested, so entries skipped now do
        // not return if a later call asks for other kinds.
        const QV::ContentFileInfo& item = search->results->GetItem(search->next++);
        const QV::ContentNode* node = item.source;
        // An entry without a source node counts as neither file nor folder and is passed over.
        const bool isFile = node && (node->kind & (QV::kNodeKind_File | QV::kNodeKind_MultiSource));
        const bool isFolder = node && node->IsFolder();
        if ((isFile && wantFiles) || (isFolder && wantFolders)) {
            const std::string path = item.name.CStr();
            const std::size_t slash = path.find_last_of("\\/");
            // The name is kept in the struct because the returned pointer must outlive this call.
            // It holds until the next name is returned or the struct goes away, so copy it to keep
            // it longer.
            search->current = slash == std::string::npos ? path : path.substr(slash + 1);
            return search->current.c_str();
        }
    }
    return nullptr;
}

void qv_Content_FindClose(qvContentFind* search) {
    if (!search) return;
    // Takes ownership back and deletes the results on return. With the pointer then set to null,
    // closing twice, or closing a search that never started, does nothing.
    std::unique_ptr<QV::CSearchResults> owned(search->results);
    search->results = nullptr;
    search->next = 0;
}
