#include "engine/system/objects/qv_ClassFactory.h"

#include <map>
#include <string>

namespace {
// The owner record of the two maps. Keys are compared as standard strings.
struct ClassFactoryRegistries {
    std::map<std::string, qvIClassSubFactory*, std::less<>> subFactories;
    std::map<std::string, void*, std::less<>> namedObjects;
};

// Created by engine start-up (or by the first registration) and never freed: sub-factories live until
// the process ends.
ClassFactoryRegistries* g_classFactoryRegistries = nullptr;

ClassFactoryRegistries& ClassFactory_Registries() {
    QV::ClassFactory::CreateRegistries();
    return *g_classFactoryRegistries;
}

// The value under `name` in one of the maps (chosen by `member`), or null when absent or not created.
template <class Map>
typename Map::mapped_type ClassFactory_Find(Map ClassFactoryRegistries::*member, std::string_view name) {
    if (!g_classFactoryRegistries) return nullptr;
    const Map& map = g_classFactoryRegistries->*member;
    auto it = map.find(name);
    return it == map.end() ? nullptr : it->second;
}
}  // namespace

namespace QV::ClassFactory {
void CreateRegistries() {
    if (!g_classFactoryRegistries) g_classFactoryRegistries = new ClassFactoryRegistries();
}

void RegisterSubFactory(std::string_view name, qvIClassSubFactory* subFactory) {
    auto& map = ClassFactory_Registries().subFactories;
    auto it = map.find(name);
    if (it == map.end()) {
        map.emplace(std::string(name), subFactory);
        return;
    }
    if (it->second != subFactory) delete it->second;
    it->second = subFactory;
}

bool Unregister(std::string_view name) {
    if (!g_classFactoryRegistries) return false;
    auto& map = g_classFactoryRegistries->subFactories;
    auto it = map.find(name);
    if (it == map.end()) return false;
    delete it->second;
    map.erase(it);
    return true;
}

qvIClassSubFactory* FindSubFactory(std::string_view name) {
    return ClassFactory_Find(&ClassFactoryRegistries::subFactories, name);
}

void SetNamedObject(std::string_view name, void* object) {
    ClassFactory_Registries().namedObjects.insert_or_assign(std::string(name), object);
}

void* FindNamedObject(std::string_view name) {
    return ClassFactory_Find(&ClassFactoryRegistries::namedObjects, name);
}
}  // namespace QV::ClassFactory
