// The game instance's on-screen messages, its errors and its bug-report line.
#include "core/console.h"
#include "core/engine.h"
#include "framework/kstring.h"
#include "game/game.h"
#include "game/gameState/gameState.h"
#include "platform/platformApp.h"
#include "renderer/renderCommandList.h"
#include "renderer/renderer.h"
#include "rhi/rhi.h"
#include "script/scriptManager.h"

#include <cstring>

namespace {
const uint8 kYellow[4] = {255, 255, 0, 255};
const uint8 kRed[4] = {255, 0, 0, 255};
// Lifetimes are counted in calls of AgeMessages, which lowers only the top message.
constexpr int16 kMessageTics = 200;
constexpr int16 kErrorTics = 600;
constexpr float kMessageX = 32.0f;
constexpr float kMessageLineHeight = 16.0f;

// One message as the overlay draws it: newlines already blanks.
struct zadDrawnMessage {
    uint8 rgba[4];
    char text[zadGameMessage::kTextSize];
};

// Formats into a 1024-byte buffer; a longer result is cut to 1023 characters.
void FormatMessage(char (&out)[zadGameMessage::kTextSize], const char* format, va_list args)
{
    // The buffer size is passed as sizeof(out), which works because out is a reference to an array
    // and not a pointer. The terminator is then written by hand, so the text ends inside the
    // buffer however the formatter treats a cut.
    zadStr::VSNPrintf(out, sizeof(out), format, args);
    out[zadGameMessage::kTextSize - 1] = '\0';
}

// Returns 0 when there is no render state or no viewport; DrawOverlays then finds room for no
// message.
int32 ViewportHeight()
{
    if (zadRHI::cState == nullptr) {
        return 0;
    }
    const zadRHIViewport* viewport = zadRHI::cState->GetViewport();
    return viewport != nullptr ? viewport->height : 0;
}

// Draws count messages, list[0] the newest at the top (render side).
void DrawMessageList(const zadDrawnMessage* list, uint32 count)
{
    if (count == 0 || zadRHI::cState == nullptr) {
        return;
    }
    const zadRHIViewport* viewport = zadRHI::cState->GetViewport();
    if (viewport == nullptr) {
        return;
    }
    Render_SetOrtho(0.0f, 0.0f, float(viewport->width), float(viewport->height));
    zadFont* font = zad::cConsole != nullptr ? zad::cConsole->m_font : nullptr;
    if (font == nullptr) {
        return;
    }
    float y = kMessageLineHeight;
    // The first baseline is 16 and each message goes 16 lower, so list[2] is drawn at y 48.
    for (uint32 i = 0; i < count; ++i, y += kMessageLineHeight) {
        font->DrawString(list[i].text, kMessageX, y, 1.0f, false, list[i].rgba, list[i].rgba);
    }
}

void RunOverlays(const zadDrawnMessage* list, uint32 count)
{
    if (zadRHI::cShaders != nullptr) {
        zadRHI::cShaders->BindDefaultShader();
    }
    zad::cScriptManager->PrintGCStatistics();
    DrawMessageList(list, count);
}
} // namespace

// Takes the next stack entry and formats straight into it, so the returned pointer refers to the
// stack's own storage. The caller keeps ownership of args and must call va_end itself.
zadGameMessage* zadGameInstance::PushMessage(const uint8 rgba[4], int16 tics, const char* format, va_list args)
{
    zadGameMessage* message = m_messages.Push();
    FormatMessage(message->text, format, args);
    std::memcpy(message->rgba, rgba, 4);
    message->tics = tics;
    return message;
}

void zadGameInstance::Warning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    zadGameMessage* message = PushMessage(kYellow, kMessageTics, format, args);
    va_end(args);
    // The text is printed as it is, never used as a format again.
    zadPlatform::cApp->Warning("%s", message->text);
}

void zadGameInstance::PrintColored(const uint8 rgba[4], const char* format, ...)
{
    va_list args;
    va_start(args, format);
    zadGameMessage* message = PushMessage(rgba, kMessageTics, format, args);
    va_end(args);
    zadPlatform::cApp->Warning("%s", message->text);
}

// Does not return normally: it ends by throwing zadException with the formatted text. The text is
// formatted into a local buffer first, since it is needed before a message is pushed and again for
// the exception.
void zadGameInstance::Error(const char* format, ...)
{
    char text[zadGameMessage::kTextSize];
    va_list args;
    va_start(args, format);
    FormatMessage(text, format, args);
    va_end(args);

    if (m_gameState == GS_NONE || m_gameState == GS_TITLE) {
        zad::cEngine->Error("%s", text);
    }
    // The halt flag and the red message are set before the throw, because nothing after it in this
    // method would run.
    m_bHalted = true;
    zadPlatform::cApp->PrintColor(kRed, "%s", text);
    zadGameMessage* message = m_messages.Push();
    std::memcpy(message->text, text, sizeof(text));
    std::memcpy(message->rgba, kRed, 4);
    message->tics = kErrorTics;
    throw zadException(text);
}

// Only the newest message ages; those below keep their remaining tics until they reach the top.
// Two messages of 200 tics pushed together therefore need 400 calls to clear, the newer one going
// first.
void zadGameInstance::AgeMessages()
{
    const uint32 count = m_messages.CurrentLength();
    if (count == 0) {
        return;
    }
    zadGameMessage& top = m_messages[count - 1];
    --top.tics;
    if (top.tics <= 0) {
        m_messages.Pop();
    }
}

void zadGameInstance::DrawOverlays()
{
    // Only the messages that fit on the screen are drawn; they are copied now, so the render side
    // never reads the stack that the game thread goes on changing.
    const uint32 stacked = m_messages.CurrentLength();
    const int32 height = ViewportHeight();
    // Whole lines only: a height of 600 gives 600 / 16 = 37 messages, the last at y 592.
    const uint32 fit = height > 0 ? uint32(height / int32(kMessageLineHeight)) : 0;
    const uint32 count = stacked < fit ? stacked : fit;

    zadRenderCommandList& commands = Render_GetCommandList();
    // Decides where the copies live. While recording, the drawing runs later, so they go into
    // frame data that outlasts this call; otherwise the local array holds them, and the function
    // given to Record must run before this method returns.
    const bool queued = commands.IsRecording();
    zadDrawnMessage* list = nullptr;
    zadArray<zadDrawnMessage> local;
    if (count > 0) {
        if (queued) {
            list = static_cast<zadDrawnMessage*>(commands.AllocateFromFrameData(sizeof(zadDrawnMessage) * count));
        } else {
            local.Resize(count);
            list = local.Data();
        }
        for (uint32 i = 0; i < count; ++i) {
            // The top of the stack is its last entry, so the copy runs backwards: with 5 stacked
            // messages, list[0] comes from entry 4 and list[1] from entry 3.
            const zadGameMessage& message = m_messages[stacked - 1 - i];
            std::memcpy(list[i].rgba, message.rgba, 4);
            std::memcpy(list[i].text, message.text, sizeof(message.text));
            list[i].text[zadGameMessage::kTextSize - 1] = '\0';
            for (char* c = list[i].text; *c != '\0'; ++c) {
                if (*c == '\n') {
                    *c = ' ';
                }
            }
        }
    }
    // The lambda captures the pointer and the count by value, not the messages. It is recorded
    // even with no messages, because RunOverlays also prints the script statistics.
    commands.Record([list, count] { RunOverlays(list, count); });
}

void zadGameInstance::WriteBugReport(FILE* file)
{
    if (file == nullptr) {
        return;
    }
    // The remainder keeps the index inside the player array whatever id the first client slot
    // holds.
    const zadPuppet* ship = m_players[m_clientPlayerID[0] % MAX_PLAYERS].m_pActor.Get();
    if (ship == nullptr) {
        std::fputs("Error: player has no body!\n", file);
        return;
    }
    // Writes the ship's place as a console command line: position, group, then yaw, pitch and
    // roll.
    std::fprintf(file, "bugitgo %f %f %f %u %f %f %f\n", double(ship->m_origin.x), double(ship->m_origin.y),
                 double(ship->m_origin.z), ship->m_group, double(ship->m_yaw), double(ship->m_pitch),
                 double(ship->m_roll));
}
