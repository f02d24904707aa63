// The garage's vehicle previews. CLuaVehicleUIManager ("garage_cars" to the front end's scripts) builds and
// caches CLuaVehicleUI previews: a car model with its chosen wheels and paint job, shown under the garage's
// own lights lump. Scripts ask the manager for a car by name and put the preview's root lump and lights lump
// into the menu's 3D scene.
//
// The heavy work (the car's set-up file and model, the wheels, the garage environment map) runs as named jobs
// ("UI:Load Car", "UI:Load Wheels", "UI:Load Env map") of the manager's task group on the workers; the main
// thread requests, polls the flags and attaches what is finished. A request is refused while the group has a
// job pending, so one load runs at a time, and at most one car request starts per frame. The cache keeps the
// four most recently asked-for cars; a fifth goes once it is idle, least recently used first.
//
// The car lot answers which cars exist and whether they are unlocked (IGarageCarLot); without one no car
// exists. Car names from scripts become archive and folder names: a name that could name another folder
// ("..", ":", a slash) is refused.
//
// Threads: the Lua methods and Update run on the front end's thread under the Lua state's lock; the jobs on
// the workers. The flags are the hand-off: a job's "loaded" flag is its last write (release) and the main
// thread touches what the job made only after it has seen that flag (acquire).
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/scripting/binding/qv_LuaClass.h"

class IStack;
class qvImage;
namespace QV {
class Lump;
class Material;
class TaskGroup;
}  // namespace QV

// What the garage asks of the car lot.
class IGarageCarLot {
public:
    virtual ~IGarageCarLot() = default;
    // Whether the lot has the car; its progress value (2: unlocked) when it has.
    virtual bool FindCar(const std::string& name, int* progress) = 0;
    // Makes sure the lot has an entry for the car.
    virtual void GetOrCreateCar(const std::string& name) = 0;
};

inline constexpr std::size_t kGarageCacheSize = 4;
inline constexpr std::uint32_t kGarageTaskSlots = 16;
inline constexpr int kGarageTaskQueue = 1;
inline constexpr int kGarageDecalSize = 32;
inline constexpr int kGarageUnlockedProgress = 2;

class CLuaVehicleUIManager;

class CLuaVehicleUI : public QV::CLuaClass<CLuaVehicleUI> {
public:
    static constexpr const char* kLuaClassName = "CLuaVehicleUI";
    static const QV::LuaClassMethod<CLuaVehicleUI> kLuaMethods[];

    // An empty preview without a manager (the Lua global constructor's).
    CLuaVehicleUI();
    CLuaVehicleUI(CLuaVehicleUIManager* manager, const std::string& name, const std::string& paint,
                  const std::string& wheels, bool locked);
    ~CLuaVehicleUI();
    CLuaVehicleUI(const CLuaVehicleUI&) = delete;
    CLuaVehicleUI& operator=(const CLuaVehicleUI&) = delete;

    // Lua methods.
    int LuaGetLump(IStack& stack);
    int LuaGetLight(IStack& stack);
    int LuaIsLumpFound(IStack& stack);
    int LuaIsLumpReady(IStack& stack);
    int LuaGetGarageCameraOffset(IStack& stack);
    int LuaSetPaintJob(IStack& stack);
    int LuaSetWheel(IStack& stack);

    // Main thread: attaches what the jobs finished, starts a wheel load for a changed option.
    void Update();
    // Main thread: loads the lights and queues the car job (nothing while the group has a job pending).
    void RequestCar();
    void RequestWheels();
    // Applied at once when the car is loaded; else remembered for the car job.
    void ApplyPaintJob(const std::string& name);
    // Every material of the car but glass becomes "locked_material".
    void ApplyLockedMaterial();
    // The jobs' bodies (workers; tests call them directly).
    void LoadCar();
    void LoadWheels();

    bool IsBusy() const;
    const std::string& GetName() const { return m_name; }
    QV::Lump* GetRoot() const { return m_root; }
    QV::Lump* GetCar() const { return m_car; }
    QV::Lump* GetLights() const { return m_lights; }
    QV::Material* GetPaintMaterial() const { return m_paintMaterial; }
    QV::Material* GetCarMaterial(const std::string& lowerName) const;
    const std::string& GetAppliedPaint() const { return m_appliedPaint; }
    const std::string& GetCurrentWheels() const { return m_currentWheels; }
    const qvV3& GetGarageCameraOffset() const { return m_garageCameraOffset; }
    bool IsLocked() const { return m_locked; }
    bool IsCarLoaded() const { return m_carLoaded.load(std::memory_order_acquire); }
    bool IsCarAttached() const { return m_carAttached; }
    bool AreWheelsLoaded() const { return m_wheelsLoaded.load(std::memory_order_acquire); }
    bool AreWheelsAttached() const { return m_wheelsAttached; }
    QV::Lump* GetRim(int i) const { return m_rims[i]; }
    QV::Lump* GetTyre(int i) const { return m_tyres[i]; }

private:
    void ApplyPaintJobNow();
    void BindDecals(QV::Material* material) const;
    void UnloadCar();
    void DestroyWheels();

    CLuaVehicleUIManager* m_manager = nullptr;
    std::string m_name;
    std::string m_packageName;
    std::string m_folder;
    QV::Lump* m_root = nullptr;
    QV::Lump* m_lights = nullptr;
    QV::Lump* m_car = nullptr;
    std::string m_requestedWheels;
    std::string m_currentWheels;
    std::string m_wheelFolders[4];
    std::string m_garageSet;
    QV::Lump* m_tyres[4] = {};
    QV::Lump* m_rims[4] = {};
    QV::Lump* m_garageSetLump = nullptr;
    // Paint job name -> (replaced material -> replacement), from the "[material_map]" sections.
    std::map<std::string, std::map<std::string, std::string>> m_materialMaps;
    std::map<std::string, QV::Material*> m_materials;  // lower-cased name -> one reference each
    QV::Material* m_paintMaterial = nullptr;           // one reference
    std::string m_appliedPaint;
    // Written by set_paint_job on the main thread while the car job may read it.
    mutable std::mutex m_paintLock;
    std::string m_requestedPaint;
    qvV3 m_garageCameraOffset{};
    std::atomic<bool> m_carLoading{false};
    std::atomic<bool> m_carLoaded{false};
    bool m_carAttached = false;
    std::atomic<bool> m_wheelsLoading{false};
    std::atomic<bool> m_wheelsLoaded{false};
    bool m_wheelsAttached = false;
    std::atomic<bool> m_paintApplying{false};
    std::atomic<bool> m_paintApplied{false};
    bool m_locked = false;
    QV::Material* m_lockedMaterial = nullptr;  // one reference
};

class CLuaVehicleUIManager : public QV::CLuaClass<CLuaVehicleUIManager> {
public:
    static constexpr const char* kLuaClassName = "CLuaVehicleUIManager";
    static const QV::LuaClassMethod<CLuaVehicleUIManager> kLuaMethods[];

    CLuaVehicleUIManager();
    ~CLuaVehicleUIManager();
    CLuaVehicleUIManager(const CLuaVehicleUIManager&) = delete;
    CLuaVehicleUIManager& operator=(const CLuaVehicleUIManager&) = delete;

    // Registers both classes on the host and sets "garage_cars" to the manager.
    void Publish(QV::ILuaStateProvider& host);
    void SetCarLot(IGarageCarLot* lot) { m_carLot = lot; }
    IGarageCarLot* GetCarLot() const { return m_carLot; }

    // Lua methods.
    int LuaGetVehicle(IStack& stack);
    int LuaUnloadVehicles(IStack& stack);

    // The cached preview of the car (moved to the front), a new one, or null: unknown to the car lot, or a
    // name that is no plain folder name (logged).
    CLuaVehicleUI* GetOrCreateVehicle(const std::string& name, const std::string& paint, const std::string& wheels);
    // Once per front-end frame.
    void Update();
    // Any load of the manager or of its previews running?
    bool IsBusy() const;
    // Waits for the jobs, then destroys every preview.
    void UnloadVehicles();
    // Queues "UI:Load Env map" (the front end does once, after making the manager).
    void RequestEnvironmentMap();
    // The environment-map job's body.
    void LoadEnvironmentMap();

    QV::TaskGroup* GetTaskGroup() const { return m_taskGroup.get(); }
    qvImage* GetDecalDiffuse() const { return m_decalDiffuse; }
    qvImage* GetDecalNormal() const { return m_decalNormal; }
    const std::list<CLuaVehicleUI*>& GetVehicles() const { return m_vehicles; }
    bool IsEnvironmentMapPending() const { return m_environmentMapPending.load(std::memory_order_acquire); }

private:
    void InitRenderResources();

    std::unique_ptr<QV::TaskGroup> m_taskGroup;
    std::list<CLuaVehicleUI*> m_vehicles;  // owned; most recently asked for first
    IGarageCarLot* m_carLot = nullptr;
    qvImage* m_decalDiffuse = nullptr;  // one reference each
    qvImage* m_decalNormal = nullptr;
    std::atomic<bool> m_environmentMapPending{false};
};

// A car name the garage may turn into "ZAD\Vehicle_<name>.zad" and "[Vehicles]\<name>\": not empty, no "..",
// ":", "/" or "\".
bool Garage_IsPlainCarName(const std::string& name);
