#pragma once
// Class factories: creating engine objects from a class name read from data.
//
// Classes register a sub-factory under a class name; code that reads a class name (accessory types, rig
// attachments, breakables, wheel modules, custom behaviours, network objects) creates the object by that
// name, checks that it implements the interface it needs and initialises it:
//
//     QV::ClassFactory::Register<CWheelModule>("WheelModule", ownerValue);   // at start-up
//     IWheelModule* module;
//     if (QV::ClassFactory::Create(nameFromData, argument, module)) ...
//
// Registering a name again deletes the old sub-factory, so the new class and owner value replace the old.
// Beside the class registry sits the named-object map: a name for a named engine object (joint-failure
// call-backs, the effects implementation).
//
// Threads: neither map has a lock. Registration runs on the main thread during start-up; creation by name
// on the thread that loads the data. Both maps are created by engine start-up and live until the process
// ends, as do the sub-factories in them.

#include <new>
#include <string_view>
#include <type_traits>

// The base of every object created by name.
class qvIClassFactoryBase {
public:
    // Called once after creation with the argument chosen by the creating code; the result is only
    // handed out, creation succeeds whatever it is.
    virtual int Initialise(void* argument) = 0;
    virtual ~qvIClassFactoryBase() = default;
};

// Makes objects of one class.
class qvIClassSubFactory {
public:
    virtual ~qvIClassSubFactory() = default;
    // A new object on the engine heap, or null when the allocation fails.
    virtual qvIClassFactoryBase* Create(std::string_view className) = 0;
};

// The sub-factory of class T. Every object it makes is constructed with the owner value given at
// registration (a count, or the object that owns every T, such as a manager); with Owner void, T is
// default-constructed.
template <class T, class Owner = void>
class qvClassSubFactory final : public qvIClassSubFactory {
    static_assert(std::is_base_of_v<qvIClassFactoryBase, T>, "T must derive from qvIClassFactoryBase");

public:
    explicit qvClassSubFactory(Owner owner) : m_owner(owner) {}
    qvIClassFactoryBase* Create(std::string_view) override { return new (std::nothrow) T(m_owner); }

private:
    Owner m_owner;
};

template <class T>
class qvClassSubFactory<T, void> final : public qvIClassSubFactory {
    static_assert(std::is_base_of_v<qvIClassFactoryBase, T>, "T must derive from qvIClassFactoryBase");

public:
    qvIClassFactoryBase* Create(std::string_view) override { return new (std::nothrow) T(); }
};

namespace QV::ClassFactory {
// Creates the empty class registry and named-object map; engine start-up calls it once. Later calls do
// nothing. Registration and naming create the maps themselves when start-up has not run.
void CreateRegistries();

// Stores `subFactory` under `name`, deleting the sub-factory registered there before (if any).
void RegisterSubFactory(std::string_view name, qvIClassSubFactory* subFactory);
// The sub-factory registered under `name`, or null.
qvIClassSubFactory* FindSubFactory(std::string_view name);

// Registers class T under `name`; objects are default-constructed.
template <class T>
void Register(std::string_view name) {
    RegisterSubFactory(name, new qvClassSubFactory<T, void>());
}

// Registers class T under `name`; every object is constructed with `owner`.
template <class T, class Owner>
void Register(std::string_view name, Owner owner) {
    RegisterSubFactory(name, new qvClassSubFactory<T, Owner>(owner));
}

// Creates the object registered under `name` and checks that it is an I; an object of another kind is
// deleted at once, so no false answer leaves anything behind. Null for an empty name, an unregistered one
// (names compare exactly, letter case included), a sub-factory that made nothing, or a wrong kind. I may
// be an interface beside qvIClassFactoryBase; `base`, when given, receives the object as that base.
template <class I>
I* CreateOfKind(std::string_view name, qvIClassFactoryBase** base = nullptr) {
    if (name.empty()) return nullptr;
    qvIClassSubFactory* subFactory = FindSubFactory(name);
    if (!subFactory) return nullptr;
    qvIClassFactoryBase* object = subFactory->Create(name);
    if (!object) return nullptr;
    I* typed = dynamic_cast<I*>(object);
    if (!typed) delete object;
    if (base) *base = typed ? object : nullptr;
    return typed;
}

// Creates the object registered under `name`, checks that it implements I and initialises it with
// `argument`. On success `result` is the object and the answer true; `initialiseResult`, when given,
// receives Initialise's answer. An unregistered name, a failed allocation or an object that is not an I
// (deleted at once) answers false with `result` null.
template <class I>
bool Create(std::string_view name, void* argument, I*& result, int* initialiseResult = nullptr) {
    qvIClassFactoryBase* object = nullptr;
    result = CreateOfKind<I>(name, &object);
    if (!result) return false;
    const int initialised = object->Initialise(argument);
    if (initialiseResult) *initialiseResult = initialised;
    return true;
}

// Enters `object` under `name` in the named-object map, replacing any earlier entry (null clears it).
void SetNamedObject(std::string_view name, void* object);
// The object entered under `name`, or null.
void* FindNamedObject(std::string_view name);
}  // namespace QV::ClassFactory

// Typed creation by class name, the form every "create an add-on named in data" caller uses. `out` gets
// the new object (the caller owns it) or null; the answer says which. A null or empty name creates
// nothing. The plain form leaves the object uninitialised; the initialising form calls
// Initialise(parameter) once and succeeds whatever Initialise answers (a half-set-up add-on is still the
// caller's to hand on or delete).
template <class T>
bool qv_ClassFactory_Create(T*& out, const char* name) {
    out = name ? QV::ClassFactory::CreateOfKind<T>(name) : nullptr;
    return out != nullptr;
}
template <class T>
bool qv_ClassFactory_Create(T*& out, const char* name, void* parameter) {
    out = nullptr;
    return name && QV::ClassFactory::Create(name, parameter, out);
}
