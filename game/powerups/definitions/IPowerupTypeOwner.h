// IPowerupTypeOwner: what a powerup type and its definition reader need of the table that owns the types,
// so that the definitions sit below the manager (the manager implements it): the network ids and effect
// serials it hands out, the race's global holder of powerups, the award queue, and the script context the
// actions compile in.
//
// Threads: the types' (read on the race's set-up thread, run on the game-update thread).
#pragma once

#include <cstdint>

class CCurrentPowerupInstances;
class CPowerupType;
class CVehicle;
namespace QV {
class CDataObject;
class CXMLScriptContext;
}

class IPowerupTypeOwner {
public:
    virtual ~IPowerupTypeOwner() = default;
    // The next type network id (the first is 1; 0 means none).
    virtual std::uint16_t NextTypeId() = 0;
    // The next effect serial.
    virtual int TakeEffectSerial() = 0;
    // The holder of the race's global powerups.
    virtual CCurrentPowerupInstances& GetGlobalInstances() = 0;
    // Queues the type to be given to the vehicle at the owner's next award pass (the data copied).
    virtual void QueueAward(CPowerupType* type, CVehicle* vehicle, const QV::CDataObject& data) = 0;
    // The context the action scripts compile in.
    virtual QV::CXMLScriptContext* GetScriptContext() const = 0;
};
