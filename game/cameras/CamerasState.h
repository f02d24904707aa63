// The cameras' process-wide state: the camera-services record the higher libraries install, which set-up
// manager's listeners script edits reach, and which set-up objects are alive, so that a script value
// that refers into one of them (a preset's plane, a set-up's presets) is refused once its object is gone
// instead of reading freed memory.
//
// One record. qv_Cameras_ResetState is run by the application's start-up and shut-down (with the set-up
// manager's creation and deletion). Threads: main thread and the Lua state's lock holder (the same
// thread); no lock.
#pragma once

struct CameraServices;
class CCameraSetupManager;
class CGameParameters;
namespace QV {
class CDataObject;
}

// The installed services (never null: an empty record when nothing is installed).
CameraServices& qv_Cameras_GetServices();
// Installs the services (copied); fields left null stay absent.
void qv_Cameras_SetServices(const CameraServices& services);

// Installs the set-up manager in use: the one whose listeners edits reach and whose settings the mounts
// read (null: none).
void qv_CameraSetup_SetManager(CCameraSetupManager* manager);
CCameraSetupManager* qv_CameraSetup_GetManager();

// Liveness of objects that script values refer into (add at construction, remove at destruction).
void qv_CameraSetup_MarkLive(const void* object);
void qv_CameraSetup_MarkDead(const void* object);
bool qv_CameraSetup_IsLive(const void* object);

// Profile 0's options tree (null without the application or a local profile).
QV::CDataObject* qv_Cameras_GetProfileOptions();
// The current race's game parameters, else the game's (null before they exist).
const CGameParameters* qv_Cameras_GetGameParameters();

// Whether the race is in its halted-replay or a pause phase (false without a race).
bool qv_Cameras_IsHaltedOrPaused();

// Whether an input action is held on any device (false for an unbound action).
bool qv_Cameras_IsActionHeld(int action);

// The water-line timer every mount shares: seconds the cameras have spent in the water band (a mount
// whose camera is out of the water resets it for all).
float& qv_Cameras_WaterLineTimer();

// Empties the services, forgets the notifier and zeroes the water-line timer (the live marks belong to
// their objects and stay).
void qv_Cameras_ResetState();
