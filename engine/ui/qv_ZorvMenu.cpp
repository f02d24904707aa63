#include "engine/ui/qv_ZorvMenu.h"

#include <utility>

CZorvMenu::CZorvMenu(std::string name, std::string moduleName)
    : m_name(std::move(name)), m_moduleName(std::move(moduleName)) {}

CZorvMenu::~CZorvMenu() = default;
