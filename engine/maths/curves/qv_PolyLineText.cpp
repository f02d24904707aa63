// The sectioned-text line source over memory, and the poly-line text reader and writer.
#include "engine/maths/curves/qv_PolyLineText.h"

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/diag/qv_Error.h"

namespace {

// The longest point line: three "%f" of the largest float (47 characters each with the sign), two
// ",0x%x" words (11 each), one ",%f" (48) and the line feed come to 213 characters.
constexpr std::size_t kQvPolyLineLineBuffer = 256;

bool qv_PolyLineText_IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads up to count integers separated by commas, blanks or tabs; true when all were there.
bool qv_PolyLineText_ReadInts(const char* line, long* values, int count) {
    // Both ReadInts callers pass one line from ReadLine, so the walk ends at that line's
    // terminator: neither a comma nor a blank, and not a digit for strtol either.
    const char* p = line;
    for (int i = 0; i < count; ++i) {
        while (*p == ',' || qv_PolyLineText_IsBlank(*p)) ++p;
        char* end = nullptr;
        // strtol sets errno on overflow but leaves it alone on success, so it has to be zero
        // beforehand for the ERANGE test to speak of this call.
        errno = 0;
        const long value = std::strtol(p, &end, 10);
        // An unmoved end pointer means that no digits were found, as at the end of the line. The
        // int limits keep the accepted range the same where long is 64 bits wide.
        if (end == p || errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
        values[i] = value;
        p = end;
    }
    return true;
}

void qv_PolyLineText_Append(std::string* out, const char* format, ...) QV_PRINTF_FORMAT(2, 3);
void qv_PolyLineText_Append(std::string* out, const char* format, ...) {
    char buffer[kQvPolyLineLineBuffer];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, not what it stored, so the append
    // is limited to the 255 characters that fit before the terminator. A negative result appends
    // nothing.
    if (n > 0) out->append(buffer, static_cast<std::size_t>(n) < sizeof buffer ? static_cast<std::size_t>(n)
                                                                              : sizeof buffer - 1);
}

}  // namespace

namespace QV {

bool TextBufferSource::FindSection(const char* name) {
    const std::string header = std::string("[") + name + "]";
    std::size_t at = 0;
    while (at < m_length) {
        // Only a header that opens a line (after blanks) counts.
        std::size_t start = at;
        while (start < m_length && qv_PolyLineText_IsBlank(m_text[start])) ++start;
        // The remaining length is tested first, since memcmp could otherwise read past the end:
        // the text is bounded by m_length, not by a terminator.
        if (m_length - start >= header.size() && std::memcmp(m_text + start, header.data(), header.size()) == 0) {
            std::size_t after = start + header.size();
            while (after < m_length && (qv_PolyLineText_IsBlank(m_text[after]) || m_text[after] == '\r' ||
                                        m_text[after] == '\n')) {
                ++after;
            }
            // Blanks and line ends after the header have been passed, empty lines included, so the
            // next ReadLine starts at the first value line.
            m_position = after;
            return true;
        }
        // A line that does not match is skipped whole, so a bracketed name further along it is not
        // found. A last line without a line feed ends the search.
        const void* newline = std::memchr(m_text + at, '\n', m_length - at);
        if (!newline) break;
        at = static_cast<std::size_t>(static_cast<const char*>(newline) - m_text) + 1;
    }
    return false;
}

const char* TextBufferSource::ReadLine() {
    if (m_position >= m_length) return nullptr;
    while (m_position < m_length && qv_PolyLineText_IsBlank(m_text[m_position])) ++m_position;
    std::size_t end = m_position;
    while (end < m_length && m_text[end] != '\n') ++end;
    std::size_t stop = end;
    if (stop > m_position && m_text[stop - 1] == '\r') --stop;
    m_line.assign(m_text + m_position, stop - m_position);
    // The position moves past the line feed before the empty-line return, so a caller that goes on
    // after a null gets the following line and not the same one again.
    m_position = end < m_length ? end + 1 : end;
    return m_line.empty() ? nullptr : m_line.c_str();
}

}  // namespace QV

// The three flags decide both the scan format and the number of fields that each point line must
// yield, so a line that lacks a column counts as a shortfall. A count of 0 is valid and leaves an
// empty poly-line.
int qv_PolyLine_Read(QV::PolyLine* line, QV::ITextSectionSource* source, const char* section) {
    if (section && !source->FindSection(section)) return kQvPolyLineReadNoSection;
    const char* name = section ? section : "";

    long columns[3];
    const char* text = source->ReadLine();
    if (!text || !qv_PolyLineText_ReadInts(text, columns, 3)) {
        qv_Log("Poly-line section \"%s\": no column line", name);
        return kQvPolyLineReadBadHeader;
    }
    long count = 0;
    text = source->ReadLine();
    if (!text || !qv_PolyLineText_ReadInts(text, &count, 1) || count < 0) {
        qv_Log("Poly-line section \"%s\": no point count", name);
        return kQvPolyLineReadBadHeader;
    }
    const bool colours = columns[0] != 0, distances = columns[1] != 0, user_values = columns[2] != 0;
    char format[32] = "%f,%f,%f";
    if (colours) std::strcat(format, ",0x%x");
    if (distances) std::strcat(format, ",%f");
    if (user_values) std::strcat(format, ",0x%x");
    // Each flag adds 1 when its column is present: colours and user values without distances give
    // 3 + 1 + 0 + 1 = 5.
    const int expected = 3 + colours + distances + user_values;

    qv_PolyLine_Clear(line);
    for (long i = 0; i < count; ++i) {
        text = source->ReadLine();
        float position[3] = {0.0f, 0.0f, 0.0f};
        float distance_squared = 0.0f;
        unsigned int words[2] = {kQvPolyLineWhite, 0u};
        int fields = 0;
        if (text) {
            // The optional columns take the arguments after the position in their order; a trailing
            // argument that the format does not use is ignored.
            if (colours && distances) {
                fields = std::sscanf(text, format, &position[0], &position[1], &position[2], &words[0],
                                     &distance_squared, &words[1]);
            } else if (colours) {
                fields = std::sscanf(text, format, &position[0], &position[1], &position[2], &words[0], &words[1]);
            } else if (distances) {
                fields = std::sscanf(text, format, &position[0], &position[1], &position[2], &distance_squared,
                                     &words[1]);
            } else {
                fields = std::sscanf(text, format, &position[0], &position[1], &position[2], &words[1]);
            }
        }
        // A null text keeps fields at 0 and lands here together with lines that do not parse, so
        // an empty line among the points ends the reading.
        if (fields != expected) {
            qv_Log("Poly-line section \"%s\": %ld of %ld point lines read", name, i, count);
            return kQvPolyLineReadShortfall;
        }
        qvPolyLinePoint* point = qv_PolyLine_AppendEmptyPoint(line);
        if (!point) return qv_Error_GetCurrent();
        point->position = {position[0], position[1], position[2]};
        if (colours) point->colour = words[0];
        // The text holds the squared distance, so 9.0 in the file becomes 3.0 here; the writer
        // squares it again.
        if (distances) point->distance = std::sqrt(distance_squared);
        if (user_values) point->user_value = words[1];
    }
    return 0;
}

void qv_PolyLine_Write(QV::PolyLine* line, std::string* out, const char* section, bool colours, bool distances,
                       bool user_values) {
    QV_ASSERT_MSG(line, "qv_PolyLine_Write needs its line");
    // The leading line feed puts the header at the start of a line even when out ends in the
    // middle of one, as FindSection requires.
    if (section) qv_PolyLineText_Append(out, "\n[%s]\n", section);
    qv_PolyLineText_Append(out, "%d %d %d\n", colours ? 1 : 0, distances ? 1 : 0, user_values ? 1 : 0);
    qv_PolyLineText_Append(out, "%d\n", line->count);
    if (distances) qv_PolyLine_UpdateDistances(line);
    for (const qvPolyLinePoint* p = line->first; p; p = p->next) {
        char buffer[kQvPolyLineLineBuffer];
        std::size_t used = 0;
        auto put = [&](const char* format, auto... values) {
            // snprintf reports the untruncated length, so used can pass the buffer size. Without
            // this check a later call would form a pointer outside the buffer and a remaining size
            // that wraps round.
            if (used >= sizeof buffer) return;
            const int n = std::snprintf(buffer + used, sizeof buffer - used, format, values...);
            if (n > 0) used += static_cast<std::size_t>(n);
        };
        put("%f,%f,%f", static_cast<double>(p->position.x), static_cast<double>(p->position.y),
            static_cast<double>(p->position.z));
        if (colours) put(",0x%x", static_cast<unsigned int>(p->colour));
        if (distances) put(",%f", static_cast<double>(p->distance * p->distance));
        if (user_values) put(",0x%x", static_cast<unsigned int>(p->user_value));
        put("%s", "\n");
        out->append(buffer, used < sizeof buffer ? used : sizeof buffer - 1);
    }
}
