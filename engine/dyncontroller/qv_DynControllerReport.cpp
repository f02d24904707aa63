// The dynamics controller report.
#include "engine/dyncontroller/qv_DynControllerReport.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <ctime>

#include "engine/debugging/qv_LogTarget.h"
#include "engine/dyncontroller/qv_DynControllerState.h"

namespace {

using namespace qv_dyncontroller_internal;

// Writes a plain-text dump of the controller's lists to one log target, changing none of the
// records it visits. The entry point at the end opens the target, wraps its handle in a Report,
// writes the sections in a fixed order and closes the target last. Report's methods nest as the
// data does: a class prints its attributes, its dependencies and its elements, then calls itself
// for its derived classes. All text goes out through Line and Blank, so no other method touches
// the handle.
constexpr const char* kName = "??";  // the controller keeps no names
constexpr int kClassIndent = 2;
constexpr int kElementIndent = 6;
constexpr int kClosingStars = 54;
// Counts the terminator, so a line carries at most 255 characters; vsnprintf cuts a longer one,
// such as one with a very long title.
constexpr std::size_t kLineChars = 256;

class Report {
public:
    // The handle is borrowed: whoever opened it must keep it open while the Report is in use and
    // close it afterwards.
    explicit Report(void* handle) : m_handle(handle) {}

    // One line, formatted into the report's 256-character line buffer, then its line feed.
    void Line(const char* format, ...) QV_PRINTF_FORMAT(2, 3) {
        char text[kLineChars];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        // The formatted text goes out through "%s", so a percent sign that came in with a title is
        // not taken for a conversion a second time.
        qv_Log_PrintLineTarget(m_handle, "%s", text);
    }
    void Blank() { qv_Log_NewLineTarget(m_handle); }

    void Dependency(const qvDynDependency* d, int indent) {
        Line("%*s  Dependency '%s' at %p", indent, "", kName, static_cast<const void*>(d));
        // An influencer is a class or an element. cls decides, and holder is read just when cls is
        // null.
        if (d->influencer.cls) {
            Line("%*s    Dependent upon class '%s' at %p", indent, "", kName, static_cast<const void*>(d->influencer.cls));
        } else {
            Line("%*s    Dependent upon element '%s' at %p", indent, "", kName,
                 static_cast<const void*>(ElementOf(d->influencer.holder)));
        }
        Line("%*s    Influencing attributes: %08x", indent, "", d->influencer.influencing);
        Line("%*s    Dependent attributes: %08x", indent, "", d->target.dependent);
    }

    // Walks nodes, not the dependencies' own next links, because those chain the process-wide
    // list. A null node leaves the heading alone.
    void Targeting(const qvDynDependencyNode* node, int indent) {
        Line("%*sDependencies:", indent, "");
        for (; node; node = node->next) Dependency(node->dependency, indent);
    }

    void Element(const qvDynElement* e) {
        Line("    Element '%s' at %p", kName, static_cast<const void*>(e));
        Line("      Changed attribute flags for this element: %08x", e->changed);
        Line("      Request flags for this element: %08x", e->requested);
        for (int i = 0; i < kQvDynAttributes; ++i) {
            // Both tests must hold, and the record test guards the read of state. With changed
            // 00000005 and a record at index 2 alone, bits 0 and 2 pass the first test and one
            // row, for 2, is printed.
            if ((e->changed & Bit(i)) && e->requests[i]) Line("        %2d: Request = %d", i, e->requests[i]->state);
        }
        Blank();
        Targeting(e->targeting, kElementIndent);
    }

    void Attribute(int index, const qvDynControlledAttribute* a) {
        Line("    %2d: Controlled attribute '%s' at %p", index, kName, static_cast<const void*>(a));
        if (a->offset_count == 1) {
            Line("        %d byte(s) of type %d at offset %d", static_cast<int>(a->size), a->type, a->offsets[0]);
            return;
        }
        Line("        %d byte(s) of type %d", static_cast<int>(a->size), a->type);
        // Rows are numbered from 1 while offsets is indexed from 0. The second bound stops the
        // loop at kQvDynMaxOffsets if offset_count is larger.
        for (int k = 0; k < a->offset_count && k < kQvDynMaxOffsets; ++k) Line("        Offset #%d = %d", k + 1, a->offsets[k]);
    }

    // Prints the class, then its derived classes depth first. The indent does not grow with depth,
    // so the "Inherited from" line is what shows where a derived class belongs.
    void Class(const qvDynControllerClass* c) {
        Line("dynamics class '%s' at %p", kName, static_cast<const void*>(c));
        if (c->parent) {
            Line("  Inherited from '%s' [%p]", kName, static_cast<const void*>(c->parent));
            Line("  Base class '%s' [%p]", kName, static_cast<const void*>(c->base));
        }
        Blank();
        Line("  Subscribers to this class:");
        for (const qvDynSubscriber* s = c->subscribers; s; s = s->next) {
            Line("    Subscriber '%s' at %p", kName, static_cast<const void*>(s));
            Line("      Attribute set for this Subscriber: %08x", s->set);
        }
        Blank();
        Line("  Attribute set for this class: %08x", c->attribute_set);
        Line("    min index = %d", c->lowest);
        Line("    max index = %d", c->highest);
        if (c->attribute_set != 0) {
            Line("  Controlled attributes of this class:");
            // A negative lowest ends the loop at once. Indexes with no table entry are passed
            // over: lowest 3, highest 5 and nothing at 4 gives rows 3 and 5.
            for (int i = c->lowest; i >= 0 && i <= c->highest && i < kQvDynAttributes; ++i) {
                if (const qvDynControlledAttribute* a = AttributeOf(c, i)) Attribute(i, a);
            }
        }
        Blank();
        Targeting(c->targeting, kClassIndent);
        Blank();
        Line("  Elements belonging to this class:");
        for (const qvDynElement* e = c->elements; e; e = e->next) Element(e);
        Blank();
        // Starts at first_derived, so a class passed in alone brings its descendants but not its
        // own siblings.
        for (const qvDynControllerClass* d = c->first_derived; d; d = d->next_sibling) Class(d);
    }

    void FlushPoints() {
        Line("FLUSH POINTS");
        for (const qvDynFlushPoint* p = ControllerState().flushPoints; p; p = p->next) {
            Line("Flush-point '%s' at %p", kName, static_cast<const void*>(p));
            for (const qvDynFlushEvent* e = p->events; e; e = e->next) {
                Line("  Flush-event '%s' at %p", kName, static_cast<const void*>(e));
                Line("  Attribute set for this flush event: %08x", e->set);
                // For kind 1 the target is a holder, and the element's address has to be read out
                // of it. For other kinds the target is itself the address to print.
                if (e->kind == 1) Line("  Flush element '%s' at %p", kName, static_cast<const void*>(ElementOf(e->target)));
                else Line("  Flush class '%s' at %p", kName, e->target);
            }
        }
        Blank();
    }

private:
    void* m_handle;
};

// "Www Mmm dd hh:mm:ss yyyy" in English whatever the locale.
void FormatDate(char* out, std::size_t size) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    // tm_wday and tm_mon count from 0, which matches the tables; tm_year counts from 1900, so 100
    // prints as 2000.
    std::snprintf(out, size, "%s %s %02d %02d:%02d:%02d %d", kDays[t.tm_wday % 7], kMonths[t.tm_mon % 12], t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
}

}  // namespace

void qv_DynController_Report(const char* title, const char* target, qvDynElementClass* element_class,
                             qvDynControllerClass* cls) {
    bool is_file = false;
    void* handle = nullptr;
    // On failure there is no handle to close. On success is_file must be kept for the closing
    // call.
    if (!qv_Log_OpenTarget(target, &is_file, &handle)) return;
    Report r(handle);
    // The date takes 24 characters and a terminator, well within 64.
    char date[64];
    FormatDate(date, sizeof date);
    r.Blank();
    r.Line("********************** %s **********************", title ? title : "UNNAMED");
    r.Line("DYNAMICS CONTROLLER REPORT PRODUCED %s\n", date);
    r.Blank();
    r.Blank();

    r.Line("ELEMENT CLASSES");
    if (element_class) {
        r.Line("Element class '%s' at %p", kName, static_cast<const void*>(element_class));
    } else {
        for (const qvDynElementClass* e = ControllerState().elementClasses; e; e = e->next) {
            r.Line("Element class '%s' at %p", kName, static_cast<const void*>(e));
        }
    }
    r.Blank();

    r.Line("DYNAMICS CLASSES");
    if (cls) {
        r.Class(cls);
    } else {
        // Walks root classes alone, because Class reaches the derived ones itself.
        for (const qvDynControllerClass* c = ControllerState().rootClasses; c; c = c->next_sibling) r.Class(c);
    }
    r.Blank();

    r.FlushPoints();

    r.Line("DEPENDENCIES");
    // This is the process-wide list, so a dependency already shown under its target can appear
    // here again, at indent 0.
    for (const qvDynDependency* d = ControllerState().dependencies; d; d = d->next) r.Dependency(d, 0);
    r.Blank();

    char stars[kClosingStars + 1];
    for (int i = 0; i < kClosingStars; ++i) stars[i] = '*';
    stars[kClosingStars] = '\0';
    r.Line("%s", stars);
    r.Blank();
    r.Blank();
    // Must stay after the last line written, since the Report still uses the handle until then.
    qv_Log_CloseTarget(is_file, handle);
}
