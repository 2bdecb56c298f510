// ctest-process: shared
// The GLSL dialect of the .shader sources as text: keyword rewriting, sampler units in
// declaration order, clip-distance marks, the preamble, malformed input; and the first-start
// GPU configuration choice by vendor.
#include "support/recordingApp.h"
#include "platform/platformApp.h"
#include "rhi/opengl/rhiContextGL.h"
#include "rhi/opengl/rhiShadersGL.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Returns the translated text behind the preamble of stage kind `which`, so a test can compare the
// rewritten source alone. A wrong preamble is only recorded as a failure and the cut is still made
// by its length. Text shorter than the preamble makes substr throw, so this doesn't suit an empty
// stage.
std::string Body(const zadGLSLStage& stage, int32 which)
{
    const std::string text = stage.text.c_str();
    const std::string preamble = GL_StagePreamble(which);
    EXPECT_EQ(text.compare(0, preamble.size(), preamble), 0) << text;
    return text.substr(preamble.size());
}

TEST(GLSLDialect, RewritesKeywordsAndNormalisesUniformDeclarations)
{
    struct Case {
        const char* source;
        const char* body;
    };
    // Keywords change only as whole identifiers, so my_var_in stays. After `uniform` the blanks
    // shrink to one space, and one space is put behind the type. What follows is copied, which is
    // why "RenderView {" comes out with two spaces. For a sampler the name is consumed as well, so
    // the added space lands before the semicolon.
    const Case cases[] = {
        {"var_in vec3 attrib0;\nvar_out vec4 vColor;\n", "in vec3 attrib0;\nout vec4 vColor;\n"},
        {"var_input x; my_var_in y; var_in_z w;", "var_input x; my_var_in y; var_in_z w;"},
        // After a type that is no sampler the text goes on as written.
        {"uniform   \t mat4\n  uMatrix ;", "uniform mat4 \n  uMatrix ;"},
        {"uniform  sampler2D \t uDiffuse;", "uniform sampler2D uDiffuse ;"},
        {"float f = 1.0e-5 + texture(s, uv).x;", "float f = 1.0e-5 + texture(s, uv).x;"},
        {"layout(std140) uniform RenderView { mat4 m; };", "layout(std140) uniform RenderView  { mat4 m; };"},
        {"\r\nx\r\n", "\r\nx\r\n"},
    };
    for (const Case& c : cases) {
        zadGLSLStage stage;
        ASSERT_TRUE(GL_TranslateDialect(c.source, std::strlen(c.source), 0, stage)) << c.source;
        EXPECT_EQ(Body(stage, 0), c.body) << c.source;
    }
}

TEST(GLSLDialect, SamplersAreListedInDeclarationOrderAndAnyTypeWithSamplerCounts)
{
    // uScale is no sampler and takes no place in the list, so uB is entry 1. Its type isampler2D
    // has "sampler" inside the word, not at the front.
    const char* source = "uniform sampler2D uA;\nuniform float uScale;\nuniform isampler2D  uB;\n"
                         "uniform samplerCube uC;\n";
    zadGLSLStage stage;
    ASSERT_TRUE(GL_TranslateDialect(source, std::strlen(source), 1, stage));
    ASSERT_EQ(stage.samplers.Length(), 3u);
    EXPECT_STREQ(stage.samplers[0].c_str(), "uA");
    EXPECT_STREQ(stage.samplers[1].c_str(), "uB");
    EXPECT_STREQ(stage.samplers[2].c_str(), "uC");
    // The fragment preamble declares the four colour outputs.
    EXPECT_NE(std::string(stage.text.c_str()).find("out vec4 outFragment3;\n"), std::string::npos);
    // A second translation starts a new list.
    ASSERT_TRUE(GL_TranslateDialect("uniform sampler2D uD;", 21, 1, stage));
    // The stage still held three names from the first call. One entry shows that they were
    // dropped, not appended to.
    ASSERT_EQ(stage.samplers.Length(), 1u);
    EXPECT_STREQ(stage.samplers[0].c_str(), "uD");
}

TEST(GLSLDialect, ClipDistancesMarkPlanesZeroToThree)
{
    // Index 4 has no mark among the four, yet it translates without an error and stays in the
    // text. Blanks around the brackets and the index are dropped.
    const char* source = "gl_ClipDistance[0] = a; gl_ClipDistance [ 3 ] = b; gl_ClipDistance[4] = c;";
    zadGLSLStage stage;
    ASSERT_TRUE(GL_TranslateDialect(source, std::strlen(source), 0, stage));
    EXPECT_TRUE(stage.clipDistanceUsed[0]);
    EXPECT_FALSE(stage.clipDistanceUsed[1]);
    EXPECT_FALSE(stage.clipDistanceUsed[2]);
    EXPECT_TRUE(stage.clipDistanceUsed[3]);
    EXPECT_EQ(Body(stage, 0), "gl_ClipDistance[0] = a; gl_ClipDistance[3] = b; gl_ClipDistance[4] = c;");

    struct Bad {
        const char* source;
        const char* error;
    };
    // Each message names the token that was found, or "end of text" when the source stops early.
    // The last case is a matter of size: 99999999999 doesn't fit in 32 bits and is refused as a
    // number, while a plain 4 passes.
    const Bad bad[] = {{"gl_ClipDistance = 1;", "Expected [, but found: ="},
                       {"gl_ClipDistance[i] = 1;", "i is not a number"},
                       {"gl_ClipDistance[1;", "Expected ], but found: ;"},
                       {"gl_ClipDistance[", "Expected a number, but found: end of text"},
                       {"gl_ClipDistance ", "Expected [, but found: end of text"},
                       {"gl_ClipDistance[2 ", "Expected ], but found: end of text"},
                       {"gl_ClipDistance[99999999999]", "99999999999 is not a number"}};
    for (const Bad& b : bad) {
        zadGLSLStage failed;
        EXPECT_FALSE(GL_TranslateDialect(b.source, std::strlen(b.source), 0, failed)) << b.source;
        EXPECT_STREQ(failed.error.c_str(), b.error) << b.source;
    }
}

TEST(GLSLDialect, EmptyTextAndNulBytesEndTheText)
{
    zadGLSLStage stage;
    ASSERT_TRUE(GL_TranslateDialect("", 0, 0, stage));
    // Translation succeeds but leaves out even the preamble, so Body can't be used here.
    EXPECT_EQ(stage.text.Length(), 0) << "an empty stage has no text at all";
    // Nine bytes with the NUL at index 6. The given length covers all of them, but the text ends
    // at the NUL: var_in still becomes "in", and "xy" is lost.
    const char withNul[] = {'v', 'a', 'r', '_', 'i', 'n', '\0', 'x', 'y'};
    ASSERT_TRUE(GL_TranslateDialect(withNul, sizeof(withNul), 0, stage));
    EXPECT_EQ(Body(stage, 0), "in");
}

// Answers the configuration file questions from a flag and notes the files it is told to run, so
// no real file is read or executed.
class ConfigApp : public RecordingApp {
public:
    bool ConfigFileExists(const char* name) override { return m_bExists; }
    bool ExecConfigFile(const char* name) override
    {
        m_executed.push_back(name);
        return true;
    }
    bool m_bExists = false;
    std::vector<std::string> m_executed;
};

// Takes its vendor from the test but judges it with the back end's own GL_Is...Vendor functions,
// so the string matching is tested along with the choice.
class VendorContext : public zadRHIContext {
public:
    explicit VendorContext(const char* vendor) { m_vendor = vendor; }
    bool IsATI() override { return GL_IsATIVendor(m_vendor.c_str()); }
    bool IsNVIDIA() override { return GL_IsNVIDIAVendor(m_vendor.c_str()); }
    bool IsIntel() override { return GL_IsIntelVendor(m_vendor.c_str()); }
};

TEST(GPUConfig, TheFirstStartRunsTheFileForTheVendor)
{
    ConfigApp app;
    // The choice reaches the application through this global. It must be put back before `app`
    // goes out of scope, or later tests in the same process would use a dangling pointer.
    zadPlatformApp* saved = zadPlatform::cApp;
    zadPlatform::cApp = &app;
    struct Case {
        const char* vendor;
        const char* file;
    };
    const Case cases[] = {{"NVIDIA Corporation", "gpu_high.cfg"},
                          {"ATI Technologies Inc.", "gpu_high.cfg"},
                          {"Intel Corporation", "gpu_low.cfg"},
                          {"Mesa/X.org", "gpu_safemode.cfg"}};
    for (const Case& c : cases) {
        VendorContext context(c.vendor);
        // One app serves all the cases. Clearing it lets the comparison below prove that exactly
        // one file ran for this vendor.
        app.m_executed.clear();
        EXPECT_STREQ(RHI_ChooseGPUConfig(context), c.file) << c.vendor;
        EXPECT_EQ(app.m_executed, std::vector<std::string>{c.file}) << c.vendor;
    }
    // With a configuration file the user's settings stand.
    app.m_bExists = true;
    app.m_executed.clear();
    // The same vendor got gpu_low.cfg above, so only the existing configuration file can explain
    // the null result.
    VendorContext intel("Intel Corporation");
    EXPECT_EQ(RHI_ChooseGPUConfig(intel), nullptr);
    EXPECT_TRUE(app.m_executed.empty());
    zadPlatform::cApp = saved;
}

} // namespace
