// The automap: a three-dimensional map of the level's rooms that the single player opens with
// the console command "automap" (bound to a key). It shows the rooms the ship has been in
// (orange), the unvisited rooms seen directly from them or from the current room (blue), the
// room the ship is in (green) and an arrow for the ship, seen by a camera that orbits a centre
// point; the mouse and the right stick turn it, forward and backward zoom, the strafe and
// up/down actions pan. The level's map name stands above it.
//
// While it is open the play loop ticks it instead of the world, draws it instead of the HUD and
// offers it the input events it leaves (IsOpen). It is available in a level of the single-player
// mode with exactly one local ship; the command and every operation but SetOpen do nothing
// otherwise. The ship is the first local player's; its death closes the map.
//
// Drawing: the game thread picks the rooms and records them (their geometry, box, flags) into the
// list of the current frame block, then records five render commands: the rooms pass (each
// room's triangles in its colour, added up, into two off-screen attachments: colour and a face
// value), the resolve (edges, where the face value changes, drawn lighter than the fills) and
// FXAA from the resolved picture onto the window, both only over the window rectangle the drawn
// rooms can reach (the rest is the black background); the arrow ("models/automap_arrow.mx", or a cone while it is missing);
// the end of the frame (the block's list emptied); the title. Map units are a quarter of world
// units. With no room to draw, only the title is drawn.
#pragma once

#include "core/interpolants.h"
#include "framework/array.h"
#include "game/level/corvathLevel.h"
#include "geometry/boundingBox.h"
#include "math/angle.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "renderer/renderResource.h"

struct zadInputEvent;
struct zadRenderView;
class zadCorvathMXRenderResource;
class zadFont;
class zadPlayer;
class zadPuppet;

class zadCorvathAutomap {
public:
    constexpr zadCorvathAutomap() = default;
    virtual ~zadCorvathAutomap() = default;
    zadCorvathAutomap(const zadCorvathAutomap&) = delete;
    zadCorvathAutomap& operator=(const zadCorvathAutomap&) = delete;

    // True when the automap took the event.
    virtual bool ProcessInput(const zadInputEvent& event) = 0;
    virtual void Draw() = 0;
    virtual void Tick() = 0;
    virtual void SetOpen(bool open) = 0;
    // Whether the map is shown (the play loop's test).
    virtual bool IsOpen() = 0;
};

// One room to draw in a frame.
struct zadCorvathAutomapRoom {
    zadRenderResourceRef<zadCorvathLevelRenderResource> geometry;
    int32 group = 0;
    zadBBox box; // the group's box x 0.25
    bool visited = false;
    bool current = false;
};

class zadCorvathAutomapLocal final : public zadCorvathAutomap {
public:
    static constexpr float kStartZoom = 1024.0f;
    static constexpr float kStartExtent = 8192.0f;

    zadCorvathAutomapLocal();
    ~zadCorvathAutomapLocal() override;

    bool ProcessInput(const zadInputEvent& event) override;
    void Draw() override;
    void Tick() override;
    // Stores the flag; opening moves the centre to the first local player's ship.
    void SetOpen(bool open) override;
    bool IsOpen() override { return m_bOpen; }

    // A level of the single-player mode with exactly one local ship.
    static bool IsAvailable();
    // The ship of the first active local player that has one, and its player; null when none.
    static zadPuppet* FirstLocalShip(zadPlayer** owner = nullptr);
    // "automap": toggles while the ship is alive, only closes while it is dead.
    void Command();
    // "OnGameInit": the arrow model made and initialised; "OnShutdown": released.
    void LoadArrowModel();
    void ReleaseArrowModel();

    // The rooms the map shows this frame: every group when reveal is set, else the visited ones
    // and those directly visible from a visited or the current group. Appends them to rooms and
    // returns the box of their boxes (inverted when none).
    static zadBBox ChooseRooms(const zadCorvathLevel& level, int32 currentGroup, bool reveal,
                               zadArray<zadCorvathAutomapRoom>& rooms);
    // The camera's view direction from yaw and pitch.
    static zadVec3 Direction(float yaw, float pitch);
    // The rectangle of a width x height target (x and y from its lower left corner, width,
    // height) that holds what the rooms pass, the resolve and FXAA can change for rooms within the
    // box (map units) seen by the view: the box's projection widened by three pixels and clipped
    // to the target, or the whole target when a corner of the box lies at or behind the near
    // plane. False, with an empty rectangle, for an empty (inverted) box or one projecting
    // outside the target.
    static bool ScreenArea(const zadRenderView& view, const zadBBox& box, int32 width, int32 height, int32 area[4]);
    // The resolve and FXAA run in full only within kEdgeMargin pixels of an edge where the rooms
    // pass's picture can jump (the resolve lights the texels next to such an edge, FXAA those next
    // to these; the rest is room for rounding); over the rest of the rooms' rectangle the fill and
    // a copy give the same pixels.
    static constexpr float kEdgeMargin = 3.0f;
    // They run over whole tiles of kEdgeTile pixels square, row 0 at the top of the target (the
    // blocks the software rasteriser shades at once).
    static constexpr int32 kEdgeTile = 4;
    // An edge of the picture: a segment in pixels of the target, y down from its top row.
    struct Edge {
        float x0, y0, x1, y1;
    };
    // The edges of a frame: the segments found (m_count of m_edges, whose storage is kept from
    // frame to frame), or the whole target when a corner projected to no finite point.
    struct EdgeList {
        zadArray<Edge> m_edges{256};
        uint32 m_count = 0;
        bool m_bWhole = false;
        void Reset()
        {
            m_count = 0;
            m_bWhole = false;
        }
        // Adds the part of the segment within kEdgeMargin of a width x height target, if any.
        void Add(float x0, float y0, float x1, float y1, int32 width, int32 height);
    };
    // Adds the edges of the triangle a, b, c (map units) seen through clip on a width x height
    // target, once it is clipped to the near and far planes as the rasteriser clips it (the cut
    // makes edges of its own).
    static void AddTriangleEdges(const zadMatrix& clip, const zadVec3& a, const zadVec3& b, const zadVec3& c,
                                 int32 width, int32 height, EdgeList& edges);
    // Adds the edges of a room drawn as the rooms pass draws it: the triangles (index triples into
    // corners, map units) with back faces culled. A triangle crossing the near or far plane adds
    // its clipped edges (AddTriangleEdges); of the others, a front face adds the edges where the
    // picture can jump: every edge but one it shares (the same two corners, run the other way)
    // with another front face wholly in view, since both sides then interpolate the same corners'
    // colour and face value. Indices past the corners are skipped.
    static void AddRoomEdges(const zadMatrix& clip, const zadVec3* corners, uint32 cornerCount, const uint16* indices,
                             uint32 indexCount, int32 width, int32 height, EdgeList& edges);
    // Fills the view from the interpolated camera for a map of that radius and a viewport size.
    void BuildView(zadRenderView& view, float radius, int32 width, int32 height) const;

    // The list of a frame block (0 or 1).
    zadArray<zadCorvathAutomapRoom>& Rooms(int32 block) { return m_rooms[block & 1]; }

    bool m_bOpen = false;
    float m_fZoom = kStartZoom;
    float m_fExtent = kStartExtent;
    zadAngle m_drawnYaw;
    zadAngle m_drawnPitch;
    zadAngle m_yaw;
    zadAngle m_pitch;
    zadVec3 m_centre{0.0f, 0.0f, 0.0f};
    float m_fTurnSign = 1.0f;
    float m_fStickYaw = 0.0f;
    float m_fStickPitch = 0.0f;
    float m_fStickZoom = 0.0f;
    zadFont* m_pFont = nullptr;
    bool m_bFontTried = false;
    zadInterpolant<zadVec3> m_centreInterp;
    zadInterpolant<float> m_zoomInterp;
    zadInterpolant<zadAngle> m_yawInterp;
    zadInterpolant<zadAngle> m_pitchInterp;
    zadRenderResourceRef<zadCorvathMXRenderResource> m_arrow;

private:
    // Links the interpolants to the manager (once, at the first opening).
    void LinkInterpolants();

    zadArray<zadCorvathAutomapRoom> m_rooms[2];
    bool m_bInterpolantsLinked = false;
};

// The automap object behind zadGame::cAutomap.
zadCorvathAutomapLocal& Automap_GetLocal();

// The passes of the rooms command, in order.
enum zadCorvathAutomapPass : int32 { kAutomapPassRooms, kAutomapPassResolve, kAutomapPassFXAA };
// A function the rooms command calls on the device thread after each pass (a benchmark's timing
// marks); null, the default, calls nothing.
void Automap_SetPassMark(void (*mark)(int32 pass));
// The number of edges the last frame drawn with a pass mark set ran the full resolve and FXAA
// along (-1: the whole rooms' rectangle).
int32 Automap_EdgeCount();
// The runs of edge tiles (along the rows) of that frame (-1: the whole rooms' rectangle).
int32 Automap_EdgeTileRuns();
// True runs the full resolve and FXAA over the whole rooms' rectangle (the picture the edge bands
// must match); false, the default, only along the edges.
void Automap_SetFullPasses(bool full);

namespace zadGame {
extern zadCorvathAutomap* cAutomap;
} // namespace zadGame
