// Particle effect files read through the manager's loader (preprocessor included): the records
// they become, the network twins, the type-id registry with its conflict dialog, the refusals of
// out-of-range numbers, and syntax errors, which are one warning and leave the effect unloaded.
// The effect table and the registry live for the process, so every test names its own files and
// type ids.
#include "core/cvar.h"
#include "game/particles/particleDefs.h"
#include "game/particles/particleManagerLocal.h"
#include "support/memoryPak.h"
#include "support/recordingApp.h"

#include <gtest/gtest.h>

#include <string>

using namespace zadTest;

namespace {

class DialogApp : public RecordingApp {
public:
    int32 ShowMessageBox(const zadPlatformMessageBox& box) override
    {
        ++dialogs;
        message = box.message;
        title = box.title;
        buttons = box.numButtons;
        return box.numButtons == 2 ? 1 : 0;
    }
    int32 dialogs = 0;
    int32 buttons = 0;
    std::string message;
    std::string title;
};

class ParticleFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pSavedApp = zadPlatform::cApp;
        zadPlatform::cApp = &app;
        app.log.clear();
    }
    void TearDown() override
    {
        zadPlatform::cApp = m_pSavedApp;
        developer.Set("0");
    }

    // (The preprocessor refuses a text whose last line has no newline; the fixtures end theirs.)
    zadParticleEffect& Load(const std::string& name, const std::string& text)
    {
        pak->Add(name, text.empty() || text.back() == '\n' ? text : text + "\n");
        return *ParticleManagerLocal().Load(zadStr(name.c_str()));
    }
    static std::string NameAt(int32 typeID)
    {
        const zadStr* name = ParticleManagerLocal().GetEffectName(typeID);
        return name != nullptr ? name->c_str() : "(outside the list)";
    }

    ScopedMemoryPak pak;
    DialogApp app;

private:
    zadPlatformApp* m_pSavedApp = nullptr;
};

} // namespace

TEST_F(ParticleFiles, KeysFillTheRecordAndPlainBlocksCopyAllButPlacementTrailsWeaponsAndImpacts)
{
    const zadParticleEffect& e = Load("particles/Full.particle", R"(// a plain and a selector block
#define SPEED 12.5
fx [2] = {
    typeID = 900
    {
        bFadeout = 1 bProjectile = 7 onCollideWall = 3 animtype = 2 visibilityType = 3
        translation = { 1 2 3 } translationRandom = { 4 5 6 } scale = { 1 1 2 }
        amplitude = { 0.5 0.25 } velocity = SPEED probability = 100 instances = 2
        maxDelay = -5 alignment = 255 fadeOutTime = 300 trail_1 = "trails/a" lensflare = "flare"
        primaryWeaponID = 4 secondaryWeaponID = 5 pickupType = 9 stickDepth = 2 spawnSound = 7
        onImpact {
            eventID = 2 soundSfx = 12 particle = "particles/x.particle"
            [6] { eventID = 0 params = { 1 2 3 4 5 6 7 8 } }
        }
    }
    {
        [local] { probability = 50 instances = 3 velocity = 4 }
        [network] { probability = 25 }
        [local] { instances = 1 extraScale = 3 }
    }
}
)");
    EXPECT_TRUE(e.loaded) << app.log;
    EXPECT_EQ(e.typeID, 900);
    EXPECT_STREQ(e.name.c_str(), "particles/full.particle");
    ASSERT_EQ(e.GetCount(), 2);
    const zadParticleDefinition& a = *e.GetDefinition(0, false);
    EXPECT_TRUE(a.bFadeout);
    EXPECT_TRUE(a.bProjectile);
    EXPECT_FALSE(a.bBlood);
    EXPECT_EQ(a.onCollideWall, 3);
    EXPECT_EQ(a.visibilityType, 3);
    EXPECT_FLOAT_EQ(a.translationRandom.z, 6.0f);
    EXPECT_FLOAT_EQ(a.amplitude.y, 0.25f);
    EXPECT_FLOAT_EQ(a.velocity, 12.5f);
    EXPECT_EQ(a.maxDelay, -5);
    EXPECT_EQ(a.alignment, -1);   // a byte keeps the low 8 bits
    EXPECT_EQ(a.fadeOutTime, 44); // 300 & 0xFF
    EXPECT_EQ(a.pickupType, 9);
    EXPECT_EQ(a.definitionIndex, 0);
    EXPECT_EQ(a.onImpact[0].eventID, 2);
    EXPECT_EQ(a.onImpact[0].soundSfx, 12);
    EXPECT_STREQ(a.onImpact[0].particle.c_str(), "particles/x.particle");
    EXPECT_EQ(a.onImpact[6].eventID, 0);
    EXPECT_FLOAT_EQ(a.onImpact[6].params[7], 8.0f);
    EXPECT_EQ(a.onImpact[1].eventID, -1);

    // The network twin of the plain block.
    const zadParticleDefinition& an = *e.GetDefinition(0, true);
    EXPECT_TRUE(an.bProjectile);
    EXPECT_EQ(an.probability, 100);
    EXPECT_EQ(an.onCollideWall, 3);
    EXPECT_FLOAT_EQ(an.velocity, 12.5f);
    EXPECT_EQ(an.spawnSound, 7);
    EXPECT_FLOAT_EQ(an.translation.x, 0.0f);
    EXPECT_FLOAT_EQ(an.translationRandom.x, 0.0f);
    EXPECT_TRUE(an.trail_1.IsEmpty());
    EXPECT_TRUE(an.lensflare.IsEmpty());
    EXPECT_EQ(an.primaryWeaponID, -1);
    EXPECT_EQ(an.secondaryWeaponID, -1);
    EXPECT_EQ(an.pickupType, -1);
    EXPECT_FLOAT_EQ(an.stickDepth, 0.0f);
    EXPECT_EQ(an.onImpact[0].eventID, -1);
    EXPECT_TRUE(an.onImpact[0].particle.IsEmpty());

    // Selectors: the second local one keeps what the first gave but for the reset fields.
    const zadParticleDefinition& b = *e.GetDefinition(1, false);
    EXPECT_EQ(b.probability, 50);
    EXPECT_EQ(b.instances, 1);
    EXPECT_FLOAT_EQ(b.velocity, 4.0f);
    EXPECT_FLOAT_EQ(b.extraScale, 3.0f);
    EXPECT_EQ(b.definitionIndex, 1);
    const zadParticleDefinition& bn = *e.GetDefinition(1, true);
    EXPECT_EQ(bn.probability, 25);
    EXPECT_EQ(bn.instances, 0);
    EXPECT_EQ(NameAt(900), "particles/full.particle");
    EXPECT_EQ(app.log, "");

    // Another spelling of the name is the same record, not read again.
    pak->Add("particles/full.particle", "garbage {");
    EXPECT_EQ(ParticleManagerLocal().Load(zadStr("PARTICLES/FULL.particle")), &e);
}

TEST_F(ParticleFiles, OnlyTheLastFxBlockStaysAndBothIdsAreClaimed)
{
    const zadParticleEffect& e = Load("particles/two.particle", R"(
words before the first block are passed over
fx [2] = { typeID = 901 { probability = 1 } { probability = 2 } }
fx [1] = { typeID = 902 { probability = 3 } }
)");
    EXPECT_TRUE(e.loaded) << app.log;
    ASSERT_EQ(e.GetCount(), 1);
    EXPECT_EQ(e.GetDefinition(0, false)->probability, 3);
    EXPECT_EQ(e.GetDefinition(1, false), nullptr);
    EXPECT_EQ(e.typeID, 902);
    EXPECT_EQ(NameAt(901), "particles/two.particle");
    EXPECT_EQ(NameAt(902), "particles/two.particle");
}

TEST_F(ParticleFiles, WarningsAndRefusals)
{
    struct Case {
        const char* name;
        const char* text;
        bool loaded;
        int32 count;
        const char* warning;
    };
    const Case cases[] = {
        // A negative id registers nothing.
        {"particles/neg.particle", "fx [1] = { typeID = -4 { probability = 5 } }", true, 1, ""},
        // Keys are case-sensitive: the key, "=" and the value are three unknown tokens.
        {"particles/caps.particle", "fx [1] = { typeID = -1 { Probability = 5 instances = 2 } }", true, 1,
         "zadParticleManager::Load: Unknown token: Probability\nzadParticleManager::Load: Unknown token: =\n"
         "zadParticleManager::Load: Unknown token: 5\n"},
        // A wrong word in place of typeID: two warnings, and no type id.
        {"particles/noid.particle", "fx [1] = { typeId = 903 { probability = 5 } }", true, 1,
         "zadParticleManager::Load: Expected token \"typeID\" but found typeId\n"
         "No type identifier will be given to this particle\n"},
        // Type ids above 65535 would grow two lists without bound.
        {"particles/huge.particle", "fx [1] = { typeID = 2000000000 { probability = 5 } }", true, 1,
         "type id 2000000000 is above 65535"},
        // An impact index outside 0-13 is read and dropped.
        {"particles/impact.particle",
         "fx [1] = { typeID = -1 { onImpact { [14] { eventID = 3 } [-1] { eventID = 4 } [13] { eventID = 2 } } } }",
         true, 1, "index 14 is outside 0-13"},
        // A definition count outside 1-255 refuses the file.
        {"particles/zero.particle", "fx [0] = { typeID = -1 }", false, 0,
         "particles/zero.particle : fx [0]: the number of definitions must be 1 to 255"},
        {"particles/many.particle", "fx [256] = { typeID = -1 }", false, 0, "fx [256]"},
        // An unknown selector ends the load; what was read stays.
        {"particles/mode.particle", "fx [1] = { typeID = -1 { [split] { probability = 5 } } }", false, 1,
         "Unknown game mode identifier: split"},
        // Syntax errors: one warning "file : message (line, pos)".
        {"particles/syntax.particle", "fx [1] = { typeID = -1 {\n probability = x } }", false, 1,
         "particles/syntax.particle : x is not a number\n(line = 2, pos ="},
        {"particles/cut.particle", "fx [1] = { typeID = -1 { probability = 5", false, 1, "Expected }"},
        {"particles/impactword.particle", "fx [1] = { typeID = -1 { onImpact { bogus } } }", false, 1,
         "ParseImpactInfo: Unknown token: bogus"},
        // A text the preprocessor refuses.
        {"particles/pp.particle", "#if\nfx [1] = { typeID = -1 { } }\n", false, 0, "particles/pp.particle"},
    };
    const uint32 namesBefore = uint32(ParticleManagerLocal().GetTypeIDCount());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.log.clear();
        const zadParticleEffect& e = Load(c.name, c.text);
        EXPECT_EQ(e.loaded, c.loaded);
        EXPECT_EQ(e.GetCount(), c.count);
        if (c.warning[0] == '\0') {
            EXPECT_EQ(app.log, "");
        } else {
            EXPECT_NE(app.log.find(c.warning), std::string::npos) << app.log;
        }
    }
    const zadParticleEffect& impact = *ParticleManagerLocal().Load(zadStr("particles/impact.particle"));
    EXPECT_EQ(impact.GetDefinition(0, false)->onImpact[13].eventID, 2);
    EXPECT_EQ(ParticleManagerLocal().Load(zadStr("particles/neg.particle"))->typeID, -4);
    EXPECT_EQ(ParticleManagerLocal().Load(zadStr("particles/huge.particle"))->typeID, -1);
    // None of them grew the type-id list.
    EXPECT_EQ(uint32(ParticleManagerLocal().GetTypeIDCount()), namesBefore);
}

TEST_F(ParticleFiles, ADuplicateIdAsksTheDialogAndContinuesOnlyInDeveloperMode)
{
    developer.Set("1");
    Load("particles/first.particle", "fx [1] = { typeID = 905 { probability = 5 } }");
    Load("particles/second.particle", "fx [1] = { typeID = 905 { probability = 6 } }");
    EXPECT_EQ(app.dialogs, 1);
    EXPECT_EQ(app.buttons, 2);
    EXPECT_EQ(app.title, "Particle Manager Load");
    EXPECT_EQ(app.message, "Particle ID conflict.\n\nTypeID: 905\nName: particles/second.particle\nPrevious entry: "
                           "particles/first.particle");
    EXPECT_EQ(NameAt(905), "particles/second.particle");

    developer.Set("0");
    EXPECT_EXIT(Load("particles/third.particle", "fx [1] = { typeID = 905 { probability = 7 } }"),
                ::testing::ExitedWithCode(zadPlatformApp::kFatalExitCode),
                "Particle ID conflict.*particles/third.particle.*particles/second.particle");
}

TEST_F(ParticleFiles, ThePreloadReadsEveryFileUnderParticlesInNameOrder)
{
    pak->Add("particles/pre_b.particle", "fx [1] = { typeID = 907 { probability = 5 } }\n");
    pak->Add("particles/pre_a.particle", "fx [1] = { typeID = 907 { probability = 5 } }\n");
    pak->Add("other/pre_c.particle", "fx [1] = { typeID = 908 { probability = 5 } }\n");
    developer.Set("1");
    ParticleManagerLocal().Preload();
    // "pre_a" came first, so "pre_b" holds the id after the dialog.
    EXPECT_EQ(NameAt(907), "particles/pre_b.particle");
    EXPECT_TRUE(ParticleManagerLocal().Load(zadStr("particles/pre_a.particle"))->loaded);
    EXPECT_EQ(NameAt(908), "(outside the list)");
    EXPECT_EQ(ParticleManagerLocal().GetFreeCount(), 0u);
}
