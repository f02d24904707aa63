/*
 * Puts the platform client behind the engine's generic provider interface. The constructor fills
 * the service slots, starts the platform session and then passes the launch details to the
 * multiplayer service. The user and language queries keep no copy here and ask the session
 * functions on each call. Each UpdateServices call ends by pumping the platform, so listener
 * results arrive after the services have updated. The overlay methods go straight to the SDK.
 */
#include "engine/services/qv_GogServicesProvider.h"
#include "engine/services/qv_GogVoiceChatService.h"

#include <memory>
#include <new>

#include "engine/services/qv_GogLeaderboardService.h"
#include "engine/services/qv_GogMultiplayerService.h"
#include "engine/services/qv_GogSession.h"
#include "engine/services/qv_GogStatisticsService.h"
#include "engine/system/text/qv_UTF8.h"

namespace QV::PlatformDependentServices {

GogServicesProvider* GogServicesProvider::Create(const CDataObject& configuration, const char* commandLine,
                                                 const std::string& version) {
    // The non-throwing new turns a failed allocation into a null result, which the caller has to
    // test.
    return new (std::nothrow) GogServicesProvider(configuration, commandLine, version);
}

GogServicesProvider::GogServicesProvider(const CDataObject& configuration, const char* commandLine,
                                         const std::string& version)
    : ServicesProvider(configuration) {
    BuildSlot<LeaderboardService>(0, "leaderboard_service", [](ServicesProvider* provider, const CDataObject& node) {
        return std::make_unique<CGogLeaderboardService>(provider, node);
    });
    BuildSlot<StatisticsService>(1, "statistics_service", [](ServicesProvider* provider, const CDataObject& node) {
        return std::make_unique<CGogStatisticsService>(provider, node);
    });
    BuildSlot<MultiplayerService>(2, "multiplayer_service", [](ServicesProvider* provider, const CDataObject& node) {
        return std::make_unique<CGogMultiplayerService>(provider, node);
    });
    BuildSlot<OverlayService>(3, "overlay_service", [](ServicesProvider* provider, const CDataObject& node) {
        return std::make_unique<CGogOverlayService>(provider, node);
    });
    BuildSlot<StoreService>(4, "store_service", [](ServicesProvider* provider, const CDataObject& node) {
        return std::make_unique<CGogStoreService>(provider, node);
    });
    BuildSlot<VoiceChatService>(5, "voice_chat_service", [](ServicesProvider* provider, const CDataObject& node) {
        return std::make_unique<CGogVoiceChatService>(provider, node);
    });
    // The services exist before sign-in starts, so they are already in their slots when the first
    // platform call-back arrives. The status kept here is what IsInitialised compares with 0.
    SetStatus(qv_Gog_StartSession());
    MultiplayerService* multiplayer = nullptr;
    if (GetService(&multiplayer) && multiplayer) {
        // The slot is typed as the base service, and SetLaunchInfo exists only on the platform's
        // own class, hence the cast.
        if (auto* gog = dynamic_cast<CGogMultiplayerService*>(multiplayer)) gog->SetLaunchInfo(commandLine, version);
    }
}

// Keeps the low half of the id: 0x0000000200000005 gives 5. A low half above 0x7FFFFFFF comes out
// negative, so 0x00000001FFFFFFFF gives -1. Treat the result as a bit pattern, not as an ordered
// number.
int GogServicesProvider::GetLocalUserId() { return static_cast<int>(static_cast<std::uint32_t>(qv_Gog_GetUserId())); }

void GogServicesProvider::GetGameLanguage(std::string& out) { out = qv_Gog_GetGameLanguage(); }

bool GogServicesProvider::IsLoggedOn() { return qv_Gog_IsLoggedOn(); }

void GogServicesProvider::GetLocalUserName(std::u16string& out) { out = qv_UTF8ToWString(qv_Gog_GetUserName().c_str()); }

void GogServicesProvider::UpdateServices(int mask) {
    ServicesProvider::UpdateServices(mask);
    qv_Gog_ProcessData();
}

bool GogServicesProvider::IsBusy() {
    // Null until the session has started, and then nothing can be pending. Friend-list and
    // achievement-store requests do not count as busy.
    const GogListenerSet* set = qv_Gog_GetListenerSet();
    if (!set) return false;
    return set->authentication->GetState() == IAction::kPending ||
           set->achievementsRetrieve->GetState() == IAction::kPending;
}

bool GogServicesProvider::IsSignedIn() { return qv_Gog_IsSignedIn(); }

bool CGogOverlayService::OpenWebPage(const std::string& url) {
    // The lambda uses the caller's string by reference, which works because the guarded call
    // finishes before this method returns.
    qv_Gog_Guarded(0, [&] {
        galaxy::api::IGalaxy* instance = galaxy::api::GalaxyFactory::GetInstance();
        if (galaxy::api::IUtils* utils = instance ? instance->Utils() : nullptr) utils->ShowOverlayWithWebPage(url.c_str());
        return 0;
    });
    return true;
}

void CGogOverlayService::ShowOverlayPage(int page) {
    if (page != kPageInviteFriends) return;
    qv_Gog_Guarded(0, [] {
        galaxy::api::IGalaxy* instance = galaxy::api::GalaxyFactory::GetInstance();
        if (galaxy::api::IFriends* friends = instance ? instance->Friends() : nullptr)
            friends->ShowOverlayInviteDialog("DeepHavoc");
        return 0;
    });
}

}  // namespace QV::PlatformDependentServices
