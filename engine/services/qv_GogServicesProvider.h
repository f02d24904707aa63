// QV::PlatformDependentServices::GogServicesProvider: the services provider over the platform client
// (qv_GogSession.h), and its overlay and store services.
//
// Made once by the application's start-up on the main thread: it builds the services into their slots
// (0 leaderboards, 1 statistics, 2 multiplayer, 3 overlay, 4 store, 5 voice chat, each from its node under
// "gog"), then starts the platform session; a session that failed to start leaves every service built and
// IsInitialised false. UpdateServices pumps the platform's call-backs after the services' updates, even
// when the mask selects none.
#pragma once

#include <cstdint>
#include <string>

#include "engine/services/qv_ServicesProvider.h"

namespace QV::PlatformDependentServices {

class GogServicesProvider final : public ServicesProvider {
public:
    // The provider on the engine heap (null when it cannot be had), built with the configuration tree,
    // the process's command line (null: empty) and the game's version text.
    static GogServicesProvider* Create(const CDataObject& configuration, const char* commandLine,
                                       const std::string& version);

    GogServicesProvider(const CDataObject& configuration, const char* commandLine, const std::string& version);

    // The low 32 bits of the signed-in user's platform id (0 without a session).
    int GetLocalUserId() override;
    void GetGameLanguage(std::string& out) override;
    bool IsLoggedOn() override;
    void GetLocalUserName(std::u16string& out) override;
    bool IsInitialised() override { return GetStatus() == 0; }
    void UpdateServices(int mask) override;
    // Sign-in or the statistics retrieval is pending.
    bool IsBusy() override;
    bool IsSignedIn();
};

class CGogOverlayService final : public OverlayService {
public:
    using OverlayService::OverlayService;
    // The overlay's web page; true in every case.
    bool OpenWebPage(const std::string& url) override;
    // Page 6 opens the invite dialog for the current game; every other page does nothing here.
    void ShowOverlayPage(int page) override;
};

class CGogStoreService final : public StoreService {
public:
    using StoreService::StoreService;
};

}  // namespace QV::PlatformDependentServices
