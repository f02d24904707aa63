/*
 * Publishes the newest provider through an atomic pointer and runs its services from a sparse,
 * slot-indexed list. StoreSlot grows that list and may leave gaps, so the loops and SlotService's
 * callers have to expect null entries.
 */
#include "engine/services/qv_ServicesProvider.h"

#include <atomic>

#include "engine/services/qv_LeaderboardService.h"

namespace QV::PlatformDependentServices {

namespace {
std::atomic<ServicesProvider*> g_qvServicesProvider{nullptr};
}  // namespace

ServicesProvider::ServicesProvider(const CDataObject& configuration) : m_configuration(configuration) {
    g_qvServicesProvider.store(this, std::memory_order_release);
}

ServicesProvider::~ServicesProvider() {
    m_services.clear();
    ServicesProvider* self = this;
    // Clears the pointer only if it still names this provider; if a newer one has been constructed
    // since, that one stays registered.
    g_qvServicesProvider.compare_exchange_strong(self, nullptr);
}

ServicesProvider* ServicesProvider::GetInstance() { return g_qvServicesProvider.load(std::memory_order_acquire); }

void ServicesProvider::InitialiseServices() {
    for (const auto& service : m_services) {
        if (service) service->Initialise();
    }
}

void ServicesProvider::UpdateServices(int mask) {
    const auto bits = static_cast<unsigned>(mask);
    for (const auto& service : m_services) {
        // Slots 32 apart share a mask bit: type indices 1 and 33 both answer to mask 2. The
        // unsigned shift keeps bit 31 well defined.
        if (service && (bits & (1u << (service->GetTypeIndex() & 31)))) service->Update();
    }
}

bool ServicesProvider::GetLeaderboardService(LeaderboardService** out) const { return GetService(out); }

Service* ServicesProvider::SlotService(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_services.size()) return nullptr;
    return m_services[static_cast<std::size_t>(index)].get();
}

CDataObject ServicesProvider::ServiceConfiguration(const char* node_name) {
    CDataObject gog;
    // Without a "gog" node the search runs on a default-constructed object instead of failing.
    if (CDataObject* found = m_configuration.FindPath("gog")) gog = *found;
    CDataObject* child = gog.FindPath(node_name, true);
    return child ? *child : CDataObject();
}

void ServicesProvider::StoreSlot(int k, std::unique_ptr<Service> service) {
    // A negative slot drops the service, which is deleted on return.
    if (k < 0) return;
    const auto slot = static_cast<std::size_t>(k);
    // Storing slot 5 in an empty list makes six entries, with 0 to 4 null.
    if (m_services.size() <= slot) m_services.resize(slot + 1);
    m_services[slot] = std::move(service);
}

}  // namespace QV::PlatformDependentServices
