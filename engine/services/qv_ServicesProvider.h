// QV::PlatformDependentServices::ServicesProvider: the one object through which the game reaches the
// platform's services.
//
// The provider owns one service per slot (the slot number is the kind's type index), keeps a copy of the
// configuration tree it was built with (each service gets a copy of its node under "gog"), initialises
// the services once and updates those its mask selects every frame. Other code asks it for a service by
// kind (GetService, or the named getters) and skips its work when the answer is no.
//
// Threads: no lock. Made and updated on the main thread; InitialiseServices may run on the start-up
// thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/services/qv_PlatformService.h"

namespace QV::PlatformDependentServices {

class ServicesProvider {
public:
    explicit ServicesProvider(const CDataObject& configuration);
    ServicesProvider(const ServicesProvider&) = delete;
    ServicesProvider& operator=(const ServicesProvider&) = delete;
    // Deletes every service and forgets the singleton.
    virtual ~ServicesProvider();

    // The provider made last (null when none exists).
    static ServicesProvider* GetInstance();

    virtual int GetLocalUserId() = 0;
    virtual void GetGameLanguage(std::string& out) = 0;
    virtual bool IsLoggedOn() = 0;
    virtual void GetLocalUserName(std::u16string& out) = 0;
    virtual bool IsInitialised() = 0;
    // Initialise on every service in slot order (the results are not used).
    virtual void InitialiseServices();
    // Update on every service in slot order whose bit (1 << (type index & 31)) is set in mask.
    virtual void UpdateServices(int mask);
    virtual bool IsBusy() { return false; }

    // The service of kind T: false and null when the kind has no slot; false, out untouched, when the
    // slot lies past the list or is empty; true otherwise. A null out gives false.
    template <class T>
    bool GetService(T** out) const;
    bool GetLeaderboardService(LeaderboardService** out) const;
    bool GetStatisticsService(StatisticsService** out) const { return GetService(out); }
    bool GetMultiplayerService(MultiplayerService** out) const { return GetService(out); }
    bool GetOverlayService(OverlayService** out) const { return GetService(out); }
    bool GetVoiceChatService(VoiceChatService** out) const { return GetService(out); }

    // Builds slot k for kind T unless it is filled: sets the kind's type index to k, gives make a copy of
    // the child node_name of "gog" in the configuration (made empty when missing) and stores the service.
    template <class T, class Make>
    void BuildSlot(int k, const char* node_name, Make make);

    int GetStatus() const { return m_status; }
    void SetStatus(int status) { m_status = status; }
    const CDataObject& GetConfiguration() const { return m_configuration; }
    const std::vector<std::unique_ptr<Service>>& GetServices() const { return m_services; }

private:
    // The configuration node a slot's service receives.
    CDataObject ServiceConfiguration(const char* node_name);
    void StoreSlot(int k, std::unique_ptr<Service> service);
    Service* SlotService(int index) const;

    int m_status = 0;
    CDataObject m_configuration;
    std::vector<std::unique_ptr<Service>> m_services;
};

template <class T>
bool ServicesProvider::GetService(T** out) const {
    if (!out) return false;
    const int index = T::TypeIndex();
    if (index == -1) {
        *out = nullptr;
        return false;
    }
    Service* service = SlotService(index);
    if (!service) return false;
    *out = static_cast<T*>(service);
    return true;
}

template <class T, class Make>
void ServicesProvider::BuildSlot(int k, const char* node_name, Make make) {
    if (SlotService(k)) return;
    T::SetTypeIndex(k);
    const CDataObject node = ServiceConfiguration(node_name);
    StoreSlot(k, make(this, node));
}

}  // namespace QV::PlatformDependentServices
