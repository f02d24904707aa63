#include "game/profile/CCarRecord.h"

#include "engine/scripting/data/qv_DataObject.h"
#include "game/profile/PlayerProfileDefaults.h"
#include "game/profile/PlayerProfileKeys.h"

namespace PlayerProfile {

namespace {

QV::CDataObject& MakeRecord(QV::CDataObject& cars, const std::string& carName) {
    QV::CDataObject& record = *cars.FindNamed(PlayerProfile_CarKey(carName), true);
    if (!record.FindNamed("name", false)) record.FindNamed("name", true)->SetString(carName);
    FillAbsent(record, CarRecordDefaults());
    return record;
}

}  // namespace

CCarRecord::CCarRecord(const std::string& carName, QV::CDataObject& cars) : m_node(&MakeRecord(cars, carName)) {}

void CCarRecord::SetName(const std::string& name) { m_node->FindNamed("name", true)->SetString(name); }

}  // namespace PlayerProfile

QV::CDataObject* PlayerProfile_FindCarRecord(QV::CDataObject& slotNode, const std::string& carName) {
    QV::CDataObject* cars = slotNode.FindNamed("cars", false);
    return cars ? cars->FindNamed(PlayerProfile_CarKey(carName), false) : nullptr;
}

QV::CDataObject& PlayerProfile_CarRecord(QV::CDataObject& slotNode, const std::string& carName) {
    return PlayerProfile::MakeRecord(*slotNode.FindNamed("cars", true), carName);
}
