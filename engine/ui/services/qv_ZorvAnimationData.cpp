/*
 * Reads menu animation files into objects and shares them through one store, which gives each
 * loaded file an id and a reference count. Load fetches the bytes and Parse turns them into
 * strings, named parts, curves and a compiled program. Require and its releasing counterpart walk
 * a file's string table, so that the images and files it names are taken and given back along with
 * it. Transitions reach a curve through the store by file id and curve id, and scripts reach the
 * two walks through the store's script object. The store must have been acquired before any of
 * this finds a file.
 */
#include "engine/ui/services/qv_ZorvAnimationData.h"

#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/ui/services/qv_CountedService.h"
#include "engine/ui/services/qv_ZorvGFXInterface.h"

#include <cctype>
#include <cstring>
#include <set>
#include <strings.h>

namespace {

constexpr std::uint8_t kQvNamedPartsMark = 1;
constexpr std::uint8_t kQvShortCurvesMark = 0x99;
constexpr std::uint8_t kQvLongCurvesMark = 0xA0;
constexpr const char* kQvDefaultSection = "default";

bool NamesImage(const std::string& text) {
    // Matches anywhere in the text, but only in all lower or all upper case; "A.Img" is not taken
    // for an image.
    return text.find(".img") != std::string::npos || text.find(".IMG") != std::string::npos;
}

// A text of L bytes that carries its own terminating zero, kept without it.
std::string TextOf(const std::uint8_t* bytes, std::size_t length) {
    // A text without a zero is taken whole; otherwise everything from the first zero on is
    // dropped.
    std::size_t used = 0;
    while (used < length && bytes[used] != 0) ++used;
    return std::string(reinterpret_cast<const char*>(bytes), used);
}

}  // namespace

// ---- The file ---------------------------------------------------------------------------------------------

bool CZorvAnimationData::Parse(std::uint16_t id, const std::uint8_t* bytes, std::size_t length, const char* name) {
    const std::string shown = name ? name : "";
    const auto refuse = [&shown](const char* what) {
        qv_Log("animation data %s: %s", shown.c_str(), what);
        return false;
    };
    if (!bytes) return refuse("no data");
    QV::ByteCursor cursor(bytes, length);
    // Filled in place of *this and moved over it at the very end, so that each refuse on the way
    // leaves the object untouched.
    CZorvAnimationData parsed;
    parsed.animationId = id;
    parsed.fileName = shown.substr(0, kMaxNameLength);
    std::uint32_t ignored = 0;
    if (!cursor.ReadU32(&parsed.m_version) || !cursor.ReadU32(&ignored)) return refuse("the header runs past the file");
    // An older version is only logged; the parse goes on.
    if (parsed.m_version < kSupportedVersion) qv_Log("The versionNumber of %s is below that which is supported.", shown.c_str());
    const std::uint8_t* after = qv_MenuAnim_ReadStrings(&parsed, cursor.Here(), cursor.Left());
    if (!after) return refuse("the string table runs past the file");
    cursor.Skip(static_cast<std::size_t>(after - cursor.Here()));
    // Strings keep their own terminating zero in the file; the table keeps texts without it.
    for (std::string& text : parsed.strings) text = TextOf(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());

    std::uint8_t mark = 0;
    // The mark is only peeked at: when this block is absent, the byte stays in place for the
    // curves or the program, which follow in that order.
    if (cursor.Left() > 0 && *cursor.Here() == kQvNamedPartsMark) {
        cursor.Skip(1);
        std::uint8_t count = 0;
        if (!cursor.ReadU8(&count)) return refuse("the named parts run past the file");
        for (int i = 0; i < count; ++i) {
            std::uint8_t size = 0;
            std::uint8_t value = 0;
            if (!cursor.ReadU8(&size) || size > cursor.Left()) return refuse("the named parts run past the file");
            std::string part = TextOf(cursor.Here(), size);
            cursor.Skip(size);
            if (!cursor.ReadU8(&value)) return refuse("the named parts run past the file");
            // Copied before the next line moves the text away; in the other order partNames would
            // receive a moved-from string.
            parsed.partNames.push_back(part);
            parsed.m_namedParts.emplace_back(std::move(part), value);
        }
    }
    if (cursor.Left() > 0 && (*cursor.Here() == kQvShortCurvesMark || *cursor.Here() == kQvLongCurvesMark)) {
        cursor.ReadU8(&mark);
        std::uint32_t count = 0;
        if (mark == kQvShortCurvesMark) {
            std::uint8_t small = 0;
            if (!cursor.ReadU8(&small)) return refuse("the curves run past the file");
            count = small;
        } else if (!cursor.ReadU32(&count)) {
            return refuse("the curves run past the file");
        }
        // A count larger than the file can hold ends at the first read that comes up short, which
        // refuses the whole file.
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t curveId = 0;
            if (mark == kQvShortCurvesMark) {
                std::uint8_t small = 0;
                if (!cursor.ReadU8(&small)) return refuse("the curves run past the file");
                curveId = small;
            } else if (!cursor.ReadU32(&curveId)) {
                return refuse("the curves run past the file");
            }
            std::uint8_t points = 0;
            // A point is two 4-byte floats, so 10 points need 80 bytes. Once this check has
            // passed, the ReadF32 calls below cannot run short, and their results go unread.
            if (!cursor.ReadU8(&points) || static_cast<std::size_t>(points) * 8 > cursor.Left())
                return refuse("the curves run past the file");
            Bezier& curve = parsed.m_curves[curveId];
            // An id that comes twice finds the earlier curve here; the reset makes the later one
            // replace it instead of adding to its points.
            curve = Bezier();
            for (int p = 0; p < points; ++p) {
                float x = 0.0f;
                float y = 0.0f;
                cursor.ReadF32(&x);
                cursor.ReadF32(&y);
                curve.AddPoint(x, y);
            }
        }
    }
    if (!qv_MenuAnim_CompileOpcodes(&parsed, cursor.Here(), cursor.Left())) return refuse("the program runs past the file");
    // The count belongs to the store's holders, while parsed carries 0; without saving it, parsing
    // again into a held file would forget them.
    const std::int32_t references = refCount;
    *this = std::move(parsed);
    refCount = references;
    return true;
}

bool CZorvAnimationData::Load(std::uint16_t id, const char* name) {
    if (!name) return false;
    static const char* const kBinary[] = {"BIN", ""};
    static const char* const kAsNamed[] = {""};
    std::string path;
    // The path found keeps its extension: it is the file opened.
    if (!qv_Content_FindFile(kFolder, kBinary, name, path, false, nullptr) &&
        !qv_Content_FindFile(kDataFolder, kAsNamed, name, path, false, nullptr))
        return false;
    qvFileHandle* file = qv_FOpen(path.c_str(), "rb");
    if (!file) return false;
    std::size_t size = 0;
    // An empty file gives no buffer and counts as a failed load. The handle is closed before that
    // is tested, so both outcomes close it.
    void* bytes = qv_FSize(file) == 0 ? nullptr : qv_File_ReadWhole(file, &size, false);
    qv_FClose(file);
    if (!bytes) return false;
    const bool parsed = Parse(id, static_cast<const std::uint8_t*>(bytes), size, name);
    // Freed whether or not the parse succeeded, so nothing Parse keeps may point into this buffer.
    qv_Mem_Free(bytes);
    return parsed;
}

const char* CZorvAnimationData::GetString(std::uint32_t index) const {
    return index < strings.size() ? strings[index].c_str() : nullptr;
}

Bezier* CZorvAnimationData::GetCurve(std::uint32_t id) {
    const auto found = m_curves.find(id);
    // The pointer leads into the map and holds until the file is parsed again or destroyed.
    return found == m_curves.end() ? nullptr : &found->second;
}

void CZorvAnimationData::PrintToScript(QV::CLuaStack& stack) const {
    const auto print = [&stack] {
        stack.callGlobal("print");
        stack.clear();
    };
    stack.push_qvText("file : ");
    stack.push_qvText(fileName.c_str());
    print();
    if (!strings.empty()) {
        stack.push_qvText("strings : ");
        print();
        for (std::size_t i = 0; i < strings.size(); ++i) {
            // The reference number is the index with bit 7 set: string 3 prints as 131.
            stack.push_qvU32(static_cast<std::uint32_t>(i) | 0x80u);
            stack.push_qvText(strings[i].c_str());
            print();
        }
    }
    if (!partNames.empty()) {
        stack.push_qvText("named parts : ");
        print();
        for (std::size_t i = 0; i < partNames.size(); ++i) {
            stack.push_qvU32(static_cast<std::uint32_t>(i));
            stack.push_qvText(partNames[i].c_str());
            print();
        }
    }
}

// ---- The store ----------------------------------------------------------------------------------------------

namespace {

struct AnimDataStore {
    std::int32_t nextId = 0;
    // Owns the files; pointers handed out by the functions below are borrowed and end with the
    // entry.
    std::map<std::int32_t, std::unique_ptr<CZorvAnimationData>> files;
    CZorvMIPDataManager script;
};
using AnimDataStoreService = QV::CountedService<AnimDataStore>;

enum class Walk { kRequire, kRelease };

// The images and files a file's string table names, taken or given back; visited names are walked once.
void WalkDependencies(CZorvAnimationData& data, Walk walk, std::set<std::string>& visited);

std::string WalkKey(const char* name) {
    std::string key = name ? name : "";
    // Folding the case agrees with the compare in qv_ZorvAnimData_FindByName, so "menu" and "MENU"
    // count as one visit.
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

// A file already on the walk is neither taken nor given back again: files that name each other count once.
CZorvAnimationData* RequireNamed(const char* name, std::set<std::string>& visited) {
    if (!visited.insert(WalkKey(name)).second) return qv_ZorvAnimData_FindByName(name);
    CZorvAnimationData* data = qv_ZorvAnimData_AcquireFile(name);
    // Runs for a file that was already loaded too, so the dependencies gain a reference with each
    // call: if A names B, two calls from nothing leave both at 2, and two releases bring both back
    // to 0.
    if (data) WalkDependencies(*data, Walk::kRequire, visited);
    return data;
}

void ReleaseNamed(const char* name, std::set<std::string>& visited) {
    if (!visited.insert(WalkKey(name)).second) return;
    CZorvAnimationData* data = qv_ZorvAnimData_FindByName(name);
    if (!data) return;
    // The dependencies go first, because the release below may destroy data and with it the
    // strings the walk reads.
    WalkDependencies(*data, Walk::kRelease, visited);
    qv_ZorvAnimData_ReleaseFile(data);
}

void WalkDependencies(CZorvAnimationData& data, Walk walk, std::set<std::string>& visited) {
    // Copies: a file released on the walk may go before the walk ends.
    const std::vector<std::string> names = data.strings;
    // Texts before this index are not tried as files, though images are handled at any index: with
    // 3 sections, files are tried from index 2 on.
    const std::size_t firstFile = data.sections.empty() ? 0 : data.sections.size() - 1;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string& text = names[i];
        if (text == kQvDefaultSection) continue;
        if (NamesImage(text)) {
            if (walk == Walk::kRequire) CZorvGFXInterface::AcquireImageOrImages(text.c_str());
            else CZorvGFXInterface::ReleaseImages(text.c_str());
        } else if (i >= firstFile) {
            // A text that names no file just fails to load; the null answer is ignored and the
            // walk goes on.
            if (walk == Walk::kRequire) RequireNamed(text.c_str(), visited);
            else ReleaseNamed(text.c_str(), visited);
        }
    }
}

}  // namespace

void qv_ZorvAnimData_Acquire() { AnimDataStoreService::Acquire(); }
void qv_ZorvAnimData_Release() { AnimDataStoreService::Release(); }

CZorvMIPDataManager* qv_ZorvAnimData_GetScript() {
    AnimDataStore* store = AnimDataStoreService::Get();
    return store ? &store->script : nullptr;
}

void qv_ZorvAnimData_Clear() {
    // Reference counts are not consulted, so pointers handed out earlier end here whoever still
    // holds them.
    if (AnimDataStore* store = AnimDataStoreService::Get()) store->files.clear();
}

CZorvAnimationData* qv_ZorvAnimData_FindById(std::uint32_t id) {
    AnimDataStore* store = AnimDataStoreService::Get();
    if (!store) return nullptr;
    const auto found = store->files.find(static_cast<std::int32_t>(id & 0xFFFFu));
    return found == store->files.end() ? nullptr : found->second.get();
}

CZorvAnimationData* qv_ZorvAnimData_FindByName(const char* name) {
    AnimDataStore* store = AnimDataStoreService::Get();
    if (!store || !name) return nullptr;
    for (const auto& [id, data] : store->files)
        if (strcasecmp(data->GetName().c_str(), name) == 0) return data.get();
    return nullptr;
}

CZorvAnimationData* qv_ZorvAnimData_AcquireFile(const char* name) {
    AnimDataStore* store = AnimDataStoreService::Get();
    if (!store || !name) return nullptr;
    if (CZorvAnimationData* found = qv_ZorvAnimData_FindByName(name)) {
        ++found->refCount;
        return found;
    }
    const std::int32_t id = store->nextId++;
    auto data = std::make_unique<CZorvAnimationData>();
    if (!data->Load(static_cast<std::uint16_t>(id), name)) {
        // Gives the number back: when the load for id 5 fails, the next file gets 5. This is right
        // only while Load itself starts no other load.
        store->nextId = id;
        return nullptr;
    }
    data->refCount = 1;
    CZorvAnimationData* kept = data.get();
    store->files[id] = std::move(data);
    return kept;
}

void qv_ZorvAnimData_ReleaseFile(CZorvAnimationData* data) {
    AnimDataStore* store = AnimDataStoreService::Get();
    if (!store || !data) return;
    for (auto it = store->files.begin(); it != store->files.end(); ++it) {
        // Compared by address without reading through data, so a pointer the store does not hold
        // changes nothing.
        if (it->second.get() != data) continue;
        // The erase destroys the file and invalidates the iterator, so the loop must be left right
        // after it.
        if (--it->second->refCount <= 0) store->files.erase(it);
        return;
    }
}

CZorvAnimationData* qv_ZorvAnimData_Require(const char* name) {
    // A fresh set for each call: it limits the counting within one walk, not from one call to the
    // next.
    std::set<std::string> visited;
    return RequireNamed(name, visited);
}

void qv_ZorvAnimData_ReleaseWithDependencies(const char* name) {
    std::set<std::string> visited;
    ReleaseNamed(name, visited);
}

IZorvTransition* qv_ZorvAnimData_FindCurve(std::uint32_t kind) {
    // A kind of 0x00030046 splits into file id 3 and curve id 70.
    CZorvAnimationData* data = qv_ZorvAnimData_FindById(kind >> 16);
    return data ? data->GetCurve(kind & 0xFFFFu) : nullptr;
}

// ---- The script face ------------------------------------------------------------------------------------------

int CZorvMIPDataManager::require(IStack& stack) {
    const char* name = nullptr;
    stack.get_qvText(name);
    // The answer is not handed on, so the script is not told when a load fails. A null name loads
    // nothing, since AcquireFile answers null for it.
    qv_ZorvAnimData_Require(name);
    stack.clear();
    return 0;
}

int CZorvMIPDataManager::release(IStack& stack) {
    const char* name = nullptr;
    stack.get_qvText(name);
    // Undoes one require of the same name, so a script must release a file as often as it required
    // it before the count can reach 0.
    qv_ZorvAnimData_ReleaseWithDependencies(name);
    stack.clear();
    return 0;
}

// The names scripts call, with their handlers; the null pair closes the table, so new entries go
// above it.
const QV::LuaClassMethod<CZorvMIPDataManager> CZorvMIPDataManager::kLuaMethods[] = {
    {"require", &CZorvMIPDataManager::require},
    {"release", &CZorvMIPDataManager::release},
    {nullptr, nullptr},
};
