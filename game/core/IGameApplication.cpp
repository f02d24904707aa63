#include "game/core/IGameApplication.h"

#include <atomic>

#include "game/core/IAutomatedTasks.h"

namespace {

std::atomic<IGameApplication*> g_application{nullptr};
// Set by the process entry for a run nobody drives (QV_COMPUTER_DRIVERS).
std::atomic<bool> g_computerDrivers{false};
// Set by a check of the run that failed (the replay check); the process then ends with exit code 1.
std::atomic<bool> g_runFailed{false};

}  // namespace

IGameApplication* IGameApplication::GetInstance() { return g_application.load(std::memory_order_acquire); }

void IGameApplication::SetInstance(IGameApplication* application) {
    g_application.store(application, std::memory_order_release);
}

void AutomatedTasks_SetComputerDrivers(bool on) { g_computerDrivers.store(on, std::memory_order_relaxed); }

void AutomatedTasks_FailRun() { g_runFailed.store(true, std::memory_order_relaxed); }
bool AutomatedTasks_HasRunFailed() { return g_runFailed.load(std::memory_order_relaxed); }

bool AutomatedTasks_AIDrives() {
    if (g_computerDrivers.load(std::memory_order_relaxed)) return true;
    IGameApplication* application = IGameApplication::GetInstance();
    const IAutomatedTasks* tasks = application ? application->GetAutomatedTasks() : nullptr;
    return tasks && tasks->IsAIDrivingRequested();
}
