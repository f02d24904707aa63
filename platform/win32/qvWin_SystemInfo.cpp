/*
 * Answers questions about the machine and user by asking the kernel, /proc, the processor and the
 * password database afresh on each call. The memory query combines sysinfo with two /proc files
 * and falls back to coarser figures when a line is missing. The display query takes its adapter
 * text from the window layer's virtual display. No state is kept between calls, and failures come
 * back as false, zero or an empty string.
 */
#include "platform/win32/qvWin_SystemInfo.h"

#include "platform/win32/qvWin_Window.h"

#include <cstdio>
#include <cstring>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <string>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define QVWIN_HAVE_CPUID 1
#else
#define QVWIN_HAVE_CPUID 0
#endif

namespace {

// A "Name:   1234 kB" line of a /proc status file, in bytes; false when missing.
bool ReadProcKB(const char* file, const char* name, std::uint64_t* bytes) {
    std::FILE* f = std::fopen(file, "re");
    if (!f) return false;
    char line[256];
    const std::size_t n = std::strlen(name);
    bool found = false;
    while (std::fgets(line, sizeof line, f)) {
        // The colon test keeps a name from matching a longer one that starts with it. Reading
        // line[n] stays within the string, because the first n characters have just matched.
        if (std::strncmp(line, name, n) == 0 && line[n] == ':') {
            unsigned long long kb = 0;
            found = std::sscanf(line + n + 1, "%llu", &kb) == 1;
            // *bytes is written only after a number was read, so the caller's starting value
            // survives a missing file, line or figure.
            if (found) *bytes = static_cast<std::uint64_t>(kb) * 1024u;
            break;
        }
    }
    std::fclose(f);
    return found;
}

// The x86-64 user address space: 128 TiB.
constexpr std::uint64_t kUserAddressSpace = std::uint64_t{1} << 47;

}  // namespace

bool qvWin_GlobalMemoryStatusEx(qvWinMemoryStatus* status) {
    if (!status) return false;
    struct sysinfo info{};
    if (sysinfo(&info) != 0) return false;
    // sysinfo counts memory in blocks of mem_unit bytes; a unit of 0 is taken as 1 so the products
    // below do not vanish.
    const std::uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    *status = {};
    status->totalPhys = static_cast<std::uint64_t>(info.totalram) * unit;
    std::uint64_t available = 0;
    // MemAvailable includes cache the kernel can reclaim. Without that line, free plus buffer
    // memory stands in and gives a lower figure.
    status->availPhys = ReadProcKB("/proc/meminfo", "MemAvailable", &available)
                            ? available
                            : static_cast<std::uint64_t>(info.freeram + info.bufferram) * unit;
    status->totalPageFile = status->totalPhys + static_cast<std::uint64_t>(info.totalswap) * unit;
    status->availPageFile = status->availPhys + static_cast<std::uint64_t>(info.freeswap) * unit;
    // With 16 GiB in total and 4 GiB available this gives 100 - 25 = 75. The test avoids a
    // division by zero and leaves the load at 0.
    if (status->totalPhys) {
        status->memoryLoad = static_cast<std::uint32_t>(100 - (status->availPhys * 100) / status->totalPhys);
    }
    status->totalVirtual = kUserAddressSpace;
    struct rlimit limit{};
    // A process limit counts only when it is below the 128 TiB default; RLIM_INFINITY means none
    // is set.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kUserAddressSpace) {
        status->totalVirtual = limit.rlim_cur;
    }
    std::uint64_t mapped = 0;
    // The result is ignored on purpose of the zero start: when VmSize cannot be read, the whole
    // address space is reported as available.
    ReadProcKB("/proc/self/status", "VmSize", &mapped);
    status->availVirtual = mapped < status->totalVirtual ? status->totalVirtual - mapped : 0;
    return true;
}

bool qvWin_Cpuid(std::uint32_t leaf, std::uint32_t regs[4]) {
#if QVWIN_HAVE_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid checks the highest supported leaf itself. On failure regs keeps what the caller
    // had in it.
    if (!__get_cpuid(leaf, &a, &b, &c, &d)) return false;
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
    return true;
#else
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
    return false;
#endif
}

std::uint64_t qvWin_ReadTimeStampCounter() {
#if QVWIN_HAVE_CPUID
    return __rdtsc();
#else
    return 0;
#endif
}

bool qvWin_Is64BitSystem() {
    struct utsname names{};
    if (uname(&names) != 0) return false;
    // The name is compared with a fixed list, so a 64-bit machine outside it answers false.
    const std::string machine = names.machine;
    return machine == "x86_64" || machine == "aarch64" || machine == "ppc64le" || machine == "s390x" ||
           machine == "riscv64";
}

bool qvWin_EnumDisplayDevices(std::uint32_t index, qvWinDisplayDevice* device) {
    if (index != 0 || !device) return false;
    const qvWinDisplay display = qvWin_GetDisplay();
    *device = {};
    std::snprintf(device->deviceName, sizeof device->deviceName, "%s", "\\\\.\\DISPLAY1");
    std::snprintf(device->deviceString, sizeof device->deviceString, "%s", display.adapterName);
    device->stateFlags = QVWIN_DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | QVWIN_DISPLAY_DEVICE_PRIMARY_DEVICE;
    return true;
}

bool qvWin_GetUserName(char* buffer, std::uint32_t* size) {
    if (!buffer || !size) return false;
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> work(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    struct passwd entry{};
    struct passwd* found = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested. The
    // strings it finds lie in work, which must live until the copy below.
    if (getpwuid_r(geteuid(), &entry, work.data(), work.size(), &found) != 0 || !found || !found->pw_name) return false;
    const std::size_t length = std::strlen(found->pw_name);
    // The name "user" needs 5 bytes; with *size at 4 the call stores 5 there and fails, so the
    // caller can retry.
    if (length + 1 > *size) {
        *size = static_cast<std::uint32_t>(length + 1);
        return false;
    }
    std::memcpy(buffer, found->pw_name, length + 1);
    *size = static_cast<std::uint32_t>(length + 1);
    return true;
}

std::string qvWin_GetComputerName() {
    constexpr std::size_t kLongestName = 127;
    char name[256] = {};
    // gethostname may leave a cut name without its zero. The last byte is not offered to it and
    // stays zero from the initializer.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    std::string result(name);
    if (result.size() > kLongestName) result.resize(kLongestName);
    return result;
}
