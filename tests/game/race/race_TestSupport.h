// The application as the race's tests see it: the session log, the loading pace and the settings store.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "engine/ui/qv_ZorvProperties.h"
#include "game/core/IGameApplication.h"

namespace race_test_support {

// The application: the lines logged, each loading-pace switch, and a settings store of its own.
class RaceApplication : public IGameApplication {
public:
    RaceApplication() { IGameApplication::SetInstance(this); }
    ~RaceApplication() override { IGameApplication::SetInstance(nullptr); }
    void SessionLog(const char* text, bool, bool) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.emplace_back(text);
    }
    CConfig* GetConfig() override { return nullptr; }
    bool IsBenchmarking() const override { return false; }
    bool SaveSettings() override { return false; }
    void PostMessage(int) override {}
    void SetLoadingMode(bool on) override { loading.push_back(on); }
    CZorvProperties* GetSettings() override { return &settings; }

    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<bool> loading;
    CZorvProperties settings;
};

}  // namespace race_test_support
