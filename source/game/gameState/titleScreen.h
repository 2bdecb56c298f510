// The title screen's wheel menu and the moving parts of its room.
//
// The wheel carries six discs; each wheel level gives every disc an entry. Choosing an entry
// changes the wheel to a sub-level (the discs move out, spin half a turn, take the new labels and
// move back), runs a console command, or flies the camera to a spot where a 2-D menu of the menu
// manager opens (by class name); when that menu closes, the camera flies back to the wheel.
//
// The room is drawn in 3-D through the title view: the hall, the TV, the wheel's top and bottom
// pieces, the six discs with their labels and the two monitors ("models/menuroom.mx" and the
// others loaded at Start). The springs turn and space the wheel, the camera flies between fixed
// spots, the room darkens while the camera is away from the wheel, and the pointer picks the
// nearest disc its ray crosses.
//
// All state is file-scope in titleScreen.cpp and survives leaving the state. Game thread only.
#pragma once

#include "framework/types.h"
#include "geometry/boundingBox.h"
#include "math/matrix.h"
#include "math/vector.h"

enum zadWheelItemType : int32 {
    WHEEL_SUBMENU = 0,
    WHEEL_OPENMENU = 1,
    WHEEL_EMPTY = 2,
    WHEEL_HEADING = 3,
    WHEEL_BACK = 4,
    WHEEL_COMMAND = 5,
};

struct zadTitleCameraSpot {
    zadVec3 position;
    zadVec3 lookAt;
};

struct zadWheelMenu;

struct zadWheelItem {
    const char* label; // localisation key; may be empty
    int32 type;        // zadWheelItemType
    const zadWheelMenu* submenu;     // WHEEL_SUBMENU's level
    const zadTitleCameraSpot* spot;  // WHEEL_OPENMENU's spot, or null
    const char* menuClass;           // the 2-D menu opened at the spot, or null
    const char* command;             // run on activation, or null
};

struct zadWheelMenu {
    zadWheelItem items[6];
    int32 initialSelection;
};

// One eased value: the pull goes toward the old target plus the goal.
struct zadTitleSpring {
    float damping = 0.0f;
    float stiffnessUp = 0.0f;
    float stiffnessDown = 0.0f;
    float velocity = 0.0f;
    float value = 0.0f;
    float target = 0.0f;
    float targetStep = 0.0f;
    float goal = 0.0f;

    void Update(float goalNow);
    // value, target and goal = x; velocity 0.
    void Set(float x);
    // value and target = goal; velocity 0.
    void Reset();
};

struct zadTitleCamera {
    zadVec3 position;
    zadVec3 lookAt;
    zadVec3 startPosition;
    zadVec3 startLookAt;
    const zadTitleCameraSpot* destination = nullptr;
    float targetFraction = 1.0f;
    float fraction = 1.0f;
    bool moving = false;

    void FlyTo(const zadTitleCameraSpot& spot);
    // One tic: the fraction by 1/60, the place by HermiteBlend(0.9, 0.05, fraction).
    void Update();
    void PlaceAtFlyInSpot();
    bool IsMoving() const { return moving; }
};

struct zadTitleMonitor {
    float angle = 0.0f;
    zadVec3 position;
    zadVec3 positionA;
    zadVec3 positionB;
    float angleA = 0.0f;
    float angleB = 0.0f;
    bool hidden = true;

    // One tic: slides between A and B during the end (toward a menu) or the start (back) of a flight.
    void Update(const zadTitleCamera& camera, bool menuPending);
};

// The spots and levels (for tests).
const zadTitleCameraSpot& Title_FlyInSpot();
const zadTitleCameraSpot& Title_WheelSpot();
const zadTitleCameraSpot& Title_SpotA();
const zadTitleCameraSpot& Title_SpotB();
const zadWheelMenu& Title_MainWheel();
const zadWheelMenu& Title_StartWheel();
const zadWheelMenu& Title_ExtrasWheel();
const zadWheelMenu& Title_ExitWheel();
const zadWheelMenu& Title_SkillWheel();

// Phase flags.
enum zadTitlePhase : uint32 {
    TITLE_SPINNING = 0x01,
    TITLE_LEAVING = 0x02,
    TITLE_RETURNING = 0x04,
    TITLE_READY = 0x08,
    TITLE_MENU_OPEN = 0x10,
    TITLE_STARTED = 0x20,
};

// Read-outs and handles of the module state (tests).
struct zadTitleModule {
    const zadWheelMenu* current = nullptr;
    const zadWheelMenu* pending = nullptr;
    const zadWheelMenu* history[16] = {};
    int32 historyLength = 0;
    int8 selection = -1;
    bool hovered = false;
    bool pointerActive = true;
    int32 lastPointerX = 0;
    int32 lastPointerY = 0;
    uint32 phase = 0;
    const char* pendingMenuClass = nullptr;
    float brightness = 0.0f;
    bool noticeUp = false;
    int32 layoutLanguage = -1;
    zadTitleCamera camera;
    zadTitleSpring wheelRotation;
    zadTitleSpring wheelSpacing;
    zadTitleSpring discSpin[6];
    zadTitleMonitor monitors[2];
    float labelScale[6] = {1, 1, 1, 1, 1, 1};
};
zadTitleModule& Title_GetModule();
// Forgets everything (tests): the next start is a first start.
void Title_ResetModule();
// The room's darkening factor f (1 at the wheel, down to 0.25 away from it).
float Title_RoomColour();
// A label of that width's scale c: 240 / width above 240, else 1.
float Title_LabelScale(float width);
// The room's matrices as the last Tick left them (world space; the title view draws them):
// disc i's matrix (its spin, then its place on the wheel), its label's matrix in disc space, the
// top and bottom pieces and monitor i.
const zadMatrix& Title_DiscMatrix(int32 disc);
const zadMatrix& Title_LabelMatrix(int32 disc);
const zadMatrix& Title_TopMatrix();
const zadMatrix& Title_BottomMatrix();
const zadMatrix& Title_MonitorMatrix(int32 monitor);
// The disc model's bounds (the picking box), from "models/disc_custom.mx" once it is read, else
// the model's known size.
zadBBox Title_DiscBounds();
// The disc the segment crosses first, -1 for none; fraction of the segment to the hit.
int32 Title_DiscOnSegment(const zadVec3& start, const zadVec3& end, float* fraction);
// The moves of ProcessInput (tests call them directly too).
bool Title_MoveSelection(bool up);
bool Title_Activate(int32 disc);
bool Title_GoBack();
