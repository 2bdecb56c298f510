// Stylesheets: "selector { attribute: value; }" text into entries, the built-in default sheet.
#include "ui/toolkit/agGui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns stylesheet text into a flat list of selector, attribute and value entries, then answers
// lookups from that list and converts colour values to AG_Color. Parsing collects into a local
// array and hands it to the sheet only after the whole text was accepted, so a syntax error leaves
// the previous entries in place. Values stay plain text until AG_ParseColor is called on them.
// Creating, destroying or successfully parsing a sheet raises the shared agStyleEpoch, so
// comparing it with a remembered number reveals a change.
AG_StyleSheet agDefaultCSS = {"default", nullptr};

namespace {

// The toolkit's own look.
constexpr const char* kStyleDefault = "/* the built-in look */\n"
                                      "AG_Window {\n"
                                      "    background-color: #202830;\n"
                                      "    color: #e8e8e8;\n"
                                      "}\n"
                                      "AG_Box { background-color: #00000000; }\n"
                                      "AG_Label { color: #ffffff; }\n"
                                      "AG_Checkbox {\n"
                                      "    color: #ffffff;\n"
                                      "    box-color: #404a58;\n"
                                      "    check-color: #f0c040;\n"
                                      "}\n"
                                      "AG_Combo {\n"
                                      "    background-color: #404a58;\n"
                                      "    color: #ffffff;\n"
                                      "}\n"
                                      "AG_Tlist {\n"
                                      "    background-color: #303840;\n"
                                      "    selection-color: #5060a0;\n"
                                      "}\n"
                                      "AG_Separator { color: #607080; }\n";

// Loops because blanks and comments can alternate in any order; it returns only when p rests on
// something else or on end. An unclosed block comment swallows the rest of the text. Newlines are
// counted into line for the error messages.
void SkipSpace(const char*& p, const char* end, int& line)
{
    for (;;) {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) {
            if (*p == '\n') {
                ++line;
            }
            ++p;
        }
        if (end - p >= 2 && p[0] == '/' && p[1] == '*') {
            p += 2;
            while (end - p >= 2 && !(p[0] == '*' && p[1] == '/')) {
                if (*p == '\n') {
                    ++line;
                }
                ++p;
            }
            p = end - p >= 2 ? p + 2 : end;
            continue;
        }
        if (end - p >= 2 && p[0] == '/' && p[1] == '/') {
            while (p < end && *p != '\n') {
                ++p;
            }
            // The newline is left in place so that the blank loop above counts it.
            continue;
        }
        return;
    }
}

// Copies [from, to) without surrounding blanks into out; false when it does not fit or is empty.
bool TakeToken(const char* from, const char* to, char* out, size_t outSize)
{
    while (from < to && (*from == ' ' || *from == '\t' || *from == '\r' || *from == '\n')) {
        ++from;
    }
    while (to > from && (to[-1] == ' ' || to[-1] == '\t' || to[-1] == '\r' || to[-1] == '\n')) {
        --to;
    }
    const size_t n = size_t(to - from);
    // A length equal to outSize is refused too, since the terminator needs one byte.
    if (n == 0 || n >= outSize) {
        return false;
    }
    std::memcpy(out, from, n);
    out[n] = '\0';
    return true;
}

} // namespace

// Overwrites pEntries without freeing it, so the sheet must not own an array at this point.
void AG_InitStyleSheet(AG_StyleSheet* css)
{
    css->pEntries = new zadArray<AG_StyleEntry>(16);
    ++agStyleEpoch;
}

// Clearing the pointer makes a second call harmless and lets a later parse allocate a new array.
void AG_DestroyStyleSheet(AG_StyleSheet* css)
{
    delete css->pEntries;
    css->pEntries = nullptr;
    ++agStyleEpoch;
}

// Returns 0 on success, or -1 with the error text set. Comments are recognised only before a
// selector, an attribute or a closing brace; inside a value they become part of its text.
int AG_ParseStyleSheet(AG_StyleSheet* css, const char* text, size_t length)
{
    zadArray<AG_StyleEntry> entries(16);
    const char* p = text;
    const char* end = text + length;
    int line = 1;
    for (;;) {
        SkipSpace(p, end, line);
        if (p >= end) {
            break;
        }
        const char* open = p;
        // Stopping at } and ; as well makes a stray one an error instead of part of the selector.
        while (open < end && *open != '{' && *open != '}' && *open != ';') {
            ++open;
        }
        AG_StyleEntry entry;
        std::memset(&entry, 0, sizeof(entry));
        if (open >= end || *open != '{' || !TakeToken(p, open, entry.selector, sizeof(entry.selector))) {
            AG_SetError("Stylesheet line %d: expected a selector and {", line);
            return -1;
        }
        // Counted only after the check, so an error names the line where the selector starts.
        for (const char* q = p; q < open; ++q) {
            if (*q == '\n') {
                ++line;
            }
        }
        p = open + 1;
        // One entry serves the whole block: the selector stays while attr and value are
        // overwritten for each declaration. An empty block adds nothing.
        for (;;) {
            SkipSpace(p, end, line);
            if (p >= end) {
                AG_SetError("Stylesheet line %d: missing }", line);
                return -1;
            }
            if (*p == '}') {
                ++p;
                break;
            }
            const char* colon = p;
            while (colon < end && *colon != ':' && *colon != ';' && *colon != '}' && *colon != '{') {
                ++colon;
            }
            if (colon >= end || *colon != ':' || !TakeToken(p, colon, entry.attr, sizeof(entry.attr))) {
                AG_SetError("Stylesheet line %d: expected an attribute and :", line);
                return -1;
            }
            const char* semi = colon + 1;
            // Stopping at a colon catches a forgotten semicolon: in "color: red box-color: blue"
            // the scan meets the second colon and fails. A value therefore cannot contain a colon.
            while (semi < end && *semi != ';' && *semi != '}' && *semi != '{' && *semi != ':') {
                ++semi;
            }
            if (semi >= end || *semi == '{' || *semi == ':' ||
                !TakeToken(colon + 1, semi, entry.value, sizeof(entry.value))) {
                AG_SetError("Stylesheet line %d: expected a value for %s", line, entry.attr);
                return -1;
            }
            for (const char* q = p; q < semi; ++q) {
                if (*q == '\n') {
                    ++line;
                }
            }
            entries.Push(entry);
            // The last declaration may omit its semicolon; the } is then left for the next pass to
            // close the block.
            p = *semi == ';' ? semi + 1 : semi;
        }
    }
    if (css->pEntries == nullptr) {
        AG_InitStyleSheet(css);
    }
    *css->pEntries = entries;
    ++agStyleEpoch;
    return 0;
}

int AG_LoadStyleSheet(AG_StyleSheet* css, const char* name)
{
    if (name != nullptr && std::strcmp(name, "_agStyleDefault") == 0) {
        return AG_ParseStyleSheet(css, kStyleDefault, std::strlen(kStyleDefault));
    }
    AG_SetError("No built-in stylesheet %s", name != nullptr ? name : "(null)");
    return -1;
}

// Matching is exact and case-sensitive, with no fallback to another selector. The result points
// into the sheet's entries, so it must not be used after the sheet is parsed again or destroyed.
const char* AG_LookupStyleSheet(const AG_StyleSheet* css, const char* selector, const char* attr)
{
    if (css == nullptr || css->pEntries == nullptr) {
        return nullptr;
    }
    // The last entry wins, as in a cascade.
    for (uint32 i = css->pEntries->Length(); i-- > 0;) {
        const AG_StyleEntry& e = (*css->pEntries)[i];
        if (std::strcmp(e.selector, selector) == 0 && std::strcmp(e.attr, attr) == 0) {
            return e.value;
        }
    }
    return nullptr;
}

// Accepts #RRGGBB, #RRGGBBAA and rgb() with three or four decimal numbers. On failure out is left
// untouched.
bool AG_ParseColor(const char* text, AG_Color* out)
{
    if (text == nullptr) {
        return false;
    }
    if (text[0] == '#') {
        const size_t n = std::strlen(text + 1);
        if (n != 6 && n != 8) {
            return false;
        }
        // Checked by hand because strtoul would also take a sign or a 0x prefix: "#0x1234" has six
        // characters but is no colour.
        for (size_t i = 1; i <= n; ++i) {
            const char c = text[i];
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
                return false;
            }
        }
        // Each cast to Uint8 keeps the low eight bits. For #f0c040 the shifts by 16, 8 and 0 give
        // 240, 192 and 64, with alpha 255.
        const unsigned long v = std::strtoul(text + 1, nullptr, 16);
        if (n == 6) {
            *out = AG_Color{Uint8(v >> 16), Uint8(v >> 8), Uint8(v), 255};
        } else {
            *out = AG_Color{Uint8(v >> 24), Uint8(v >> 16), Uint8(v >> 8), Uint8(v)};
        }
        return true;
    }
    int r;
    int g;
    int b;
    // Stays at 255, fully opaque, when the text gives only three numbers.
    int a = 255;
    const int n = std::sscanf(text, "rgb(%d,%d,%d,%d)", &r, &g, &b, &a);
    // The count is tested first, so r, g and b are never read unless sscanf filled them.
    if (n < 3 || r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255 || a < 0 || a > 255) {
        return false;
    }
    *out = AG_Color{Uint8(r), Uint8(g), Uint8(b), Uint8(a)};
    return true;
}
