/*
 * Appends a menu animation to one byte buffer, field by field, and uses that writer to make the
 * sample button animation. Each call adds its bytes at once and nothing is reordered or patched
 * later, so the calls must come in the file's order: strings, named parts, curves, then sections
 * with their instructions. Sections refer to strings by index, so the order of the string list
 * matters too.
 */
#include "tools/datagen/qv_MenuAnimWriter.h"

#include <cstring>

#include "tools/datagen/qv_DatagenFiles.h"

qvMenuAnimWriter::qvMenuAnimWriter(std::uint32_t version) {
    U32(version);
    U32(0);
}

void qvMenuAnimWriter::U32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) U8(static_cast<std::uint8_t>(value >> (8 * i)));
}

void qvMenuAnimWriter::F32(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    U32(bits);
}

void qvMenuAnimWriter::Text(const std::string& text) {
    // Cut to 254 so that the length byte, which counts the closing zero, stays within 255. "glow"
    // is written as 5, its four letters and 0.
    const std::string kept = text.substr(0, 254);
    U8(static_cast<std::uint8_t>(kept.size() + 1));
    m_bytes.insert(m_bytes.end(), kept.begin(), kept.end());
    U8(0);
}

qvMenuAnimWriter& qvMenuAnimWriter::Strings(const std::vector<std::string>& texts) {
    // A string reference keeps its index in seven bits beside the 0x80 flag, so a longer list is
    // cut at 127 entries.
    const std::size_t count = texts.size() < 127 ? texts.size() : 127;
    U8(static_cast<std::uint8_t>(count));
    for (std::size_t i = 0; i < count; ++i) Text(texts[i]);
    return *this;
}

qvMenuAnimWriter& qvMenuAnimWriter::NamedParts(const std::vector<std::pair<std::string, std::uint8_t>>& parts) {
    U8(1);
    U8(static_cast<std::uint8_t>(parts.size()));
    for (const auto& [name, id] : parts) {
        Text(name);
        U8(id);
    }
    return *this;
}

qvMenuAnimWriter& qvMenuAnimWriter::Curves(
    const std::vector<std::pair<std::uint8_t, std::vector<std::pair<float, float>>>>& curves) {
    U8(0x99);
    U8(static_cast<std::uint8_t>(curves.size()));
    for (const auto& [id, points] : curves) {
        U8(id);
        U8(static_cast<std::uint8_t>(points.size()));
        for (const auto& [x, y] : points) {
            F32(x);
            F32(y);
        }
    }
    return *this;
}

qvMenuAnimWriter& qvMenuAnimWriter::Section(std::uint8_t key) {
    U8(key);
    return *this;
}

// The second byte holds the argument count in its low five bits and the kind flag in bit 7, so two
// arguments with the flag give 0x82. The caller keeps to 31 arguments, the most that count can
// express. No end opcode is added: the caller closes each section with its own Op.
qvMenuAnimWriter& qvMenuAnimWriter::Op(std::uint8_t opcode, std::uint8_t target, const std::vector<Arg>& args,
                                       bool lastMayBeKind) {
    U8(opcode);
    U8(static_cast<std::uint8_t>((args.size() & 0x1Fu) | (lastMayBeKind ? 0x80u : 0u)));
    U8(target);
    for (const Arg& arg : args) {
        if (arg.isString) {
            // A string takes this one byte, so index 1 is 0x81; a number takes five, a zero and
            // then the float.
            U8(static_cast<std::uint8_t>(0x80u | (arg.index & 0x7Fu)));
        } else {
            U8(0);
            F32(arg.number);
        }
    }
    return *this;
}

std::vector<std::uint8_t> qvMenuAnimWriter::Finish() const {
    // Works on a copy, so the writer itself never gains the trailing byte and can still be added
    // to.
    std::vector<std::uint8_t> out = m_bytes;
    out.push_back(0);
    return out;
}

// ---- The sample's animation -----------------------------------------------------------------------------

std::vector<std::uint8_t> qv_Datagen_SampleMenuAnimation() {
    using W = qvMenuAnimWriter;
    enum : std::uint8_t {
        kSetAuthoredSize = 1, kSetSize = 2, kShow = 8, kSetAlpha = 46, kWait = 60, kCreateGraphic = 80,
        kContentEnd = 100, kTimelineEnd = 101
    };
    constexpr std::uint8_t kGlow = 1;
    W w;
    // The positions here are the indices given to SectionOf below: 0 for "default" and 1 for
    // "select".
    w.Strings({"default", "select"});
    w.NamedParts({{"glow", kGlow}});
    // The set-up section closes with kContentEnd, the two string sections with kTimelineEnd.
    w.Section(W::kSetupSection)
        .Op(kSetAuthoredSize, 0, {W::Number(240), W::Number(48)})
        .Op(kCreateGraphic, kGlow)
        .Op(kSetSize, kGlow, {W::Number(240), W::Number(48)})
        .Op(kSetAlpha, kGlow, {W::Number(0)})
        .Op(kContentEnd, 0);
    // "default": the highlight fades in over 0.25 s, holds, and fades out again.
    w.SectionOf(0)
        .Op(kShow, kGlow)
        .Op(kSetAlpha, kGlow, {W::Number(96), W::Number(0.25f)})
        .Op(kWait, 0, {W::Number(0.5f)})
        .Op(kSetAlpha, kGlow, {W::Number(0), W::Number(0.25f)})
        .Op(kWait, 0, {W::Number(0.25f)})
        .Op(kTimelineEnd, 0);
    // "select": one quick flash.
    w.SectionOf(1)
        .Op(kShow, kGlow)
        .Op(kSetAlpha, kGlow, {W::Number(160)})
        .Op(kWait, 0, {W::Number(0.1f)})
        .Op(kSetAlpha, kGlow, {W::Number(0), W::Number(0.2f)})
        .Op(kWait, 0, {W::Number(0.2f)})
        .Op(kTimelineEnd, 0);
    return w.Finish();
}

bool qv_Datagen_WriteSampleMenuAnimation(const std::string& dataRoot) {
    return qv_Datagen_WriteFile(qv_Datagen_FileOf(dataRoot, kQvSampleMenuAnimationFile, ""), qv_Datagen_SampleMenuAnimation());
}
