// XML2_Load and ParseXmlFromMemory: whole-file loads through the file layer, failures, the file-loaded
// call-back, and the memory stream buffer.
#include <gtest/gtest.h>

#include <istream>
#include <string>

#include "engine/files/io/qv_FileHandlePool.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/xml/qv_XMLHandler.h"
#include "engine/files/xml/qv_XMLMemoryStreambuf.h"
#include "files_test_support.h"
#include "xml_RecordingHandler.h"

namespace xml_load_test {

using qv_files_test::LogCapture;
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;
using WideHandler = qv_xml_test::RecordingHandler<QV::XMLWString>;

class XmlLoad : public ::testing::Test {
protected:
    void SetUp() override {
        // The loader reads through the file layer, so that has to be initialised before any load.
        qv_File_Init();
        ASSERT_FALSE(folder.Path().empty());
    }
    TempFolder folder;
};

// An existing file of zero bytes is treated like a missing one, with or without check_open. Not
// even startDocument is sent, but the handler is still given the path.
TEST_F(XmlLoad, UnreadableFilesReturnTwentyWithoutEvents) {
    WriteBytes(folder / "empty.xml", "");
    struct Case {
        const char* name;
        bool check_open;
    } const cases[] = {{"empty.xml", false}, {"empty.xml", true}, {"missing.xml", false}, {"missing.xml", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.check_open ? " checked" : ""));
        const int open_before = qv_File_HandlesInUse();
        WideHandler handler;
        const QV::XMLPath path((folder / c.name).c_str());
        EXPECT_EQ(XML2_Load(path, handler, c.check_open), 20);
        EXPECT_TRUE(handler.events.empty());
        EXPECT_EQ(handler.GetPath(), path);
        EXPECT_EQ(qv_File_HandlesInUse(), open_before);  // nothing left open
    }
}

TEST_F(XmlLoad, FindsWindowsStylePathsInAnyCase) {
    WriteBytes(folder / "Data/Sheets/table.xml", "<t>1</t>");
    WideHandler handler;
    // The part below the temporary folder differs from the disk in case and in its slashes; the
    // folder's own path stays as it is.
    const QV::XMLPath path((folder.Path() + "\\DATA\\sheets\\TABLE.XML").c_str());
    EXPECT_EQ(XML2_Load(path, handler, true), 0);
    EXPECT_EQ(handler.Joined(), "startDocument\nstart t local=t uri=\ntext 1\nend t\nendDocument\n");
}

TEST_F(XmlLoad, DocumentThatBreaksOffLogsItsFatalErrorWithThePathAndStillLoads) {
    const std::string path = folder / "broken.xml";
    WriteBytes(path, "<?xml version=\"1.0\"?>\n<root><item a=\"1\">one</item><item");
    WideHandler handler;
    LogCapture log;
    // The result 0 says that the file could be read, not that it was well formed. A caller learns
    // of the break from the fatal event, which is followed by endDocument but by no end event for
    // root.
    EXPECT_EQ(XML2_Load(QV::XMLPath(path.c_str()), handler, false), 0);
    // Columns count from 1 and name the start of the unfinished tag: <root> takes 6 characters,
    // the item's start tag 12, "one" 3 and </item> 7, which is 28, so the last "<item" begins at
    // column 29.
    EXPECT_EQ(handler.Joined(),
              "startDocument\n"
              "start root local=root uri=\n"
              "start item local=item uri= [a|a=1]\n"
              "text one\n"
              "end item\n"
              "fatal unclosed token at line 2, column 29\n"
              "endDocument\n");
    EXPECT_EQ(log.Lines(), "XML: FATAL ERROR: unclosed token at line 2, column 29 (" + path + ")\n");
}

// Records what the loader showed it, and how many events the handler had seen by then.
class Spy : public QV::XML2_callback {
public:
    // The handler may be null, in which case events_before is recorded as 0.
    explicit Spy(const WideHandler* handler) : m_handler(handler) {}
    void OnFileLoaded(const void* data, std::size_t size, const QV::XMLPath& path) override {
        ++calls;
        bytes.assign(static_cast<const char*>(data), size);
        // Looks one byte past the given size, which relies on the loader placing a zero there.
        terminated = static_cast<const char*>(data)[size] == '\0';
        shown_path = std::string(path.c_str());
        events_before = m_handler ? m_handler->events.size() : 0;
    }
    int calls = 0;
    std::string bytes;
    bool terminated = false;
    std::string shown_path;
    // Starts at a value that the test does not expect, so a 0 can only come from the call-back
    // itself.
    std::size_t events_before = 99;

private:
    const WideHandler* m_handler;
};

TEST_F(XmlLoad, CallbackSeesEachLoadedFileOnceBeforeTheFirstEvent) {
    const std::string document = "<?xml version=\"1.0\"?><r>\xC3\xA9</r>";
    const std::string path = folder / "called.xml";
    WriteBytes(path, document);

    WideHandler handler;
    Spy spy(&handler);
    // The call-back belongs to the handler class and not to one handler. It must be taken out
    // again before spy goes out of scope, or a later load would call a dead object.
    QV::XMLHandlerW::SetFileLoadedCallback(&spy);
    EXPECT_EQ(QV::XMLHandlerA::GetFileLoadedCallback(), nullptr);  // each flavour has its own
    EXPECT_EQ(XML2_Load(QV::XMLPath(path.c_str()), handler, false), 0);
    QV::XMLHandlerW::SetFileLoadedCallback(nullptr);

    EXPECT_EQ(spy.calls, 1);
    EXPECT_EQ(spy.bytes, document);  // the exact bytes, without the zero added after them
    EXPECT_TRUE(spy.terminated);
    EXPECT_EQ(spy.shown_path, path);
    EXPECT_EQ(spy.events_before, 0u);
    // startDocument, the start of r, its text, the end of r and endDocument.
    EXPECT_EQ(handler.events.size(), 5u);

    // Memory parses are not shown; without a call-back installed a load calls nothing.
    ParseXmlFromMemory(document.data(), document.size(), &handler);
    EXPECT_EQ(spy.calls, 1);
    WideHandler again;
    EXPECT_EQ(XML2_Load(QV::XMLPath(path.c_str()), again, false), 0);
    EXPECT_EQ(spy.calls, 1);
}

TEST_F(XmlLoad, MemoryParseNeedsNoTerminatorAndNoHandler) {
    const std::string padded = "<r>cut</r>GARBAGE";
    WideHandler handler;
    // The document "<r>cut</r>" is ten characters long. The letters behind it would break the
    // parse if the size were not respected.
    EXPECT_EQ(ParseXmlFromMemory(padded.data(), 10, &handler), 0);
    EXPECT_EQ(handler.Joined(), "startDocument\nstart r local=r uri=\ntext cut\nend r\nendDocument\n");
    EXPECT_TRUE(handler.GetPath().empty());

    LogCapture log;
    EXPECT_EQ(ParseXmlFromMemory(padded.data(), 10, nullptr), 0);
    EXPECT_EQ(ParseXmlFromMemory("<broken", 7, nullptr), 0);
    EXPECT_EQ(log.Lines(), "");  // no handler, nobody to log
}

TEST(XmlMemoryStreambuf, ReadsExactlyTheBlockThenEnds) {
    // The zero is ordinary data here, and the "X" lies outside the four bytes given to the buffer.
    const char block[] = {'a', 'b', '\0', 'c', 'X'};
    QV::memory_streambuf buffer(block, 4);
    std::istream in(&buffer);
    char read[8] = {};
    in.read(read, sizeof read);
    EXPECT_EQ(in.gcount(), 4);
    EXPECT_EQ(std::string(read, 4), std::string("ab\0c", 4));
    EXPECT_TRUE(in.eof());
    // The short read left eof and fail set, and with them get would fail without asking the
    // buffer. Clearing them shows that the buffer itself has nothing more.
    in.clear();
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());

    // No seeking and no output.
    in.clear();
    in.seekg(0);
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(buffer.sputc('z'), std::char_traits<char>::eof());

    // A null block counts as empty whatever size comes with it.
    QV::memory_streambuf none(nullptr, 10);
    std::istream empty(&none);
    EXPECT_EQ(empty.get(), std::char_traits<char>::eof());
}

}  // namespace xml_load_test
