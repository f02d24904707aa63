// The XML reader's part of the file library's record (qvFilesState::xml). Only the sources of
// engine/files/xml use it.
#pragma once

#include <atomic>

namespace QV {
class XML2_callback;
}

// The XML reader's quote switches, set once at start-up and read by every parse (one document is read at
// a time; atomics keep other threads' reads defined).
struct qvXmlDocState {
    std::atomic<bool> doubleQuoteRuns{true};
    std::atomic<bool> singleQuoteRuns{true};
    std::atomic<bool> singleQuotesOn{true};
};

struct qvXmlState {
    qvXmlDocState doc;
    // The handlers' file-loaded call-backs, one per flavour: [0] 16-bit text, [1] UTF-8.
    std::atomic<QV::XML2_callback*> fileLoaded[2] = {};
};

// This part of the record (qv_Files_State() made on first use).
qvXmlState& qv_Files_XmlState();
