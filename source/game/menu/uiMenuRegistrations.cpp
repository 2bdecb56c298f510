// Everything the menu units register before the engine starts: the menu screens' runtime classes
// (in this order, with their parents), the menu cvars with the pickup switches, the page records
// and shared item tables, and the controller glyph table.
#include "core/cmd.h"
#include "core/cvar.h"
#include "game/menu/uiMenu.h"
#include "game/menu/uiMenuExtras.h"
#include "game/menu/uiMenuMeshViewer.h"
#include "game/menu/uiMenuOptionScreens.h"
#include "game/menu/uiMenuOptions.h"
#include "game/menu/uiMenuScreens.h"
#include "renderer/renderResource.h"
#include "renderer/texture.h"

#include <cstring>
#include <strings.h>

// ---- the screens' classes, in registration order ------------------------------------------------

// The base's record comes first (it is every screen's parent) but is registered last in the
// table's order below only by name; its type id is the registry's next number when first asked.
ZAD_IMPLEMENT_CLASS(zadUICheatsMenuInstance, zadUIMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUIOptionEnterCheatMenuInstance, zadUIMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUIUnlockablesInstance, zadUIMenuInstance)
// The option base and the mesh viewer come before the gallery, their child.
ZAD_IMPLEMENT_CLASS(zadUIOptionMenuInstance, zadUIMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUIOptionMeshViewerInstance, zadUIOptionMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUIGalleryInstance, zadUIOptionMeshViewerInstance)
ZAD_IMPLEMENT_CLASS(zadUIMissionInstance, zadUIMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUIInGameMenuInstance, zadUIMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUILevelSelectInstance, zadUIMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUILevelDescriptionInstance, zadUIMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUIIntermissionInstance, zadUIMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUITeamInstance, zadUIMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUIPlayerContextInstance, zadUIMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUILobbyInstance, zadUIMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUILobbyOptionsMenuInstance, zadUIMenuInstance)
ZAD_IMPLEMENT_CLASS(zadMPItemMenuInstance, zadUIMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUIMPLevelSelectInstance, zadUIMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUIMultiplayerInstance, zadUIMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUIPublicLobbyInstance, zadUIMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUIPublicLobbyTypeInstance, zadUIMenuInstance)

// The matchmaking progress screen is skipped by Back.
ZAD_IMPLEMENT_CLASS(zadUIMatchmakingProgressInstance, zadUIMenuInstance)

ZAD_IMPLEMENT_CLASS(zadUIOptionInputMenuInstance, zadUIOptionMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUIOptionBindingMenuInstance, zadUIOptionMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUIOptionBikeComputerDlg, zadUIMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUIOptionAudioMenuInstance, zadUIOptionMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUIOptionGameplayMenuInstance, zadUIOptionMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUIOptionGraphicsMenuInstance, zadUIOptionMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUIOptionVideoMenuInstance, zadUIOptionMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUIOptionBrightnessMenuInstance, zadUIMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUIOptionSkinSelectionMenuInstance, zadUIOptionMeshViewerInstance)
ZAD_IMPLEMENT_CLASS(zadUILanguageMenuInstance, zadUIMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUIChangeLogMenuInstance, zadUIMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUISaveMenuInstance, zadUIMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUILoadMenuInstance, zadUIMenuInstance)
ZAD_IMPLEMENT_CLASS(zadUISplitscreenSelectInstance, zadUIMenuInstance)

// ---- cvars and commands -------------------------------------------------------------------------

ZAD_CVAR_DEFINE_RANGE(mn_galleryviewitem, "mn_galleryviewitem", "0", "Gallery view item", CVF_INT | CVF_HIDDEN | CVF_NORANGE, 0.0f,
                      0.0f);
// Off by default, like the gallery item number above.
ZAD_CVAR_DEFINE_RANGE(mn_galleryviewall, "mn_galleryviewall", "0", "Enable all gallery items",
                      CVF_BOOL | CVF_HIDDEN | CVF_NORANGE, 0.0f, 1.0f);
// A change of this value is passed on to OnLobbyPrivacyChanged; the definition itself holds only
// the default, the flags and the range.
ZAD_CVAR_DEFINE_RANGE_CALLBACK(lobby_privacy, "lobby_privacy", "0", "Change the network mode of the current lobby",
                               CVF_INT | CVF_NORANGE, 0.0f, 1.0f, &OnLobbyPrivacyChanged);
// This and the next cvar work as a pair, each with its own callback in the video options, so
// resolution and window mode can be changed independently.
ZAD_CVAR_DEFINE_RANGE_CALLBACK(menu_videoResolution, "menu_videoResolution", "0",
                               "Sets the video display resolution - Requires a restart for changes to take effect.",
                               CVF_INT | CVF_NORANGE, 0.0f, 1.0f, &OptionVideo_OnResolutionChanged);
ZAD_CVAR_DEFINE_RANGE_CALLBACK(menu_videoMode, "menu_videoMode", "0",
                               "Sets the video mode (window/fullscreen) - Requires a restart for changes to take effect.",
                               CVF_INT | CVF_NORANGE, 0.0f, 1.0f, &OptionVideo_OnModeChanged);

// The variable's name is also turned into the console name through #var, so renaming the variable
// renames the cvar for every config or command that uses it. The shared flags live here, which
// keeps the whole list below marked as server settings.
#define ZAD_PICKUP_SWITCH(var, value, help) \
    ZAD_CVAR_DEFINE_RANGE(var, #var, value, help, CVF_BOOL | CVF_SERVER | CVF_NORANGE, 0.0f, 1.0f)

// One switch for each pickup. The default is a string, as in the definitions above, and "1" allows
// the pickup from the start.
ZAD_PICKUP_SWITCH(sv_allowtrojax, "1", "Allow Trojax spawns");
ZAD_PICKUP_SWITCH(sv_allowpyrolite, "1", "Allow Pyrolite spawns");
ZAD_PICKUP_SWITCH(sv_allowtranspulse, "1", "Allow Transpulse spawns");
ZAD_PICKUP_SWITCH(sv_allowsussgun, "1", "Allow Suss Gun spawns");
ZAD_PICKUP_SWITCH(sv_allowlaser, "1", "Allow Laser spawns");
ZAD_PICKUP_SWITCH(sv_allowmug, "1", "Allow Mug Missile spawns");
ZAD_PICKUP_SWITCH(sv_allowsolaris, "1", "Allow Solaris spawns");
ZAD_PICKUP_SWITCH(sv_allowscatter, "1", "Allow Scatter spawns");
ZAD_PICKUP_SWITCH(sv_allowgravgon, "1", "Allow Gravgon spawns");
ZAD_PICKUP_SWITCH(sv_allowmfrl, "1", "Allow MFRL spawns");
ZAD_PICKUP_SWITCH(sv_allowtitan, "1", "Allow Titan spawns");
ZAD_PICKUP_SWITCH(sv_allowpurgemine, "1", "Allow Purge Mine spawns");
// One of the two pickups that are off until someone turns them on.
ZAD_PICKUP_SWITCH(sv_allowpinemine, "0", "Allow Pine Mine spawns");
ZAD_PICKUP_SWITCH(sv_allowquantum, "1", "Allow Quantum Mine spawns");
// The other pickup that starts switched off.
ZAD_PICKUP_SWITCH(sv_allowinvuln, "0", "Allow Invulnerability spawns");
ZAD_PICKUP_SWITCH(sv_allownitro, "1", "Allow Nitro spawns");
ZAD_PICKUP_SWITCH(sv_allowstealth, "1", "Allow Stealth Mantle spawns");
ZAD_PICKUP_SWITCH(sv_alloworbit, "1", "Allow Orbit Pulsar spawns");
ZAD_PICKUP_SWITCH(sv_allowgoldenpp, "1", "Allow Golden Power Pod spawns");

#undef ZAD_PICKUP_SWITCH

namespace {

// The bike computer dialog's console command: opens the dialog.
void MenuRegistrations_ChooseBikeComputer_f()
{
    // Menus are opened by class name, so this string must match the class registered above letter
    // for letter.
    zadGame::cMenuManager->OpenMenu("zadUIOptionBikeComputerDlg");
}

} // namespace

// Ties the console name to the function above, which takes no arguments.
ZAD_CMD_DEFINE(cmdChooseBikeComputer, "mn_chooseBikeComputer", MenuRegistrations_ChooseBikeComputer_f);

// ---- pages and tables ---------------------------------------------------------------------------

namespace {

// A row holds a label key, the class of the menu it opens, a number, its row and a function. In
// these tables a row has either a class name or a function, with null in the other place. The row
// numbers repeat the array order, so moving an entry means renumbering it as well.
const zadUIMenuItem kMenuOptionItems[8] = {
    {"$options_nav_input", "zadUIOptionInputMenuInstance", 0, 0, nullptr},
    {"$options_nav_bindings", "zadUIOptionBindingMenuInstance", 0, 1, nullptr},
    {"$options_nav_gameplay", "zadUIOptionGameplayMenuInstance", 0, 2, nullptr},
    {"$options_nav_graphics", "zadUIOptionGraphicsMenuInstance", 0, 3, nullptr},
    {"$options_nav_video", "zadUIOptionVideoMenuInstance", 0, 4, nullptr},
    {"$options_nav_audio", "zadUIOptionAudioMenuInstance", 0, 5, nullptr},
    {"$LT_MENU_NEW_Setup0", "zadUIOptionSkinSelectionMenuInstance", 0, 6, nullptr},
    {"$mainmenu_language", "zadUILanguageMenuInstance", 0, 7, nullptr},
};
// A table of one row still needs the array form, because the page below takes a pointer and a
// count.
const zadUIMenuItem kMenuExtrasItems[1] = {{"$extras_gallery_title", "zadUIGalleryInstance", 0, 0, nullptr}};
const zadUIMenuItem kMenuMoreMultiplayerItems[1] = {
    {"$LT_MENU_NEW_ValidPickups0", "zadMPItemMenuInstance", 0, 0, nullptr}};

// Mixes both kinds of row: loading, saving, the mission and the cheats open a screen by class
// name, while resuming, the options and the two ways of quitting call a function.
const zadUIMenuItem kMenuInGameItems[8] = {
    {"$LT_MENU_Help10", nullptr, 0, 0, &ResumeGame},
    {"$LT_MENU_LoadSavedGame0", "zadUILoadMenuInstance", 0, 1, nullptr},
    {"$LT_MENU_SaveGame0", "zadUISaveMenuInstance", 0, 2, nullptr},
    {"$ingame_mission", "zadUIMissionInstance", 0, 3, nullptr},
    {"$LT_MENU_InGame5", nullptr, 0, 4, &OpenLastOptionsMenu},
    {"$cheat_title", "zadUICheatsMenuInstance", 0, 5, nullptr},
    {"$LT_MENU_InGame8", nullptr, 0, 6, &ConfirmQuitToTitle},
    {"$mainmenu_quit", nullptr, 0, 7, &ConfirmQuitGame},
};
// Each team has its own function, so the team is fixed by the function and not worked out from the
// chosen row.
const zadUIMenuItem kMenuTeamItems[4] = {
    {"$LT_MENU_NEW_Team1", nullptr, 0, 0, &Menu_ChooseTeam0},
    {"$LT_MENU_NEW_Team2", nullptr, 0, 1, &Menu_ChooseTeam1},
    {"$LT_MENU_NEW_Team3", nullptr, 0, 2, &Menu_ChooseTeam2},
    {"$LT_MENU_NEW_Team4", nullptr, 0, 3, &Menu_ChooseTeam3},
};
// Indexed by the game mode number, so the order is part of the meaning. The numbers inside the
// keys do not follow it: mode 4 uses CreateGame14, while modes 5 and 6 use CreateGame10 and
// CreateGame11. Entry 0 is plain text and not a "$" key.
const char* const kMenuGameModeKeys[7] = {"Singleplayer",
                                          "$LT_MENU_NEW_CreateGame9",
                                          "$LT_MENU_NEW_CreateGame12",
                                          "$LT_MENU_NEW_CreateGame13",
                                          "$LT_MENU_NEW_CreateGame14",
                                          "$LT_MENU_NEW_CreateGame10",
                                          "$LT_MENU_NEW_CreateGame11"};
// All rows share one function, which takes the chosen row number as the lobby filter. Each row
// must therefore equal its game mode: row 5 shows key 5 and filters for mode 5, and row 0 stands
// for any mode.
const zadUIMenuItem kMenuLobbyGameTypeItems[7] = {
    {"$any_gamemode", nullptr, 0, 0, &SelectPublicLobbyFilter},
    {kMenuGameModeKeys[1], nullptr, 0, 1, &SelectPublicLobbyFilter},
    {kMenuGameModeKeys[2], nullptr, 0, 2, &SelectPublicLobbyFilter},
    {kMenuGameModeKeys[3], nullptr, 0, 3, &SelectPublicLobbyFilter},
    {kMenuGameModeKeys[4], nullptr, 0, 4, &SelectPublicLobbyFilter},
    {kMenuGameModeKeys[5], nullptr, 0, 5, &SelectPublicLobbyFilter},
    {kMenuGameModeKeys[6], nullptr, 0, 6, &SelectPublicLobbyFilter},
};

// The pages are not const because they carry state: UI_OpenOptionsMenu reads this page's lastMenu.
// The count at the end is written by hand and must equal the length of the item table.
zadUIMenuPage sMenuOptionsPage{zadStr("$LT_MENU_NEW_Options0"), zadStr(), kMenuOptionItems, 8};
// Its count of 1 goes with the single gallery row; a second row would stay unseen until the count
// is raised.
zadUIMenuPage sMenuExtrasPage{zadStr("$extras_title"), zadStr(), kMenuExtrasItems, 1};
zadUIMenuPage sMenuMoreMultiplayerPage{zadStr("$LT_MENU_NEW_MoreMultiplayerOptions0"), zadStr(),
                                       kMenuMoreMultiplayerItems, 1};

// Links a key's name to the path of its picture. The path is also the link to the texture array
// below, where it is compared as text.
struct MenuGlyphRow {
    const char* keyName;
    const char* file;
};
// Sixteen keys share thirteen pictures, because the four D-pad directions all use the same file.
// Names are matched without regard to case, so two rows must not differ only in case; the first
// would hide the second.
const MenuGlyphRow kMenuGlyphRows[16] = {
    {"Gamepad A", "gfx/xboxone/xb1btn-a.png"},       {"Gamepad B", "gfx/xboxone/xb1btn-b.png"},
    {"Gamepad X", "gfx/xboxone/xb1btn-x.png"},       {"Gamepad Y", "gfx/xboxone/xb1btn-y.png"},
    {"Back", "gfx/xboxone/xb1btn-view.png"},         {"Start", "gfx/xboxone/xb1btn-menu.png"},
    {"Left Stick", "gfx/xboxone/xb1btn-lstick.png"}, {"Right Stick", "gfx/xboxone/xb1btn-rstick.png"},
    {"Left Bumper", "gfx/xboxone/xb1btn-lb.png"},    {"Right Bumper", "gfx/xboxone/xb1btn-rb.png"},
    {"D-Pad Up", "gfx/xboxone/xb1btn-dpad.png"},     {"D-Pad Down", "gfx/xboxone/xb1btn-dpad.png"},
    {"D-Pad Left", "gfx/xboxone/xb1btn-dpad.png"},   {"D-Pad Right", "gfx/xboxone/xb1btn-dpad.png"},
    {"Left Trigger", "gfx/xboxone/xb1btn-lt.png"},   {"Right Trigger", "gfx/xboxone/xb1btn-rt.png"},
};

// The thirteen glyph pictures, loaded with the renderer's global textures.
zadGlobalRenderResource<zadGlobalTexture> sMenuGlyphTextures[13] = {
    zadGlobalRenderResource<zadGlobalTexture>("gfx/xboxone/xb1btn-a.png"),
    zadGlobalRenderResource<zadGlobalTexture>("gfx/xboxone/xb1btn-b.png"),
    zadGlobalRenderResource<zadGlobalTexture>("gfx/xboxone/xb1btn-x.png"),
    zadGlobalRenderResource<zadGlobalTexture>("gfx/xboxone/xb1btn-y.png"),
    zadGlobalRenderResource<zadGlobalTexture>("gfx/xboxone/xb1btn-view.png"),
    zadGlobalRenderResource<zadGlobalTexture>("gfx/xboxone/xb1btn-menu.png"),
    zadGlobalRenderResource<zadGlobalTexture>("gfx/xboxone/xb1btn-lstick.png"),
    zadGlobalRenderResource<zadGlobalTexture>("gfx/xboxone/xb1btn-rstick.png"),
    zadGlobalRenderResource<zadGlobalTexture>("gfx/xboxone/xb1btn-lb.png"),
    zadGlobalRenderResource<zadGlobalTexture>("gfx/xboxone/xb1btn-rb.png"),
    zadGlobalRenderResource<zadGlobalTexture>("gfx/xboxone/xb1btn-dpad.png"),
    zadGlobalRenderResource<zadGlobalTexture>("gfx/xboxone/xb1btn-lt.png"),
    zadGlobalRenderResource<zadGlobalTexture>("gfx/xboxone/xb1btn-rt.png"),
};

// Finds the loaded picture by its exact path, with case counting here. A new picture needs an
// entry in both tables, since a path found only in the key rows returns null and the button then
// shows the default texture.
zadTextureRenderResource* MenuGlyphTextureOf(const char* file)
{
    for (auto& texture : sMenuGlyphTextures) {
        if (std::strcmp(texture.GetPath(), file) == 0) {
            return &texture;
        }
    }
    return nullptr;
}

} // namespace

// Goes from key name to row, from the row's path to the texture resource, and from there to the
// texture handle. "gamepad a" finds the row of "Gamepad A". A null name, an unknown name or a
// picture with no texture yet ends at the default texture.
zadRHITexture* GetButtonGlyph(const char* keyName)
{
    if (keyName != nullptr) {
        for (const MenuGlyphRow& row : kMenuGlyphRows) {
            if (strcasecmp(row.keyName, keyName) != 0) {
                continue;
            }
            zadTextureRenderResource* texture = MenuGlyphTextureOf(row.file);
            // The resource object exists from startup, but its texture may still be null, so both
            // are checked before the handle is returned.
            if (texture != nullptr && texture->m_pTexture.RefType() != nullptr) {
                return texture->m_pTexture.RefType();
            }
        }
    }
    return Render_GetDefaultTexture()->m_pTexture.RefType();
}

// Follows the order of the texture array, not that of the key rows. Index 11 is the left trigger
// picture, although row 11 of the key table is D-Pad Down. Index 13 and above return null, and so
// does a negative number, which turns into a huge unsigned one.
zadTextureRenderResource* Menu_GlyphTexture(uint32 index)
{
    return index < 13 ? &sMenuGlyphTextures[index] : nullptr;
}

// Returns the page itself and not a copy, so what a caller changes in it is seen by
// UI_OpenOptionsMenu.
zadUIMenuPage& Menu_OptionsPage()
{
    return sMenuOptionsPage;
}

// Also a reference to the one shared page.
zadUIMenuPage& Menu_ExtrasPage()
{
    return sMenuExtrasPage;
}

// As with the other pages, the caller gets the shared object and must not free it.
zadUIMenuPage& Menu_MoreMultiplayerPage()
{
    return sMenuMoreMultiplayerPage;
}

// The count is written without a check, so the pointer must not be null. The literal has to be
// kept equal to the table's length.
const zadUIMenuItem* Menu_InGameItems(uint32* count)
{
    *count = 8;
    return kMenuInGameItems;
}

// Four rows, one for each team function; the same rule on the count pointer holds.
const zadUIMenuItem* Menu_TeamItems(uint32* count)
{
    *count = 4;
    return kMenuTeamItems;
}

// Seven rows: any mode plus modes 1 to 6. The public lobby type screen builds its list from these.
const zadUIMenuItem* Menu_LobbyGameTypeItems(uint32* count)
{
    *count = 7;
    return kMenuLobbyGameTypeItems;
}

// Returns null for a number outside 0 to 6, so a caller that builds a string from the result has
// to check the range first, as the lobby browser does.
const char* Menu_GameModeKey(int32 mode)
{
    return mode >= 0 && mode < 7 ? kMenuGameModeKeys[mode] : nullptr;
}

// Reopens the options screen named in the page's lastMenu. While that is still empty, the input
// options come up.
void UI_OpenOptionsMenu()
{
    const zadStr& last = sMenuOptionsPage.lastMenu;
    // The fallback is the class in the first row of the options table.
    zadGame::cMenuManager->OpenMenu(last.IsEmpty() ? "zadUIOptionInputMenuInstance" : last.c_str());
}

// Uses the same key match as GetButtonGlyph but returns the path without touching any texture. An
// unknown name gives null here, not a default, so the caller can tell that a key has no picture.
const char* Menu_GlyphFileOf(const char* keyName)
{
    if (keyName == nullptr) {
        return nullptr;
    }
    for (const MenuGlyphRow& row : kMenuGlyphRows) {
        if (strcasecmp(row.keyName, keyName) == 0) {
            return row.file;
        }
    }
    return nullptr;
}
