/*
 * Ties an accessory's behaviour scripts to its events and turns a break into queued requests.
 * Initialise looks for a script per event in the type's folder, loads it through the manager's Lua
 * context and stores the index of the resulting behaviour in m_events. OnBreakFree later uses that
 * index to fetch the behaviour from the manager and queues a request for each action that has a
 * subspace. Nothing is carried out here: the manager receives the requests.
 */
#include "game/powerups/custom/CCustomBehaviourAccessory.h"

#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/creation/qv_DynCreation.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/text/qv_StringCase.h"
#include "engine/system/text/qv_StringUtil.h"
#include "engine/system/text/qv_TextKeyValue.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/powerups/PowerupTime.h"
#include "game/powerups/custom/CCustomBehaviourAccessoryManager.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

constexpr std::uint32_t kBreakOwnerVehicle = 32;

// A break by a part of a vehicle is the vehicle's.
qvPhysicsObject* BreakingBody(qvPhysicsObject* other) {
    // Only the low byte of ownerType is compared, so higher bits don't affect the match. A null
    // body, or one without a lump, comes back unchanged.
    if (!other || !other->lump || (other->lump->ownerType & 0xFF) != kBreakOwnerVehicle) return other;
    CVehicle* vehicle = Lump_GetVehicle(other->lump);
    qvDynSimpleObject* main = vehicle ? vehicle->GetBody() : nullptr;
    return main ? main : other;
}

}  // namespace

// Lower-casing comes first so that the lower-case patterns match, and the content prefix goes
// before the backslashes it contains become dots. "Data_Core\Content\Props\Barrel\Break.lua" ends
// as "props.barrel.break".
std::string CustomBehaviour_ModuleName(const std::string& fullName) {
    std::string name = fullName;
    qv_String_ToLower(name);
    qv_String_ReplaceAll(name, "data_core\\content\\", "");
    qv_String_ReplaceAll(name, "\\", ".");
    qv_String_ReplaceAll(name, ".lol", "");
    qv_String_ReplaceAll(name, ".lua", "");
    return name;
}

// ---- The exploding accessory ----------------------------------------------------------------------------------

CCustomBehaviourAccessory::~CCustomBehaviourAccessory() { m_events.clear(); }

// A script that isn't found is no error: its event stays out of m_events, and the base class's
// result is returned either way.
int CCustomBehaviourAccessory::Initialise(qvDynAccessoryType* type, const char* parameters) {
    const int result = CStandardAccessory::Initialise(type, parameters);
    static constexpr struct {
        Event event;
        const char* name;
    } kScripts[] = {{kEventBreak, kBreakScript}, {kEventUpdate, kUpdateScript}};
    for (const auto& script : kScripts) {
        if (!LoadScript(type, script.name)) continue;
        const CCustomBehaviourAccessoryManager* manager = CCustomBehaviourAccessoryManager::GetCurrent();
        // Taken after the load, this is the index of the last behaviour the manager holds: with
        // five held, 4 is stored.
        m_events[script.event] = manager ? manager->GetBehaviourCount() - 1 : -1;
    }
    return result;
}

bool CCustomBehaviourAccessory::LoadScript(qvDynAccessoryType* type, const char* eventName) {
    CCustomBehaviourAccessoryManager* manager = CCustomBehaviourAccessoryManager::GetCurrent();
    if (!type || !eventName || !manager) return false;
    const std::string path = type->typeName + "\\" + eventName;
    std::string fullName;
    // The confined look-up: a type folder from data never reaches outside the content.
    if (!qv_Content_FindScript(path, fullName)) fullName.clear();
    const std::string module = CustomBehaviour_ModuleName(fullName);
    // A failed look-up cleared fullName, so the module name is empty and the event counts as
    // having no script.
    if (module.empty()) return false;
    // A script that fails to load is reported by the host and still counts as found.
    if (QV::CLua* lua = manager->GetLua()) lua->requireOptional(module.c_str());
    return true;
}

void CCustomBehaviourAccessory::OnBreakFree(qvPhysicsObject* body, qvPhysicsObject* other) {
    other = BreakingBody(other);
    const auto event = m_events.find(kEventBreak);
    if (event == m_events.end()) return;
    CCustomBehaviourAccessoryManager* manager = CCustomBehaviourAccessoryManager::GetCurrent();
    const CLuaCustomBehaviourAccessory* behaviour = manager ? manager->GetBehaviour(event->second) : nullptr;
    if (!behaviour || !body || !body->lump) return;
    // Read once, so that the requests of one break share the same time stamp.
    const std::int32_t now = qv_Time_GetMechanicsMs();
    for (const auto& [trigger, list] : behaviour->GetLists()) {
        std::uint32_t index = 0;
        for (const auto& action : list->GetActions()) {
            // Counted before the subspace test, so a skipped action still uses up its number: if
            // the second of three has no subspace, the requests carry 0 and 2. The count restarts
            // for each trigger.
            const std::uint32_t position = index++;
            CustomBehaviourSubspace* subspace = action->GetSubspace();
            if (!subspace) continue;
            CustomBehaviourRequest request;
            request.source = body->lump;
            request.other = other;
            request.triggerKey = trigger;
            request.action = action.get();
            request.subspace = &subspace->shape;
            request.kind = kCustomBehaviourHit;
            request.timeStamp = now;
            request.actionIndex = position;
            // A broken body is parked out of the world when it is taken away.
            request.parked = 1;
            manager->QueueRequest(request);
        }
    }
}
