// The option categories: input, key bindings, gameplay, graphics, audio and video (tables of
// control rows on the frame of zadUIOptionMenuInstance).
#include "core/actions.h"
#include "core/cvar.h"
#include "framework/assert.h"
#include "game/game.h"
#include "game/menu/uiMenuOptionScreens.h"
#include "platform/platformApp.h"
#include "rhi/rhi.h"
#include "ui/uiLabel.h"
#include "ui/uiScrollBox.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <strings.h>
#include <utility>

// Builds the option categories from static tables of control rows, most of which name the cvar
// they edit. Each screen's CreateControls hands its table to BuildCategoryControls together with
// the constant of its side entry. The video screen first regenerates its display, mode and frame
// rate lists and brings two menu cvars in line with the v_ cvars. The change handlers at the end
// carry a choice the other way, from those menu cvars back to the v_ cvars, and applying it
// restarts the application. A reset of the key bindings checks the text of the defaults before it
// clears anything.
float zadUIOptionInputMenuInstance::s_scrollPosition = 0.0f;
float zadUIOptionBindingMenuInstance::s_scrollPosition = 0.0f;
float zadUIOptionGameplayMenuInstance::s_scrollPosition = 0.0f;
float zadUIOptionGraphicsMenuInstance::s_scrollPosition = 0.0f;
float zadUIOptionAudioMenuInstance::s_scrollPosition = 0.0f;
float zadUIOptionVideoMenuInstance::s_scrollPosition = 0.0f;

// The literal is split because a hex escape takes every hex digit that follows it: joined up, \xA7
// would swallow the "a" of "ais". The two escaped bytes are the UTF-8 form of one letter.
const char* const kOptionFrenchLabel = "Fran\xC3\xA7"
                                       "ais";

namespace {

// Fills a zadUIMenuControl by position, so the order here must follow the struct's fields. The
// options and step records are held by address and have to outlive the rows, which is why they are
// all file-scope objects.
#define OPTION_ROW(type, id, label, var, options, step) \
    {type, id, label, var, 1, 0, options, step, nullptr, nullptr, nullptr, nullptr, nullptr, 0}
#define OPTION_HEADER(id, label) OPTION_ROW(UIMC_HEADER, id, label, nullptr, nullptr, nullptr)
#define OPTION_CHECK(id, label, var) OPTION_ROW(UIMC_CHECKBOX, id, label, var, nullptr, nullptr)
#define OPTION_SLIDER(id, label, var, step) OPTION_ROW(UIMC_SLIDER, id, label, var, nullptr, step)
#define OPTION_CYCLE(id, label, var, options) OPTION_ROW(UIMC_CYCLE, id, label, var, options, nullptr)

// ---- input ---------------------------------------------------------------------------------------

zadUIMenuStep sOptionMouseStep{false, 1, 0.009765625f};
// Shared by both controller look sliders; changing it alters the step of the two together.
zadUIMenuStep sOptionStep005{false, 1, 0.05f};
zadUIMenuStep sOptionStep001{false, 1, 0.01f};
zadUIMenuStep sOptionStep005b{false, 1, 0.05f};
const char* sOptionSmoothValues[] = {"1", "2", "3", "4"};
// Parallel to sOptionSmoothValues: the same index gives the stored text and its label. The off
// label goes with "1", not "0", so choosing it stores 1 in cl_mousesmooth.
const char* sOptionSmoothLabels[] = {"$LT_ToggleStatusOff", "x2", "x3", "x4"};
// The count is written by hand and must equal the length of both arrays, here and in the other
// option records below.
zadUIMenuOptions sOptionSmooth{sOptionSmoothValues, sOptionSmoothLabels, 4};

// The extent is explicit and CreateControls passes it on through std::size. An extra row without a
// larger extent does not compile, while an extent that is too large would hand zero-filled rows to
// the builder.
zadUIMenuControl sOptionInputRows[13] = {
    OPTION_HEADER("lbm", "$options_input_mouse"),
    OPTION_SLIDER("sb1", "$options_input_mxsens", "cl_msensitivityx", &sOptionMouseStep),
    OPTION_SLIDER("sb2", "$options_input_mysens", "cl_msensitivityy", &sOptionMouseStep),
    OPTION_CYCLE("sb3", "$options_input_msmooth", "cl_mousesmooth", &sOptionSmooth),
    OPTION_CHECK("cb1", "$options_input_minvert", "cl_mlookinvert"),
    OPTION_HEADER("lbg", "$options_input_controller"),
    OPTION_SLIDER("sb4", "$options_input_jxsens", "cl_joylooksensitivity_x", &sOptionStep005),
    OPTION_SLIDER("sb5", "$options_input_jysens", "cl_joylooksensitivity_y", &sOptionStep005),
    OPTION_SLIDER("sb6", "$options_input_laxisdz", "in_joystick_laxisdeadzone", &sOptionStep001),
    OPTION_SLIDER("sb7", "$options_input_raxisdz", "in_joystick_raxisdeadzone", &sOptionStep001),
    OPTION_SLIDER("sb8", "$options_input_jmsens", "cl_joymovesensitivity", &sOptionStep005b),
    OPTION_CHECK("cb2", "$options_input_jinvert", "cl_joyinvertlook"),
    OPTION_CHECK("cb3", "$options_input_swap", "cl_swapjoysticks"),
};

// ---- key bindings ----------------------------------------------------------------------------------

zadUIMenuBindTarget sOptionBindTargets[32] = {
    {0, "fireprimary"},    {1, "firesecondary"},   {2, "forward"},        {3, "backward"},
    {4, "strafeleft"},     {5, "straferight"},     {6, "moveup"},         {7, "movedown"},
    {8, "nitro"},          {9, "rollleft"},        {10, "rollright"},     {11, "headlights"},
    {14, "rearview"},      {12, "primaryselect"},  {13, "secondaryselect"}, {-1, "nextprimary"},
    {-1, "prevprimary"},   {-1, "nextsecondary"},  {-1, "prevsecondary"}, {-1, "automap"},
    {-1, "scoreboard"},    {-1, "menu_up"},        {-1, "menu_down"},     {-1, "menu_left"},
    {-1, "menu_right"},    {-1, "*menu_back"},     {-1, "menu_activate"}, {-1, "*menu_select"},
    {-1, "menu_delete"},   {-1, "menu_quicksave"}, {-1, "menu_quickload"}, {-1, "screenshot"},
};

// The argument n is the index into sOptionBindTargets, not the number stored in the record. The
// two differ for some entries: "bc_rv" passes 12 and gets {14, "rearview"}, while "bc_pw" passes
// 13 and gets {12, "primaryselect"}.
#define OPTION_BIND(id, label, n) \
    {UIMC_KEYBIND, id, label, nullptr, 1, 0, nullptr, nullptr, nullptr, &sOptionBindTargets[n], nullptr, nullptr, nullptr, 0}

// Each row points at one target by index, so inserting a target in the middle of
// sOptionBindTargets shifts the keys edited by every row after it. New targets go at the end, with
// both extents raised.
zadUIMenuControl sOptionBindingRows[32] = {
    OPTION_BIND("bc_fp", "$LT_MENU_NEW_PrimaryWeaponKeys1", 0),
    OPTION_BIND("bc_fs", "$LT_MENU_NEW_SecondaryWeaponKeys1", 1),
    OPTION_BIND("bc_fw", "$LT_MENU_NEW_ConfigureKeyboard13", 2),
    OPTION_BIND("bc_bk", "$LT_MENU_NEW_ConfigureKeyboard14", 3),
    OPTION_BIND("bc_sl", "$LT_MENU_NEW_ConfigureKeyboard5", 4),
    OPTION_BIND("bc_sr", "$LT_MENU_NEW_ConfigureKeyboard6", 5),
    OPTION_BIND("bc_mu", "$LT_MENU_NEW_ConfigureKeyboard7", 6),
    OPTION_BIND("bc_md", "$LT_MENU_NEW_ConfigureKeyboard8", 7),
    OPTION_BIND("bc_ni", "$LT_MENU_NEW_ConfigureKeyboard15", 8),
    OPTION_BIND("bc_rl", "$LT_MENU_NEW_ConfigureKeyboard9", 9),
    OPTION_BIND("bc_rr", "$LT_MENU_NEW_ConfigureKeyboard10", 10),
    OPTION_BIND("bc_hl", "$LT_MENU_Keyboard1a", 11),
    OPTION_BIND("bc_rv", "$LT_MENU_Keyboard1b", 12),
    OPTION_BIND("bc_pw", "$binding_wpnwheel1", 13),
    OPTION_BIND("bc_sw", "$binding_wpnwheel2", 14),
    OPTION_BIND("bc_np", "$binding_nextprimweapon", 15),
    OPTION_BIND("bc_pp", "$binding_prevprimweapon", 16),
    OPTION_BIND("bc_ns", "$binding_nextsecweapon", 17),
    OPTION_BIND("bc_ps", "$binding_prevsecweapon", 18),
    OPTION_BIND("bc_automap", "$binding_togglemap", 19),
    OPTION_BIND("bc_scoreboard", "$binding_scoreboard", 20),
    OPTION_BIND("bc_menuup", "$binding_menuup", 21),
    OPTION_BIND("bc_menudown", "$binding_menudown", 22),
    OPTION_BIND("bc_menuleft", "$binding_menuleft", 23),
    OPTION_BIND("bc_menuright", "$binding_menuright", 24),
    OPTION_BIND("bc_menuback", "$binding_menuback", 25),
    OPTION_BIND("bc_menuact", "$binding_menuactivate", 26),
    OPTION_BIND("bc_menuselect", "$binding_menuselect", 27),
    OPTION_BIND("bc_menudelete", "$binding_menudelete", 28),
    OPTION_BIND("bc_quicksave", "$binding_menuquicksave", 29),
    OPTION_BIND("bc_quickload", "$binding_menuquickload", 30),
    OPTION_BIND("bc_screenshot", "$binding_screenshot", 31),
};

#undef OPTION_BIND

// One name serves both the check and the execution in OptionBindings_ResetToDefaults, so the text
// that is examined comes from the same file that is run.
constexpr const char* kOptionDefaultBinds = "defaultBinds.cfg";

// Drops the bool result, because the confirm functor is built for callbacks of type void (*)(). A
// failed reset is reported by the warning that OptionBindings_ResetToDefaults writes.
void OptionBindingsReset()
{
    OptionBindings_ResetToDefaults();
}

// The second callback of the reset prompt. It has nothing to undo, since the bindings are not
// touched until OptionBindingsReset runs.
void OptionBindingsKeep() {}

// ---- gameplay ----------------------------------------------------------------------------------------

const char* sOptionHudValues[] = {"0", "1", "2", "3", "4"};
const char* sOptionHudLabels[] = {"$LT_PSX", "$LT_CLASSIC", "$LT_ARRANGED", "$LT_VINTRA", "$LT_VINTRA_XHAIR"};
zadUIMenuOptions sOptionHud{sOptionHudValues, sOptionHudLabels, 5};

zadUIMenuControl sOptionGameplayRows[10] = {
    OPTION_CHECK("cb2", "$options_gameplay_showmovieintro", "g_showintromovie"),
    OPTION_CHECK("cb10", "$options_gameplay_showhud", "hud_show"),
    OPTION_CHECK("cb11", "$options_gameplay_idlebobbing", "cl_idlebobbing"),
    OPTION_CHECK("cb12", "$options_gameplay_banking", "cl_banking"),
    OPTION_CHECK("cb13", "$LT_MENU_NEW_Controls4", "cl_autolevel"),
    OPTION_CHECK("cb14", "$options_gameplay_notifyincoming", "cl_notifyincoming"),
    OPTION_CHECK("cb15", "$options_gameplay_random_victory", "g_randomvictorycallouts"),
    OPTION_CHECK("cb16", "$options_gameplay_rearview", "g_showRearViewMirror"),
    OPTION_CHECK("cb17", "$options_gameplay_bikecompwpn", "g_bikeCompWeaponSelect"),
    OPTION_CYCLE("cb21", "$options_gameplay_hudtype", "g_hudType", &sOptionHud),
};

// ---- graphics ----------------------------------------------------------------------------------------

const char* sOptionAnisoValues[] = {"0", "1", "2", "4", "8", "16"};
const char* sOptionAnisoLabels[] = {"$LT_ToggleStatusOff", "1x", "2x", "4x", "8x", "16x"};
zadUIMenuOptions sOptionAniso{sOptionAnisoValues, sOptionAnisoLabels, 6};
// The stored numbers do not follow the order on screen. The second choice, FXAA, stores 5 and the
// fifth, MSAA (2x), stores 1, so a new mode needs its value and label at the same index and its
// number need not be the next one.
const char* sOptionAAValues[] = {"0", "5", "6", "7", "1", "2", "3", "4"};
const char* sOptionAALabels[] = {"$LT_ToggleStatusOff", "FXAA",      "FXAA (Fast)", "SMAA (1x)",
                                 "MSAA (2x)",           "MSAA (4x)", "MSAA (8x)",   "MSAA (16x)"};
zadUIMenuOptions sOptionAA{sOptionAAValues, sOptionAALabels, 8};
const char* sOptionFilterValues[] = {"0", "1"};
const char* sOptionFilterLabels[] = {"$filter_linear", "$filter_nearest"};
zadUIMenuOptions sOptionFilter{sOptionFilterValues, sOptionFilterLabels, 2};
zadUIMenuStep sOptionFovStep{false, 1, 1.0f};

zadUIMenuControl sOptionGraphicsRows[7] = {
    OPTION_CYCLE("cb21", "$options_graphics_anisotropic", "r_rhimaxanisotropic", &sOptionAniso),
    OPTION_CHECK("cb20", "$options_graphics_bloodecals", "r_showDeferredBloodDecals"),
    OPTION_CYCLE("cb1", "$options_graphics_aa", "r_antialiasing", &sOptionAA),
    OPTION_CYCLE("cb9", "$options_graphics_filtering", "r_nearestFiltering", &sOptionFilter),
    OPTION_CHECK("cb7", "$options_graphics_ao", "r_ambientOcclusion"),
    OPTION_CHECK("cb8", "$options_graphics_mb", "r_motionBlur"),
    OPTION_SLIDER("sl1", "$options_graphics_fov", "r_fov", &sOptionFovStep),
};

const Uint8 kOptionDeviceGrey[4] = {176, 176, 176, 255};

// ---- audio ---------------------------------------------------------------------------------------------

zadUIMenuStep sOptionVolumeStep{true, 1, 0.015625f};
const char* sOptionVoiceValues[] = {"0", "1", "2"};
// These labels are finished text, each in its own language, and not translation keys. The order
// English, French, German is also the order of sOptionVoiceLists in the voice chooser, which uses
// the stored number as an index.
const char* sOptionVoiceLabels[] = {"English", kOptionFrenchLabel, "Deutsch"};
zadUIMenuOptions sOptionVoice{sOptionVoiceValues, sOptionVoiceLabels, 3};

// The volume sliders and the low-pass gain share one step of 0.015625. That is 1/64, which a float
// holds exactly, so repeated steps add no rounding error of their own. The last row is a button
// and carries its name in the field where the other rows have their cvar.
zadUIMenuControl sOptionAudioRows[9] = {
    OPTION_SLIDER("sb7", "$LT_MENU_NEW_Sound2", "snd_volume", &sOptionVolumeStep),
    OPTION_SLIDER("sb8", "$options_sound_musvol", "snd_musicvolume", &sOptionVolumeStep),
    OPTION_SLIDER("sb9", "$LT_MENU_NEW_Sound6", "g_voicevolume", &sOptionVolumeStep),
    OPTION_SLIDER("sb11", "$LT_MENU_NEW_Sound7", "g_bikeCompVolume", &sOptionVolumeStep),
    OPTION_CHECK("cb1", "$options_sound_lowpass", "snd_lowpassfilter"),
    OPTION_SLIDER("sb10", "$options_sound_lpgain", "snd_lowpassgain", &sOptionVolumeStep),
    OPTION_CHECK("cb2", "$options_sound_hwreverb", "snd_hardwarereverb"),
    OPTION_CYCLE("cb4", "$options_sound_voicelng", "snd_voicelanguage", &sOptionVoice),
    OPTION_ROW(UIMC_BUTTON, "btn1", "$LT_MENU_SelectBikeComputer0", "mn_chooseBikeComputer", nullptr, nullptr),
};

// ---- video ---------------------------------------------------------------------------------------------

const char* sOptionFamilyValues[] = {"opengl", "d3d11", "vulkan"};
const char* sOptionFamilyLabels[] = {"OpenGL 3.2", "DirectX 11/10", "Vulkan"};
zadUIMenuOptions sOptionFamily{sOptionFamilyValues, sOptionFamilyLabels, 3};
// These codes are a contract with two functions: CreateControls works them out from v_windowed and
// v_borderless, and OptionVideo_OnModeChanged turns them back. 0 is windowed, 1 borderless and 2
// fullscreen.
const char* sOptionWindowValues[] = {"0", "1", "2"};
const char* sOptionWindowLabels[] = {"$video_window_windowed", "$video_window_borderless", "$video_window_fullscreen"};
zadUIMenuOptions sOptionWindow{sOptionWindowValues, sOptionWindowLabels, 3};
const char* sOptionOnOffValues[] = {"0", "1"};
const char* sOptionOnOffLabels[] = {"$LT_ToggleStatusOff", "$LT_ToggleStatusOn"};
zadUIMenuOptions sOptionOnOff{sOptionOnOffValues, sOptionOnOffLabels, 2};
const char* sOptionScaleModeValues[] = {"0", "1", "2"};
const char* sOptionScaleModeLabels[] = {"$LT_ToggleStatusOff", "$video_rsmode_fixed", "$video_rsmode_dynamic"};
zadUIMenuOptions sOptionScaleMode{sOptionScaleModeValues, sOptionScaleModeLabels, 3};
// The values are fractions and the labels the same amounts in per cent, so the seventh choice
// shows 70% and stores "0.7".
const char* sOptionScaleValues[] = {"0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1.0"};
const char* sOptionScaleLabels[] = {"10%", "20%", "30%", "40%", "50%", "60%", "70%", "80%", "90%", "100%"};
zadUIMenuOptions sOptionScale{sOptionScaleValues, sOptionScaleLabels, 10};

// The generated lists (rebuilt by every Build of the video category).
zadUIMenuOptions sOptionFrameRates{nullptr, nullptr, 0};
zadUIMenuOptions sOptionDisplays{nullptr, nullptr, 0};
zadUIMenuOptions sOptionModes{nullptr, nullptr, 0};

// OptionVideoFreeLists addresses the frame rate, display and resolution rows by the fixed indexes
// 3, 5 and 9. Inserting or moving a row means changing those indexes too, or the generated lists
// land on the wrong controls.
zadUIMenuControl sOptionVideoRows[10] = {
    OPTION_CYCLE("cb4", "$options_graphics_api", "r_rhirenderfamily", &sOptionFamily),
    OPTION_CYCLE("cb1", "$options_video_window", "menu_videoMode", &sOptionWindow),
    OPTION_CYCLE("sb2", "$options_video_vsync", "v_vsync", &sOptionOnOff),
    OPTION_CYCLE("sb1", "$options_video_maxfps", "cl_engineFPS", &sOptionFrameRates),
    OPTION_CHECK("cb3", "$options_video_interp", "cl_interpolation"),
    OPTION_CYCLE("db1", "$options_video_pdisp", "v_displaymonitor", &sOptionDisplays),
    OPTION_CHECK("cb5", "$options_video_inter", "r_drawinterlaced"),
    OPTION_CYCLE("sb3", "$options_video_rsmode", "r_resolutionscale", &sOptionScaleMode),
    OPTION_CYCLE("sb4", "$options_video_rscale", "r_resolutionscale_fixedscale", &sOptionScale),
    OPTION_CYCLE("db2", "$options_video_res", "menu_videoResolution", &sOptionModes),
};

// The numbers 10 and 11 carry on from the indexes 0 to 9 of sOptionVideoRows, so they move up when
// a control row is added. The first item names another screen and has no action; the second has
// only an action.
const zadUIMenuItem kOptionVideoItems[2] = {
    {"$options_video_brightness", "zadUIOptionBrightnessMenuInstance", 1, 10, nullptr},
    {"$phrase_applychanges", nullptr, 1, 11, &OptionVideo_Apply},
};

using OptionVideoList = zadUIMenuGeneratedOptions;

// A function-local static is constructed on first use, so the list does not depend on the start-up
// order of other files. The list owns the strings, while sOptionDisplays only holds pointers
// handed out by Publish. The mode and rate lists work the same way.
OptionVideoList& OptionVideoDisplays()
{
    static OptionVideoList list;
    return list;
}

OptionVideoList& OptionVideoModes()
{
    static OptionVideoList list;
    return list;
}

OptionVideoList& OptionVideoRates()
{
    static OptionVideoList list;
    return list;
}

// Returns the generated lists to their empty state. CreateControls calls it before refilling, so
// entries do not pile up from one build to the next, and the destructor calls it when the screen
// goes away.
void OptionVideoFreeLists()
{
    OptionVideoDisplays().Clear();
    OptionVideoModes().Clear();
    OptionVideoRates().Clear();
    // The records still hold pointers into the lists just cleared, so they are reset at once and
    // no row can reach released strings.
    for (zadUIMenuOptions* options : {&sOptionFrameRates, &sOptionDisplays, &sOptionModes}) {
        *options = zadUIMenuOptions{nullptr, nullptr, 0};
    }
    // The rows point at the records again (BuildControls swaps a missing list for an empty one).
    sOptionVideoRows[3].options = &sOptionFrameRates;
    sOptionVideoRows[5].options = &sOptionDisplays;
    sOptionVideoRows[9].options = &sOptionModes;
}

zadCvar* OptionCvar(const char* name)
{
    return Cvar_Find(name);
}

// A missing cvar reads as 0, the same as one that is set to 0.
int32 OptionCvarInt(const char* name)
{
    zadCvar* cvar = OptionCvar(name);
    return cvar != nullptr ? cvar->GetInt() : 0;
}

} // namespace

// ---- input -------------------------------------------------------------------------------------------

zadUIOptionInputMenuInstance::zadUIOptionInputMenuInstance()
{
    m_pTitle = zadTranslation::GetString("$options_input_title");
    // The constant is the same one CreateControls passes to BuildCategoryControls, so the starting
    // cursor row and the side entry belong to one category. The other category screens pair them
    // in the same way.
    m_iDefaultCursorRow = kOptionSideInput;
}

void zadUIOptionInputMenuInstance::CreateControls(AG_Widget* scrollBox)
{
    BuildCategoryControls(scrollBox, sOptionInputRows, std::size(sOptionInputRows), kOptionSideInput);
}

// ---- key bindings ----------------------------------------------------------------------------------

zadUIOptionBindingMenuInstance::zadUIOptionBindingMenuInstance()
{
    m_pTitle = zadTranslation::GetString("$options_bindings_title");
    m_iDefaultCursorRow = kOptionSideBindings;
}

void zadUIOptionBindingMenuInstance::CreateControls(AG_Widget* scrollBox)
{
    BuildCategoryControls(scrollBox, sOptionBindingRows, std::size(sOptionBindingRows), kOptionSideBindings);
}

bool zadUIOptionBindingMenuInstance::HandleKey(int, int engineKey)
{
    // Codes of 0 or less are turned away before the binding lookup. Any other key is matched by
    // the action bound to it and not by a fixed code, so the reset key follows the player's own
    // binding.
    if (engineKey <= 0 || !Key_IsBoundTo(engineKey, "menu_delete")) {
        return false;
    }
    using Fn = void (*)();
    // Only opens the question. The reset itself waits in the first callback, so returning true
    // here does not mean that the bindings have changed.
    zadGame::cMenuManager->OpenConfirm("$options_bindings_default_prompt",
                                       new zadUIConfirmFunctor<Fn, Fn>(&OptionBindingsReset, &OptionBindingsKeep),
                                       false);
    return true;
}

void zadUIOptionBindingMenuInstance::StoreScrollPosition()
{
    // Without a scroll box nothing is written and the position stored earlier stays.
    if (AG_ZadScrollBox* scroll = FindScrollBox()) {
        SetScrollPosition(scroll->scroll);
    }
}

void zadUIOptionBindingMenuInstance::AddFooterPrompts(AG_Widget* box)
{
    AddBackPrompt(box, "$LT_MENU_NEW_Options3", 0.8f);
    AddPrompt(box, "*menu_select", "$word_select", 0.8f);
    // Advertises the key that HandleKey reacts to; the action name must be the same in both
    // places.
    AddPrompt(box, "menu_delete", "$LT_MENU_NEW_Controls5", 0.8f);
}

// Tells whether a config text binds both "*menu_select" and "*menu_back" to keys that Key_FromName
// knows. It splits the text into commands and their arguments without running them. For bind K1
// "*menu_select"; bind K2 "*menu_back" the first command ends at the semicolon and sets select,
// the second ends with the text and sets back, and the result is true if both key names are known.
// Null text counts as empty and gives false.
bool OptionBindings_DefaultsKeepMenuKeys(const char* text)
{
    bool select = false;
    bool back = false;
    zadArray<zadStr> args(8);
    const char* p = text != nullptr ? text : "";
    // One command at a time: ends at a line break or a ';' outside quotes; "//" starts a comment.
    auto finish = [&]() {
        // The length is tested first because the indexes 1 and 2 exist only with three arguments.
        // The command word matches in either case, while the action names must match exactly,
        // asterisk included. A bind to an unknown key name does not count.
        if (args.Length() >= 3 && strcasecmp(args[0].c_str(), "bind") == 0 && Key_FromName(args[1].c_str()) > 0) {
            select = select || std::strcmp(args[2].c_str(), "*menu_select") == 0;
            back = back || std::strcmp(args[2].c_str(), "*menu_back") == 0;
        }
        // Without this the words of one command would run into the next, and only the first
        // command would be seen at args[0].
        args.Clear();
    };
    while (*p != '\0') {
        const char c = *p;
        // Has to come before the blank test: a line break is also below ' ' and would be skipped
        // there without ending the command.
        if (c == '\n' || c == ';') {
            finish();
            ++p;
        } else if (c == '/' && p[1] == '/') {
            // Stops in front of the line break and leaves it to the main loop, so a bind followed
            // by a comment on the same line is still finished and counted.
            while (*p != '\0' && *p != '\n') {
                ++p;
            }
        } else if (static_cast<unsigned char>(c) <= ' ') {
            ++p;
        } else if (c == '"') {
            // Inside quotes a semicolon, a blank or "//" is plain text. An unclosed quote ends at
            // the line break, which stays in place to finish the command. Empty quotes still push
            // an empty argument, so later arguments keep their positions.
            const char* start = ++p;
            while (*p != '\0' && *p != '"' && *p != '\n') {
                ++p;
            }
            zadStr arg;
            arg.Assign(start, int(p - start));
            args.Push(arg);
            // The scan may also have stopped at a line break or at the end of the text; stepping
            // over the terminator would read past the buffer.
            if (*p == '"') {
                ++p;
            }
        } else {
            const char* start = p;
            // The branch is entered on a character that passes this test, so each turn consumes at
            // least one and the outer loop moves on. The cast keeps UTF-8 bytes from 128 up from
            // turning negative where char is signed and being taken for blanks.
            while (*p != '\0' && static_cast<unsigned char>(*p) > ' ' && *p != ';' && *p != '"') {
                ++p;
            }
            zadStr arg;
            arg.Assign(start, int(p - start));
            args.Push(arg);
        }
    }
    // The last command may end with the text itself, with no line break or semicolon after it.
    finish();
    return select && back;
}

// Replaces the key bindings with the ones in the defaults file and returns true once that file has
// been executed. Both ways to fail come before Key_UnbindAll, so a false result means the player's
// bindings are unchanged.
bool OptionBindings_ResetToDefaults()
{
    zadStr text;
    if (!zadPlatform::cApp->ReadConfigFile(kOptionDefaultBinds, text)) {
        zadPlatform::cApp->Warning("Warning: %s cannot be read: the key bindings are left as they are\n",
                                   kOptionDefaultBinds);
        return false;
    }
    // Checked while the old bindings still exist. Defaults lacking either action could leave the
    // player with no key to choose an item or leave a menu, and so no way to repair the bindings
    // from there.
    if (!OptionBindings_DefaultsKeepMenuKeys(text.c_str())) {
        zadPlatform::cApp->Warning("Warning: %s does not bind \"*menu_select\" and \"*menu_back\": the key "
                                   "bindings are left as they are\n",
                                   kOptionDefaultBinds);
        return false;
    }
    // The file only adds bindings, so keys it does not mention would keep their old actions if
    // they were not cleared first.
    Key_UnbindAll();
    zadPlatform::cApp->ExecConfigFile(kOptionDefaultBinds);
    // Looks at the bindings now in force, whereas the earlier check saw only the text of the file.
    ZAD_ASSERT_MSG(zadGame::cMenuManager->ValidateMenuBinds(), "zadGame::cMenuManager->ValidateMenuBinds()");
    return true;
}

// ---- gameplay ----------------------------------------------------------------------------------------

zadUIOptionGameplayMenuInstance::zadUIOptionGameplayMenuInstance()
{
    m_pTitle = zadTranslation::GetString("$options_gameplay_title");
    m_iDefaultCursorRow = kOptionSideGameplay;
}

void zadUIOptionGameplayMenuInstance::CreateControls(AG_Widget* scrollBox)
{
    BuildCategoryControls(scrollBox, sOptionGameplayRows, std::size(sOptionGameplayRows), kOptionSideGameplay);
}

// ---- graphics ----------------------------------------------------------------------------------------

zadUIOptionGraphicsMenuInstance::zadUIOptionGraphicsMenuInstance()
{
    m_pTitle = zadTranslation::GetString("$options_graphics_title");
    m_iDefaultCursorRow = kOptionSideGraphics;
}

void zadUIOptionGraphicsMenuInstance::CreateControls(AG_Widget* scrollBox)
{
    BuildCategoryControls(scrollBox, sOptionGraphicsRows, std::size(sOptionGraphicsRows), kOptionSideGraphics);
}

// Builds the line in one of three forms, depending on which memory figures are known: free and
// total, free only, or the name alone. A null renderer is shown as an empty name.
zadStr OptionGraphics_DeviceLine(const char* renderer, const zadRHIVideoMemory& memory)
{
    const char* name = renderer != nullptr ? renderer : "";
    // Shifting by 20 bits turns bytes into whole megabytes, rounding down: 8589934592 becomes
    // 8192. Anything under one megabyte becomes 0 and is treated below as unknown.
    const uint32 dedicated = uint32(memory.dedicated >> 20);
    const uint32 available = uint32(memory.available >> 20);
    if (dedicated != 0) {
        return zadStr::Format("GPU: %s    (%uMB %s %uMB %s)", name, available, zadTranslation::GetString("$word_of"),
                              dedicated, zadTranslation::GetString("$options_gfx_memoryavailable"));
    }
    if (available != 0) {
        return zadStr::Format("GPU: %s    (%uMB %s)", name, available,
                              zadTranslation::GetString("$options_gfx_memoryavailable"));
    }
    return zadStr::Format("GPU: %s", name);
}

void zadUIOptionGraphicsMenuInstance::AddHeaderControls(AG_Widget* box)
{
    // Zeroed first, so with no rendering context the line falls through to the form without memory
    // figures.
    zadRHIVideoMemory memory{0, 0, 0};
    const char* renderer = "";
    if (zadRHIContext* context = zadRHI::cCtx) {
        context->GetVideoMemory(memory);
        renderer = context->m_renderer.c_str();
    }
    const zadStr line = OptionGraphics_DeviceLine(renderer, memory);
    ag_zad_label* label = AG_ZadLabelNew(box, 0x1, line.c_str(), LabelFont(0.8f));
    label->justify = 2;
    std::memcpy(label->colour, kOptionDeviceGrey, 4);
}

// ---- audio ---------------------------------------------------------------------------------------------

zadUIOptionAudioMenuInstance::zadUIOptionAudioMenuInstance()
{
    m_pTitle = zadTranslation::GetString("$LT_MENU_NEW_Sound1");
    m_iDefaultCursorRow = kOptionSideAudio;
}

void zadUIOptionAudioMenuInstance::CreateControls(AG_Widget* scrollBox)
{
    BuildCategoryControls(scrollBox, sOptionAudioRows, std::size(sOptionAudioRows), kOptionSideAudio);
}

// ---- video ---------------------------------------------------------------------------------------------

zadUIOptionVideoMenuInstance::zadUIOptionVideoMenuInstance()
{
    m_pTitle = zadTranslation::GetString("$options_video_title");
    m_iDefaultCursorRow = kOptionSideVideo;
}

zadUIOptionVideoMenuInstance::~zadUIOptionVideoMenuInstance()
{
    // The lists are file-scope objects shared by all instances of this screen, so two of them must
    // not be alive with content at the same time.
    OptionVideoFreeLists();
}

// Fills out with the fixed rates in rising order and puts the display's own rate in its place if
// it is not among them. A refresh of 75 gives 30, 60, 75, 120, 144, 240, 1920; a refresh of 60
// adds nothing. A rate above 1920 is not inserted, so 1920 stays last.
void OptionVideo_FrameRates(int32 refresh, zadArray<zadStr>& out)
{
    static const int32 kRates[6] = {30, 60, 120, 144, 240, 1920};
    out.Clear();
    bool placed = false;
    for (int32 rate : kRates) {
        if (!placed && rate >= refresh) {
            if (rate > refresh) {
                out.Push(zadStr::Format("%i", refresh));
            }
            placed = true;
        }
        out.Push(zadStr::Format("%i", rate));
    }
}

void zadUIOptionVideoMenuInstance::CreateControls(AG_Widget* scrollBox)
{
    // Must come before any Add, since the lists still hold the entries of the previous build.
    OptionVideoFreeLists();
    zadPlatformApp* app = zadPlatform::cApp;

    OptionVideoList& displays = OptionVideoDisplays();
    for (int32 i = 0; i < app->m_displayCount; ++i) {
        const char* name = app->GetDisplayName(i);
        // The stored value is the display's index as text; the name serves only as its label.
        displays.Add(zadStr::Format("%i", i), zadStr(name != nullptr ? name : "No Name"));
    }
    // Copies the published record into the static one instead of changing the row's pointer,
    // because the row already points at sOptionDisplays.
    sOptionDisplays = *displays.Publish();

    zadArray<zadDisplayMode> modes(16);
    app->GetDisplayModes(modes);
    OptionVideoList& modeList = OptionVideoModes();
    const int32 width = OptionCvarInt("v_width");
    const int32 height = OptionCvarInt("v_height");
    const int32 refresh = OptionCvarInt("v_refresh");
    int32 current = -1;
    for (uint32 i = 0; i < modes.Length(); ++i) {
        const zadDisplayMode& mode = modes[i];
        // The value is the position in the list from GetDisplayModes.
        // OptionVideo_OnResolutionChanged asks for the list again and uses the same position, so
        // modes must not be filtered or sorted here alone.
        modeList.Add(zadStr::Format("%u", i),
                     zadStr::Format("%ix%i %iHz", mode.width, mode.height, mode.refreshRate));
        // The test for current below 0 keeps the first match if the list repeats a mode.
        if (current < 0 && mode.width == width && mode.height == height && mode.refreshRate == refresh) {
            current = int32(i);
        }
    }
    sOptionModes = *modeList.Publish();
    if (zadCvar* resolution = OptionCvar("menu_videoResolution")) {
        // Brings the menu cvar in line with the mode in use. This is not a choice by the player,
        // hence the silent setter where the change handlers use SetInt. With no match the first
        // entry is selected.
        resolution->SetIntSilent(current >= 0 ? current : 0);
    }
    if (zadCvar* mode = OptionCvar("menu_videoMode")) {
        const bool windowed = OptionCvarInt("v_windowed") != 0;
        const bool borderless = OptionCvarInt("v_borderless") != 0;
        // The reverse of OptionVideo_OnModeChanged. Borderless matters only in a window: windowed
        // 1 and borderless 1 give 1, while windowed 0 gives 2 whatever borderless says.
        mode->SetIntSilent(!windowed ? 2 : borderless ? 1 : 0);
    }

    zadArray<zadStr> rates(8);
    OptionVideo_FrameRates(refresh, rates);
    OptionVideoList& rateList = OptionVideoRates();
    for (uint32 i = 0; i < rates.Length(); ++i) {
        // Only the label of the last entry changes; its value remains "1920". This relies on
        // OptionVideo_FrameRates ending with its highest fixed rate.
        rateList.Add(rates[i], i + 1 == rates.Length() ? zadStr("$video_fps_maxed") : rates[i]);
    }
    sOptionFrameRates = *rateList.Publish();

    // Runs after all three records are published, because the rows reach their choices through
    // them while the controls are built.
    BuildCategoryControls(scrollBox, sOptionVideoRows, std::size(sOptionVideoRows), kOptionSideVideo);
    AddMenuItem(scrollBox, &kOptionVideoItems[0], 0, 1.0f);
    AddMenuItem(scrollBox, &kOptionVideoItems[1], 0, 1.0f);
}

// Needs nothing from the menu it is given; the parameter is there to fit the action field of
// zadUIMenuItem.
void OptionVideo_Apply(zadUIMenuInstance*)
{
    zadPlatform::cApp->Restart();
}

void OptionVideo_OnModeChanged(zadCvar* cvar)
{
    zadCvar* windowed = OptionCvar("v_windowed");
    zadCvar* borderless = OptionCvar("v_borderless");
    // All three are checked before the first write, so the pair is not left half updated when one
    // of the cvars is missing.
    if (cvar == nullptr || windowed == nullptr || borderless == nullptr) {
        return;
    }
    switch (cvar->GetInt()) {
    case 0:
        windowed->SetInt(1);
        borderless->SetInt(0);
        break;
    case 1:
        windowed->SetInt(1);
        borderless->SetInt(1);
        break;
    case 2:
        windowed->SetInt(0);
        borderless->SetInt(0);
        break;
    // Any other number leaves both cvars as they were.
    default:
        break;
    }
}

void OptionVideo_OnResolutionChanged(zadCvar* cvar)
{
    if (cvar == nullptr) {
        return;
    }
    // Receives the chosen index as text, not the size or refresh rate; those go to their own cvars
    // below.
    if (zadCvar* restart = OptionCvar("v_displayrestart")) {
        restart->Set(cvar->GetString());
    }
    const int32 index = cvar->GetInt();
    zadArray<zadDisplayMode> modes(16);
    zadPlatform::cApp->GetDisplayModes(modes);
    // The list is fetched anew and may be shorter than when the menu was built. The sign is tested
    // first, since a negative index cast to unsigned would become a huge number.
    if (index < 0 || uint32(index) >= modes.Length()) {
        return;
    }
    const zadDisplayMode& mode = modes[uint32(index)];
    // The braced list compiles only if all pairs have one type, so the three mode fields must
    // share an integer type. A missing cvar is skipped and the others are still set.
    for (const auto& [name, value] :
         {std::pair{"v_width", mode.width}, std::pair{"v_height", mode.height}, std::pair{"v_refresh", mode.refreshRate}}) {
        if (zadCvar* target = OptionCvar(name)) {
            target->SetInt(value);
        }
    }
}
