// OpenGL shader programs and the OpenGL shader manager.
#include "rhi/opengl/rhiShadersGL.h"

#include "rhi/rhiDefaultProgram.h"

#include "core/parser.h"
#include "framework/exception.h"
#include "framework/assert.h"
#include "platform/platformApp.h"
#include "rhi/opengl/glFuncs.h"
#include "rhi/opengl/rhiContextGL.h"
#include "rhi/opengl/rhiOpenGLBuffers.h"
#include "rhi/opengl/rhiStateGL.h"
#include "rhi/rhiDefaultProgram.h"

#include <cstdio>
#include <cstring>

using namespace zadGL;

namespace {

// Compiles, links and binds OpenGL programs, feeds their uniforms, and manages them by name. The
// manager preprocesses one source per program twice, once for each stage, hands the text to
// Compile and then calls Link; a program without a source borrows the default program's objects.
// The shared sManagerGL records the program in use and the bound shader, which lets Bind skip
// repeated work and has to be reset whenever programs are deleted. Uniform blocks are pointed at
// buffers through per-program caches, or, without uniform buffers, EmulateUniformBuffers sends the
// members one at a time. Init must run before programs are looked up, and Shutdown releases them.
constexpr float kNeutralPlane[4] = {0.0f, 0.0f, 1.0f, 1.0e30f};
const uint8 kShadersGLGreen[4] = {0, 255, 0, 255};

// Set by Init and cleared by the manager's destructor. Programs reach the manager through it and
// test it for null, so they can also be released when there is none.
zadRHIShaderManagerGL* sManagerGL = nullptr;

// The per-program caches of uniform block indices (by block name) and of the binding last given
// to each block index. Keyed by program object.
struct zadProgramBlocks {
    uint32 program;
    // A block name the program does not have is stored as -1, so that it is looked up in OpenGL
    // only once.
    zadHashTable<zadStr, int32> locations;
    zadHashTable<zadStr, int32> bindings; // block index (as text) -> binding point
    zadProgramBlocks* next;
};

zadProgramBlocks* sBlockCaches = nullptr;

// Finds the program's entry or puts a new one at the head of the list. Entries are allocated
// singly, so the returned reference stays valid until GL_ClearBlockCaches.
zadProgramBlocks& BlocksOf(uint32 program)
{
    for (zadProgramBlocks* blocks = sBlockCaches; blocks; blocks = blocks->next) {
        if (blocks->program == program) {
            return *blocks;
        }
    }
    zadProgramBlocks* blocks = new zadProgramBlocks{program, {}, {}, sBlockCaches};
    sBlockCaches = blocks;
    return *blocks;
}

int32 GetUniformBlockIndexCached(uint32 program, const zadStr& name)
{
    zadProgramBlocks& blocks = BlocksOf(program);
    if (auto* node = blocks.locations.Find(name)) {
        return node->value;
    }
    const GLuint index = glGetUniformBlockIndex(program, name.c_str());
    // GL_INVALID_INDEX is the largest unsigned value; it is turned into -1 so that callers can
    // test for a negative index.
    const int32 value = index == GL_INVALID_INDEX ? -1 : int32(index);
    blocks.locations.Add(name, value);
    return value;
}

void SetUniformBlockBindingCached(uint32 program, int32 index, int32 binding)
{
    zadProgramBlocks& blocks = BlocksOf(program);
    const zadStr key = zadStr::Format("%i", index);
    auto* node = blocks.bindings.Find(key);
    if (node == nullptr) {
        // A new entry starts at -1, which is no valid binding point, so the first real binding
        // differs from it and reaches OpenGL. Later calls with the same binding are dropped.
        node = blocks.bindings.Add(key, -1);
    }
    if (node->value != binding) {
        node->value = binding;
        glUniformBlockBinding(program, GLuint(index), GLuint(binding));
    }
}

// The single switch between real and emulated uniform buffers: BindUniformBlocks works when it is
// true and EmulateUniformBuffers when it is false. No context counts as false.
bool UniformBuffersOn()
{
    return zadRHI::cCtx != nullptr && zadRHI::cCtx->SupportsUniformBuffers();
}

} // namespace

// Needed before program names are used anew: OpenGL may give a new program the name of a deleted
// one, and it would then inherit the old block indices and bindings.
void GL_ClearBlockCaches()
{
    while (zadProgramBlocks* blocks = sBlockCaches) {
        // The head moves on before the entry is deleted, because the next pointer lives inside it.
        sBlockCaches = blocks->next;
        delete blocks;
    }
}

zadRHIShaderManagerGL* RHIGL_GetShaderManager()
{
    return sManagerGL;
}

// Turns the leading "major.minor" into one number and ignores what follows: "4.60 text" gives 460
// and "1.50" gives 150. Null, text without both numbers, or a part outside 0 to 99 gives 0, which
// Init rejects as too old.
int32 GL_ParseShadingLanguageVersion(const char* text)
{
    int major = 0;
    int minor = 0;
    if (text == nullptr || std::sscanf(text, "%d.%d", &major, &minor) != 2) {
        major = 0;
        minor = 0;
    }
    if (major < 0 || minor < 0 || major > 99 || minor > 99) {
        return 0;
    }
    return major * 100 + minor;
}

// Prints the info log of a program or a shader, one warning per line. Object 0 and an empty log
// print nothing.
void GL_PrintLog(uint32 object, bool program, const char* label)
{
    if (object == 0) {
        return;
    }
    GLint length = 0;
    if (program) {
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    } else {
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    }
    if (length <= 0) {
        return;
    }
    zadArray<char> log;
    // One extra zeroed byte guarantees a terminated string for the searches below, whatever the
    // driver writes.
    log.Resize(uint32(length) + 1);
    std::memset(&log[0], 0, uint32(length) + 1);
    if (program) {
        glGetProgramInfoLog(object, length, nullptr, &log[0]);
    } else {
        glGetShaderInfoLog(object, length, nullptr, &log[0]);
    }
    zadRHIContext* ctx = zadRHI::cCtx;
    // On these drivers a log can consist of success messages, so one containing either phrase is
    // not shown as a warning.
    if (ctx != nullptr && (ctx->IsATI() || ctx->IsIntel()) &&
        (std::strstr(&log[0], "Vertex shader(s) linked, fragment shader(s) linked.") != nullptr ||
         std::strstr(&log[0], "No errors.") != nullptr)) {
        return;
    }
    zadPlatform::cApp->PrintColor(kShadersGLGreen, "Compile results for %s:\n", label ? label : "");
    const char* line = &log[0];
    while (*line) {
        const char* end = std::strchr(line, '\n');
        const size_t n = end ? size_t(end - line) : std::strlen(line);
        zadStr text;
        text.Append(line, int32(n));
        zadPlatform::cApp->Warning("%s\n", text.c_str());
        // Steps over the text and then over the newline if there is one; a last line without a
        // newline ends at the terminator.
        line += n;
        if (*line == '\n') {
            ++line;
        }
    }
}

// ---- programs -----------------------------------------------------------------------------------------

zadRHIShaderGL::zadRHIShaderGL(zadLinkList<zadResource>& list, const char* name) : zadRHIShader(list, name)
{
    CreateProgramObject();
}

// Releases the objects first, then clears the manager's bound shader if it is this one, so that no
// pointer to the destroyed program remains there.
zadRHIShaderGL::~zadRHIShaderGL()
{
    ReleaseObjects();
    if (sManagerGL != nullptr && sManagerGL->BindedShader() == this) {
        sManagerGL->SetBoundShader(nullptr);
    }
}

void zadRHIShaderGL::CreateProgramObject()
{
    // The entry point is a loaded function pointer and can be null when OpenGL was not set up; the
    // program then has name 0, for which lookups return -1 and Link fails.
    m_programID = glCreateProgram != nullptr ? glCreateProgram() : 0;
    m_vertexShaderID = 0;
    m_fragmentShaderID = 0;
    m_bOwnsObjects = true;
}

// Returns the program to an empty state and can be called repeatedly. Borrowed names are only
// forgotten, since the default program deletes them.
void zadRHIShaderGL::ReleaseObjects()
{
    if (m_bOwnsObjects) {
        if (m_fragmentShaderID != 0) {
            glDeleteShader(m_fragmentShaderID);
        }
        if (m_vertexShaderID != 0) {
            glDeleteShader(m_vertexShaderID);
        }
        if (m_programID != 0) {
            glDeleteProgram(m_programID);
        }
    }
    // The name may be reused by the next program created. If it stayed recorded as current, Bind
    // would take that new program for the one in use and skip glUseProgram.
    if (sManagerGL != nullptr && sManagerGL->m_currentProgramID == m_programID) {
        sManagerGL->m_currentProgramID = 0;
    }
    m_programID = 0;
    m_vertexShaderID = 0;
    m_fragmentShaderID = 0;
    // With all names at 0 there is nothing borrowed any more, so whatever is created next is
    // owned.
    m_bOwnsObjects = true;
    m_uniformLocations.Clear();
    m_bLoaded = false;
}

// Makes this program an alias of another one. It releases its own objects first, so from must be a
// different program. The location cache is not copied but filled again on demand, and the caller
// sets m_bLoaded and m_bError.
void zadRHIShaderGL::BorrowObjects(const zadRHIShaderGL& from)
{
    ReleaseObjects();
    m_programID = from.m_programID;
    m_vertexShaderID = from.m_vertexShaderID;
    m_fragmentShaderID = from.m_fragmentShaderID;
    m_samplerNames = from.m_samplerNames;
    for (int32 k = 0; k < MAX_CLIP_PLANES; ++k) {
        m_bClipDistanceUsed[k] = from.m_bClipDistanceUsed[k];
    }
    m_bOwnsObjects = false;
}

// Link also sets m_bLoaded for a failed program that has a name, so its objects are released here
// too.
void zadRHIShaderGL::Unload()
{
    if (m_bLoaded) {
        ReleaseObjects();
    }
}

// Remembers each answer, -1 for unknown names included, so the driver is asked once per name.
// Locations hold for one link only, which is why Link and ReleaseObjects clear the cache.
int32 zadRHIShaderGL::GetUniformLocation(const char* name)
{
    if (name == nullptr || m_programID == 0) {
        return -1;
    }
    const zadStr key(name);
    if (auto* node = m_uniformLocations.Find(key)) {
        return node->value;
    }
    const int32 location = glGetUniformLocation(m_programID, name);
    m_uniformLocations.Add(key, location);
    return location;
}

// Connects each uniform buffer to the block that carries its struct name; buffers whose block the
// program lacks are passed over. It runs when the program in use changes and after a successful
// link.
void zadRHIShaderGL::BindUniformBlocks()
{
    if (!UniformBuffersOn() || m_programID == 0) {
        return;
    }
    zadRHIStateGL* state = RHIGL_GetState();
    if (state == nullptr) {
        return;
    }
    const auto& buffers = state->GetUniformBuffers();
    for (uint32 i = 0; i < buffers.Length(); ++i) {
        ZAD_ASSERT(buffers[i].IsValid());
        zadRHIUniformBufferGL* buffer = buffers[i].Get();
        ZAD_ASSERT(buffer->m_pBuffer.RefType());
        const int32 index = GetUniformBlockIndexCached(m_programID, buffer->m_szStructName);
        if (index < 0) {
            continue;
        }
        // Each buffer keeps its own binding point: the program's block is pointed at it.
        ZAD_ASSERT(buffer->m_bindId != -1);
        buffer->BindRange();
        SetUniformBlockBindingCached(m_programID, index, buffer->m_bindId);
    }
}

// Returns true when the program was already in use, in which case glUseProgram and the block
// bindings are skipped. Clip planes, vertex attributes and the manager's bound shader are handled
// either way.
bool zadRHIShaderGL::Bind()
{
    zadRHIShaderManagerGL* manager = sManagerGL;
    zadRHIStateGL* state = RHIGL_GetState();
    bool already = true;
    if (manager == nullptr || m_programID != manager->m_currentProgramID) {
        glUseProgram(m_programID);
        if (manager != nullptr) {
            manager->m_currentProgramID = m_programID;
        }
        BindUniformBlocks();
        already = false;
    }
    for (int32 k = 0; k < MAX_CLIP_PLANES; ++k) {
        const bool used = m_bClipDistanceUsed[k] != 0;
        if (state != nullptr) {
            state->EnableClipPlane(k, used);
        }
        if (used) {
            // Marks the plane as possibly changed, so that it would be set back to neutral once
            // the program no longer uses it.
            m_bClipPlaneReset[k] = 0;
        } else if (!m_bClipPlaneReset[k]) {
            m_bClipPlaneReset[k] = 1;
            const int32 location = GetUniformLocation(zadStr::Format("uClipPlane%i", k));
            if (location != -1) {
                // The neutral plane is (0, 0, 1, 1e30): for a point (x, y, z, 1) the product is z
                // + 1e30, positive for ordinary coordinates, so nothing is cut off. The flag above
                // limits this upload to once until the plane is used again.
                glUniform4fv(location, 1, kNeutralPlane);
            }
        }
    }
    if (state != nullptr) {
        state->DisableVertexAttributes();
    }
    if (manager != nullptr) {
        manager->SetBoundShader(this);
    }
    return already;
}

// Translates one stage, compiles it and attaches it to the program. False means only that the
// translation failed; an error from the GLSL compiler is not read here and shows up when Link
// fails and prints the logs.
bool zadRHIShaderGL::Compile(const char* path, const char* text, size_t length, int32 stage)
{
    zadGLSLStage assembled;
    if (!GL_TranslateDialect(text, length, stage, assembled)) {
        zadPlatform::cApp->Warning("zadShaderObj::Compile: %s: %s\n", path, assembled.error.c_str());
        // Link reads this flag and then refuses to link, so a stage left over from before cannot
        // pass for the new one.
        m_bError = true;
        return false;
    }
    m_samplerNames = assembled.samplers;
    for (int32 k = 0; k < MAX_CLIP_PLANES; ++k) {
        m_bClipDistanceUsed[k] = assembled.clipDistanceUsed[k] ? 1 : 0;
    }
    if (assembled.text.Length() == 0) {
        zadPlatform::cApp->Warning("zadShaderObj::Compile: %s is empty\n", path);
        return true;
    }
    const GLuint shader = glCreateShader(stage == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    if (stage == 0) {
        // The old shader of the stage is detached before it is deleted; a shader still attached
        // would live on and be linked together with the new one. Borrowed shaders are left alone.
        if (m_vertexShaderID != 0 && m_bOwnsObjects) {
            glDetachShader(m_programID, m_vertexShaderID);
            glDeleteShader(m_vertexShaderID);
        }
        m_vertexShaderID = shader;
        m_strVertexFile = path;
    } else {
        if (m_fragmentShaderID != 0 && m_bOwnsObjects) {
            glDetachShader(m_programID, m_fragmentShaderID);
            glDeleteShader(m_fragmentShaderID);
        }
        m_fragmentShaderID = shader;
        m_strFragmentFile = path;
    }
    const GLchar* source = assembled.text.c_str();
    const GLint sourceLength = assembled.text.Length();
    // OpenGL copies the source during this call, so the assembled text may go out of scope when
    // the method returns.
    glShaderSource(shader, 1, &source, &sourceLength);
    glCompileShader(shader);
    glAttachShader(m_programID, shader);
    return true;
}

// Links the attached stages and sets the uniforms that need a starting value. Success leaves this
// program in use and recorded as bound; failure leaves no program in use, so callers must not
// count on the earlier program still being bound.
bool zadRHIShaderGL::Link()
{
    zadRHIShaderManagerGL* manager = sManagerGL;
    // Saved before the flag is cleared, because m_bError carries the result of the compile step in
    // and the result of the link out.
    const bool translationFailed = m_bError;
    m_bError = false;
    // Attribute and fragment output names take effect at the next link, so they must be bound
    // before glLinkProgram. Vertex input attrib3 gets location 3, and outFragment1 goes to the
    // second entry of the draw-buffer list.
    for (int32 i = 0; i < 16; ++i) {
        glBindAttribLocation(m_programID, GLuint(i), zadStr::Format("attrib%i", i));
    }
    m_uniformLocations.Clear();
    for (int32 k = 0; k < 4; ++k) {
        glBindFragDataLocation(m_programID, GLuint(k), zadStr::Format("outFragment%i", k));
    }
    GLint linked = GL_FALSE;
    if (!translationFailed && m_programID != 0) {
        glLinkProgram(m_programID);
        glGetProgramiv(m_programID, GL_LINK_STATUS, &linked);
    }
    if (linked == GL_TRUE) {
        // The glUniform calls below write to the program in use, so it has to be made current
        // first, and the manager's record is kept in step.
        glUseProgram(m_programID);
        if (manager != nullptr) {
            manager->m_currentProgramID = m_programID;
            manager->SetBoundShader(this);
        }
        for (uint32 k = 0; k < m_samplerNames.Length(); ++k) {
            const int32 location = GetUniformLocation(m_samplerNames[k].c_str());
            if (location != -1) {
                // Sampler k reads texture unit k: the third name in the list is given unit 2.
                // Names the linker removed have no location and are skipped, but still keep their
                // number.
                glUniform1i(location, int32(k));
            }
        }
        for (int32 k = 0; k < MAX_CLIP_PLANES; ++k) {
            const int32 location = GetUniformLocation(zadStr::Format("uClipPlane%i", k));
            if (location != -1) {
                glUniform4fv(location, 1, kNeutralPlane);
            }
            // The planes were just set to neutral, so Bind need not send them again.
            m_bClipPlaneReset[k] = 1;
        }
        BindUniformBlocks();
        m_bLoaded = true;
        return true;
    }
    m_bError = true;
    GL_PrintLog(m_programID, true, "program");
    GL_PrintLog(m_vertexShaderID, false, m_strVertexFile.c_str());
    GL_PrintLog(m_fragmentShaderID, false, m_strFragmentFile.c_str());
    zadPlatform::cApp->Warning("zadShaderObj::Link: see log for shader compiler error\n");
    // The manager's record is cleared together with OpenGL's, so the next Bind of a program with a
    // name really switches to it.
    glUseProgram(0);
    if (manager != nullptr) {
        manager->m_currentProgramID = 0;
        manager->SetBoundShader(nullptr);
    }
    // The objects of a failed program stay owned (and are released once, with the program).
    m_bLoaded = m_programID != 0;
    return false;
}

// Looks up the method's own name parameter and returns from the method when the uniform does not
// exist, so setting an unused uniform is harmless. The value goes to the program in use, so the
// shader must be bound before a setter is called.
#define ZAD_GL_UNIFORM(call)                         \
    const int32 location = GetUniformLocation(name); \
    if (location == -1) {                            \
        return;                                      \
    }                                                \
    call

// The data holds 16 floats per matrix, tightly packed. The count is in matrices, so 3 reads 48
// floats; transpose tells OpenGL that the rows come first.
void zadRHIShaderGL::SetUniformMatrix4Array(const char* name, const float* data, bool transpose, int32 count)
{
    ZAD_GL_UNIFORM(glUniformMatrix4fv(location, count, transpose ? GL_TRUE : GL_FALSE, data));
}
void zadRHIShaderGL::SetUniformMatrix4(const char* name, const float* data, bool transpose)
{
    ZAD_GL_UNIFORM(glUniformMatrix4fv(location, 1, transpose ? GL_TRUE : GL_FALSE, data));
}
void zadRHIShaderGL::SetUniformVec4(const char* name, const float v[4])
{
    ZAD_GL_UNIFORM(glUniform4fv(location, 1, v));
}
void zadRHIShaderGL::SetUniformVec4Array(const char* name, const float* data, int32 count)
{
    ZAD_GL_UNIFORM(glUniform4fv(location, count, data));
}
// The count is in vectors of three packed floats, without padding to four: 5 vectors read 15
// floats.
void zadRHIShaderGL::SetUniformVec3Array(const char* name, const float* data, int32 count)
{
    ZAD_GL_UNIFORM(glUniform3fv(location, count, data));
}
void zadRHIShaderGL::SetUniformVec2Array(const char* name, const float* data, int32 count)
{
    ZAD_GL_UNIFORM(glUniform2fv(location, count, data));
}
void zadRHIShaderGL::SetUniformVec3(const char* name, const float v[3])
{
    ZAD_GL_UNIFORM(glUniform3fv(location, 1, v));
}
void zadRHIShaderGL::SetUniformVec2(const char* name, const float v[2])
{
    ZAD_GL_UNIFORM(glUniform2fv(location, 1, v));
}
void zadRHIShaderGL::SetUniformFloat(const char* name, float value)
{
    ZAD_GL_UNIFORM(glUniform1f(location, value));
}
void zadRHIShaderGL::SetUniformFloatArray(const char* name, const float* data, int32 count)
{
    ZAD_GL_UNIFORM(glUniform1fv(location, count, data));
}
void zadRHIShaderGL::SetUniformIntArray(const char* name, const int32* data, int32 count)
{
    ZAD_GL_UNIFORM(glUniform1iv(location, count, data));
}
void zadRHIShaderGL::SetUniformInt(const char* name, int32 value)
{
    ZAD_GL_UNIFORM(glUniform1i(location, value));
}

#undef ZAD_GL_UNIFORM

// ---- uniform-buffer emulation ---------------------------------------------------------------------------

void EmulateUniformBuffers(zadRHIStateGL& state)
{
    if (UniformBuffersOn()) {
        return;
    }
    zadRHIShader* shader = sManagerGL != nullptr ? sManagerGL->BindedShader() : nullptr;
    if (shader == nullptr) {
        return;
    }
    const auto& buffers = state.GetUniformBuffers();
    for (uint32 b = 0; b < buffers.Length(); ++b) {
        zadRHIUniformBufferGL* buffer = buffers[b].Get();
        const uint8* base = buffer->m_pEmulatedBuffer;
        if (base == nullptr) {
            continue;
        }
        uint32 running = 0;
        for (uint32 m = 0; m < buffer->m_members.Length(); ++m) {
            const zadRHIUniformMember& member = buffer->m_members[m];
            const uint32 align = member.bytesPerVector > 0 ? uint32(member.bytesPerVector) : 1;
            // Rounds the running position up to a multiple of the member's alignment. After a
            // single float the position is 4; a vector with 16 bytes then starts at (4 + 15) / 16
            // * 16 = 16.
            const uint32 offset = (running + align - 1) / align * align;
            // A length of 0 marks a plain member, which counts as one element.
            const int32 count = member.arrayLength > 0 ? member.arrayLength : 1;
            uint32 elementSize = 0;
            const char* name = member.name.c_str();
            // These base types are read as 4-byte integers and sent with the integer setters
            // below; type 3 is sent as floats.
            if (member.baseType == 1 || member.baseType == 2 || member.baseType == 4) {
                elementSize = 4;
            } else if (member.baseType == 3) {
                if (member.vectorsPerElement == 1 && member.componentsPerVector == 2) {
                    elementSize = 8;
                } else if (member.vectorsPerElement == 1 && member.componentsPerVector == 3) {
                    elementSize = 12;
                } else if (member.vectorsPerElement == 1 && member.componentsPerVector == 4) {
                    elementSize = 16;
                } else if (member.vectorsPerElement == 1) {
                    elementSize = 4;
                } else if (member.vectorsPerElement == 4 && member.componentsPerVector == 4) {
                    elementSize = 64;
                }
            } else {
                ZAD_ASSERT(0);
                continue;
            }
            // A member that would reach past the block is not sent.
            if (elementSize == 0 || uint64(offset) + uint64(count) * elementSize > uint64(buffer->m_dwSize)) {
                if (elementSize != 0) {
                    // The position still moves past the member, so that the offsets of the
                    // following ones do not slide back into its place.
                    running = offset + uint32(count) * elementSize;
                }
                continue;
            }
            const void* data = base + offset;
            const float* f = static_cast<const float*>(data);
            if (member.baseType != 3) {
                const int32* v = static_cast<const int32*>(data);
                count == 1 ? shader->SetUniformInt(name, v[0]) : shader->SetUniformIntArray(name, v, count);
            } else if (elementSize == 8) {
                count == 1 ? shader->SetUniformVec2(name, f) : shader->SetUniformVec2Array(name, f, count);
            } else if (elementSize == 12) {
                count == 1 ? shader->SetUniformVec3(name, f) : shader->SetUniformVec3Array(name, f, count);
            } else if (elementSize == 16) {
                count == 1 ? shader->SetUniformVec4(name, f) : shader->SetUniformVec4Array(name, f, count);
            } else if (elementSize == 4) {
                count == 1 ? shader->SetUniformFloat(name, f[0]) : shader->SetUniformFloatArray(name, f, count);
            } else {
                count == 1 ? shader->SetUniformMatrix4(name, f, false)
                           : shader->SetUniformMatrix4Array(name, f, false, count);
            }
            running = offset + uint32(count) * elementSize;
        }
    }
}

// Gives a draw a program to run with: the bound shader if there is one, otherwise the default
// program, which is bound on the way. The result is null when there is no manager or no default
// program, so callers have to test it.
zadRHIShader* GL_EnsureBoundProgram()
{
    zadRHIShaderManagerGL* manager = sManagerGL;
    if (manager == nullptr) {
        return nullptr;
    }
    if (manager->BindedShader() != nullptr) {
        return manager->BindedShader();
    }
    ZAD_ASSERT(manager->GetDefaultShader());
    if (zadRHIStateGL* state = RHIGL_GetState()) {
        state->DisableVertexAttributes();
    }
    if (manager->GetDefaultShader() != nullptr) {
        manager->GetDefaultShader()->Bind();
    }
    ZAD_ASSERT(manager->BindedShader());
    return manager->BindedShader();
}

// ---- the manager -------------------------------------------------------------------------------------------

zadRHIShaderManagerGL::~zadRHIShaderManagerGL()
{
    // Only the registered manager clears the pointer, so destroying another instance does not
    // unregister the active one.
    if (sManagerGL == this) {
        sManagerGL = nullptr;
    }
}

// Builds the space-separated define list for the preprocessor. For the pixel stage at version 330
// without uniform buffers it begins "SHADER_PIXEL GLSL_VERSION=330 EMULATE_UNIFORM_BUFFERS".
zadStr zadRHIShaderManagerGL::MakeDefines(int32 stage) const
{
    zadStr defines = stage == 0 ? "SHADER_VERTEX" : "SHADER_PIXEL";
    defines += zadStr::Format(" GLSL_VERSION=%i", m_glslVersion);
    zadRHIContext* ctx = zadRHI::cCtx;
    // The same condition as in UniformBuffersOn, so the shader text declares plain uniforms
    // exactly when EmulateUniformBuffers fills them.
    if (ctx == nullptr || !ctx->SupportsUniformBuffers()) {
        defines += " EMULATE_UNIFORM_BUFFERS";
    }
    if (ctx != nullptr && ctx->IsATI()) {
        defines += " AMD";
    } else if (ctx != nullptr && ctx->IsNVIDIA()) {
        defines += " NVIDIA";
    }
    return defines;
}

// Needs a current OpenGL context. The manager registers itself first because linking the default
// program uses sManagerGL, and the version is parsed before that because MakeDefines puts it into
// the source.
void zadRHIShaderManagerGL::Init()
{
    sManagerGL = this;
    GL_ClearBlockCaches();
    const GLubyte* version = glGetString(GL_SHADING_LANGUAGE_VERSION);
    // A null version string becomes an empty one, which parses as 0 and ends in the exception
    // below.
    m_shadingLanguageVersion = version != nullptr ? reinterpret_cast<const char*>(version) : "";
    zadPlatform::cApp->Print("GL_SHADING_LANGUAGE_VERSION: %s\n", m_shadingLanguageVersion.c_str());
    m_glslVersion = GL_ParseShadingLanguageVersion(m_shadingLanguageVersion.c_str());
    if (m_glslVersion < 150) {
        throw zadException(zadStr::Format(
            "GL shader version %i is below minimum requirements (150 or above is required).\n", m_glslVersion));
    }
    m_currentProgramID = 0;
    m_pBoundShader = nullptr;
    zadStr failure;
    if (CreateDefaultShader(true, failure)) {
        BindDefaultShader();
        m_currentProgramID = 0;
        glUseProgram(0);
        return;
    }
    throw zadException(failure.c_str());
}

// Builds the default program anew through RHI_BuildDefaultProgram, which is given the build step
// as a function that reports success. The step may run again, since it first deletes the program
// made before.
bool zadRHIShaderManagerGL::CreateDefaultShader(bool fatal, zadStr& failure)
{
    auto build = [this] {
        // The bound pointer is cleared before the delete, as it would otherwise point to a
        // destroyed program.
        if (m_pBoundShader == m_pDefaultShader) {
            m_pBoundShader = nullptr;
        }
        delete m_pDefaultShader;
        m_pDefaultShader = nullptr;
        zadRHIShaderGL* program = new zadRHIShaderGL(m_buckets[NameBucket("_default")], "_default");
        // Stored before compiling because CompileShader compares against it: for the default
        // program an absent source throws instead of borrowing from itself.
        m_pDefaultShader = program;
        CompileShader("progs/default", *program);
        return !program->m_bError;
    };
    return RHI_BuildDefaultProgram("zadRHIShaderManagerGL", build, fatal, failure);
}

// The result tells whether a source was found, not whether it compiled. A source that fails to
// preprocess returns true with m_bError set, so Link reports the failure and the program does not
// borrow the default one; false leads to borrowing.
bool zadRHIShaderManagerGL::Compile(zadRHIShaderGL& program, const char* path, int32 stage)
{
    const zadStr defines = MakeDefines(stage);
    zadParser* parser = zadParser::Alloc();
    if (parser == nullptr) {
        return false;
    }
    zadStr diagnostics;
    zadLexer* lexer = parser->OpenPreprocessed(path, defines.c_str(), &diagnostics);
    bool result = false;
    if (lexer != nullptr) {
        // The preprocessed text, read as it is.
        zadStr text;
        const int64 size = lexer->GetSize();
        // Copies the text out before the parser is closed, stopping at the size or at the first
        // zero character.
        for (int64 i = 0; i < size; ++i) {
            const char c = lexer->ReadChar();
            if (c == '\0') {
                break;
            }
            text += c;
        }
        program.Compile(path, text.c_str(), size_t(text.Length()), stage);
        result = true;
    } else if (diagnostics.Length() > 0) {
        zadPlatform::cApp->Warning("zadRHIShaderManagerGL::Compile: %s could not be preprocessed:\n%s", path,
                                   diagnostics.c_str());
        program.m_bError = true;
        result = true;
    } else {
        zadPlatform::cApp->Warning("zadRHIShaderManagerGL::Compile: %s not found\n", path);
    }
    parser->CloseAll();
    zadParser::Free(parser);
    return result;
}

// The same rule for text already in memory: false only for null text, while compile errors are
// left in the program's m_bError.
bool zadRHIShaderManagerGL::Compile(zadRHIShaderGL& program, const char* path, const char* text, int32 stage)
{
    if (text == nullptr) {
        zadPlatform::cApp->Warning("zadRHIShaderManagerGL::Compile: %s not found\n", path);
        return false;
    }
    program.Compile(path, text, std::strlen(text), stage);
    return true;
}

void zadRHIShaderManagerGL::CompileShader(const char* name, zadRHIShaderGL& program)
{
    const zadStr path = zadStr(name) + ".shader";
    // Cleared once for both stages, so an error in the vertex stage is still set when Link looks
    // at it.
    program.m_bError = false;
    bool found = Compile(program, path.c_str(), 0);
    if (found) {
        // The same file is compiled a second time; only the defines from MakeDefines tell the
        // stages apart.
        found = Compile(program, path.c_str(), 1);
    }
    if (!found) {
        if (&program == m_pDefaultShader) {
            throw zadException("zadRHIShaderManagerGL::CompileShader: Default shader not found\n");
        }
        zadRHIShaderGL* fallback = static_cast<zadRHIShaderGL*>(m_pDefaultShader);
        if (fallback != nullptr) {
            // Borrowed objects belong to the default program and are released only with it.
            program.BorrowObjects(*fallback);
            program.m_bLoaded = fallback->m_bLoaded;
            program.m_bError = fallback->m_bError;
            return;
        }
    }
    // Also reached without a source when there is no default program to borrow from; linking then
    // fails and is reported there.
    program.Link();
}

// Null gives the default program. An unknown name is compiled on the spot, which changes the
// program in use, because Link binds the new program or, on failure, none. The program joins its
// name's bucket in either case.
zadRHIShader* zadRHIShaderManagerGL::FindShader(const char* name)
{
    if (name == nullptr) {
        return m_pDefaultShader;
    }
    if (zadRHIShader* found = LookUp(name)) {
        return found;
    }
    zadRHIShaderGL* program = new zadRHIShaderGL(m_buckets[NameBucket(name)], name);
    CompileShader(name, *program);
    return program;
}

// The vertex attributes are switched off first, as in GL_EnsureBoundProgram, so none set up for an
// earlier program stay enabled.
void zadRHIShaderManagerGL::BindDefaultShader()
{
    ZAD_ASSERT(m_pDefaultShader);
    if (m_pDefaultShader == nullptr) {
        return;
    }
    if (zadRHIStateGL* state = RHIGL_GetState()) {
        state->DisableVertexAttributes();
    }
    m_pDefaultShader->Bind();
}

// Recompiles the programs in place, so pointers to them stay valid; only the default program is
// replaced by a new object, and pointers to the old one must not be kept. The default program is
// bound at the end.
void zadRHIShaderManagerGL::ReloadShaders()
{
    // The records are cleared before anything is deleted, so no new program is mistaken for an old
    // one by its name.
    m_currentProgramID = 0;
    m_pBoundShader = nullptr;
    if (zadRHIStateGL* state = RHIGL_GetState()) {
        state->DisableVertexAttributes();
    }
    GL_ClearBlockCaches();
    // The default program first, so that programs without a source borrow the new one.
    zadStr failure;
    if (!CreateDefaultShader(false, failure)) {
        zadPlatform::cApp->Warning("zadRHIShaderManagerGL::ReloadShaders: %s\n", failure.c_str());
    }
    for (int32 b = 0; b < kBuckets; ++b) {
        zadLinkList<zadResource>& head = m_buckets[b];
        for (zadLinkList<zadResource>* node = head.Next(); node != &head;) {
            zadLinkList<zadResource>* next = node->Next();
            zadRHIShaderGL* program = static_cast<zadRHIShaderGL*>(node->Owner());
            if (program != nullptr && program != m_pDefaultShader) {
                // The old program is dropped completely and a fresh one made, which also turns a
                // borrower back into an owner so that a source added since can be compiled.
                program->ReleaseObjects();
                program->CreateProgramObject();
                CompileShader(program->GetName(), *program);
            }
            node = next;
        }
    }
    ZAD_ASSERT(m_pDefaultShader);
    if (zadRHIStateGL* state = RHIGL_GetState()) {
        state->DisableVertexAttributes();
    }
    // Bound last because the links in the loop have each changed the program in use.
    if (m_pDefaultShader != nullptr) {
        m_pDefaultShader->Bind();
    }
}

// Empties the buckets and can be followed by another Init. Programs are destroyed here, so shader
// pointers held elsewhere are invalid afterwards.
void zadRHIShaderManagerGL::Shutdown()
{
    // No program stays in use, so each one is deleted at once.
    if (glUseProgram != nullptr && m_currentProgramID != 0) {
        glUseProgram(0);
    }
    // Programs that borrow the default program's objects drop them before it releases them.
    for (int32 b = 0; b < kBuckets; ++b) {
        zadLinkList<zadResource>& head = m_buckets[b];
        while (!head.IsEmpty()) {
            zadRHIShaderGL* program = static_cast<zadRHIShaderGL*>(head.Next()->Owner());
            if (program == m_pDefaultShader) {
                // The default program is only taken out of its bucket, which lets the loop reach
                // an empty list; it is deleted after all the others.
                program->m_link.Remove();
                continue;
            }
            delete program;
        }
    }
    delete m_pDefaultShader;
    m_pDefaultShader = nullptr;
    m_pBoundShader = nullptr;
    m_currentProgramID = 0;
    GL_ClearBlockCaches();
}
