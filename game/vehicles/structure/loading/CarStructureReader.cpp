#include "game/vehicles/structure/loading/CarStructureReader.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "engine/content/lump/qv_Lump.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/xml/qv_XMLAttributeValue.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/text/qv_StringCase.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/CVehicleCharacteristics.h"
#include "game/tuning/ParameterChunkRunner.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/VehicleHitch.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartList.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/structure/welds/CWeldJoint.h"
#include "game/vehicles/structure/loading/DefaultStructureXml.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/loading/StructureSetUp.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/CarDataTables.h"
#include "game/vehicles/car/IVehicleOwner.h"

namespace {

// The version limit of the base, switched off: structure files are never stopped by a "version".
constexpr float kQvNoVersionLimit = -1.0f;
// The render level the root part inherits.
constexpr std::int32_t kCarStructureRootRenderLevel = 1;
// The first byte of a precompiled Lua chunk.
constexpr char16_t kQvBinaryChunkMark = 0x1B;

bool Is(const GameXMLHandler::String& name, const char* ascii) { return GameXMLHandler::NameIs(name, ascii); }

bool IsPartElement(const GameXMLHandler::String& name) { return Is(name, "ROOT") || Is(name, "PART"); }

std::string Attribute(const QV::SAX::Attributes<GameXMLHandler::String>& attributes, const char16_t* name,
                      bool* found = nullptr) {
    std::string value;
    const bool present = XML_FindAttributeValue(attributes, name, value);
    if (found) *found = present;
    return value;
}

// The characteristics' value when it is set, else the game's.
float CharacteristicOrGame(float characteristic, float game) { return characteristic != 0.0f ? characteristic : game; }

// The part that declares a trailer hitch (its TrailerHitch value) binds the vehicle's hitch to itself,
// unless it or a part above it can come off. Run after the tree's set-up, which tells the detachable
// parts (their welds) and places the parts (the hitch box is the part's).
void BindTrailerHitch(CVehiclePart* part, CCarStructure* structure) {
    const TrailerHitchEntry& hitch = part->parameters.TrailerHitch;
    if (hitch.value != 0) {
        if (VehiclePart_IsDetachableLineage(part)) {
            qv_Log("%s: Trailer hitch %s or one of its parents is detachable. This is not allowed.",
                   structure->name.c_str(), part->name.c_str());
        } else if (CVehicle* vehicle = structure->GetVehicle()) {
            Vehicle_Car(vehicle)->GetHitch().SetFromPart(part, hitch.point, hitch.value,
                                                         VehicleHitch_Rules(GameParameters_Current()));
        }
    }
    for (const auto& child : part->children) BindTrailerHitch(child.get(), structure);
}

}  // namespace

void CCarStructure::ApplyCarStats() {
    const CGameParameters* game = GameParameters_Current();
    CVehicleCharacteristics* own = characteristics.get();
    if (own) {
        // The car statistics table's four values for the values still unset; a car the table does not know
        // takes 1.0 for each.
        // left out(game/tuning): the stats exponent of a recording race on the first and third: the set-up's
        // text names it by role only and the game parameters' list does not hold it.
        float* const stats[4] = {&own->DefenceAgainstCars, &own->DefenceGeneral, &own->Offence, &own->ValueFactor};
        CarDataTables::Stats values{1.0f, 1.0f, 1.0f, 1.0f};
        if (const CarDataTables* tables = CarDataTables::Current()) tables->FindCarStats(name, &values);
        for (std::size_t i = 0; i < 4; ++i) {
            if (*stats[i] == 0.0f) own->Set(*stats[i], values[i]);
        }
    }
    randomCrumplingMax = CharacteristicOrGame(own ? own->Damage_RandomCrumplingRandomMax : 0.0f,
                                              game ? game->Damage_RandomCrumplingRandomMax : 0.0f);
    wbdRandomCrumplingMax = CharacteristicOrGame(own ? own->Damage_WBDRandomCrumplingRandomMax : 0.0f,
                                                 game ? game->Damage_WBDRandomCrumplingRandomMax : 0.0f);
    maxDeflectionForDamageTexture = CharacteristicOrGame(own ? own->Damage_MaxDeflectionForDamageTexture : 0.0f,
                                                         game ? game->Damage_MaxDeflectionForDamageTexture : 0.0f);
}

CarStructureDataXMLHandler::CarStructureDataXMLHandler(CVehicle* vehicle, CCarStructure* structure)
    : GameXMLHandler(kQvNoVersionLimit), m_structure(structure), m_vehicle(vehicle) {}

void CarStructureDataXMLHandler::fatalError(const QV::SAX::SAXParseException<String>& exception) {
    m_failed = true;
    GameXMLHandler::fatalError(exception);
}

bool CarStructureDataXMLHandler::IsSourceText(const String& text, const char* element) const {
    // Element text may come from a mod's files; the Lua loader would also take a precompiled chunk, which
    // can crash the interpreter. Only source text runs.
    if (!text.empty() && text[0] == kQvBinaryChunkMark) {
        qv_Log("%s: binary script in a %s element refused", m_structure->name.c_str(), element);
        return false;
    }
    return true;
}

// ---- Parts ------------------------------------------------------------------------------------------

void CarStructureDataXMLHandler::StartPart(const QV::SAX::Attributes<String>& attributes) {
    const std::string name = Attribute(attributes, u"name");
    m_parentPart = m_part;
    CVehiclePart* root = m_structure->GetRootPart();
    if (root && VehiclePart_FindByName(root, name.c_str())) {
        qv_Log("%s: More than one part called %s! All but the first one will be ignored", m_structure->name.c_str(),
               name.c_str());
        m_part = nullptr;
        m_skipDepth = 1;
        return;
    }
    if (root && !m_parentPart) {
        // A second top-level part would replace the whole tree while the map still points into it.
        qv_Log("%s: More than one root part; %s is ignored", m_structure->name.c_str(), name.c_str());
        m_part = nullptr;
        m_skipDepth = 1;
        return;
    }
    auto part = std::make_unique<CVehiclePart>(name, m_parentPart, m_structure);
    if (!part->lump) {
        // The constructor has logged the missing lump; the part goes again, its number stays used.
        m_part = nullptr;
        m_skipDepth = 1;
        return;
    }
    m_part = part.get();
    if (m_parentPart) {
        VehiclePart_AddChild(m_parentPart, std::move(part));
    } else {
        m_structure->SetRootPart(m_vehicle, std::move(part));
    }
    ++m_structure->partCount;
}

void CarStructureDataXMLHandler::EndPart() {
    if (m_part) m_structure->partByLump[m_part->lump] = m_part;
    m_part = m_parentPart;
    m_parentPart = m_parentPart ? m_parentPart->parent : nullptr;
}

// ---- Joints -----------------------------------------------------------------------------------------

void CarStructureDataXMLHandler::StartJoint(const QV::SAX::Attributes<String>& attributes) {
    const std::string name = Attribute(attributes, u"NAME");
    if (m_weld) {
        auto joint = std::make_unique<CWeldJoint>(m_weld, name, m_structure);
        m_weldJoint = joint.get();
        JointSet_AddJoint(m_weld->jointSet.get(), std::move(joint));
        VehiclePart_ForgetJointing(m_part);
        return;
    }
    auto joint = std::make_unique<CWeldJoint>(nullptr, name, m_structure);
    m_vehicleJoint = joint.get();
    std::unique_ptr<CWeldJoint> replaced = Vehicle_Car(m_vehicle)->SetVehicleJoint(std::move(joint));
    if (replaced) {
        // The slot holds one joint: the earlier one goes (it was kept alive by nothing else).
        qv_Log("%s: More than one vehicle joint; %s replaces %s", m_structure->name.c_str(), name.c_str(),
               replaced->name.c_str());
    }
}

// ---- Events -----------------------------------------------------------------------------------------

void CarStructureDataXMLHandler::StartElement(const String&, const String& localName, const String&,
                                              const QV::SAX::Attributes<String>& attributes) {
    if (m_skipDepth > 0) {
        if (IsPartElement(localName)) ++m_skipDepth;
        return;
    }
    if (Is(localName, "ROOT") || (Is(localName, "PART") && m_part)) {
        StartPart(attributes);
    } else if (Is(localName, "PART")) {
        // A part outside any part: skipped with what it holds.
        m_parentPart = m_part;
        m_skipDepth = 1;
    } else if (Is(localName, "WELD")) {
        if (!m_part) return;
        bool has_partner = false;
        const std::string partner = Attribute(attributes, u"PARTNER", &has_partner);
        if (!has_partner) return;
        auto weld = std::make_unique<CWeld>(m_part, Attribute(attributes, u"NAME"), partner);
        m_weld = weld.get();
        VehiclePart_AddWeld(m_part, std::move(weld));
    } else if (Is(localName, "JOINT")) {
        if (m_weld || m_part) StartJoint(attributes);
    } else if (Is(localName, "UNIT")) {
        bool has_name = false;
        const std::string name = Attribute(attributes, u"name", &has_name);
        if (has_name) m_unit = Vehicle_Car(m_vehicle)->GetSystemsDamage()->AddUnit(name);
    }
}

void CarStructureDataXMLHandler::EndElement(const String&, const String& localName, const String&) {
    if (m_skipDepth > 0) {
        if (!IsPartElement(localName)) return;
        if (--m_skipDepth > 0) return;
        // The skipped part ends: reading goes on under its parent.
        m_part = m_parentPart;
        m_parentPart = m_parentPart ? m_parentPart->parent : nullptr;
        return;
    }
    if (IsPartElement(localName)) {
        EndPart();
    } else if (Is(localName, "SYSTEMS")) {
        Vehicle_Car(m_vehicle)->GetSystemsDamage()->BuildZoneTables();
    } else if (Is(localName, "UNIT")) {
        m_unit = nullptr;
    } else if (Is(localName, "WELD")) {
        m_weld = nullptr;
    } else if (Is(localName, "JOINT")) {
        if (m_weldJoint) {
            m_weldJoint = nullptr;
        } else {
            m_vehicleJoint = nullptr;
        }
    }
}

void CarStructureDataXMLHandler::ElementText(const String& element, const String& text) {
    if (m_skipDepth > 0) return;
    if (IsPartElement(element)) {
        if (!m_part || !IsSourceText(text, "PART")) return;
        m_part->script.RunText(std::u16string(text.begin(), text.end()), &m_part->parameters);
        m_part->parameters.UpdateWheelRole();
    } else if (Is(element, "WELD")) {
        if (!m_part || !m_weld || !IsSourceText(text, "WELD")) return;
        m_weld->script.RunText(std::u16string(text.begin(), text.end()), &m_weld->parameters);
    } else if (Is(element, "JOINT")) {
        CWeldJoint* joint = m_vehicleJoint ? m_vehicleJoint : m_weldJoint;
        if (!m_part || !joint || !IsSourceText(text, "JOINT")) return;
        joint->script.RunText(std::u16string(text.begin(), text.end()), &joint->parameters);
    } else if (Is(element, "UNIT")) {
        if (!m_unit || !IsSourceText(text, "UNIT")) return;
        m_unit->script.RunText(std::u16string(text.begin(), text.end()), &m_unit->parameters);
    } else if (Is(element, "CHARACTERISTICS")) {
        if (!m_structure->characteristics || !IsSourceText(text, "CHARACTERISTICS")) return;
        m_structure->script->RunText(std::u16string(text.begin(), text.end()), m_structure->characteristics.get());
    }
}

// ---- Loading ----------------------------------------------------------------------------------------

int CarStructure_ReadXML(CCarStructure* structure, CVehicle* vehicle, const std::string& folder, const char* name) {
    QV_ASSERT_MSG(structure, "CarStructure_ReadXML needs its structure");
    CarStructureDataXMLHandler handler(vehicle, structure);
    handler.SetSourceName(folder + name + ".xml");
    handler.SetObjectName(structure->name);
    const int result = XML2_Load(QV::XMLPath((folder + name + ".xml").c_str()), handler, false);
    if (result != 0) return result;
    return handler.Failed() ? -1 : 0;
}

int CarStructure_Load(CCarStructure* structure, CVehicle* vehicle, const std::string& folder, QV::Lump* model_root) {
    QV_ASSERT_MSG(structure && vehicle, "CarStructure_Load needs its structure and vehicle");
    structure->ClearParts();
    structure->modelRoot = model_root;
    structure->name = Vehicle_Car(vehicle)->GetVehicleName();
    structure->folder = folder;
    structure->vehicle = vehicle;
    if (!qv_Lua_GetGameScriptContext()) {
        // Every record of the file is a scripted parameter object: without the game's scripts nothing can
        // be read.
        qv_Log("%s: no script context; the structure is not read", structure->name.c_str());
        return -1;
    }
    // Structure files run their parameter text through the game's Lua state; holding its lock through the
    // reading keeps another thread's script out between the two files and the stats they give.
    std::optional<QV::CStack> hold;
    if (QV::CLua* lua = qv_Lua_GetGameScriptContext()->GetLua()) hold.emplace(*lua);
    if (!structure->characteristics) {
        structure->script = std::make_unique<ParameterChunkRunner>(CVehicleCharacteristics::kClassName);
        structure->characteristics = std::make_unique<CVehicleCharacteristics>();
    }
    // The systems file is optional: it is read when the vehicle has one.
    // A passive vehicle (a trailer, a towed half) takes no systems damage.
    const bool passive = vehicle && Vehicle_Car(vehicle)->GetPlayerKind() == kVehiclePlayer_Passive;
    const std::string systems_path = folder + "SystemsDamage.xml";
    qvFileHandle* probe = passive ? nullptr : qv_FOpen(systems_path.c_str(), "rb");
    if (probe) {
        qv_FClose(probe);
        CarStructure_ReadXML(structure, vehicle, folder, "SystemsDamage");
    }
    int result = CarStructure_ReadXML(structure, vehicle, folder, "Structure");
    if (result != 0) {
        // A structure that cannot be read is made from the model and read again.
        structure->ClearParts();
        WriteDefaultStructureXml(folder + "Structure.xml", model_root);
        result = CarStructure_ReadXML(structure, vehicle, folder, "Structure");
    }
    if (result != 0) {
        qv_Log("%s: Structure.xml could not be read (%d)", structure->name.c_str(), result);
        structure->ClearParts();
        return result;
    }
    CarStructure_BuildAllPartLists(structure);
    structure->ApplyCarStats();
    CrashSounds_LoadForVehicle(&structure->crashSounds, folder);
    // The set-up passes run no script, and they load models and smash materials, which take the graphics
    // lock: the script lock goes first, as the main thread takes the two the other way round (the engine's
    // start-up makes the script state under the graphics lock).
    hold.reset();
    if (CVehiclePart* root = structure->GetRootPart()) {
        // left out(game/core): opening the art-statistics file when the game's art-dump setting is on: no
        // settings text names that setting or its file; the build writes its lines when a caller has opened one.
        VehiclePart_BuildModels(root, structure);
        VehiclePart_SetUpTree(root, structure, kCarStructureRootRenderLevel);
        BindTrailerHitch(root, structure);
    }
    if (CVehiclePart* engine = VehiclePart_FindByName(structure->GetRootPart(), "engine")) {
        structure->enginePart = engine;
        if (VehiclePart_GetWorldMatrix(engine).m[3][2] < structure->rootBoxCentre.z) structure->engineInFront = 0;
    }
    return 0;
}

bool ReadXmlBool(const QV::SAX::Attributes<GameXMLHandler::String>& attributes, const char16_t* name) {
    std::string text;
    if (!XML_FindAttributeValue(attributes, name, text)) return false;
    return qv_WString_ToBool(std::u16string(text.begin(), text.end()));
}

bool ReadXmlVector(const QV::SAX::Attributes<GameXMLHandler::String>& attributes, const char16_t* name, qvV3* out) {
    QV_ASSERT_MSG(out, "ReadXmlVector needs its vector");
    std::string text;
    if (!XML_FindAttributeValue(attributes, name, text)) return false;
    if (text.size() < 2 || text.front() != '(' || text.back() != ')') return false;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    if (std::sscanf(text.c_str(), "(%f,%f,%f)", &x, &y, &z) != 3) return false;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
    *out = {x, y, z};
    return true;
}

bool ArtDump::Open(const std::string& name) {
    Close();
    const std::string path = name.empty() ? m_structure->name + "_ArtDump.txt" : name;
    m_structure->artStatistics = qv_FOpen(path.c_str(), "wb");
    return m_structure->artStatistics != nullptr;
}

void ArtDump::Close() {
    if (!m_structure->artStatistics) return;
    qv_FClose(m_structure->artStatistics);
    m_structure->artStatistics = nullptr;
}
