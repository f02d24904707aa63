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
// Threads: neither map has a lock. Registration runs on the main thread during start-up, or in a step
// of a race's set-up that runs alone; creation by name on the thread that loads the data, never at the
// same time as a registration. Both maps are created by engine start-up and live until the process ends;
// a sub-factory lives until its name is registered again or unregistered.

#include <new>
#include <string>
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

// The sub-factory of class T with a creation value of type Owner, given at registration and handed to
// every object it makes (a count, a manager that owns every T, a slot or list of the race). Which
// constructor receives it depends on what T accepts, in this order:
//   - Owner is T** (a slot that names the newest object): T(slot) or T(); then the slot is pointed at
//     the new object, so it always holds the most recently created one;
//   - T(copy of the requested name, value), for classes that keep the name they were created under;
//   - T(value);
//   - T(copy of the requested name);
//   - T().
// With Owner void only the last two apply. A failed allocation makes nothing; a constructor that throws
// has its block freed and the exception passes on.
template <class T, class Owner = void>
class qvClassSubFactory final : public qvIClassSubFactory {
    static_assert(std::is_base_of_v<qvIClassFactoryBase, T>, "T must derive from qvIClassFactoryBase");

public:
    explicit qvClassSubFactory(Owner owner) : m_owner(owner) {}
    qvIClassFactoryBase* Create(std::string_view className) override {
        if constexpr (std::is_same_v<Owner, T**>) {
            T* object = nullptr;
            if constexpr (std::is_constructible_v<T, Owner>) {
                object = new (std::nothrow) T(m_owner);
            } else {
                object = new (std::nothrow) T();
            }
            if (object && m_owner) *m_owner = object;
            return object;
        } else if constexpr (std::is_constructible_v<T, std::string, Owner>) {
            return new (std::nothrow) T(std::string(className), m_owner);
        } else if constexpr (std::is_constructible_v<T, Owner>) {
            return new (std::nothrow) T(m_owner);
        } else if constexpr (std::is_constructible_v<T, std::string>) {
            return new (std::nothrow) T(std::string(className));
        } else {
            return new (std::nothrow) T();
        }
    }
    Owner GetCreationValue() const { return m_owner; }

private:
    Owner m_owner;
};

template <class T>
class qvClassSubFactory<T, void> final : public qvIClassSubFactory {
    static_assert(std::is_base_of_v<qvIClassFactoryBase, T>, "T must derive from qvIClassFactoryBase");

public:
    qvIClassFactoryBase* Create(std::string_view className) override {
        if constexpr (std::is_constructible_v<T, std::string>) {
            return new (std::nothrow) T(std::string(className));
        } else {
            return new (std::nothrow) T();
        }
    }
};

namespace QV::ClassFactory {
// Creates the empty class registry and named-object map; engine start-up calls it once. Later calls do
// nothing. Registration and naming create the maps themselves when start-up has not run.
void CreateRegistries();

// Stores `subFactory` under `name`, deleting the sub-factory registered there before (if any). A null
// sub-factory keeps the name registered, and creating it yields nothing.
void RegisterSubFactory(std::string_view name, qvIClassSubFactory* subFactory);
// Deletes the sub-factory under `name` and erases the name; false when the name was not registered.
bool Unregister(std::string_view name);
// The sub-factory registered under `name`, or null.
qvIClassSubFactory* FindSubFactory(std::string_view name);

// Registers class T under `name` with no creation value. When the sub-factory cannot be allocated the
// name stays registered with none, so creating it yields nothing rather than an older class.
template <class T>
void Register(std::string_view name) {
    RegisterSubFactory(name, new (std::nothrow) qvClassSubFactory<T, void>());
}

// Registers class T under `name`; every object receives `owner` (see qvClassSubFactory).
template <class T, class Owner>
void Register(std::string_view name, Owner owner) {
    RegisterSubFactory(name, new (std::nothrow) qvClassSubFactory<T, Owner>(owner));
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

// The registry under the name that game code registers its classes with: qvClassFactory::Register<T, O>.
namespace qvClassFactory = QV::ClassFactory;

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
