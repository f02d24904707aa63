// Text data scripts:
//   - a sequential read, line by line, of a 200 KB script: plain, and enciphered (deciphered through the
//     script's forward-moving keystream);
//   - deciphering an enciphered buffer byte by byte through the forward-moving keystream (what scripts
//     use), and the other engine path: each byte with a fresh key schedule and all the keystream before it
//     (the one-shot qv_RC4_DecryptAt, quadratic),
//     on 4 KB and 16 KB (200 KB the quadratic way would take minutes: the growth shows on the two sizes);
//   - 100,000 lines of three floats through qv_Scripting_ReadVector3 against a strtof loop over the same
//     text.
// Every side checks what it read: line counts, byte sums, float sums.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/files/crypto/qv_Ciphers.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

// Times the text-script reader on plain and enciphered text, two ways of deciphering RC4 byte by
// byte, and the vector reader against a strtof loop. The inputs are generated once, on first use,
// by Texts and VectorText, and the benchmarks share them read-only. Each benchmark calls its input
// function before its timed loop, which keeps generation out of the measurement. Building the
// texts also sets the engine's RC4 key, so Texts has to run before an enciphered script is read.
constexpr std::size_t kBenchScriptBytes = 200u * 1024u;
constexpr int kBenchVectorLines = 100000;
const std::uint8_t kBenchKey[] = {'b', 'e', 'n', 'c', 'h', 'k', 'e', 'y'};

struct ScriptTexts {
    std::string plain;
    std::string enciphered;
    // Counts blocks, one per pass of the loop below. RunLineRead multiplies it by three to get the
    // expected number of lines.
    int value_lines = 0;
    ScriptTexts() {
        char line[128];
        // Stops at the first whole block that reaches the size, so the text is never shorter than
        // kBenchScriptBytes. It ends at 3,431 blocks and 204,851 bytes, 51 over.
        for (int n = 0; plain.size() < kBenchScriptBytes; ++n) {
            std::snprintf(line, sizeof line, "[section_%d]\r\n<position>\r\n%d.5, %d.25, -%d\r\n// note\r\n", n, n, n, n);
            plain += line;
            ++value_lines;
        }
        enciphered.resize(plain.size());
        std::uint8_t* out = nullptr;
        std::int32_t size = 0;
        // RC4 XORs the data with a keystream, so the decrypt call also enciphers: applying the
        // same key again gives back the plain text.
        if (qv_RC4_Decrypt(reinterpret_cast<const std::uint8_t*>(plain.data()), static_cast<std::int32_t>(plain.size()),
                           kBenchKey, sizeof kBenchKey, &out, &size) != 0)
            std::abort();
        // The result is copied into the string before the engine's buffer is freed. The size is
        // passed because enciphered bytes may include zeros.
        enciphered.assign(reinterpret_cast<char*>(out), static_cast<std::size_t>(size));
        qv_Mem_Free(out);
        // RunLineRead hands the script a flag but no key, so the key is set here, matching the one
        // used to encipher.
        qv_RC4_SetKey(kBenchKey, sizeof kBenchKey);
    }
};

const ScriptTexts& Texts() {
    static const ScriptTexts texts;
    return texts;
}

// Reads every value line from the start; returns the number of lines.
int ReadAllLines(qvScript* script) {
    // Rewinding first lets one script serve all iterations; otherwise the second call would start
    // at the end and count no lines.
    qv_Scripting_Rewind(script);
    int lines = 0;
    while (qv_Scripting_ReadLine(script)) ++lines;
    return lines;
}

void RunLineRead(benchmark::State& state, bool enciphered) {
    const ScriptTexts& texts = Texts();
    qvScript* script = qv_Scripting_FromString(enciphered ? texts.enciphered : texts.plain);
    // Set before the first read, so that the check below already goes through deciphering.
    if (enciphered) script->flags = kQvScriptFlag_Enciphered;
    // Headers and tags are value lines to ReadLine: three per block.
    if (ReadAllLines(script) != texts.value_lines * 3) state.SkipWithError("line count differs");
    for (auto _ : state) benchmark::DoNotOptimize(ReadAllLines(script));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texts.plain.size()));
    qv_Scripting_Close(script);
}

void BM_ScriptLines_Engine(benchmark::State& state) { RunLineRead(state, false); }
BENCHMARK(BM_ScriptLines_Engine)->Unit(benchmark::kMillisecond);

void BM_ScriptLinesEnciphered_Engine(benchmark::State& state) { RunLineRead(state, true); }
BENCHMARK(BM_ScriptLinesEnciphered_Engine)->Unit(benchmark::kMillisecond);

// The expected sum for the first bytes of the text. The cast to unsigned matches the deciphered
// bytes, whatever the signedness of char.
std::uint64_t PlainSum(std::size_t bytes) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < bytes; ++i) sum += static_cast<std::uint8_t>(Texts().plain[i]);
    return sum;
}

// Each byte is a separate call that starts again from the key. Reaching byte i takes i + 1
// keystream bytes, so 4,096 bytes cost about 8.4 million keystream steps and 16,384 about 134
// million: four times the data, sixteen times the work.
std::uint64_t DecipherOneShot(std::size_t bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(Texts().enciphered.data());
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
        std::uint8_t byte = 0;
        qv_RC4_DecryptByte(data, static_cast<std::int32_t>(i), kBenchKey, sizeof kBenchKey, &byte);
        sum += byte;
    }
    return sum;
}

std::uint64_t DecipherStream(std::size_t bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(Texts().enciphered.data());
    QV::RC4Stream stream;
    // Each call resets the stream, so an iteration pays for one key schedule and then asks for
    // positions in rising order, the direction in which the stream moves.
    stream.Reset(kBenchKey, sizeof kBenchKey);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < bytes; ++i) sum += static_cast<std::uint8_t>(data[i] ^ stream.ByteAt(static_cast<std::int64_t>(i)));
    return sum;
}

// The size must not exceed the generated text, since the decipher functions index it without a
// check. The largest argument used, kBenchScriptBytes, is within it.
void RunDecipher(benchmark::State& state, std::uint64_t (*decipher)(std::size_t)) {
    const auto bytes = static_cast<std::size_t>(state.range(0));
    if (decipher(bytes) != PlainSum(bytes)) return state.SkipWithError("deciphered bytes differ from the plain text");
    for (auto _ : state) benchmark::DoNotOptimize(decipher(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_RC4PerByte_EngineOneShot(benchmark::State& state) { RunDecipher(state, DecipherOneShot); }
BENCHMARK(BM_RC4PerByte_EngineOneShot)->Arg(4096)->Arg(16384)->Unit(benchmark::kMillisecond);

void BM_RC4PerByte_Engine(benchmark::State& state) { RunDecipher(state, DecipherStream); }
// The full script size is run here but not for the one-shot path, whose cost grows with the square
// of the size.
BENCHMARK(BM_RC4PerByte_Engine)->Arg(4096)->Arg(16384)->Arg(kBenchScriptBytes)->Unit(benchmark::kMillisecond);

// ---- Vectors ----

const std::string& VectorText() {
    static const std::string text = [] {
        std::string out;
        char line[96];
        for (int i = 0; i < kBenchVectorLines; ++i) {
            std::snprintf(line, sizeof line, "%d.5, -%d.25, %d.125\r\n", i % 1000, i % 777, i % 333);
            out += line;
        }
        return out;
    }();
    return text;
}

// Ends at the first failed read, which for this text is its end. The additions are done in double;
// all values are multiples of 1/8 and the total stays far below 2^53, so the sum is exact.
double ScriptVectors(qvScript* script) {
    qv_Scripting_Rewind(script);
    double sum = 0;
    float x = 0, y = 0, z = 0;
    while (qv_Scripting_ReadVector3(script, x, y, z)) sum += static_cast<double>(x) + y + z;
    return sum;
}

// Expects three numbers on each line and a line break after them. strtof does not move past text
// it cannot convert, so other input could keep the outer loop from ending.
double StrtofVectors(const std::string& text) {
    double sum = 0;
    const char* p = text.c_str();
    while (*p) {
        char* end = nullptr;
        for (int k = 0; k < 3; ++k) {
            while (*p == ',' || *p == ' ' || *p == '\t') ++p;
            sum += std::strtof(p, &end);
            p = end;
        }
        while (*p == '\r' || *p == '\n') ++p;
    }
    return sum;
}

void BM_ReadVector3_Engine(benchmark::State& state) {
    qvScript* script = qv_Scripting_FromString(VectorText());
    // Exact comparison works although the two readers group their additions differently, because
    // neither sum is rounded.
    if (ScriptVectors(script) != StrtofVectors(VectorText())) state.SkipWithError("the two readers' sums differ");
    double sum = 0;
    for (auto _ : state) benchmark::DoNotOptimize(sum = ScriptVectors(script));
    if (sum != StrtofVectors(VectorText())) state.SkipWithError("the script reader's sum differs");
    state.SetItemsProcessed(state.iterations() * kBenchVectorLines);
    qv_Scripting_Close(script);
}
BENCHMARK(BM_ReadVector3_Engine)->Unit(benchmark::kMillisecond);

void BM_ReadVector3_Strtof(benchmark::State& state) {
    const std::string& text = VectorText();
    qvScript* script = qv_Scripting_FromString(text);
    // The script reader supplies the expected sum, and the script is closed before timing starts.
    const double expected = ScriptVectors(script);
    qv_Scripting_Close(script);
    double sum = 0;
    for (auto _ : state) benchmark::DoNotOptimize(sum = StrtofVectors(text));
    if (sum != expected) state.SkipWithError("the strtof loop's sum differs from the script reader's");
    state.SetItemsProcessed(state.iterations() * kBenchVectorLines);
}
BENCHMARK(BM_ReadVector3_Strtof)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
