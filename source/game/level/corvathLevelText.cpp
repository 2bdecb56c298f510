// The level's text (one TXT file per language) and its messages (the MSG file), and how a message
// reaches the players: sound 39, the trigger-message widget of every local player in play with
// the key names filled in, and one green console line. Texts are always printed as data.
#include "core/actions.h"
#include "core/cvar.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "framework/dict.h"
#include "framework/sharedPtr.h"
#include "game/game.h"
#include "game/hudWidgets/corvathHudWidgetTrigMsg.h"
#include "game/level/corvathLevel.h"
#include "game/menu/menuManager.h"
#include "game/player/player.h"
#include "game/sfx/corvathSFX.h"
#include "platform/input.h"
#include "platform/platformApp.h"

#include <cstring>

namespace {
const uint8 kLevelTextGreen[4] = {0, 255, 0, 255};
// Indexed by the language number. Level_LanguagePath never reaches entry 0, because language 0
// uses the given path itself.
const char* const kLanguageFolders[kNumLevelLanguages] = {"", "fr", "de", "it", "es"};
} // namespace

// A setting outside 0 to kNumLevelLanguages - 1 counts as language 0, so callers can index
// m_levelText with the result unchecked.
int32 Level_Language()
{
    const int32 language = g_language.GetInt();
    return language >= 0 && language < kNumLevelLanguages ? language : 0;
}

// Puts the language's folder between the path's folder and its file name: "levels/a/a.txt" with
// language 2 gives "levels/a/de/a.txt". Language 0 and numbers out of range return the path
// unchanged. The file may not exist, so callers test for it.
zadStr Level_LanguagePath(const char* path, int32 language)
{
    if (language <= 0 || language >= kNumLevelLanguages) {
        return zadStr(path);
    }
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    zadStr out;
    out.Assign(path, int(name - path));
    out += kLanguageFolders[language];
    out += "/";
    out += name;
    return out;
}

// ---- loading -----------------------------------------------------------------------------------------

bool zadCorvathLevel::LoadLevelText(const char* path)
{
    // Becomes true only when the language 0 file holds at least one byte. The other languages are
    // optional and don't affect the result.
    bool english = false;
    for (int32 language = 0; language < kNumLevelLanguages; ++language) {
        zadCorvathLevelText& table = m_levelText[language];
        // The lines are pointers into m_buffer, so both are emptied together. A language without a
        // file then ends up with no lines, which GetLevelMessageText takes as the sign to fall
        // back.
        table.m_aLines.Clear();
        table.m_buffer.Clear();
        const zadStr file = Level_LanguagePath(path, language);
        if (!zad::cPakFile->FileExists(file.c_str())) {
            continue;
        }
        void* data = nullptr;
        const int64 size = zad::cPakFile->ReadFile(file.c_str(), &data, &zadTaggedMemory::FileHeap, kPakFileMaxText);
        if (size >= 1 && data != nullptr) {
            // One byte more than the file, for the zero that ends a last line without a line feed.
            table.m_buffer.Init(uint64(size) + 1);
            char* text = table.m_buffer.Data();
            std::memcpy(text, data, size_t(size));
            text[size] = '\0';
            // Each run of line feeds is one separator; empty lines take no line number.
            bool lineStart = true;
            for (int64 i = 0; i < size; ++i) {
                if (text[i] == '\n') {
                    text[i] = '\0';
                    lineStart = true;
                } else if (lineStart) {
                    table.m_aLines.Push(text + i);
                    lineStart = false;
                }
            }
            english = english || language == 0;
        }
        if (data != nullptr) {
            ZAD_FREE(data);
        }
    }
    return english;
}

bool zadCorvathLevel::LoadMsgInfo(const char* path)
{
    // Cleared before the read, so a level whose file is missing or empty keeps no messages from
    // the level before.
    m_iShownCount = 0;
    m_iHistoryPosition = 0;
    m_msgInfos.Clear();
    zadLevelFile file;
    if (!file.Read(path) || file.m_size == 0) {
        zadPlatform::cApp->Warning("LoadMsgInfo: No message info for map '%s'\n", path);
        return false;
    }
    return LoadMsgInfoFromMemory(file.m_pData, file.m_size, path);
}

bool zadCorvathLevel::LoadMsgInfoFromMemory(const uint8* data, uint64 size, const char* path)
{
    m_iShownCount = 0;
    m_iHistoryPosition = 0;
    m_msgInfos.Clear();
    if (!zadLevelFile::HasHeader(data, size, 1)) {
        zadPlatform::cApp->Warning("LoadMsgInfo: Incompatible msg file %s\n", path);
        return false;
    }
    // Filled apart from m_msgInfos and swapped in only when every entry was read. A file that ends
    // early throws, and the level is left with no messages rather than some of them.
    zadFixedArray<zadCorvathLevelMessage> messages;
    try {
        zadLevelReader in(data + 8, size - 8);
        const uint32 count = in.Count(in.U16(), 2, "message");
        messages.Init(count);
        for (uint32 i = 0; i < count; ++i) {
            messages[i].m_iOnceOnly = in.S16();
            messages[i].m_iIndex = int32(i);
        }
    } catch (const zadLevelFormatError& error) {
        zadPlatform::cApp->Warning("LoadMsgInfo: damaged msg file %s: %s\n", path, error.m_message.c_str());
        return false;
    }
    m_msgInfos.Swap(messages);
    return true;
}

// ---- showing -----------------------------------------------------------------------------------------

const char* zadCorvathLevel::GetLevelMessageText(uint32 index) const
{
    int32 language = Level_Language();
    // Falls back to language 0 for the whole table, not per line: an index past the end of a
    // shorter translation gives "\n", even if language 0 has that line.
    if (m_levelText[language].m_aLines.Length() == 0) {
        language = 0;
    }
    const zadCorvathLevelText& table = m_levelText[language];
    return index < table.m_aLines.Length() ? table.m_aLines[index] : "\n";
}

// The index selects both the record in m_msgInfos and the text line. Without a record nothing is
// shown, even if the text exists. A once-only message is marked on its first showing and later
// calls return before the sound; other messages repeat on each call.
void zadCorvathLevel::ShowLevelMessage(uint32 index)
{
    if (index >= m_msgInfos.Length()) {
        return;
    }
    zadCorvathLevelMessage& message = m_msgInfos[index];
    if (message.m_iOnceOnly != 0) {
        if (message.m_bShown) {
            return;
        }
        message.m_bShown = true;
    }
    const char* text = GetLevelMessageText(index);
    const zadVec3 zero(0.0f, 0.0f, 0.0f);
    zadGame::cSFX->PlaySound(kLevelMessageSound, 1.0f, nullptr, &zero, 0, -1.0f);
    ShowTextToLocalPlayers(text);
    zadPlatform::cApp->PrintColor(kLevelTextGreen, "%s\n", text);
    // -1 means not yet shown. The first message shown gets 0, the next new one 1; a repeat keeps
    // its number.
    if (message.m_iFirstShownOrder == -1) {
        message.m_iFirstShownOrder = m_iShownCount++;
    }
}

// The player holds only a weak reference, so the returned raw pointer is valid only as long as the
// caller keeps hold. Null when the widget is gone or is of another type.
zadCorvathHudTriggerMsg* zadCorvathLevel::GetTriggerMsgWidget(const zadPlayer& player, zadSharedPtr<zadHudWidget>& hold)
{
    hold = player.m_hudTriggerMsg.Lock();
    return hold.IsValid() ? dynamic_cast<zadCorvathHudTriggerMsg*>(hold.Get()) : nullptr;
}

void zadCorvathLevel::ShowTextToLocalPlayers(const char* text)
{
    zadGameInstance& game = GameInstance();
    for (int32 local = 0; local < MAX_LOCALPLAYERS; ++local) {
        if (!game.m_localPlayerActive[local]) {
            continue;
        }
        const uint32 id = game.m_clientPlayerID[local];
        // Checked before the id is used as an index into m_players.
        if (id >= uint32(MAX_PLAYERS)) {
            continue;
        }
        const zadPlayer& player = game.m_players[id];
        if (player.m_state != PLAYERSTATE_ACTIVE || player.m_pActor == nullptr) {
            continue;
        }
        zadSharedPtr<zadHudWidget> hold;
        if (zadCorvathHudTriggerMsg* widget = GetTriggerMsgWidget(player, hold)) {
            // Substituted anew for each player's widget, while the console line in
            // ShowLevelMessage prints the text with its placeholders.
            widget->SetMessage(SubstituteKeyBindings(text).c_str());
        }
    }
}

zadStr zadCorvathLevel::SubstituteKeyBindings(const char* text)
{
    const zadStr converted = zadStr::FromUTF8(text);
    // Text without a '$' has no placeholder, so the key lookups are skipped.
    if (converted.IsEmpty() || converted.IndexOf('$') < 0) {
        return converted;
    }
    const bool controller = zadPlatform::cInput->IsControllerActive(-1);
    // Once a lookup falls back to the keyboard, the later ones stay there.
    bool pad = controller;
    // Changes pad through the reference, so the order of the calls below matters: if "rearview"
    // has a name only on the keyboard, "automap" is looked up there too. An action bound on
    // neither gives "[Unbound]".
    auto keyName = [&pad](const char* action) {
        const char* name = Key_FindBoundKeyName(action, pad);
        if (name == nullptr && pad) {
            pad = false;
            name = Key_FindBoundKeyName(action, false);
        }
        return name != nullptr ? name : "[Unbound]";
    };
    zadDict names;
    names.Set("$key_rear_view$", keyName("rearview"));
    names.Set("$key_automap$", keyName("automap"));
    zadStr keys;
    // Uses controller, which keeps the state from the start, and not pad, which a lookup may have
    // cleared.
    zadTranslation::GetLocalString(keys, controller ? "$word_buttons" : "$word_keys");
    names.Set("$keys$", keys.c_str());
    return converted.ReplaceDict(names);
}
