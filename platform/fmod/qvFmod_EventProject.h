// The event project's text form, which the event system loads in place of a binary project: a project
// of groups, each of events, each with named parameters and layers; a layer plays one sound file, and
// its curves map a parameter's value to a property of the layer (pitch or volume).
//
//   QVFEV 1                         the first line, exactly
//   # a comment                     blank lines and lines starting with '#' are skipped
//   project vehicles                the project's name (once, before any group)
//   group engine_sample             a group of the project
//   event engine_main               an event of the last group
//   param rpm 0 8000                a parameter of the last event: name, minimum, maximum
//   layer engine_loop.wav           a layer of the last event: the sound file it plays
//   curve pitch rpm 0:0.5 8000:2.0  a curve of the last layer: property, parameter, points x:y
//   distance 5 100                  the last event's 3D distances: full volume up to the first, fading
//                                   to the second (used once the event plays in 3D); 1 and 10000 unset
//
// Bounds (the parser is fed outside data): names and file names at most 255 characters, at most 64 groups
// of at most 256 events, 32 parameters and 8 layers per event, 4 curves per layer, 2..16 points per
// curve, and numbers read whole with std::from_chars ("1,5" is not a number). A fault is reported as
// "fev: line N: <what>" and gives no project.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvFMOD::detail {

inline constexpr std::size_t kFevMaxName = 255;
inline constexpr std::size_t kFevMaxGroups = 64;
inline constexpr std::size_t kFevMaxEventsPerGroup = 256;
inline constexpr std::size_t kFevMaxParameters = 32;
inline constexpr std::size_t kFevMaxLayers = 8;
inline constexpr std::size_t kFevMaxCurves = 4;
inline constexpr std::size_t kFevMaxCurvePoints = 16;

enum class FevProperty { Pitch, Volume };

struct FevCurve {
    FevProperty property = FevProperty::Pitch;
    int parameter = 0;  // index into the event's parameters
    std::vector<std::pair<float, float>> points;  // x ascending
    // The curve's value at x: linear between points, held at the ends.
    float At(float x) const;
};
struct FevLayer {
    std::string file;
    std::vector<FevCurve> curves;
};
struct FevParameter {
    std::string name;
    float minimum = 0.0f, maximum = 1.0f;
};
struct FevEvent {
    std::string name;
    std::vector<FevParameter> parameters;
    std::vector<FevLayer> layers;
    float minDistance = 1.0f, maxDistance = 10000.0f;
};
struct FevGroup {
    std::string name;
    std::vector<FevEvent> events;
};
struct FevProject {
    std::string name;
    std::vector<FevGroup> groups;
};

// Parses a whole project text. False with the message in `error` (and `out` untouched) on a fault.
bool ParseEventProject(std::string_view text, FevProject& out, std::string& error);

}  // namespace qvFMOD::detail
