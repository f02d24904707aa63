// The application as the vehicles reach it in tests: the settings store shared with the menus, installed
// as the application for the object's life.
#pragma once

#include "engine/ui/properties/qv_ZorvProperties.h"
#include "game/core/IGameApplication.h"

namespace qv_vehicle_test {

class SettingsApplication : public IGameApplication {
public:
    SettingsApplication() { IGameApplication::SetInstance(this); }
    ~SettingsApplication() override { IGameApplication::SetInstance(nullptr); }
    SettingsApplication(const SettingsApplication&) = delete;
    SettingsApplication& operator=(const SettingsApplication&) = delete;
    void SessionLog(const char*, bool, bool) override {}
    CConfig* GetConfig() override { return nullptr; }
    bool IsBenchmarking() const override { return false; }
    bool SaveSettings() override { return false; }
    void PostMessage(int) override {}
    CZorvProperties* GetSettings() override { return &settings; }
    CZorvProperties settings;
};

}  // namespace qv_vehicle_test
