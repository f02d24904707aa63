/*
 * Builds the effects' type entries and hands them to the Lua type registry, once per process. The
 * work sits in the constructor of a function-local static, so whichever comes first, the
 * initialiser of kEntered or a call of qv_VFX_EnsureTypeEntries, does it, and later calls find it
 * done. The sequence of enter calls is the registration order.
 */
#include "engine/graphics/effects/qv_VFXTypeEntries.h"

#include "engine/graphics/effects/qv_VFXLumpRecord.h"
#include "engine/graphics/effects/qv_VFXModifierChannels.h"
#include "engine/graphics/effects/qv_VFXValueTypes.h"
#include "engine/scripting/binding/qv_LuaTypeRegistry.h"
#include "engine/scripting/binding/qv_LuaVariadicBinding.h"

namespace {

// Entered once, in one initialiser, so the order holds whatever order the files' initialisers run in.
struct Entries {
    QV::ILuaTypeEntry* entries[kQvVFXTypeEntryCount] = {};

    Entries() {
        std::size_t n = 0;
        // Stores without a bounds check, so kQvVFXTypeEntryCount has to grow with any call added
        // below: the twelve calls fill indices 0 to 11.
        const auto enter = [&](QV::ILuaTypeEntry* entry) {
            entries[n++] = entry;
            qv_RegisterLuaTypeEntry(entry);
        };
        enter(new QV::LuaTypeEntry<vfxVec<unsigned int, 2>>());
        enter(new QV::LuaTypeEntry<vfxColour>());
        enter(new QV::LuaTypeEntry<vfxVec<vfxColour, 2>>());
        enter(new QV::LuaTypeEntry<VFXLumpRecord>());
        enter(new QV::LuaTypeEntry<QV::LuaNamedVector>());
        enter(new QV::LuaTypeEntry<VFXKeyframe<int>>());
        enter(new QV::LuaTypeEntry<VFXKeyframe<vfxColour>>());
        enter(new QV::LuaTypeEntry<VFXKeyframe<float>>());
        enter(new QV::LuaTypeEntry<QV::CLuaCollection<VFXLumpRecord>>());
        enter(new QV::LuaTypeEntry<QV::VFXConversionTable>());
        enter(new QV::LuaTypeEntry<QV::VFXModifierChannel>());
        enter(new QV::LuaTypeEntry<QV::VFXModifierSubscriptions>());
    }
};

Entries& TheEntries() {
    static Entries entries;
    return entries;
}

// Program start: the registry holds the effects' entries before any script state starts.
[[maybe_unused]] const bool kEntered = (TheEntries(), true);

}  // namespace

void qv_VFX_EnsureTypeEntries() { (void)TheEntries(); }
