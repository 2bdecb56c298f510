// The Vulkan back end on a real window for tests and benchmarks: a private X server (Xvfb),
// Mesa's lavapipe as the only Vulkan driver, the validation layer on (vk_enableDebugging 1, its
// messages counted), the SDL window made for the "vulkan" family, and the back end brought up
// through zadRHI::Initialize. By default the helper's registry holds one adapter "vulkan" that runs
// the back end's real factory and then installs a shader manager without programs (for the tests of
// resources alone); OpenWithPrograms keeps the back end's own shader manager, compiling the
// programs given (vk_compileShaders 1) from the base folder's progs, and OpenWithArchive keeps it
// reading an archive of compiled programs instead.
//
// One window per process: Open it once (a test environment's SetUp), Close it at the end.
#pragma once

#include "core/cvar.h"
#include "platform/platformApp.h"
#include "rhi/rhi.h"
#include "rhi/rhiAdapter.h"
#include "support/openGLWindow.h"

#include <cstdlib>
#include <string>

void RHIVK_CreateServices();
int32 RHIVK_GetValidationMessageCount();
extern zadCvar vk_enableDebugging;
extern zadCvar vk_compileShaders;

namespace zadTest {

// A shader manager that starts without programs.
class EmptyShaderManager final : public zadRHIShaderManager {
public:
    void Init() override {}
    void Shutdown() override {}
};

inline EmptyShaderManager& VulkanTestShaders()
{
    static EmptyShaderManager shaders;
    return shaders;
}

// The registry of the Vulkan tests: the real factory, then the shader manager without programs.
inline void VulkanTestFactory()
{
    RHIVK_CreateServices();
    zadRHI::cShaders = &VulkanTestShaders();
}

// Points the loader at lavapipe alone, rasterising on the given number of threads (one unless a
// caller asks otherwise), with the validation layer on.
inline void UseLavapipe(const char* threads = "1")
{
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
    setenv("LP_NUM_THREADS", threads != nullptr && threads[0] != '\0' ? threads : "1", 1);
    vk_enableDebugging.Set("1");
}

class VulkanWindow {
public:
    // Opens the window and brings the back end up; false (reason in Error()) when the X server
    // cannot be started.
    bool Open(int32 width, int32 height) { return OpenWith(width, height, {}, false); }
    // The back end with its own shader manager compiling the given ".shader" files (the default
    // program "progs/default" among them) at run time.
    bool OpenWithPrograms(int32 width, int32 height, std::initializer_list<std::filesystem::path> programs)
    {
        return OpenWith(width, height, programs, true);
    }

    // The back end with its own shader manager reading the compiled programs of an archive
    // (vk_compileShaders 0, as the game reads "progs/vkShaders.bin").
    bool OpenWithArchive(int32 width, int32 height, const std::filesystem::path& archive)
    {
        return OpenWith(width, height, {archive}, true, false);
    }

    bool OpenWith(int32 width, int32 height, std::initializer_list<std::filesystem::path> programs, bool ownShaders,
                  bool compile = true)
    {
        UseLavapipe(m_threads.c_str());
        if (!m_window.Open(width, height, programs, "vulkan")) {
            m_error = m_window.Error();
            return false;
        }
        vk_compileShaders.Set(ownShaders && compile ? "1" : "0");
        static const zadRHIBackendEntry kTestEntries[] = {{"vulkan", &VulkanTestFactory}};
        static const zadRHIBackendEntry kOwnEntries[] = {{"vulkan", &RHIVK_CreateServices}};
        m_registry = new zadRHIRegistry(ownShaders ? kOwnEntries : kTestEntries, 1);
        zadRHI::SetRegistry(m_registry);
        zadRHI::Initialize();
        return true;
    }

    // Shuts the back end down and brings it up again, as a video restart does.
    void Restart()
    {
        zadRHI::cCtx->Shutdown();
        zadRHI::Initialize();
    }

    void Close()
    {
        if (zadRHI::cCtx != nullptr) {
            zadRHI::cCtx->Shutdown();
        }
        zadRHI::SetRegistry(nullptr);
        delete m_registry;
        m_registry = nullptr;
        m_window.Close();
    }

    const std::string& Error() const { return m_error; }
    OpenGLWindow& Window() { return m_window; }
    // The rasteriser threads of the next Open (a benchmark keeps its caller's LP_NUM_THREADS; null
    // or empty: one).
    void SetLavapipeThreads(const char* threads) { m_threads = threads != nullptr ? threads : ""; }

private:
    OpenGLWindow m_window;
    zadRHIRegistry* m_registry = nullptr;
    std::string m_error;
    std::string m_threads = "1";
};

} // namespace zadTest
