// A body form's part table built at race load: the two halves, five limbs and every combination of
// missing limbs with its two halves (up to 2 + 1 + 5 + 93 cuts) from a generated skinned body of 6,000
// triangles and 60 bones (a spine, a neck and head, two arms of eight bones, two legs of eight and the
// fingers under the hands; each bone a tube of two bands, its lowest ring on its parent's bone).
// No Debian library cuts a mesh by its skin weights (plane clipping is another operation), so this is a
// budget check against the 50 ms a body form may take at race load, not a race against a peer. The run
// checks that the table holds every part a body of five limbs has.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

#include "bench/qv_BenchCheck.h"
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/model/qv_ModelEdit.h"
#include "game/peds/body/CPedBodyForm.h"

namespace {

constexpr int kBones = 60;
constexpr int kRing = 25;  // vertices per ring: two bands of 2 x 25 triangles per bone

// The parent of every bone of the figure.
int ParentOf(int bone) {
    if (bone == 0) return -1;             // the pelvis
    if (bone <= 3) return bone - 1;       // the spine
    if (bone == 4) return 3;              // the neck
    if (bone == 5) return 4;              // the head
    if (bone == 6 || bone == 14) return 3;  // the shoulders
    if (bone == 22 || bone == 30) return 0;  // the hips
    if (bone < 38) return bone - 1;       // along an arm or a leg
    return bone % 2 ? 13 : 21;            // fingers under the two hands
}

QV::Model* MakeBody() {
    const int vertices = kBones * 3 * kRing;
    const int faces = kBones * 4 * kRing;
    const QV::ModelContext context;
    QV::Model* model = qv_Model_Create(vertices, faces, &context, "bench_body", 0);
    if (!model || !qv_Model_AllocSkinData(model, kBones)) return model;
    QV::ModelAppData& app = *model->appData;
    for (int b = 0; b < kBones; ++b) {
        QV::ModelSkinBone& bone = app.skin->bones[static_cast<std::size_t>(b)];
        std::snprintf(bone.name, sizeof bone.name, "bone%02d", b);
        bone.parentOffset = static_cast<std::int8_t>(ParentOf(b));
        for (int i = 0; i < 3; ++i) bone.matrix.m[i][i] = 1.0f;
        bone.matrix.m[3][0] = static_cast<float>(b) * 4.0f;
        bone.matrix.m[3][1] = 1.0f;
        const int ringBones[3] = {b == 0 ? 0 : ParentOf(b), b, b};
        for (int r = 0; r < 3; ++r) {
            for (int i = 0; i < kRing; ++i) {
                const int v = (b * 3 + r) * kRing + i;
                const float angle = 6.2831853f * static_cast<float>(i) / kRing;
                app.vertices[static_cast<std::size_t>(v)].position = {static_cast<float>(b) * 4.0f + std::cos(angle),
                                                                      static_cast<float>(r), std::sin(angle)};
                QV::ModelSkinVertex& skin = app.skin->vertices[static_cast<std::size_t>(v)];
                skin.influenceCount = 2;
                skin.bones[0] = static_cast<std::uint16_t>(ringBones[r]);
                skin.weights[0] = 0.75f;
                skin.bones[1] = static_cast<std::uint16_t>(b);
                skin.weights[1] = 0.25f;
            }
        }
        for (int band = 0; band < 2; ++band) {
            const int lower = (b * 3 + band) * kRing;
            const int upper = lower + kRing;
            for (int i = 0; i < kRing; ++i) {
                const int j = (i + 1) % kRing;
                const int f = (b * 2 + band) * kRing * 2 + i * 2;
                QV::ModelAppFace* face = &app.faces[static_cast<std::size_t>(f)];
                face[0].vertices[0] = lower + i;
                face[0].vertices[1] = lower + j;
                face[0].vertices[2] = upper + j;
                face[1].vertices[0] = lower + i;
                face[1].vertices[1] = upper + j;
                face[1].vertices[2] = upper + i;
            }
        }
    }
    return model;
}

void SetSlots(CPedBodyForm& form) {
    std::array<std::string, CPedBodyForm::kSlotCount> slots;
    slots[9] = "bone01";
    slots[10] = "bone02";
    // Indexed by limb: left arm, right arm, left leg, right leg, head.
    form.SetSlotsAndLimbs(slots, {form.SubtreeMask(6), form.SubtreeMask(14), form.SubtreeMask(22), form.SubtreeMask(30),
                                  form.SubtreeMask(5)});
}

void BM_PedBodyParts_Engine(benchmark::State& state) {
    std::size_t parts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QV::Model* body = MakeBody();
        auto* form = new CPedBodyForm(body, nullptr, nullptr);
        SetSlots(*form);
        state.ResumeTiming();
        form->BuildPartModels();
        state.PauseTiming();
        parts = form->GetPartModels().size();
        delete form;
        qv_Model_Release(body);
        state.ResumeTiming();
    }
    // The whole body, two halves, five limbs, 31 combinations, 7 further top and 3 further bottom halves.
    QV_BENCH_CHECK_EQ(parts, std::size_t{49}, "part models of a body of five limbs");
    state.counters["parts"] = static_cast<double>(parts);
    state.counters["triangles"] = kBones * 4 * kRing;
    state.counters["budget_ms"] = 50.0;
}
BENCHMARK(BM_PedBodyParts_Engine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
