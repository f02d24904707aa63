// The handler base, XML2_Load and the memory parse.
#include "engine/files/xml/qv_XMLHandler.h"

#include <iostream>
#include <istream>
#include <type_traits>

#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/xml/qv_XmlState.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

// The engine block holding a loaded file, released on every way out (also when a read raises).
class LoadedBlock {
public:
    ~LoadedBlock() { qv_Mem_Free(m_block); }
    void* Allocate(std::size_t size) { return m_block = qv_Mem_Alloc(size, 0); }
    char* Data() const { return static_cast<char*>(m_block); }

private:
    void* m_block = nullptr;
};

// Owns one handle, which may be null, and closes it when the scope ends; copying is deleted
// because two owners would close the same handle twice.
class OpenFile {
public:
    explicit OpenFile(qvFileHandle* file) : m_file(file) {}
    ~OpenFile() { Close(); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    qvFileHandle* Get() const { return m_file; }
    void Close() {
        if (m_file) qv_FClose(m_file);
        // Cleared so that the destructor, which calls Close again, does not close the handle a
        // second time.
        m_file = nullptr;
    }

private:
    qvFileHandle* m_file;
};

template <class T>
int ParseWithReader(const void* data, std::size_t size, QV::XMLHandler<T>* handler) {
    QV::SAX::XMLReader<T> reader;
    for (const char* feature : {QV::SAX::kFeatureExternalGeneralEntities, QV::SAX::kFeatureNamespaces,
                                QV::SAX::kFeatureNamespacePrefixes}) {
        // The try stands inside the loop, so one rejected feature does not keep the ones after it
        // from being switched on.
        try {
            reader.setFeature(feature, true);
        } catch (const QV::SAX::SAXException& rejected) {
            std::cerr << rejected.what() << std::endl;
        }
    }
    if (handler) {
        reader.setEntityResolver(handler);
        reader.setDTDHandler(handler);
        reader.setContentHandler(handler);
        reader.setErrorHandler(handler);
        reader.setDeclHandler(handler);
        reader.setLexicalHandler(handler);
    }
    QV::SAX::InputSource<T> source;
    // Null data counts as size 0 whatever the caller passed: (nullptr, 50) is parsed as an empty
    // source.
    source.setBytes(data ? data : "", data ? size : 0);
    reader.parse(source);
    return 0;
}

// The flavour's slot among the file library's file-loaded call-backs: 16-bit text first, UTF-8 second.
template <class T>
constexpr int FlavourSlot() {
    return std::is_same_v<T, QV::XMLWString> ? 0 : 1;
}

}  // namespace

namespace QV {

template <class T>
SAX::InputSource<T> XMLHandler<T>::resolveEntity(const T&, const T&) {
    return SAX::InputSource<T>();
}

template <class T>
void XMLHandler<T>::NotifyFileLoaded(const void* data, std::size_t size, const XMLPath& path) {
    // Loaded once into a local, so the null test and the call use the same pointer even when
    // another thread replaces it in between.
    if (XML2_callback* callback = GetFileLoadedCallback()) callback->OnFileLoaded(data, size, path);
}

template <class T>
void XMLHandler<T>::warning(const SAX::SAXParseException<T>& exception) {
    qv_Log("XML: WARNING: %s (%s)", exception.what(), m_path.c_str());
}

template <class T>
void XMLHandler<T>::error(const SAX::SAXParseException<T>& exception) {
    qv_Log("XML: ERROR: %s (%s)", exception.what(), m_path.c_str());
}

template <class T>
void XMLHandler<T>::fatalError(const SAX::SAXParseException<T>& exception) {
    qv_Log("XML: FATAL ERROR: %s (%s)", exception.what(), m_path.c_str());
}

template <class T>
void XMLHandler<T>::SetFileLoadedCallback(XML2_callback* callback) {
    // Release here pairs with the acquire in GetFileLoadedCallback: a thread that sees the pointer
    // also sees what was written to the object before it was installed.
    qv_Files_XmlState().fileLoaded[FlavourSlot<T>()].store(callback, std::memory_order_release);
}

template <class T>
XML2_callback* XMLHandler<T>::GetFileLoadedCallback() {
    return qv_Files_XmlState().fileLoaded[FlavourSlot<T>()].load(std::memory_order_acquire);
}

template class XMLHandler<XMLWString>;
template class XMLHandler<XMLString>;

}  // namespace QV

int XML2_Load(const QV::XMLPath& path, QV::XMLHandlerW& handler, bool checkOpen) {
    // A caller may pass handler.GetPath() itself; the address test skips that self-assignment. The
    // path must be set before the parse because warning, error and fatalError log it.
    if (&path != &handler.GetPath()) handler.GetPath() = path;
    const QV::XMLPath& name = handler.GetPath();

    if (checkOpen) {
        qvFileHandle* probe = qv_FOpen(name.c_str(), "rb");
        if (!probe) return QV_ERR_NOT_FOUND;
        qv_FClose(probe);
    }

    OpenFile file(qv_FOpen(name.c_str(), "rb"));
    if (!file.Get()) {
        qv_DebugPrintf("ERROR: XML2_Load: Couldn't open file '%s'", name.c_str());
        return QV_ERR_NOT_FOUND;
    }
    const std::uint64_t length = qv_FSize(file.Get());
    // With length below the limit, the size + 1 allocated below cannot exceed QV_MEM_MAX_SIZE.
    if (length == 0 || length >= QV_MEM_MAX_SIZE) return QV_ERR_NOT_FOUND;
    const auto size = static_cast<std::size_t>(length);
    LoadedBlock block;
    if (!block.Allocate(size + 1)) return QV_ERR_NOT_FOUND;
    if (qv_FRead(file.Get(), block.Data(), size, true) < size) return QV_ERR_NOT_FOUND;
    // The zero lies outside the size handed on: a 100-byte file takes 101 bytes, with the zero at
    // index 100.
    block.Data()[size] = '\0';
    // Closed early, so this handle does not stay open while the call-back and the handler run.
    file.Close();

    // The block is freed when this function returns, so a call-back that needs the bytes later
    // must copy them.
    handler.NotifyFileLoaded(block.Data(), size, name);
    return ParseXmlFromMemory(block.Data(), size, &handler);
}

int ParseXmlFromMemory(const void* data, std::size_t size, QV::XMLHandlerW* handler) {
    return ParseWithReader(data, size, handler);
}

int ParseXmlFromMemory(const void* data, std::size_t size, QV::XMLHandlerA* handler) {
    return ParseWithReader(data, size, handler);
}

int ParseXmlFromMemory(const void* data, std::size_t size, std::nullptr_t) {
    // The cast picks the wide overload; a bare nullptr here would choose this overload again and
    // recurse without end.
    return ParseXmlFromMemory(data, size, static_cast<QV::XMLHandlerW*>(nullptr));
}
