// Menu screens. Every screen is a runtime class derived from zadUIMenuInstance, opened by class
// name through the menu manager (zadUIMenuManagerLocal), which builds it, keeps one reference
// to it while it is shown and remembers the classes that led to it. A screen is a toolkit window
// filled with widgets, a control map that names them, and a navigator: a sparse grid of its
// selectable rows (hot boxes) with one current cell that the menu actions move.
//
// Screens run on the engine's input dispatch (main thread) and the game tick, never at once;
// nothing locks.
#pragma once

#include "core/object.h"
#include "framework/array.h"
#include "framework/hashTable.h"
#include "framework/kstring.h"
#include "game/menu/menuManager.h"
#include "ui/toolkit/agGui.h"
#include "ui/uiLabel.h"

#include <memory>
#include <string>

class zadRHITexture;
class zadTextureRenderResource;
class zadUIControlMap;
class zadUIMenuInstance;
struct zadUIMenuControl;

// One row of a static menu table: a label key, the class to open or a function to run, and the
// row's navigator cell.
struct zadUIMenuItem {
    const char* label;
    const char* menuClass;
    int32 column;
    int32 row;
    void (*onSelect)(zadUIMenuInstance* menu);
};

// What the key-binding prompt binds: an input action (or -1) and the binding text.
struct zadUIMenuBindTarget {
    int32 action;
    const char* command;
};

// The choices of a combo or cycle box row: the cvar texts and their captions.
struct zadUIMenuOptions {
    const char** values;
    const char** labels;
    size_t count;
};

// Choices made while a screen builds (displays, modes, skins, gallery entries): the texts, and the
// pointer arrays and option record a row points at.
struct zadUIMenuGeneratedOptions {
    zadArray<zadStr> values{16};
    zadArray<zadStr> labels{16};
    zadArray<const char*> valuePtrs{16};
    zadArray<const char*> labelPtrs{16};
    zadUIMenuOptions options{nullptr, nullptr, 0};

    void Clear()
    {
        values.Clear();
        labels.Clear();
        valuePtrs.Clear();
        labelPtrs.Clear();
        options = zadUIMenuOptions{nullptr, nullptr, 0};
    }
    void Add(const zadStr& value, const zadStr& label)
    {
        values.Push(value);
        labels.Push(label);
    }
    // Points the option record at the texts (after the last Add: the arrays may move until then).
    zadUIMenuOptions* Publish()
    {
        valuePtrs.Clear();
        labelPtrs.Clear();
        for (uint32 i = 0; i < values.Length(); ++i) {
            valuePtrs.Push(values[i].c_str());
            labelPtrs.Push(labels[i].c_str());
        }
        options.values = valuePtrs.Length() > 0 ? valuePtrs.Data() : nullptr;
        options.labels = labelPtrs.Length() > 0 ? labelPtrs.Data() : nullptr;
        options.count = valuePtrs.Length();
        return &options;
    }
};

// A slider row's step and display.
struct zadUIMenuStep {
    bool percent;
    int32 intStep;
    float floatStep;
};

// The variables a slider row's widget is bound to.
struct zadUIMenuRange {
    bool isFloat;
    int32 intMin;
    int32 intMax;
    int32 intValue;
    float floatMin;
    float floatMax;
    float floatValue;
};

// Kinds of control rows.
enum zadUIMenuControlType : int32 {
    UIMC_HEADER = 0,
    UIMC_BUTTON = 1,
    UIMC_COMBO = 2,
    UIMC_CHECKBOX = 3,
    UIMC_SLIDER = 4,
    UIMC_CYCLE = 5,
    UIMC_KEYBIND = 6,
    UIMC_END = 7,
};

// One row of a settings table, turned into widgets by zadUIMenuInstance::BuildControls (which
// writes row, widget, labelWidget and description, and makes missing step and range records).
struct zadUIMenuControl {
    int32 type;
    const char* id;
    const char* label;
    const char* cvar; // the cvar edited; for a button, the console command it runs
    int32 column;
    int32 row;
    zadUIMenuOptions* options;
    zadUIMenuStep* step;
    zadUIMenuRange* range;
    zadUIMenuBindTarget* binding;
    AG_Widget* widget;
    ag_zad_label* labelWidget;
    const char* description;
    uint8 flags; // bit 0: the row makes no menu sounds
};

// A group of screens sharing one side list.
struct zadUIMenuPage {
    zadStr title;
    zadStr lastMenu;
    const zadUIMenuItem* items;
    uint32 itemCount;
};

// The font request of LabelFont (one static record, overwritten by every call).
using zadUIFontRequest = zadUILabelFont;

// Hot-box flag bits used by the navigator and the rows.
constexpr Uint kUIHotBoxHot = 0x08;
constexpr Uint kUIHotBoxEdit = 0x40;

// Whether a press of the pointer's button at (x, y), in the row's own coordinates, chooses the row:
// the first button, on the row, while the row is highlighted. Rows take presses made anywhere in
// their window (unfocused button-down), so a press beside them chooses none.
bool Menu_PressChoosesRow(const AG_Widget* row, int button, int x, int y);

// The navigator of one screen.
class zadUIMenuNavigatorPimpl {
public:
    explicit zadUIMenuNavigatorPimpl(zadUIMenuInstance* owner) : m_pOwner(owner) {}
    virtual ~zadUIMenuNavigatorPimpl();
    zadUIMenuNavigatorPimpl(const zadUIMenuNavigatorPimpl&) = delete;
    zadUIMenuNavigatorPimpl& operator=(const zadUIMenuNavigatorPimpl&) = delete;

    virtual void AddControl(AG_Widget* widget, int32 column, int32 row, zadUIMenuControl* control);
    virtual void RemoveControl(int32 column, int32 row);
    virtual void SetCursor(int32 column, int32 row);
    virtual void GetCursor(int32* column, int32* row);
    virtual void Move(int32 dx, int32 dy);
    void ClearHighlights();
    void DetachMouseHandlers();
    // The widget of a cell (the one added last there), or null.
    AG_Widget* At(int32 column, int32 row) const;
    uint32 Count() const { return m_aWidgets.Length(); }

private:
    static void OnMouseMotion(AG_Event* event);
    void Highlight(AG_Widget* widget);

    int32 m_iColumn = 0;
    int32 m_iRow = 0;
    int32 m_iMaxColumn = 0;
    int32 m_iMaxRow = 0;
    zadHashTable<zadStr, AG_Widget*> m_grid;
    zadUIMenuInstance* m_pOwner;
    zadArray<AG_Widget*> m_aWidgets;
    int64 m_qwSoundStamp = 0;
};

class zadUIMenuInstance : public zadObject {
    ZAD_DECLARE_CLASS(zadUIMenuInstance)
public:
    zadUIMenuInstance();
    ~zadUIMenuInstance() override;

    virtual void Build();
    virtual bool CanReturnTo() { return true; }
    virtual void Tick() {}
    virtual void OnClose() {}
    virtual void OnFocusControl(AG_Widget* widget, zadUIMenuControl* control) {}
    virtual bool HandleKey(int agarKey, int engineKey) { return false; }
    virtual void StoreScrollPosition() {}

    AG_Widget* AddMenuItem(AG_Widget* parent, const zadUIMenuItem* item, int align, float fontScale);
    void AddMenuItems(AG_Widget* parent, const zadUIMenuItem* items, uint32 count, int align, float fontScale);
    void AddPrompt(AG_Widget* parent, const char* action, const char* labelKey, float fontScale);
    void AddBackPrompt(AG_Widget* parent, const char* labelKey, float fontScale);
    // Turns the control table into rows of widgets in parent (one hot box per row, given to the
    // navigator), bound to their cvars, commands or key bindings.
    void BuildControls(AG_Widget* parent, zadUIMenuControl* controls, size_t count);
    void SaveCursor();
    void RestoreCursor();
    void GetCursor(int32* column, int32* row);
    void PlayConfirmSound(const zadUIMenuControl* control);
    void PlayMoveSound(const zadUIMenuControl* control);
    static zadUIFontRequest* LabelFont(float scale);
    // The window font size for the platform window's size.
    static int32 WindowFontSize();
    // LabelFont's base size (scale 1).
    static int32 LabelFontBase();

    // The screen's key handling (the window's "key-down"): HandleKey, back, the four moves.
    void HandleWindowKey(int agarKey);

    AG_Window* GetWindow() const { return m_pWindow; }
    zadUIMenuNavigatorPimpl* GetNavigator() const { return m_pNavigator; }
    zadUIControlMap* GetControlMap() const { return m_pControlMap; }
    const zadUIMenuItem* GetMenuItems() const { return m_pMenuItems; }
    const zadUIMenuItem* GetChosenItem() const { return m_pChosenItem; }

    template <typename T>
    bool InstanceOf() const
    {
        return IsInstanceOf<T>();
    }

    // The manager's reference.
    void AddRef() { ++m_iRefCount; }
    void Release();

    bool m_bBackAllowed = true;
    int32 m_iDefaultCursorColumn = 0;
    int32 m_iDefaultCursorRow = 0;

protected:
    // An engine label of the UTF-8 text in LabelFont(fontScale), justified by align.
    ag_zad_label* AddLabel(AG_Widget* parent, const char* text, float fontScale, int align);

    AG_Window* m_pWindow = nullptr;
    AG_Font* m_pMenuFont = nullptr;
    zadUIControlMap* m_pControlMap = nullptr;
    const zadUIMenuItem* m_pMenuItems = nullptr;
    zadUIMenuNavigatorPimpl* m_pNavigator = nullptr;
    zadUIMenuControl* m_pControls = nullptr;
    uint32 m_nControls = 0;
    const zadUIMenuItem* m_pChosenItem = nullptr;
    int32 m_iRefCount = 0;

private:
    static void OnWindowKeyDown(AG_Event* event);
    static void OnItemKeyDown(AG_Event* event);
    static void OnItemMouseDown(AG_Event* event);
    void ChooseItem(AG_Widget* row, const zadUIMenuItem* item);
};

class zadUIMenuManagerLocal : public zadUIMenuManager {
public:
    zadUIMenuManagerLocal() = default;
    ~zadUIMenuManagerLocal() override;

    void OpenMenu(const char* className) override;
    void Back() override;
    void OpenConfirm(const char* textKey, zadUIConfirmFunctorBase* functor, bool defaultYes) override;
    void OpenConfirmFunctions(const char* textKey, void (*onYes)(), void (*onNo)(), bool defaultYes) override;
    void OpenNotify(const char* title, const char* text, int32 buttonStyle, void (*callback)()) override;
    void OpenBindPrompt(const char* actionLabel, zadUIMenuBindTarget* target) override;
    bool IsMenuActive() override { return m_pActive != nullptr; }
    void CloseAll() override;
    zadUIMenuInstance* GetActiveMenu() override { return m_pActive; }
    int32 HistoryDepth() override { return int32(m_aHistory.Length()); }
    bool ValidateMenuBinds() override { return true; }

    // The per-tick step ("OnTick"), the shut-down ("OnShutdown") and the binding check
    // ("OnGameStart").
    void OnTick();
    // Closes every screen and waits for the pictures still loading (before the package file
    // system closes).
    void OnShutdown();
    void OnGameStart();

private:
    // Makes the new menu active in place of the old one (cursor saved, history, references).
    void Replace(zadUIMenuInstance* menu, bool historyByTable);
    zadUIMenuInstance* CreateModal(const zadRuntimeClass& cls);

    zadUIMenuInstance* m_pActive = nullptr;
    zadArray<const zadRuntimeClass*> m_aHistory{64};
};

// The confirmation, notice and key-binding screens.
class zadUIConfirmMenuInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUIConfirmMenuInstance)
public:
    ~zadUIConfirmMenuInstance() override;
    void Build() override;
    bool CanReturnTo() override { return false; }

    zadStr m_sMessage;
    zadUIConfirmFunctorBase* m_pFunctor = nullptr;
};

class zadUINotifyMenuInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUINotifyMenuInstance)
public:
    void Build() override;
    bool CanReturnTo() override { return false; }
    bool HandleKey(int agarKey, int engineKey) override;

    zadStr m_sTitle;
    zadStr m_sText;
    void (*m_pfnCallback)() = nullptr;
    int32 m_iButtonStyle = 0;
};

class zadUIBindPromptMenuInstance : public zadUIMenuInstance {
    ZAD_DECLARE_CLASS(zadUIBindPromptMenuInstance)
public:
    zadUIBindPromptMenuInstance();
    ~zadUIBindPromptMenuInstance() override;
    void Build() override;
    bool CanReturnTo() override { return false; }
    void Tick() override;
    void OnClose() override;
    // The "OnBind" handler (an engine input event).
    void OnBind(void* inputEvent);

    zadUIMenuBindTarget* m_pTarget = nullptr;
    zadStr m_sAction;
    double m_dOpenTime = 0.0;
    bool m_bArmed = true;
};

// The three page records and the shared item tables.
zadUIMenuPage& Menu_OptionsPage();
zadUIMenuPage& Menu_ExtrasPage();
zadUIMenuPage& Menu_MoreMultiplayerPage();
const zadUIMenuItem* Menu_InGameItems(uint32* count);
const zadUIMenuItem* Menu_TeamItems(uint32* count);
const zadUIMenuItem* Menu_LobbyGameTypeItems(uint32* count);
// Game-mode display keys, by game mode 0 to 6.
const char* Menu_GameModeKey(int32 mode);
// Opens the options page's last screen, or the input options while there is none.
void UI_OpenOptionsMenu();

// The caption of a key-binding row (UTF-8): the bound keys' names joined by " + ", or the
// translated "unbound", upper-cased (ASCII letters).
std::string Menu_BindCaption(const zadUIMenuBindTarget* binding);
// The point floor(v) + k * step nearest v (the upper one on a tie); floor(v) for step <= 0.
float Menu_RoundToStep(float v, float step);

// The device texture of the controller glyph of a key name (any case); the default texture's for
// a name without a glyph or a glyph that failed to load.
zadRHITexture* GetButtonGlyph(const char* keyName);
// The glyph textures in file order (a, b, x, y, view, menu, lstick, rstick, lb, rb, dpad, lt, rt).
zadTextureRenderResource* Menu_GlyphTexture(uint32 index);

// The glyph table's file for a key name (any case), null when none.
const char* Menu_GlyphFileOf(const char* keyName);

// The one manager object.
zadUIMenuManagerLocal& Menu_Manager();
// Connects the manager to "OnTick", "OnShutdown" and "OnGameStart"; later calls do nothing. (The
// UI root answers whether a menu takes the input from static initialisation on.)
void Menu_RegisterEvents();
