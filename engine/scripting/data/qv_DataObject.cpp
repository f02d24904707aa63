/*
 * Keeps a tree of typed values reached by dotted paths, and carries it between trees, Lua tables
 * and a hash. A node owns its children in two containers: m_named, a set ordered by name without
 * regard to ASCII case, and m_listed, a vector indexed by number whose slots may be empty.
 * Children point back through m_parent, and that pointer must be cleared before an owner deletes a
 * child, because the destructor otherwise takes the node out of its parent. Path steps end in
 * FindNamed or ElementStep, which make missing nodes on request. Lua tables come in through
 * QvDataFromLua and go out through PushLuaTable.
 */
#include "engine/scripting/data/qv_DataObject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "engine/scripting/stack/qv_LuaNumber.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_XXHash.h"
#include "engine/system/text/qv_UTF8.h"

namespace QV {

namespace {

// Folds only A to Z, so the bytes of non-ASCII UTF-8 text are compared as they are. When one text
// begins the other, the shorter sorts first: "HP" against "hp2" matches for two bytes, then gives
// -1.
int qvDataCompareNoCase(std::string_view a, std::string_view b) {
    const std::size_t count = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < count; ++i) {
        // Unsigned, so that bytes from 0x80 up sort after ASCII whether or not plain char is
        // signed on the platform.
        unsigned char ca = static_cast<unsigned char>(a[i]);
        unsigned char cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + 32);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The longest result, "[4294967295]", takes 12 characters and a terminator, so 16 bytes are
// enough.
std::string qvDataElementName(std::uint32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "[%u]", n);
    return text;
}

// Builds the form that FindPath splits again: "a" and "[2]" give "a.[2]". An empty prefix adds no
// dot, since a leading dot would read as a step with an empty name.
std::string qvDataJoin(const std::string& prefix, const std::string& name) {
    if (prefix.empty()) return name;
    std::string path;
    path.reserve(prefix.size() + 1 + name.size());
    path.append(prefix).append(1, '.').append(name);
    return path;
}

// How deep a Lua table may nest when it is read into a tree (a cycle would nest without end).
constexpr int kQvDataMaxLuaDepth = 100;
// The most values one read of a Lua table puts into a tree. A table that several fields share is read
// again for each, so a few hundred bytes of text can describe more nodes than any machine holds (thirty
// levels each holding the one below twice make 2^30); a real data file or profile has a few thousand.
constexpr std::size_t kQvDataMaxLuaEntries = std::size_t{1} << 18;

}  // namespace

// The name is the sort key of m_named, so m_name must not change while a node sits in that set.
// The overloads taking a string_view let find() search by text without building a node.
bool CDataObject::NameOrder::operator()(const std::unique_ptr<CDataObject>& a,
                                        const std::unique_ptr<CDataObject>& b) const {
    return qvDataCompareNoCase(a->m_name, b->m_name) < 0;
}
bool CDataObject::NameOrder::operator()(const std::unique_ptr<CDataObject>& a, std::string_view b) const {
    return qvDataCompareNoCase(a->m_name, b) < 0;
}
bool CDataObject::NameOrder::operator()(std::string_view a, const std::unique_ptr<CDataObject>& b) const {
    return qvDataCompareNoCase(a, b->m_name) < 0;
}

// ---- Construction --------------------------------------------------------------------------------------

CDataObject::CDataObject() = default;
CDataObject::CDataObject(bool value) : m_type(kBool), m_flag(value) {}
CDataObject::CDataObject(int value) : m_type(kInt), m_integer(value) {}
// The type is set before the value is tried, so a number that SetDouble refuses still leaves a
// kDouble node, with m_number as it was initialized.
CDataObject::CDataObject(double value) : m_type(kDouble) { SetDouble(value); }
CDataObject::CDataObject(const char* text) : m_type(kString), m_text(text ? text : "") {}
CDataObject::CDataObject(const std::string& text) : m_type(kString), m_text(text) {}
CDataObject::CDataObject(const std::u16string& text) : m_type(kString), m_text(qv_WStringToUTF8(text)) {}
CDataObject::CDataObject(const char16_t* text)
    : m_type(kString), m_text(qv_WStringToUTF8(std::u16string(text ? text : u""))) {}

// Assign touches neither m_name nor m_parent, so a copy takes over the value and the descendants
// but not the name or the place in a tree.
CDataObject::CDataObject(const CDataObject& other) { Assign(other); }

CDataObject& CDataObject::operator=(const CDataObject& other) {
    if (&other != this) Assign(other);
    return *this;
}

// Detach returns an owning pointer to this very object. It is released, not dropped, because
// dropping it would delete a node whose destructor is already running.
CDataObject::~CDataObject() {
    // Deleted directly while still a child: leave the parent first, so it holds no dangling entry.
    if (m_parent) Detach().release();
    ClearChildren();
}

// Hands the direct children to the caller and leaves both containers empty. Clearing m_parent
// first keeps a child's destructor from reaching back into this node later.
void CDataObject::TakeChildren(std::vector<std::unique_ptr<CDataObject>>& into) {
    while (!m_named.empty()) {
        // The elements of a std::set are const, so a unique_ptr cannot be moved out in place;
        // extract() gives a handle whose value can be moved.
        std::unique_ptr<CDataObject> child = std::move(m_named.extract(m_named.begin()).value());
        child->m_parent = nullptr;
        into.push_back(std::move(child));
    }
    while (!m_listed.empty()) {  // last to first
        if (m_listed.back()) {
            m_listed.back()->m_parent = nullptr;
            into.push_back(std::move(m_listed.back()));
        }
        m_listed.pop_back();
    }
}

void CDataObject::ClearChildren() {
    if (m_named.empty() && m_listed.empty()) return;
    // Trees made through paths may be far deeper than the machine stack allows one frame a level: the
    // descendants are taken apart here, each node emptied before it is deleted.
    std::vector<std::unique_ptr<CDataObject>> pending;
    TakeChildren(pending);
    while (!pending.empty()) {
        std::unique_ptr<CDataObject> node = std::move(pending.back());
        pending.pop_back();
        // The node's own children join the list before the node goes out of scope, so its
        // destructor finds no parent and no children and goes no deeper. The list grows with the
        // width of the tree, the call stack does not.
        node->TakeChildren(pending);
    }
}

// Takes the type and all value fields, whichever one is in use. Name, parent and children stay as
// they are, so callers deal with those themselves.
void CDataObject::SetValueFrom(const CDataObject& other) {
    m_type = other.m_type;
    m_text = other.m_text;
    m_flag = other.m_flag;
    m_integer = other.m_integer;
    m_number = other.m_number;
}

// Replaces the value and all children with a deep copy of other, while this node keeps its name
// and its parent. The copy constructor calls back here, and that is how each child brings its own
// subtree along.
void CDataObject::Assign(const CDataObject& other) {
    if (&other == this) return;
    // Copy first: other may be a descendant of this node.
    CDataObject copy;
    copy.SetValueFrom(other);
    for (const auto& child : other.m_named) {
        auto made = std::make_unique<CDataObject>(*child);
        // The copied child must have its name before it is inserted, since the set sorts by it.
        made->m_name = child->m_name;
        made->m_parent = &copy;
        copy.m_named.insert(std::move(made));
    }
    // Sized in full first, so that empty slots stay empty and each element keeps its number.
    copy.m_listed.resize(other.m_listed.size());
    for (std::size_t i = 0; i < other.m_listed.size(); ++i) {
        if (!other.m_listed[i]) continue;
        auto made = std::make_unique<CDataObject>(*other.m_listed[i]);
        made->m_name = other.m_listed[i]->m_name;
        made->m_parent = &copy;
        copy.m_listed[i] = std::move(made);
    }
    // This may delete other when it lies below this node, so from here on only the finished copy
    // is read.
    ClearChildren();
    SetValueFrom(copy);
    m_named.swap(copy.m_named);
    m_listed.swap(copy.m_listed);
    // The swapped-in children still point at the local copy, which is gone once this method
    // returns.
    for (const auto& child : m_named) child->m_parent = this;
    for (const auto& child : m_listed) {
        if (child) child->m_parent = this;
    }
}

// ---- Paths -------------------------------------------------------------------------------------------

CDataObject* CDataObject::FindPath(const char* path, bool create) {
    if (!path) return nullptr;
    // For "a.[2].b" the walk goes to the named child "a", then to its element 2, then to that
    // element's named child "b".
    CDataObject* node = this;
    std::string_view rest(path);
    for (;;) {
        const std::size_t dot = rest.find('.');
        node = node->WalkStep(rest.substr(0, dot), create);
        // At the last segment dot is npos, so substr took all of the rest. A failed step ends the
        // walk with null, but nodes that earlier steps created stay in the tree.
        if (!node || dot == std::string_view::npos) return node;
        rest.remove_prefix(dot + 1);
    }
}

CDataObject* CDataObject::WalkStep(std::string_view segment, bool create) {
    // A segment that starts with "[" is always taken as an element: "[12]" passes on the digits
    // "12", and "[x]" passes on none, which ElementStep answers with null. It never falls back to
    // a named child.
    if (!segment.empty() && segment.front() == '[') {
        std::size_t end = 1;
        while (end < segment.size() && segment[end] >= '0' && segment[end] <= '9') ++end;
        return ElementStep(segment.substr(1, end - 1), segment, create);
    }
    return FindNamed(segment, create);
}

// Takes the name whole, without looking for dots or brackets, so keys that would read as a path
// can be stored through it. A match that differs only in letter case is returned with the spelling
// it already has.
CDataObject* CDataObject::FindNamed(std::string_view name, bool create) {
    const auto found = m_named.find(name);
    if (found != m_named.end()) return found->get();
    if (!create) return nullptr;
    auto made = std::make_unique<CDataObject>();
    made->m_name.assign(name);
    made->m_parent = this;
    CDataObject* child = made.get();
    m_named.insert(std::move(made));
    MakeTable();
    return child;
}

CDataObject* CDataObject::ElementStep(std::string_view digits, std::string_view, bool create) {
    // Ten digits reach at most 9999999999, which a 64-bit sum holds without overflow.
    if (digits.empty() || digits.size() > 10) return nullptr;
    std::uint64_t n = 0;
    for (char c : digits) n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n < m_listed.size() && m_listed[n]) return m_listed[n].get();
    // The limit also bounds the resize below, so one large number in a path cannot make the list
    // grow without end. Creating [5] in an empty list makes six slots, of which only the last is
    // filled.
    if (!create || n > kMaxElement) return nullptr;
    if (m_listed.size() <= n) m_listed.resize(n + 1);
    auto made = std::make_unique<CDataObject>();
    made->m_name = qvDataElementName(static_cast<std::uint32_t>(n));
    made->m_parent = this;
    m_listed[n] = std::move(made);
    MakeTable();
    return m_listed[n].get();
}

// Both go through the text form, so a number follows the same rules as a path step. The creating
// one still returns null for a number above kMaxElement.
CDataObject* CDataObject::GetChildByIndex(std::uint32_t n) { return WalkStep(qvDataElementName(n), false); }
CDataObject* CDataObject::GetOrCreateChildByIndex(std::uint32_t n) { return WalkStep(qvDataElementName(n), true); }

// Files the node under the name it already carries and takes ownership. Null, or a node that still
// has a parent, is not added.
void CDataObject::AddChild(std::unique_ptr<CDataObject> node) {
    if (!node || node->m_parent) return;
    const auto found = m_named.find(std::string_view(node->m_name));
    if (found != m_named.end()) {
        (*found)->m_parent = nullptr;
        // The child being replaced has had its parent pointer cleared just before; otherwise its
        // destructor would call Detach and search this set in the middle of the erase.
        m_named.erase(found);
    }
    node->m_parent = this;
    m_named.insert(std::move(node));
    MakeTable();
}

// Gives the node back to the caller as its owner, or null when it has no parent. The search goes
// by address through both containers, because a node does not record which one holds it.
std::unique_ptr<CDataObject> CDataObject::Detach() {
    CDataObject* parent = m_parent;
    if (!parent) return nullptr;
    m_parent = nullptr;
    for (auto it = parent->m_named.begin(); it != parent->m_named.end(); ++it) {
        if (it->get() != this) continue;
        auto handle = parent->m_named.extract(it);
        return std::move(handle.value());
    }
    for (std::size_t i = 0; i < parent->m_listed.size(); ++i) {
        if (parent->m_listed[i].get() != this) continue;
        // Ownership moves out before the erase, which would delete the node otherwise. Taking [2]
        // out of [1], [2], [3] closes the gap, so the former [3] answers to [2] afterwards.
        std::unique_ptr<CDataObject> owned = std::move(parent->m_listed[i]);
        parent->m_listed.erase(parent->m_listed.begin() + static_cast<std::ptrdiff_t>(i));
        // The elements after it move down: their names follow their new numbers.
        for (std::size_t j = i; j < parent->m_listed.size(); ++j) {
            if (parent->m_listed[j]) parent->m_listed[j]->m_name = qvDataElementName(static_cast<std::uint32_t>(j));
        }
        return owned;
    }
    return nullptr;
}

// ---- Values -------------------------------------------------------------------------------------------

bool CDataObject::GetBool() const {
    // Text is not parsed: a string node gives false even when it holds "true", and so does a
    // table. GetInt and GetDouble treat both the same way and give zero.
    switch (m_type) {
    case kBool: return m_flag;
    case kInt: return m_integer != 0;
    case kDouble: return m_number != 0.0;
    default: return false;
    }
}

int CDataObject::GetInt() const {
    switch (m_type) {
    case kBool: return m_flag ? 1 : 0;
    case kInt: return m_integer;
    case kDouble: return qv_LuaNumberToS32(m_number);
    default: return 0;
    }
}

double CDataObject::GetDouble() const {
    switch (m_type) {
    case kBool: return m_flag ? 1.0 : 0.0;
    case kInt: return m_integer;
    case kDouble: return m_number;
    default: return 0.0;
    }
}

std::u16string CDataObject::GetWideString() const { return qv_UTF8ToWString(m_text.c_str()); }

void CDataObject::SetText(const char* text) {
    m_text = text ? text : "";
    m_type = kString;
}
void CDataObject::SetString(const std::string& text) {
    m_text = text;
    m_type = kString;
}
void CDataObject::SetBool(bool value) {
    m_flag = value;
    m_type = kBool;
}
void CDataObject::SetInt(int value) {
    m_integer = value;
    m_type = kInt;
}
// A refusal returns false and leaves the earlier value and type in place.
bool CDataObject::SetDouble(double value) {
    if (!std::isfinite(value)) {
        // The tree is saved as Lua text, where no literal reads back as an infinity or a NaN ("inf" is a
        // name, and a NaN never equals itself): such a value would lose the save it sits in.
        qv_Log("ERROR: CDataObject: '%s' refused a value that is not a finite number", m_name.c_str());
        return false;
    }
    m_number = value;
    m_type = kDouble;
    return true;
}

bool CDataObject::GetVector3(const char* path, qvV3* out) {
    // Reading here also writes: a missing path is created, and so are elements 1 to 3 below. This
    // happens even when out is null.
    CDataObject* node = FindPath(path, true);
    if (!out) return true;
    // No node comes back for a null path or for a step that ElementStep refuses.
    if (!node) {
        *out = {};
        return true;
    }
    out->x = static_cast<float>(node->GetOrCreateChildByIndex(1)->GetDouble());
    out->y = static_cast<float>(node->GetOrCreateChildByIndex(2)->GetDouble());
    out->z = static_cast<float>(node->GetOrCreateChildByIndex(3)->GetDouble());
    return true;
}

// ---- Comparison and search ------------------------------------------------------------------------------

namespace {

// Both nodes must already be known to have this type. A table falls to the default, so callers
// compare children before or instead of coming here.
bool qvDataSameValue(CDataObject::Type type, const CDataObject& a, const CDataObject& b) {
    switch (type) {
    case CDataObject::kBool: return a.GetBool() == b.GetBool();
    case CDataObject::kInt: return a.GetInt() == b.GetInt();
    case CDataObject::kDouble: return a.GetDouble() == b.GetDouble();
    case CDataObject::kString: return a.GetString() == b.GetString();
    default: return true;
    }
}

}  // namespace

// Types must match exactly: the int 1 and the double 1.0 are not equal. The names of the two nodes
// themselves are not compared, only those of their children.
bool CDataObject::Equals(const CDataObject& other) const {
    if (m_type != other.m_type) return false;
    if (m_type != kTable) return qvDataSameValue(m_type, *this, other);
    if (m_named.size() != other.m_named.size() || m_listed.size() != other.m_listed.size()) return false;
    // Both sets use the same order, so equal trees line up position by position. The size check
    // above keeps b from running past its end.
    for (auto a = m_named.begin(), b = other.m_named.begin(); a != m_named.end(); ++a, ++b) {
        if (qvDataCompareNoCase((*a)->m_name, (*b)->m_name) != 0 || !(*a)->Equals(**b)) return false;
    }
    for (std::size_t i = 0; i < m_listed.size(); ++i) {
        const CDataObject* a = m_listed[i].get();
        const CDataObject* b = other.m_listed[i].get();
        // An empty slot matches only another empty slot.
        if (!a || !b) {
            if (a != b) return false;
            continue;
        }
        if (!a->Equals(*b)) return false;
    }
    return true;
}

// True when everything in other is also here, at every level: {a=1, b=2} contains {a=1}, but not
// the reverse. Values without children must be equal.
bool CDataObject::Contains(const CDataObject& other) const {
    if (m_type != other.m_type) return false;
    if (m_type != kTable) return qvDataSameValue(m_type, *this, other);
    if (m_named.size() < other.m_named.size() || m_listed.size() < other.m_listed.size()) return false;
    for (const auto& child : other.m_named) {
        const auto found = m_named.find(std::string_view(child->m_name));
        if (found == m_named.end() || !(*found)->Contains(*child)) return false;
    }
    for (std::size_t i = 0; i < other.m_listed.size(); ++i) {
        // An empty slot in other asks for nothing. The size check above guarantees that slot i
        // exists here.
        if (!other.m_listed[i]) continue;
        if (!m_listed[i] || !m_listed[i]->Contains(*other.m_listed[i])) return false;
    }
    return true;
}

// Tries the node itself first, then its named children in name order, then its elements by number,
// each with its whole subtree; the first match ends the search.
const CDataObject* CDataObject::FindEqual(const CDataObject& probe) const {
    if (Equals(probe)) return this;
    for (const auto& child : m_named) {
        if (const CDataObject* found = child->FindEqual(probe)) return found;
    }
    for (const auto& child : m_listed) {
        if (!child) continue;
        if (const CDataObject* found = child->FindEqual(probe)) return found;
    }
    return nullptr;
}

// Adds a copy of the parent for each node equal to probe, so a parent with two matching children
// appears twice. The node where the search starts takes part as well if it has a parent.
void CDataObject::CollectParentsOfMatches(const CDataObject& probe, CDataObject& results) const {
    if (m_parent && Equals(probe)) {
        // Results are numbered from 1, as in a Lua array. An empty list gives 1; filling [1] makes
        // the size 2, which is the next free number. Beyond kMaxElement further matches are
        // dropped.
        const std::uint32_t n = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(results.m_listed.size()));
        if (n <= kMaxElement) {
            CDataObject* slot = results.GetOrCreateChildByIndex(n);
            slot->Assign(*m_parent);
        }
    }
    for (const auto& child : m_named) child->CollectParentsOfMatches(probe, results);
    for (const auto& child : m_listed) {
        if (child) child->CollectParentsOfMatches(probe, results);
    }
}

// ---- Copies between trees --------------------------------------------------------------------------------

void CDataObject::CopyInto(CDataObject& destination, const std::string& prefix) const {
    // Only nodes that are not tables are written, each under its full path; tables are merely
    // walked through. A table without children therefore leaves no trace in the destination.
    auto copy_child = [&](const CDataObject& child, const std::string& path) {
        if (child.m_type == kTable) {
            child.CopyInto(destination, path);
            return;
        }
        if (CDataObject* node = destination.FindPath(path.c_str(), true)) node->SetValueFrom(child);
    };
    for (const auto& child : m_named) copy_child(*child, qvDataJoin(prefix, child->m_name));
    for (std::size_t i = 0; i < m_listed.size(); ++i) {
        if (m_listed[i]) copy_child(*m_listed[i], qvDataJoin(prefix, qvDataElementName(static_cast<std::uint32_t>(i))));
    }
}

// Lays source over this tree: values found in both are replaced, missing ones are added, and those
// that only this tree has remain. Steps go by name and number, not by path, so a name holding a
// dot stays one name.
void CDataObject::MergeFrom(const CDataObject& source) {
    struct Step {
        const CDataObject* from;
        CDataObject* to;
    };
    // A list of its own instead of a frame a level: a tree may be deeper than the machine stack allows.
    std::vector<Step> pending{{&source, this}};
    const auto merge_child = [&pending](const CDataObject& child, CDataObject* target) {
        // There is no target when the element number is above kMaxElement.
        if (!target) return;
        if (child.m_type == kTable) {
            // The pointers stay valid while other steps add nodes: the containers hold
            // unique_ptrs, so a growing list moves the pointers and not the nodes.
            pending.push_back({&child, target});
        } else if (target->m_type == kTable && (!target->m_named.empty() || !target->m_listed.empty())) {
            qv_Log("ERROR: CDataObject: a value for '%s' would replace a table: the table is kept", target->m_name.c_str());
        } else {
            target->SetValueFrom(child);
        }
    };
    while (!pending.empty()) {
        const Step step = pending.back();
        pending.pop_back();
        // Merging a node into itself would change nothing.
        if (step.from == step.to) continue;
        // Done before any child is looked at, so an empty table in the source also turns its
        // target into a table.
        step.to->MakeTable();
        for (const auto& child : step.from->m_named) merge_child(*child, step.to->FindNamed(child->m_name, true));
        for (std::size_t i = 0; i < step.from->m_listed.size(); ++i) {
            if (step.from->m_listed[i]) merge_child(*step.from->m_listed[i], step.to->GetOrCreateChildByIndex(static_cast<std::uint32_t>(i)));
        }
    }
}

// ---- Lua --------------------------------------------------------------------------------------------------

namespace {

// Walks one Lua table depth first and writes what the tree can hold. An object serves a single
// read: the refusal text, the entry count and the list of open tables are shared by all levels of
// the recursion. The index given to Read must be absolute, since keys and values are pushed while
// it is in use.
class QvDataFromLua {
public:
    // max_depth: the most tables one read nests (the outer one counts 1); strict: a deeper table, a cycle
    // or a value past the kQvDataMaxLuaEntries budget refuses the whole read instead of being left out.
    QvDataFromLua(lua_State* L, int max_depth, bool strict) : m_l(L), m_maxDepth(max_depth), m_strict(strict) {}

    // Reads the table at index into node; false when nothing was written.
    bool Read(CDataObject& node, int index) {
        if (!m_refusal.empty()) return false;
        const void* table = lua_topointer(m_l, index);
        if (static_cast<int>(m_path.size()) >= m_maxDepth) {
            if (m_strict) m_refusal = "its tables nest deeper than " + std::to_string(m_maxDepth);
            return false;
        }
        // Only the tables open at this moment are listed, so a table that two fields share passes,
        // while one found inside itself stops here.
        if (std::find(m_path.begin(), m_path.end(), table) != m_path.end()) {
            if (m_strict) m_refusal = "a table holds itself";
            return false;
        }
        m_path.push_back(table);
        bool wrote = false;
        // The named children this table's keys have given values so far: a later key that finds one of
        // them differs from its key only in letter case (lookups ignore case), and replaces its value.
        std::unordered_set<const CDataObject*> named;
        // Each level keeps its key and value on the stack while the next one is read: room for them first
        // (a C function starts with room for 20 values only, and a deep table needs more).
        if (!lua_checkstack(m_l, 3)) {
            m_path.pop_back();
            if (m_strict) m_refusal = "its tables nest deeper than the script stack allows";
            return false;
        }
        lua_pushnil(m_l);
        // The two flags are tested before lua_next, so once a deeper level gives up, each level
        // above ends its own loop too.
        while (m_refusal.empty() && !m_full && lua_next(m_l, index)) {
            // True once any entry was stored. A table whose entries were all left out counts as
            // unread, just like an empty one.
            wrote |= ReadEntry(node, lua_gettop(m_l) - 1, lua_gettop(m_l), named);
            // Drops the value only; lua_next needs the key to find the next entry.
            lua_pop(m_l, 1);
        }
        if (!m_refusal.empty() || m_full) lua_settop(m_l, index);  // the walk stopped with its key on the stack
        m_path.pop_back();
        return wrote;
    }

    // Why a strict read was refused; empty when it was not.
    const std::string& GetRefusal() const { return m_refusal; }

private:
    bool ReadEntry(CDataObject& node, int key, int value, std::unordered_set<const CDataObject*>& named) {
        const int value_kind = lua_type(m_l, value);
        // Functions, userdata and threads have no form in the tree. They are passed over before
        // the count, so they use up none of the budget.
        if (value_kind != LUA_TBOOLEAN && value_kind != LUA_TNUMBER && value_kind != LUA_TSTRING &&
            value_kind != LUA_TTABLE) {
            return false;
        }
        // Counted before the key is checked, so an entry with an unusable key counts as well. The
        // limit is 262144, and entry 262145 is the first one turned away.
        if (++m_entries > kQvDataMaxLuaEntries) {
            if (m_strict) {
                m_refusal = "its tables hold more than " + std::to_string(kQvDataMaxLuaEntries) + " values";
            } else {
                qv_Log("ERROR: CDataObject: a table read holds more than %zu values: the rest was left out", kQvDataMaxLuaEntries);
                m_full = true;
            }
            return false;
        }
        // The tree holds finite numbers only (1/0 and 0/0 evaluate to values no saved text can give back).
        if (value_kind == LUA_TNUMBER && !std::isfinite(lua_tonumber(m_l, value))) {
            // This leaves out the one value even in a strict read; it is no reason to refuse the
            // table.
            qv_Log("ERROR: CDataObject: a value under '%s' that is not a finite number was left out", node.GetName().c_str());
            return false;
        }
        std::string segment;
        if (lua_type(m_l, key) == LUA_TSTRING) {
            std::size_t length = 0;
            // lua_tolstring turns a number into a string in place, which would confuse lua_next if
            // done to a key. It is called only for keys that are strings already.
            const char* name = lua_tolstring(m_l, key, &length);
            segment.assign(name, length);
            if (segment == "_G" || segment == "_M" || segment == "_NAME" || segment == "_PACKAGE") return false;
            // A name holding "." or starting with "[" would read as a path: such keys are kept whole (a
            // named step, never a parse).
        } else if (lua_type(m_l, key) == LUA_TNUMBER) {
            const double n = lua_tonumber(m_l, key);
            // Keys such as -1, 2.5 or a number above kMaxElement have no slot in the list, and
            // their entries are skipped.
            if (!(n >= 0 && n <= CDataObject::kMaxElement) || n != std::floor(n)) return false;
            segment = qvDataElementName(static_cast<std::uint32_t>(n));
        } else {
            return false;
        }
        const bool text_key = lua_type(m_l, key) == LUA_TSTRING;
        // Looked up without creating first, to learn whether this read is about to make the node;
        // only such a node may be removed again below.
        CDataObject* const found = text_key ? node.FindNamed(segment, false) : node.WalkStep(segment, false);
        const bool existed = found != nullptr;
        // With the keys "Hp" and "hp" in one table, the second finds the node of the first. A node
        // that was in the tree before this read is not in the set, so replacing its value is not
        // reported.
        if (found && text_key && named.count(found) != 0 && found->GetName() != segment) {
            qv_Log("ERROR: CDataObject: the keys '%s' and '%s' under '%s' differ only in letter case: one value replaces the other",
                   found->GetName().c_str(), segment.c_str(), node.GetName().c_str());
        }
        CDataObject* child = text_key ? node.FindNamed(segment, true) : node.WalkStep(segment, true);
        if (!child) return false;
        if (text_key) named.insert(child);
        switch (value_kind) {
        case LUA_TBOOLEAN:
            child->SetBool(lua_toboolean(m_l, value) != 0);
            return true;
        case LUA_TNUMBER: {
            const double number = lua_tonumber(m_l, value);
            // Whole numbers that fit 32 bits become ints, so 3.0 is stored as the int 3, while
            // 2147483648 and 0.5 stay doubles.
            if (number >= -2147483648.0 && number <= 2147483647.0 && number == std::trunc(number)) {
                child->SetInt(static_cast<int>(number));
            } else {
                child->SetDouble(number);
            }
            return true;
        }
        case LUA_TSTRING: {
            std::size_t length = 0;
            const char* text = lua_tolstring(m_l, value, &length);
            // Built with the length Lua reports, so text with zero bytes inside is kept whole.
            child->SetString(std::string(text, length));
            return true;
        }
        default:
            if (Read(*child, value)) return true;
            if (!existed) {  // an empty table makes no node
                // Forgotten before it is deleted: a node made later could get the same address and
                // would then pass for this one.
                named.erase(child);
                // The owning pointer that Detach returns is dropped at once, and this deletes the
                // node.
                child->Detach();
            }
            return false;
        }
    }

    lua_State* m_l;
    int m_maxDepth;
    bool m_strict;
    std::string m_refusal;
    std::vector<const void*> m_path;
    std::size_t m_entries = 0;  // values read so far, the kQvDataMaxLuaEntries budget
    bool m_full = false;        // the budget ran out in a read that leaves the rest out
};

// A name written as a Lua field: the text of a named child; elements as integer keys.
void qvDataPushValue(lua_State* L, const CDataObject& node) {
    switch (node.GetType()) {
    case CDataObject::kBool: lua_pushboolean(L, node.GetBool()); break;
    case CDataObject::kInt: lua_pushnumber(L, node.GetInt()); break;
    case CDataObject::kDouble: lua_pushnumber(L, node.GetDouble()); break;
    // Passed with its length, so zero bytes inside the text survive.
    case CDataObject::kString: lua_pushlstring(L, node.GetString().data(), node.GetString().size()); break;
    default: node.PushLuaTable(L); break;
    }
}

}  // namespace

// Reads the table on top of the stack into this node and leaves the stack as it was. Existing
// children without a matching key stay, and without a table on top nothing changes.
void CDataObject::FromLuaTop(lua_State* L) {
    if (lua_gettop(L) == 0 || !lua_istable(L, -1)) return;
    QvDataFromLua reader(L, kQvDataMaxLuaDepth, false);
    reader.Read(*this, lua_gettop(L));
}

bool CDataObject::FromLuaTopLimited(lua_State* L, int max_depth, std::string* refusal) {
    if (lua_gettop(L) == 0 || !lua_istable(L, -1)) {
        if (refusal) *refusal = "it is not a table";
        return false;
    }
    // Read into a separate tree, so a refusal halfway leaves this node untouched.
    CDataObject read;
    QvDataFromLua reader(L, max_depth < 1 ? 1 : max_depth, true);
    reader.Read(read, lua_gettop(L));
    // The refusal text decides, not the result of Read, which is false for an empty table as well;
    // an empty table counts as success.
    if (!reader.GetRefusal().empty()) {
        if (refusal) *refusal = reader.GetRefusal();
        return false;
    }
    MergeFrom(read);
    if (refusal) refusal->clear();
    return true;
}

void CDataObject::FromLuaTable(const CLuaTable& table) {
    lua_State* L = table.GetState();
    if (!L) return;
    table.Push(L);
    FromLuaTop(L);
    lua_pop(L, 1);
}

// Pushes exactly one value in every case, nil when this node is not a table, so callers can rely
// on the stack height.
void CDataObject::PushLuaTable(lua_State* L) const {
    if (m_type != kTable) {
        lua_pushnil(L);
        return;
    }
    // Covers the table, one key and one value at this level. Nested tables come back here through
    // qvDataPushValue and ask for their own room; luaL_checkstack raises a Lua error when there is
    // none.
    luaL_checkstack(L, 4, "data object");
    lua_newtable(L);
    for (const auto& child : m_named) {
        lua_pushlstring(L, child->m_name.data(), child->m_name.size());
        qvDataPushValue(L, *child);
        lua_rawset(L, -3);
    }
    // Starts at 1, where Lua arrays begin; an element [0] is not written.
    for (std::size_t i = 1; i < m_listed.size(); ++i) {
        if (m_listed[i]) {
            qvDataPushValue(L, *m_listed[i]);
        } else {
            // An empty slot is written as false, because nil would leave a hole and make the
            // length of the Lua array unreliable. Reading the table back gives a bool node in that
            // slot.
            lua_pushboolean(L, 0);
        }
        lua_rawseti(L, -2, static_cast<int>(i));
    }
}

void CDataObject::ToLuaTable(CLuaTable& out) const {
    lua_State* L = out.GetState();
    if (!L) return;
    PushLuaTable(L);
    out.StoreTop(L);
}

CLuaStack& CLuaStack::push_CDataObject(const CDataObject& node) {
    node.PushLuaTable(m_L);
    return *this;
}

CLuaStack& CLuaStack::get_CDataObject(CDataObject& node) {
    if (lua_gettop(m_L) == 0) return *this;
    // Takes the value at the bottom of the stack. FromLuaTop reads the top, so the table is pushed
    // there a second time and that extra reference is popped afterwards.
    if (lua_istable(m_L, 1)) {
        lua_pushvalue(m_L, 1);
        node.FromLuaTop(m_L);
        lua_pop(m_L, 1);
    }
    // Reached for a value that is not a table too; node is then left unchanged.
    popFirst();
    return *this;
}

// ---- Hashing --------------------------------------------------------------------------------------------

namespace {

// Feeds the path and the raw value of each node that is not a table into the hash, depth first.
// Named children come in the order of the set, so the order in which they were added has no
// effect.
void qvDataHashNode(const CDataObject& node, const std::string& prefix, const std::set<std::string>& excluded,
                    qv_XXHashStream& hash) {
    const std::string path = qvDataJoin(prefix, node.GetName());
    // Leaves out the node and everything below it: excluding "a.b" also drops "a.b.c". The match
    // is exact, letter case included, unlike lookups in the tree.
    if (excluded.count(path)) return;
    switch (node.GetType()) {
    case CDataObject::kBool: {
        hash.AddString(path);
        const std::uint8_t flag = node.GetBool() ? 1 : 0;
        hash.Add(&flag, 1);
        break;
    }
    case CDataObject::kInt: {
        hash.AddString(path);
        const std::int32_t value = node.GetInt();
        hash.Add(&value, sizeof value);
        break;
    }
    case CDataObject::kDouble: {
        hash.AddString(path);
        const double value = node.GetDouble();
        hash.Add(&value, sizeof value);
        break;
    }
    case CDataObject::kString:
        hash.AddString(path);
        hash.AddString(node.GetString());
        break;
    // A table adds nothing of its own, so an empty one leaves the hash as it was.
    default:
        for (const auto& child : node.GetNamedChildren()) qvDataHashNode(*child, path, excluded, hash);
        for (const auto& child : node.GetListedChildren()) {
            if (child) qvDataHashNode(*child, path, excluded, hash);
        }
        break;
    }
}

}  // namespace

// The path begins with this node's own name when it has one, so entries in excluded must start
// with that name as well. Names are hashed as spelled: trees that Equals accepts can hash
// differently if their names differ in letter case.
std::uint32_t CDataObject::Hash(const std::set<std::string>& excluded, std::uint32_t seed) const {
    qv_XXHashStream hash(seed);
    qvDataHashNode(*this, std::string(), excluded, hash);
    return hash.Finish();
}

}  // namespace QV
