// QV::CDataObject: the engine's tree of typed values, addressed by dotted paths.
//
// Configuration sections, player profiles, options and script data tables are held as nodes: a bool,
// an int, a double, a string or a table. A table has named children (ordered by name without regard to
// letter case; a name occurs once in that order, and lookups ignore case too) and listed children
// (element n is the child named "[n]"; missing elements are null; lists that come from Lua start at 1,
// so element 0 is usually null). A path joins names and element segments with ".":
// "graphics.ped_coarse_cull", "profiles.[2].name".
//
// Element numbers are read as unsigned decimal digits. Reading never grows a list; creating an element
// above kMaxElement is refused (saved data must not be able to make the engine allocate without
// bound), as is an element segment without digits.
//
// Ownership: a node owns its children; deleting a node detaches it from its parent first. Detach makes a
// subtree a root that its holder deletes. A tree belongs to the thread that uses it; Lua conversions run
// under the Lua state's lock.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/scripting/stack/qv_LuaTypes.h"

namespace QV {

class CLuaTable;

class CDataObject {
public:
    enum Type : int { kBool = 0, kInt = 1, kDouble = 2, kString = 3, kTable = 4 };
    // The largest element number a path may create.
    static constexpr std::uint32_t kMaxElement = 1u << 20;

    // A table without name or parent.
    CDataObject();
    explicit CDataObject(bool value);
    explicit CDataObject(int value);
    // A value that is not finite makes a double node of 0 (logged): the tree never holds one.
    explicit CDataObject(double value);
    explicit CDataObject(const char* text);
    explicit CDataObject(const std::string& text);
    // Wide text is stored as UTF-8.
    explicit CDataObject(const std::u16string& text);
    explicit CDataObject(const char16_t* text);
    CDataObject(const CDataObject& other);
    CDataObject& operator=(const CDataObject& other);
    ~CDataObject();

    // Takes the other node's type and values and a deep copy of its children (its name and parent stay).
    void Assign(const CDataObject& other);

    // ---- Paths ---------------------------------------------------------------------------------------
    // The node at the path, or null; with create, missing steps are made (their parents become tables).
    CDataObject* FindPath(const char* path, bool create = false);
    const CDataObject* FindPath(const char* path) const { return const_cast<CDataObject*>(this)->FindPath(path, false); }
    CDataObject* FindChild(const char* path) { return FindPath(path, false); }
    CDataObject* FindOrCreateChild(const char* path) { return FindPath(path, true); }
    CDataObject* GetChildByIndex(std::uint32_t n);
    CDataObject* GetOrCreateChildByIndex(std::uint32_t n);
    // One step of a walk: the segment as a name or an element ("[n]").
    CDataObject* WalkStep(std::string_view segment, bool create);
    // The named child of exactly this name, never read as a path or an element (a name may hold "." or
    // start with "["); with create a missing one is made (an empty table) and this node becomes a table.
    CDataObject* FindNamed(std::string_view name, bool create);
    // Takes the node (which must have no parent) as a named child; a node of the same name (in any case)
    // is replaced.
    void AddChild(std::unique_ptr<CDataObject> node);
    // Leaves the parent; the caller owns the node afterwards (returned for a node that had a parent).
    std::unique_ptr<CDataObject> Detach();

    // ---- Values -------------------------------------------------------------------------------------
    Type GetType() const { return m_type; }
    bool IsTable() const { return m_type == kTable; }
    const std::string& GetName() const { return m_name; }
    CDataObject* GetParent() const { return m_parent; }
    bool GetBool() const;
    int GetInt() const;
    double GetDouble() const;
    const std::string& GetString() const { return m_text; }
    std::u16string GetWideString() const;
    void SetText(const char* text);
    void SetString(const std::string& text);
    void SetBool(bool value);
    void SetInt(int value);
    // An infinity or a NaN is refused (logged; the node keeps its type and value): false.
    bool SetDouble(double value);
    // Elements 1, 2 and 3 of the node at the path (made when missing) as x, y, z; always true.
    bool GetVector3(const char* path, qvV3* out);

    // ---- Children ------------------------------------------------------------------------------------
    struct NameOrder {
        using is_transparent = void;
        bool operator()(const std::unique_ptr<CDataObject>& a, const std::unique_ptr<CDataObject>& b) const;
        bool operator()(const std::unique_ptr<CDataObject>& a, std::string_view b) const;
        bool operator()(std::string_view a, const std::unique_ptr<CDataObject>& b) const;
    };
    using NamedChildren = std::set<std::unique_ptr<CDataObject>, NameOrder>;
    const NamedChildren& GetNamedChildren() const { return m_named; }
    const std::vector<std::unique_ptr<CDataObject>>& GetListedChildren() const { return m_listed; }

    // ---- Comparison and search ------------------------------------------------------------------------
    bool Equals(const CDataObject& other) const;
    // This node holds at least what other holds, with equal values.
    bool Contains(const CDataObject& other) const;
    // Depth first (this node, named children, listed children): the first node equal to the probe.
    const CDataObject* FindEqual(const CDataObject& probe) const;
    // Appends a deep copy of the parent of every node equal to the probe to results' list.
    void CollectParentsOfMatches(const CDataObject& probe, CDataObject& results) const;

    // ---- Copies between trees ---------------------------------------------------------------------------
    // Gives the node at prefix.<child> of the destination (made when missing) every child's value.
    void CopyInto(CDataObject& destination, const std::string& prefix) const;
    void CopyIntoRoot(CDataObject& destination) const { CopyInto(destination, std::string()); }
    // Stores every child of source at the same place under this node, named children by their exact
    // names (a name holding "." is one step, unlike CopyInto's paths), then the listed ones; missing
    // nodes are made, values copied, tables merged child by child, what source does not hold kept. A
    // value never replaces a table that has children (objects over the tree may point into it): that is
    // logged and the table kept.
    void MergeFrom(const CDataObject& source);

    // ---- Lua and hashing ------------------------------------------------------------------------------
    // Adds the contents of the Lua table on the top of L (not removed) under this node: string keys by
    // name (the module bookkeeping keys "_G", "_M", "_NAME" and "_PACKAGE" skipped), number keys as
    // elements; booleans, numbers (int when integral and within 32 bits, else double), strings and
    // non-empty tables; other values, and numbers that are not finite, are skipped (the latter logged).
    // Two keys of one table that differ only in letter case reach one node: logged. A table that several
    // fields share is read for each; one read adds at most 262,144 values (logged when more were
    // left out), so a short text whose tables share each other level after level cannot fill the memory.
    void FromLuaTop(lua_State* L);
    // The same, all or nothing, for tables that must arrive whole (a profile's text, a script's table
    // stored in a profile): a table that nests more than max_depth tables (the outer one counts 1), that
    // holds itself or that holds more values than one read adds is refused with its reason in *refusal,
    // and this node is left untouched.
    bool FromLuaTopLimited(lua_State* L, int max_depth, std::string* refusal);
    void FromLuaTable(const CLuaTable& table);
    // Pushes a new Lua table made of this table node (named children as fields, elements from 1 on,
    // a null element as false); nil for a node that is not a table.
    void PushLuaTable(lua_State* L) const;
    // The same conversion into a handle: out refers to the new table (to nothing for a node that is
    // not a table).
    void ToLuaTable(CLuaTable& out) const;
    // xxHash32 of the tree: every value fed as its path then its bytes; nodes whose path is excluded are
    // skipped with their subtrees.
    std::uint32_t Hash(const std::set<std::string>& excluded, std::uint32_t seed = 0) const;

    // ---- Text forms ------------------------------------------------------------------------------------
    // The Lua table form of the children (this node itself is not written): named children in name order,
    // each on a line of its own as "name = value", then the listed ones in order on one line without keys
    // (a missing element leaves no gap); ", " between items, two blanks of indent a level, a line end
    // after the last item of a level. Strings and names that are no Lua identifiers are written as Lua
    // literals that read back as the same bytes, so saved text always loads as data; doubles as the
    // shortest text that reads back as the same number.
    std::string ToString() const;
    // The typed form of the children: a key ("[name]", or the element's own "[n]"), then "[B][1]" /
    // "[B][0]", "[I][<decimal>]", "[D][<number>]", "[S:<length>][<characters>]" or "{" its children "}".
    // Both text forms walk the tree with a list of their own, so a tree of any depth can be written.
    std::string WriteTyped() const;
    // Fills this node from typed text (keys with dots are paths). The text may come from a peer: lengths
    // never reach past the input; no node is made deeper than kMaxTypedDepth below this one, whether the
    // levels come from braces or from the steps of a dotted key (the read stops at the first key or brace
    // that would go deeper); an unmatched "}" is ignored, an unknown type letter is skipped, and a
    // truncated text keeps the nodes read so far.
    void ReadTyped(std::istream& in);
    static constexpr int kMaxTypedDepth = 100;

private:
    CDataObject* ElementStep(std::string_view digits, std::string_view segment, bool create);
    // Deletes every descendant, without a stack frame per level.
    void ClearChildren();
    // Moves the children (detached) to the end of into.
    void TakeChildren(std::vector<std::unique_ptr<CDataObject>>& into);
    void MakeTable() { m_type = kTable; }
    void SetValueFrom(const CDataObject& other);
    bool FromLuaValue(lua_State* L, int index);

    std::string m_name;
    CDataObject* m_parent = nullptr;
    Type m_type = kTable;
    std::string m_text;
    bool m_flag = false;
    std::int32_t m_integer = 0;
    double m_number = 0.0;
    NamedChildren m_named;
    std::vector<std::unique_ptr<CDataObject>> m_listed;
};

}  // namespace QV

// Whether the name is a Lua identifier (a letter or "_", then letters, digits or "_", and no reserved
// word); an invalid one is logged as "ERROR: CDataObject: Invalid Lua identifier '<name>'".
bool qv_DataObject_IsValidLuaName(const char* name);
