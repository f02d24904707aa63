// Text: the engine's narrow formatter against the C library and {fmt} on a typical log line; the
// wildcard matcher against fnmatch(3) over a content listing of 10,000 names, with one pattern and with
// several alternatives (fnmatch tries each alternative in turn, split once before the loop); and the
// UTF-8 <-> UTF-16 conversions against ICU on English, accented and CJK text of 64 bytes to 1 MiB.
// Every side checks its result (the text, the hit count, the converted string) against the same value.
#include "engine/system/text/qv_Format.h"
#include "engine/system/text/qv_UTF8.h"
#include "engine/system/text/qv_Wildcard.h"

#include <benchmark/benchmark.h>

#include <fnmatch.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <string>
#include <vector>

#if defined(QV_HAVE_FMT)
#include <fmt/format.h>
#endif

#include "bench/qv_BenchCheck.h"

namespace {

// ---- Formatting: a log line with a name, integers, a float and a short text ------------------------

constexpr int kFrames = 64;

std::string ExpectedLogLine(int frame) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, "[%6d] %s: loaded %d objects in %.2f ms (%s)", frame, "ContentLoader", 1234,
                  16.6667 + frame, "ok");
    return buffer;
}

void BM_FormatLogLine_Engine(benchmark::State& state) {
    std::string out;
    int frame = 0;
    for (auto _ : state) {
        frame = (frame + 1) % kFrames;
        qv_String_Format(out, "[%6d] %s: loaded %d objects in %.2f ms (%s)", frame, "ContentLoader", 1234,
                         16.6667 + frame, "ok");
        benchmark::DoNotOptimize(out.data());
    }
    QV_BENCH_CHECK(out == ExpectedLogLine(frame), "the formatted line");
}
BENCHMARK(BM_FormatLogLine_Engine);

void BM_FormatLogLine_Snprintf(benchmark::State& state) {
    char buffer[1024];
    int frame = 0;
    for (auto _ : state) {
        frame = (frame + 1) % kFrames;
        std::snprintf(buffer, sizeof buffer, "[%6d] %s: loaded %d objects in %.2f ms (%s)", frame, "ContentLoader",
                      1234, 16.6667 + frame, "ok");
        benchmark::DoNotOptimize(buffer);
    }
    QV_BENCH_CHECK(std::string(buffer) == ExpectedLogLine(frame), "the formatted line");
}
BENCHMARK(BM_FormatLogLine_Snprintf);

#if defined(QV_HAVE_FMT)
void BM_FormatLogLine_Fmt(benchmark::State& state) {
    std::string out;
    int frame = 0;
    for (auto _ : state) {
        frame = (frame + 1) % kFrames;
        out = fmt::format("[{:6d}] {}: loaded {} objects in {:.2f} ms ({})", frame, "ContentLoader", 1234,
                          16.6667 + frame, "ok");
        benchmark::DoNotOptimize(out.data());
    }
    QV_BENCH_CHECK(out == ExpectedLogLine(frame), "the formatted line");
}
BENCHMARK(BM_FormatLogLine_Fmt);
#endif

// The wide formatter has no peer that writes UTF-16; it is measured on its own.
void BM_FormatWideLine_Engine(benchmark::State& state) {
    std::u16string out;
    int frame = 0;
    for (auto _ : state) {
        frame = (frame + 1) % 5;
        qv_WString_Printf(out, "Lap %d of %d  %s  %.2f", frame, 5, "Best", 83.25);
        benchmark::DoNotOptimize(out.data());
    }
    QV_BENCH_CHECK(out == qv_UTF8ToWString(("Lap " + std::to_string(frame) + " of 5  Best  83.25").c_str()),
                   "the wide line");
}
BENCHMARK(BM_FormatWideLine_Engine);

// ---- Wildcards ----------------------------------------------------------------------------------

const std::vector<std::string>& ContentListing() {
    static const std::vector<std::string> names = [] {
        static const char* const kFolders[] = {"cars", "levels", "ui", "fx", "audio"};
        static const char* const kExtensions[] = {"dds", "lua", "xml", "wav", "mdl", "tga"};
        std::vector<std::string> list;
        char name[128];
        for (int i = 0; i < 10000; ++i) {
            std::snprintf(name, sizeof name, "data\\%s\\item%04d\\part_%d.%s", kFolders[i % 5], i / 7, i % 13,
                          kExtensions[(i * 7) % 6]);
            list.emplace_back(name);
        }
        return list;
    }();
    return names;
}

// Engine paths use backslashes; fnmatch gets FNM_NOESCAPE so that both read the patterns alike. The
// last patterns have several alternatives, the case the engine's matcher must find without reading the
// pattern again for every name.
const char* const kPatterns[] = {"*.dds", "data\\cars\\*part_1?.lua", "*\\item00[0-4]?\\*", "*.dds;*.tga;*.mdl",
                                 "data\\ui\\*;data\\fx\\*.xml;*part_12.*;*.wav"};
constexpr int kPatternCount = 5;

int FnmatchHits(const std::vector<std::string>& alternatives, const std::vector<std::string>& names) {
    int hits = 0;
    for (const auto& n : names) {
        for (const auto& a : alternatives) {
            if (fnmatch(a.c_str(), n.c_str(), FNM_NOESCAPE) == 0) {
                ++hits;
                break;
            }
        }
    }
    return hits;
}

std::vector<std::string> Alternatives(const char* pattern) {
    std::vector<std::string> out(1);
    for (const char* p = pattern; *p; ++p) {
        if (*p == ';') out.emplace_back();
        else out.back() += *p;
    }
    return out;
}

void BM_Wildcard_Engine(benchmark::State& state) {
    const auto& names = ContentListing();
    const char* pattern = kPatterns[state.range(0)];
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const auto& n : names) hits += qv_WildcardMatch(pattern, n.c_str()) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    QV_BENCH_CHECK_EQ(hits, FnmatchHits(Alternatives(pattern), names), "names matched");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_Wildcard_Engine)->DenseRange(0, kPatternCount - 1);

void BM_Wildcard_Fnmatch(benchmark::State& state) {
    const auto& names = ContentListing();
    const std::vector<std::string> alternatives = Alternatives(kPatterns[state.range(0)]);
    int hits = 0;
    for (auto _ : state) {
        hits = FnmatchHits(alternatives, names);
        benchmark::DoNotOptimize(hits);
    }
    int expected = 0;
    for (const auto& n : names) expected += qv_WildcardMatch(kPatterns[state.range(0)], n.c_str()) ? 1 : 0;
    QV_BENCH_CHECK_EQ(hits, expected, "names matched");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_Wildcard_Fnmatch)->DenseRange(0, kPatternCount - 1);

// ---- UTF-8 <-> UTF-16 ------------------------------------------------------------------------------

// Text of about `bytes` bytes: 0 English (ASCII), 1 accented European, 2 CJK; each with a malformed byte
// now and then, which both sides turn into U+FFFD the same way.
std::string BenchUtf8Text(int kind, size_t bytes) {
    static const char* const kPieces[3][4] = {
        {"Lap time ", "best of the day ", "press start to continue, ", "wheels: 4 "},
        {"Meilleur tour ", "\xC3\xA9tape suivante ",
         "Gr\xC3\xB6\xC3\x9F"
         "e der R\xC3\xA4"
         "der ",
         "n\xC3\xBA"
         "mero "},
        {"\xE8\xB5\x9B\xE8\xBD\xA6", "\xE6\x9C\x80\xE4\xBD\xB3\xE5\x9C\x88 ",
         "\xE3\x82\xB9\xE3\x82\xBF\xE3\x83\xBC\xE3\x83\x88", "\xF0\x9F\x8F\x81 "},
    };
    std::string text;
    for (size_t i = 0; text.size() < bytes; ++i) {
        text += kPieces[kind][i % 4];
        if (i % 97 == 96) text += '\xC0';  // a byte that cannot start a sequence
    }
    text.resize(bytes);  // may cut a sequence at the end, on purpose
    return text;
}

// ICU converts into a buffer the caller sizes; the timed loops size theirs once (a UTF-16 unit per input
// byte at most, three bytes per unit at most) and convert into it, so that no iteration pays for clearing
// a resized string. The length converted, or -1 on an error.
int32_t IcuFromUtf8Into(const std::string& in, char16_t* out, int32_t capacity) {
    int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out, capacity, &length, in.data(), static_cast<int32_t>(in.size()), 0xFFFD, nullptr, &error);
    return U_SUCCESS(error) ? length : -1;
}

int32_t IcuToUtf8Into(const std::u16string& in, char* out, int32_t capacity) {
    int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strToUTF8WithSub(out, capacity, &length, in.data(), static_cast<int32_t>(in.size()), 0xFFFD, nullptr, &error);
    return U_SUCCESS(error) ? length : -1;
}

std::u16string IcuFromUtf8(const std::string& in, std::u16string& out) {
    out.resize(in.size());
    const int32_t length = IcuFromUtf8Into(in, out.data(), static_cast<int32_t>(out.size()));
    out.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return out;
}

std::string IcuToUtf8(const std::u16string& in, std::string& out) {
    out.resize(3 * in.size());
    const int32_t length = IcuToUtf8Into(in, out.data(), static_cast<int32_t>(out.size()));
    out.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return out;
}

void Utf8Cases(benchmark::internal::Benchmark* b) {
    for (int kind = 0; kind < 3; ++kind)
        for (int64_t bytes : {64, 4096, 1 << 20}) b->Args({kind, bytes});
}

void BM_Utf8ToUtf16_Engine(benchmark::State& state) {
    const std::string text = BenchUtf8Text(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
    std::u16string out, expected;
    IcuFromUtf8(text, expected);
    for (auto _ : state) {
        qv_UTF8BytesToWString(out, text.data(), static_cast<uint32_t>(text.size()));
        benchmark::DoNotOptimize(out.data());
    }
    QV_BENCH_CHECK(out == expected, "the decoded text");
    state.SetBytesProcessed(state.iterations() * state.range(1));
}

void BM_Utf8ToUtf16_Icu(benchmark::State& state) {
    const std::string text = BenchUtf8Text(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
    std::u16string expected;
    qv_UTF8BytesToWString(expected, text.data(), static_cast<uint32_t>(text.size()));
    std::u16string buffer(text.size(), u'\0');
    int32_t length = 0;
    for (auto _ : state) {
        length = IcuFromUtf8Into(text, buffer.data(), static_cast<int32_t>(buffer.size()));
        benchmark::DoNotOptimize(buffer.data());
    }
    QV_BENCH_CHECK(length >= 0 && buffer.compare(0, static_cast<size_t>(length), expected) == 0 &&
                       static_cast<size_t>(length) == expected.size(),
                   "the decoded text");
    state.SetBytesProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_Utf8ToUtf16_Engine)->Apply(Utf8Cases);
BENCHMARK(BM_Utf8ToUtf16_Icu)->Apply(Utf8Cases);

void BM_Utf16ToUtf8_Engine(benchmark::State& state) {
    std::u16string wide;
    IcuFromUtf8(BenchUtf8Text(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1))), wide);
    wide.push_back(0xD800);  // a lone surrogate: U+FFFD on both sides
    std::string out, expected;
    IcuToUtf8(wide, expected);
    for (auto _ : state) {
        qv_WStringToUTF8(out, wide);
        benchmark::DoNotOptimize(out.data());
    }
    QV_BENCH_CHECK(out == expected, "the encoded text");
    state.SetBytesProcessed(state.iterations() * state.range(1));
}

void BM_Utf16ToUtf8_Icu(benchmark::State& state) {
    std::u16string wide;
    IcuFromUtf8(BenchUtf8Text(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1))), wide);
    wide.push_back(0xD800);
    const std::string expected = qv_WStringToUTF8(wide);
    std::string buffer(3 * wide.size(), '\0');
    int32_t length = 0;
    for (auto _ : state) {
        length = IcuToUtf8Into(wide, buffer.data(), static_cast<int32_t>(buffer.size()));
        benchmark::DoNotOptimize(buffer.data());
    }
    QV_BENCH_CHECK(length >= 0 && static_cast<size_t>(length) == expected.size() &&
                       buffer.compare(0, static_cast<size_t>(length), expected) == 0,
                   "the encoded text");
    state.SetBytesProcessed(state.iterations() * state.range(1));
}
BENCHMARK(BM_Utf16ToUtf8_Engine)->Apply(Utf8Cases);
BENCHMARK(BM_Utf16ToUtf8_Icu)->Apply(Utf8Cases);

}  // namespace

BENCHMARK_MAIN();
