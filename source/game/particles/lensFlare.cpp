/*
 * Reads lens flare definitions from text files in the packages and draws them for particles as a
 * row of additive quads running from the particle's screen position through the viewport centre.
 * Loading fills the manager's table by file name, at game start and again when an unknown name is
 * asked for. Drawing only looks names up there, tests visibility, works out the quads in frame
 * memory and records a command that is executed later. Consecutive flares with one texture can
 * share that command through the caller's run, whose chain grows after the command was recorded.
 */
#include "game/particles/lensFlare.h"

#include "core/lexer.h"
#include "core/parser.h"
#include "core/zpf.h"
#include "framework/delegate.h"
#include "framework/exception.h"
#include "game/corvathCollision.h"
#include "game/model/worldPass.h"
#include "game/particles/particle.h"
#include "game/particles/particleRender.h"
#include "math/matrix.h"
#include "math/scalarMath.h"
#include "platform/platformApp.h"
#include "renderer/batchedVertices.h"
#include "renderer/renderResource.h"
#include "renderer/sprite.h"

#include <cmath>
#include <cstring>

namespace {

zadGlobalRenderResource<zadShader> sLensFlareShader("progs/lensFlare");

// Consumes one token and reports the position when it is missing or of another type. It returns
// nothing, so callers depend on LensFlare_Read having switched the parser to throwing: the error
// then leaves all the nested readers at once.
void LensFlareExpect(zadLexer& lexer, int32 type, const char* text)
{
    if (!lexer.ReadToken() || lexer.GetTokenType() != type) {
        int32 line = 0, column = 0;
        int64 position = 0;
        lexer.GetPosition(line, column, position);
        lexer.GetParser()->Error("Expected %s, but found: %s (%i : %i)", text, lexer.GetToken(), line, column);
    }
}

// Reads one braced block. Keys may come in any order, and one that is absent leaves the element's
// value as it was constructed. Unknown identifiers and stray tokens are passed over, and input
// that ends before the closing brace ends the element without an error.
void LensFlareReadElement(zadCorvathLensFlareElement& e, zadLexer& lexer)
{
    LensFlareExpect(lexer, zadLexer::kTokenLeftBrace, "{");
    while (lexer.ReadToken()) {
        if (lexer.GetTokenType() == zadLexer::kTokenRightBrace) {
            return;
        }
        if (lexer.GetTokenType() != zadLexer::kTokenIdentifier) {
            continue;
        }
        const char* key = lexer.GetToken();
        if (std::strcmp(key, "scale") == 0) {
            e.scale = lexer.GetFloat();
        } else if (std::strcmp(key, "offset") == 0) {
            e.offset = lexer.GetFloat();
        } else if (std::strcmp(key, "spriteindex") == 0) {
            e.spriteindex = lexer.GetNumber();
        } else if (std::strcmp(key, "color") == 0) {
            for (int32 i = 0; i < 3; ++i) {
                // Only the low eight bits are kept, so 300 is stored as 44 rather than clamped to
                // 255.
                e.colour[i] = uint8(uint32(lexer.GetNumber()) & 0xFFu);
            }
            // The file gives three components. DrawParticleFlare uses just those and computes its
            // own alpha for each quad.
            e.colour[3] = 255;
        }
    }
}

} // namespace

// Fills the flare from the whole token stream and returns false with the message in error when the
// parser throws. What was read before the error stays in the flare, so a failed read can leave it
// partly filled.
bool LensFlare_Read(zadCorvathLensFlare& flare, zadLexer* lexer, zadStr& error)
{
    zadParser* parser = lexer->GetParser();
    parser->SetThrowErrors(true);
    bool ok = true;
    try {
        while (lexer->ReadToken()) {
            if (lexer->GetTokenType() != zadLexer::kTokenIdentifier) {
                continue;
            }
            if (std::strcmp(lexer->GetToken(), "numlensflares") == 0) {
                int32 count = lexer->GetNumber();
                if (count < 0) {
                    zadPlatform::cApp->Warning("%s: numlensflares %d is negative; no elements\n",
                                               lexer->GetFileName(), count);
                    count = 0;
                } else if (count > kLensFlareMaxElements) {
                    zadPlatform::cApp->Warning("%s: numlensflares %d is more than %d; only %d are read\n",
                                               lexer->GetFileName(), count, kLensFlareMaxElements,
                                               kLensFlareMaxElements);
                    count = kLensFlareMaxElements;
                }
                // The elements are created up front and then filled in place, so a second
                // numlensflares in one file replaces the first list. The count has to agree with
                // the blocks: with a count of 3 and two blocks, the third read meets the outer
                // closing brace and fails.
                flare.elements.Clear();
                for (int32 i = 0; i < count; ++i) {
                    flare.elements.Push(zadCorvathLensFlareElement());
                }
                LensFlareExpect(*lexer, zadLexer::kTokenLeftBrace, "{");
                for (uint32 i = 0; i < flare.elements.Length(); ++i) {
                    LensFlareReadElement(flare.elements[i], *lexer);
                }
                LensFlareExpect(*lexer, zadLexer::kTokenRightBrace, "}");
            } else if (std::strcmp(lexer->GetToken(), "sprite") == 0) {
                lexer->GetString();
                flare.sheet = Sprite_LoadSheet(lexer->GetStringValue());
            }
        }
    } catch (const zadException& e) {
        error = e.GetMessage();
        ok = false;
    }
    // Reached after success and after a caught error alike, so the parser does not stay in
    // throwing mode for its next user.
    parser->SetThrowErrors(false);
    return ok;
}

// ---- manager ----

zadCorvathLensFlareManager::~zadCorvathLensFlareManager()
{
    // The table owns its flares, so pointers handed out by Find are valid only while the manager
    // lives.
    for (auto& node : m_flares) {
        delete node.value;
    }
}

zadCorvathLensFlareManager& LensFlareManager()
{
    static zadCorvathLensFlareManager manager;
    return manager;
}

namespace {
struct zadLensFlareGameStart {
    void OnGameStart() { LensFlareManager().LoadLensFlares(); }
};
// The delegate table is given this object's address, so it has static storage rather than living
// inside the registering function.
zadLensFlareGameStart sLensFlareGameStart;
bool sLensFlaresRegistered = false;
} // namespace

void LensFlares_RegisterForGameStart()
{
    // Repeated calls must not add the delegate twice.
    if (sLensFlaresRegistered) {
        return;
    }
    sLensFlaresRegistered = true;
    zadDelegateTable::GetGlobal().Add("OnGameStart", &sLensFlareGameStart, &zadLensFlareGameStart::OnGameStart);
}

// Can be called repeatedly: names already in the table are skipped, so existing flares keep both
// their contents and their addresses. Without a pack file the name list stays empty and nothing
// happens.
void zadCorvathLensFlareManager::LoadLensFlares()
{
    zadArray<zadStr> names(16);
    if (zad::cPakFile != nullptr) {
        zad::cPakFile->GetMatchingFiles(names, "lensflares/", 1);
    }
    for (uint32 i = 0; i < names.Length(); ++i) {
        const zadStr& name = names[i];
        if (std::strstr(name.c_str(), ".zlf") == nullptr || m_flares.Find(name) != nullptr) {
            continue;
        }
        zadCorvathLensFlare* flare = new zadCorvathLensFlare();
        // Entered before the file is opened. A file that cannot be opened or parsed therefore
        // keeps an entry, is not tried again by later calls, and draws nothing if it has no
        // elements.
        m_flares.Add(name, flare);
        zadScopedParser parser;
        if (parser.Get() == nullptr) {
            continue;
        }
        zadStr diagnostics;
        zadLexer* lexer = nullptr;
        try {
            lexer = parser->OpenPreprocessed(name.c_str(), nullptr, &diagnostics);
        } catch (const zadException& e) {
            zadPlatform::cApp->Warning("zadCorvathLensFlareManager::LoadLensFlares: %s\n", e.GetMessage());
            continue;
        }
        // A null lexer is a failure without an exception; whatever text the preprocessor left is
        // the only explanation available.
        if (lexer == nullptr) {
            if (!diagnostics.IsEmpty()) {
                zadPlatform::cApp->Warning("%s", diagnostics.c_str());
            }
            continue;
        }
        zadStr error;
        if (!LensFlare_Read(*flare, lexer, error)) {
            zadPlatform::cApp->Warning("zadCorvathLensFlareManager::LoadLensFlares: %s: %s\n", name.c_str(),
                                       error.c_str());
        }
    }
}

zadCorvathLensFlare* zadCorvathLensFlareManager::Find(const zadStr& name) const
{
    auto* node = m_flares.Find(name);
    return node != nullptr ? node->value : nullptr;
}

zadCorvathLensFlare* zadCorvathLensFlareManager::FindLensFlare(const zadStr& name)
{
    // A flare read once stays as it was read, so only a name not yet read lists the packages
    // again (a package mounted since may bring it).
    if (zadCorvathLensFlare* flare = Find(name)) {
        return flare;
    }
    LoadLensFlares();
    return Find(name);
}

namespace {

struct zadLensFlareDraw {
    // The quad's centre and half its side, in viewport pixels.
    float x, y, half;
    uint8 rgba[4];
    float s0, s1, t0, t1;
};

// One flare's elements in a run's chain.
struct zadLensFlareLink {
    const zadLensFlareDraw* draws;
    int32 count;
    zadLensFlareLink* next;
};

} // namespace

// The elements of a run's command: the flares' links in the order they were recorded.
struct zadLensFlareRunDraws {
    zadLensFlareLink first;
    // Points at first while the run has one flare, so this struct must stay at its address and not
    // be copied.
    zadLensFlareLink* last;
};

// Records one particle's flare, or nothing if any test fails. With a null run each flare gets its
// own command; otherwise run carries the last command's chain from call to call.
void zadCorvathLensFlareManager::DrawParticleFlare(zadCorvathLocalSubView& subView, zadParticle* particle,
                                                   zadLensFlareRun* run)
{
    // 1.
    if (particle == nullptr || particle->IsRemoved() || particle->m_pInfo == nullptr ||
        !particle->m_pInfo->bLensFlares || particle->m_pInfo->lensflare.IsEmpty() ||
        !SubView_IsGroupVisible(subView.m_visibleGroups, particle->m_group)) {
        return;
    }
    // Find, not FindLensFlare: drawing never reads files, and a flare not loaded yet is simply not
    // shown.
    const zadCorvathLensFlare* flare = Find(particle->m_pInfo->lensflare);
    if (flare == nullptr) {
        return;
    }
    const zadRenderView& view = subView.m_view;
    // 2. Inside five of the six planes (not the far one), by distances in world units.
    const zadVec3 p = particle->m_originInterp.m_pRefValue != nullptr ? particle->m_originInterp.GetCurrent()
                                                                      : particle->m_origin;
    float nearest = 1e30f;
    for (int32 i = 0; i < FRUSTUM_PLANES; ++i) {
        if (i == FRUSTUM_FAR) {
            continue;
        }
        const zadPlane& plane = view.m_planes[i];
        // Dividing by the normal's length turns the plane value into world units, which the fade
        // below needs; a zero normal is left undivided.
        const float length = plane.Normal().Unit();
        const float d = length > 0.0f ? plane.Distance(p) / length : plane.Distance(p);
        if (d < 0.0f) {
            return;
        }
        nearest = std::fmin(nearest, d);
    }
    // 3. Hidden behind the level.
    zadCorvathTraceResult trace;
    if (zadCorvathCollision::TraceLine(trace, view.m_origin, p, subView.m_iStartGroup, nullptr,
                                       zadCorvathCollision::kTraceWorldOnly, nullptr)) {
        return;
    }
    // 4-5.
    float intensity = std::fmin(1.0f, nearest / 256.0f);
    if (!(intensity > 0.0f)) {
        intensity = 0.0f;
    }
    const float distance = zadMath::Sqrt(p.DistanceSq(view.m_origin));
    // Fades out between 1280 and 2560 units: at 1920 the factor is 0.5. Beyond 2560 it turns
    // negative, which the next test rejects.
    if (distance >= 1280.0f) {
        intensity *= 1.0f - (distance - 1280.0f) / 1280.0f;
    }
    if (intensity <= 0.0f || flare->elements.Length() == 0) {
        return;
    }
    // 6-7.
    float projected[3];
    view.ProjectPoint(projected, p);
    float x = projected[0];
    float y = projected[1];
    const float width = view.m_viewportWidth;
    const float height = view.m_viewportHeight;
    float dx = width / 2.0f - x;
    float dy = height / 2.0f - y;
    // The step between elements is 0.4 of the distance to the centre, applied to a direction whose
    // larger component is made 1. In a 1280 by 720 viewport, a flare at (240, 360) has dx 400 and
    // q 160, so elements sit at x 240, 400, 560, 720 and so on. On a diagonal both components are
    // 1, making the step longer by the square root of two. A flare exactly at the centre has q 0,
    // and all its elements stack there.
    const float q = 0.4f * std::sqrt(dx * dx + dy * dy);
    if (std::fabs(dx) <= std::fabs(dy)) {
        dx = std::fabs(dy) > 0.0f ? dx / std::fabs(dy) : 0.0f;
        dy = dy > 0.0f ? 1.0f : -1.0f;
    } else {
        dy = std::fabs(dx) > 0.0f ? dy / std::fabs(dx) : 0.0f;
        dx = dx > 0.0f ? 1.0f : -1.0f;
    }
    const float stepX = dx * q;
    const float stepY = dy * q;
    // 8-9. The elements' quads, then one command that draws them in one call (they share the
    // sheet's texture, and add to what is behind them, so their order does not matter).
    const sprite_s* sheet = flare->sheet;
    const uint32 elements = flare->elements.Length();
    // Room is checked for the quads plus both a new chain and a link, because which of the two is
    // needed is not known yet.
    if (!ParticleRender_HasFrameData(sizeof(zadLensFlareDraw) * uint64(elements) + sizeof(zadLensFlareRunDraws) +
                                     sizeof(zadLensFlareLink) + 1024)) {
        return;
    }
    zadLensFlareDraw* draws = static_cast<zadLensFlareDraw*>(
        Render_GetCommandList().AllocateFromFrameData(sizeof(zadLensFlareDraw) * size_t(elements)));
    if (draws == nullptr) {
        return;
    }
    int32 count = 0;
    for (uint32 i = 0; i < elements; ++i) {
        const zadCorvathLensFlareElement& e = flare->elements[i];
        const float nx = x / width * 2.0f - 1.0f;
        const float ny = y / height * 2.0f - 1.0f;
        // Each element dims by its own position, not the particle's: 1 at the centre, 0.125 at the
        // middle of an edge, 0 in a corner. With intensity 0.5, the middle of an edge gives 15.9,
        // truncated to alpha 15. The clamp covers elements that land outside the viewport.
        const float f = zadMath::Pow(1.0f - (nx * nx + ny * ny) * 0.5f, 3.0f);
        const float a = std::trunc(f * 255.0f * intensity);
        const uint8 alpha = uint8(a <= 0.0f ? 0.0f : a >= 255.0f ? 255.0f : a);
        // A sprite index outside the sheet drops the quad but not its step, so later elements keep
        // their places and count may end below elements.
        if (sheet != nullptr && e.spriteindex >= 0 && uint32(e.spriteindex) < sheet->m_sprites.Length()) {
            const spriteInfo_s& sprite = sheet->m_sprites[uint32(e.spriteindex)];
            draws[count++] =
                zadLensFlareDraw{x,         y,         2.0f * e.scale, {e.colour[0], e.colour[1], e.colour[2], alpha},
                                 sprite.s0, sprite.s1, sprite.t0,      sprite.t1};
        }
        x += stepX;
        y += stepY;
    }
    zadTextureRef texture = sheet != nullptr ? sheet->m_texture : zadTextureRef();
    // In the run's open command when nothing was recorded after it and the texture is the same
    // (the flares add to what is behind them, so drawing them in one call keeps their order and
    // their picture).
    if (run != nullptr && run->draws != nullptr && run->list == &subView.m_lateCommands &&
        run->listCount == subView.m_lateCommands.Count() && run->texture == texture.Get()) {
        zadLensFlareLink* link =
            static_cast<zadLensFlareLink*>(Render_GetCommandList().AllocateFromFrameData(sizeof(zadLensFlareLink)));
        // If no link could be allocated, control falls through and tries to record a separate
        // command.
        if (link != nullptr) {
            *link = zadLensFlareLink{draws, count, nullptr};
            // The recorded command holds a pointer to this chain, so a link appended now is drawn
            // when that command runs.
            run->draws->last->next = link;
            run->draws->last = link;
            return;
        }
    }
    zadLensFlareRunDraws* chain =
        static_cast<zadLensFlareRunDraws*>(Render_GetCommandList().AllocateFromFrameData(sizeof(zadLensFlareRunDraws)));
    if (chain == nullptr) {
        return;
    }
    chain->first = zadLensFlareLink{draws, count, nullptr};
    // Frame memory is raw and no constructor runs, so last must be set here before any later flare
    // appends through it.
    chain->last = &chain->first;
    zadMatrix ortho;
    ortho.Ortho(0.0f, width, height, 0.0f, -1.0f, 1.0f);
    const zadTextureRenderResource* runTexture = texture.Get();
    // Runs after this function has returned, hence the captures by value; chain is copied as a
    // pointer so that later links are seen.
    SubView_AddCommand(subView.m_lateCommands, [ortho, chain, texture]() {
        if (!sLensFlareShader.IsUsable()) {
            return;
        }
        sLensFlareShader.m_pShader->Bind();
        sLensFlareShader.m_pShader->SetUniformMatrix4("uTransform", &ortho.m[0][0], false);
        zadRHIState& state = *zadRHI::cState;
        state.SetDepthMask(0);
        state.EnableDepthTest(true);
        state.EnableBlend(true);
        // Source alpha scales the colour that is added to the picture, which is how the fades take
        // effect.
        state.SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE, RBF_ZERO, RBF_ZERO);
        state.EnableCull(false);
        state.SetCullFace(RCULL_BACK);
        int32 count = 0;
        for (const zadLensFlareLink* link = &chain->first; link != nullptr; link = link->next) {
            count += link->count;
        }
        if (count > 0) {
            state.SetActiveTextureUnit(0);
            zadTextureRenderResource* bound = texture.Get() != nullptr ? texture.Get() : Render_GetDefaultTexture();
            if (bound != nullptr) {
                bound->Bind();
            }
            // Whole flares only: one that does not fit in the frame's room is left out.
            zadBatchedVertices& batch = Render_GetImmediateBatch();
            int32 added = 0;
            for (const zadLensFlareLink* link = &chain->first; link != nullptr; link = link->next) {
                // Each quad needs four vertices and six indices. A flare that is skipped does not
                // stop the loop, so a smaller one after it may still fit.
                if (link->count == 0 || !batch.Fits(uint32(4 * link->count), uint32(6 * link->count))) {
                    continue;
                }
                for (int32 i = 0; i < link->count; ++i) {
                    const zadLensFlareDraw& draw = link->draws[i];
                    const float h = draw.half;
                    batch.AddVertex(draw.x - h, draw.y - h, 0.0f, draw.s0, draw.t0, draw.rgba);
                    batch.AddVertex(draw.x + h, draw.y - h, 0.0f, draw.s1, draw.t0, draw.rgba);
                    batch.AddVertex(draw.x - h, draw.y + h, 0.0f, draw.s0, draw.t1, draw.rgba);
                    batch.AddVertex(draw.x + h, draw.y + h, 0.0f, draw.s1, draw.t1, draw.rgba);
                    // Indices use added, which runs across all flares, and not i, which restarts
                    // for each: the third quad uses vertices 8, 9, 10 and 10, 9, 11.
                    batch.AddTriangle(4 * added + 0, 4 * added + 1, 4 * added + 2);
                    batch.AddTriangle(4 * added + 2, 4 * added + 1, 4 * added + 3);
                    ++added;
                }
            }
            if (added > 0) {
                batch.DrawTriangles();
            }
        }
        // 10.
        state.SetDepthMask(1);
        // Depth writes and ordinary alpha blending are set again even when no quad was drawn,
        // because both were changed above.
        state.SetBlendFunc(RBF_SRC_ALPHA, RBF_ONE_MINUS_SRC_ALPHA, RBF_ZERO, RBF_ZERO);
    });
    if (run != nullptr) {
        run->list = &subView.m_lateCommands;
        // Taken after the command was added, so the next flare can join only while this command is
        // still the last in the list.
        run->listCount = subView.m_lateCommands.Count();
        run->texture = runTexture;
        run->draws = chain;
    }
}
