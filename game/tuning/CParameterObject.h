// CParameterObject: the base of every parameter class (tuning values under script-visible names).
//
// A parameter class derives from CParameterObject, declares its value members and its rows from one
// declaration list (PropertyDeclare.h), and ends its constructor with Construct(), which:
//   1. attaches the object to its class's registry entry (the first construction registers the class,
//      makes its Lua class metatable, adds a descriptor per row in declaration order and installs the
//      Set_/Add_/Get_/Test_ methods; later ones only make the object the class's current object);
//   2. runs the clear operation of every property, then SetDefaults, then, for a class with a parameter
//      script, the script, all on this object.
// Scripts write the values through the methods, native code reads the members directly and writes them
// through the typed setters below. Every setter, script or native, stores and then runs the change hook
// (OnChanged) unless the hook is already running (`changing`): a setter called from inside the hook only
// stores.
//
// Copies hold the same values, get a cell of their own and leave the registry alone (no descriptors, no
// clear operations, no script). Destroying an object empties its cell (scripts that kept it get the
// null-object error) and clears its class's current object when that is this object.
//
// Threads: constructed on one thread at a time per object; the values have no lock (readers read them
// directly, writers are the constructing thread and scripts under the Lua state's lock).
#pragma once

#include <type_traits>

#include "game/tuning/PropertyRow.h"

class ParameterCell;

class CParameterObject {
public:
    virtual ~CParameterObject();

    // The class name: the registry key, the name of the Lua class, of the script global and file.
    const char* className = nullptr;
    // True while the change hook runs.
    bool changing = false;

    // ---- Typed native setters (store, then the change hook) --------------------------------------
    template <class T>
    void Set(T& member, const std::type_identity_t<T>& value) {
        member = value;
        Changed();
    }
    // Appends an element to a list property.
    template <class List>
    void Append(List& list, const typename List::value_type& element) {
        list.push_back(element);
        Changed();
    }
    // Adds a key and value to a map property; a key already present keeps its value.
    template <class Map>
    void Add(Map& map, const typename Map::key_type& key, const typename Map::mapped_type& value) {
        map.try_emplace(key, value);
        Changed();
    }
    // Adds a key to a set property.
    template <class Set>
    void Insert(Set& set, const typename Set::key_type& key) {
        set.insert(key);
        Changed();
    }

    // The change-hook protocol after a store: runs OnChanged unless it is running already.
    void Changed();

    const PropertyClassInfo& ClassInfo() const { return *m_class; }
    // The class's registry entry (null before Construct, or when construction could not attach).
    const PropertyClassEntry* Entry() const { return m_entry; }
    ParameterCell* Cell() const { return m_cell; }

protected:
    explicit CParameterObject(const PropertyClassInfo& info);
    CParameterObject(const CParameterObject& other);
    CParameterObject& operator=(const CParameterObject& other);

    // The last step of the most-derived constructor (see above).
    void Construct();

    // Derived values after any store; empty for classes without any.
    virtual void OnChanged() {}
    // The defaults that the clear operations do not give, set through the typed setters.
    virtual void SetDefaults() {}

private:
    friend bool PropertyClass_Attach(CParameterObject& object);
    friend void PropertyClass_Expose(CParameterObject& object);

    const PropertyClassInfo* m_class;
    const PropertyClassEntry* m_entry = nullptr;
    ParameterCell* m_cell;
};
