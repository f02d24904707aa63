// Processor counts from a topology tree the test writes.
#include "engine/system/jobs/qv_Processor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace qv_processor_test {

namespace fs = std::filesystem;

// A sysfs-like processor tree in a temporary folder, removed afterwards.
class ProcessorTopology : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override {
        root = fs::temp_directory_path() / ("qv_topology_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        qv_Processor_SetTopologyRoot(root.c_str());
    }
    void TearDown() override {
        qv_Processor_ResetState();
        fs::remove_all(root);
    }
    void Write(const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text << "\n";
    }
    void Cpu(int cpu, int package, int core) {
        const fs::path topology = root / ("cpu" + std::to_string(cpu)) / "topology";
        Write(topology / "physical_package_id", std::to_string(package));
        Write(topology / "core_id", std::to_string(core));
    }
    static int OnlineCount() { return static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)); }
};

TEST_F(ProcessorTopology, FourCoresWithTwoThreadsEachGiveFourAndEight) {
    Write(root / "online", "0-7");
    for (int cpu = 0; cpu < 8; ++cpu) Cpu(cpu, 0, cpu % 4);
    EXPECT_EQ(qv_GetProcessorCount(false), 4);
    EXPECT_EQ(qv_GetProcessorCount(true), 8);
    EXPECT_EQ(qv_Processor_GetCoreCount(), 4);
    EXPECT_EQ(qv_Processor_GetLogicalCount(), 8);
}

TEST_F(ProcessorTopology, CoresAreCountedPerPackageAndOnlyWhenOnline) {
    Write(root / "online", "0-1,4,6");
    // Core ids repeat across packages; cpu 2, 3, 5 and 7 are offline (their entries are ignored).
    Cpu(0, 0, 0);
    Cpu(1, 0, 1);
    Cpu(4, 1, 0);
    Cpu(6, 1, 1);
    EXPECT_EQ(qv_GetProcessorCount(false), 4);
    EXPECT_EQ(qv_GetProcessorCount(true), 4);
}

TEST_F(ProcessorTopology, WithoutTopologyBothCountsAreTheOnlineCount) {
    const struct {
        const char* online;
        bool with_cpu0;
    } cases[] = {{nullptr, false}, {"0-3", false}, {"garbage", true}, {"0-3", true}};
    for (const auto& c : cases) {
        fs::remove_all(root);
        fs::create_directories(root);
        if (c.online) Write(root / "online", c.online);
        if (c.with_cpu0) Cpu(0, 0, 0);  // cpus 1..3 lack topology in the last case
        EXPECT_EQ(qv_GetProcessorCount(false), OnlineCount()) << (c.online ? c.online : "(no online file)");
        EXPECT_EQ(qv_GetProcessorCount(true), OnlineCount()) << (c.online ? c.online : "(no online file)");
    }
}

TEST(Processor, TheMachineHasAtLeastOneCoreAndNoMoreCoresThanLogicalProcessors) {
    const int cores = qv_Processor_GetCoreCount();
    const int logical = qv_Processor_GetLogicalCount();
    EXPECT_GE(cores, 1);
    EXPECT_LE(cores, logical);
}

}  // namespace qv_processor_test
