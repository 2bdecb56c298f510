#include "core/defManager.h"

#include "core/cvar.h"
#include "core/lexer.h"
#include "core/parser.h"
#include "core/taggedMemory.h"
#include "core/zpf.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"

#include <cstdlib>
#include <cstring>

namespace {

bool IsEnd(const zadLexer* lexer)
{
    return lexer->GetTokenType() == zadLexer::kTokenEnd;
}

// Whether name ends with ".txt". (A plain substring test would also take "x.txt.old" and the
// like: left-overs of editors and merges that must not load.)
bool IsTextFile(const zadStr& name)
{
    static constexpr int32 kSuffixLength = 4;
    const int32 length = name.Length();
    return length >= kSuffixLength && std::memcmp(name.c_str() + length - kSuffixLength, ".txt", kSuffixLength) == 0;
}

// One block name of a Defs_LoadBlocks run and the table it fills.
struct BlockRequest {
    const char* name;
    zadDefBlockTable* table;
};

// Reads the numbered blocks of one preprocessed file.
void ReadNumberedBlocks(zadLexer* lexer, const BlockRequest* requests, int32 count, const zadStr& fileName)
{
    enum State {
        kTopLevel,
        kAfterName,       // another identifier: a block of another kind should follow
        kAfterNameNumber, // ... and its number
        kSkipping,        // inside that block (or one named by a string), up to its "}"
    };
    State state = kTopLevel;
    zadStr strayName;
    // Where the stray identifier was written (an included file names itself).
    zadStr strayFile;
    int32 strayLine = 0;
    while (lexer->HasMore()) {
        if (!lexer->ReadToken() && IsEnd(lexer)) {
            break;
        }
        const int32 type = lexer->GetTokenType();
        if (type == zadLexer::kTokenEnd) {
            break;
        }
        if (state == kSkipping) {
            if (type == zadLexer::kTokenRightBrace) {
                state = kTopLevel;
            }
            continue;
        }
        if (state == kAfterName || state == kAfterNameNumber) {
            if (type == zadLexer::kTokenLeftBrace) {
                state = kSkipping;
                continue;
            }
            if (state == kAfterName && type == zadLexer::kTokenNumber) {
                state = kAfterNameNumber;
                continue;
            }
            // The identifier did not start a block: it is passed over on its own, and this
            // token is read as top level, so that a block right after it is not lost.
            zadPlatform::cApp->Warning("Defs_LoadBlocks: %s, line %i: \"%s\" is not followed by a block\n",
                                       strayFile.c_str(), strayLine, strayName.c_str());
            state = kTopLevel;
        }
        if (type == zadLexer::kTokenLeftBrace) {
            // A block named by a string (or by nothing): its keys and values, up to its "}",
            // are passed over.
            state = kSkipping;
            continue;
        }
        if (type != zadLexer::kTokenIdentifier) {
            continue; // other top-level tokens pass silently
        }
        const BlockRequest* request = nullptr;
        for (int32 i = 0; i < count; ++i) {
            if (std::strcmp(lexer->GetToken(), requests[i].name) == 0) {
                request = &requests[i];
                break;
            }
        }
        if (!request) {
            strayName = lexer->GetToken();
            const char* sourceFile = nullptr;
            lexer->GetSourcePosition(lexer->GetLine(), sourceFile, strayLine);
            strayFile = sourceFile;
            state = kAfterName;
            continue;
        }
        lexer->NextToken();
        if (lexer->GetTokenType() != zadLexer::kTokenNumber) {
            lexer->GetParser()->Error("%s is not a number", lexer->GetToken());
        }
        // atoi's value (glibc's atoi is strtol cut to int), without atoi's undefined overflow.
        const int32 number = static_cast<int32>(std::strtol(lexer->GetToken(), nullptr, 10));
        zadDefBlockTable::Node* node = request->table->Find(number);
        if (!node) {
            node = request->table->Add(number, zadArray<zadDefBlock>());
        }
        zadSharedPtr<zadDict> dictionary(new zadDict());
        Defs_ReadKeyValues(*dictionary, lexer);
        zadDefBlock block;
        block.m_dictionary = dictionary;
        block.m_fileName = fileName;
        node->value.Push(static_cast<zadDefBlock&&>(block));
    }
    if (state == kAfterName || state == kAfterNameNumber) {
        zadPlatform::cApp->Warning("Defs_LoadBlocks: %s, line %i: \"%s\" is not followed by a block\n",
                                   strayFile.c_str(), strayLine, strayName.c_str());
    }
}

} // namespace

// ---- zadDefManager --------------------------------------------------------------------------

zadDefManager::zadDefManager() : m_names(64) {}

zadDefManager::~zadDefManager() = default;

void zadDefManager::Parse(zadLexer* lexer)
{
    if (!lexer) {
        return;
    }
    while (lexer->HasMore()) {
        if (!lexer->ReadToken() && IsEnd(lexer)) {
            break;
        }
        const int32 type = lexer->GetTokenType();
        if (type == zadLexer::kTokenEnd) {
            break;
        }
        if (type != zadLexer::kTokenString && type != zadLexer::kTokenIdentifier) {
            continue; // numbers, stray braces and the like pass silently
        }
        zadStr name(lexer->GetToken());
        zadSharedPtr<zadDict> dictionary(new zadDict());
        m_definitions.Add(name, dictionary);
        m_names.Push(name);
        Defs_ReadKeyValues(*dictionary, lexer);
    }
}

bool zadDefManager::LoadFile(const char* fileName, bool fromDisk)
{
    zadScopedParser parser;
    if (!parser.Get()) {
        return false;
    }
    zadLexer* lexer = fromDisk ? parser->OpenFromDisk(fileName) : parser->OpenPreprocessed(fileName, nullptr);
    if (!lexer) {
        return false;
    }
    Parse(lexer);
    parser->Close();
    return true;
}

void zadDefManager::LoadFilesInDirectory(const char* directory, const char* extension, bool fromDisk)
{
    if (!directory) {
        return;
    }
    const char* wanted = extension ? extension : ".txt";
    zadArray<zadStr> names;
    if (fromDisk) {
        const char* base = kf_basepath.GetString();
        zadPlatform::cFile->ListDirectory(names, directory, (base && base[0]) ? base : ".");
    } else {
        zad::cPakFile->GetDirectoryFiles(names, directory);
    }
    for (uint32 i = 0; i < names.Length(); ++i) {
        if (names[i].Contains(wanted)) {
            LoadFile(names[i].c_str(), false);
        }
    }
}

zadDict* zadDefManager::GetEntry(const char* name) const
{
    if (!name) {
        return nullptr;
    }
    const auto* node = m_definitions.Find(zadStr(name));
    return node ? node->value.Get() : nullptr;
}

zadSharedPtr<zadDict> zadDefManager::GetSharedEntry(const char* name) const
{
    if (!name) {
        return zadSharedPtr<zadDict>();
    }
    const auto* node = m_definitions.Find(zadStr(name));
    return node ? node->value : zadSharedPtr<zadDict>();
}

void zadDefManager::ParseBuffer(char* buffer, int64 size)
{
    zadScopedParser parser;
    if (!parser.Get()) {
        zadTaggedMemory::Free(buffer, __FILE__, __LINE__);
        return;
    }
    zadLexer* lexer = parser->PushFile(kBufferFileName, buffer, size);
    Parse(lexer);
    parser->Close();
}

// ---- numbered blocks ------------------------------------------------------------------------

void Defs_ReadKeyValues(zadDict& dict, zadLexer* lexer)
{
    lexer->ExpectNextToken(zadLexer::kTokenLeftBrace);
    bool more = lexer->ReadToken();
    // The first "}" ends the block, and so does the end of the text.
    auto ends = [&] {
        const int32 type = lexer->GetTokenType();
        return !more || type == zadLexer::kTokenRightBrace || type == zadLexer::kTokenEnd;
    };
    while (!ends()) {
        zadStr key(lexer->GetToken());
        more = lexer->ReadToken();
        if (ends()) {
            break; // a key without a value is dropped
        }
        dict.Add(key, zadStr(lexer->GetToken()));
        more = lexer->ReadToken();
    }
}

void Defs_ReadBlocks(zadDefBlockTable& table, const char* blockName, zadLexer* lexer, const zadStr& fileName)
{
    if (!lexer || !blockName) {
        return;
    }
    const BlockRequest request{blockName, &table};
    ReadNumberedBlocks(lexer, &request, 1, fileName);
}

void Defs_LoadBlocks(zadDefBlockTable& table, const char* blockName)
{
    zadDefBlockTable* tables[] = {&table};
    const char* names[] = {blockName};
    Defs_LoadBlocks(tables, names, 1);
}

void Defs_LoadBlocks(zadDefBlockTable* const* tables, const char* const* blockNames, int32 count)
{
    zadArray<BlockRequest> requests;
    for (int32 i = 0; i < count; ++i) {
        if (tables[i] && blockNames[i]) {
            requests.Push(BlockRequest{blockNames[i], tables[i]});
        }
    }
    if (requests.Length() == 0) {
        return;
    }
    zadArray<zadStr> names;
    zad::cPakFile->GetDirectoryFiles(names, "defs/");
    zadScopedParser parser;
    if (!parser.Get()) {
        return;
    }
    for (uint32 i = 0; i < names.Length(); ++i) {
        if (!IsTextFile(names[i])) {
            continue;
        }
        zadLexer* lexer = parser->OpenPreprocessed(names[i].c_str(), nullptr);
        if (!lexer) {
            continue;
        }
        ReadNumberedBlocks(lexer, requests.Data(), static_cast<int32>(requests.Length()), names[i]);
        parser->Close();
    }
}
