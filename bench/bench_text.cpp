// Wide text against the standard shaping path: laying out and emitting a 10,000-character UTF-16
// paragraph at a wrap width of 600 pixels, against HarfBuzz shaping the same text with DejaVu Sans
// followed by a greedy line break over its advances.
//
// Both sides use the same advances: the engine's font is built from DejaVu Sans's nominal advances at
// 16 pixels (as a sorted font with sub-pixel advances), and HarfBuzz shapes without kerning, so the two
// greedy breaks must agree on the number of lines. The engine's side also writes the vertices of every
// glyph and queues its 2D commands (emptied after each pass); HarfBuzz's side stops at the line breaks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/qv_BenchCheck.h"
#include "engine/graphics/data/draw2d/qv_2DQueue.h"
#include "engine/graphics/data/font/qv_Font.h"
#include "engine/graphics/data/font/qv_FontGlyphs.h"
#include "engine/graphics/data/font/qv_TextLayout.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/device/qv_DisplayState.h"

#if defined(QV_HAVE_HARFBUZZ)
#include <hb.h>
#endif

namespace qv_bench_text {

constexpr int kChars = 10000;
constexpr float kWrap = 600.0f;
constexpr int kPixelSize = 16;
constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::u16string Paragraph() {
    static const char* const kWords[] = {"the", "quick", "brown", "fox", "jumps", "over", "a", "lazy", "dog", "while",
                                         "engines", "roar", "and", "wrecks", "pile", "up", "near", "the", "finish", "line"};
    std::u16string text;
    for (int i = 0; static_cast<int>(text.size()) < kChars; ++i) {
        if (!text.empty()) text.push_back(u' ');
        for (const char* c = kWords[i % 20]; *c; ++c) text.push_back(static_cast<char16_t>(*c));
    }
    text.resize(kChars);
    return text;
}

// The greedy break both sides follow: a line that grows past the wrap width goes back to its last space.
int GreedyLines(const std::u16string& text, const std::vector<float>& advances) {
    int lines = 1;
    float width = 0.0f;
    std::size_t lineStart = 0;
    std::size_t resume = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u' ' && i > 0 && text[i - 1] != u' ') resume = i + 1;
        width += advances[i];
        if (width > kWrap && advances[i] < width) {
            ++lines;
            if (resume > lineStart) {
                i = resume - 1;
                lineStart = resume;
            } else {
                lineStart = i;
                --i;
            }
            width = 0.0f;
        }
    }
    return lines;
}

#if defined(QV_HAVE_HARFBUZZ)

struct Shaper {
    hb_blob_t* blob = hb_blob_create_from_file(kFontPath);
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    Shaper() { hb_font_set_scale(font, kPixelSize * 64, kPixelSize * 64); }
    ~Shaper() {
        hb_font_destroy(font);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }
    float Advance(char16_t c) const {
        hb_codepoint_t glyph = 0;
        if (!hb_font_get_nominal_glyph(font, c, &glyph)) return 0.0f;
        return static_cast<float>(hb_font_get_glyph_h_advance(font, glyph)) / 64.0f;
    }
};

// The engine's sorted font with DejaVu Sans's advances for codes 32..126.
qvFont* EngineFont(const Shaper& shaper) {
    qvFont* font = qv_Font_Create();
    font->kind = kQvFontKind_Sorted;
    font->image = qv_Image_CreateEmpty(256, 256, 7, "bench_text");
    font->heightB = 12.0f;
    font->lineHeight = static_cast<float>(kPixelSize);
    for (char16_t c = 32; c < 127; ++c) {
        qvFontGlyph* glyph = qv_Font_InsertGlyph(font, c, -1);
        glyph->width = shaper.Advance(c);
        glyph->u0 = static_cast<float>(c % 16) / 16.0f;
        glyph->u1 = glyph->u0 + glyph->width / 256.0f;
        glyph->v0 = static_cast<float>(c / 16 % 16) / 16.0f;
        glyph->v1 = glyph->v0 + 1.0f / 16.0f;
    }
    return font;
}

std::size_t DrainQueue() {
    std::size_t commands = 0;
    qv2DListIterator it;
    for (qv2DList* list = qv_2D_BeginLists(&it); list; list = qv_2D_AdvanceList(&it)) {
        for (qv2DCommand* c = list->first.load(); c; c = c->next.load()) {
            qv_2D_ReleaseCommandReferences(c);
            ++commands;
        }
    }
    return commands;
}

void BM_WideTextParagraph_Engine(benchmark::State& state) {
    qv_ImageMaps_Open();
    qv_Font_InitSystem();
    qv_Display_SetBackBufferSize(1280, 720);
    qv_Display_SetOpen(true);
    qv_2D_Reset();
    qv_Text_SetFlag(kQvTextGlobal_SubPixel, true);
    qv_Text_DisableContinuation(true);
    const Shaper shaper;
    qvFont* font = EngineFont(shaper);
    const std::u16string text = Paragraph();
    std::vector<float> advances;
    for (char16_t c : text) advances.push_back(shaper.Advance(c));
    const int expected = GreedyLines(text, advances);
    const float transform[6] = {1, 0, 0, 1, 0, 0};
    for (auto _ : state) {
        qv_Font_LayoutText(font, text.c_str(), 0, transform, -1, kWrap, kQvTextMode_Draw, nullptr, nullptr, 0, nullptr);
        QV_BENCH_CHECK(DrainQueue() > 0, "commands queued");
        int lastLine = 0;
        float lastWidth = 0.0f;
        qv_Text_GetLastLineInfo(&lastLine, &lastWidth);
        QV_BENCH_CHECK_EQ(lastLine + 1, expected, "lines");
    }
    state.SetItemsProcessed(state.iterations() * kChars);
    qv_Font_Release(font);
    qv_Font_ShutdownSystem();
    qv_2D_Reset();
    qv_DisplayState_Reset();
}
BENCHMARK(BM_WideTextParagraph_Engine);

void BM_WideTextParagraph_HarfBuzz(benchmark::State& state) {
    const Shaper shaper;
    const std::u16string text = Paragraph();
    std::vector<float> nominal;
    for (char16_t c : text) nominal.push_back(shaper.Advance(c));
    const int expected = GreedyLines(text, nominal);
    hb_feature_t noKerning;
    hb_feature_from_string("-kern", -1, &noKerning);
    hb_buffer_t* buffer = hb_buffer_create();
    std::vector<float> advances(text.size());
    for (auto _ : state) {
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(text.data()), static_cast<int>(text.size()), 0,
                            static_cast<int>(text.size()));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(shaper.font, buffer, &noKerning, 1);
        unsigned int count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        std::fill(advances.begin(), advances.end(), 0.0f);
        for (unsigned int g = 0; g < count; ++g) advances[infos[g].cluster] += static_cast<float>(positions[g].x_advance) / 64.0f;
        QV_BENCH_CHECK_EQ(GreedyLines(text, advances), expected, "lines");
    }
    hb_buffer_destroy(buffer);
    state.SetItemsProcessed(state.iterations() * kChars);
}
BENCHMARK(BM_WideTextParagraph_HarfBuzz);

#endif

}  // namespace qv_bench_text

BENCHMARK_MAIN();
