// Sprite sheets: the sheet-file reader and the cache of sheets by name.
#include "renderer/sprite.h"

#include "core/lexer.h"
#include "core/parser.h"
#include "framework/assert.h"
#include "framework/delegate.h"
#include "framework/hashTable.h"
#include "framework/kstring.h"
#include "framework/sharedPtr.h"
#include "platform/platformApp.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

typedef zadHashTable<zadStr, zadSharedPtr<sprite_s>> SheetCache;

// Made on first use and never destroyed: the sheets hold texture references, and giving those
// back is work for the renderer, which is gone by the time static objects are destroyed. The
// renderer's shutdown empties the cache instead (Sprite_ClearSheets).
SheetCache& Cache()
{
    static SheetCache* cache = new SheetCache();
    return *cache;
}

// Empties the cache when the renderer shuts down.
class SheetCacheOwner {
public:
    void OnShutdown() { Sprite_ClearSheets(); }
};
SheetCacheOwner sCacheOwner;
bool sConnected = false;

void ConnectToShutdown()
{
    if (sConnected) {
        return;
    }
    sConnected = true;
    zadDelegateTable::GetRender().Add("OnShutdown", &sCacheOwner, &SheetCacheOwner::OnShutdown);
}

// Gives a parser back on every way out, a parse error thrown on the game thread included.
class ScopedParser {
public:
    ScopedParser() : m_pParser(zadParser::Alloc()) {}
    ~ScopedParser() { zadParser::Free(m_pParser); }
    ScopedParser(const ScopedParser&) = delete;
    ScopedParser& operator=(const ScopedParser&) = delete;
    zadParser* operator->() const { return m_pParser; }
    zadParser* Get() const { return m_pParser; }

private:
    zadParser* m_pParser;
};

// The next token as an integer; anything else (the end of the text included) is a parse error.
int32 ReadInteger(zadLexer* lexer)
{
    lexer->NextToken();
    if (lexer->GetTokenType() != zadLexer::kTokenNumber) {
        lexer->GetParser()->Error("%s is not a number",
                                  lexer->GetTokenLength() > 0 ? lexer->GetToken() : "end of file");
    }
    const long value = std::strtol(lexer->GetToken(), nullptr, 10);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int32>(value);
}

// The file and line a modder sees for the current token.
void SourcePosition(zadLexer* lexer, const char* fileName, const char*& file, int32& line)
{
    file = fileName;
    line = lexer->GetLine();
    const char* mapped = nullptr;
    int32 mappedLine = 0;
    lexer->GetSourcePosition(lexer->GetLine(), mapped, mappedLine);
    if (mapped != nullptr && mapped[0] != '\0') {
        file = mapped;
        line = mappedLine;
    }
}

} // namespace

void Sprite_ReadSheet(sprite_s& sheet, zadLexer* lexer, const char* fileName)
{
    if (lexer == nullptr) {
        return;
    }
    if (fileName == nullptr) {
        fileName = "";
    }
    while (lexer->HasMore()) {
        if (!lexer->ReadToken()) {
            break;
        }
        if (lexer->GetTokenType() != zadLexer::kTokenIdentifier) {
            continue;
        }
        if (lexer->Matches("texture")) {
            lexer->GetString();
            sheet.m_texture.Assign(
                zadRender::cTextureManager->LoadTexture(zadStr(lexer->GetStringValue()), RTW_CLAMP, RTF_LINEAR));
            continue;
        }
        if (!lexer->Matches("sprite")) {
            continue;
        }
        const char* file = nullptr;
        int32 line = 0;
        SourcePosition(lexer, fileName, file, line);
        spriteInfo_s info;
        info.number = ReadInteger(lexer);
        info.x = ReadInteger(lexer);
        info.y = ReadInteger(lexer);
        info.width = ReadInteger(lexer);
        info.height = ReadInteger(lexer);
        zadTextureRenderResource* texture = sheet.m_texture.Get();
        if (texture == nullptr) {
            // Coordinates need the texture's sizes.
            zadPlatform::cApp->Warning("Sprite_LoadSheet: %s line %d: sprite %d comes before any texture entry; "
                                       "skipped\n",
                                       file, line, info.number);
            continue;
        }
        const int32 w = texture->m_width;
        const int32 h = texture->m_height;
        if (w == 0 || h == 0) {
            continue;
        }
        // In double: x + width may not fit in 32 bits.
        info.s0 = static_cast<float>(double(info.x) / w);
        info.s1 = static_cast<float>((double(info.x) + info.width) / w);
        info.t0 = static_cast<float>(double(info.y) / h);
        info.t1 = static_cast<float>((double(info.y) + info.height) / h);
        sheet.m_sprites.Push(info);
    }
}

sprite_s* Sprite_LoadSheet(const char* name)
{
    ZAD_ASSERT(name != nullptr);
    ConnectToShutdown();
    SheetCache& cache = Cache();
    const zadStr key(name);
    if (SheetCache::Node* node = cache.Find(key)) {
        return node->value.Get();
    }
    SheetCache::Node* pAddedSprite = cache.Add(key, zadSharedPtr<sprite_s>(new sprite_s()));
    ZAD_ASSERT(pAddedSprite->value.IsValid());
    sprite_s* sheet = pAddedSprite->value.Get();

    const zadStr fileName = std::strstr(name, "_sprite.") != nullptr ? key : key + "_sprite.txt";
    ScopedParser parser;
    if (parser.Get() == nullptr) {
        return nullptr;
    }
    zadLexer* lexer = parser->OpenPreprocessed(fileName.c_str(), nullptr);
    if (lexer == nullptr) {
        return nullptr;
    }
    Sprite_ReadSheet(*sheet, lexer, fileName.c_str());
    parser->Close();
    return sheet;
}

void Sprite_ClearSheets()
{
    Cache().Clear();
}
