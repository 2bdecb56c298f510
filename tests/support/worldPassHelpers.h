// Helpers of the world pass's tests: a fixture that loads the world test level (worldLevels.h)
// through the real loader on the recording RHI, with the render command list's frame blocks
// allocated and commands unthreaded, the recording world-pass clients installed, and views set
// up from an eye and a heading.
#pragma once

#include "support/corvathObjectHelpers.h"
#include "support/screenPassFakes.h"
#include "support/worldLevels.h"
#include "support/worldPassFakes.h"

#include "game/model/worldPass.h"
#include "renderer/renderCommandList.h"

#include <cmath>
#include <memory>

namespace zadTest {

class WorldPassTest : public LevelObjectTest {
protected:
    void SetUp() override
    {
        LevelObjectTest::SetUp();
        // The box projection works in window pixels: the window is the views' size.
        m_window = std::make_unique<ScopedWindowSize>(640, 360);
        Render_GetCommandList().Init();
        Render_GetCommandList().m_bThreaded = false;
    }
    void TearDown() override
    {
        SubView_GetList().DestroyBuffer(0);
        SubView_GetList().DestroyBuffer(1);
        ClearDirtyGroups();
        m_window.reset();
        LevelObjectTest::TearDown();
        Render_GetCommandList().Shutdown();
        Render_GetCommandList().m_bThreaded = true;
    }

    // Loads the five-room world level (or another built by the world level writer).
    void LoadWorld(const LevelFixture& fixture = WorldLevel())
    {
        AddWorldLevelFiles(m_pak.Get(), fixture);
        ASSERT_TRUE(LoadMap(("levels/" + fixture.map + "/" + fixture.map).c_str()));
    }

    // A sub-view of the current buffer with a view at eye along heading.
    zadCorvathLocalSubView* AddView(int32 startGroup, const zadVec3& eye, float heading, int32 kind = 0)
    {
        zadCorvathLocalSubView* view = SubView_GetList().Add(kind, startGroup);
        SetupWorldView(view->m_view, eye, heading);
        view->m_width = 640;
        view->m_height = 360;
        return view;
    }

    std::unique_ptr<ScopedWindowSize> m_window;
    RecordingWorldPassClients m_clients;
    ScopedWorldPassClients m_clientScope{m_clients};
};

} // namespace zadTest
