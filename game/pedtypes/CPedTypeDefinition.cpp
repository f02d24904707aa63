#include "game/pedtypes/CPedTypeDefinition.h"

void CPedTypeDefinition::SetNameFromModule(const std::string& moduleName) {
    const std::size_t dot = moduleName.rfind('.');
    Name = dot == std::string::npos ? moduleName : moduleName.substr(dot + 1);
}
