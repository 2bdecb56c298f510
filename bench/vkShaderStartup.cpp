// Start-up of the Vulkan back end's programs, side by side in one run: reading every program of the
// game from the compiled archive ("progs/vkShaders.bin", vk_compileShaders 0) against compiling the
// whole set from its ".shader" sources with glslangValidator (vk_compileShaders 1). Both sides run
// without a device: the archive side checks and reflects every module, the compiling side also
// preprocesses, generates and compiles each stage; creating the modules on a device is the same
// for both and left out.
#include "core/archive.h"
#include "rhi/vulkan/rhiShadersVK.h"
#include "support/mountedPackage.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The game's programs as package members, and their names.
struct GamePrograms {
    zadTest::MountedPackage::Members members;
    zadArray<zadStr> names;

    GamePrograms()
    {
        const fs::path root = fs::path(__FILE__).parent_path().parent_path() / "data" / "progs";
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.path().extension() != ".shader") {
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            const std::string name = "progs/" + fs::relative(entry.path(), root).string();
            members.push_back({name, text.str()});
            names.Push(zadStr(name.substr(0, name.size() - std::strlen(".shader")).c_str()));
        }
    }
};

GamePrograms& Programs()
{
    static GamePrograms programs;
    return programs;
}

void BM_VulkanProgramsFromArchive(benchmark::State& state)
{
    zadTest::MountedPackage package(Programs().members);
    zadArchive archive;
    zadArray<zadStr> failures;
    RHIVK_BuildArchiveBytes(Programs().names, archive, failures);
    const void* data = nullptr;
    int32 size = 0;
    archive.GetData(&data, &size);
    std::vector<uint8> bytes(static_cast<const uint8*>(data), static_cast<const uint8*>(data) + size);
    zadRHIShaderManagerVK manager;
    for (auto _ : state) {
        zadStr error;
        if (!manager.LoadShaderArchiveBytes(bytes.data(), int32(bytes.size()), error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        manager.Shutdown();
    }
    state.counters["programs"] = double(Programs().names.Length());
}
BENCHMARK(BM_VulkanProgramsFromArchive)->Unit(benchmark::kMillisecond);

void BM_VulkanProgramsCompiled(benchmark::State& state)
{
    zadTest::MountedPackage package(Programs().members);
    for (auto _ : state) {
        zadArchive archive;
        zadArray<zadStr> failures;
        RHIVK_BuildArchiveBytes(Programs().names, archive, failures);
        if (failures.Length() != 0) {
            state.SkipWithError("a program did not compile");
            break;
        }
    }
    state.counters["programs"] = double(Programs().names.Length());
}
BENCHMARK(BM_VulkanProgramsCompiled)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
