/*
 * Implements the toolkit's driver interface on top of the engine's renderer. Drawing operations
 * copy their arguments into closures handed to UI_RenderSide, so those closures do not rely on the
 * caller's objects still being there. Surfaces become textures through the shared texture map,
 * which hands out the ids that widgets, glyphs and cursors keep. Clip rectangles and blend modes
 * live on two stacks, and each push needs its pop so that the outer setting is put back. A frame
 * begins with BeginRendering, which sets up pixel coordinates, then draws the windows, and ends
 * with DriverEndRendering, which undoes the state.
 */
#include "ui/uiDriver.h"

#include "core/engine.h"
#include "core/taggedMemory.h"
#include "platform/platformApp.h"
#include "renderer/batchedVertices.h"
#include "renderer/image.h"
#include "renderer/renderer.h"
#include "renderer/texture.h"
#include "rhi/rhi.h"
#include "ui/ui.h"
#include "ui/uiTextureMap.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Kept as position and size, as the toolkit passes it; ApplyScissor turns it into corners.
struct ClipRect {
    int32 x, y, w, h;
};
// Holds factors already translated by BlendFactorOf, so a pop can replay them directly.
struct BlendPair {
    int32 src, dst;
};

// The driver's stacks (the UI runs on one thread at a time).
zadArray<ClipRect> sClipStack(64);
zadArray<BlendPair> sBlendStack(64);

zadArray<ClipRect>& ClipStack()
{
    return sClipStack;
}

zadArray<BlendPair>& BlendStack()
{
    return sBlendStack;
}

// The interface's blend factor of a toolkit blend function (UI_BlendFactor).
constexpr int32 kBlendFactors[6] = {0, 1, 4, 6, 7, 5};
// A function outside 0 to 5 yields factor 1, the same as function 1; function 2, for example,
// yields 4.
inline int32 BlendFactorOf(int fn)
{
    return fn >= 0 && fn < 6 ? kBlendFactors[fn] : 1;
}

// The built-in default cursor (32x32; ' ' transparent, '.' white, '+' black). Selecting it hands
// the pointer image back to the engine's own cursor, so its pixels are never shown.
const char* const kDefaultCursor[32] = {
    "                                ", "                                ", "                                ",
    "                                ", "                                ", "                                ",
    "                                ", "                                ", "                                ",
    "                                ", "        +                       ", "        ++                      ",
    "        +.+                     ", "        +..+                    ", "        +...+                   ",
    "        +....+                  ", "        +.....+                 ", "        +......+                ",
    "        +.......+               ", "        +........+              ", "        +.....++++              ",
    "        +..+..+                 ", "        +.+ +..+                ", "        ++  +..+                ",
    "        +    +..+               ", "              +..+              ", "               +..+             ",
    "               +..+             ", "                ++              ", "                                ",
    "                                ", "                                "};

struct Vertex {
    float x, y, s, t;
};

// The corners must go round the quad in order, since the two triangles share the diagonal from
// corner 0 to corner 2. The indices start at 0, so the batch has to be empty on entry.
void DrawQuad(const Vertex v[4], const uint8 rgba[4])
{
    zadBatchedVertices& batch = Render_GetImmediateBatch();
    for (int i = 0; i < 4; ++i) {
        batch.AddVertex(v[i].x, v[i].y, 0.0f, v[i].s, v[i].t, rgba);
    }
    batch.AddTriangle(0, 1, 2);
    batch.AddTriangle(0, 2, 3);
    batch.DrawTriangles();
}

// The quad (a, b)-(c, d) with coordinates (s0, t0)-(s1, t1).
void QuadVertices(Vertex v[4], float a, float b, float c, float d, float s0, float t0, float s1, float t1)
{
    v[0] = Vertex{a, b, s0, t0};
    v[1] = Vertex{c, b, s1, t0};
    v[2] = Vertex{c, d, s1, t1};
    v[3] = Vertex{a, d, s0, t1};
}

// White leaves the vertex colour as it is, so solid shapes can go through the same textured path
// as images.
void BindWhite()
{
    Render_GetWhiteTexture()->Bind();
}

// Wrapping the bytes in a struct lets a colour be passed, returned and captured by value.
struct Color4 {
    uint8 c[4];
};

// The widget's variable slots the blits use (AG_Widget::driverSlots).
constexpr int kShadeSlot = 0;
constexpr int kShadowedSlot = 1;
Color4 ToBytes(AG_Color c)
{
    return Color4{{c.r, c.g, c.b, c.a}};
}

// ---- operations -------------------------------------------------------------------------------

int Open(void* obj, const char* options)
{
    AG_Driver* drv = AGDRIVER(obj);
    drv->mouse = AG_MouseNew(drv, "RHI mouse");
    drv->kbd = AG_KeyboardNew(drv, "RHI keyboard");
    // Both devices or neither: whichever was created is destroyed and its pointer cleared, so a
    // failed open leaves nothing behind.
    if (drv->mouse == nullptr || drv->kbd == nullptr) {
        if (drv->mouse != nullptr) {
            AG_ObjectDestroy(drv->mouse);
            drv->mouse = nullptr;
        }
        if (drv->kbd != nullptr) {
            AG_ObjectDestroy(drv->kbd);
            drv->kbd = nullptr;
        }
        return -1;
    }
    // One bit per pixel: 32 columns take 4 bytes a row, 128 bytes in all.
    Uint8 data[32 * 4];
    Uint8 mask[32 * 4];
    std::memset(data, 0, sizeof(data));
    std::memset(mask, 0, sizeof(mask));
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const char c = kDefaultCursor[y][x];
            // The mask marks every visible pixel and the data plane only the black ones. The
            // leftmost pixel is the highest bit: x = 10 falls in byte 1 as 0x80 >> 2 = 0x20.
            if (c == '.' || c == '+') {
                mask[y * 4 + x / 8] |= Uint8(0x80 >> (x % 8));
            }
            if (c == '+') {
                data[y * 4 + x / 8] |= Uint8(0x80 >> (x % 8));
            }
        }
    }
    AG_Cursor* cursor = AGDRIVER_CLASS(drv)->createCursor(drv, 32, 32, data, mask, 0, 0);
    if (cursor != nullptr) {
        // Pushed before the stock cursors are set up, because SetCursor and UnsetCursor take the
        // first entry of the list for the default cursor.
        drv->pCursors->Push(cursor);
    }
    AG_InitStockCursors(drv);
    return 0;
}

void Close(void* obj)
{
    AG_Driver* drv = AGDRIVER(obj);
    AG_FreeCursors(drv);
    if (drv->mouse != nullptr) {
        AG_ObjectDestroy(drv->mouse);
        drv->mouse = nullptr;
    }
    if (drv->kbd != nullptr) {
        AG_ObjectDestroy(drv->kbd);
        drv->kbd = nullptr;
    }
}

int GetDisplaySize(Uint* w, Uint* h)
{
    *w = Uint(zadPlatform::cApp->m_width > 0 ? zadPlatform::cApp->m_width : 0);
    *h = Uint(zadPlatform::cApp->m_height > 0 ? zadPlatform::cApp->m_height : 0);
    // Negative sizes were raised to 0 above, since converting them to unsigned would give a huge
    // display.
    return 0;
}

void BeginEventProcessing(void*) {}
// Reports an empty queue and GetNextEvent delivers nothing, so the toolkit cannot fetch input
// through this driver; the class record names UI_DriverProcessEvent for handling events.
int PendingEvents(void*)
{
    return 0;
}
int GetNextEvent(void*, AG_DriverEvent*)
{
    return 0;
}

// Besides starting a frame, this restores the drawing state after a widget has used its own
// viewport and projection, as the colour picker does.
void BeginRendering(void*)
{
    UI_RenderSide([] {
        zadRHI::cShaders->BindDefaultShader();
        zadRHI::cState->EnableCull(false);
        zadRHI::cState->SetDepthMask(1);
        zadRHI::cState->EnableScissorTest(true);
        BindWhite();
        // The projection takes its size from the current viewport, so one unit equals one pixel;
        // the viewport must therefore be right before this runs.
        const zadRHIViewport* vp = zadRHI::cState->GetViewport();
        Render_SetOrtho(0.0f, 0.0f, float(vp->width), float(vp->height));
    });
}

void RenderWindow(AG_Window* win)
{
    AG_WidgetDraw(win);
}

// Gives back the state that BeginRendering changed for the interface: culling goes on again, and
// the scissor test goes off with its rectangle reset.
void DriverEndRendering(void*)
{
    UI_RenderSide([] {
        if (zadRHI::cCtx->IsATI()) {
            zadRHI::cState->Flush();
        }
        zadRHI::cState->SetViewportToWindow();
        zadRHI::cState->UnbindAllTextures();
        zadRHI::cState->ResetScissorRect();
        zadRHI::cState->EnableCull(true);
        zadRHI::cState->EnableScissorTest(false);
        zadRHI::cState->SetCullFace(2);
    });
}

void DrawRectFilled(void*, AG_Rect r, AG_Color c)
{
    const Color4 rgba = ToBytes(c);
    UI_RenderSide([r, rgba] {
        BindWhite();
        Vertex v[4];
        QuadVertices(v, float(r.x), float(r.y), float(r.x + r.w - 1), float(r.y + r.h - 1), 0, 0, 0, 0);
        DrawQuad(v, rgba.c);
    });
}

void UploadTexture(void*, Uint* id, AG_Surface* su, AG_TexCoord* tc)
{
    UI_GetTextureMap().Upload(id, su, tc);
}

// Leaves the texture untouched and reports success.
int UpdateTexture(void*, Uint, AG_Surface*, AG_TexCoord*)
{
    return 0;
}

void DeleteTexture(void*, Uint id)
{
    UI_GetTextureMap().Remove(id);
}

int SetRefreshRate(void*, int)
{
    return 0;
}

void ApplyScissor(const ClipRect& r)
{
    // The renderer wants two corners: x = 10 with width 50 becomes 10 and 60.
    UI_RenderSide([r] { Render_SetScissorRect(r.x, r.y, r.x + r.w, r.y + r.h); });
}

// The new rectangle replaces the one in force and is not intersected with it, so the caller has to
// pass the area it finally wants.
void PushClipRect(void*, AG_Rect r)
{
    const ClipRect rect{r.x, r.y, r.w, r.h};
    ClipStack().Push(rect);
    ApplyScissor(rect);
}

// Returns to the enclosing rectangle, or to no clipping once the stack is empty. A pop on an empty
// stack is tolerated.
void PopClipRect(void*)
{
    if (ClipStack().Length() > 0) {
        ClipStack().Pop();
    }
    if (ClipStack().Length() > 0) {
        ApplyScissor(ClipStack().Last());
    } else {
        UI_RenderSide([] { zadRHI::cState->ResetScissorRect(); });
    }
}

void PushBlendingMode(void*, int fnSrc, int fnDst)
{
    const BlendPair pair{BlendFactorOf(fnSrc), BlendFactorOf(fnDst)};
    UI_RenderSide([pair] {
        zadRHI::cState->EnableBlend(true);
        zadRHI::cState->SetBlendFunc(pair.src, pair.dst, 0, 0);
    });
    // The translated pair is remembered so that popping a nested mode can set this one again.
    BlendStack().Push(pair);
}

// Blending is turned off only when the last mode is gone; until then the enclosing pair is applied
// again.
void PopBlendingMode(void*)
{
    if (BlendStack().Length() > 0) {
        BlendStack().Pop();
    }
    if (BlendStack().Length() > 0) {
        const BlendPair pair = BlendStack().Last();
        UI_RenderSide([pair] {
            zadRHI::cState->EnableBlend(true);
            zadRHI::cState->SetBlendFunc(pair.src, pair.dst, 0, 0);
        });
    } else {
        UI_RenderSide([] { zadRHI::cState->EnableBlend(false); });
    }
}

AG_Cursor* CreateCursor(void*, Uint w, Uint h, const Uint8* data, const Uint8* mask, int xHot, int yHot)
{
    // Sizes from 1 to 256 are accepted, which also bounds the allocations below: at most 65536
    // bytes per plane and four times that for the pixels.
    if (w == 0 || h == 0 || w > 256 || h > 256) {
        return nullptr;
    }
    const size_t bytes = size_t(w) * size_t(h);
    AG_Cursor* cursor = static_cast<AG_Cursor*>(AG_Malloc(sizeof(AG_Cursor)));
    std::memset(cursor, 0, sizeof(*cursor));
    cursor->data = static_cast<Uint8*>(AG_Malloc(bytes));
    cursor->mask = static_cast<Uint8*>(AG_Malloc(bytes));
    // The bit planes hold w / 8 bytes a row.
    const size_t planeBytes = size_t(w / 8) * size_t(h);
    // The buffers have one byte per pixel but receive only the packed bits: for 32 x 32 that is
    // 128 of 1024 bytes, and the rest must read as zero.
    std::memset(cursor->data, 0, bytes);
    std::memset(cursor->mask, 0, bytes);
    std::memcpy(cursor->data, data, planeBytes);
    std::memcpy(cursor->mask, mask, planeBytes);
    cursor->w = w;
    cursor->h = h;
    cursor->xHot = xHot;
    cursor->yHot = yHot;

    Uint32* key = static_cast<Uint32*>(ZAD_MALLOC(sizeof(Uint32), zadTaggedMemory::StaticHeap));
    *key = 0;
    uint8* pixels = static_cast<uint8*>(ZAD_MALLOC(bytes * 4, zadTaggedMemory::StaticHeap));
    std::memset(pixels, 0, bytes * 4);
    for (Uint y = 0; y < h; ++y) {
        for (Uint xb = 0; xb < w / 8; ++xb) {
            const Uint8 d = data[y * (w / 8) + xb];
            const Uint8 m = mask[y * (w / 8) + xb];
            for (int bit = 0; bit < 8; ++bit) {
                // Four bytes per pixel: with w = 32, y = 1, xb = 1 and bit = 2 the pixel number is
                // 32 + 8 + 2 = 42, at offset 168.
                uint8* px = pixels + (size_t(y) * w + xb * 8 + Uint(bit)) * 4;
                if ((m & (0x80 >> bit)) == 0) {
                    continue; // transparent
                }
                // A visible pixel is black where its data bit is set and white where it is clear.
                // Pixels outside the mask keep the zeros from the memset and so have alpha 0.
                const uint8 v = (d & (0x80 >> bit)) != 0 ? 0 : 255;
                px[0] = v;
                px[1] = v;
                px[2] = v;
                px[3] = 255;
            }
        }
    }
    const zadImage image(pixels, int32(w), int32(h));
    // Named after the upload counter value AddTexture takes below (never reused), not after the
    // pixels' address: that is free again on the next line, and the texture manager would hand a
    // later cursor whose pixels land there the texture of this one.
    zadUITextureMap& map = UI_GetTextureMap();
    zadTextureRenderResource* texture = zadRender::cTextureManager->CreateTextureFromImage(
        image, zadStr(zadStr::Format("_agarCursor_%u", map.PeekCounter())), 1, 1);
    ZAD_FREE(pixels);
    // Nothing has been entered in the texture map yet, so freeing the four allocations undoes
    // everything.
    if (texture == nullptr) {
        ZAD_FREE(key);
        AG_Free(cursor->mask);
        AG_Free(cursor->data);
        AG_Free(cursor);
        return nullptr;
    }
    // The cursor's key comes from the upload counter, so it never collides with another cursor
    // or with an uploaded surface.
    *key = map.AddTexture(texture);
    // The cursor owns this heap-allocated key; FreeCursor uses it to find the map entry and then
    // frees it.
    cursor->p = key;
    return cursor;
}

void FreeCursor(void* obj, AG_Cursor* cursor)
{
    AG_Driver* drv = AGDRIVER(obj);
    // A cursor in use is retired first, so that the engine goes back to its own pointer before the
    // texture leaves the map.
    if (drv->activeCursor == cursor) {
        drv->activeCursor = nullptr;
        zad::cEngine->ResetCursor();
    }
    if (cursor->p != nullptr) {
        // The key is read here, so it may be freed only after the entry has been removed.
        UI_GetTextureMap().Remove(*static_cast<Uint32*>(cursor->p));
        ZAD_FREE(cursor->p);
    }
    AG_Free(cursor->data);
    AG_Free(cursor->mask);
    AG_Free(cursor);
}

int SetCursor(void* obj, AG_Cursor* cursor)
{
    AG_Driver* drv = AGDRIVER(obj);
    if (drv->activeCursor == cursor) {
        return 0;
    }
    // The first cursor in the list stands for the engine's own pointer, so no texture is looked up
    // for it.
    if (drv->pCursors->Length() > 0 && cursor == drv->pCursors->First()) {
        zad::cEngine->ResetCursor();
    } else if (cursor->p != nullptr) {
        zadTextureRenderResource* texture = UI_GetTextureMap().Find(*static_cast<Uint32*>(cursor->p));
        if (texture != nullptr && texture->m_pTexture.RefType() != nullptr) {
            zad::cEngine->SetCursorTexture(texture->m_pTexture.RefType(), cursor->xHot, cursor->yHot);
        }
    }
    drv->activeCursor = cursor;
    return 0;
}

void UnsetCursor(void* obj)
{
    AG_Driver* drv = AGDRIVER(obj);
    // Does nothing if the default is already active, which spares the engine a needless reset.
    if (drv->pCursors->Length() > 0 && drv->activeCursor != drv->pCursors->First()) {
        drv->activeCursor = drv->pCursors->First();
        zad::cEngine->ResetCursor();
    }
}

int GetCursorVisibility(void*)
{
    return UI_GetCursorVisible() ? 1 : 0;
}

void SetCursorVisibility(void*, int flag)
{
    UI_SetCursorVisible(flag != 0);
}

// Draws the texture's quad (a, b)-(c, d) with the coordinates; holds a reference until it ran.
void TexturedQuad(zadTextureRenderResource* texture, float a, float b, float c, float d, const AG_TexCoord& tc,
                  Color4 color)
{
    const zadTextureRef ref(texture);
    UI_RenderSide([ref, a, b, c, d, tc, color] {
        ref->Bind();
        Vertex v[4];
        QuadVertices(v, a, b, c, d, tc.x, tc.y, tc.w, tc.h);
        DrawQuad(v, color.c);
    });
}

void BlitSurface(void* drv, AG_Widget*, AG_Surface* su, int x, int y)
{
    Uint id = 0;
    AG_TexCoord tc;
    // Leaves before the blend mode is pushed, so a failed upload cannot unbalance the stack.
    if (!UI_GetTextureMap().Upload(&id, su, &tc)) {
        return;
    }
    PushBlendingMode(drv, AG_ALPHA_SRC, AG_ALPHA_ONE_MINUS_SRC);
    TexturedQuad(UI_GetTextureMap().Find(id), float(x), float(y), float(x + su->w), float(y + su->h), tc,
                 Color4{{255, 255, 255, 255}});
    // The texture was uploaded for this one blit. Its map entry can go at once because the closure
    // holds its own reference until it has drawn.
    UI_GetTextureMap().Remove(id);
    PopBlendingMode(drv);
}

void BlitSurfaceFrom(void* drv, AG_Widget* wid, AG_Widget* widSrc, int s, AG_Rect* r, int x, int y)
{
    if (s < 0 || Uint(s) >= widSrc->nSurfaces || widSrc->surfaces[s] == nullptr) {
        return;
    }
    AG_TexCoord tc = widSrc->texcoords[s];
    if (r != nullptr) {
        tc = AG_TexCoord{float(r->x) / float(AG_PowOf2i(r->x)), float(r->y) / float(AG_PowOf2i(r->y)),
                         float(r->w) / float(AG_PowOf2i(r->w)), float(r->h) / float(AG_PowOf2i(r->h))};
    }
    // The entry keeps the size of the surface uploaded under the slot's id, so the surface itself
    // is not read.
    const zadUITextureMap::Entry* entry = UI_GetTextureMap().FindEntry(widSrc->textures[s]);
    if (entry == nullptr || entry->texture.Get() == nullptr) {
        return;
    }
    zadTextureRenderResource* texture = entry->texture.Get();
    PushBlendingMode(drv, AG_ALPHA_SRC, AG_ALPHA_ONE_MINUS_SRC);
    // Shade and shadow are read from the widget being drawn to, not from the one that owns the
    // surface. The slots on the widget are passed along with the names to the variable lookup.
    const Uint32 shade =
        Uint32(AG_VariableInt(AG_GetVariableSlot(wid, "zadRHISurfaceShade", &wid->driverSlots[kShadeSlot])));
    const bool shadowed =
        AG_VariableInt(AG_GetVariableSlot(wid, "zadRHISurfaceShadowed", &wid->driverSlots[kShadowedSlot])) != 0;
    // The shade is packed with red in the lowest byte: 0xFF204080 gives red 0x80, green 0x40, blue
    // 0x20 and alpha 0xFF. Zero means no shade and draws the image in its own colours.
    const Color4 color = shade != 0 ? Color4{{uint8(shade), uint8(shade >> 8), uint8(shade >> 16), uint8(shade >> 24)}}
                                    : Color4{{255, 255, 255, 255}};
    const float x0 = float(x);
    const float y0 = float(y);
    const float x1 = float(x + entry->width);
    const float y1 = float(y + entry->height);
    UI_RenderSide([ref = zadTextureRef(texture), x0, y0, x1, y1, tc, color, shadowed] {
        ref->Bind();
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        int base = 0;
        // The shadow is the same quad in black, 2 pixels right and down. It goes into the batch
        // first so that the image covers it, and the image's vertices then start at index 4.
        if (shadowed) {
            const uint8 black[4] = {0, 0, 0, 255};
            Vertex v[4];
            QuadVertices(v, x0 + 2, y0 + 2, x1 + 2, y1 + 2, tc.x, tc.y, tc.w, tc.h);
            for (int i = 0; i < 4; ++i) {
                batch.AddVertex(v[i].x, v[i].y, 0.0f, v[i].s, v[i].t, black);
            }
            batch.AddTriangle(0, 1, 2);
            batch.AddTriangle(0, 2, 3);
            base = 4;
        }
        Vertex v[4];
        QuadVertices(v, x0, y0, x1, y1, tc.x, tc.y, tc.w, tc.h);
        for (int i = 0; i < 4; ++i) {
            batch.AddVertex(v[i].x, v[i].y, 0.0f, v[i].s, v[i].t, color.c);
        }
        batch.AddTriangle(base + 0, base + 1, base + 2);
        batch.AddTriangle(base + 0, base + 2, base + 3);
        batch.DrawTriangles();
    });
    PopBlendingMode(drv);
}

void BlitSurfaceGL(void* drv, AG_Widget*, AG_Surface* su, float w, float h)
{
    Uint id = 0;
    AG_TexCoord tc;
    if (!UI_GetTextureMap().Upload(&id, su, &tc)) {
        return;
    }
    PushBlendingMode(drv, AG_ALPHA_SRC, AG_ALPHA_ONE_MINUS_SRC);
    // The quad is centred on the origin, so its place comes from the transform in force: 64 x 32
    // reaches from (32, 16) to (-32, -16).
    TexturedQuad(UI_GetTextureMap().Find(id), w / 2, h / 2, -w / 2, -h / 2, tc, Color4{{255, 255, 255, 255}});
    UI_GetTextureMap().Remove(id);
    PopBlendingMode(drv);
}

// The texture of a widget's surface slot, or null (no such slot, not uploaded, released).
zadTextureRenderResource* WidgetTexture(const AG_Widget* wid, int s)
{
    if (s < 0 || Uint(s) >= wid->nSurfaces) {
        return nullptr;
    }
    return UI_GetTextureMap().Find(wid->textures[s]);
}

void BlitSurfaceFromGL(void* drv, AG_Widget* wid, int s, float w, float h)
{
    // The lookup also covers slots out of range, and an absent texture ends the blit before any
    // blend mode is pushed.
    zadTextureRenderResource* texture = WidgetTexture(wid, s);
    if (texture == nullptr) {
        return;
    }
    PushBlendingMode(drv, AG_ALPHA_SRC, AG_ALPHA_ONE_MINUS_SRC);
    TexturedQuad(texture, w / 2, h / 2, -w / 2, -h / 2, wid->texcoords[s], Color4{{255, 255, 255, 255}});
    PopBlendingMode(drv);
}

void BlitSurfaceFlippedGL(void* drv, AG_Widget* wid, int s, float w, float h)
{
    zadTextureRenderResource* texture = WidgetTexture(wid, s);
    if (texture == nullptr) {
        return;
    }
    PushBlendingMode(drv, AG_ALPHA_SRC, AG_ALPHA_ONE_MINUS_SRC);
    const AG_TexCoord tc = wid->texcoords[s];
    const zadTextureRef ref(texture);
    UI_RenderSide([ref, w, h, tc] {
        ref->Bind();
        // The horizontal texture coordinates are swapped: the left edge samples tc.w and the right
        // edge tc.x, which mirrors the image. Unlike the two blits above, the quad starts at the
        // origin instead of being centred on it.
        Vertex v[4] = {{0, 0, tc.w, tc.y}, {w, 0, tc.x, tc.y}, {w, h, tc.x, tc.h}, {0, h, tc.w, tc.h}};
        DrawQuad(v, Color4{{255, 255, 255, 255}}.c);
    });
    PopBlendingMode(drv);
}

// Brings textures back into memory as surfaces so that RestoreSurfaces can upload them again
// later. Slots that already have a surface need no copy.
void BackupSurfaces(void*, AG_Widget* wid)
{
    for (Uint i = 0; i < wid->nSurfaces; ++i) {
        if (wid->textures[i] == 0 || wid->surfaces[i] != nullptr) {
            continue;
        }
        zadTextureRenderResource* texture = UI_GetTextureMap().Find(wid->textures[i]);
        if (texture == nullptr) {
            continue;
        }
        texture->Bind();
        AG_Surface* su = AG_SurfaceNew(agSurfaceFmt, texture->m_width, texture->m_height, AG_SURFACE_GLTEXTURE);
        if (su == nullptr) {
            // A texture that cannot be backed up is dropped with a warning; the program goes on.
            zadPlatform::cApp->Warning("Backup texture: %s\n", AG_GetError());
            UI_GetTextureMap().Remove(wid->textures[i]);
            continue;
        }
        zadRHITexture* device = texture->m_pTexture.RefType();
        if (device != nullptr && device->Get2DTexture() != nullptr) {
            // The texture's storage is width x height RGBA, the surface's layout.
            void* pixels = su->pixels;
            device->ReadPixels(&pixels);
        }
        wid->surfaces[i] = su;
        // Removed only after the pixels have been read, since the map entry may be what keeps the
        // texture alive.
        UI_GetTextureMap().Remove(wid->textures[i]);
    }
    // Every id is cleared, including those of slots skipped above, so no slot refers to an earlier
    // upload.
    for (Uint i = 0; i < wid->nSurfaces; ++i) {
        wid->textures[i] = 0;
    }
}

// Counterpart of BackupSurfaces: each slot with a surface is uploaded and gets its id and texture
// coordinates written back, while an empty slot gets id 0.
void RestoreSurfaces(void*, AG_Widget* wid)
{
    for (Uint i = 0; i < wid->nSurfaces; ++i) {
        if (wid->surfaces[i] == nullptr) {
            wid->textures[i] = 0;
            continue;
        }
        UI_GetTextureMap().Upload(&wid->textures[i], wid->surfaces[i], &wid->texcoords[i]);
    }
}

// Always reports failure and leaves the output pointer unwritten.
int RenderToSurface(void*, AG_Widget*, AG_Surface**)
{
    return -1;
}

void PutPixel(void*, int x, int y, AG_Color c)
{
    const Color4 rgba = ToBytes(c);
    UI_RenderSide([x, y, rgba] {
        BindWhite();
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        // A pixel is drawn as a line of 0.001 in each direction, because a line whose ends
        // coincide may produce no fragment at all.
        batch.AddLine(float(x), float(y), 0.0f, float(x) + 0.001f, float(y) + 0.001f, 0.0f, rgba.c);
        batch.DrawLines();
    });
}

void PutPixel32(void* drv, int x, int y, Uint32 px)
{
    Uint8 r;
    Uint8 g;
    Uint8 b;
    Uint8 a;
    // The packed value is decoded with the driver's video format; the decoded alpha is dropped and
    // the pixel drawn opaque.
    AG_GetPixelRGBA(px, AGDRIVER(drv)->videoFmt, &r, &g, &b, &a);
    PutPixel(drv, x, y, AG_Color{r, g, b, 255});
}

void PutPixelRGB(void* drv, int x, int y, Uint8 r, Uint8 g, Uint8 b)
{
    PutPixel(drv, x, y, AG_Color{r, g, b, 255});
}

// Unlike the two functions above, this passes the colour's alpha on, as the blend factors may need
// it.
void BlendPixel(void* drv, int x, int y, AG_Color c, int fnSrc, int fnDst)
{
    PushBlendingMode(drv, fnSrc, fnDst);
    PutPixel(drv, x, y, c);
    PopBlendingMode(drv);
}

void DrawLine(void*, int x1, int y1, int x2, int y2, AG_Color c)
{
    const Color4 rgba = ToBytes(c);
    UI_RenderSide([x1, y1, x2, y2, rgba] {
        BindWhite();
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        batch.AddLine(float(x1), float(y1), 0.0f, float(x2), float(y2), 0.0f, rgba.c);
        batch.DrawLines();
    });
}

void DrawLineH(void* drv, int x1, int x2, int y, AG_Color c)
{
    DrawLine(drv, x1, y, x2, y, c);
}

void DrawLineV(void* drv, int x, int y1, int y2, AG_Color c)
{
    DrawLine(drv, x, y1, x, y2, c);
}

void DrawLineBlended(void* drv, int x1, int y1, int x2, int y2, AG_Color c, int fnSrc, int fnDst)
{
    // An opaque colour skips the push and pop and is drawn with whatever mode is in force.
    if (c.a < 255) {
        PushBlendingMode(drv, fnSrc, fnDst);
        DrawLine(drv, x1, y1, x2, y2, c);
        PopBlendingMode(drv);
    } else {
        DrawLine(drv, x1, y1, x2, y2, c);
    }
}

// Callers pass corners in either winding: the up and left arrows run counter-clockwise on the
// screen, the down and right ones clockwise. That works because BeginRendering turns culling off.
void Triangle(float ax, float ay, float bx, float by, float cx, float cy, AG_Color c)
{
    const Color4 rgba = ToBytes(c);
    UI_RenderSide([ax, ay, bx, by, cx, cy, rgba] {
        BindWhite();
        zadBatchedVertices& batch = Render_GetImmediateBatch();
        batch.AddVertex(ax, ay, 0.0f, 0.0f, 0.0f, rgba.c);
        batch.AddVertex(bx, by, 0.0f, 0.0f, 0.0f, rgba.c);
        batch.AddVertex(cx, cy, 0.0f, 0.0f, 0.0f, rgba.c);
        batch.AddTriangle(0, 1, 2);
        batch.DrawTriangles();
    });
}

// (x0, y0) is the centre and h the full height. For (50, 50) and h = 10 the tip is (50, 45) and
// the base runs from (45, 55) to (55, 55). Like the other arrows, it uses only the first colour.
void DrawArrowUp(void*, int x0, int y0, int h, AG_Color c[2])
{
    const int k = h / 2;
    Triangle(float(x0), float(y0 - k), float(x0 - k), float(y0 + k), float(x0 + k), float(y0 + k), c[0]);
}

void DrawArrowDown(void*, int x0, int y0, int h, AG_Color c[2])
{
    const int k = h / 2;
    Triangle(float(x0 - k), float(y0 - k), float(x0 + k), float(y0 - k), float(x0), float(y0 + k), c[0]);
}

void DrawArrowLeft(void*, int x0, int y0, int h, AG_Color c[2])
{
    const int k = h / 2;
    Triangle(float(x0 - k), float(y0), float(x0 + k), float(y0 + k), float(x0 + k), float(y0 - k), c[0]);
}

void DrawArrowRight(void*, int x0, int y0, int h, AG_Color c[2])
{
    const int k = h / 2;
    Triangle(float(x0 + k), float(y0), float(x0 - k), float(y0 + k), float(x0 - k), float(y0 - k), c[0]);
}

// Draws a plain rectangle in the first colour; the two unnamed integers and the other colours have
// no effect.
void DrawBoxRounded(void* drv, AG_Rect r, int, int, AG_Color c[3])
{
    DrawRectFilled(drv, r, c[0]);
}

void DrawCircle(void* drv, int x, int y, int radius, AG_Color c)
{
    // The outline as radius segments (at least 8).
    const int n = radius > 8 ? radius : 8;
    const AG_Color opaque{c.r, c.g, c.b, 255};
    int px = x + radius;
    int py = y;
    for (int i = 1; i <= n; ++i) {
        // Radius 10 gives 10 segments of 36 degrees, the first from (x + 10, y) to (x + 8, y + 5)
        // because the casts drop fractions. The last step is a full turn and closes the outline.
        const double angle = 6.283185307179586 * double(i) / double(n);
        const int nx = x + int(double(radius) * std::cos(angle));
        const int ny = y + int(double(radius) * std::sin(angle));
        DrawLine(drv, px, py, nx, ny, opaque);
        px = nx;
        py = ny;
    }
}

void DrawCircleFilled(void* drv, int x, int y, int radius, AG_Color c)
{
    // Fills the bounding square around the centre pixel: radius 3 gives a side of 7.
    DrawRectFilled(drv, AG_Rect{x - radius, y - radius, 2 * radius + 1, 2 * radius + 1}, c);
}

void DrawRectBlended(void* drv, AG_Rect r, AG_Color c, int fnSrc, int fnDst)
{
    if (c.a < 255) {
        PushBlendingMode(drv, fnSrc, fnDst);
        DrawRectFilled(drv, r, c);
        PopBlendingMode(drv);
    } else {
        DrawRectFilled(drv, r, c);
    }
}

void UpdateGlyph(void* drv, AG_Glyph* gl)
{
    UploadTexture(drv, &gl->texture, gl->su, &gl->texcoords);
}

// No blend mode is pushed here, so glyphs are drawn with the one the caller has set. The surface
// must still exist because it supplies the size.
void DrawGlyph(void*, const AG_Glyph* gl, int x, int y)
{
    zadTextureRenderResource* texture = UI_GetTextureMap().Find(gl->texture);
    if (texture == nullptr || gl->su == nullptr) {
        return;
    }
    TexturedQuad(texture, float(x), float(y), float(x + gl->su->w), float(y + gl->su->h), gl->texcoords,
                 Color4{{255, 255, 255, 255}});
}

void DeleteList(void*, Uint) {}

// Reports success without opening anything; the display size is read from the application object
// instead.
int OpenVideo(void*, Uint, Uint, int, Uint)
{
    return 0;
}

int OpenVideoContext(void*, void*, Uint)
{
    return 0;
}

void DriverClassInit(void*) {}

} // namespace

int32 UI_BlendFactor(int fn)
{
    return BlendFactorOf(fn);
}

// Number of clip rectangles still pushed; 0 once each push has had its pop.
uint32 UI_DriverClipDepth()
{
    return ClipStack().Length();
}

uint32 UI_DriverBlendDepth()
{
    return BlendStack().Length();
}

// The entries are positional, so their order must match the toolkit's driver class exactly; a
// function moved to a neighbouring slot with the same signature would compile unnoticed. A null
// marks an operation without an implementation. DrawRectFilled fills three slots and
// DrawBoxRounded two, so a change to either affects several toolkit operations.
AG_DriverSwClass agDriverZadRHI = {
    {AG_ClassRecord("AG_Driver:AG_DriverSw:AG_DriverZadRHI", sizeof(AG_DriverSw), DriverClassInit, nullptr),
     "zadRHI",
     AG_VECTOR,
     AG_WM_SINGLE,
     AG_DRIVER_OPENGL | AG_DRIVER_TEXTURES,
     Open,
     Close,
     GetDisplaySize,
     BeginEventProcessing,
     PendingEvents,
     GetNextEvent,
     UI_DriverProcessEvent,
     nullptr,
     nullptr,
     nullptr,
     BeginRendering,
     RenderWindow,
     DriverEndRendering,
     DrawRectFilled,
     nullptr,
     UploadTexture,
     UpdateTexture,
     DeleteTexture,
     SetRefreshRate,
     PushClipRect,
     PopClipRect,
     PushBlendingMode,
     PopBlendingMode,
     CreateCursor,
     FreeCursor,
     SetCursor,
     UnsetCursor,
     GetCursorVisibility,
     SetCursorVisibility,
     BlitSurface,
     BlitSurfaceFrom,
     BlitSurfaceGL,
     BlitSurfaceFromGL,
     BlitSurfaceFlippedGL,
     BackupSurfaces,
     RestoreSurfaces,
     RenderToSurface,
     PutPixel,
     PutPixel32,
     PutPixelRGB,
     BlendPixel,
     DrawLine,
     DrawLineH,
     DrawLineV,
     DrawLineBlended,
     DrawArrowUp,
     DrawArrowDown,
     DrawArrowLeft,
     DrawArrowRight,
     DrawBoxRounded,
     DrawBoxRounded,
     DrawCircle,
     DrawCircleFilled,
     DrawRectFilled,
     DrawRectBlended,
     DrawRectFilled,
     UpdateGlyph,
     DrawGlyph,
     DeleteList},
    0,
    OpenVideo,
    OpenVideoContext,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr};
