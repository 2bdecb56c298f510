// The GLSL generator of the Vulkan back end (see vkShaderGen.h).
#include "rhi/vulkan/vkShaderGen.h"

#include <cstdlib>
#include <cstring>

namespace {

// Largest array count a loose uniform may declare; the block stays well inside 64 KiB.
constexpr int64 kMaxArrayCount = 4096;
// Inclusive limit on the layout cursor: one mat4[1024] comes to exactly 65536 bytes and passes,
// while mat4[1025] is refused. Because every placed uniform is checked against it, the block size
// can later be narrowed to int32 without loss.
constexpr int64 kGenMaxBlockSize = 65536;

struct TypeRow {
    const char* name;
    zadVKUniformType type;
};

// packed, block, alignment, base type, components, columns
const TypeRow kTypes[] = {
    {"float", {4, 4, 4, 3, 1, 1}},    {"vec2", {8, 8, 8, 3, 2, 1}},     {"vec3", {12, 12, 16, 3, 3, 1}},
    {"vec4", {16, 16, 16, 3, 4, 1}},  {"int", {4, 4, 4, 1, 1, 1}},      {"ivec2", {8, 8, 8, 1, 2, 1}},
    {"ivec3", {12, 12, 16, 1, 3, 1}}, {"ivec4", {16, 16, 16, 1, 4, 1}}, {"mat2", {16, 32, 16, 3, 2, 2}},
    {"mat3", {36, 48, 16, 3, 3, 3}},  {"mat4", {64, 64, 16, 3, 4, 4}},
};
// Given for a null or unlisted name. Type names are not refused here: a uniform of an unlisted
// type such as uint takes one 4-byte slot, and its name is written into the block as it stands.
const zadVKUniformType kOtherType = {4, 4, 4, 1, 1, 1};

// Integer division drops the remainder, so the value must not be negative and the multiple must be
// positive. RoundUp(20, 16) is 35 / 16 * 16 = 32, and RoundUp(32, 16) stays 32.
int64 RoundUp(int64 value, int64 multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

// Plain ASCII ranges, independent of the locale. A byte above 127 is no identifier character and
// reaches the reader as TOKEN_OTHER.
bool GenIsIdentStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool GenIsIdentChar(char c)
{
    return GenIsIdentStart(c) || (c >= '0' && c <= '9');
}

bool GenIsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool GenIsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n';
}

enum TokenKind { TOKEN_END, TOKEN_IDENT, TOKEN_NUMBER, TOKEN_BLANK, TOKEN_OTHER };

// A half-open range [start, end) of offsets into the reader's text, not a copy. It has meaning
// only together with the Reader that produced it.
struct Token {
    TokenKind kind = TOKEN_END;
    size_t start = 0;
    size_t end = 0;
};

// Raw tokens of the text: identifiers, numbers, runs of blanks and line breaks (comments count as
// blanks), and single other characters.
class Reader {
public:
    Reader(const char* text, size_t length) : m_text(text), m_length(text ? length : 0)
    {
        // The length is tested first because memchr must not get a null pointer. Cutting at the
        // NUL here means that every later bound check against m_length also stops there.
        const void* nul = m_length ? std::memchr(text, 0, m_length) : nullptr;
        if (nul) {
            m_length = size_t(static_cast<const char*>(nul) - text);
        }
    }

    // Each branch takes at least one character, so a loop up to TOKEN_END finishes. No character
    // is skipped between tokens, which lets the second pass rebuild the text by appending them.
    Token Next()
    {
        Token t;
        t.start = m_pos;
        if (m_pos >= m_length) {
            t.end = m_pos;
            return t;
        }
        const char c = m_text[m_pos];
        if (GenIsIdentStart(c)) {
            t.kind = TOKEN_IDENT;
            while (m_pos < m_length && GenIsIdentChar(m_text[m_pos])) {
                ++m_pos;
            }
        } else if (GenIsDigit(c) || (c == '.' && m_pos + 1 < m_length && GenIsDigit(m_text[m_pos + 1]))) {
            t.kind = TOKEN_NUMBER;
            ++m_pos;
            while (m_pos < m_length) {
                const char d = m_text[m_pos];
                const char previous = m_text[m_pos - 1];
                // A sign belongs to the number only right after an exponent letter: "1.5e-3" is
                // one token, while "2-1" gives three.
                if (GenIsIdentChar(d) || d == '.' || ((d == '+' || d == '-') && (previous == 'e' || previous == 'E'))) {
                    ++m_pos;
                } else {
                    break;
                }
            }
        } else if (GenIsBlank(c) || IsCommentStart()) {
            // Comments are swallowed into the blank run, so a word such as "uniform" inside a
            // comment is not taken for a keyword.
            t.kind = TOKEN_BLANK;
            while (m_pos < m_length) {
                if (GenIsBlank(m_text[m_pos])) {
                    ++m_pos;
                } else if (IsCommentStart()) {
                    SkipComment();
                } else {
                    break;
                }
            }
        } else {
            t.kind = TOKEN_OTHER;
            ++m_pos;
        }
        t.end = m_pos;
        return t;
    }

    // The next token that is not blank.
    Token NextSolid()
    {
        Token t = Next();
        while (t.kind == TOKEN_BLANK) {
            t = Next();
        }
        return t;
    }

    // Compares the whole token, so "uniforms" does not match "uniform". The empty end token
    // matches no non-empty word.
    bool Is(const Token& t, const char* word) const
    {
        const size_t n = std::strlen(word);
        return t.end - t.start == n && std::memcmp(m_text + t.start, word, n) == 0;
    }

    // Copies the token at full length, as type and uniform names taken from it go into the
    // generated block. The cut to 64 characters happens in Quote.
    zadStr Text(const Token& t) const
    {
        zadStr s;
        // Messages quote at most 64 characters of a token.
        s.Append(m_text + t.start, int(t.end - t.start));
        return s;
    }

    zadStr Quote(const Token& t) const
    {
        if (t.kind == TOKEN_END) {
            return "end of text";
        }
        zadStr s;
        const size_t n = t.end - t.start > 64 ? 64 : t.end - t.start;
        s.Append(m_text + t.start, int(n));
        return s;
    }

    // Line number (from 1) of a position, for messages.
    int32 LineOf(size_t pos) const
    {
        int32 line = 1;
        for (size_t i = 0; i < pos && i < m_length; ++i) {
            line += m_text[i] == '\n' ? 1 : 0;
        }
        return line;
    }

    // Starts the text again for a second pass; the cut made at a NUL in the constructor still
    // holds.
    void Rewind() { m_pos = 0; }
    void Append(zadStr& out, const Token& t) const { out.Append(m_text + t.start, int(t.end - t.start)); }

private:
    bool IsCommentStart() const
    {
        return m_pos + 1 < m_length && m_text[m_pos] == '/' && (m_text[m_pos + 1] == '/' || m_text[m_pos + 1] == '*');
    }

    // Call only when IsCommentStart() is true, since the character after m_pos is read without a
    // bound check.
    void SkipComment()
    {
        if (m_text[m_pos + 1] == '/') {
            while (m_pos < m_length && m_text[m_pos] != '\n') {
                ++m_pos;
            }
            return;
        }
        m_pos += 2;
        while (m_pos < m_length && !(m_text[m_pos] == '*' && m_pos + 1 < m_length && m_text[m_pos + 1] == '/')) {
            ++m_pos;
        }
        // An unclosed comment leaves m_pos at m_length, and the clamp keeps it there, so the next
        // token is the end.
        m_pos = m_pos + 2 <= m_length ? m_pos + 2 : m_length;
    }

    const char* m_text;
    size_t m_length;
    size_t m_pos = 0;
};

// Returns false so that callers can report and leave in one statement. What was collected in out
// before the failure stays there beside the error.
bool Fail(zadVKStageSource& out, const Reader& reader, const Token& at, const char* what)
{
    out.error = zadStr::Format("line %i: %s, but found: %s", reader.LineOf(at.start), what, reader.Quote(at).c_str());
    return false;
}

// Reads a loose declaration after its "uniform": type, name, optional [count], ';'.
bool ReadLooseUniform(Reader& reader, zadVKStageSource& out, int64& cursor)
{
    const Token type = reader.NextSolid();
    if (type.kind != TOKEN_IDENT) {
        return Fail(out, reader, type, "Expected a type name");
    }
    const Token name = reader.NextSolid();
    if (name.kind != TOKEN_IDENT) {
        return Fail(out, reader, name, "Expected a uniform name");
    }
    int64 count = 1;
    Token t = reader.NextSolid();
    bool array = false;
    if (reader.Is(t, "[")) {
        const Token number = reader.NextSolid();
        char* end = nullptr;
        const zadStr digits = reader.Text(number);
        count = number.kind == TOKEN_NUMBER ? std::strtoll(digits.c_str(), &end, 10) : 0;
        // The whole token must be a decimal number: "4u", "0x10" and "2.5" leave characters behind
        // at end and are refused, as is a named constant. A number too large for strtoll is
        // clamped to its maximum and then fails the upper limit.
        if (number.kind != TOKEN_NUMBER || end == nullptr || *end != '\0' || count < 1 || count > kMaxArrayCount) {
            return Fail(out, reader, number, "Expected an array count from 1 to 4096");
        }
        t = reader.NextSolid();
        if (!reader.Is(t, "]")) {
            return Fail(out, reader, t, "Expected ]");
        }
        array = true;
        t = reader.NextSolid();
    }
    if (!reader.Is(t, ";")) {
        return Fail(out, reader, t, "Expected ;");
    }
    zadVKShaderVarInfo info;
    info.name = reader.Text(name);
    info.type = reader.Text(type);
    // All loose uniforms share one block, where a member name may occur only once. The search
    // covers this stage alone.
    for (uint32 i = 0; i < out.variables.Length(); ++i) {
        if (std::strcmp(out.variables[i].name.c_str(), info.name.c_str()) == 0) {
            return Fail(out, reader, name, "Expected a uniform name not used before");
        }
    }
    const zadVKUniformType facts = RHIVK_UniformType(info.type.c_str());
    const int64 alignment = array ? 16 : facts.alignment;
    info.size = facts.packedSize;
    info.count = int32(count);
    // Traced for "float a; vec3 b; float c;": a sits at 0 and moves the cursor to 4, b is aligned
    // up to 16 and ends at 28, c fits at 28 and ends at 32. A following "float d[3]" starts at 32
    // and takes 3 * 16 bytes, ending at 80.
    info.offset = RoundUp(cursor, alignment);
    // Taken before the push below. Both arrays grow together, so the same index finds a uniform in
    // variables and in members.
    info.memberIndex = int32(out.members.Length());
    cursor = array ? info.offset + count * RoundUp(facts.blockSize, 16) : info.offset + facts.blockSize;
    if (cursor > kGenMaxBlockSize) {
        return Fail(out, reader, name, "Expected the loose uniforms to fit 64 KiB");
    }
    out.members.Push(RHIVK_MakeUniformMember(info.name.c_str(), info.type.c_str(), info.count));
    out.variables.Push(info);
    return true;
}

// First pass: the loose uniforms and their layout.
bool CollectUniforms(Reader& reader, zadVKStageSource& out)
{
    int64 cursor = 0;
    bool inLayout = false;
    for (Token t = reader.Next(); t.kind != TOKEN_END; t = reader.Next()) {
        // Nothing between "layout" and the next semicolon counts as a loose uniform, which keeps
        // "layout(__binding__) uniform sampler2D tex;" out of the block.
        if (inLayout) {
            inLayout = !reader.Is(t, ";");
        } else if (reader.Is(t, "layout")) {
            inLayout = true;
        } else if (reader.Is(t, "uniform")) {
            if (!ReadLooseUniform(reader, out, cursor)) {
                return false;
            }
        }
    }
    out.blockSize = int32(cursor);
    // The caller reads the same text again with this reader, so it has to be back at the start.
    reader.Rewind();
    return true;
}

} // namespace

zadVKUniformType RHIVK_UniformType(const char* type)
{
    if (type != nullptr) {
        for (const TypeRow& row : kTypes) {
            if (std::strcmp(row.name, type) == 0) {
                return row.type;
            }
        }
    }
    return kOtherType;
}

int32 RHIVK_UniformTypeSize(const char* type)
{
    return RHIVK_UniformType(type).packedSize;
}

int32 RHIVK_UniformArrayStride(const char* type)
{
    // A float steps by 16 bytes, a mat2 by 32 and a mat3 by 48.
    return int32(RoundUp(RHIVK_UniformType(type).blockSize, 16));
}

zadRHIUniformMember RHIVK_MakeUniformMember(const char* name, const char* type, int32 count)
{
    const zadVKUniformType facts = RHIVK_UniformType(type);
    zadRHIUniformMember member;
    member.name = name ? name : "";
    member.baseType = facts.baseType;
    // The alignment serves as the size of a vector's slot, so a vec3 reports 16 bytes here and not
    // 12. A mat3 becomes three vectors of three components, 16 bytes each.
    member.bytesPerVector = facts.alignment;
    member.componentsPerVector = facts.components;
    member.vectorsPerElement = facts.columns;
    member.arrayLength = count;
    return member;
}

const char* RHIVK_GlobalBlockName(int32 stageKind)
{
    return stageKind == RSS_VERTEX ? "Global_Vertex" : "Global_Fragment";
}

// Works in two passes over one Reader. CollectUniforms first gathers and lays out the loose
// uniforms; then the header and block are written and the rest is copied token by token, with
// markers replaced and loose uniforms dropped. One pass would not do, because the block must stand
// before code that uses its members while the declarations may come later in the text.
bool RHIVK_GenerateStageSource(const char* text, size_t length, int32 stageKind, zadVKStageSource& out)
{
    out = zadVKStageSource();
    if (stageKind != RSS_VERTEX && stageKind != RSS_FRAGMENT) {
        out.error = "only vertex and fragment stages are supported";
        return false;
    }
    const uint32 set = stageKind == RSS_VERTEX ? 0u : 1u;
    Reader reader(text, length);
    if (!CollectUniforms(reader, out)) {
        return false;
    }

    out.text = "#version 450\n#extension GL_ARB_separate_shader_objects : enable\n\n";
    uint32 binding = 0;
    // GLSL allows no empty block, so without loose uniforms none is written and binding 0 goes to
    // the first resource. With a block and two samplers the bindings are 0, 1 and 2, and
    // resourceCount ends at 3.
    if (out.members.Length() > 0) {
        out.text += zadStr::Format("layout(set = %u, binding = %u) uniform %s {\n", set, binding,
                                   RHIVK_GlobalBlockName(stageKind));
        out.binding = int32(binding++);
        for (uint32 i = 0; i < out.variables.Length(); ++i) {
            const zadVKShaderVarInfo& v = out.variables[i];
            out.text += v.count >= 2 ? zadStr::Format("    %s %s[%i];\n", v.type.c_str(), v.name.c_str(), v.count)
                                     : zadStr::Format("    %s %s;\n", v.type.c_str(), v.name.c_str());
        }
        // The block has no instance name, so its members stay in global scope and the shader goes
        // on using their plain names.
        out.text += "};\n\n";
    }

    int32 inputs = 0;
    int32 outputs = 0;
    bool inLayout = false;
    bool dropping = false;
    for (Token t = reader.Next(); t.kind != TOKEN_END; t = reader.Next()) {
        // Drops everything through the semicolon, which the first pass has already found to be
        // there.
        if (dropping) {
            dropping = !reader.Is(t, ";");
            continue;
        }
        if (reader.Is(t, "__out__")) {
            // Replaces only the marker; type and name follow as ordinary tokens. The first
            // "__out__ vec4 color;" becomes "layout (location = 0) out vec4 color;".
            out.text += zadStr::Format("layout (location = %i) out", outputs++);
        } else if (reader.Is(t, "__in__")) {
            out.text += zadStr::Format("layout (location = %i) in", inputs++);
        } else if (reader.Is(t, "__binding__")) {
            // "layout(" has already been copied, so this branch reads the closing parenthesis, the
            // keyword and the type, and writes them anew with the numbers. The resource's name and
            // the semicolon are copied by later turns of the loop.
            const Token close = reader.NextSolid();
            if (!reader.Is(close, ")")) {
                return Fail(out, reader, close, "Expected )");
            }
            const Token keyword = reader.NextSolid();
            if (!reader.Is(keyword, "uniform")) {
                return Fail(out, reader, keyword, "Expected uniform");
            }
            const Token type = reader.NextSolid();
            if (type.kind != TOKEN_IDENT) {
                return Fail(out, reader, type, "Expected a resource type");
            }
            out.text += zadStr::Format("set = %u, binding = %u) uniform %s", set, binding++, reader.Text(type).c_str());
        } else if (reader.Is(t, "layout")) {
            inLayout = true;
            reader.Append(out.text, t);
        } else if (reader.Is(t, "uniform") && !inLayout) {
            // This test must agree with the one in CollectUniforms; otherwise a declaration would
            // vanish from the text without being in the block.
            dropping = true;
        } else {
            if (inLayout && reader.Is(t, ";")) {
                inLayout = false;
            }
            reader.Append(out.text, t);
        }
    }
    // Counts the generated block and each "__binding__" marker. A layout declaration with numbers
    // of its own is copied without being counted.
    out.resourceCount = binding;
    return true;
}
