// Loading a vehicle from its folder: CVehicle::Load (the set-up file opened, the model "car" loaded) and
// CVehicle::ReadSetup (the set-up sections, the collision shape, the rig and its attachments).
#include <strings.h>

#include <cstring>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_ModelShapes.h"
#include "engine/dynamics/console/qv_HandlingConsole.h"
#include "engine/dynamics/console/qv_TyreGraph.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/dynamics/wheels/qv_DynWheelsModule.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/system/diag/qv_Log.h"
#include "game/core/CConfig.h"
#include "game/core/IGameApplication.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/attachments/CollisionShapeAdjustatron.h"
#include "game/core/targets/FireEffectsMaker.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/loading/CarStructureReader.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/fittings/VehicleDecal.h"
#include "game/vehicles/vehicle/setup/VehicleDefaultConfig.h"
#include "game/vehicles/vehicle/fittings/VehicleShadow.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/vehicles/damage/CHealthWatcher.h"
#include "game/vehicles/damage/CSystemsDamage.h"

namespace {

constexpr const char* kVehicleSetupFileName = "vehicle_setup.cfg";
constexpr const char* kVehicleSubstanceName = "Vehicle";
// The "Vehicle" substance is the default one with this value in its bump-magnitude word.
constexpr float kVehicleSubstanceParameter = -100.0f;
// Model loads of a vehicle: always 0x2000000; every vehicle but the first of a pair also 0x80000000.
constexpr std::uint32_t kVehicleModelLumpFlags = 0x2000000u;
constexpr std::uint32_t kVehicleModelLumpFlagsUnpaired = 0x80000000u;
// More "[wheel_map]" sections than this are ignored (one log line).
constexpr int kVehicleMaxWheelMaps = 64;
constexpr std::int32_t kVehicleHeaderCapacity = 256;
// The set-up pose of the body before the structure moves it.
constexpr qvV3 kVehicleInitialCentreOfMass{0.0f, 0.4f, 0.0f};
// The rounded hull made of the model when no collision model exists: the hierarchy's default limits.
constexpr int kVehicleHullFine = 6;
constexpr int kVehicleHullLimit = 16;
constexpr float kVehicleHullCoarse = 0.05f;
constexpr float kVehicleHullRounding = 0.05f;
// The two probe spheres appended to every vehicle shape: radius, and the groups they belong to.
constexpr float kVehicleProbeRadius = 0.1f;
constexpr std::uint16_t kVehicleBodyGroup = 0x7fff;
constexpr std::uint16_t kVehicleFirstProbeGroup = 0xfffe;   // every group but 1
constexpr std::uint16_t kVehicleSecondProbeGroup = 0xfffb;  // every group but 4
// The forms' identifiers (qvForm::label): a number in the low bits and the shape tracker's marks. The body
// made of the model keeps the floor height and takes the wheel points; the probes are non-polyhedral, so the
// tracker leaves them as they are whatever their marks.
constexpr std::int32_t kVehicleBodyFormLabel = 3 | 0x10100000;
constexpr std::int32_t kVehicleFirstProbeLabel = 1 | 0x10400000;
constexpr std::int32_t kVehicleSecondProbeLabel = 2 | 0x30200000;

bool IsHeader(const char* header, const char* name) { return strcasecmp(header, name) == 0; }

std::string ReadHeaderLine(qvScript* script) {
    const char* line = qv_Scripting_ReadValueLine(script);
    return line ? std::string(line) : std::string();
}

void RegisterVehicleSubstance() {
    VehicleSharedState& shared = Vehicles_GetShared();
    if (shared.substanceIndex >= 0) return;
    qvSubstanceDesc description{};
    qv_Substance_GetDescription(&description, 0);
    description.name = kVehicleSubstanceName;
    description.bumpMagnitude = kVehicleSubstanceParameter;
    shared.substanceIndex = qv_Substance_Add(description);
}

// The developer console's tyre graph and handling commands. The console never removes an entry, so they
// go in once per run rather than on every load (each load would add another "TyreGraph" until the
// table filled).
void RegisterVehicleConsoleCommands() {
    VehicleSharedState& shared = Vehicles_GetShared();
    if (shared.consoleRegistered) return;
    shared.consoleRegistered = true;
    qv_TyreGraph_RegisterCommand();
    qv_DynVehicle_RegisterConsoleCommands();
}

qvForm* ProbeSphere(std::uint16_t group, std::int32_t label) {
    qvForm* form = qv_Form_New(QV_FORM_SPHERE);
    if (!form) return nullptr;
    form->sphere.radius = kVehicleProbeRadius;
    form->collision_member_flags = group;
    form->label = label;
    // The probes answer the damage and level queries: their group keeps them out of the world's
    // contacts (the world collision mask is 0x8000), or a car would stand on them.
    form->collision_exclusion_flags = group;
    return form;
}

}  // namespace

// ---- Load -------------------------------------------------------------------------------------------------

bool CVehicle::Load(CVehicle* partner_vehicle, const char* paint_job) {
    m_wheelsAttachment = nullptr;
    m_folder = m_folderRecord.folder + "\\";
    RegisterVehicleSubstance();
    RegisterVehicleConsoleCommands();

    const std::string setup_path = m_folder + kVehicleSetupFileName;
    if (m_setupFile) qv_Scripting_Close(m_setupFile);
    m_setupFile = qv_Scripting_Open(setup_path.c_str());
    if (!m_setupFile) {
        qv_Log("ERROR! Failed to load vehicle %s", setup_path.c_str());
        return false;
    }
    // The paint jobs, and the one asked for: while the vehicle loads only its name is taken, and the model
    // below loads with that job's materials in place (the material hook).
    const std::string job = paint_job && *paint_job ? paint_job : "default";
    ReadPaintJobs(m_setupFile, job.c_str());
    ApplySkin(job);

    if (partner_vehicle) {
        partner = partner_vehicle;
        firstOfPair = true;
        partner_vehicle->partner = this;
        partner_vehicle->firstOfPair = false;
    }
    m_secondSkin = m_skin;

    QV::LumpContext context;
    context.lumpFlags |= kVehicleModelLumpFlags;
    if (!firstOfPair) context.lumpFlags |= kVehicleModelLumpFlagsUnpaired;
    // left out(game/vehicles): the first of a pair's per-lump hook, which hides the structural parts of the
    // other half; no text says which lumps of a half count as the other's.
    context.materialLookup = [this](const char* name, QV::Material** out) { return MaterialHook(name, out); };
    context.imageTag = Config_GetVramProfileInt("cars");
    const std::string model_path = m_folder + "car";
    QV::Lump* root = QV::Lump::LoadFromFile(model_path.c_str(), context);
    if (!root) {
        // A vehicle without its model cannot be set up: the owner drops it.
        qv_Log("ERROR! Failed to load vehicle %s", model_path.c_str());
        return false;
    }
    m_shapeDiagnostic.Hide();  // its lump hangs under the old root lump
    ForgetModelLights();
    delete m_rootLump;
    m_rootLump = root;
    return true;
}

// ---- Collision shape -----------------------------------------------------------------------------------

qvShape* CVehicle::BuildCollisionShape(QV::Lump* root, QV::Lump* collision, QV::Lump* opponent,
                                       QV::Lump* static_collision, float ride_height) {
    // left out(game/vehicles): the opponent and static collision models and the ride height are handed in,
    // but the shape's own text builds it from the collision model (or the root lump) and the two probes
    // only, and no text says what the other models or the height add.
    (void)opponent, (void)static_collision, (void)ride_height;
    qvShape* shape = collision ? qv_Shape_CreateHullsFromHierarchy(collision) : nullptr;
    if (!shape && root) {
        shape = qv_Shape_CreateRoundedHullFromHierarchyDefault(root, kVehicleHullFine, kVehicleHullLimit,
                                                               kVehicleHullCoarse, kVehicleHullRounding, nullptr);
        if (shape) {
            for (qvForm* form = shape->forms; form; form = form->next) {
                form->collision_member_flags = kVehicleBodyGroup;
                form->label = kVehicleBodyFormLabel;
            }
        }
    }
    // left out(physics): the forms' priorities (2 for the body, 8 and 4 for the probes): a form keeps no
    // priority here and no physics text says what one orders.
    if (!shape) shape = qv_Shape_Create(QV_FORM_NULL);
    if (!shape) return nullptr;
    const struct {
        std::uint16_t group;
        std::int32_t label;
    } probes[] = {{kVehicleFirstProbeGroup, kVehicleFirstProbeLabel}, {kVehicleSecondProbeGroup, kVehicleSecondProbeLabel}};
    for (const auto& [group, label] : probes) {
        if (qvForm* probe = ProbeSphere(group, label)) {
            shape->AppendForm(probe);
            probe->Release();  // the shape holds it now
        }
    }
    shape->UpdateBounds(true);
    return shape;
}

// ---- ReadSetup ------------------------------------------------------------------------------------------

void CVehicle::ReadSetup() {
    if (!m_rootLump) {
        // Load failed: nothing to set up (the file, if open, is closed with the vehicle).
        return;
    }
    // 1. Model registration: the model's lights light the level's world.
    // left out(content): the lump group 32 of the model's hierarchy; lumps keep no group, and no content text
    // says what reads one.
    if (QV::World* world = qv_World_GetDefault()) world->AddLightsInHierarchy(m_rootLump);
    m_rootLump->ownerType = (m_rootLump->ownerType & ~0xFFu) | kVehicleLumpOwnerType;
    QV::Lump::SetOwnerRecursive(m_rootLump, this);
    // 2. A local human's power-up deploy marker is handed in by its player (SetDeployMarker), which sits
    // above the power-ups.
    // 3. The model's materials, one reference each.
    ReleaseMaterials();
    qv_Lump_CollectMaterials(m_rootLump, m_materials);
    for (QV::Material* material : m_materials) material->AddRef();
    // The paint jobs find the model's own materials by name.
    m_paint.base.Clear();
    for (QV::Material* material : m_materials) FileMaterialByName(material, &m_paint.base);

    // 4. The sections found by name.
    if (m_setupFile) ReadSetupSections();

    // 5-6. Collision models and the shape.
    QV::LumpContext collision_context;
    QV::Lump* collision = QV::Lump::LoadFromFile((m_folder + "collision").c_str(), collision_context);
    if (!collision) qv_Log("No collision shape for vehicle %s. Using temporary (crap) one for now...", m_folder.c_str());
    QV::LumpContext opponent_context;
    QV::Lump* opponent = QV::Lump::LoadFromFile((m_folder + "opponent_collision").c_str(), opponent_context);
    QV::LumpContext static_context;
    QV::Lump* static_collision = QV::Lump::LoadFromFile((m_folder + "static_collision").c_str(), static_context);
    m_shape = BuildCollisionShape(m_rootLump, collision, opponent, static_collision, m_setup.suspension.rideHeight);
    delete collision;
    delete opponent;
    delete static_collision;

    // 7. The rig on the root lump, the world's collision mask (0x8000) set first.
    // left out(physics): flag 4 set in the rig's dynamics object's flag word and in its body's flags, and the
    // body's collision parameter 2 set to the complement of that flag word (so the word becomes the body's
    // ignore word): no text says which of the dynamics object's words is meant or what its bit 4 is, and a
    // guessed ignore word could leave the car passing through what it should hit.
    qv_Physics_SetWorldCollisionMask();
    m_rig.SetUp(m_rootLump, m_shape);
    if (m_shape) m_shape->Release();  // the body holds it now
    if (qvDynSimpleObject* body = m_rig.GetBody()) {
        qv_Lump_SetSubstance(m_rootLump, Vehicles_GetShared().substanceIndex);
        body->centreOfMass = kVehicleInitialCentreOfMass;
    }

    // 8-12. Attachments in file order, between the two render attachments.
    m_rig.CreateAttachment("VehiclePreWheelsRenderAttachment", nullptr);
    // Another car's wheels may find their ground on the vehicle's body.
    if (qvDynSimpleObject* body = m_rig.GetBody()) body->stateFlags2 |= kQvState2Drivable;
    QV::LumpContext attachment_context;
    attachment_context.imageTag = Config_GetVramProfileInt("cars");
    if (m_setupFile) ReadSetupAttachments(attachment_context);
    m_rig.CreateAttachment("VehiclePostWheelsRenderAttachment", nullptr);

    // 13-14. The vehicle hears the rig, the collisions and the body; the file is done with.
    m_rig.SetDelegate(this);
    m_rig.SetCollisionDelegate(this);
    if (qvDynSimpleObject* body = m_rig.GetBody()) body->delegate = this;
    if (m_setupFile) {
        qv_Scripting_Close(m_setupFile);
        m_setupFile = nullptr;
    }

    // 15. The recovery controller is made with the vehicle (its constructor); the remaining repairs.
    const CGameParameters* parameters = GameParameters_Current();
    m_remainingRepairs = parameters ? static_cast<int>(parameters->HowManyTimesRepair) : 5;
    // 16.
    RefreshMotionRecord();
    m_replayWrecked = 0;
    SetFlag6(false);
    m_specialSurface = 0;
    for (float& factor : m_attackFactors) factor = 1.0f;
    for (std::uint32_t& value : m_pedSurfing) value = 0;
    // 17. The dynamics vehicle of the rig's body starts with no ground reference and rides at the set-up's
    // "ride_height" (the wheels' ground casts reach the complicated wheels through their process-wide
    // post-cast hook).
    ApplyRideHeight();
    // 18. The structure (its file, parts, units and crash sounds) and the collision-shape adjustatron on the
    // rig (the structure's geometry set-up gives the collision-shape tracker its first build, with the
    // one-time mass set-up).
    AdjustatronAttachment_Create(&structure, this, m_folder, m_rootLump);
    // 19. The systems damage binds its units to the structure's parts; the structure records the owner's
    // slot.
    m_systemsDamage->ResolveModifiers(&structure);
    if (m_owner) {
        const std::uint32_t slot = static_cast<std::uint32_t>(m_owner->GetSlotIndex());
        structure.SetPlayerTag(&slot);
    } else {
        structure.SetPlayerTag(nullptr);
    }
    // 20.
    if (m_complicatedWheels) {
        const VehicleSuspensionFactors& factors = m_setup.suspension;
        m_complicatedWheels->SetUp(factors.maxSteeringLock, factors.maxCompression, m_wheelsAttachment,
                                   factors.maxExtension, factors.maxCompressionRate, factors.maxExtensionRate);
    }
    // 21.
    structure.PostLoadSetup();
    // 22.
    m_engineRevs = m_rig.GetControl("ENGINE_REVS");
    m_gear = m_rig.AddControl("GEAR", 0);
    // 23. The overall and engine damage values follow their units' health.
    m_overallWatcher = std::make_unique<CHealthWatcher>(&m_rig, &m_overallDamage);
    m_systemsDamage->SetWatcher("overall", m_overallWatcher.get());
    m_engineWatcher = std::make_unique<CHealthWatcher>(&m_rig, &m_engineDamage);
    m_systemsDamage->SetWatcher("engine", m_engineWatcher.get());
    // 24. The ambient shadow.
    // The fire effects (the view's, through the installed maker).
    if (qvDynRigAttachment* fire = FireEffects_Make()) m_rig.AddAttachment(fire);
    // The water-splash handler makes its effects at the first water contact, when the race's parameters are
    // there (OnWaterContact).
    m_shadow = VehicleShadow::Create(*this, m_rootLump);
    // 25. The developer console's handling commands act on the local human's car.
    if (GetPlayerKind() == kVehiclePlayer_LocalHuman) qv_Handling_SetCurrentLump(GetVehicleLump());
    // 26. left out(content): the per-lump setting given the value 3: no content text says which word of a lump
    // it is or what reads it.
    // 27. The decal, painting into the vehicle's own copy of its paint material.
    SetUpDecal();
    // 28. left out(game/race): the race's record for this vehicle name refreshed: no race text describes such
    // a record or its refresh.
    // The powerup effects' points on the model.
    BuildAllEffectPoints();
}

void CVehicle::SetUpDecal() {
    VehicleDecalSettings settings;
    const VehicleDefaultConfig* config = Vehicles_GetDefaultConfig();
    VehicleDecal_ReadSettings(config ? config->GetTable() : nullptr, &settings);
    IGameApplication* application = IGameApplication::GetInstance();
    CConfig* values = application ? application->GetConfig() : nullptr;
    const std::int32_t vram = values ? values->ReadInt("display.vram") : 0;
    settings.textureSize = VehicleDecal_TextureSize(GetPlayerKind() == kVehiclePlayer_LocalHuman, vram);
    settings.extraPoints = m_setup.decalPoints;
    if (QV::Material* paint = GetPaintMaterial()) ClonePaintMaterial(paint);
    m_decal = std::make_unique<VehicleDecal>(*this, m_rootLump);
    m_decal->Init(m_name.c_str(), GetPaintMaterial(), settings);
}

void CVehicle::ApplyRideHeight() {
    qvDynVehicle* dyn = GetDynamicsVehicle();
    if (!dyn) dyn = qv_DynVehicle_FindByLump(GetVehicleLump());
    if (!dyn) return;
    dyn->hasGroundReference = false;
    qv_DynVehicle_SetRideHeight(dyn, m_setup.suspension.rideHeight);
}

void CVehicle::ReadSetupSections() {
    const CGameParameters* parameters = GameParameters_Current();
    VehicleSetupValues values;
    if (parameters) {
        values.suspension.maxCompressionRate = parameters->Wheels_MaxCompressionRate;
        values.suspension.maxExtensionRate = parameters->Wheels_MaxExtensionRate;
    }
    VehicleSetup_ReadNamedSections(m_setupFile, m_name.c_str(), &values);
    m_setup = std::move(values);
}

void CVehicle::AdoptAttachment(qvDynRigAttachment* attachment) {
    if (m_wheelsAttachment) return;
    m_wheelsAttachment = dynamic_cast<qvDynWheelsAttachment*>(attachment);
    // left out(game/vehicles): the vehicle becomes the wheels' application interface, answering each wheel's
    // surface kind: the complicated wheels' text stores no surface kind with a wheel and the dynamics have no
    // such interface.
}

void CVehicle::ReadWheelModule(QV::LumpContext& context) {
    const std::string class_name = ReadHeaderLine(m_setupFile);
    std::string definition;
    qv_Scripting_ReadText(m_setupFile, definition);
    qvDynRigAttachmentArgs args{definition.c_str(), &context};
    qvIDynWheelsModule* module = nullptr;
    // A class that is not registered or is no wheels module creates nothing and the section is skipped.
    if (qv_ClassFactory_CreateWheelsModule(module, class_name.c_str(), &args)) m_wheelsAttachment->AddModule(module);
}

void CVehicle::ReadSetupAttachments(QV::LumpContext& context) {
    // First pass: the wheel set. A name that no "[wheel_map]" carries becomes "default".
    char header[kVehicleHeaderCapacity];
    qv_Scripting_Rewind(m_setupFile);
    bool found = false;
    int wheel_maps = 0;
    while (!found && qv_Scripting_NextSection(m_setupFile, header, kVehicleHeaderCapacity)) {
        if (!IsHeader(header, "[wheel_map]") || ++wheel_maps > kVehicleMaxWheelMaps) continue;
        found = strcasecmp(ReadHeaderLine(m_setupFile).c_str(), m_wheelSet.c_str()) == 0;
    }
    if (!found) m_wheelSet = "default";

    // Second pass: every section in file order.
    const IVehicleRace* race = Vehicles_GetRace();
    const bool in_session = race && race->IsInNetworkSession();
    qv_Scripting_Rewind(m_setupFile);
    wheel_maps = 0;
    bool capped = false;
    while (qv_Scripting_NextSection(m_setupFile, header, kVehicleHeaderCapacity)) {
        if (IsHeader(header, "[wheel_map]")) {
            if (++wheel_maps > kVehicleMaxWheelMaps) {
                if (!capped) qv_Log("%s: more than %d [wheel_map] sections; the rest are ignored", m_name.c_str(), kVehicleMaxWheelMaps);
                capped = true;
                continue;
            }
            const std::string name = ReadHeaderLine(m_setupFile);
            ReadHeaderLine(m_setupFile);  // the second line is the front end's
            std::string definition;
            qv_Scripting_ReadText(m_setupFile, definition);
            if (strcasecmp(name.c_str(), m_wheelSet.c_str()) != 0) continue;
            qvDynRigAttachmentArgs args{definition.c_str(), &context};
            AdoptAttachment(m_rig.CreateAttachment("ComplicatedWheels", &args));
        } else if (IsHeader(header, "[attachment]")) {
            const std::string class_name = ReadHeaderLine(m_setupFile);
            std::string definition;
            qv_Scripting_ReadText(m_setupFile, definition);
            qvDynRigAttachmentArgs args{definition.c_str(), &context};
            // An unknown class creates nothing and the section is skipped.
            if (!class_name.empty()) AdoptAttachment(m_rig.CreateAttachment(class_name.c_str(), &args));
        } else if (IsHeader(header, "[wheel_module]")) {
            // Modules follow the wheels: one that stands before them is ignored.
            if (m_wheelsAttachment) ReadWheelModule(context);
        } else if (IsHeader(header, "[ai_script]")) {
            m_aiScript = ReadHeaderLine(m_setupFile);
        } else if ((IsHeader(header, "[MP_trailer]") && in_session) ||
                   (IsHeader(header, "[Human_trailer]") && !in_session && IsHumanDriven()) ||
                   (IsHeader(header, "[AI_trailer]") && !in_session && IsComputerDriven(true))) {
            ChooseTrailer(VehicleSetup_ReadLines(m_setupFile));
        }
    }
}

void CVehicle::ChooseTrailer(const std::vector<std::string>& names) {
    if (names.empty()) return;
    const std::string& name = names[static_cast<std::size_t>(qv_RandomInt(0, static_cast<std::int32_t>(names.size()) - 1))];
    if (name == "None") return;
    // The name becomes a folder under "TRAILERS": one folder name, never a path.
    if (!VehicleSetup_IsFolderName(name)) {
        qv_Log("%s: trailer name \"%s\" refused", m_name.c_str(), name.c_str());
        return;
    }
    IVehicleRace* race = Vehicles_GetRace();
    if (!race) return;
    const std::string folder = "TRAILERS\\" + name;
    race->QueueTrailer(this, name.c_str(), folder.c_str());
}
