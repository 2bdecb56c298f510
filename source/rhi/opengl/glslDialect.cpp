// The GLSL dialect of the ".shader" sources, rewritten into GLSL 1.50: a pure text function, so
// it is tested and fuzzed without a device. The text is read item by item (identifiers,
// numbers, runs of blanks, line breaks, single other characters) and written out again, with
// var_in / var_out turned into in / out, uniform declarations normalised to single blanks with
// their samplers recorded in order, and gl_ClipDistance[k] marking clip plane k.
#include "rhi/opengl/rhiShadersGL.h"

#include <cstring>

namespace {

// Turns the source of one shader stage into text with that stage's preamble in front, in a single
// forward pass. The character tests drive zadDialectReader, which hands out items as [start, end)
// offsets into the caller's text, so that text must stay alive for the whole call.
// GL_TranslateDialect loops over the items: one it does not recognise is copied as it stands,
// while the uniform and gl_ClipDistance branches pull further items from the same reader. Results
// gather in the zadGLSLStage passed in, whose fields are reset first; a false return leaves the
// reason in its error field.
bool IsIdentStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsIdentChar(char c)
{
    return IsIdentStart(c) || (c >= '0' && c <= '9');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool IsBreak(char c)
{
    return c == '\n' || c == '\r';
}

// A forward cursor over text it neither copies nor owns. Next needs AtEnd() to be false
// beforehand, because it reads a character without testing.
class zadDialectReader {
public:
    zadDialectReader(const char* text, size_t length) : m_text(text), m_length(length)
    {
        // A NUL byte ends the text.
        const void* nul = text != nullptr ? std::memchr(text, 0, length) : nullptr;
        if (nul != nullptr) {
            m_length = static_cast<size_t>(static_cast<const char*>(nul) - text);
        }
        // With a length of 0 a null text is at its end from the start, so the pointer is never
        // read.
        if (text == nullptr) {
            m_length = 0;
        }
    }

    bool AtEnd() const { return m_pos >= m_length; }
    char Peek() const { return AtEnd() ? '\0' : m_text[m_pos]; }

    // The next item: [start, end) of the text.
    void Next(size_t& start, size_t& end)
    {
        start = m_pos;
        // At least one character is consumed whatever it is, which guarantees that a loop over
        // Next finishes.
        const char c = m_text[m_pos++];
        if (IsIdentStart(c)) {
            while (!AtEnd() && IsIdentChar(m_text[m_pos])) {
                ++m_pos;
            }
        } else if (IsDigit(c) || (c == '.' && !AtEnd() && IsDigit(m_text[m_pos]))) {
            // A number with its fraction, exponent (and its sign) and suffix letters.
            while (!AtEnd()) {
                const char d = m_text[m_pos];
                // Looking back one character is valid, as the first character of the number is
                // already consumed.
                const char previous = m_text[m_pos - 1];
                if (IsIdentChar(d) || d == '.') {
                    // Suffix and exponent letters pass as identifier characters, and a sign joins
                    // only straight after an e: "1.5e-3f" is one item, while "1-2" stops after the
                    // 1.
                    ++m_pos;
                } else if ((d == '+' || d == '-') && (previous == 'e' || previous == 'E')) {
                    ++m_pos;
                } else {
                    break;
                }
            }
        } else if (IsBlank(c)) {
            while (!AtEnd() && IsBlank(m_text[m_pos])) {
                ++m_pos;
            }
        } else if (c == '\r' && !AtEnd() && m_text[m_pos] == '\n') {
            // A CR LF pair stays one item, so it is copied as a single line break.
            ++m_pos;
        }
        end = m_pos;
    }

    // Skips blanks and line breaks.
    void SkipSpace()
    {
        while (!AtEnd() && (IsBlank(m_text[m_pos]) || IsBreak(m_text[m_pos]))) {
            ++m_pos;
        }
    }

    // Reads an identifier after optional space; false (nothing consumed but the space) when the
    // next item is none.
    bool ReadIdentifier(size_t& start, size_t& end)
    {
        SkipSpace();
        if (AtEnd() || !IsIdentStart(m_text[m_pos])) {
            return false;
        }
        Next(start, end);
        return true;
    }

    const char* Text() const { return m_text; }
    size_t Pos() const { return m_pos; }
    void Seek(size_t pos) { m_pos = pos; }

private:
    const char* m_text;
    size_t m_length;
    size_t m_pos = 0;
};

bool ItemIs(const char* text, size_t start, size_t end, const char* word)
{
    // The lengths must agree before the bytes are compared, so "var_input" is not taken for
    // "var_in".
    const size_t length = std::strlen(word);
    return end - start == length && std::memcmp(text + start, word, length) == 0;
}

void Append(zadStr& out, const char* text, size_t start, size_t end)
{
    out.Append(text + start, static_cast<int32>(end - start));
}

// A short quote of an item for messages.
zadStr Quote(const char* text, size_t start, size_t end)
{
    zadStr word;
    // The cut at 64 characters keeps a very long item from flooding an error message.
    const size_t length = end - start > 64 ? 64 : end - start;
    word.Append(text + start, static_cast<int32>(length));
    return word;
}

} // namespace

// Stage 1 gets the fragment preamble and every other value the vertex one. GLSL wants #version
// ahead of all other statements, which is why this text has to come first.
const char* GL_StagePreamble(int32 stage)
{
    static const char* const kVertex = "#version 150\n"
                                       "#extension GL_ARB_explicit_attrib_location : enable\n\n"
                                       "#extension GL_ARB_enhanced_layouts : enable\n\n"
                                       "#extension GL_ARB_separate_shader_objects : enable\n\n";
    static const char* const kFragment = "#version 150\n"
                                         "#extension GL_ARB_explicit_attrib_location : enable\n\n"
                                         "#extension GL_ARB_enhanced_layouts : enable\n\n"
                                         "#extension GL_ARB_separate_shader_objects : enable\n\n"
                                         "out vec4 outFragment0;\n"
                                         "out vec4 outFragment1;\n"
                                         "out vec4 outFragment2;\n"
                                         "out vec4 outFragment3;\n";
    return stage == 1 ? kFragment : kVertex;
}

bool GL_TranslateDialect(const char* source, size_t length, int32 stage, zadGLSLStage& out)
{
    out.text = GL_StagePreamble(stage);
    out.samplers.Clear();
    for (bool& used : out.clipDistanceUsed) {
        used = false;
    }
    out.error = "";

    zadDialectReader reader(source, length);
    const char* text = reader.Text();
    // Becomes true at the first item, even a blank or a line break, so it stays false only for a
    // null or empty text or one that starts with a NUL.
    bool any = false;
    while (!reader.AtEnd()) {
        size_t start = 0;
        size_t end = 0;
        reader.Next(start, end);
        any = true;
        if (ItemIs(text, start, end, "var_in")) {
            out.text += "in";
        } else if (ItemIs(text, start, end, "var_out")) {
            out.text += "out";
        } else if (ItemIs(text, start, end, "uniform")) {
            out.text += "uniform ";
            size_t typeStart = 0;
            size_t typeEnd = 0;
            if (!reader.ReadIdentifier(typeStart, typeEnd)) {
                // The item that was no identifier is still unread, so the main loop handles it
                // next: "uniform ;" comes out unchanged.
                continue;
            }
            Append(out.text, text, typeStart, typeEnd);
            out.text += " ";
            const zadStr type = Quote(text, typeStart, typeEnd);
            // Matching anywhere in the type name covers sampler2D and samplerCube as well as
            // prefixed forms such as isampler2D.
            if (std::strstr(type.c_str(), "sampler") != nullptr) {
                size_t nameStart = 0;
                size_t nameEnd = 0;
                if (reader.ReadIdentifier(nameStart, nameEnd)) {
                    Append(out.text, text, nameStart, nameEnd);
                    out.text += " ";
                    zadStr name;
                    Append(name, text, nameStart, nameEnd);
                    // Names are pushed in source order without a check for duplicates.
                    out.samplers.Push(name);
                }
            }
        } else if (ItemIs(text, start, end, "gl_ClipDistance")) {
            // The name is written before its index is checked, so a failure further on leaves
            // partly translated text in out.text.
            Append(out.text, text, start, end);
            // "[", an integer literal and "]", blanks allowed between them.
            const size_t from = reader.Pos();
            reader.SkipSpace();
            if (reader.Peek() != '[') {
                reader.Seek(from);
                size_t s = 0;
                size_t e = 0;
                zadStr found = "end of text";
                if (!reader.AtEnd()) {
                    reader.SkipSpace();
                    reader.Next(s, e);
                    found = Quote(text, s, e);
                }
                out.error = zadStr::Format("Expected %s, but found: %s", "[", found.c_str());
                return false;
            }
            size_t s = 0;
            size_t e = 0;
            reader.Next(s, e);
            reader.SkipSpace();
            if (reader.AtEnd()) {
                out.error = zadStr::Format("Expected %s, but found: %s", "a number", "end of text");
                return false;
            }
            reader.Next(s, e);
            zadStr number = Quote(text, s, e);
            // Nine digits at most keep the value at or below 999999999, which fits an int32. The
            // digit test then refuses "2.5", a variable name, and "-1", whose first item is just
            // the minus sign.
            bool integer = e > s && e - s <= 9;
            for (size_t i = s; i < e && integer; ++i) {
                integer = IsDigit(text[i]);
            }
            if (!integer) {
                out.error = zadStr::Format("%s is not a number", number.c_str());
                return false;
            }
            int32 k = 0;
            for (size_t i = s; i < e; ++i) {
                // For "12" k goes from 0 to 1 and then to 1 * 10 + 2 = 12.
                k = k * 10 + (text[i] - '0');
            }
            reader.SkipSpace();
            // Peek gives a NUL character at the end of the text, so a wrong item and a missing one
            // both land here; AtEnd then picks the wording.
            if (reader.Peek() != ']') {
                zadStr found = "end of text";
                if (!reader.AtEnd()) {
                    reader.Next(s, e);
                    found = Quote(text, s, e);
                }
                out.error = zadStr::Format("Expected %s, but found: %s", "]", found.c_str());
                return false;
            }
            reader.Next(s, e);
            // Printing the parsed value drops inner blanks and leading zeros: "[ 02 ]" becomes
            // "[2]".
            out.text += zadStr::Format("[%i]", k);
            // Only planes 0 to 3 are recorded; a higher index is still written to the text but
            // marks nothing. k cannot be negative, since it is built from digits alone.
            if (k <= 3) {
                out.clipDistanceUsed[k] = true;
            }
        } else {
            Append(out.text, text, start, end);
        }
    }
    if (!any) {
        // Nothing but the preamble: the caller reports the stage as empty.
        out.text = "";
    }
    return true;
}
