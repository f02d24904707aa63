// Writing salads as text: to a buffer, a file or a line printer (the developer console's, which it
// installs when it starts: console/qv_ConsoleSalad.cpp).
#include "engine/system/text/qv_Salad.h"
#include "engine/system/text/qv_SaladInternal.h"
#include "engine/system/text/qv_SystemTextState.h"


#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Where written text goes. A line start is a line feed and the indentation of the current depth.
class SaladPrinter {
public:
    virtual ~SaladPrinter() = default;
    virtual void Put(const char* text, std::size_t length) = 0;
    // Ends the output (the console printer sends its last line).
    virtual void Finish() {}

    void Put(const char* text) { Put(text, std::strlen(text)); }
    void LineStart() {
        Put("\n", 1);
        for (int i = 0; i < m_depth; ++i) Put(m_indent, std::strlen(m_indent));
    }
    void Deeper() { ++m_depth; }
    void Shallower() { --m_depth; }

protected:
    explicit SaladPrinter(const char* indent) : m_indent(indent) {}

private:
    const char* m_indent;
    int m_depth = 0;
};

class BufferPrinter : public SaladPrinter {
public:
    // Writes from already characters on (the text a previous write left in the buffer).
    BufferPrinter(char* buffer, std::size_t size, std::size_t already = 0)
        : SaladPrinter("  "), m_buffer(buffer), m_size(size), m_written(already) {
        if (m_buffer && m_size > 0 && m_written < m_size) m_buffer[m_written] = '\0';
        if (m_written >= m_size) m_written = m_size > 0 ? m_size - 1 : 0;
    }
    void Put(const char* text, std::size_t length) override {
        if (!m_buffer || m_size == 0) return;
        const std::size_t room = m_size - 1 - m_written;
        const std::size_t n = length < room ? length : room;
        std::memcpy(m_buffer + m_written, text, n);
        m_written += n;
        m_buffer[m_written] = '\0';
    }
    std::size_t Written() const { return m_written; }

private:
    char* m_buffer;
    std::size_t m_size;
    std::size_t m_written;
};

class FilePrinter : public SaladPrinter {
public:
    explicit FilePrinter(void* file) : SaladPrinter("\t"), m_file(file) {}
    void Put(const char* text, std::size_t length) override {
        if (m_file) m_written += qv_SystemText_State().saladFiles.write(text, length, m_file);
    }
    std::size_t Written() const { return m_written; }

private:
    void* m_file;
    std::size_t m_written = 0;
};

// One call of a line printer per line, each at most 511 characters.
class LinePrinter : public SaladPrinter {
public:
    explicit LinePrinter(qvSaladLinePrint print) : SaladPrinter("  "), m_print(print) {}
    void Put(const char* text, std::size_t length) override {
        for (std::size_t i = 0; i < length; ++i) {
            if (text[i] == '\n') {
                if (m_print) m_print(m_line.c_str(), true);
                m_line.clear();
            } else if (m_line.size() < kQvSaladTokenChars) {
                m_line.push_back(text[i]);
            }
        }
    }
    void Finish() override {
        if (!m_line.empty() && m_print) m_print(m_line.c_str(), false);
        m_line.clear();
    }

private:
    qvSaladLinePrint m_print;
    std::string m_line;
};

// A salad is written on one line when it has no names and holds no salad.
bool IsInline(const qvSalad* salad) {
    if (salad->named) return false;
    for (const qvSaladItem* item = salad->unnamed_first; item; item = item->next)
        if (item->kind == kQvSaladSalad) return false;
    return true;
}

bool IsBare(const char* text) {
    const auto first = static_cast<unsigned char>(text[0]);
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_')) return false;
    for (const char* at = text; *at; ++at) {
        const auto c = static_cast<unsigned char>(*at);
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.'))
            return false;
    }
    return true;
}

class SaladWriter {
public:
    explicit SaladWriter(SaladPrinter& printer) : m_printer(printer) {}

    // The salad's contents; the first item continues the current line.
    void Contents(const qvSalad* salad, bool first_on_line) {
        bool continues = first_on_line;
        if (IsInline(salad)) {
            for (const qvSaladItem* item = salad->unnamed_first; item; item = item->next) {
                if (item != salad->unnamed_first) m_printer.Put(", ");
                Value(item);
            }
            return;
        }
        for (const qvSaladItem* item = salad->unnamed_first; item; item = item->next) {
            if (!continues) m_printer.LineStart();
            continues = false;
            Value(item);
        }
        Named(salad->named, continues);
    }

    void Value(const qvSaladItem* item) {
        char text[64];
        switch (item->kind) {
            case kQvSaladNumber:
                std::snprintf(text, sizeof text, "%g", static_cast<double>(item->value.number));
                m_printer.Put(text);
                break;
            case kQvSaladBoundFloat:
                std::snprintf(text, sizeof text, "%g", static_cast<double>(*item->value.bound_float));
                m_printer.Put(text);
                break;
            case kQvSaladBoundInt:
            case kQvSaladBoundInt2:
                std::snprintf(text, sizeof text, "%d", *item->value.bound_int);
                m_printer.Put(text);
                break;
            case kQvSaladString:
                Text(item->value.string);
                break;
            case kQvSaladSalad:
                if (IsInline(item->value.salad)) {
                    m_printer.Put("{ ");
                    Contents(item->value.salad, true);
                    m_printer.Put(" }");
                } else {
                    m_printer.Put("{");
                    m_printer.Deeper();
                    Contents(item->value.salad, false);
                    m_printer.Shallower();
                    m_printer.LineStart();
                    m_printer.Put("}");
                }
                break;
            default:
                m_printer.Put("0");
                break;
        }
    }

private:
    // A string bare when it reads back as a name, else between double quotes (nothing escaped).
    void Text(const char* text) {
        if (IsBare(text)) {
            m_printer.Put(text);
        } else {
            m_printer.Put("\"");
            m_printer.Put(text);
            m_printer.Put("\"");
        }
    }

    // Named items in name order, each on a line of its own. A name is written as a string is: the
    // reader takes a quoted string before "=" as a name too, and a name made from a quoted string or
    // from a path ("a.b.59" names an item "59") may hold characters that do not read back bare.
    void Named(const qvSaladItem* node, bool& continues) {
        if (!node) return;
        Named(node->left, continues);
        if (!continues) m_printer.LineStart();
        continues = false;
        Text(node->name);
        m_printer.Put(" = ");
        Value(node);
        Named(node->right, continues);
    }

    SaladPrinter& m_printer;
};

void WriteSalad(qvSalad* salad, SaladPrinter& printer) {
    if (salad) SaladWriter(printer).Contents(salad, true);
    printer.Finish();
}

}  // namespace

std::size_t qv_Salad_WriteToBuffer(qvSalad* salad, char* buffer, std::size_t size) {
    BufferPrinter printer(buffer, size);
    WriteSalad(salad, printer);
    qvSaladPrinterInUse& in_use = qv_SystemText_State().salad.printer;
    in_use = {1, buffer, size, printer.Written(), nullptr};
    return printer.Written();
}

std::size_t qv_Salad_WriteToFile(qvSalad* salad, void* file) {
    FilePrinter printer(file);
    WriteSalad(salad, printer);
    qvSaladPrinterInUse& in_use = qv_SystemText_State().salad.printer;
    in_use = {2, nullptr, 0, 0, file};
    return printer.Written();
}

std::size_t qv_Salad_Write(qvSalad* salad) {
    qvSaladPrinterInUse& in_use = qv_SystemText_State().salad.printer;
    if (in_use.kind == 1 && in_use.buffer) {
        const std::size_t before = in_use.written;
        BufferPrinter printer(in_use.buffer, in_use.size, in_use.written);
        WriteSalad(salad, printer);
        in_use.written = printer.Written();
        return in_use.written - before;
    }
    if (in_use.kind == 2 && in_use.file) {
        FilePrinter printer(in_use.file);
        WriteSalad(salad, printer);
        return printer.Written();
    }
    qv_Salad_WriteLines(salad, qv_SystemText_State().saladConsolePrint);
    return 0;
}

int qv_Salad_SaveFile(qvSalad* salad, const char* file_name) {
    const qvSaladFileOps& io = qv_SystemText_State().saladFiles;
    void* file = file_name && io.open ? io.open(file_name, "wb") : nullptr;
    if (!file) {
        qv_salad_internal::SetError("Couldn't open file for writing");
        return 0;
    }
    qv_Salad_WriteToFile(salad, file);
    // The file is gone: later writes without a printer of their own go to the console.
    qv_SystemText_State().salad.printer = {};
    // The close of these file operations reports nothing, so a saved file answers 0 as a good close does.
    io.close(file);
    return 0;
}

void qv_Salad_WriteLines(qvSalad* salad, qvSaladLinePrint print) {
    LinePrinter printer(print);
    WriteSalad(salad, printer);
    qv_SystemText_State().salad.printer = {};
}

void qv_Salad_WriteValueLines(const qvSaladItem* item, qvSaladLinePrint print) {
    LinePrinter printer(print);
    if (item) SaladWriter(printer).Value(item);
    printer.Finish();
}

void qv_Salad_SetConsoleLinePrint(qvSaladLinePrint print) {
    qv_SystemText_State().saladConsolePrint = print;
}
