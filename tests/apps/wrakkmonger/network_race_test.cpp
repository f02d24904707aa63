// Two game programs race the sample level over loopback UDP: each runs from its own copy of the sample
// data, loose, headless and not signed in to the platform (so the local-network session provider carries
// the session). A line added to each copy's menu boot script drives the sample's network race menu: the
// first program hosts, the second finds its session and joins; the host starts the race, both load the
// sample level with both players' cars and the host's start synchronisation starts one game period on
// both; each is then closed by SIGTERM as a player closes the window. When the client's program is killed
// mid-race, the host sees it gone and leaves the race. Where the machine allows it the two run in a
// network of their own (a private network namespace with only its loopback up), so no other run's
// broadcasts reach them. The test kills what still runs at its deadline, and a program whose test ends
// goes with it.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "main_job_support.h"
#include "support/child_process.h"

namespace qv_network_race_test {
namespace {

using qv_main_job_test::ReadAll;
using qv_main_job_test::WorkFolder;

// Writes a whole file.
void Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// The calling process gets a network of its own with its loopback up; false where the machine refuses.
bool PrivateNetwork() {
    if (unshare(CLONE_NEWNET) != 0) {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return false;
        Write("/proc/self/setgroups", "deny");
        Write("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n");
        Write("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n");
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return up;
}

// One game program in its folder: the menu boot script of its copy plays the given role.
struct Machine {
    WorkFolder folder;
    std::string address;
    pid_t pid = -1;
    bool exited = false;
    int code = -1;

    void Prepare(const char* role) {
        const std::string boot = folder.Path() + "/Data_Core/Content/SCRIPTS/ui_boot.lua";
        Write(boot, ReadAll(boot) + "require(\"frontend.network_race\")\nui:push(ui:get_menu(\"frontend.network_race\"))\n"
                                    "frontend.network_race." + role + "()\n");
    }
    // Environment variables of this program only (name, value).
    std::vector<std::pair<std::string, std::string>> environment;

    void Start(const char* frames, bool computerDrivers = false) {
        const std::string runtime = folder.Path() + "/.runtime";
        mkdir(runtime.c_str(), 0700);
        pid = fork();
        if (pid != 0) return;
        // A test that ends early (a failed check) takes its programs with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("QV_CLOSE_AFTER_FRAMES", frames, 1);
        setenv("QV_HEADLESS", "1", 1);
        setenv("QV_GALAXY_SIGNIN", "offline", 1);
        setenv("QV_GALAXY_HOME", (folder.Path() + "/galaxy").c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (folder.Path() + "/Documents").c_str(), 1);
        setenv("QV_NET_ADAPTERS", (address + "/127.255.255.255").c_str(), 1);
        // The race to the finish drives each program's own car with a computer driver.
        if (computerDrivers) setenv("QV_COMPUTER_DRIVERS", "1", 1);
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        const int out = open((folder.Path() + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open((folder.Path() + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(folder.Path().c_str()) != 0) _exit(120);
        // The programs draw on the recording device: drawn on the software rasteriser, each frame took a
        // loaded machine a quarter of a second, most of it the rasteriser's, and what the tests check is the
        // race, not its pictures.
        const char* argv[] = {QV_WRAKKMONGER_PATH, "-use_zads", "0", "-dumplogs", "RUNLOGS", "-renderer", "record", nullptr};
        execv(QV_WRAKKMONGER_PATH, const_cast<char* const*>(argv));
        _exit(122);
    }
    // Whether the program still runs (one that ended is reaped, its exit noted).
    bool Running() {
        if (pid <= 0) return false;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid) return true;
        exited = WIFEXITED(status);
        code = exited ? WEXITSTATUS(status) : WTERMSIG(status);
        pid = -1;
        return false;
    }
    // Waits until the deadline for the program to end; kills it then.
    void Finish(std::chrono::steady_clock::time_point deadline) {
        int status = 0;
        while (pid > 0) {
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) {
                exited = WIFEXITED(status);
                code = exited ? WEXITSTATUS(status) : WTERMSIG(status);
                pid = -1;
            } else if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                pid = -1;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }
    std::string Log() const { return ReadAll(folder.Path() + "/RUNLOGS/SESSION_LOG.TXT"); }
    // With QV_NETWORK_RACE_LOGS naming a folder, the program's logs are kept there as "<test>.<role>.*.TXT"
    // (a race that parted or disagreed can be read afterwards; the work folder goes with the test).
    void KeepLogs(const char* role) const {
        const char* keep = std::getenv("QV_NETWORK_RACE_LOGS");
        if (!keep || !*keep) return;
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (const char* log : {"SESSION_LOG", "SCRIPT_LOG"})
            Write(std::string(keep) + "/" + test + "." + role + "." + log + ".TXT",
                  ReadAll(folder.Path() + "/RUNLOGS/" + log + ".TXT"));
    }
    std::string Errors() const { return ReadAll(folder.Path() + "/stderr.txt"); }
    std::string Describe() const {
        return "exited " + std::to_string(exited) + " code " + std::to_string(code) + "\n" + Log() + "\n" +
               ReadAll(folder.Path() + "/RUNLOGS/SCRIPT_LOG.TXT") + ReadAll(folder.Path() + "/stderr.txt");
    }
};

bool Has(const std::string& log, const char* line) { return log.find(line) != std::string::npos; }

// Under the sanitizers whole game programs run several times slower: each frame takes longer, so a race
// takes longer to run (its steps stay the same, the mechanics falling behind the real clock). The races'
// deadlines grow by this factor there.
#if defined(__SANITIZE_THREAD__)
constexpr int kSanitizerSlowdown = 6;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kSanitizerSlowdown = 3;
#else
constexpr int kSanitizerSlowdown = 1;
#endif

// How long the child of a test that starts a pair and closes it soon after racing may take.
constexpr int kStartChildSeconds = 160 * kSanitizerSlowdown;

// Polls the machine's session log until it holds the line; false at the deadline.
bool WaitForLine(const Machine& machine, const char* line, std::chrono::steady_clock::time_point deadline) {
    while (std::chrono::steady_clock::now() < deadline) {
        if (Has(machine.Log(), line)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return Has(machine.Log(), line);
}

// The host and the client of one run, on addresses of their own.
void MakePair(Machine& host, Machine& client) {
    const bool isolated = PrivateNetwork();
    // Outside a network of their own, addresses of this run's own keep other runs' machines apart.
    const int block = isolated ? 7 : 8 + getpid() % 200;
    host.address = "127.0." + std::to_string(block) + ".2";
    client.address = "127.0." + std::to_string(block) + ".3";
    host.Prepare("host");
    client.Prepare("join");
}

// Makes the pair and starts both programs (the host first); the time they were started.
std::chrono::steady_clock::time_point StartPair(Machine& host, Machine& client, const char* frames,
                                                bool computerDrivers = false) {
    MakePair(host, client);
    const auto start = std::chrono::steady_clock::now();
    host.Start(frames, computerDrivers);
    client.Start(frames, computerDrivers);
    return start;
}

// Closes both programs as a player closes the window (the client first), and waits a minute at most (the
// sanitizers' minutes).
void CloseBoth(Machine& host, Machine& client) {
    for (const Machine* machine : {&client, &host})
        if (machine->pid > 0) kill(machine->pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60 * kSanitizerSlowdown);
    client.Finish(deadline);
    host.Finish(deadline);
    host.KeepLogs("host");
    client.KeepLogs("client");
}

TEST(NetworkRace, TwoProgramsHostJoinAndStartOneGamePeriodOnTheSampleLevel) {
    qv_test::ChildProcess([] {
        Machine host;
        Machine client;
        // Each program closes once both race, however long the loading took on this machine: a count of
        // frames could end the host's run while the client was still loading.
        const auto start = StartPair(host, client, "100000");
        const auto loaded = start + std::chrono::seconds(90 * kSanitizerSlowdown);
        const bool racing = WaitForLine(client, "GamePeriodStarted", loaded) && WaitForLine(host, "GamePeriodStarted", loaded);
        if (racing) std::this_thread::sleep_for(std::chrono::seconds(2));
        CloseBoth(host, client);
        QV_CHILD_CHECK(host.exited && host.code == 0) << host.Describe();
        QV_CHILD_CHECK(client.exited && client.code == 0) << client.Describe();
        const std::string hostLog = host.Log();
        const std::string clientLog = client.Log();
        QV_CHILD_CHECK(Has(hostLog, "Created Network Session")) << host.Describe();
        QV_CHILD_CHECK(Has(clientLog, "Joined Network Session")) << client.Describe();
        for (const Machine* machine : {&host, &client}) {
            const std::string log = machine->Log();
            for (const char* line : {"Starting Race Session", " level:          sample\n", " race:           race_lap\n",
                                     "Network game 2 players", "car:Vanguard_R", "GamePeriodStarted", "Destruct Race(exit)"})
                QV_CHILD_CHECK(Has(log, line)) << machine->address << " misses " << line << "\n" << machine->Describe();
            QV_CHILD_CHECK(!Has(log, "Refused vehicle name")) << machine->address;
            // Both machines step the same race from the same inputs: no recovery is ever needed.
            QV_CHILD_CHECK(!Has(log, "TriggerDesyncRecovery")) << machine->address << "\n" << machine->Describe();
        }
    }, kStartChildSeconds).Finish();
}

// The cars' finishing lines of a session log, in the order the race decided them: player, position.
std::vector<std::pair<int, int>> Finishers(const std::string& log) {
    std::vector<std::pair<int, int>> finishers;
    const std::string key = "Race progress: player ";
    for (std::size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
        const std::size_t end = log.find('\n', at);
        const std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        int player = 0;
        int time = 0;
        int position = 0;
        char name[64] = {};
        if (std::sscanf(line.c_str(), "Race progress: player %d (%63[^)]) finished at %d ms, position %d", &player, name,
                        &time, &position) == 4) {
            finishers.emplace_back(player, position);
        }
    }
    return finishers;
}

// The vehicles' state hash of each racing step a session log holds, the last one logged for a step (a
// rewind runs steps again).
std::map<int, std::string> VehicleHashes(const std::string& log) {
    std::map<int, std::string> hashes;
    const std::string key = "Race state: step ";
    for (std::size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
        int step = -1;
        char vehicles[32] = {};
        if (std::sscanf(log.c_str() + at, "Race state: step %d vehicles %31s", &step, vehicles) == 2) hashes[step] = vehicles;
    }
    return hashes;
}

int Count(const std::string& log, const char* line) {
    int n = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
}

// How two programs' copies of the race compare, step by step: the steps both logged, and the runs of steps
// at which their cars' hashes differ.
struct Comparison {
    int compared = 0;
    int firstDiffering = -1;
    int lastDiffering = -1;
    int differing = 0;
    int lastCompared = -1;
    int longestRun = 0;  // of the runs that ended before the last step both logged
    int openRunStart = -1;  // the run still open at the last step both logged, or -1
    std::string apart;  // the runs, "first-last ..."
    std::vector<int> apartSteps;
};

Comparison Compare(const std::string& hostLog, const std::string& clientLog) {
    const std::map<int, std::string> hostSteps = VehicleHashes(hostLog);
    const std::map<int, std::string> clientSteps = VehicleHashes(clientLog);
    Comparison result;
    int runEnd = -2;
    for (const auto& [step, hash] : clientSteps) {
        const auto at = hostSteps.find(step);
        if (at == hostSteps.end()) continue;
        ++result.compared;
        result.lastCompared = step;
        if (at->second == hash) {
            if (result.openRunStart >= 0) result.longestRun = std::max(result.longestRun, runEnd - result.openRunStart + 1);
            result.openRunStart = -1;
            continue;
        }
        ++result.differing;
        result.apartSteps.push_back(step);
        if (result.firstDiffering < 0) result.firstDiffering = step;
        result.lastDiffering = step;
        if (step != runEnd + 1) {
            result.apart += (result.apart.empty() ? "" : std::string(" ")) + std::to_string(step) + "-";
            result.openRunStart = step;
        }
        runEnd = step;
        result.apart.erase(result.apart.find_last_of('-') + 1);
        result.apart += std::to_string(step);
    }
    return result;
}

// How long the race to the finish may run before the test gives up on it: ten minutes of racing.
constexpr int kFinishRaceSeconds = 600 * kSanitizerSlowdown;
// How long the race's child may take: the race, a minute of closing, and the start.
constexpr int kFinishChildSeconds = kFinishRaceSeconds + 120 * kSanitizerSlowdown;

// Waits until both programs have seen so many cars finish (both), or one of them has ended, or the deadline.
void RaceUntilBothFinish(Machine& host, Machine& client, std::chrono::steady_clock::time_point deadline,
                         std::size_t cars = 2) {
    const auto finished = [cars](const Machine& machine) { return Finishers(machine.Log()).size() >= cars; };
    while (std::chrono::steady_clock::now() < deadline && !(finished(host) && finished(client)) && host.Running() &&
           client.Running())
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

// The lap race to the finish: computer drivers drive each program's own car, and each program sees both
// cars finish, in the same order. The two copies of the race stay equal to the bit through the crashes and
// the rewinds: a rewind re-runs its steps from the whole state they first ran from (the vehicles' and
// bodies' step state, the contact impulses, the cars' impact bookkeeping, checkpoint progress and mass,
// the collisions a step left for the next one's damage frame), a re-run step does a crash's work as its
// first run did (the same damage draws, the systems evaluated again), a part that fell off since does not
// keep the world from going back, the level's faces meet a car in one order however they were gathered,
// and a computer driver's placement back on the route travels with the car's controls. With the computer
// drivers on the level's routes a car laps in about two minutes.
// Under ThreadSanitizer the client program falls far behind the host (by the first car's finish it logs a
// step about two minutes after the host did), its car's controls reach the host far too late to count,
// and that car never passes the first gate, on both programs alike: there the race is raced until both
// programs have seen the first car finish (the finish's rules, results and menus run under the checker),
// and they must agree on it.
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t kFinishersAwaited = 1;
#else
constexpr std::size_t kFinishersAwaited = 2;
#endif

TEST(NetworkRace, TwoProgramsRaceToTheFinishAndAgreeOnTheOrder) {
    qv_test::ChildProcess([] {
        Machine host;
        Machine client;
        for (Machine* machine : {&host, &client}) machine->environment.emplace_back("QV_STATE_HASH_STEPS", "1");
        const auto start = StartPair(host, client, "1000000", true);
        RaceUntilBothFinish(host, client, start + std::chrono::seconds(kFinishRaceSeconds), kFinishersAwaited);
        CloseBoth(host, client);
        // Each program closed as a player closes the window (a sanitizer's report ends it with its own code).
        QV_CHILD_CHECK(host.exited && host.code == 0) << "host: exited " << host.exited << " code " << host.code << "\n"
                                                      << host.Errors();
        QV_CHILD_CHECK(client.exited && client.code == 0) << "client: exited " << client.exited << " code " << client.code
                                                          << "\n" << client.Errors();
        const std::string hostLog = host.Log();
        const std::string clientLog = client.Log();
        const Comparison steps = Compare(hostLog, clientLog);
        std::printf("race: %d steps both logged, %d apart (%s); fixes taken %d, recoveries %d\n", steps.compared,
                    steps.differing, steps.apart.c_str(), Count(clientLog, "Vehicle state fixed"),
                    Count(hostLog, "TriggerDesyncRecovery"));
        std::fflush(stdout);
        std::vector<std::pair<int, int>> hostOrder = Finishers(hostLog);
        std::vector<std::pair<int, int>> clientOrder = Finishers(clientLog);
        QV_CHILD_CHECK(hostOrder.size() >= kFinishersAwaited) << host.Describe();
        QV_CHILD_CHECK(clientOrder.size() >= kFinishersAwaited) << client.Describe();
        hostOrder.resize(std::min(hostOrder.size(), clientOrder.size()));
        clientOrder.resize(hostOrder.size());
        QV_CHILD_CHECK(hostOrder == clientOrder) << "the programs disagree on the finish\n" << host.Log() << "\n" << client.Log();
    }, kFinishChildSeconds).Finish();
}

// The step the client's copy parts at, and how many steps the host's repair may take: the sync check of a
// settled step reaches the host within a few controls periods, and a fix reaches back at most the 60
// stored steps.
constexpr int kPartingStep = 150;
constexpr int kRepairWindowSteps = 60;

// The client's copy of the race parts from the host's at a racing step (a push its car gets there, every
// time the step runs, that the host never sees): the host's check of the client's records finds the car's
// record differ, the host sends the car's state of that step, the client runs on from it, and within the
// window both copies of every car are equal at every step again (so is every later parting), and both
// programs see the cars finish in the same order.
TEST(NetworkRace, APartedCopyIsRepairedAndTheRaceFinishesInAgreement) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under the sanitizers the slow programs' copies part beside the doctored step too and the fixes "
                    "keep coming past 10 s (seen on a pinned ASan pair): the full recovery that then rebuilds the "
                    "race leaves the copies apart far longer than the repair's window; the race to the finish above "
                    "runs under both sanitizers";
#endif
    qv_test::ChildProcess([] {
        Machine host;
        Machine client;
        for (Machine* machine : {&host, &client}) machine->environment.emplace_back("QV_STATE_HASH_STEPS", "1");
        client.environment.emplace_back("QV_PART_AT_STEP", std::to_string(kPartingStep));
        const auto start = StartPair(host, client, "1000000", true);
        RaceUntilBothFinish(host, client, start + std::chrono::seconds(kFinishRaceSeconds));
        CloseBoth(host, client);
        const std::string hostLog = host.Log();
        const std::string clientLog = client.Log();
        QV_CHILD_CHECK(Has(clientLog, "this copy parted at")) << client.Describe();
        QV_CHILD_CHECK(Count(clientLog, "Vehicle state fixed") >= 1) << "the client took the host's fix\n" << clientLog;
        const Comparison steps = Compare(hostLog, clientLog);
        const std::string counts = "fixes taken " + std::to_string(Count(clientLog, "Vehicle state fixed")) +
                                   ", damage fixes sent " + std::to_string(Count(hostLog, "FixDamage")) + ", recoveries " +
                                   std::to_string(Count(hostLog, "TriggerDesyncRecovery")) + "; apart at " + steps.apart;
        std::printf("repair: %d steps both logged, %d apart; %s\n", steps.compared, steps.differing, counts.c_str());
        std::fflush(stdout);
        QV_CHILD_CHECK(steps.compared > 1000) << "steps both logged: " << steps.compared;
        QV_CHILD_CHECK(steps.firstDiffering >= kPartingStep)
            << "the copies parted before the doctored step, at " << steps.firstDiffering;
        QV_CHILD_CHECK(std::any_of(steps.apartSteps.begin(), steps.apartSteps.end(),
                                   [](int step) { return step >= kPartingStep && step < kPartingStep + kRepairWindowSteps; }))
            << "the doctored step did not part the copies: " << counts;
        // Every parting is repaired within the window: the doctored one, and any the two programs' frame
        // paces still make (a run still open at the last step both logged cannot be judged).
        QV_CHILD_CHECK(steps.longestRun > 0 && steps.longestRun < kRepairWindowSteps &&
                       steps.openRunStart != steps.firstDiffering)
            << "the copies parted at " << steps.firstDiffering << " stayed apart " << steps.longestRun << " steps (last "
            << steps.lastDiffering << " of " << steps.lastCompared << "): " << counts;
        const std::vector<std::pair<int, int>> hostOrder = Finishers(hostLog);
        const std::vector<std::pair<int, int>> clientOrder = Finishers(clientLog);
        QV_CHILD_CHECK(hostOrder.size() == 2) << host.Describe();
        QV_CHILD_CHECK(hostOrder == clientOrder) << "the programs disagree on the finish\n" << hostLog << "\n" << clientLog;
    }, kFinishChildSeconds).Finish();
}

// The crossings of the session log after its line `after` (the last one), player by player: the gate
// numbers in the order crossed, a crossing logged again by a re-run step counted once.
std::map<int, std::vector<int>> CrossingsAfter(const std::string& log, const char* after) {
    std::map<int, std::vector<int>> crossings;
    const std::size_t from = log.rfind(after);
    if (from == std::string::npos) return crossings;
    const std::string key = "Race progress: player ";
    for (std::size_t at = log.find(key, from); at != std::string::npos; at = log.find(key, at + 1)) {
        int player = 0;
        int gate = 0;
        int time = 0;
        char name[64] = {};
        if (std::sscanf(log.c_str() + at, "Race progress: player %d (%63[^)]) checkpoint %d at %d ms", &player, name, &gate,
                        &time) != 4) {
            continue;
        }
        std::vector<int>& gates = crossings[player];
        if (gates.empty() || gates.back() != gate) gates.push_back(gate);
    }
    return crossings;
}

// The client's copy keeps parting for longer than the host's fixes may keep coming (a push at every step
// until the recovery starts): the host starts the full recovery, which makes the race again on both programs from the host's
// cars and the host's rules record, and the race then goes on from where the cars stood: each computer driver drives on round the lap
// (never back through two gates in a row after the recovery), and both programs see both cars finish, in
// the same order.
TEST(NetworkRace, AFullRecoveryRebuildsTheRaceWhichThenRacesOnToTheFinishInAgreement) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitized programs' own partings beside the doctored ones make the recovery's timing "
                    "their own; the race to the finish above runs under both sanitizers";
#endif
    qv_test::ChildProcess([] {
        Machine host;
        Machine client;
        for (Machine* machine : {&host, &client}) machine->environment.emplace_back("QV_STATE_HASH_STEPS", "1");
        client.environment.emplace_back("QV_PART_AT_STEP", std::to_string(kPartingStep));
        client.environment.emplace_back("QV_PART_STEPS", "100000");
        const auto start = StartPair(host, client, "1000000", true);
        RaceUntilBothFinish(host, client, start + std::chrono::seconds(kFinishRaceSeconds));
        CloseBoth(host, client);
        const std::string hostLog = host.Log();
        const std::string clientLog = client.Log();
        const Comparison steps = Compare(hostLog, clientLog);
        std::printf("recovery: %d steps both logged, %d apart (%s); fixes taken %d, recoveries %d\n", steps.compared,
                    steps.differing, steps.apart.c_str(), Count(clientLog, "Vehicle state fixed"),
                    Count(hostLog, "TriggerDesyncRecovery"));
        std::fflush(stdout);
        QV_CHILD_CHECK(Has(hostLog, "TriggerDesyncRecovery") && Has(hostLog, "Done Resync")) << "no full recovery\n" << hostLog;
        QV_CHILD_CHECK(Has(clientLog, "Done Resync")) << clientLog;
        // The client's rules counted its own copies' crossings while the copies were apart: it takes the
        // host's record (every player's next checkpoint and laps) with the cars the host's states put back.
        QV_CHILD_CHECK(Has(clientLog, "Rules record taken from the host")) << clientLog;
        QV_CHILD_CHECK(!Has(hostLog, "Rules record taken from the host")) << "the host keeps its own";
        for (const Machine* machine : {&host, &client}) {
            for (const auto& [player, gates] : CrossingsAfter(machine->Log(), "Done Resync")) {
                std::string order;
                for (int gate : gates) order += " " + std::to_string(gate);
                // A car pushed wide past the gate it must pass goes back for that one (one gate back); two
                // gates back in a row is a car driving the lap backwards.
                for (std::size_t i = 2; i < gates.size(); ++i)
                    QV_CHILD_CHECK(!(gates[i] == gates[i - 1] - 1 && gates[i - 1] == gates[i - 2] - 1))
                        << machine->address << ": player " << player << " drove back after the recovery:" << order;
            }
        }
        const std::vector<std::pair<int, int>> hostOrder = Finishers(hostLog);
        const std::vector<std::pair<int, int>> clientOrder = Finishers(clientLog);
        QV_CHILD_CHECK(hostOrder.size() == 2) << host.Describe();
        QV_CHILD_CHECK(hostOrder == clientOrder) << "the programs disagree on the finish\n" << hostLog << "\n" << clientLog;
    }, kFinishChildSeconds).Finish();
}

// The client program is killed once racing: the host hears nothing from it for the disconnection time,
// drops it, and with too few machines left in the running game leaves the session and so the race.
TEST(NetworkRace, AKilledClientIsSeenGoneAndTheHostLeavesTheRace) {
    qv_test::ChildProcess([] {
        Machine host;
        Machine client;
        const auto start = StartPair(host, client, "100000");
        const auto loaded = start + std::chrono::seconds(60 * kSanitizerSlowdown);
        const bool racing = WaitForLine(client, "GamePeriodStarted", loaded) && WaitForLine(host, "GamePeriodStarted", loaded);
        client.Finish(start);  // killed at once
        QV_CHILD_CHECK(racing) << host.Describe() << client.Describe();
        const auto killed = std::chrono::steady_clock::now();
        const bool seen = WaitForLine(host, "Too few players - abort", killed + std::chrono::seconds(40 * kSanitizerSlowdown));
        const double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
        host.Finish(std::chrono::steady_clock::now());
        QV_CHILD_CHECK(seen) << host.Describe();
        QV_CHILD_CHECK(after > 14.0) << "the host waits the disconnection time first, not " << after << " s";
    }, kStartChildSeconds).Finish();
}

}  // namespace
}  // namespace qv_network_race_test
