#pragma once
// Result checks of the benchmarks: every side of a comparison checks what it computed against the same
// expected value after its timed loop, and a mismatch stops the program with a message (a benchmark
// whose sides disagree measures nothing).
//
// Naming, which scripts/bench.sh reads to build its table of ratios: BM_<Topic>_<Side>[/args], Topic and
// Side without underscores, registered with the same arguments and options on every side. The engine's
// side is "Engine"; a side "Engine<Variant>" is another engine path (a row of its own, never a peer);
// every other side is a peer doing the same work (same input, same result), described by one line of
// bench/peers.txt.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <type_traits>

namespace qv_bench {

[[noreturn]] inline void Mismatch(const char* where, int line, const std::string& what) {
    std::fprintf(stderr, "\nRESULT MISMATCH in %s (line %d): %s\n", where, line, what.c_str());
    std::fflush(stderr);
    std::abort();
}

template <class T>
std::string Text(const T& value) {
    if constexpr (std::is_arithmetic_v<T>) {
        return std::to_string(value);
    } else {
        return std::string(value);
    }
}

}  // namespace qv_bench

// Stops the program when actual differs from expected.
#define QV_BENCH_CHECK_EQ(actual, expected, what)                                                               \
    do {                                                                                                       \
        const auto qv_bench_a = (actual);                                                                      \
        const auto qv_bench_e = (expected);                                                                    \
        if (!(qv_bench_a == qv_bench_e))                                                                       \
            qv_bench::Mismatch(__func__, __LINE__,                                                             \
                               std::string(what) + ": " + qv_bench::Text(qv_bench_a) + " instead of " +        \
                                   qv_bench::Text(qv_bench_e));                                                \
    } while (0)

// Stops the program when the condition does not hold.
#define QV_BENCH_CHECK(condition, what)                                                                        \
    do {                                                                                                       \
        if (!(condition)) qv_bench::Mismatch(__func__, __LINE__, what);                                        \
    } while (0)
