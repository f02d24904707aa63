// Fuzzes the definition files of the power-ups and weapons, which the powerups' and weapons' folders (or a
// mod's) ship: the input is one file, read as a power-up type ("Types\NITRO\NITRO.xml"), as a power-up group
// ("Groups\FUZZ.xml", then resolved against the type) and as a weapon ("weapons\FUZZ\FUZZ.xml", whose
// function is then called on a lump). The element text is Lua, bounded as any data script is here.
// Properties checked: no read crashes or hangs; a weapon's call answers a finite number; every visual effect
// is preloaded with room for 1 to the most uses a definition may ask.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "fuzz/qv_FuzzLua.h"
#include "fuzz/qv_FuzzSupport.h"
#include "fuzz/qv_FuzzVehicleWorld.h"
#include "game/powerups/definitions/CPowerupEffectDefinition.h"
#include "game/powerups/definitions/CPowerupType.h"
#include "game/powerups/definitions/PowerupXMLHandler.h"
#include "game/powerups/groups/PowerupGroup.h"
#include "game/powerups/manager/CPowerupManager.h"
#include "game/powerups/weapons/CWeaponManager.h"

namespace {

constexpr std::size_t kQvFuzzDefinitionBytes = 1 << 16;

std::vector<std::string> QvFuzzDefinitionSeeds() {
    std::vector<std::string> seeds;
    std::string nitro = qv_fuzz::SampleFile("Data_Core/Content/powerups/Types/NITRO/NITRO.xml");
    if (!nitro.empty()) seeds.push_back(std::move(nitro));
    seeds.push_back(
        "<POWERUP version='2'>CTypeParameters:Set_Duration(5)<EFFECT>CParameters:Set_Power(3)"
        "<TARGET>CPowerupTargetsParameters:Set_MaxCount(100000)</TARGET><SPHERE>CSphereParameters:Set_FarRadius(9)"
        "</SPHERE><PERIODIC_ACTION periodicity='-1'>return 1</PERIODIC_ACTION><VFX vfx_id='spark'/>"
        "<PRELOAD_ACCESSORY a='barrel' b=''/><FIRE_ACTION sound='boom'>return pOwner</FIRE_ACTION></EFFECT>"
        "<EFFECT version='0.5'/></POWERUP>");
    seeds.push_back(
        "<GROUP version='1'><POWERUP_INCLUSION>CPowerupGroupInclusion:Set_Name('NITRO') "
        "CPowerupGroupInclusion:Set_Weight(-5)</POWERUP_INCLUSION><CATEGORY_INCLUSION>"
        "CPowerupGroupInclusion:Set_Name('boost')</CATEGORY_INCLUSION></GROUP>");
    seeds.push_back("<WEAPON version='1'><EFFECT>return pFactor * 2</EFFECT><EFFECT>return 0/0</EFFECT></WEAPON>");
    seeds.push_back("<WEAPON><EFFECT>while true do end</EFFECT></WEAPON>");
    return seeds;
}

void QvFuzzWrite(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzDefinitionSeeds());
    qv_fuzz::VehicleWorldOf();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kQvFuzzDefinitionBytes) return 0;
    qv_fuzz::VehicleWorld& world = qv_fuzz::VehicleWorldOf();
    const std::string root = world.folder + "/powerups";
    QvFuzzWrite(root + "/Types/NITRO/NITRO.xml", data, size);
    QvFuzzWrite(root + "/Groups/FUZZ.xml", data, size);
    QvFuzzWrite(root + "/weapons/FUZZ/FUZZ.xml", data, size);

    const qv_fuzz::LuaBudget budget(world.State());
    CPowerupManager manager(nullptr);
    if (CPowerupType* type = manager.LoadType("NITRO", root + "/Types\\")) {
        for (const auto& effect : type->GetEffects()) {
            const std::int32_t preloads = _PowerupXMLHandler::VfxPreloadCount(effect->targets.targets.block.MaxCount);
            if (preloads < 1 || preloads > _PowerupXMLHandler::kMaxVfxPreloads) qv_fuzz::Fail("a preload out of its range");
        }
    }
    if (manager.LoadGroup("FUZZ", root + "/Groups/FUZZ.xml")) manager.ResolveGroups();

    CWeaponManager weapons;
    if (const CWeaponDefinition* weapon = weapons.LoadWeapon("FUZZ", root + "/weapons/FUZZ")) {
        QV::Lump target("target");
        QV::Lump blade("blade");
        const float result = weapon->CallOnLump(nullptr, &blade, &target, qvV3{1, 2, 3}, 0.5f, nullptr);
        if (!std::isfinite(result)) qv_fuzz::Fail("a weapon answered a number that is not finite");
    }
    return 0;
}
