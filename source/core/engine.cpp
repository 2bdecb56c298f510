// The engine object's lifecycle: static construction, start-up and shutdown of the services in
// their fixed orders, quitting, screenshots and bug reports, the cursor texture, the engine's
// block of a save game and fatal game errors. The main loop and the game thread live in
// mainLoop.cpp.
#include "core/engine.h"

#include "audio/audio.h"
#include "core/archive.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/object.h"
#include "core/parallelJobs.h"
#include "core/parser.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "framework/assert.h"
#include "framework/delegate.h"
#include "framework/exception.h"
#include "game/gameLoop.h"
#include "platform/input.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"
#include "platform/thread.h"
#include "platform/timer.h"
#include "renderer/image.h"
#include "renderer/renderResource.h"
#include "renderer/renderer.h"
#include "rhi/rhi.h"
#include "social/socialManager.h"
#include "ui/ui.h"

#include <png.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

ZAD_CVAR_DEFINE_RANGE(cl_engineFPS, "cl_engineFPS", "60", "Frames per second the renderer runs at",
                      CVF_INT | CVF_ARCHIVE, 10.0f, 1920.0f);
ZAD_CVAR_DEFINE_RANGE(cl_engineHZ, "cl_engineHZ", "60", "Frames per second to run the game logic at",
                      CVF_INT | CVF_NETLOCKED, 10.0f, 60.0f);
ZAD_CVAR_DEFINE_RANGE(cl_maxlatetics, "cl_maxlatetics", "16", "Maximum number of late gametics to run",
                      CVF_INT | CVF_ARCHIVE, 1.0f, 60.0f);
ZAD_CVAR_DEFINE_RANGE(cl_logTics, "cl_logTics", "0",
                      "Prints the game tic count to the log every n tics (0: never), for tools that follow a run",
                      CVF_INT, 0.0f, 3600.0f);
ZAD_CVAR_DEFINE(cl_engineNoSleep, "cl_engineNoSleep", "0", "Don't sleep if the game is running too fast",
                CVF_BOOL | CVF_ARCHIVE);
ZAD_CVAR_DEFINE(cl_saveScreenshotsAsJPEG, "cl_saveScreenshotsAsJPEG", "0",
                "If enabled, screenshots will be saved out as JPEG instead of PNG", CVF_BOOL | CVF_ARCHIVE);

namespace {
// What zad::cEngine answers before the engine object is constructed and after it is gone.
constinit zadEngine sDefaultEngine;
} // namespace

namespace zad {
constinit zadEngine* cEngine = &sDefaultEngine;
} // namespace zad

const zadStr zadEmptyStr;

namespace {
zadEngineLocal sEngine;

// The links through which services below the engine reach it.
bool EngineInGameThread()
{
    return zad::cEngine->InGameThread();
}

void EngineQuit()
{
    zad::cEngine->Quit();
}

bool EngineIsCursorShown()
{
    return sEngine.m_bShowCursor;
}

void RenderingSuspend()
{
    if (zadRHI::cState) {
        zadRHI::cState->Suspend();
    }
}

void RenderingResume()
{
    if (zadRHI::cState) {
        zadRHI::cState->Resume();
    }
}

void RenderingSetWindowInactive(bool inactive)
{
    if (zadRHI::cCtx) {
        zadRHI::cCtx->SetWindowInactive(inactive);
    }
}

// Installed right after the engine object is constructed (same unit, so in this order).
[[maybe_unused]] const bool sEngineInstalled = [] {
    zad::cEngine = &sEngine;
    g_inputEngineLink.quit = &EngineQuit;
    g_inputEngineLink.isCursorShown = &EngineIsCursorShown;
    g_inputEngineLink.suspendRendering = &RenderingSuspend;
    g_inputEngineLink.resumeRendering = &RenderingResume;
    g_inputEngineLink.setWindowInactive = &RenderingSetWindowInactive;
    zadParser::SetGameThreadQuery(&EngineInGameThread);
    return true;
}();

// Opens an engine path (either separator) with the C library, for the image writers.
FILE* OpenStdioFile(const zadStr& path, const char* mode)
{
    char resolved[kPlatformMaxPath];
    if (!Platform_ResolvePath(path.c_str(), resolved, sizeof(resolved))) {
        return nullptr;
    }
    return std::fopen(resolved, mode);
}

void DeleteStdioFile(const zadStr& path)
{
    char resolved[kPlatformMaxPath];
    if (Platform_ResolvePath(path.c_str(), resolved, sizeof(resolved))) {
        std::remove(resolved);
    }
}

// Closes a picture file that written says was written whole; a picture that was not, or whose
// close failed, is deleted, so no partial picture is left behind to take the name. True when the
// file stays.
bool ClosePicture(FILE* file, const zadStr& path, bool written)
{
    const bool failed = std::ferror(file) != 0;
    if (std::fclose(file) != 0 || failed) {
        written = false;
    }
    if (!written) {
        DeleteStdioFile(path);
    }
    return written;
}

// Fills a replacement opened by the file service with what write puts into a stream (gathered in
// memory first), commits and deletes it: true when all of it took the old file's place, which
// otherwise stays whole.
bool EngineWriteThroughStream(zadFileHandle* file, const std::function<bool(FILE*)>& write)
{
    char* bytes = nullptr;
    size_t size = 0;
    FILE* memory = open_memstream(&bytes, &size);
    bool ok = memory != nullptr && write(memory);
    if (memory != nullptr) {
        ok = std::fflush(memory) == 0 && std::ferror(memory) == 0 && ok;
        ok = std::fclose(memory) == 0 && ok;
    }
    ok = ok && file->Write(bytes, uint64(size));
    std::free(bytes);
    if (!ok) {
        file->Abandon();
    }
    ok = file->Commit() && ok;
    delete file;
    return ok;
}

// The shared text buffer of zadEngine::Error.
char sErrorBuffer[4096];

// A bug title becomes a file name under the base path: it must stay a plain name there.
bool IsPlainFileName(const char* title)
{
    if (title == nullptr || title[0] == '\0') {
        return false;
    }
    if (std::strchr(title, '/') != nullptr || std::strchr(title, '\\') != nullptr) {
        return false;
    }
    // Without separators the name is its only component.
    return std::strcmp(title, "..") != 0 && std::strcmp(title, ".") != 0;
}

void Cmd_Quit()
{
    zad::cEngine->Quit();
}

void Cmd_Screenshot()
{
    zad::cEngine->Screenshot();
}

void Cmd_BugIt()
{
    if (Cmd_Argc() != 2) {
        zadPlatform::cApp->Print("bugit <title for the bug to report>\n");
        return;
    }
    zad::cEngine->BugIt(zadStr(Cmd_Argv(1)));
}

void Cmd_StatRHI()
{
    sEngine.m_bShowRHIStats = !sEngine.m_bShowRHIStats;
}
} // namespace

ZAD_CMD_DEFINE(cmd_quit, "quit", Cmd_Quit);
ZAD_CMD_DEFINE(cmd_screenshot, "screenshot", Cmd_Screenshot);
ZAD_CMD_DEFINE(cmd_bugit, "bugit", Cmd_BugIt);
ZAD_CMD_DEFINE(cmd_statrhi, "statrhi", Cmd_StatRHI);

zadEngineLocal& EngineLocal()
{
    return sEngine;
}

void zadEngine::Error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(sErrorBuffer, sizeof(sErrorBuffer), format, args);
    va_end(args);
    sErrorBuffer[sizeof(sErrorBuffer) - 1] = '\0';
    // zadException keeps at most kMaxMessageLength (1023) characters.
    throw zadException(sErrorBuffer);
}

zadEngineLocal::zadEngineLocal()
{
    zadDelegateTable& render = zadDelegateTable::GetRender();
    render.Add("OnRestart", this, &zadEngineLocal::OnRenderRestart);
    render.Add("OnPostRestart", this, &zadEngineLocal::OnRenderPostRestart);
    // The renderer's shutdown releases every device object: the cursor's reference goes too.
    render.Add("OnShutdown", this, &zadEngineLocal::OnRenderRestart);
}

zadEngineLocal::~zadEngineLocal()
{
    m_gameThread.Stop();
    m_cursorTexture.Reset();
    if (zad::cEngine == this) {
        zad::cEngine = &sDefaultEngine;
    }
}

bool zadEngineLocal::Init()
{
    zadPlatform::cTimer->Init();
    // "-setvar" pairs; prints "Cvar System Initialized".
    Cvar_Init();
    // listRuntimeClasses; prints "Runtime Object Initialized".
    zadObject::Init();
    zad::cPakFile->Init();
    zad::cGame->Init();
    zadPlatform::cInput->InitControllers();
    zad::cParallelJobManager->Init();
    zad::cAudio = zad::GetOpenALDevice();
    if (zad::cAudio != nullptr) {
        zad::cAudio->Init();
    }
    zad::cMusic->Init();
    zadPlatform::cApp->InitVideo();
    zadPlatform::cApp->Print("Initializing RHI and renderer\n");
    zadRHI::Initialize();
    Render_Init();
    zad::cConsole->Init();
    return UI_Init();
}

void zadEngineLocal::Shutdown()
{
    zad::cMoviePlayer->Stop();
    zad::cConsole->SaveHistoryBufferToFile();
    zadPlatform::cApp->ApplyDisplayModeCvar();
    zad::cParallelJobManager->Shutdown();
    zad::cMusic->Shutdown();
    if (zad::cAudio != nullptr) {
        zad::cAudio->Shutdown();
    }
    Render_Shutdown();
    zad::cPakFile->Shutdown();
    // Prints "Shutting down cvar system" and deletes the records made at run time (reading each
    // next link before the record goes); static records stay.
    Cvar_Shutdown();
    zadPlatform::cInput->ShutdownControllers();
    ZAD_PURGE(zadTaggedMemory::StaticHeap);
    ZAD_PURGE(zadTaggedMemory::ObjectHeap);
    zad::cSocial->Shutdown();
    if (zadRHI::cShaders != nullptr) {
        zadRHI::cShaders->Shutdown();
    }
    if (zadRHI::cCtx != nullptr) {
        zadRHI::cCtx->Shutdown();
    }
}

void zadEngineLocal::Quit()
{
    ZAD_ASSERT(!zad::cEngine->InGameThread());
    m_gameThread.Stop();
    zad::cGame->Stop();
    zadPlatform::cApp->Shutdown();
}

void zadEngineLocal::Screenshot()
{
    // The picture is the first frame drawn after the request, read at the end of its drawing
    // (before it is presented): it shows what the commands before the request did, and a frame's
    // back buffer is never read after it was presented (its contents are undefined then).
    RequestPicture(nullptr);
}

void zadEngineLocal::RequestPicture(const zadStr* bugPicture)
{
    std::lock_guard<std::mutex> lock(m_pictureMutex);
    if (bugPicture != nullptr) {
        m_aBugPictures.Push(*bugPicture);
    } else {
        m_bShotRequested = true;
    }
    m_bScreenshotPending.store(true, std::memory_order_release);
}

void zadEngineLocal::TakeDueScreenshot(bool recordedAfterRequest)
{
    if (!recordedAfterRequest) {
        return;
    }
    bool shot = false;
    zadArray<zadStr> bugPictures(4);
    {
        std::lock_guard<std::mutex> lock(m_pictureMutex);
        if (!m_bScreenshotPending.load(std::memory_order_acquire)) {
            return;
        }
        shot = m_bShotRequested;
        m_bShotRequested = false;
        for (uint32 i = 0; i < m_aBugPictures.Length(); ++i) {
            bugPictures.Push(m_aBugPictures[i]);
        }
        m_aBugPictures.Clear();
        m_bScreenshotPending.store(false, std::memory_order_release);
    }
    if (shot) {
        WriteScreenshot();
    }
    for (uint32 i = 0; i < bugPictures.Length(); ++i) {
        WriteBugPicture(bugPictures[i]);
    }
}

void zadEngineLocal::WriteScreenshot()
{
    const char* extension = cl_saveScreenshotsAsJPEG.GetBool() ? ".jpg" : ".png";
    zadStr path;
    bool found = false;
    for (int32 i = 0; i < 1000; ++i) {
        path = MakeBasePath(zadStr::Format("shot%03d%s", i, extension));
        if (!zadPlatform::cFile->FileExists(path.c_str())) {
            found = true;
            break;
        }
    }
    if (!found) {
        zadPlatform::cApp->Warning("zadEngineLocal::Screenshot: shot000%s to shot999%s all exist\n", extension,
                                   extension);
        return;
    }

    FILE* file = OpenStdioFile(path, "wb");
    if (file == nullptr) {
        zadPlatform::cApp->Warning("Unable to open %s\n", path.c_str());
        return;
    }

    zadImage image;
    image.CaptureScreen();
    image.SetOpaque();

    bool written = false;
    if (image.m_width <= 0 || image.m_height <= 0) {
        zadPlatform::cApp->Warning("zadEngineLocal::Screenshot: there is no window to capture\n");
    } else if (cl_saveScreenshotsAsJPEG.GetBool()) {
        written = image.WriteJPEG(file);
    } else {
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (png == nullptr) {
            std::fclose(file);
            zadPlatform::cApp->Error("Failed creating png_ptr");
        }
        // WritePNG releases the write structure.
        written = image.WritePNG(file, png);
    }
    if (!ClosePicture(file, path, written)) {
        zadPlatform::cApp->Warning("zadEngineLocal::Screenshot: unable to write %s\n", path.c_str());
        return;
    }
    zadPlatform::cApp->Print("Saved Screenshot %s\n", path.c_str());
}

void zadEngineLocal::BugIt(const zadStr& title)
{
    if (!IsPlainFileName(title.c_str())) {
        zadPlatform::cApp->Warning("zadEngineLocal::BugIt: \"%s\" is not a plain file name; nothing written\n",
                                   title.c_str());
        return;
    }

    zadStr textPath = MakeBasePath((zadStr(title) += ".txt").c_str());
    zadFileHandle* file = zadPlatform::cFile->OpenFileWrite(textPath.c_str(), false);
    if (file == nullptr) {
        zadPlatform::cApp->Warning("Unable to open %s\n", textPath.c_str());
        return;
    }
    const bool written = EngineWriteThroughStream(file, [](FILE* text) {
        zad::cGame->WriteBugReport(text);
        return true;
    });
    if (!written) {
        zadPlatform::cApp->Warning("zadEngineLocal::BugIt: could not write %s\n", textPath.c_str());
        return;
    }
    zadPlatform::cApp->Print("Wrote %s\n", textPath.c_str());

    // The picture is the next frame drawn, taken like a screenshot before it is presented.
    const zadStr imagePath = MakeBasePath((zadStr(title) += ".jpg").c_str());
    RequestPicture(&imagePath);
}

void zadEngineLocal::WriteBugPicture(const zadStr& imagePath)
{
    zadFileHandle* file = zadPlatform::cFile->OpenFileWrite(imagePath.c_str(), false);
    if (file == nullptr) {
        zadPlatform::cApp->Warning("Unable to open %s\n", imagePath.c_str());
        return;
    }
    // Always JPEG, whatever the screenshot setting says. A picture that cannot be written leaves an
    // earlier one of the same title as it was.
    zadImage image;
    image.CaptureScreen();
    const bool written = EngineWriteThroughStream(
        file, [&image](FILE* picture) { return image.m_width > 0 && image.m_height > 0 && image.WriteJPEG(picture); });
    if (!written) {
        zadPlatform::cApp->Warning("zadEngineLocal::BugIt: unable to write %s\n", imagePath.c_str());
    }
}

void zadEngineLocal::SetCursorTexture(zadRHITexture* texture, int32 hotspotX, int32 hotspotY)
{
    m_cursorTexture = texture;
    m_cursorHotspotX = hotspotX;
    m_cursorHotspotY = hotspotY;
}

void zadEngineLocal::ResetCursor()
{
    SetCursorTexture(GetDefaultCursorTexture(), 0, 0);
}

zadRHITexture* zadEngineLocal::GetDefaultCursorTexture()
{
    zadGlobalTexture* cursor = Render_GetCursorTexture();
    return cursor != nullptr ? cursor->GetTexture() : nullptr;
}

void zadEngineLocal::SaveState(zadArchive& out)
{
    zadArchive state;
    state.Create();
    state << m_elapsedMS << m_reserved0 << m_frameTime << m_ticCount << m_drawCount << m_reserved1 << m_reserved2;
    out << state;
}

bool zadEngineLocal::LoadState(zadArchive& in)
{
    int32 elapsedMS = 0;
    int32 reserved0 = 0;
    double frameTime = 0.0;
    int32 ticCount = 0;
    int32 drawCount = 0;
    int32 reserved1 = 0;
    int32 reserved2 = 0;
    // Every read checks that its block exists and is wide enough; a failure marks the archive.
    in >> elapsedMS >> reserved0 >> frameTime >> ticCount >> drawCount >> reserved1 >> reserved2;
    if (in.HasFailed()) {
        zadPlatform::cApp->Warning("zadEngineLocal::LoadState: the engine state block is damaged; nothing loaded\n");
        return false;
    }
    m_elapsedMS = elapsedMS;
    m_reserved0 = reserved0;
    m_frameTime = frameTime;
    m_ticCount = ticCount;
    m_drawCount = drawCount;
    m_reserved1 = reserved1;
    m_reserved2 = reserved2;
    return true;
}

bool zadEngineLocal::InGameThread()
{
    zadPlatformThread::localThread_s* thread = m_gameThread.m_pThread;
    return thread != nullptr && zadPlatform::cThread->IsCurrentThread(thread);
}

void zadEngineLocal::PrintRHIStats()
{
    if (!m_bShowRHIStats || zadRHI::cState == nullptr) {
        return;
    }
    const zadDict* statistics = zadRHI::cState->GetStatistics();
    if (statistics != nullptr) {
        zadArray<zadStr> keys;
        statistics->GetKeys(keys);
        for (uint32 i = 0; i < keys.Length(); ++i) {
            zadStr value;
            statistics->GetString(keys[i], value);
            Render_PrintDebugText(keys[i].c_str(), "%s", value.c_str());
        }
    }
    zadRHIVideoMemory memory{0, 0, 0};
    if (zadRHI::cCtx != nullptr) {
        zadRHI::cCtx->GetVideoMemory(memory);
    }
    Render_PrintDebugBlankLine();
    Render_PrintDebugText("Dedicated Memory", "%imb", static_cast<int32>(memory.dedicated >> 20));
    Render_PrintDebugText("Available Memory", "%imb", static_cast<int32>(memory.available >> 20));
    Render_PrintDebugBlankLine();
}

void zadEngineLocal::OnRenderRestart()
{
    // The device objects are about to be destroyed.
    m_cursorTexture.Reset();
}

void zadEngineLocal::OnRenderPostRestart()
{
    ResetCursor();
}
