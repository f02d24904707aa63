// qv_PolyLineText: the text form of poly-lines, and the sectioned-text line source that the curve
// readers (poly-lines here, splines in qv_Spline.h) take their lines from.
//
// A sectioned text is a run of sections, each headed by its name in square brackets on a line of its
// own and followed by value lines. The readers see it through QV::ITextSectionSource, so they work the
// same on a text held in memory (QV::TextBufferSource) and on any other line source that implements the
// interface (the engine's text data scripts, when they exist).
//
// Poly-line section (written exactly so, read with the same columns):
//
//     [name]                      optional header; written as "\n[%s]\n"
//     colours distances users     "%d %d %d\n", 1 or 0 each (read: commas, blanks or tabs between)
//     count                       "%d\n"
//     x,y,z[,0xCOLOUR][,DIST2][,0xUSER]   one line per point, "%f" floats and "0x%x" words
//
// DIST2 is the square of the distance from the point to the next (to the first for the last point).
#pragma once

#include <cstddef>
#include <string>

#include "engine/maths/curves/qv_PolyLine.h"

namespace QV {

// Lines of a sectioned text, in order.
class ITextSectionSource {
public:
    virtual ~ITextSectionSource() = default;
    // Finds the header "[name]" from the start of the text and stands after it; false when the text has
    // no such section (the position is then unchanged).
    virtual bool FindSection(const char* name) = 0;
    // The next line with its leading blanks and tabs skipped and its line end removed, valid until the
    // next call; null at the end of the text and for an empty line (the line is consumed either way).
    virtual const char* ReadLine() = 0;
};

// A ITextSectionSource over text held in memory (not copied: it must outlive the source). Reading
// starts at the beginning of the text.
class TextBufferSource : public ITextSectionSource {
public:
    TextBufferSource(const char* text, std::size_t length) : m_text(text), m_length(length) {}
    explicit TextBufferSource(const std::string& text) : m_text(text.data()), m_length(text.size()) {}

    bool FindSection(const char* name) override;
    const char* ReadLine() override;

private:
    const char* m_text;
    std::size_t m_length;
    std::size_t m_position = 0;
    std::string m_line;
};

}  // namespace QV

// Outcomes of qv_PolyLine_Read besides 0.
inline constexpr int kQvPolyLineReadNoSection = 20;   // the named section is missing: nothing changed
inline constexpr int kQvPolyLineReadBadHeader = 30;   // flag or count line unreadable: nothing changed
inline constexpr int kQvPolyLineReadShortfall = 15;   // fewer point lines than the count: points so far kept

// Reads a poly-line section into line, replacing its points. With a section name the section is found
// first; without one, reading starts where the source stands. Flag and count lines are read before
// anything changes, so a section that lacks them leaves the line as it was. A section with fewer
// readable point lines than its count stops at the last good line, keeps the points read so far and
// reports the shortfall to the log. Returns 0 or one of the codes above.
int qv_PolyLine_Read(QV::PolyLine* line, QV::ITextSectionSource* source, const char* section);
// Appends the section text of line to out (columns as asked; distances are recomputed first). Each
// point line is composed in a buffer large enough for the longest line the format can produce.
void qv_PolyLine_Write(QV::PolyLine* line, std::string* out, const char* section, bool colours, bool distances,
                       bool user_values);
