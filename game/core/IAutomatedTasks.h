// IAutomatedTasks: the unattended run's driver (the automated task manager) as the libraries below the
// application reach it: the race runs its in-game tasks each racing update and hands it the human's
// finish; the race's commands, the players and the vehicles read its switches.
//
// The application holds it (IGameApplication::GetAutomatedTasks, null unless "process_tasks" or "bench"
// started one). Main thread only.
#pragma once

class IAutomatedTasks {
public:
    virtual ~IAutomatedTasks() = default;
    // The task script asked for a benchmark ("benchmarking_enabled").
    virtual bool IsBenchmarkingEnabled() const = 0;
    // The race's cars take damage ("damage_enabled", default on).
    virtual bool IsDamageEnabled() const = 0;
    // The car structure set-up gives the drivers their inverse kinematics ("enable_vehicle_ik").
    virtual bool IsVehicleIkEnabled() const = 0;
    // The run drives the local humans' cars with computer drivers, and the AI treats them as its own
    // (no human nearness, rams, human targets or assigned attackers). A benchmark asks for it: nobody is
    // at the controls, and the run ends at the human's finish.
    virtual bool IsAIDrivingRequested() const = 0;
    // Once per race update while the race is in its racing phase.
    virtual void RunInGameTasks() = 0;
    // A player finished the race: with benchmarking the report is written, then the race-finished task
    // runs. True: the automation takes over the end of the race (no win menu is shown).
    virtual bool OnPlayerFinished() = 0;
};

// True while the application's automated run asks for AI driving (false without an application or a run),
// or while the process drives its local humans with computer drivers (below).
bool AutomatedTasks_AIDrives();
// A run that nobody drives, a networked one too: every local human's car gets a computer driver, whose
// controls travel to the other machines as the human's would. Set once by the process entry.
void AutomatedTasks_SetComputerDrivers(bool on);
// A check the run makes of itself failed (the benchmark's replay check, which logs why): the game ends
// as it would, then exits with code 1. Any thread.
void AutomatedTasks_FailRun();
bool AutomatedTasks_HasRunFailed();
