// The two screens built on the mesh viewer: the pilot selection (bike ratings, story, picture and
// the pilot's bike turning) and the enemy gallery (an enemy met, its model and statistics).
#include "audio/audio.h"
#include "core/cvar.h"
#include "game/corvathProfile.h"
#include "game/defs/enemyDef.h"
#include "game/defs/playerSkinDef.h"
#include "game/game.h"
#include "game/menu/translation.h"
#include "game/menu/uiMenuExtras.h"
#include "game/menu/uiMenuMeshViewer.h"
#include "game/menu/uiMenuScreens.h"
#include "game/menu/widgets/hotBox.h"
#include "game/sfx/corvathSFX.h"
#include "platform/platformApp.h"
#include "renderer/renderFont.h"
#include "renderer/texture.h"
#include "ui/uiImage.h"
#include "ui/uiLabel.h"
#include "ui/uiViewport.h"

#include <algorithm>
#include <cstring>

// Lets the player step through pilots or enemies with a single cycle row and shows the chosen one
// beside a 3D model. Each Build fills a static option list, publishes it to the row and creates
// empty widgets; it does not show an entry itself. Tick then compares the row's console variable
// with what was last shown and fills labels and model when they differ. Build therefore has to
// reset that memory, or the new widgets would stay empty. The lists and rows are shared by all
// instances, while the gallery's entries belong to the instance and are gathered in its
// constructor.
extern zadCvar mn_galleryviewitem;
extern zadCvar mn_galleryviewall;

namespace {

// ---- generated option lists ------------------------------------------------------------------------

using PilotGalleryList = zadUIMenuGeneratedOptions;

// The file-scope row keeps the pointer that Publish returned, so the list has to outlive the
// screen that filled it.
PilotGalleryList& PilotSkinList()
{
    static PilotGalleryList list;
    return list;
}

// Kept apart from the pilot list, so that building one screen does not clear the options of the
// other.
PilotGalleryList& GalleryItemList()
{
    static PilotGalleryList list;
    return list;
}

// The skin row (no menu sounds) and the gallery row.
zadUIMenuControl sPilotSkinRow = {
    UIMC_CYCLE, "db1",   "$LT_MENU_NEW_ChoosePlayer0", "g_playerSkin", 0, 0, nullptr, nullptr, nullptr, nullptr,
    nullptr,    nullptr, nullptr,                      1};
// Its options are set by the gallery's Build and nulled again by the destructor.
zadUIMenuControl sGalleryItemRow = {
    UIMC_CYCLE, "cycle_item", "$extras_gallery_item", "mn_galleryviewitem", 1, 0, nullptr, nullptr, nullptr, nullptr,
    nullptr,    nullptr,      nullptr,                 0};

ag_zad_label* PilotGalleryValueLabel(AG_Widget* parent, const uint8 colour[4])
{
    ag_zad_label* label = Menu_ColourLabel(parent, "", 0.8f, 2, colour);
    return label;
}

// A hot box row: the translated key in grey on the left, a value label on the right.
ag_zad_label* PilotGalleryRow(AG_Widget* parent, const char* key, const uint8 valueColour[4],
                              ag_zad_label** keyLabel = nullptr)
{
    AG_Box* row = AG_ZadHotBoxNew(parent, 0, AG_BOX_HFILL);
    AG_Box* left = AG_BoxNewHoriz(row, AG_BOX_HFILL);
    // A null key gives an empty caption. The kills row uses this and takes the caption back
    // through keyLabel, so that Tick can fill it in later.
    ag_zad_label* caption =
        Menu_ColourLabel(AGWIDGET(left), key != nullptr ? zadTranslation::GetString(key) : "", 0.8f, 0, kMenuExtrasGrey);
    if (keyLabel != nullptr) {
        *keyLabel = caption;
    }
    AG_Box* right = AG_BoxNewHoriz(row, AG_BOX_HFILL);
    AG_BoxSetHorizAlign(right, AG_BOX_RIGHT);
    return PilotGalleryValueLabel(AGWIDGET(right), valueColour);
}

// Labels are null when Build ran without a window, and ShowSkin can still be called then.
void PilotGallerySetColouredText(ag_zad_label* label, const char* text, const uint8 colour[4])
{
    if (label == nullptr) {
        return;
    }
    std::memcpy(label->colour, colour, 4);
    AG_ZadLabelSetText(label, text);
}

} // namespace

// ---- pilot selection -----------------------------------------------------------------------------

zadUIOptionSkinSelectionMenuInstance::zadUIOptionSkinSelectionMenuInstance()
{
    m_pTitle = zadTranslation::GetString("$LT_MENU_NEW_Setup0");
}

// Unlike the gallery's destructor, this one leaves the option list filled, so ListedSkins still
// answers with the last build's names.
zadUIOptionSkinSelectionMenuInstance::~zadUIOptionSkinSelectionMenuInstance()
{
    DetachViewport();
}

// Returns a reference into the shared list, so its contents change with the next Build.
const zadArray<zadStr>& zadUIOptionSkinSelectionMenuInstance::ListedSkins()
{
    return PilotSkinList().values;
}

void zadUIOptionSkinSelectionMenuInstance::Build()
{
    // The skins this profile may fly: a skin with a statistic id only once it is unlocked.
    PilotGalleryList& list = PilotSkinList();
    // The list is static and still holds the previous build's skins, which would otherwise appear
    // twice.
    list.Clear();
    zadArray<zadStr> names{32};
    zadCorvathPlayerSkinDefinition::GetSkinNames(names);
    for (uint32 i = 0; i < names.Length(); ++i) {
        const zadCorvathPlayerSkinInfo* skin = zadCorvathPlayerSkinDefinition::Find(names[i].c_str());
        if (skin == nullptr) {
            continue;
        }
        // A negative statID means no unlock is needed. With statID 7 the profile value
        // "stat.skin_7" is read, and 0 keeps the skin off the list.
        if (skin->statID >= 0 && zadGame::cProfile->GetStatInt(zadStr::Format("stat.skin_%d", skin->statID)) == 0) {
            continue;
        }
        // The definition's name is the value that goes into g_playerSkin, and the pretty name is
        // only what the row shows.
        list.Add(names[i], skin->prettyName);
    }
    // Published before the window check, so the list is also valid without a user interface.
    sPilotSkinRow.options = list.Publish();
    if (m_pWindow == nullptr) {
        return;
    }

    AG_Widget* column = Menu_ScreenFrame(m_pWindow, 0.8f, 0.8f, 0);
    BuildControls(column, &sPilotSkinRow, 1);

    AG_Box* body = AG_BoxNewHoriz(column, AG_BOX_EXPAND);
    AG_Box* left = AG_BoxNewVert(body, AG_BOX_VFILL);
    AG_Box* columns = AG_BoxNewHoriz(left, AG_BOX_HFILL);
    AG_Box* ratings = AG_BoxNewVert(columns, AG_BOX_VFILL);
    // The order must match the factors from PilotRating_Factors, because ShowSkin fills label i
    // from factor i.
    const char* const keys[4] = {"$LT_MENU_NEW_ChangeBike0", "$LT_MENU_NEW_ChangeBike2", "$LT_MENU_NEW_ChangeBike3",
                                 "$LT_MENU_NEW_ChangeBike4"};
    for (int32 i = 0; i < 4; ++i) {
        m_pRatingLabels[i] = PilotGalleryRow(AGWIDGET(ratings), keys[i], kMenuExtrasGreen);
        m_pRatingLabels[i]->lPad = int(zadPlatform::cApp->m_width) / 32;
    }
    m_pPicture = AG_ZadImageNew(columns, kBlankPicture, 1.8f);
    // Remembers what the image holds. ShowSkin compares against it, so a skin without a picture
    // causes no texture load here.
    m_sPicturePath = kBlankPicture;
    Menu_ColourLabel(AGWIDGET(left), zadTranslation::GetString("$options_skin_story"), 0.8f, 0, kMenuExtrasGrey);
    m_pStoryLabel = AG_ZadLabelNew(left, 0x1 | 0x2, "", LabelFont(0.8f));
    std::memcpy(m_pStoryLabel->colour, kMenuExtrasWhite, 4);
    AddViewport(AGWIDGET(body));

    Menu_Footer(this, column, "$LT_MENU_NEW_Start7", true);
    Menu_ShowWindow(m_pWindow);
    // The widgets are new: the pilot is shown again on the next tick.
    m_sShownName = zadStr();
    // The cleared name alone is not enough: an empty g_playerSkin would equal it and nothing would
    // be shown. The flag forces the first ShowSkin in any case.
    m_bShownOnce = false;
}

void zadUIOptionSkinSelectionMenuInstance::Tick()
{
    zadCvar* skinVar = Cvar_Find("g_playerSkin");
    // A missing variable or a null string counts as an empty name, which keeps the comparison
    // below valid.
    const char* value = skinVar != nullptr && skinVar->GetString() != nullptr ? skinVar->GetString() : "";
    if (!m_bShownOnce || std::strcmp(value, m_sShownName.c_str()) != 0) {
        m_bShownOnce = true;
        ShowSkin(value);
    }
    if (m_fVoiceDelay < 1.0f) {
        // Counts from 0 to 1 in steps of a sixtieth, so the voice line comes about 60 ticks after
        // the pilot was shown. Each ShowSkin of a known pilot restarts the count, so flicking
        // through the list plays no line until the choice rests. At 1 the outer test fails, so the
        // line plays once.
        m_fVoiceDelay = std::min(m_fVoiceDelay + 0.016666668f, 1.0f);
        if (m_fVoiceDelay >= 1.0f && m_pShownSkin != nullptr) {
            Menu_PlayBikerVoiceLine(m_pShownSkin->voicePrefix.c_str(), 8);
        }
    }
}

void zadUIOptionSkinSelectionMenuInstance::ShowSkin(const char* name)
{
    const zadCorvathPlayerSkinInfo* skin = zadCorvathPlayerSkinDefinition::FindResolved(name);
    // Stored before the lookup result is tested. Otherwise an unknown name would differ from the
    // shown one on every tick and would replay the sound and reload the model each time.
    m_sShownName = name;
    zadGame::cSFX->PlaySound(32, 1.0f, nullptr, nullptr, 0, 1.0f);
    if (skin == nullptr) {
        // Unknown: everything stays as it was; the bike shown before is loaded again, and no
        // voice follows.
        m_fVoiceDelay = 1.0f;
        if (m_pShownSkin != nullptr) {
            LoadModel(m_pShownSkin->model);
        }
        return;
    }
    m_pShownSkin = skin;

    float factors[4];
    const bool hasMod = PilotRating_Factors(skin->bikeModInfo, factors);
    for (int32 i = 0; i < 4; ++i) {
        // The factors are read only when the skin has bike data; without it, -1 goes to the text
        // and colour functions in place of a rating.
        const int32 rating = hasMod ? PilotRating_Value(factors[i]) : -1;
        PilotGallerySetColouredText(m_pRatingLabels[i], PilotRating_Text(rating).c_str(), PilotRating_Colour(rating));
    }

    if (m_pStoryLabel != nullptr) {
        // Works on a copy, because WrapString changes the string it is given and the translation
        // must stay intact.
        zadStr story(zadTranslation::GetString(skin->story.c_str()));
        const float width = float(AGWIDGET(m_pStoryLabel)->w);
        // Wrapping needs a font and the width the layout gave the label. If either is missing, the
        // text is set unwrapped.
        if (m_pStoryLabel->font != nullptr && width > 0.0f) {
            m_pStoryLabel->font->WrapString(story, 0.0f, 0.0f, width, 1.0e9f, 1.0f);
        }
        AG_ZadLabelSetText(m_pStoryLabel, story.c_str());
    }

    const zadStr picture = skin->picture.Length() != 0 ? skin->picture : zadStr(kBlankPicture);
    // Two pilots can share a picture, and the texture is then left alone.
    if (m_pPicture != nullptr && std::strcmp(picture.c_str(), m_sPicturePath.c_str()) != 0) {
        AG_ZadImageSetTexture(m_pPicture, zadRender::cTextureManager->LoadTexture(picture, 1, 1));
        m_sPicturePath = picture;
    }

    // Starts the countdown that Tick advances, beginning in the same tick when Tick made this
    // call.
    m_fVoiceDelay = 0.0f;
    LoadModel(skin->model);
}

// ---- gallery -------------------------------------------------------------------------------------------

zadUIGalleryInstance::zadUIGalleryInstance()
{
    // The entries are fixed for the life of the instance: kills made or a change of
    // mn_galleryviewall after this point show only in a newly created screen.
    m_pTitle = zadTranslation::GetString("$extras_gallery_title");
    zadArray<const zadEnemyInfo*> enemies{32};
    zadEnemyInfoDefinition::Instance().ForEach([&enemies](const zadEnemyInfo& enemy) {
        if (enemy.galleryID >= 0) {
            // Only the address is kept, here and later in the entry, so the enemy definitions must
            // stay in place while the screen exists.
            enemies.Push(&enemy);
        }
    });
    // The guard also keeps &enemies[0] from being taken on an empty array.
    if (enemies.Length() > 1) {
        std::sort(&enemies[0], &enemies[0] + enemies.Length(),
                  [](const zadEnemyInfo* a, const zadEnemyInfo* b) { return a->galleryID < b->galleryID; });
    }
    const bool all = mn_galleryviewall.GetBool();
    for (uint32 i = 0; i < enemies.Length(); ++i) {
        const zadEnemyInfo* enemy = enemies[i];
        const int32 kills = zadGame::cProfile->GetStatInt(zadStr::Format("stat.gallery.enemy_%i", enemy->galleryID));
        // An enemy appears after its first kill, or at once when mn_galleryviewall is set. For
        // galleryID 12 the count comes from "stat.gallery.enemy_12".
        if (kills <= 0 && !all) {
            continue;
        }
        zadUIGalleryEntry entry;
        entry.displayName = enemy->displayName;
        entry.model = Gallery_ModelPath(enemy->model.c_str());
        entry.kills = kills;
        // Bit 0 is what Tick tests before it writes the kills caption and count.
        entry.flags = 1;
        entry.galleryScale = enemy->galleryScale;
        entry.definition = enemy;
        m_aEntries.Push(entry);
    }
}

zadUIGalleryInstance::~zadUIGalleryInstance()
{
    DetachViewport();
    GalleryItemList().Clear();
    // The row outlives the screen, so it must not keep a pointer into the list just cleared.
    sGalleryItemRow.options = nullptr;
}

void zadUIGalleryInstance::Build()
{
    PilotGalleryList& list = GalleryItemList();
    list.Clear();
    for (uint32 i = 0; i < m_aEntries.Length(); ++i) {
        // The option value is the index into m_aEntries, so the third entry has the value "2".
        // Tick reads the variable back as that index, and the list must therefore keep the order
        // of the entries.
        list.Add(zadStr::Format("%u", i), m_aEntries[i].displayName);
    }
    sGalleryItemRow.options = list.Publish();
    // The entry is shown again on the next tick (into the new labels).
    m_iShownIndex = -1;
    if (m_pWindow == nullptr) {
        return;
    }
    const int32 screenW = int32(zadPlatform::cApp->m_width);
    AG_Widget* column = Menu_ScreenFrame(m_pWindow, 0.889f, 0.8533f, 0);
    Menu_ColourLabel(column, m_pTitle, 1.3f, 0, kMenuExtrasYellow);
    AG_SeparatorNew(column, AG_SEPARATOR_HORIZ);
    BuildControls(column, &sGalleryItemRow, 1);

    AG_Box* body = AG_BoxNewHoriz(column, AG_BOX_EXPAND);
    AG_Box* stats = AG_BoxNewVert(body, AG_BOX_VFILL);
    // Must stay in the order of the values array in Tick, because both are matched by index.
    const char* const keys[kStatLabels] = {"$extras_gallery_shield",    "$extras_gallery_powerlevel",
                                           "$extras_gallery_movespeed", "$extras_gallery_turnspeed",
                                           "$extras_gallery_avoidrate1", "$extras_gallery_avoidrate2"};
    for (int32 i = 0; i < kStatLabels; ++i) {
        m_pStatValues[i] = PilotGalleryRow(AGWIDGET(stats), keys[i], kMenuExtrasYellow);
        // The padding follows the screen width: 120 pixels at 1920.
        m_pStatValues[i]->lPad = screenW / 16;
    }
    m_pKillsValue = PilotGalleryRow(AGWIDGET(stats), nullptr, kMenuExtrasYellow, &m_pKillsLabel);
    m_pKillsValue->lPad = screenW / 16;
    AddViewport(AGWIDGET(body));

    Menu_Footer(this, column, "$LT_MENU_NEW_Start7", true);
    m_pNavigator->SetCursor(0, 0);
    Menu_ShowWindow(m_pWindow);
}

void zadUIGalleryInstance::Tick()
{
    // The unsigned cast lets one comparison catch both ends: -1 becomes 4294967295 and fails the
    // length test like an index that is too high. With no entries every value is rejected.
    const uint32 i = uint32(mn_galleryviewitem.GetInt());
    // Recorded before the test, so it also holds an index that is out of range and not shown.
    m_iAskedIndex = int32(i);
    if (i >= m_aEntries.Length() || int32(i) == m_iShownIndex) {
        return;
    }
    const zadUIGalleryEntry& entry = m_aEntries[i];
    LoadModel(entry.model);
    if ((entry.flags & 1) != 0) {
        if (m_pKillsLabel != nullptr) {
            AG_ZadLabelSetText(m_pKillsLabel, zadTranslation::GetString("$extras_gallery_kills"));
        }
        if (m_pKillsValue != nullptr) {
            AG_ZadLabelSetText(m_pKillsValue, zadStr::Format("%d", entry.kills));
        }
    }
    m_iShownIndex = int32(i);
    // A galleryScale of 0 gives normal size, 32 gives 1.5 and -32 gives 0.5. One unit is 1/64, the
    // same as one press of a keypad zoom key.
    m_fModelScale = entry.galleryScale / 64.0f + 1.0f;
    const zadEnemyInfo* enemy = entry.definition;
    // The power level is stored from 0 and shown from 1. Speeds and avoid rates are shown in
    // hundredths with the rest cut off, so 0.75 appears as 75.
    const zadStr values[kStatLabels] = {
        enemy != nullptr ? zadStr::Format("%d", enemy->shield) : zadStr(" "),
        enemy != nullptr ? zadStr::Format("%d", enemy->powerLevel + 1) : zadStr(" "),
        enemy != nullptr ? zadStr::Format("%d", int32(enemy->maxSpeedMove * 100.0f)) : zadStr(" "),
        enemy != nullptr ? zadStr::Format("%d", int32(enemy->maxSpeedTurn * 100.0f)) : zadStr(" "),
        enemy != nullptr ? zadStr::Format("%d", int32(enemy->avoidPrimary * 100.0f)) : zadStr(" "),
        enemy != nullptr ? zadStr::Format("%d", int32(enemy->avoidSecondary * 100.0f)) : zadStr(" "),
    };
    for (int32 k = 0; k < kStatLabels; ++k) {
        if (m_pStatValues[k] != nullptr) {
            AG_ZadLabelSetText(m_pStatValues[k], values[k].c_str());
        }
    }
}

// Changes the model scale only until Tick shows another entry, which sets its own. The result is
// false for every key, including the three handled here.
bool zadUIGalleryInstance::HandleKey(int agarKey, int)
{
    constexpr int kKeypad5 = 261;
    constexpr int kKeypadMinus = 269;
    constexpr int kKeypadPlus = 270;
    if (agarKey == kKeypad5) {
        // Goes to plain size, not to the entry's own scale: a model shown at 1.5 drops to 1.0.
        m_fModelScale = 1.0f;
    } else if (agarKey == kKeypadMinus) {
        m_fModelScale -= 0.015625f;
    } else if (agarKey == kKeypadPlus) {
        m_fModelScale += 0.015625f;
    }
    return false;
}
