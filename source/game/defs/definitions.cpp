/*
 * Drives the loading of all definition tables and supplies the parsing they share. Text from a
 * file or from memory becomes a lexer, which zadDefFile::Parse turns into named dictionaries,
 * while numbered blocks go into block tables instead. Defs_LoadAll gathers the blocks first and
 * then lets each reader fill its own single instance, whole-file readers parsing their file at
 * that point. Defs_RegisterForGameStart must have run before "OnGameStart" fires, since that event
 * is what starts the loading here.
 */
#include "game/defs/definitions.h"

#include "core/lexer.h"
#include "core/parser.h"
#include "core/taggedMemory.h"
#include "framework/delegate.h"
#include "platform/platformApp.h"
#include "game/defs/animSeqDef.h"
#include "game/defs/bikeComputerDef.h"
#include "game/defs/bikeModDef.h"
#include "game/defs/doorSfxDef.h"
#include "game/defs/enemyDef.h"
#include "game/defs/enemyGunDef.h"
#include "game/defs/firePositionDef.h"
#include "game/defs/mapInfoDef.h"
#include "game/defs/pickupDef.h"
#include "game/defs/playerSkinDef.h"
#include "game/defs/primaryWeaponDef.h"
#include "game/defs/secondaryWeaponDef.h"
#include "game/defs/splashDef.h"
#include "game/defs/spotFxDef.h"

#include <cstdlib>
#include <cstring>

namespace {

// A tagged copy of text, which a lexer takes over.
char* TaggedCopy(const char* text, int64& size)
{
    size = text ? static_cast<int64>(std::strlen(text)) : 0;
    // One byte more than size holds the terminator, which size does not count: "abc" gives size 3
    // and a block of 4. Null text gives size 0 and a block with just the terminator.
    char* block = static_cast<char*>(ZAD_MALLOC(static_cast<size_t>(size) + 1, zadTaggedMemory::StaticHeap));
    if (size > 0) {
        std::memcpy(block, text, static_cast<size_t>(size));
    }
    block[size] = '\0';
    return block;
}

class DefaultHooks final : public zadDefinitionHooks {};
constinit DefaultHooks sDefaultHooks;

// The owner of the "OnGameStart" connection.
class GameStartReader {
public:
    void OnGameStart() { Defs_LoadAll(); }
};
// Its address identifies the connection, so there must be one object that lives as long as the
// event table may call it.
GameStartReader sGameStartReader;

} // namespace

namespace zad {
// Constant initialisation of both the pointer and its target lets other static initialisers use
// the hooks, whatever order the source files are initialised in.
constinit zadDefinitionHooks* cDefinitionHooks = &sDefaultHooks;
} // namespace zad

// ---- whole files ----------------------------------------------------------------------------

void zadDefFile::Parse(zadLexer* lexer)
{
    if (!lexer) {
        return;
    }
    while (lexer->HasMore()) {
        // A false return alone does not end the loop; the end token does. Any other token is
        // judged by its type below.
        if (!lexer->ReadToken() && lexer->GetTokenType() == zadLexer::kTokenEnd) {
            break;
        }
        const int32 type = lexer->GetTokenType();
        if (type == zadLexer::kTokenEnd) {
            break;
        }
        if (type != zadLexer::kTokenString && type != zadLexer::kTokenIdentifier) {
            continue; // numbers, stray punctuation and the like between definitions
        }
        zadStr name(lexer->GetToken());
        zadSharedPtr<zadDict> dictionary(new zadDict());
        // The dictionary is stored while still empty; the table shares it, so the keys read below
        // appear in the stored entry. A repeated name gets a further node and a further place in
        // m_names: A, B, A is later applied as A, B, A, both times with the second A's keys.
        m_definitions.Add(name, dictionary);
        m_names.Push(name);
        Defs_ReadKeyValues(*dictionary, lexer);
    }
}

const zadDict* zadDefFile::GetEntry(const zadStr& name) const
{
    const auto* node = m_definitions.Find(name);
    return node ? node->value.Get() : nullptr;
}

bool Defs_ReadWholeFile(const char* fileName, zadDefFile& file)
{
    zadScopedParser parser;
    if (!parser.Get() || !fileName) {
        return false;
    }
    zadLexer* lexer = parser->OpenPreprocessed(fileName, nullptr);
    if (!lexer) {
        return false;
    }
    file.Parse(lexer);
    parser->Close();
    return true;
}

void Defs_ParseText(const char* fileName, const char* text, zadDefFile& file)
{
    zadScopedParser parser;
    // Tested before the copy is made, so no block is allocated without a lexer to take it over.
    if (!parser.Get()) {
        return;
    }
    int64 size = 0;
    // The copy needs its own statement because it also sets size, and C++ does not fix the order
    // in which the arguments of one call are evaluated.
    char* buffer = TaggedCopy(text, size);
    zadLexer* lexer = parser->PushFile(fileName ? fileName : "", buffer, size);
    file.Parse(lexer);
    parser->Close();
}

void Defs_ReadBlocksFromText(zadDefBlockTable& table, const char* blockName, const char* fileName, const char* text)
{
    zadScopedParser parser;
    if (!parser.Get()) {
        return;
    }
    int64 size = 0;
    char* buffer = TaggedCopy(text, size);
    zadLexer* lexer = parser->PushFile(fileName ? fileName : "", buffer, size);
    Defs_ReadBlocks(table, blockName, lexer, zadStr(fileName ? fileName : ""));
    parser->Close();
}

int32 Defs_FindBlockLine(const char* fileName, const char* blockName, int32 number, zadStr& sourceFile)
{
    // Set before the early returns so that a failed search still reports the name asked for.
    sourceFile = fileName ? fileName : "";
    if (!fileName || !blockName) {
        return 0;
    }
    zadScopedParser parser;
    if (!parser.Get()) {
        return 0;
    }
    zadLexer* lexer = parser->OpenPreprocessed(fileName, nullptr);
    if (!lexer) {
        return 0;
    }
    int32 found = 0;
    bool afterName = false;
    int32 nameLine = 0;
    while (found == 0 && lexer->HasMore()) {
        if (!lexer->ReadToken() && lexer->GetTokenType() == zadLexer::kTokenEnd) {
            break;
        }
        const int32 type = lexer->GetTokenType();
        if (type == zadLexer::kTokenEnd) {
            break;
        }
        // This test uses afterName as the previous token left it, so it must stay ahead of the
        // update below. For "Enemy 3", Enemy sets the flag and 3 then matches; in "Enemy x 3" the
        // x clears it again.
        if (afterName && type == zadLexer::kTokenNumber &&
            static_cast<int32>(std::strtol(lexer->GetToken(), nullptr, 10)) == number) {
            const char* file = nullptr;
            // Translates the name's line in the preprocessed text to the line and file it was
            // written in. A non-zero found also ends the loop.
            lexer->GetSourcePosition(nameLine, file, found);
            sourceFile = file;
        }
        afterName = type == zadLexer::kTokenIdentifier && std::strcmp(lexer->GetToken(), blockName) == 0;
        // Recorded after the test, so a match still sees the line of the name and not that of the
        // number.
        nameLine = lexer->GetLine();
    }
    parser->Close();
    return found;
}

// ---- loading --------------------------------------------------------------------------------

void Defs_LoadAll()
{
    // The six block kinds in one pass over the files; the tables the readers keep are filled in
    // place, the others are the readers' local tables.
    zadDefBlockTable enemyBlocks;
    // These two tables belong to this call, so their readers must be given them before it returns.
    zadDefBlockTable spotFxBlocks;
    zadDefBlockTable* tables[] = {
        &zadDoorSfxInfoDefinition::Instance().GetBlocks(),    &enemyBlocks,
        &zadMapInfoDefinition::Instance().GetSPLevelBlocks(), &zadMapInfoDefinition::Instance().GetMPLevelBlocks(),
        &zadPickupInfoDefinition::Instance().GetBlocks(),     &spotFxBlocks,
    };
    // Names and tables pair up by index. A new block kind needs an entry at the same place in both
    // arrays and a higher count in the call below.
    const char* names[] = {"DoorSfx", "Enemy", "SP_Level", "MP_Level", "Pickup", "SpotFX"};
    // Has to come before every ApplyBlocks call, as those work on what is gathered here.
    Defs_LoadBlocks(tables, names, 6);

    zadAnimSeqDefinition::Instance().Read();
    zadBikeComputerDefinition::Instance().Read();
    zadBikeModDefinition::Instance().Read();
    // Takes no table because its own was filled in place through GetBlocks; the enemy and spot
    // effect readers are handed theirs.
    zadDoorSfxInfoDefinition::Instance().ApplyBlocks();
    zadEnemyGunDefinition::Instance().Read();
    zadEnemyInfoDefinition::Instance().ApplyBlocks(enemyBlocks);
    zadFirePositionDefinition::Instance().Read();
    zadMapInfoDefinition::Instance().ApplyBlocks();
    zadPickupInfoDefinition::Instance().ApplyBlocks();
    zadCorvathPlayerSkinDefinition::Instance().Read();
    zadPrimaryWeaponDefinition::Instance().Read();
    zadSecondaryWeaponDefinition::Instance().Read();
    zadSplashInfoDefinition::Instance().Read();
    zadCorvathSpotFXInfoDefinition::Instance().ApplyBlocks(spotFxBlocks);

    // The level lists serve just the counts in the message, so they are fetched after the levels
    // have been applied.
    zadArray<zadMapInfo*> spLevels;
    zadArray<zadMapInfo*> mpLevels;
    zadMapInfoDefinition::GetSPLevels(spLevels);
    zadMapInfoDefinition::GetMPLevels(mpLevels);
    zadPlatform::cApp->DevPrint("Definitions read: %u single-player and %u multiplayer levels, %u pickup types\n",
                                spLevels.Length(), mpLevels.Length(),
                                zadPickupInfoDefinition::Instance().GetCounterCount());
}

void Defs_RegisterForGameStart()
{
    zadDelegateTable& events = zadDelegateTable::GetGlobal();
    for (const zadDelegateCallbackBase* cb = events.Find("OnGameStart"); cb != nullptr;
         cb = cb->m_pNext.IsValid() ? cb->m_pNext.Get() : nullptr) {
        // A second registration ends here; without this test one game start would read every table
        // twice.
        if (cb->GetOwner() == static_cast<void*>(&sGameStartReader)) {
            return;
        }
    }
    events.Add("OnGameStart", &sGameStartReader, &GameStartReader::OnGameStart);
}
