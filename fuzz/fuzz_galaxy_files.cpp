// Fuzzes the files the local platform client reads from its home folder: the shared friends list, the
// signed-in user's statistics and achievements file and a leaderboard's file. The input, cut at its first
// two zero bytes, gives the three files (a missing piece is an empty file); the client then answers the
// game's requests from them: the friend list, the user's statistics (stored back at once) and the
// leaderboard's entries, global and around the user, and a new score for the user.
// Properties checked: no read crashes or hangs; the friend list holds at most one friend per line and never
// the user; statistics stored back read again into the very same file; the board answers at most as many
// entries as it has lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "fuzz/qv_FuzzSupport.h"
#include "platform/galaxy/qvGalaxy_Api.h"
#include "platform/galaxy/qvGalaxy_Control.h"

namespace {

using namespace galaxy::api;

constexpr std::size_t kQvFuzzGalaxyBytes = 1 << 16;
constexpr const char* kQvFuzzId = "10000000000000001";
constexpr const char* kQvFuzzSecret = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef";
constexpr const char* kQvFuzzUser = "ann";
constexpr const char* kQvFuzzBoard = "fuzz_board";

// The client's home folder, one per fuzzing process, removed when the process ends normally.
std::string QvFuzzHome() {
    static const std::string home = "/tmp/qv_fuzz_galaxy_" + std::to_string(static_cast<long>(::getpid()));
    static const struct Remover {
        ~Remover() {
            std::error_code ignored;
            std::filesystem::remove_all(home, ignored);
        }
    } remover;
    return home;
}

std::string QvFuzzStatsPath() {
    return QvFuzzHome() + "/users/" + std::to_string(qvGalaxy_IdForName(kQvFuzzUser)) + "/stats.txt";
}

std::vector<std::string> QvFuzzGalaxySeeds() {
    const std::string user = std::to_string(qvGalaxy_IdForName(kQvFuzzUser));
    return {
        std::string("# friends\nbob\n  carol  \r\nann\n\n") + '\0' +
            "int races_won 12\nfloat best_lap 63.25\nachievement FIRST_WIN 1700000000\n" + '\0' +
            "board 1 2\nentry " + user + " 500 0a0b ann\nentry 72057594037927937 900  bob the builder\n",
        std::string("\t#\n") + std::string(300, 'x') + "\n" + '\0' +
            "int a 99999999999\nint b 1 2\nfloat c nan\nfloat d 1e99\nachievement e -1\nbogus f 1\nint\n" + '\0' +
            "entry 1 2 zz name\nboard x y\nboard 0 0\nboard 1 1\nentry 18446744073709551615 -2147483648  \n",
        std::string("\0\0", 2),
    };
}

std::string QvFuzzRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void QvFuzzWrite(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::size_t QvFuzzLines(const std::string& text) {
    std::size_t lines = 1;
    for (const char c : text) lines += c == '\n';
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzGalaxySeeds());
    setenv("QV_GALAXY_HOME", QvFuzzHome().c_str(), 1);
    setenv("QV_GALAXY_USER", kQvFuzzUser, 1);
    unsetenv("QV_GALAXY_SIGNIN");
    unsetenv("QV_GALAXY_LANGUAGE");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kQvFuzzGalaxyBytes) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string parts[3];
    std::size_t at = 0;
    for (int i = 0; i < 3 && at <= input.size(); ++i) {
        const std::size_t end = i < 2 ? input.find('\0', at) : std::string::npos;
        parts[i] = input.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? input.size() + 1 : end + 1;
    }
    std::filesystem::remove_all(QvFuzzHome());
    QvFuzzWrite(QvFuzzHome() + "/friends.txt", parts[0]);
    QvFuzzWrite(QvFuzzStatsPath(), parts[1]);
    QvFuzzWrite(QvFuzzHome() + "/leaderboards/" + kQvFuzzBoard + ".txt", parts[2]);

    GalaxyFactory::ResetInstance();
    qvGalaxy_ResetControl();
    IGalaxy* galaxy = GalaxyFactory::CreateInstance();
    try {
        galaxy->Init(kQvFuzzId, kQvFuzzSecret, false);
        galaxy->User()->SignIn(nullptr);
        galaxy->ProcessData();
        if (!galaxy->User()->SignedIn()) qv_fuzz::Fail("the user did not sign in");

        galaxy->Friends()->RequestFriendList();
        galaxy->ProcessData();
        const std::uint32_t friends = galaxy->Friends()->GetFriendCount();
        if (friends > QvFuzzLines(parts[0])) qv_fuzz::Fail("more friends than the list has lines");
        for (std::uint32_t i = 0; i < friends; ++i) {
            if (galaxy->Friends()->GetFriendByIndex(i) == galaxy->User()->GetGalaxyID()) qv_fuzz::Fail("the user is their own friend");
        }

        IStats* stats = galaxy->Stats();
        stats->RequestUserStatsAndAchievements(0);
        galaxy->ProcessData();
        stats->StoreStatsAndAchievements();
        galaxy->ProcessData();
        const std::string stored = QvFuzzRead(QvFuzzStatsPath());
        stats->RequestUserStatsAndAchievements(0);
        galaxy->ProcessData();
        stats->StoreStatsAndAchievements();
        galaxy->ProcessData();
        if (QvFuzzRead(QvFuzzStatsPath()) != stored) qv_fuzz::Fail("stored statistics read back differently");

        stats->RequestLeaderboardEntriesGlobal(kQvFuzzBoard, 0, 0xFFFFFFFFu);
        galaxy->ProcessData();
        stats->RequestLeaderboardEntriesAroundUser(kQvFuzzBoard, 0xFFFFFFFFu, 0xFFFFFFFFu, 0);
        galaxy->ProcessData();
        std::uint32_t rank = 0;
        std::int32_t score = 0;
        GalaxyID user = 0;
        for (std::uint32_t i = 0; i < 4; ++i) stats->GetRequestedLeaderboardEntry(i, rank, score, user);
        if (rank > QvFuzzLines(parts[2])) qv_fuzz::Fail("an entry ranked past the board's lines");
        stats->SetLeaderboardScore(kQvFuzzBoard, 1000, false);
        galaxy->ProcessData();
    } catch (const IError&) {
        // A refused call is the client's answer, not a fault.
    }
    GalaxyFactory::ResetInstance();
    return 0;
}
