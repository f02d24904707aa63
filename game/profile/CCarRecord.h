// PlayerProfile::CCarRecord: a car's record in a save slot (Slot_<n>.cars.<car key>): its paint job,
// wheel set, owned and equipped TRIAD levels and the nag flag. The object is a view: it holds a pointer
// to its node in the slot's tree and owns no node; its slot keeps it while the slot lives.
#pragma once

#include <string>

namespace QV {
class CDataObject;
}

namespace PlayerProfile {

class CCarRecord {
public:
    // The record node of the car under the slot's "cars" (made when absent) with every absent key of the
    // car record table filled; "name" defaults to the car name as passed.
    CCarRecord(const std::string& carName, QV::CDataObject& cars);
    CCarRecord(const CCarRecord&) = delete;
    CCarRecord& operator=(const CCarRecord&) = delete;

    void SetName(const std::string& name);
    QV::CDataObject& GetNode() const { return *m_node; }

private:
    QV::CDataObject* m_node;
};

}  // namespace PlayerProfile

// For code that holds a slot's tree rather than its object (the game set-up, the vehicles): the record
// node of a car in a slot node (Slot_<n>.cars.<car key>), or null when the slot has none (nothing is
// made); and the same made when absent, its absent keys filled as a new record's are.
QV::CDataObject* PlayerProfile_FindCarRecord(QV::CDataObject& slotNode, const std::string& carName);
QV::CDataObject& PlayerProfile_CarRecord(QV::CDataObject& slotNode, const std::string& carName);

