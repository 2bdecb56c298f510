// The unlockables screen: progress counts of pilots, levels, enemies, gold, crystals and secrets,
// taken from the player profile and the definition tables at every Build.
#include "game/corvathProfile.h"
#include "game/defs/enemyDef.h"
#include "game/defs/mapInfoDef.h"
#include "game/defs/playerSkinDef.h"
#include "game/menu/translation.h"
#include "game/menu/uiMenuExtras.h"
#include "game/menu/uiMenuScreens.h"
#include "game/menu/widgets/hotBox.h"
#include "ui/uiLabel.h"
#include "ui/uiScrollBox.h"

// Builds the tallies from scratch on each call and keeps nothing between calls. Nothing here
// zeroes the struct, so the sums rely on its fields starting at zero.
zadUnlockableCounts Unlockables_Count()
{
    zadUnlockableCounts counts;
    zadArray<zadStr> skins{32};
    zadCorvathPlayerSkinDefinition::GetSkinNames(skins);
    for (uint32 i = 0; i < skins.Length(); ++i) {
        const zadCorvathPlayerSkinInfo* skin = zadCorvathPlayerSkinDefinition::Find(skins[i].c_str());
        // A name without a definition, or a skin with a negative statID, has no stat to read.
        // Skipping it before either counter moves keeps it out of the total as well, so
        // pilotsUnlocked can't pass pilots.
        if (skin == nullptr || skin->statID < 0) {
            continue;
        }
        ++counts.pilots;
        // A skin with statID 7 is looked up as "stat.skin_7"; a non-zero value counts as unlocked.
        if (zadGame::cProfile->GetStatInt(zadStr::Format("stat.skin_%d", skin->statID)) != 0) {
            ++counts.pilotsUnlocked;
        }
    }
    zadArray<zadMapInfo*> levels{32};
    zadMapInfoDefinition::GetSPLevels(levels);
    for (uint32 i = 0; i < levels.Length(); ++i) {
        ++counts.levels;
        if (zadGame::cProfile->IsLevelUnlocked(levels[i])) {
            ++counts.levelsUnlocked;
        }
        // A locked level's results still count.
        int32 gold = 0, goldTotal = 0, crystals = 0, crystalsTotal = 0, secrets = 0, secretsTotal = 0;
        // Starting these at zero inside the loop means a level for which the call writes nothing
        // adds nothing, and no level inherits the previous one's numbers.
        zadGame::cProfile->GetLevelStatus(uint32(levels[i]->index), gold, goldTotal, crystals, crystalsTotal, secrets,
                                          secretsTotal);
        counts.gold += uint32(gold);
        counts.goldTotal += uint32(goldTotal);
        counts.crystals += uint32(crystals);
        counts.crystalsTotal += uint32(crystalsTotal);
        counts.secrets += uint32(secrets);
        counts.secretsTotal += uint32(secretsTotal);
    }
    zadEnemyInfoDefinition::Instance().ForEach([&counts](const zadEnemyInfo& enemy) {
        // The return ends only this enemy's call of the lambda, so the walk goes on; enemies with
        // a negative galleryID stay out of both the seen count and the total.
        if (enemy.galleryID < 0) {
            return;
        }
        ++counts.enemies;
        if (zadGame::cProfile->GetStatInt(zadStr::Format("stat.gallery.enemy_%d", enemy.galleryID)) != 0) {
            ++counts.enemiesSeen;
        }
    });
    return counts;
}

void zadUIUnlockablesInstance::Build()
{
    // Counted before the window check, so m_counts is refreshed even when there is no window to
    // fill.
    m_counts = Unlockables_Count();
    if (m_pWindow == nullptr) {
        return;
    }
    AG_Widget* column = Menu_ScreenFrame(m_pWindow, 0.8f, 0.8f, 0);
    Menu_ColourLabel(column, zadTranslation::GetString("$LT_MENU_Unlockables"), 1.3f, 0, kMenuExtrasYellow);
    AG_SeparatorNew(column, AG_SEPARATOR_HORIZ);
    AG_ZadScrollBox* scroll = AG_ZadScrollBoxNew(column, 1, kZadScrollBoxHFill | kZadScrollBoxVFill);
    AG_Box* rows = AG_BoxNewVert(scroll, AG_BOX_HFILL);
    // Pairs each label key with its reached and total values, in display order. The bound is
    // written out, so adding a row means raising it too.
    const struct {
        const char* key;
        uint32 first;
        uint32 second;
    } table[6] = {
        {"$unlockables_bikers", m_counts.pilotsUnlocked, m_counts.pilots},
        {"$unlockables_levels", m_counts.levelsUnlocked, m_counts.levels},
        {"$unlockables_enemies", m_counts.enemiesSeen, m_counts.enemies},
        {"$EX_LT_GoldFound", m_counts.gold, m_counts.goldTotal},
        {"$EX_LT_CrystalsFoundNew", m_counts.crystals, m_counts.crystalsTotal},
        {"$EX_LT_SecretsFound", m_counts.secrets, m_counts.secretsTotal},
    };
    // Each entry becomes one row with the label on the left and the numbers pushed to the right
    // edge; 3 of 12 levels shows as "3 / 12".
    for (const auto& line : table) {
        AG_Box* row = AG_ZadHotBoxNew(rows, 0, AG_BOX_HFILL);
        AG_Box* left = AG_BoxNewHoriz(row, AG_BOX_HFILL);
        Menu_ColourLabel(AGWIDGET(left), zadTranslation::GetString(line.key), 0.8f, 0, kMenuExtrasGrey);
        AG_Box* right = AG_BoxNewHoriz(row, AG_BOX_HFILL);
        AG_BoxSetHorizAlign(right, AG_BOX_RIGHT);
        Menu_ColourLabel(AGWIDGET(right), zadStr::Format("%u / %u", line.first, line.second), 0.8f, 2,
                         kMenuExtrasYellow);
    }
    Menu_Footer(this, column, "$LT_MENU_NEW_Start7", true);
    // Comes last, once the rows and the footer are in place.
    Menu_ShowWindow(m_pWindow);
}
