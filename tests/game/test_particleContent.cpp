// The game's own particle effects (data/particles) read through the game-start preload: every
// file loads without a warning, every effect an impact entry names is one of them, every type id
// the code spawns is claimed, and `listparticles` prints the list in green.
#include "core/cmd.h"
#include "game/particles/particleManagerLocal.h"
#include "support/memoryPak.h"
#include "support/recordingApp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

using namespace zadTest;
namespace fs = std::filesystem;

namespace {

const fs::path kParticleData =
    fs::path(ZAD_TEST_DATA_DIR).parent_path().parent_path().parent_path() / "data" / "particles";

class GreenApp : public RecordingApp {
public:
    void PrintColor(const uint8 rgba[4], const char* fmt, ...) override
    {
        if (!(rgba[0] == 0 && rgba[1] == 255 && rgba[2] == 0 && rgba[3] == 255)) {
            log += "(not green) ";
        }
        va_list args;
        va_start(args, fmt);
        LogText(fmt, args, "");
        va_end(args);
    }
};

} // namespace

TEST(ParticleContent, EveryEffectLoadsAndEveryNamedAndFixedEffectExists)
{
    GreenApp app;
    zadPlatformApp* saved = zadPlatform::cApp;
    zadPlatform::cApp = &app;
    ScopedMemoryPak pak;
    std::set<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(kParticleData)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string name = "particles/" + entry.path().filename().string();
        pak->Add(name, text.str());
        files.insert(name);
    }
    ParticleManagerLocal().Preload();
    EXPECT_EQ(app.log, "");

    // The sound numbers of the game's shaders ("type = N" in data/sounds/shaders).
    std::set<int32> shaderNumbers;
    for (const fs::directory_entry& entry : fs::directory_iterator(kParticleData.parent_path() / "sounds" / "shaders")) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string body = text.str();
        const size_t at = body.find("type = ");
        if (at != std::string::npos) {
            shaderNumbers.insert(int32(std::strtol(body.c_str() + at + 7, nullptr, 10)));
        }
    }
    std::set<std::string> named;
    std::set<int32> sounds;
    for (const std::string& file : files) {
        const zadParticleEffect* effect = ParticleManagerLocal().Load(zadStr(file.c_str()));
        SCOPED_TRACE(file);
        EXPECT_TRUE(effect->loaded);
        EXPECT_GE(effect->typeID, 0);
        for (int32 i = 0; i < effect->GetCount(); ++i) {
            for (bool network : {false, true}) {
                for (const zadParticleImpactInfo& entry : effect->GetDefinition(i, network)->onImpact) {
                    if (!entry.particle.IsEmpty()) {
                        named.insert(entry.particle.c_str());
                    }
                    if (entry.soundSfx >= 0) {
                        sounds.insert(entry.soundSfx);
                    }
                }
            }
        }
    }
    for (const std::string& name : named) {
        EXPECT_EQ(files.count(name), 1u) << name;
    }
    // Impact sounds: the shots', the heavy shots' and the explosions', each a shader of the game.
    EXPECT_EQ(sounds, (std::set<int32>{120, 121, 122}));
    for (int32 number : sounds) {
        EXPECT_EQ(shaderNumbers.count(number), 1u) << number;
    }
    // Spawned by name from the definitions, and by type id from the code.
    for (const char* name : {"pulse_l1", "pulse_l2", "pulse_l3", "vulcan", "fusion_l1", "fusion_l2", "fusion_l3",
                             "orbitpulsar", "seeker", "proxmine", "explosion_player", "explosion_small",
                             "explosion_medium", "steam", "sparks", "fire"}) {
        EXPECT_EQ(files.count(std::string("particles/") + name + ".particle"), 1u) << name;
    }
    for (int32 id : {19, 20, 21, 30, 31, 32, 34, 48, 49, 50, 53, 70, 74, 80, 82, 104, 116}) {
        ASSERT_NE(ParticleManagerLocal().GetEffectName(id), nullptr) << id;
        EXPECT_FALSE(ParticleManagerLocal().GetEffectName(id)->IsEmpty()) << id;
    }
    EXPECT_EQ(ParticleManagerLocal().GetTypeIDCount(), 117);

    app.log.clear();
    Cmd_Execute("listparticles");
    std::istringstream lines(app.log);
    std::string line;
    int32 count = 0;
    while (std::getline(lines, line)) {
        EXPECT_NE(line.find("(typeID: " + std::to_string(count) + ")"), std::string::npos) << line;
        EXPECT_EQ(line.find("(not green)"), std::string::npos);
        ++count;
    }
    EXPECT_EQ(count, 117);
    EXPECT_NE(app.log.find("particles/proxmine.particle (typeID: 1)\n"), std::string::npos);
    EXPECT_NE(app.log.find(" (typeID: 17)\n"), std::string::npos); // unclaimed ids print an empty name
    zadPlatform::cApp = saved;
}
