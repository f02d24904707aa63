// The accessory caretaker against boost::multi_index_container (an ordered non-unique index of names and a
// hashed unique index of lumps): 10,000 instances, a name shared by every ten of them, registered, each
// name looked up (the first instance registered under it) and each lump's name looked up, then every
// instance destroyed, which the caretaker hears as a lump life-cycle listener and the peer erases by its
// lump. Both sides check that every look-up found the first instance of its name and every lump its own
// name, and that nothing is left afterwards. The lumps are made and deleted outside the timing.
#include "engine/content/lump/qv_Lump.h"
#include "game/levels/accessories/AccessoryCaretaker.h"

#include <benchmark/benchmark.h>

#include "bench/qv_BenchCheck.h"

#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index_container.hpp>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kInstances = 10000;
constexpr int kShare = 10;  // instances per name

struct Fixture {
    Fixture() {
        for (int i = 0; i < kInstances; ++i) names.push_back("acc_" + std::to_string(i / kShare));
    }
    void MakeLumps() {
        lumps.clear();
        for (int i = 0; i < kInstances; ++i) lumps.push_back(new QV::Lump("instance"));
    }
    std::vector<std::string> names;
    std::vector<QV::Lump*> lumps;
};

void BM_AccessoryCaretaker_Engine(benchmark::State& state) {
    Fixture f;
    std::int64_t found = 0, named = 0, left = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.MakeLumps();
        state.ResumeTiming();
        AccessoryCaretaker caretaker;
        QV::Lump::AddLifeCycleListener(&caretaker);
        for (int i = 0; i < kInstances; ++i) caretaker.Register(f.lumps[i], f.names[i]);
        for (int i = 0; i < kInstances; ++i) found += caretaker.FindByName(f.names[i]) == f.lumps[i / kShare * kShare];
        for (int i = 0; i < kInstances; ++i) {
            const std::string* name = caretaker.NameOf(f.lumps[i]);
            named += name && *name == f.names[i];
        }
        for (QV::Lump* lump : f.lumps) delete lump;
        left += static_cast<std::int64_t>(caretaker.GetCount());
        QV::Lump::RemoveLifeCycleListener(&caretaker);
    }
    QV_BENCH_CHECK_EQ(found, static_cast<std::int64_t>(state.iterations()) * kInstances, "names found");
    QV_BENCH_CHECK_EQ(named, static_cast<std::int64_t>(state.iterations()) * kInstances, "lumps named");
    QV_BENCH_CHECK_EQ(left, 0, "instances left");
}
BENCHMARK(BM_AccessoryCaretaker_Engine)->Unit(benchmark::kMillisecond);

struct Entry {
    std::string name;
    QV::Lump* lump;
};
struct ByName {};
struct ByLump {};
using Index = boost::multi_index_container<
    Entry, boost::multi_index::indexed_by<
               boost::multi_index::ordered_non_unique<boost::multi_index::tag<ByName>,
                                                      boost::multi_index::member<Entry, std::string, &Entry::name>>,
               boost::multi_index::hashed_unique<boost::multi_index::tag<ByLump>,
                                                 boost::multi_index::member<Entry, QV::Lump*, &Entry::lump>>>>;

// The peer as a life-cycle listener too, so that destroying a lump costs both sides the same notice.
class MultiIndexCaretaker : public QV::LumpLifeCycleListener {
public:
    void OnLumpCreated(QV::Lump*) override {}
    void OnLumpDestroyed(QV::Lump* lump) override { index.get<ByLump>().erase(lump); }
    Index index;
};

void BM_AccessoryCaretaker_BoostMultiIndex(benchmark::State& state) {
    Fixture f;
    std::int64_t found = 0, named = 0, left = 0;
    for (auto _ : state) {
        state.PauseTiming();
        f.MakeLumps();
        state.ResumeTiming();
        MultiIndexCaretaker caretaker;
        QV::Lump::AddLifeCycleListener(&caretaker);
        for (int i = 0; i < kInstances; ++i) caretaker.index.insert(Entry{f.names[i], f.lumps[i]});
        const auto& byName = caretaker.index.get<ByName>();
        for (int i = 0; i < kInstances; ++i) {
            const auto first = byName.lower_bound(f.names[i]);
            found += first != byName.end() && first->name == f.names[i] && first->lump == f.lumps[i / kShare * kShare];
        }
        const auto& byLump = caretaker.index.get<ByLump>();
        for (int i = 0; i < kInstances; ++i) {
            const auto entry = byLump.find(f.lumps[i]);
            named += entry != byLump.end() && entry->name == f.names[i];
        }
        for (QV::Lump* lump : f.lumps) delete lump;
        left += static_cast<std::int64_t>(caretaker.index.size());
        QV::Lump::RemoveLifeCycleListener(&caretaker);
    }
    QV_BENCH_CHECK_EQ(found, static_cast<std::int64_t>(state.iterations()) * kInstances, "names found");
    QV_BENCH_CHECK_EQ(named, static_cast<std::int64_t>(state.iterations()) * kInstances, "lumps named");
    QV_BENCH_CHECK_EQ(left, 0, "instances left");
}
BENCHMARK(BM_AccessoryCaretaker_BoostMultiIndex)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
