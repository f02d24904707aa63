#include "game/core/IGameApplication.h"

#include <atomic>

#include "game/core/IAutomatedTasks.h"

namespace {

std::atomic<IGameApplication*> g_application{nullptr};

}  // namespace

IGameApplication* IGameApplication::GetInstance() { return g_application.load(std::memory_order_acquire); }

void IGameApplication::SetInstance(IGameApplication* application) {
    g_application.store(application, std::memory_order_release);
}

bool AutomatedTasks_AIDrives() {
    IGameApplication* application = IGameApplication::GetInstance();
    const IAutomatedTasks* tasks = application ? application->GetAutomatedTasks() : nullptr;
    return tasks && tasks->IsAIDrivingRequested();
}
