// The dynamics controller's attribute writes against a plain struct write (there is no peer library):
//   fast path: a 12-byte attribute reached through the holder's body pointer, not requestable, so the
//   write is a table lookup, a pointer chase and a copy; the plain write stores the same bytes;
//   propagation: a change of index 0 carried along a chain of 8 class-level dependencies (0 -> 1 -> ...
//   -> 8), each link marking the next index changed, and a flush that delivers them.
// Both sides check the value they wrote.
#include "engine/dyncontroller/qv_DynController.h"
#include "engine/dyncontroller/qv_DynDependency.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>

namespace {

struct BenchBody {
    float velocity[3];
};

struct BenchHolder {
    qvDynElement* element = nullptr;
    BenchBody* body = nullptr;
    float values[9] = {};
};

void BM_Attribute_PlainWrite(benchmark::State& state) {
    BenchBody body{};
    BenchBody* volatile reach = &body;
    float v[3] = {1.0f, 2.0f, 3.0f};
    for (auto _ : state) {
        v[0] += 1.0f;
        std::memcpy(reach->velocity, v, sizeof v);
        benchmark::ClobberMemory();
    }
    if (body.velocity[0] != v[0]) state.SkipWithError("value not written");
}
BENCHMARK(BM_Attribute_PlainWrite);

void BM_Attribute_Engine(benchmark::State& state) {
    qv_DynController_Setup();
    qvDynControllerClass* cls = qv_DynController_CreateClass(qv_DynController_GetElementClass(1));
    const int index = qv_DynController_AddIndirectBlockAttribute(cls, 12, nullptr, "Global velocity",
                                                                 static_cast<int>(offsetof(BenchHolder, body)),
                                                                 static_cast<int>(offsetof(BenchBody, velocity)));
    BenchBody body{};
    BenchHolder holder;
    holder.body = &body;
    qv_DynController_AttachElement(&holder, cls);
    float v[3] = {1.0f, 2.0f, 3.0f};
    for (auto _ : state) {
        v[0] += 1.0f;
        benchmark::DoNotOptimize(qv_DynController_SetAttribute(&holder, index, v, 0, 0, nullptr));
        benchmark::ClobberMemory();
    }
    if (body.velocity[0] != v[0]) state.SkipWithError("value not written");
    qv_DynController_DetachElement(&holder);
    qv_DynController_Shutdown();
}
BENCHMARK(BM_Attribute_Engine);

void BM_AttributeChain8_Engine(benchmark::State& state) {
    qv_DynController_Setup();
    qvDynControllerClass* cls = qv_DynController_CreateClass(qv_DynController_GetElementClass(1));
    for (int i = 0; i < 9; ++i) {
        qv_DynController_AddInt32Attribute(cls, kQvDynTypeWord, nullptr, "link",
                                           static_cast<int>(offsetof(BenchHolder, values) + 4 * i));
    }
    static int delivered = 0;
    for (int i = 0; i < 8; ++i) {
        qv_DynController_AddDependency(cls, nullptr, 1u << (i + 1), cls, nullptr, 1u << i,
                                       [](void*, int, void*, std::uint32_t, qvDynDependency*) { ++delivered; });
    }
    BenchHolder holder;
    qv_DynController_AttachElement(&holder, cls);
    float value = 0.0f;
    bool complete = true;
    for (auto _ : state) {
        value += 1.0f;
        delivered = 0;
        qv_DynController_SetAttribute(&holder, 0, &value, 0, 0, nullptr);
        complete = complete && qv_DynController_GetElement(&holder)->changed == 0x1FFu;
        qv_DynController_FlushElement(&holder, 0x1FF, 0);
        qv_DynController_ClearChangedFlags(&holder);
        complete = complete && delivered == 8;
    }
    if (!complete || holder.values[0] != value) state.SkipWithError("the chain did not carry the change");
    qv_DynController_DetachElement(&holder);
    qv_DynController_Shutdown();
}
BENCHMARK(BM_AttributeChain8_Engine);

}  // namespace

BENCHMARK_MAIN();
