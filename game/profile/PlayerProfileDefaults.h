// PlayerProfileDefaults: the keys of the profile's data tree with their types and default values, as
// tables of rows: the player node (the options), the developer race settings, the scalar keys of a save
// slot and a car record.
//
// Every table is filled into its node key by key, and only where the node has no child of that name:
// stored values are never changed by a default. Walking the rows is the only way defaults reach a tree.
#pragma once

#include <cstddef>
#include <span>

namespace QV {
class CDataObject;
}

namespace PlayerProfile {

enum class DefaultKind { kBool, kInt, kDouble, kText };

// A save slot's "Driver" until the player has chosen a driver: a marker, not the name of a ped type.
inline constexpr const char* kQvProfileNoDriver = "NONE";

// One key and its default. A text row holds its text; the others their number.
struct DefaultRow {
    const char* key;
    DefaultKind kind;
    int number;
    double real;
    const char* text;
};

// The options of the player node ("stats", "developer", the slots and "collectibles" are built apart).
std::span<const DefaultRow> PlayerNodeDefaults();
// The table "developer".
std::span<const DefaultRow> DeveloperDefaults();
// The scalar keys of a save slot, except "last_save_time", whose default is the time of the slot's making.
std::span<const DefaultRow> SlotDefaults();
// A car record, except "name", whose default is the car name as passed.
std::span<const DefaultRow> CarRecordDefaults();

// The row's value in the node (its type and value replaced).
void SetDefault(QV::CDataObject& node, const DefaultRow& row);
// Each row's key made a child of the node with its default where the node has no child of that name.
void FillAbsent(QV::CDataObject& node, std::span<const DefaultRow> rows);

}  // namespace PlayerProfile
