/*
 * Reads the text of an event project into a FevProject and evaluates the curves it holds.
 * ParseEventProject checks the header, splits each line into words and hands them to a Parser,
 * whose keyword methods add to the newest group, event or layer, so the order of the lines carries
 * the nesting. The first fault ends the parse. FevCurve::At relies on the strictly rising x values
 * that the parser enforces.
 */
#include "platform/fmod/qvFmod_EventProject.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <strings.h>

namespace qvFMOD::detail {
namespace {

constexpr std::string_view kFevHeader = "QVFEV 1";

// Counting '\r' as a blank lets files with CRLF line ends parse like the others.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits a line into words separated by blanks.
std::vector<std::string_view> Words(std::string_view line) {
    // The words are views into the caller's text and must not outlive it; the parser copies the
    // names it keeps. Runs of blanks give no empty words.
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsSpace(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !IsSpace(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool ReadNumber(std::string_view word, float& out) {
    if (word.empty()) return false;
    const char* end = word.data() + word.size();
    const auto [ptr, ec] = std::from_chars(word.data(), end, out);
    // The whole word has to be used up, so "1.5x" fails; from_chars also refuses a leading plus,
    // as in "+1".
    return ec == std::errc() && ptr == end && std::isfinite(out);  // "nan" and "inf" are not numbers here
}

class Parser {
public:
    explicit Parser(FevProject& project) : m_project(project) {}

    // One line's words; false with the fault in m_fault.
    bool Line(const std::vector<std::string_view>& w) {
        // Needs at least one word, which ParseEventProject ensures by skipping blank lines.
        const std::string_view key = w[0];
        if (key == "project") return Project(w);
        if (key == "group") return Group(w);
        if (key == "event") return Event(w);
        if (key == "param") return Param(w);
        if (key == "layer") return Layer(w);
        if (key == "curve") return Curve(w);
        if (key == "distance") return Distance(w);
        // The keyword is cut to 32 characters to keep the message short when the line is junk.
        return Fail("unknown keyword \"" + std::string(key.substr(0, 32)) + "\"");
    }
    const std::string& Fault() const { return m_fault; }

private:
    bool Fail(std::string text) {
        m_fault = std::move(text);
        return false;
    }
    bool Name(std::string_view word, const char* what) {
        if (word.size() > kFevMaxName) return Fail(std::string(what) + " name longer than 255 characters");
        return true;
    }
    bool Count(const std::vector<std::string_view>& w, std::size_t n, const char* usage) {
        if (w.size() != n) return Fail(std::string("expected ") + usage);
        return true;
    }

    bool Project(const std::vector<std::string_view>& w) {
        if (!Count(w, 2, "project <name>") || !Name(w[1], "project")) return false;
        // A project line is taken once and only before the first group. A file without one is
        // accepted and leaves the name empty.
        if (!m_project.groups.empty() || !m_project.name.empty()) return Fail("project after its start");
        m_project.name = w[1];
        return true;
    }
    bool Group(const std::vector<std::string_view>& w) {
        if (!Count(w, 2, "group <name>") || !Name(w[1], "group")) return false;
        if (m_project.groups.size() >= kFevMaxGroups) return Fail("more than 64 groups");
        m_project.groups.push_back({std::string(w[1]), {}});
        return true;
    }
    bool Event(const std::vector<std::string_view>& w) {
        if (m_project.groups.empty()) return Fail("event before group");
        if (!Count(w, 2, "event <name>") || !Name(w[1], "event")) return false;
        auto& events = m_project.groups.back().events;
        if (events.size() >= kFevMaxEventsPerGroup) return Fail("more than 256 events in a group");
        events.push_back({std::string(w[1]), {}, {}, 1.0f, 10000.0f});
        return true;
    }
    // Looks only in the newest group, so after a group line param, distance, layer and curve are
    // refused until that group has an event. The pointer is good only until another event or group
    // is added.
    FevEvent* LastEvent() {
        if (m_project.groups.empty() || m_project.groups.back().events.empty()) return nullptr;
        return &m_project.groups.back().events.back();
    }
    bool Param(const std::vector<std::string_view>& w) {
        FevEvent* event = LastEvent();
        if (!event) return Fail("param before event");
        if (!Count(w, 4, "param <name> <min> <max>") || !Name(w[1], "parameter")) return false;
        FevParameter parameter{std::string(w[1]), 0.0f, 0.0f};
        if (!ReadNumber(w[2], parameter.minimum) || !ReadNumber(w[3], parameter.maximum))
            return Fail("a parameter's range is not two numbers");
        // Equal ends are allowed and pin the parameter to one value.
        if (parameter.minimum > parameter.maximum) return Fail("parameter minimum above its maximum");
        if (event->parameters.size() >= kFevMaxParameters) return Fail("more than 32 parameters");
        event->parameters.push_back(std::move(parameter));
        return true;
    }
    bool Distance(const std::vector<std::string_view>& w) {
        FevEvent* event = LastEvent();
        if (!event) return Fail("distance before event");
        if (!Count(w, 3, "distance <min> <max>")) return false;
        float minimum = 0.0f, maximum = 0.0f;
        if (!ReadNumber(w[1], minimum) || !ReadNumber(w[2], maximum)) return Fail("a distance is not two numbers");
        // "5 5" passes and "0 10" does not. A later distance line for the same event replaces the
        // earlier one.
        if (minimum <= 0.0f || maximum < minimum) return Fail("distances not 0 < min <= max");
        event->minDistance = minimum;
        event->maxDistance = maximum;
        return true;
    }
    bool Layer(const std::vector<std::string_view>& w) {
        FevEvent* event = LastEvent();
        if (!event) return Fail("layer before event");
        if (!Count(w, 2, "layer <file>") || !Name(w[1], "layer file")) return false;
        if (event->layers.size() >= kFevMaxLayers) return Fail("more than 8 layers");
        event->layers.push_back({std::string(w[1]), {}});
        return true;
    }
    bool Curve(const std::vector<std::string_view>& w) {
        FevEvent* event = LastEvent();
        if (!event || event->layers.empty()) return Fail("curve before layer");
        // Five words are the keyword, property, parameter and two points, so a curve read from a
        // file has at least two points.
        if (w.size() < 5) return Fail("expected curve <property> <parameter> <x:y> <x:y> ...");
        FevCurve curve;
        if (w[1] == "pitch") {
            curve.property = FevProperty::Pitch;
        } else if (w[1] == "volume") {
            curve.property = FevProperty::Volume;
        } else {
            return Fail("unknown curve property");
        }
        curve.parameter = -1;
        // Only parameters declared above this line are found, and of two with the same name the
        // last is taken. The curve keeps the index, which later selects the event's value.
        for (std::size_t i = 0; i < event->parameters.size(); ++i)
            if (event->parameters[i].name == w[2]) curve.parameter = int(i);
        if (curve.parameter < 0) return Fail("curve of an unknown parameter");
        if (w.size() - 3 > kFevMaxCurvePoints) return Fail("more than 16 curve points");
        for (std::size_t i = 3; i < w.size(); ++i) {
            const std::size_t colon = w[i].find(':');
            float x = 0, y = 0;
            // "0.5:2" gives x 0.5 and y 2. The split is at the first colon, so "1:2:3" fails
            // because "2:3" is not a number.
            if (colon == std::string_view::npos || !ReadNumber(w[i].substr(0, colon), x) ||
                !ReadNumber(w[i].substr(colon + 1), y))
                return Fail("a curve point is not x:y");
            // Equal x values are refused too, as they would make At divide by zero.
            if (!curve.points.empty() && x <= curve.points.back().first)
                return Fail("curve points out of order");
            curve.points.emplace_back(x, y);
        }
        FevLayer& layer = event->layers.back();
        if (layer.curves.size() >= kFevMaxCurves) return Fail("more than 4 curves on a layer");
        layer.curves.push_back(std::move(curve));
        return true;
    }

    FevProject& m_project;
    std::string m_fault;
};

}  // namespace

// Interpolates linearly between points and stays flat beyond both ends; no points gives the
// neutral 1. With points 0:1 and 100:2, an x of 25 gives 1 + 1 * 25 / 100 = 1.25, -5 gives 1 and
// 150 gives 2.
float FevCurve::At(float x) const {
    if (points.empty()) return 1.0f;
    if (x <= points.front().first) return points.front().second;
    for (std::size_t i = 1; i < points.size(); ++i) {
        const auto [x1, y1] = points[i];
        // The search stops at the first point not below x, so x lies between that point and the
        // one before it.
        if (x > x1) continue;
        const auto [x0, y0] = points[i - 1];
        return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
    }
    return points.back().second;
}

bool ParseEventProject(std::string_view text, FevProject& out, std::string& error) {
    // Parsing fills a local project, so out keeps its old contents when a line fails.
    FevProject project;
    Parser parser(project);
    int lineNumber = 0;
    std::size_t pos = 0;
    bool sawHeader = false;
    // The <= lets empty text through once, so it is reported as lacking the header instead of
    // passing as an empty project.
    while (pos <= text.size()) {
        // Without a final newline find gives npos, and the minimum turns that into the end of the
        // text.
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
        if (!sawHeader) {
            // Blanks after the header are already trimmed, but a comment, an empty line or an
            // indent before it is refused.
            if (line != kFevHeader) {
                error = "fev: line 1: not an event project (the first line is not \"QVFEV 1\")";
                return false;
            }
            sawHeader = true;
            continue;
        }
        const std::vector<std::string_view> words = Words(line);
        // A '#' starts a comment only at the beginning of the first word; further along it is part
        // of a name.
        if (words.empty() || words[0][0] == '#') continue;
        if (!parser.Line(words)) {
            error = "fev: line " + std::to_string(lineNumber) + ": " + parser.Fault();
            return false;
        }
    }
    out = std::move(project);
    return true;
}

}  // namespace qvFMOD::detail
