// Engine services: the use bracket, the guard, the service table and the active-data service.
#include "engine/system/services/qv_Service.h"
#include "engine/system/services/qv_ServiceActiveData.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace qv_service_test {

class CountingService : public QV::Service<CountingService> {
public:
    int begins = 0;
    int ends = 0;
    void BeginUse() override { ++begins; }
    void EndUse() override { ++ends; }
};

class ServiceTest : public ::testing::Test {
protected:
    void TearDown() override {
        CountingService::Destroy();
        qv_Service_DeleteActiveData();
    }
};

TEST_F(ServiceTest, GuardOnAMissingServiceHoldsNothing) {
    ASSERT_EQ(CountingService::Instance(), nullptr);
    {
        qvServiceUseGuard<CountingService> guard(CountingService::Instance());
        EXPECT_FALSE(guard);
        EXPECT_EQ(CountingService::GetUseCount(), 0);
        guard.Release();
        EXPECT_EQ(CountingService::GetUseCount(), 0);
    }
    EXPECT_EQ(CountingService::GetUseCount(), 0);
}

TEST_F(ServiceTest, BracketsCountUsesAndCallTheHooks) {
    CountingService* service = CountingService::Get();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(CountingService::Get(), service) << "made once";
    EXPECT_EQ(CountingService::GetUseFlag(), CountingService::kUseFlagLive);
    {
        qvServiceUseGuard<CountingService> first(CountingService::Instance());
        qvServiceUseGuard<CountingService> second(CountingService::Instance());
        EXPECT_EQ(CountingService::GetUseFlag(), CountingService::kUseFlagInUse);
        EXPECT_EQ(first.Get(), service);
        first.Release();
        first.Release();  // a second release does nothing
        EXPECT_EQ(CountingService::GetUseCount(), 1);
        EXPECT_EQ(service->begins, 2);
        EXPECT_EQ(service->ends, 1);
    }
    EXPECT_EQ(CountingService::GetUseCount(), 0);
    EXPECT_EQ(service->ends, 2);

    CountingService::ClearUse();
    EXPECT_EQ(CountingService::GetUseFlag(), CountingService::kUseFlagGone);
}

TEST_F(ServiceTest, RegisteredServicesAreFoundByIdUntilDestroyed) {
    EXPECT_FALSE(CountingService::Register()) << "nothing to register yet";
    CountingService* service = CountingService::Get();
    const std::uint32_t id = service->GetServiceId();
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(CountingService::Register());
    EXPECT_EQ(qv_Service_TableFind(id), service);

    QV::ActiveDataService* data = qv_Service_CreateActiveData();
    ASSERT_NE(data, nullptr);
    EXPECT_GT(data->GetServiceId(), id) << "ids come from one counter";
    EXPECT_EQ(qv_Service_TableFind(data->GetServiceId()), data);

    CountingService::Destroy();
    EXPECT_EQ(CountingService::Instance(), nullptr);
    EXPECT_EQ(qv_Service_TableFind(id), nullptr);
    const std::uint32_t data_id = data->GetServiceId();
    qv_Service_DeleteActiveData();
    EXPECT_EQ(QV::ActiveDataService::Instance(), nullptr);
    EXPECT_EQ(qv_Service_TableFind(data_id), nullptr);
}

TEST_F(ServiceTest, ActiveDataBracketsBalanceAndExcludeOtherThreads) {
    qv_Service_CreateActiveData();
    int unguarded_total = 0;  // changed only inside brackets: the bracket's lock is all that guards it
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&unguarded_total] {
            for (int i = 0; i < 2000; ++i) {
                qvServiceUseGuard<QV::ActiveDataService> outer(QV::ActiveDataService::Instance());
                EXPECT_TRUE(outer->GetActiveData().IsHeldByCurrentThread());
                {
                    // A nested use on the same thread does not block on its own lock.
                    qvServiceUseGuard<QV::ActiveDataService> inner(QV::ActiveDataService::Instance());
                    ++unguarded_total;
                }
                EXPECT_TRUE(outer->GetActiveData().IsHeldByCurrentThread()) << "the outer use still holds it";
                ++unguarded_total;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(unguarded_total, 8 * 2000 * 2);
    EXPECT_EQ(QV::ActiveDataService::GetUseCount(), 0);
    EXPECT_FALSE(QV::ActiveDataService::Instance()->GetActiveData().IsHeldByCurrentThread());
    EXPECT_EQ(QV::ActiveDataService::Instance()->GetActiveData().GetDepth(), 0);
}

}  // namespace qv_service_test
