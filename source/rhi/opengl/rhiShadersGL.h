// The OpenGL back end's shader programs and shader manager.
//
// A program is built from its ".shader" source (progs/<name>.shader): each stage is run through
// the engine's preprocessor with the stage's macros (SHADER_VERTEX or SHADER_PIXEL,
// GLSL_VERSION=n, EMULATE_UNIFORM_BUFFERS without uniform buffers, AMD or NVIDIA), the small GLSL
// dialect of the sources is rewritten into GLSL 1.50 after a fixed preamble (GL_TranslateDialect,
// a pure text function), compiled, attached and linked. Vertex inputs "attrib%i" get attribute
// i, fragment outputs "outFragment%i" colour output i, samplers texture units in the order the
// fragment stage declares them, and uniform blocks the binding point of the RHI uniform buffer
// of the same name.
//
// A program whose source is missing, fails to preprocess, translate, compile or link keeps its
// error flag (or shares the default program's objects when its source is missing) and the
// default program draws in its place; only a broken default program stops the back end.
#pragma once

#include "framework/array.h"
#include "framework/hashTable.h"
#include "framework/kstring.h"
#include "rhi/rhi.h"

class zadLexer;
class zadRHIStateGL;

// The assembly of one stage's GLSL text from the preprocessed dialect text.
struct zadGLSLStage {
    zadStr text;               // the full stage text, preamble included
    zadArray<zadStr> samplers; // sampler uniforms in declaration order
    bool clipDistanceUsed[MAX_CLIP_PLANES] = {};
    zadStr error; // set when the dialect text is malformed
};

// The fixed text written before every stage (0 vertex, 1 fragment).
const char* GL_StagePreamble(int32 stage);
// Rewrites the dialect (var_in, var_out, uniform declarations, gl_ClipDistance marks) of length
// bytes of source into out.text after the preamble. False, with out.error, for a malformed
// gl_ClipDistance index. Never reads past length; NUL bytes end the text.
bool GL_TranslateDialect(const char* source, size_t length, int32 stage, zadGLSLStage& out);

class zadRHIShaderGL final : public zadRHIShader {
public:
    zadRHIShaderGL(zadLinkList<zadResource>& list, const char* name);
    ~zadRHIShaderGL() override;

    bool Bind() override;
    void Unload() override;
    void SetUniformMatrix4Array(const char* name, const float* data, bool transpose, int32 count) override;
    void SetUniformMatrix4(const char* name, const float* data, bool transpose) override;
    void SetUniformVec4(const char* name, const float v[4]) override;
    void SetUniformVec4Array(const char* name, const float* data, int32 count) override;
    void SetUniformVec3Array(const char* name, const float* data, int32 count) override;
    void SetUniformVec2Array(const char* name, const float* data, int32 count) override;
    void SetUniformVec3(const char* name, const float v[3]) override;
    void SetUniformVec2(const char* name, const float v[2]) override;
    void SetUniformFloat(const char* name, float value) override;
    void SetUniformFloatArray(const char* name, const float* data, int32 count) override;
    void SetUniformIntArray(const char* name, const int32* data, int32 count) override;
    void SetUniformInt(const char* name, int32 value) override;

    int32 GetUniformLocation(const char* name);
    // Points the program's uniform blocks at the binding points of the uniform buffers of the
    // same names.
    void BindUniformBlocks();

    // Assembles and compiles one stage from its preprocessed text; false when the text was
    // malformed (the program is then marked failed).
    bool Compile(const char* path, const char* text, size_t length, int32 stage);
    bool Link();
    // Whether this program owns its GL objects (not when it borrows the default program's).
    bool OwnsObjects() const { return m_bOwnsObjects; }
    // Releases the GL objects this program owns and forgets borrowed ones.
    void ReleaseObjects();
    // A new empty program object.
    void CreateProgramObject();
    // Uses the default program's GL objects (the source could not be had).
    void BorrowObjects(const zadRHIShaderGL& from);

    uint8 m_bClipPlaneReset[MAX_CLIP_PLANES] = {};
    uint8 m_bClipDistanceUsed[MAX_CLIP_PLANES] = {};
    uint32 m_programID = 0;
    uint32 m_vertexShaderID = 0;
    uint32 m_fragmentShaderID = 0;
    zadHashTable<zadStr, int32> m_uniformLocations;
    zadArray<zadStr> m_samplerNames;
    bool m_bOwnsObjects = true;
};

// Prints a GL object's info log under a label (is a program object when program is true).
void GL_PrintLog(uint32 object, bool program, const char* label);

class zadRHIShaderManagerGL final : public zadRHIShaderManager {
public:
    zadRHIShaderManagerGL() = default;
    ~zadRHIShaderManagerGL() override;

    void Init() override;
    void Shutdown() override;
    zadRHIShader* FindShader(const char* name) override;
    void BindDefaultShader() override;
    void ReloadShaders() override;

    // Preprocesses one stage of path and compiles it into program; false when no text came.
    bool Compile(zadRHIShaderGL& program, const char* path, int32 stage);
    // The same for a stage text held in memory (no preprocessing).
    bool Compile(zadRHIShaderGL& program, const char* path, const char* text, int32 stage);
    void CompileShader(const char* name, zadRHIShaderGL& program);
    // Builds the default program as RHI_BuildDefaultProgram describes (fatal: whether a base copy
    // that fails after a mod's ends the game); false, with what failed, when it has errors.
    bool CreateDefaultShader(bool fatal, zadStr& failure);
    // The macro list of one stage.
    zadStr MakeDefines(int32 stage) const;

    void SetBoundShader(zadRHIShader* shader) { m_pBoundShader = shader; }

    uint32 m_currentProgramID = 0;
    zadStr m_shadingLanguageVersion;
    int32 m_glslVersion = 0;
};

// Empties the per-program block caches (block indices and bindings).
void GL_ClearBlockCaches();
// The emulation of uniform buffers: writes every uniform buffer's CPU copy into the bound
// program's uniforms of the members' names (nothing while uniform buffers are on).
void EmulateUniformBuffers(zadRHIStateGL& state);
// The manager's bound program; binds the default program first when there is none.
zadRHIShader* GL_EnsureBoundProgram();
zadRHIShaderManagerGL* RHIGL_GetShaderManager();
// Reads the version "major.minor" into major * 100 + minor (0 when it cannot be read).
int32 GL_ParseShadingLanguageVersion(const char* text);
