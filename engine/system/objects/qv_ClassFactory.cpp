/*
 * Keeps two maps keyed by name in the shared objects state: one owns its sub-factories, the other
 * only borrows the object pointers entered in it. Registering and naming create the maps on
 * demand, while lookups and Unregister treat missing maps as empty ones.
 */
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/objects/qv_ObjectsState.h"

#include <map>
#include <string>

namespace {
qvClassFactoryRegistries& ClassFactory_Registries() {
    QV::ClassFactory::CreateRegistries();
    return *qv_Objects_State().classFactory;
}

// The value under `name` in one of the maps (chosen by `member`), or null when absent or not created.
template <class Map>
typename Map::mapped_type ClassFactory_Find(Map qvClassFactoryRegistries::*member, std::string_view name) {
    if (!qv_Objects_State().classFactory) return nullptr;
    const Map& map = qv_Objects_State().classFactory->*member;
    auto it = map.find(name);
    return it == map.end() ? nullptr : it->second;
}
}  // namespace

namespace QV::ClassFactory {
void CreateRegistries() {
    if (!qv_Objects_State().classFactory)
        qv_Objects_State().classFactory = new qvClassFactoryRegistries();
}

void RegisterSubFactory(std::string_view name, qvIClassSubFactory* subFactory) {
    auto& map = ClassFactory_Registries().subFactories;
    auto it = map.find(name);
    if (it == map.end()) {
        map.emplace(std::string(name), subFactory);
        return;
    }
    // Registering the same pointer again must not delete it, or the map would be left holding a
    // freed sub-factory.
    if (it->second != subFactory) delete it->second;
    it->second = subFactory;
}

bool Unregister(std::string_view name) {
    if (!qv_Objects_State().classFactory) return false;
    auto& map = qv_Objects_State().classFactory->subFactories;
    auto it = map.find(name);
    if (it == map.end()) return false;
    // Deleted before the erase, which invalidates the iterator that leads to the pointer.
    delete it->second;
    map.erase(it);
    return true;
}

qvIClassSubFactory* FindSubFactory(std::string_view name) {
    return ClassFactory_Find(&qvClassFactoryRegistries::subFactories, name);
}

void SetNamedObject(std::string_view name, void* object) {
    // The previous object is overwritten without being deleted; its lifetime stays with whoever
    // entered it.
    ClassFactory_Registries().namedObjects.insert_or_assign(std::string(name), object);
}

void* FindNamedObject(std::string_view name) {
    return ClassFactory_Find(&qvClassFactoryRegistries::namedObjects, name);
}
}  // namespace QV::ClassFactory
