// The pickup kinds: what taking each one grants and when it is refused, the flags' wave, and the
// power pod's own feedback. Each kind's PickUp either grants and runs the base PickUp, or refuses
// and gives the reject feedback, leaving the pickup in place.
#include "game/level/corvathPickup.h"

#include "audio/audio.h"
#include "framework/assert.h"
#include "framework/dict.h"
#include "game/corvathGame.h"
#include "game/corvathProfile.h"
#include "game/defs/mapInfoDef.h"
#include "game/defs/pickupDef.h"
#include "game/game.h"
#include "game/gameMode/gameMode.h"
#include "game/hudWidgets/corvathBikeComp.h"
#include "game/level/corvathLevel.h"
#include "game/level/corvathRegenPoint.h"
#include "game/menu/menuManager.h"
#include "game/model/corvathMX.h"
#include "game/player/player.h"
#include "game/playerPuppet/puppet.h"
#include "game/sfx/corvathSFX.h"
#include "core/defManager.h"
#include "core/engine.h"
#include "renderer/renderCommandList.h"

#include <cmath>

namespace {

// The colours are four bytes each, red, green, blue and alpha, for the top messages: green reports
// a power pod, yellow tells the taker of a flag where to go, red carries the flag news and the
// own-flag refusal, and gold the bounty.
constexpr uint8 kKindGreen[4] = {0, 255, 0, 255};
constexpr uint8 kKindYellow[4] = {255, 255, 0, 255};
constexpr uint8 kKindRed[4] = {255, 0, 0, 255};
constexpr uint8 kKindGold[4] = {255, 215, 0, 255};

// Indexed by team number, so the order has to follow the team ids. The entries are translation
// keys, not text to show; KindTeamName turns one into the player's language.
constexpr const char* kKindTeamNames[zadCorvathGame::kMaxTeams] = {"$LT_MENU_NEW_Team1", "$LT_MENU_NEW_Team2",
                                                                   "$LT_MENU_NEW_Team3", "$LT_MENU_NEW_Team4"};

bool KindSinglePlayer()
{
    // The collectibles below ask this before they touch the game mode or the ship. In other modes
    // they grant nothing and still run the base PickUp.
    return GameInstance().m_gameMode == GAMEMODE_SINGLEPLAYER;
}

zadStr KindTeamName(int32 team)
{
    // The assert reports a bad team. The test after it keeps the table read in range where the
    // assert does not stop the program, and the message then has an empty team name.
    ZAD_ASSERT_MSG(team >= 0 && team < zadCorvathGame::kMaxTeams, "teamID >= 0 && teamID < MAX_TEAMS");
    if (team < 0 || team >= zadCorvathGame::kMaxTeams) {
        return zadStr();
    }
    return zadStr(zadTranslation::GetString(kKindTeamNames[team]));
}

zadStr KindFormat(const char* key, const zadDict& args)
{
    // The key is translated first and the dictionary then fills the markers in the text, so
    // callers name each marker with its dollar signs, as in $name$.
    zadStr out;
    zadGame::cTranslation->TranslateWithDict(out, key, args);
    return out;
}

// A key of the definition's raw block text: the last block that has it (lastTable false), or the
// last block, whatever it holds (lastTable true).
bool KindBlockValue(const zadPickupInfo* info, const char* key, zadStr& out, bool lastTable)
{
    // A pickup without a definition, or with one that has no blocks, reads as the key being
    // absent. Callers can therefore pass m_pPickupInfo unchecked.
    if (info == nullptr || info->blocks == nullptr || info->blocks->Length() == 0) {
        return false;
    }
    const zadArray<zadDefBlock>& blocks = *info->blocks;
    // No search goes on here: if the last block lacks the key, an earlier block that has it is not
    // used.
    if (lastTable) {
        const zadDefBlock& last = blocks[blocks.Length() - 1];
        return last.m_dictionary.IsValid() && last.m_dictionary->GetString(key, out);
    }
    // The index is unsigned, so the test comes before the decrement. With 3 blocks the body sees
    // 2, 1 and 0 and then stops without wrapping round.
    for (uint32 i = blocks.Length(); i-- > 0;) {
        if (blocks[i].m_dictionary.IsValid() && blocks[i].m_dictionary->GetString(key, out)) {
            return true;
        }
    }
    return false;
}

float KindDuration(float duration)
{
    // The comparison is also false for a value that is not a number, so that gets the default as
    // well as zero and negative durations.
    return duration > 0.0f ? duration : zadCorvathPickup::kDefaultDuration;
}

} // namespace

// ---- weapons, ammunition, orbitals ------------------------------------------------------------------------

void zadCorvathPrimaryWeaponPickup::InitTransientData()
{
    // Without a definition the name keeps its present value. The name is set before the base call,
    // so the base set-up already finds it in place.
    if (m_pPickupInfo != nullptr) {
        m_weaponName = m_pPickupInfo->weaponDef;
    }
    zadCorvathPickup::InitTransientData();
}

// Give first, then finish: GivePrimaryWeapon decides whether the player can use the weapon, and
// only its success reaches the base PickUp. The weapon, ammunition, orbital, shield and golden pod
// kinds share this shape, so a grant must return false when it changed nothing, or the pickup
// would be used up for no gain.
void zadCorvathPrimaryWeaponPickup::PickUp(zadPlayer* player)
{
    if (player == nullptr) {
        return;
    }
    if (player->GivePrimaryWeapon(m_weaponName.c_str())) {
        zadCorvathPickup::PickUp(player);
    } else {
        ShowRejectFeedback(player);
    }
}

void zadCorvathSecondaryWeaponPickup::InitTransientData()
{
    if (m_pPickupInfo != nullptr) {
        m_weaponName = m_pPickupInfo->weaponDef;
        // The amount travels with the weapon name into GiveSecondaryWeapon, so one definition sets
        // both what is given and how much.
        m_nGiveAmount = m_pPickupInfo->giveAmount;
    }
    zadCorvathPickup::InitTransientData();
}

void zadCorvathSecondaryWeaponPickup::PickUp(zadPlayer* player)
{
    if (player == nullptr) {
        return;
    }
    if (player->GiveSecondaryWeapon(m_weaponName.c_str(), m_nGiveAmount)) {
        zadCorvathPickup::PickUp(player);
    } else {
        ShowRejectFeedback(player);
    }
}

void zadCorvathAmmoPickup::InitTransientData()
{
    if (m_pPickupInfo != nullptr) {
        m_ammoName = m_pPickupInfo->ammoDef;
        m_nGiveAmount = m_pPickupInfo->giveAmount;
    }
    zadCorvathPickup::InitTransientData();
}

void zadCorvathAmmoPickup::PickUp(zadPlayer* player)
{
    if (player == nullptr) {
        return;
    }
    // As with the weapons, the result of the grant decides. A false result leaves the pickup in
    // the level for a later try or another player.
    if (player->GiveAmmo(m_ammoName.c_str(), m_nGiveAmount)) {
        zadCorvathPickup::PickUp(player);
    } else {
        ShowRejectFeedback(player);
    }
}

void zadCorvathOrbitPulsarPickup::PickUp(zadPlayer* player)
{
    if (player == nullptr) {
        return;
    }
    // An orbital needs no definition data, so this kind has no set-up of its own and the player
    // object alone decides on refusal.
    if (player->AddOrbital()) {
        zadCorvathPickup::PickUp(player);
    } else {
        ShowRejectFeedback(player);
    }
}

// ---- power-ups --------------------------------------------------------------------------------------------

void zadCorvathPowerPod::InitTransientData()
{
    zadStr full;
    // The text is taken from the newest block that has the key. Without one the message is
    // emptied, which also clears a text left from an earlier set-up.
    m_messageFull = KindBlockValue(m_pPickupInfo, "messageFull", full, false) ? full : zadStr();
    zadCorvathPickup::InitTransientData();
}

void zadCorvathPowerPod::PickUp(zadPlayer* player)
{
    if (player == nullptr) {
        return;
    }
    // A player without a ship counts as not golden. The normal level can still rise, but the saved
    // one cannot.
    const zadPuppet* ship = player->GetPuppet();
    const bool golden = ship != nullptr && (ship->m_objectFlags & SHIPFLAG_GOLDENPOWERPOD) != 0;
    // The level runs from 0 to 2. At 2 a pod is refused unless the ship holds the golden pod; then
    // it raises the saved level, also up to 2. With level 2, saved level 0 and the golden bit set,
    // two more pods are taken and the third is refused.
    if (player->m_byPowerLevel < 2) {
        ++player->m_byPowerLevel;
    } else if (golden && player->m_bySavedPowerLevel < 2) {
        ++player->m_bySavedPowerLevel;
    } else {
        ShowRejectFeedback(player);
        return;
    }
    // The level is raised before this call, so feedback shown from here on reads the new level.
    zadCorvathPickup::PickUp(player);
}

void zadCorvathPowerPod::ShowPickupFeedback(zadPlayer* player)
{
    if (player == nullptr || m_pPickupInfo == nullptr) {
        return;
    }
    const zadPickupInfo& info = *m_pPickupInfo;
    zadGameInstance& game = GameInstance();
    const bool local = game.IsLocalPlayer(player);
    const char* voice = nullptr;
    int32 sound = -1;
    // Either a voice line comes straight from the definition, or a sound is chosen and its line
    // code looked up. The sound stays -1 only when the voice is set, so the fallback below that
    // plays the sound never gets -1.
    if (info.messageCompPrefix.Length() != 0) {
        voice = info.messageCompPrefix.c_str();
    } else {
        sound = info.messageSfx != -1 ? info.messageSfx : kSoundBeep;
        voice = zadGame::cBikeComp->GetLineCode(sound);
    }
    // Sound and speech are for players on this machine only. The top message further down does not
    // depend on this test.
    if (local) {
        zadPuppet* ship = player->GetPuppet();
        // The sound comes from the ship, or from the pickup's own place when the player has no
        // ship.
        const zadVec3 at = ship != nullptr ? ship->m_origin : m_origin;
        zadGame::cSFX->PlaySound(info.generalSfx != -1 ? info.generalSfx : kSoundGeneral, 1.0f, ship, &at, 0, -1.0f);
        if (voice != nullptr) {
            zadGame::cBikeComp->Speak(game.GetLocalPlayerNum(player), voice);
        } else {
            // No voice line exists for this sound, so the sound itself is played, tied to no ship
            // and placed at the origin.
            const zadVec3 zero(0.0f, 0.0f, 0.0f);
            zadGame::cSFX->PlaySound(sound, 1.0f, nullptr, &zero, 0, -1.0f);
        }
    }
    if (player->m_state != PLAYERSTATE_ACTIVE) {
        return;
    }
    // Level 2 is the top, so the full message replaces the numbered one.
    if (player->m_byPowerLevel >= 2) {
        player->ShowTopMessage(m_messageFull.c_str(), kKindGreen, kMessageTics);
        return;
    }
    zadDict args;
    // The stored level counts from 0 and the shown one from 1. A first pod raises 0 to 1 and the
    // message says 2.
    args.Set("$level$", zadStr::Format("%d", int32(player->m_byPowerLevel) + 1));
    player->ShowTopMessage(KindFormat(info.message.c_str(), args).c_str(), kKindGreen, kMessageTics);
}

void zadCorvathNitroPickup::PickUp(zadPlayer* player)
{
    if (player == nullptr) {
        return;
    }
    // Any room at all is enough: at 99 the pickup is taken and AddNitro is asked for the whole 50,
    // while at exactly 100 it is refused.
    if (player->m_fNitro < 100.0f) {
        player->AddNitro(50.0f);
        zadCorvathPickup::PickUp(player);
    } else {
        ShowRejectFeedback(player);
    }
}

void zadCorvathShieldPickup::InitTransientData()
{
    // The default is set first, so a pickup whose last block has no giveAmount gives 1, whatever
    // an earlier set-up left here.
    m_fGiveAmount = 1.0f;
    zadStr text;
    if (KindBlockValue(m_pPickupInfo, "giveAmount", text, true)) {
        // Text that starts with no number reads as 0. Text such as inf, nan or 1e999 gives a value
        // that is not finite, and the amount goes back to 1 so it cannot spoil the shield sum.
        m_fGiveAmount = float(std::strtod(text.c_str(), nullptr));
        if (!std::isfinite(m_fGiveAmount)) {
            m_fGiveAmount = 1.0f;
        }
    }
    zadCorvathPickup::InitTransientData();
}

void zadCorvathShieldPickup::PickUp(zadPlayer* player)
{
    if (player == nullptr) {
        return;
    }
    if (player->AddShield(m_fGiveAmount)) {
        zadCorvathPickup::PickUp(player);
    } else {
        ShowRejectFeedback(player);
    }
}

void zadCorvathGoldenPowerPodPickup::PickUp(zadPlayer* player)
{
    if (player == nullptr) {
        return;
    }
    // The duration passes through KindDuration, so a pickup placed without one still lasts the
    // default time.
    if (player->GiveGoldenPowerPod(KindDuration(m_fDuration))) {
        zadCorvathPickup::PickUp(player);
    } else {
        ShowRejectFeedback(player);
    }
}

void zadCorvathStealthPickup::PickUp(zadPlayer* player)
{
    // The effect lives on the ship, not on the player, so without a ship there is nothing to grant
    // and the pickup stays without reject feedback.
    zadPuppet* ship = player != nullptr ? player->GetPuppet() : nullptr;
    if (ship == nullptr) {
        return;
    }
    // The running effect is neither extended nor restarted: a second pickup is refused until the
    // bit on the ship is gone.
    if ((ship->m_objectFlags & SHIPFLAG_STEALTH) != 0) {
        ShowRejectFeedback(player);
        return;
    }
    ship->GiveStealth(KindDuration(m_fDuration));
    zadCorvathPickup::PickUp(player);
}

void zadCorvathInvulnerabilityPickup::PickUp(zadPlayer* player)
{
    zadPuppet* ship = player != nullptr ? player->GetPuppet() : nullptr;
    if (ship == nullptr) {
        return;
    }
    // The same rule as for stealth: the bit is tested before granting, since GiveInvulnerability
    // is called for its effect and no result of it is looked at.
    if ((ship->m_objectFlags & SHIPFLAG_INVULNERABLE) != 0) {
        ShowRejectFeedback(player);
        return;
    }
    ship->GiveInvulnerability(KindDuration(m_fDuration));
    zadCorvathPickup::PickUp(player);
}

// ---- single-player collectibles ---------------------------------------------------------------------------

void zadCorvathGoldBarPickup::PickUp(zadPlayer* player)
{
    if (player == nullptr) {
        return;
    }
    // The count belongs to the game mode object. If there is none, nothing is counted, but the
    // pickup is still taken.
    if (KindSinglePlayer()) {
        if (zadGameMode* mode = GameInstance().GetGameModeObject()) {
            mode->AddGoldBar();
        }
    }
    zadCorvathPickup::PickUp(player);
}

void zadCorvathExtraLifePickup::PickUp(zadPlayer* player)
{
    if (player == nullptr) {
        return;
    }
    if (KindSinglePlayer()) {
        if (zadGameMode* mode = GameInstance().GetGameModeObject()) {
            mode->AddExtraLife(true);
        }
    }
    zadCorvathPickup::PickUp(player);
}

void zadCorvathCrystalPickup::PickUp(zadPlayer* player)
{
    if (player == nullptr) {
        return;
    }
    // The state is tested here because the count and the profile entry are made before the base
    // PickUp runs. A second touch of a crystal already taken would otherwise count it twice.
    if (KindSinglePlayer() && m_pickupState == kStatePresent && !m_bCollected) {
        if (zadGameMode* mode = GameInstance().GetGameModeObject()) {
            mode->AddCrystal();
        }
        const zadCorvathLevel* level = zadCorvathGame::GetLevel().Get();
        // The profile files crystals by the map's index, so the level's map name is looked up
        // among the single-player levels. On a map that is not one of them the crystal counts in
        // the game mode but is not recorded.
        const zadMapInfo* map =
            level != nullptr ? zadMapInfoDefinition::FindSPLevel(level->m_mapName.c_str()) : nullptr;
        if (map != nullptr) {
            // A crystal is recorded by where it came from. A placed one uses the number of its
            // regen point, and one dropped by an enemy uses that enemy's id, with -1 meaning no
            // enemy. The regen point wins if both are set.
            if (m_pRegenPoint != nullptr) {
                zadGame::cProfile->CollectCrystalFromPickup(map->index, m_pRegenPoint->m_nIndex);
            } else if (m_nDropEnemyId != -1) {
                zadGame::cProfile->CollectCrystalFromNME(map->index, m_nDropEnemyId);
            }
        }
    }
    zadCorvathPickup::PickUp(player);
}

void zadCorvathAutomapPickup::PickUp(zadPlayer* player)
{
    if (player == nullptr) {
        return;
    }
    if (KindSinglePlayer()) {
        if (zadPuppet* ship = player->GetPuppet()) {
            // The bit is set on the present ship, so a player without one takes the pickup and
            // gets no automap from it.
            ship->m_dwPuppetFlags |= PSF_AUTOMAP;
        }
    }
    zadCorvathPickup::PickUp(player);
}

// ---- flags and the bounty ---------------------------------------------------------------------------------

void zadCorvathFlagPickupBase::Spawn()
{
    zadCorvathPickup::Spawn();
    m_fAnimTime = 0.0f;
    zadGameInstance& game = GameInstance();
    // A flag that appears in the level is carried by nobody, so its bit is cleared on each
    // player's ship. Slots without a ship are skipped.
    for (int32 i = 0; i < MAX_PLAYERS; ++i) {
        if (zadPuppet* ship = game.m_players[i].GetPuppet()) {
            ship->m_objectFlags &= ~int32(m_dwFlagBit);
        }
    }
}

void zadCorvathFlagPickupBase::PickUp(zadPlayer* player)
{
    if (player == nullptr) {
        return;
    }
    // The bit marks the ship as the carrier. Spawn clears the same bit when the flag comes back,
    // so both must use m_dwFlagBit.
    if (zadPuppet* ship = player->GetPuppet()) {
        ship->m_objectFlags |= int32(m_dwFlagBit);
    }
    zadCorvathPickup::PickUp(player);
}

void zadCorvathFlagPickupBase::GetAnimationFrames(float animTime, int32& frame, int32& next, float& blend)
{
    // The wave has 10 key frames of 15 units each and runs 16 units a second, so it repeats after
    // 9.375 seconds. At 1 second, 16 / 15 gives frame 1 blended 0.067 towards frame 2. At 9
    // seconds, 144 / 15 = 9.6 gives frame 9 blended 0.6 towards frame 0, which closes the loop.
    const float a = std::fmod(animTime * 16.0f, 150.0f) / 15.0f;
    frame = int32(a);
    if (frame < 0 || frame > 9) {
        frame = 0;
    }
    next = frame == 9 ? 0 : frame + 1;
    // Taking the floor keeps the blend from 0 up to 1 even for a negative time, where cutting
    // towards zero would give a negative blend.
    blend = a - std::floor(a);
}

void zadCorvathFlagPickupBase::UpdateAnimation()
{
    zadCorvathMXRenderResource* model = m_model.Get();
    if (model == nullptr) {
        return;
    }
    int32 frame = 0, next = 0;
    float blend = 0.0f;
    GetAnimationFrames(m_fAnimTime, frame, next, blend);
    // The command captures this reference and the frame values by copy. It may run after this
    // method has returned, and the reference keeps the model alive until then.
    zadRenderResourceRef<zadCorvathMXRenderResource> held(m_model);
    Render_GetCommandList().Record([held, frame, next, blend]() { held->SetPolyAnimFrames(frame, next, blend); });
}

void zadCorvathFlagPickupBase::Draw(zadCorvathLocalSubView& subView)
{
    // The wave advances by frame time as the flag is drawn, not by game tics, and it must advance
    // before the base draws the model.
    m_fAnimTime += float(zad::cEngine->GetFrameSeconds());
    UpdateAnimation();
    zadCorvathPickup::Draw(subView);
}

void zadCorvathFlagPickup::PickUp(zadPlayer* player)
{
    // The messages go out before the base PickUp, so the state is checked first. Otherwise
    // touching a flag already taken would announce it again to everyone.
    if (player == nullptr || m_pickupState != kStatePresent || m_bCollected) {
        return;
    }
    zadDict args;
    // A negative team means none. It is tested here because KindTeamName asserts on it.
    args.Set("$team$", player->m_nTeam >= 0 ? KindTeamName(player->m_nTeam).c_str() : "");
    args.Set("$name$", player->m_name.c_str());
    player->ShowTopMessage(KindFormat("$TAKE_FLAG_TO_GOAL", args).c_str(), kKindYellow, kMessageTics);
    ShowTopMessageToAll(KindFormat("$SOMEONE_HAS_GOT_THE_FLAG", args).c_str(), kKindRed);
    if (zadPuppet* ship = player->GetPuppet()) {
        // This method runs zadCorvathPickup::PickUp directly and not the flag base's version, so
        // it has to mark the carrier's ship itself.
        ship->m_objectFlags |= int32(kShipFlagFlagChase);
    }
    zadCorvathPickup::PickUp(player);
}

void zadCorvathBountyPickup::PickUp(zadPlayer* player)
{
    // The same guard as for the flag: one taking gives one announcement.
    if (player == nullptr || m_pickupState != kStatePresent || m_bCollected) {
        return;
    }
    zadDict args;
    args.Set("$name$", player->m_name.c_str());
    ShowTopMessageToAll(KindFormat("$HAS_GOT_THE_BOUNTY", args).c_str(), kKindGold);
    if (zadPuppet* ship = player->GetPuppet()) {
        ship->m_objectFlags |= int32(kShipFlagBounty);
    }
    zadCorvathPickup::PickUp(player);
}

void zadCorvathFlagTeamPickup::PickUp(zadPlayer* player)
{
    if (player == nullptr || m_pickupState != kStatePresent || m_bCollected) {
        return;
    }
    // A player's own flag cannot be taken. The message appears once per player for this pickup,
    // because a ship resting on the flag would otherwise repeat it. An id outside the table gets
    // no message but is refused all the same.
    if (player->m_nTeam == m_nFlagTeam) {
        const int32 id = player->m_nId;
        if (id >= 0 && id < kMaxReject && !m_rejectShown[id]) {
            m_rejectShown[id] = true;
            player->ShowTopMessage(zadTranslation::GetString("$CANNOT_PICKUP_OWN_FLAG"), kKindRed, kMessageTics);
        }
        return;
    }
    zadDict args;
    args.Set("$team$", player->m_nTeam >= 0 ? KindTeamName(player->m_nTeam).c_str() : "");
    player->ShowTopMessage(KindFormat("$TAKE_FLAG_TO_GOAL", args).c_str(), kKindYellow, kMessageTics);
    if (zadPuppet* ship = player->GetPuppet()) {
        // The team flag's own bit is used here, so ships carrying flags of different teams can be
        // told apart.
        ship->m_objectFlags |= int32(m_dwFlagBit);
    }
    zadCorvathPickup::PickUp(player);
}
