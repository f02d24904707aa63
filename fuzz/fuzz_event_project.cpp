// Fuzzes the event project's text reader with arbitrary bytes. Whatever it accepts must keep its bounds:
// names within 255 characters, the counts within their limits, curves over parameters that exist with
// points in rising order; whatever it refuses must say where ("fev: line N: ...").
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/qv_FuzzSupport.h"
#include "platform/fmod/qvFmod_EventProject.h"

namespace {

using namespace qvFMOD::detail;

// Walks the accepted project from its groups down to each curve's points. Every limit is
// inclusive: a size equal to its bound passes.
void QvFuzzEventProjectCheck(const FevProject& project) {
    if (project.name.size() > kFevMaxName) qv_fuzz::Fail("a project name past its bound");
    if (project.groups.size() > kFevMaxGroups) qv_fuzz::Fail("too many groups");
    for (const FevGroup& group : project.groups) {
        if (group.name.size() > kFevMaxName || group.events.size() > kFevMaxEventsPerGroup)
            qv_fuzz::Fail("a group past its bounds");
        for (const FevEvent& event : group.events) {
            if (event.name.size() > kFevMaxName || event.parameters.size() > kFevMaxParameters ||
                event.layers.size() > kFevMaxLayers)
                qv_fuzz::Fail("an event past its bounds");
            // The test is negated so that a NaN bound fails too, since any comparison with NaN is
            // false. Equal bounds pass.
            for (const FevParameter& parameter : event.parameters)
                if (!(parameter.minimum <= parameter.maximum)) qv_fuzz::Fail("a parameter's range upside down");
            for (const FevLayer& layer : event.layers) {
                if (layer.curves.size() > kFevMaxCurves) qv_fuzz::Fail("too many curves");
                for (const FevCurve& curve : layer.curves) {
                    // The index must be below the event's own parameter count: with two parameters
                    // only 0 and 1 pass, and with none every curve fails.
                    if (curve.parameter < 0 || std::size_t(curve.parameter) >= event.parameters.size())
                        qv_fuzz::Fail("a curve over a parameter that is not there");
                    if (curve.points.size() < 2 || curve.points.size() > kFevMaxCurvePoints)
                        qv_fuzz::Fail("a curve's point count past its bounds");
                    // Points must rise strictly, so two at the same position fail, as does a NaN.
                    // The curve is then evaluated at 0.5 just to exercise the lookup; its result
                    // is dropped.
                    for (std::size_t i = 1; i < curve.points.size(); ++i)
                        if (!(curve.points[i - 1].first < curve.points[i].first))
                            qv_fuzz::Fail("curve points out of order");
                    (void)curve.At(0.5f);
                }
            }
        }
    }
}

// The seeds vary line endings, a comment, a decimal comma and the number in the first line. The
// fourth has curve points at 1 and then 0, which the order check would report if the reader let
// them through.
std::vector<std::string> QvFuzzEventProjectSeeds() {
    return {
        "QVFEV 1\nproject vehicles\ngroup engine_sample\nevent engine_main\nparam rpm 0 8000\nparam load 0 1\n"
        "layer engine_loop.wav\ncurve pitch rpm 0:0.5 8000:2.0\ncurve volume load 0:0.2 1:1\n",
        "QVFEV 1\r\n# comment\r\nproject p\r\ngroup a\r\nevent x\r\ngroup b\r\nevent y\r\nlayer y.wav\r\n",
        "QVFEV 1\nproject p\ngroup g\nevent e\nparam p 0 1,5\n",
        "QVFEV 1\nproject p\ngroup g\nevent e\nparam p 0 1\nlayer a.wav\ncurve pitch p 1:1 0:2\n",
        "QVFEV 2\n",
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzEventProjectSeeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The view borrows the fuzzer's buffer: it has no terminating zero and may hold zero bytes
    // inside.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    FevProject project;
    std::string error;
    if (ParseEventProject(text, project, error)) {
        QvFuzzEventProjectCheck(project);
    } else if (error.rfind("fev: line ", 0) != 0) {
        // Searching backwards from position 0 can match only at the very start, so an empty
        // message or a prefix found later also ends here.
        qv_fuzz::Fail("a fault that does not say where");
    }
    return 0;
}
