#include "game/core/race/IInteractiveTutorial.h"

#include <atomic>

#include "engine/scripting/data/qv_DataObject.h"
#include "game/core/race/ICurrentRace.h"

namespace {

// Installed at the front end's start-up, read when a race is made.
std::atomic<InteractiveTutorialFactory> g_factory{nullptr};

}  // namespace

void InteractiveTutorial_SetFactory(InteractiveTutorialFactory factory) { g_factory.store(factory, std::memory_order_release); }

std::unique_ptr<IInteractiveTutorial> InteractiveTutorial_Create(IInteractiveTutorialRace& race) {
    const InteractiveTutorialFactory factory = g_factory.load(std::memory_order_acquire);
    return factory ? factory(race) : nullptr;
}

IInteractiveTutorial* InteractiveTutorial_Following(const CVehicle* vehicle) {
    ICurrentRace* race = ICurrentRace::Get();
    IInteractiveTutorial* tutorial = race ? race->GetInteractiveTutorial() : nullptr;
    return tutorial && vehicle && tutorial->GetMainVehicle() == vehicle ? tutorial : nullptr;
}

void InteractiveTutorial_Report(const CVehicle* vehicle, int code, const char* name, int nature) {
    IInteractiveTutorial* tutorial = InteractiveTutorial_Following(vehicle);
    if (!tutorial) return;
    QV::CDataObject event;
    event.FindOrCreateChild("id")->SetInt(code);
    if (name) {
        event.FindOrCreateChild("name")->SetText(name);
        event.FindOrCreateChild("nature")->SetInt(nature);
    }
    tutorial->AddGameplayEvent(event);
}
