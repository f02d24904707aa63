/*
 * Keeps sub-factories and plain object pointers by name in two maps, held by one heap record
 * behind a global pointer. Registration creates the record on demand, while lookups never do and
 * answer null without it. Nothing here locks, so callers must keep registrations apart from other
 * threads' calls.
 */
#include "engine/system/qv_ClassFactory.h"

#include <map>
#include <string>

namespace QV::detail
{
// The owner record of the two maps. Keys are compared as standard strings.
struct ClassFactoryRegistries
{
    // The transparent comparator lets find take a string_view without building a string.
    std::map<std::string, qvIClassSubFactory*, std::less<>> subFactories;
    std::map<std::string, void*, std::less<>> namedObjects;
};

// Created by engine start-up (or by the first registration) and never freed: sub-factories live until
// the process ends.
ClassFactoryRegistries* g_classFactoryRegistries = nullptr;

ClassFactoryRegistries& ClassFactory_Registries()
{
    QV::ClassFactory::CreateRegistries();
    return *g_classFactoryRegistries;
}
} // namespace QV::detail

namespace QV::ClassFactory
{
void CreateRegistries()
{
    if (!detail::g_classFactoryRegistries)
        detail::g_classFactoryRegistries = new detail::ClassFactoryRegistries();
}

// The map takes ownership: replacing a name deletes its previous sub-factory, so pointers from
// FindSubFactory do not outlive that.
void RegisterSubFactory(std::string_view name, qvIClassSubFactory* subFactory)
{
    auto& map = detail::ClassFactory_Registries().subFactories;
    auto it = map.find(name);
    if (it == map.end())
    {
        map.emplace(std::string(name), subFactory);
        return;
    }
    // Registering the same pointer again must not delete it, or the map would keep a dangling
    // entry.
    if (it->second != subFactory)
        delete it->second;
    it->second = subFactory;
}

qvIClassSubFactory* FindSubFactory(std::string_view name)
{
    if (!detail::g_classFactoryRegistries)
        return nullptr;
    const auto& map = detail::g_classFactoryRegistries->subFactories;
    auto it = map.find(name);
    return it == map.end() ? nullptr : it->second;
}

// Unlike sub-factories, a replaced object is not deleted here.
void SetNamedObject(std::string_view name, void* object)
{
    auto& map = detail::ClassFactory_Registries().namedObjects;
    auto it = map.find(name);
    if (it == map.end())
        map.emplace(std::string(name), object);
    else
        it->second = object;
}

void* FindNamedObject(std::string_view name)
{
    if (!detail::g_classFactoryRegistries)
        return nullptr;
    const auto& map = detail::g_classFactoryRegistries->namedObjects;
    auto it = map.find(name);
    return it == map.end() ? nullptr : it->second;
}
} // namespace QV::ClassFactory
