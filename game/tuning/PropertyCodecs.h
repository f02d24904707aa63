// The generic codecs: every Set_/Add_, Get_, Test_ and clear operation of every parameter class, made
// from the property's row (PropertyRow.h).
//
// A setter reads its arguments into a temporary first and stores only when every read succeeded, so a
// missing or mistyped argument (the stack raises its mismatch error) leaves the property as it was; then
// it runs the change hook (CParameterObject::Changed) and returns 0. A named property given a name that is not
// in its table stores nothing and runs no hook. A getter pushes the stored value and
// returns the number of values pushed. A clear operation stores the default directly, without the hook.
#pragma once

#include "game/tuning/PropertyRow.h"

// The operations a row's descriptor gets.
int PropertyCodec_Set(CParameterObject& object, IStack& stack, const PropertyRow& row);
int PropertyCodec_Get(CParameterObject& object, IStack& stack, const PropertyRow& row);
int PropertyCodec_Add(CParameterObject& object, IStack& stack, const PropertyRow& row);
int PropertyCodec_ContainerGet(CParameterObject& object, IStack& stack, const PropertyRow& row);
int PropertyCodec_Test(CParameterObject& object, IStack& stack, const PropertyRow& row);
void PropertyCodec_Clear(CParameterObject& object, const PropertyRow& row);

// The descriptor of a row: its methods (the getter only when the row has a getter operation) and clear.
PropertyDescriptor PropertyCodec_Describe(const PropertyRow& row, const PropertyClassEntry* entry);

// The position of the name in the table, compared without regard to case; -1 when it is not there.
int PropertyCodec_FindName(const PropertyNameTable& table, const char* name);
