// An application whose content is mounted from nothing, for the tests of several game libraries (the network
// manager's wire tests, the garage previews): its fingerprint (the game data's version the network manager's
// joins carry) is the digest of no archives.
#pragma once

#include "game/core/IGameApplication.h"
#include "game/core/content/CContent.h"

namespace qv_game_network_test {

class ContentApplication : public IGameApplication {
public:
    ContentApplication() { IGameApplication::SetInstance(this); }
    ~ContentApplication() override { IGameApplication::SetInstance(nullptr); }
    void SessionLog(const char*, bool, bool) override {}
    CConfig* GetConfig() override { return nullptr; }
    bool IsBenchmarking() const override { return false; }
    bool SaveSettings() override { return false; }
    void PostMessage(int) override {}
    CContent* GetContent() override { return &content; }
    CContent content{nullptr};
};

}  // namespace qv_game_network_test
