/*
 * Reads the text of one sound shader, "sounds[count] = { header keys, then count entry blocks }",
 * into a zadSoundShader. SoundShader_Parse makes the parser throw its errors, so the helpers
 * return no failures and the first error unwinds to its catch. The helpers share the lexer's
 * current token: Next moves it on, while Is and Matches only look at it. Parse fills the shader as
 * its last step, once nothing more can fail.
 */
#include "game/sfx/soundShader.h"

#include "core/lexer.h"
#include "core/parser.h"
#include "framework/exception.h"

#include <cstring>

namespace {

// The next token, or a parse error at the end of the text.
void Next(zadLexer* lexer, const char* expected)
{
    // The loops of NextKey and SkipValue have no end-of-text test of their own; they rely on Error
    // throwing here to leave an unclosed block.
    if (!lexer->ReadToken()) {
        lexer->GetParser()->Error("Expected %s, but found the end of the file", expected);
    }
}

bool Is(zadLexer* lexer, int32 type)
{
    return lexer->GetTokenType() == type;
}

int32 ReadInt(zadLexer* lexer)
{
    lexer->ExpectNextToken(zadLexer::kTokenEquals);
    return lexer->GetNumber();
}

float ReadFloat(zadLexer* lexer)
{
    lexer->ExpectNextToken(zadLexer::kTokenEquals);
    return lexer->GetFloat();
}

// Skips the value of a key the format does not define: after "=", one token, or a braced block.
void SkipValue(zadLexer* lexer)
{
    // A key without "=" has no value, so the token read to find that out is given back; it may be
    // the next key or the block's "}", which NextKey must still see.
    Next(lexer, "}");
    if (!Is(lexer, zadLexer::kTokenEquals)) {
        lexer->UnreadToken();
        return;
    }
    Next(lexer, "a value");
    if (!Is(lexer, zadLexer::kTokenLeftBrace)) {
        return;
    }
    // The opening brace is already read, so the depth starts at 1. For "{ a { b } c }" it goes 1,
    // 2, 1, 0 and the loop ends on the outer brace.
    for (int32 depth = 1; depth > 0;) {
        Next(lexer, "}");
        depth += Is(lexer, zadLexer::kTokenLeftBrace) ? 1 : 0;
        depth -= Is(lexer, zadLexer::kTokenRightBrace) ? 1 : 0;
    }
}

// Moves to the next key of a block: false at the block's "}"; tokens that are not words are
// skipped.
bool NextKey(zadLexer* lexer)
{
    for (;;) {
        Next(lexer, "}");
        if (Is(lexer, zadLexer::kTokenRightBrace)) {
            return false;
        }
        if (Is(lexer, zadLexer::kTokenIdentifier)) {
            return true;
        }
    }
}

void ReadEnvelope(zadLexer* lexer, zadSoundEnvelope& envelope)
{
    // Keys may come in any order, and those left out keep the values the envelope already has.
    lexer->ExpectNextToken(zadLexer::kTokenEquals);
    lexer->ExpectNextToken(zadLexer::kTokenLeftBrace);
    while (NextKey(lexer)) {
        if (lexer->Matches("max")) {
            envelope.max = ReadFloat(lexer);
        } else if (lexer->Matches("start")) {
            envelope.start = ReadFloat(lexer);
        } else if (lexer->Matches("end")) {
            envelope.end = ReadFloat(lexer);
        } else if (lexer->Matches("duration")) {
            envelope.duration = ReadInt(lexer);
        } else if (lexer->Matches("envStartTime")) {
            envelope.envStartTime = ReadInt(lexer);
        } else {
            SkipValue(lexer);
        }
    }
}

struct SoundFlagKey {
    const char* key;
    uint32 bit;
};
// Two keys share SSF_ONE_PER_SOURCE. As bits are only ever set, either key is enough, and a 0 for
// one does not undo a 1 for the other.
constexpr SoundFlagKey kSoundFlagKeys[] = {
    {"bEnablePitchEnvelope", SSF_PITCH_ENVELOPE},
    {"bEnableVolumeEnvelope", SSF_VOLUME_ENVELOPE},
    {"bUpdateNoEnvelope", SSF_UPDATE_NO_ENVELOPE},
    {"bFullVolume", SSF_FULL_VOLUME},
    {"bVoice", SSF_VOICE},
    {"bOneInstancePerSource", SSF_ONE_PER_SOURCE},
    {"bLimitToSource", SSF_ONE_PER_SOURCE},
    {"bLooping", SSF_LOOPING},
    {"bNeverFullVolume", SSF_NEVER_FULL_VOLUME},
    {"bLimitOverlapTime", SSF_LIMIT_OVERLAP_TIME},
};

struct FloatKey {
    const char* key;
    float zadSoundShaderEntry::*field;
};
// Member pointers let one loop in ReadEntry fill all these fields, so another float key needs only
// a row here.
constexpr FloatKey kFloatKeys[] = {
    {"random", &zadSoundShaderEntry::random},
    {"minimumOverlapTime", &zadSoundShaderEntry::minimumOverlapTime},
    {"latentVolume", &zadSoundShaderEntry::latentVolume},
    {"latentPitch", &zadSoundShaderEntry::latentPitch},
    {"pitch_min", &zadSoundShaderEntry::pitchMin},
    {"pitch_max", &zadSoundShaderEntry::pitchMax},
};

// One entry block, up to its "}". Tokens that are not keys are skipped.
void ReadEntry(zadLexer* lexer, zadSoundShaderEntry& entry)
{
    while (NextKey(lexer)) {
        if (lexer->Matches("wavefile")) {
            lexer->ExpectNextToken(zadLexer::kTokenEquals);
            lexer->GetString();
            entry.waveFile = lexer->GetStringValue();
            continue;
        }
        if (lexer->Matches("delay")) {
            entry.delay = ReadInt(lexer);
            continue;
        }
        if (lexer->Matches("priority")) {
            entry.priority = ReadInt(lexer);
            continue;
        }
        if (lexer->Matches("volume_envelope")) {
            ReadEnvelope(lexer, entry.volumeEnvelope);
            continue;
        }
        if (lexer->Matches("pitch_envelope")) {
            ReadEnvelope(lexer, entry.pitchEnvelope);
            continue;
        }
        if (lexer->Matches("pan_envelope")) {
            ReadEnvelope(lexer, entry.panEnvelope);
            continue;
        }
        // Reading a value moves the lexer off the key, so no further Matches may be tried after a
        // hit. The branches above leave by continue, the float loop by break, and the flag loop,
        // which runs on, is held back by known.
        bool known = false;
        for (const FloatKey& key : kFloatKeys) {
            if (lexer->Matches(key.key)) {
                entry.*key.field = ReadFloat(lexer);
                known = true;
                break;
            }
        }
        for (const SoundFlagKey& key : kSoundFlagKeys) {
            if (!known && lexer->Matches(key.key)) {
                // A value of 0 or less leaves the bit as it is.
                if (ReadInt(lexer) > 0) {
                    entry.flags |= key.bit;
                }
                known = true;
            }
        }
        if (!known) {
            SkipValue(lexer);
        }
    }
}

void Parse(zadLexer* lexer, zadSoundShader& shader)
{
    zadParser* parser = lexer->GetParser();
    if (!lexer->ReadToken() || !lexer->Matches("sounds")) {
        parser->Error("ParseShader: Expected 'sound', found %s", lexer->GetToken());
    }
    lexer->ExpectNextToken(zadLexer::kTokenLeftBracket);
    const int32 count = lexer->GetNumber();
    // The count drives the entry loop below, so it is checked before anything is read by it.
    if (count < 0 || count > kMaxSoundShaderEntries) {
        parser->Error("ParseShader: %i entries (at most %i)", count, kMaxSoundShaderEntries);
    }
    lexer->ExpectNextToken(zadLexer::kTokenRightBracket);
    lexer->ExpectNextToken(zadLexer::kTokenEquals);
    lexer->ExpectNextToken(zadLexer::kTokenLeftBrace);
    // "sounds[0] = { }" is valid: it returns with the shader as SoundShader_Parse reset it, with
    // no entries and type -1.
    if (count == 0) {
        lexer->ExpectNextToken(zadLexer::kTokenRightBrace);
        return;
    }

    // The header, up to the "{" that opens the first entry.
    int32 type = -1;
    // These stand when the header leaves the key out. The type has no such default: its -1 fails
    // the range check below, so a shader with entries must name one.
    int32 weight = 0;
    int32 volumeMin = 100;
    int32 volumeMax = 100;
    // The first "{" ends the header, so its keys must come before the entries. It is consumed
    // here, and ReadEntry starts inside the first block.
    for (;;) {
        Next(lexer, "{");
        if (Is(lexer, zadLexer::kTokenLeftBrace)) {
            break;
        }
        if (!Is(lexer, zadLexer::kTokenIdentifier)) {
            continue;
        }
        if (lexer->Matches("volume_min")) {
            volumeMin = ReadInt(lexer);
        } else if (lexer->Matches("volume_max")) {
            volumeMax = ReadInt(lexer);
        } else if (lexer->Matches("type")) {
            type = ReadInt(lexer);
        } else if (lexer->Matches("weight")) {
            weight = ReadInt(lexer);
        }
    }
    if (type < 0 || type > kMaxSoundShaderType) {
        parser->Error("ParseShader: type %i is not a reference number (0 to %i)", type, kMaxSoundShaderType);
    }

    zadArray<zadSoundShaderEntry> entries;
    // Only the first block's "{" was read by the header loop. For later entries NextKey passes
    // over it as a token that is not a word.
    for (int32 i = 0; i < count; ++i) {
        zadSoundShaderEntry* entry = entries.Push(zadSoundShaderEntry());
        entry->type = type;
        ReadEntry(lexer, *entry);
    }
    // Catches a wrong count. With one block too many, the next token is "{" instead. With
    // sounds[2] and one block, the second entry takes the shader's own "}" as its end and none is
    // left for this line.
    lexer->ExpectNextToken(zadLexer::kTokenRightBrace);

    shader.type = type;
    shader.weight = weight;
    shader.volumeMin = volumeMin;
    shader.volumeMax = volumeMax;
    shader.entries = entries;
}

} // namespace

bool SoundShader_Parse(zadLexer* lexer, zadSoundShader& shader, zadStr& error)
{
    // Clearing first matters for a shader that is loaded again: a count of 0 returns without
    // assigning, and would otherwise keep the old entries.
    shader.entries.Clear();
    shader.type = -1;
    shader.weight = 0;
    zadParser* parser = lexer->GetParser();
    // Throwing is on only for this call. Both outcomes reach the line that switches it off, as the
    // catch does not return, but it is set to false whatever it was before.
    parser->SetThrowErrors(true);
    bool ok = true;
    try {
        Parse(lexer, shader);
    } catch (const zadException& e) {
        error = e.GetMessage();
        shader.entries.Clear();
        shader.type = -1;
        ok = false;
    }
    parser->SetThrowErrors(false);
    return ok;
}
