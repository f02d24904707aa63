// A writer of menu animation data files: the header, the string table, the optional named parts and
// curves, then one block per section (its key byte, then instructions up to the block's end opcode), and
// the trailing byte the reader expects. The sample data and the menu library's tests make their files with
// it, so no binary animation file is kept in the repository.
//
// Arguments are numbers or string references (an index of the string table); an instruction may mark its
// last argument as one that can name a transition kind.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class qvMenuAnimWriter {
public:
    struct Arg {
        bool isString = false;
        float number = 0.0f;
        std::uint8_t index = 0;
    };
    static Arg Number(float value) { return Arg{false, value, 0}; }
    static Arg String(std::uint8_t index) { return Arg{true, 0.0f, index}; }

    static constexpr std::uint8_t kSetupSection = 0;
    static constexpr std::uint8_t kStringKey = 0x80;

    explicit qvMenuAnimWriter(std::uint32_t version = 1);

    // At most 127 strings of at most 254 characters each (the format's limits).
    qvMenuAnimWriter& Strings(const std::vector<std::string>& texts);
    qvMenuAnimWriter& NamedParts(const std::vector<std::pair<std::string, std::uint8_t>>& parts);
    // Curves with one-byte ids and counts: each a list of (x, y) points.
    qvMenuAnimWriter& Curves(const std::vector<std::pair<std::uint8_t, std::vector<std::pair<float, float>>>>& curves);
    // Starts a section: the set-up block (key 0) or the section of string index (key 0x80 | index).
    qvMenuAnimWriter& Section(std::uint8_t key);
    qvMenuAnimWriter& SectionOf(std::uint8_t stringIndex) { return Section(static_cast<std::uint8_t>(kStringKey | stringIndex)); }
    // One instruction addressed to the part of the target id.
    qvMenuAnimWriter& Op(std::uint8_t opcode, std::uint8_t target, const std::vector<Arg>& args = {},
                         bool lastMayBeKind = false);

    // The file's bytes (the trailing byte added).
    std::vector<std::uint8_t> Finish() const;

private:
    void U8(std::uint8_t value) { m_bytes.push_back(value); }
    void U32(std::uint32_t value);
    void F32(float value);
    void Text(const std::string& text);

    std::vector<std::uint8_t> m_bytes;
};

// The sample data's menu animation, which the front end's buttons play: its file below the content
// folder (the folder macro "#ZORV_ANIMATION" of AppInfo.xml), the name scripts load it by, its bytes, and
// the writer of the file. Its set-up block makes a highlight graphic (part id 1) over an authored
// 240 x 48 box; "default" fades the highlight in and out once, "select" flashes it.
inline constexpr const char* kQvSampleMenuAnimationFile = "UI\\Animations\\button_glow.bin";
inline constexpr const char* kQvSampleMenuAnimationName = "button_glow";
std::vector<std::uint8_t> qv_Datagen_SampleMenuAnimation();
bool qv_Datagen_WriteSampleMenuAnimation(const std::string& dataRoot);
