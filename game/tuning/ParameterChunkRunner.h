// ParameterChunkRunner: runs Lua against one parameter object, from a script file or from the text of a
// game-data element, in the game's script context.
//
// An owner of embedded chunks (the vehicle set-up data, a car-structure part, a weld, a weld joint, a
// unit) keeps one runner beside its parameter object; a class's parameter script uses a runner for that
// one run. Element text is compiled once into a function that sees the object under the class name
// ("local CWeldParameters= ...", so "CWeldParameters:Set_Weakness( 0.5 )" sets this weld's value) and the
// runner keeps it as an engine Lua reference, counted once, until a new text replaces it or the runner
// goes.
//
// Threads: every push-and-run, compile and release holds the script context's Lua lock for its whole
// length; a runner itself is used by one thread at a time.
#pragma once

#include <string>

class CParameterObject;
namespace QV {
class CXMLScriptContext;
}

class ParameterChunkRunner {
public:
    // A runner whose chunks name their object `class_name`, in the game's script context (a missing
    // context is fatal, naming the class).
    explicit ParameterChunkRunner(const char* class_name);
    ParameterChunkRunner(const ParameterChunkRunner&) = delete;
    ParameterChunkRunner& operator=(const ParameterChunkRunner&) = delete;
    ~ParameterChunkRunner();

    // Binds the object (nil for null) to the global `global_name` and runs the script file at `path`
    // through the content system: 0 when it ran, -1 when it failed (reported by the Lua layer). The
    // global keeps the object afterwards.
    int RunFile(const char* path, const char* global_name, CParameterObject* object);
    // Binds the object (nil for null) to the global `global_name`; the global keeps the object.
    void BindGlobal(const char* global_name, CParameterObject* object);
    // Compiles the text (UTF-16 element text is narrowed first) and runs it against the object: -1 for an
    // empty text (nothing runs), else 0, also for a text that does not compile (the context reports it and
    // no chunk is kept, so nothing runs).
    int RunText(const std::string& text, CParameterObject* object);
    int RunText(const std::u16string& text, CParameterObject* object);
    int CompileText(const char* text, CParameterObject* object);
    // Runs the held chunk with the object as its one argument (a protected call: an error is reported
    // and ends the chunk); with no chunk it only clears the stack.
    void Run(CParameterObject* object);
    // Runs the held chunk with the value of the global `global_name` (nil for null) as its one argument,
    // the way a scripted table made by name is initialised; with no chunk it only clears the stack.
    void RunWithGlobal(const char* global_name);
    bool HasChunk() const { return m_chunk != 0; }

private:
    void ReleaseChunk();

    int m_chunk = 0;
    QV::CXMLScriptContext* m_context;
    const char* m_className;
};
