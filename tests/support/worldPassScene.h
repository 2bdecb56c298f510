// The fixture of the world-pass scene tests (the models, the particle scenes): the five-room world
// level of worldLevels.h loaded as the game's level from a memory package the test may add files
// to, an object list and id table of the test's own for the objects it places, the command list
// run on the calling thread, the post-processing passes off, and a frame gathered and drawn from
// a viewpoint in the cleared window and read back. The device is the test program's
// WorldPassDeviceEnvironment (worldPassDevice.h), whose size the fixture is given; the program
// links worldPassScene.cpp (the leak suppressions for what the X, D-Bus and driver libraries keep).
//
//     class ModelDrawGL : public zadTest::WorldPassScene {
//     public:
//         ModelDrawGL() : WorldPassScene(kWidth, kHeight) {}
//     };
#pragma once

#include "support/corvathObjectHelpers.h"
#include "support/cvarHelpers.h"
#include "support/levelHelpers.h"
#include "support/memoryPak.h"
#include "support/worldLevels.h"
#include "support/worldPassDevice.h"

#include "core/cvar.h"
#include "game/corvathGame.h"
#include "game/gameObjectHelper.h"
#include "game/level/corvathLevel.h"
#include "game/model/worldPass.h"
#include "renderer/postProcessAA.h"
#include "renderer/postProcessAO.h"
#include "renderer/postProcessBlur.h"
#include "renderer/renderCommandList.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace zadTest {

// What the X, D-Bus, OpenGL and Vulkan client libraries keep for the life of the process.
const char* WorldPassLeakSuppressions();

class WorldPassScene : public testing::Test {
protected:
    WorldPassScene(int32 width, int32 height) : m_width(width), m_height(height) {}

    void SetUp() override
    {
        ASSERT_TRUE(WorldPassDeviceEnvironment::Started()) << WorldPassDeviceEnvironment::Error();
        m_savedApp = zadPlatform::cApp;
        m_app.m_width = m_width;
        m_app.m_height = m_height;
        zadPlatform::cApp = &m_app;
        Render_GetCommandList().Init();
        Render_GetCommandList().m_bThreaded = false;
        zadGameObjectHelperLocal& helper = zadGameObjectHelperLocal::Get();
        m_pOldList = helper.SetObjectList(&m_list);
        m_pOldTable = helper.SetObjectIdTable(&m_ids);
        AddWorldLevelFiles(m_pak.Get(), WorldLevel());
        zadCorvathLevel& level = zadCorvathGame::CreateLevel();
        ASSERT_TRUE(level.Load("levels/world/world"));
    }
    void TearDown() override
    {
        SubView_GetList().DestroyBuffer(0);
        SubView_GetList().DestroyBuffer(1);
        m_list.RemoveAllGameObjects();
        zadRefCountLookupBase::DiscardAllPending();
        m_ids.Clear();
        zadGameObjectHelperLocal& helper = zadGameObjectHelperLocal::Get();
        helper.SetObjectList(m_pOldList);
        helper.SetObjectIdTable(m_pOldTable);
        zadCorvathGame::DestroyLevel();
        Render_GetCommandList().Shutdown();
        Render_GetCommandList().m_bThreaded = true;
        zadPlatform::cApp = m_savedApp;
    }

    // Gathers and draws one main view at eye along heading (degrees, 0 = +x) in the window cleared
    // to black and reads it back, top row first. beforeDraw, when given, sees the gathered view
    // before it is drawn.
    std::vector<uint8_t> Frame(const zadVec3& eye, float heading,
                               const std::function<void(zadCorvathLocalSubView&)>& beforeDraw = {})
    {
        SubView_GetList().DestroyBuffer(0);
        SubView_GetList().DestroyBuffer(1);
        zadCorvathLocalSubView* view = SubView_GetList().Add(0, 0);
        SetupWorldView(view->m_view, eye, heading, m_width, m_height);
        view->m_view.m_previousMatrices = view->m_view.m_matrices;
        view->m_width = m_width;
        view->m_height = m_height;
        SubView_GetList().BuildSubViews();
        if (beforeDraw) {
            beforeDraw(*view);
        }
        zadRHI::cState->SetViewportToWindow();
        zadRHI::cState->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        zadRHI::cState->Clear(RCLEAR_COLOR | RCLEAR_DEPTH);
        SubView_GetList().DrawSubViews();
        return WorldPass_ReadWindow(m_width, m_height);
    }

    const int32 m_width;
    const int32 m_height;
    ScopedMemoryPak m_pak;
    LevelWarningApp m_app;
    zadPlatformApp* m_savedApp = nullptr;
    zadGameObjectListHost m_host;
    zadGameObjectList m_list{&m_host};
    zadGameObjectIdTable m_ids;
    zadGameObjectList* m_pOldList = nullptr;
    zadGameObjectIdTable* m_pOldTable = nullptr;
    ScopedCvar m_aa{r_antialiasing, "0"};
    ScopedCvar m_ao{r_ambientOcclusion, "0"};
    ScopedCvar m_blur{r_motionBlur, "0"};
    ScopedCvar m_interlaced{r_drawinterlaced, "0"};
};

} // namespace zadTest
