// The level map text reader.
#include "tools/mapReader.h"

#include "core/lexer.h"
#include "core/parser.h"
#include "platform/platformApp.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Returns the parser to its pool on every way out.
struct ParserHolder {
    // The parser is taken when the holder is built and handed back by the destructor, so an early
    // return or an exception during the read gives it back too. The holder must outlive the lexer
    // and the reader, which both work on this parser.
    zadParser* parser = zadParser::Alloc();
    ~ParserHolder() { zadParser::Free(parser); }
};

// Reads a map in one pass over the lexer's tokens. Read takes a word, Statement picks the method
// for it, and that method consumes everything belonging to the statement. Faces and group settings
// go to the newest group, while placed objects go to the shared import tables. No step looks ahead
// beyond one token, so each method must leave the lexer exactly behind its own text or the next
// word is read out of place.
class MapReader {
public:
    MapReader(zadParser* parser, zadLexer* lexer, zadArray<zadImportGroup>& groups)
        : m_pParser(parser), m_pLexer(lexer), m_groups(groups), m_tables(ImportTables())
    {
    }

    // Ends when the lexer has no further token. Statement finds the word already read as the
    // current token.
    void Read()
    {
        while (m_pLexer->ReadToken()) {
            Statement();
        }
    }

private:
    // ---- values ----
    int32 Int()
    {
        // WholeNumber leaves a token it refuses unread, so GetNumber then converts that same
        // token.
        int32 value;
        return WholeNumber(value) ? value : m_pLexer->GetNumber();
    }
    // Reads the next token when it is a plain whole number of up to 7 digits, which converts
    // exactly without the general conversions; otherwise leaves it unread.
    bool WholeNumber(int32& value)
    {
        m_pLexer->NextToken();
        const char* token = m_pLexer->GetToken();
        const char* digits = token[0] == '-' ? token + 1 : token;
        int32 whole = 0;
        int32 length = 0;
        // Stopping at eight digits keeps the sum at 99999999 or less, well inside an int32,
        // however long the token is.
        for (; digits[length] >= '0' && digits[length] <= '9' && length < 8; ++length) {
            whole = whole * 10 + (digits[length] - '0');
        }
        // The whole token must have been digits. "-42" gives length 2 and the value -42. "12.5"
        // stops at the point, "12345678" reaches length 8 and a lone "-" has length 0, so all
        // three go to the general conversion. The type test keeps out a quoted string that happens
        // to hold digits.
        if (m_pLexer->GetTokenType() == zadLexer::kTokenNumber && length > 0 && length < 8 && digits[length] == '\0') {
            value = token[0] == '-' ? -whole : whole;
            return true;
        }
        m_pLexer->UnreadToken();
        return false;
    }
    float Float()
    {
        // Most numbers of a map are whole; a float holds every integer below 2^24 exactly, as
        // the general conversion gives it ("-0" keeps its sign).
        int32 whole;
        if (WholeNumber(whole)) {
            // An int32 has no negative zero, so for "-0" the sign is taken from the token's text,
            // which is still the current token after WholeNumber has accepted it.
            return whole == 0 && m_pLexer->GetToken()[0] == '-' ? -0.0f : float(whole);
        }
        const float value = m_pLexer->GetFloat();
        // Catches infinities and NaN here, before they can reach positions and sizes in the
        // tables.
        if (!std::isfinite(value)) {
            m_pParser->Error("%s is not a finite number", m_pLexer->GetToken());
        }
        return value;
    }
    // The three reads are separate statements because C++ does not fix the order in which the
    // arguments of a call are evaluated. Written inside the constructor call, y or z could be read
    // before x.
    zadVec3 Vec3()
    {
        const float x = Float();
        const float y = Float();
        const float z = Float();
        return zadVec3(x, y, z);
    }
    zadStr String()
    {
        m_pLexer->GetString();
        return zadStr(m_pLexer->GetStringValue());
    }
    void Expect(int32 type) { m_pLexer->ExpectNextToken(type); }
    // A count of items that take at least minBytes of text each, checked before anything is
    // allocated for them.
    uint32 Count(uint32 minBytes)
    {
        // The value is used as read once the checks are passed, so they rely on Error not
        // returning.
        const int32 count = Int();
        if (count < 0) {
            m_pParser->Error("the count %d is negative", count);
        }
        const int64 left = m_pLexer->GetSize() - m_pLexer->GetPos();
        // The product is made in 64 bits, since a large count times minBytes can exceed 32 bits.
        // With 100 bytes left and 16 bytes per item, a count of 6 needs 96 and passes, while 7
        // needs 112 and is refused. The test is only a lower bound on the text needed; the reads
        // that follow still find a list that is too short.
        if (int64(count) * minBytes > left) {
            m_pParser->Error("the count %d is larger than the text that is left", count);
        }
        return uint32(count);
    }
    // The next raw token of a block: false at its "}" or at the end of the text.
    bool NextKey() { return m_pLexer->ReadToken() && m_pLexer->GetTokenType() != zadLexer::kTokenRightBrace; }
    // Tests the current token without consuming it, so a chain of Key calls can try one name after
    // another and the value reader that follows starts at the token behind the key.
    bool Key(const char* name) const { return m_pLexer->Matches(name); }

    zadImportGroup& CurrentGroup()
    {
        // Groups that were in the caller's array before this read do not count, so a statement
        // can't change them by mistake. The message names the current token, which is why callers
        // ask for the group before they read any value.
        if (m_groups.Length() == m_firstGroup) {
            m_pParser->Error("%s before the first group", m_pLexer->GetToken());
        }
        // The reference points into the array and holds only until another group is pushed.
        return m_groups[m_groups.Length() - 1];
    }

    // The count stands before the braces, as in 2 { "a" "b" }. The closing brace is expected right
    // after the last counted string, so a count that is too small is noticed as well as one that
    // is too large.
    template <typename T>
    zadArray<zadStr> StringList()
    {
        zadArray<zadStr> list;
        const uint32 count = Count(3);
        Expect(zadLexer::kTokenLeftBrace);
        for (uint32 i = 0; i < count; ++i) {
            list.Push(String());
        }
        Expect(zadLexer::kTokenRightBrace);
        return list;
    }

    // Reads polygons as a count and a braced list, each polygon again being a point count and a
    // braced list of points: 1 { 3 { 0 0 0 64 0 0 0 64 0 } } is one triangle. A second geometry
    // key in the same record replaces the first.
    void Geometry(zadImportGeometry& geometry)
    {
        const uint32 count = Count(4);
        geometry.Clear();
        Expect(zadLexer::kTokenLeftBrace);
        for (uint32 i = 0; i < count; ++i) {
            const uint32 points = Count(6);
            Expect(zadLexer::kTokenLeftBrace);
            zadArray<zadVec3> list;
            for (uint32 p = 0; p < points; ++p) {
                list.Push(Vec3());
            }
            Expect(zadLexer::kTokenRightBrace);
            zadPolygonPtr polygon(new zadPolygon());
            polygon->FromPoints(list.Data(), list.Length());
            geometry.Push(polygon);
        }
        Expect(zadLexer::kTokenRightBrace);
    }

    // Reads one slot of a record's trigger mods: the slot number, the count, then one braced block
    // per mod. Each mod is known in two places, the slot that frees it and the shared
    // triggerModList, and both must be kept in step. Naming a slot again replaces its mods.
    void TriggerMod(zadImportTriggerModSlot* slots, uint32 slotCount)
    {
        const int32 slot = Int();
        // The sign is tested first, because a negative slot turned into a uint32 would be a huge
        // number. With 2 slots, only 0 and 1 pass.
        if (slot < 0 || uint32(slot) >= slotCount) {
            m_pParser->Error("the triggerMod slot %d is not one of the record's %u slots", slot, slotCount);
        }
        const uint32 count = Count(4);
        zadImportTriggerModSlot& target = slots[slot];
        // The replaced mods leave the mod list before they are freed.
        for (uint32 i = 0; i < target.mods.Length(); ++i) {
            const int32 at = Import_IndexOfRecord(m_tables.triggerModList, target.mods[i]);
            if (at >= 0) {
                m_tables.triggerModList.RemoveIndex(uint32(at));
            }
        }
        target.Free();
        // All the mods are created before any block is read, so that each can be linked to its
        // successor. The indexing below counts from 0 and so needs the slot to be empty at this
        // point.
        for (uint32 i = 0; i < count; ++i) {
            target.mods.Push(new zadImportTriggerMod());
        }
        Expect(zadLexer::kTokenLeftBrace);
        for (uint32 i = 0; i < count; ++i) {
            zadImportTriggerMod* mod = target.mods[i];
            // The chain follows the order in the text: for three mods, 0 leads to 1, 1 to 2, and 2
            // ends it with null.
            mod->next = i + 1 < count ? target.mods[i + 1] : nullptr;
            Expect(zadLexer::kTokenLeftBrace);
            while (NextKey()) {
                if (Key("variable")) {
                    mod->variable = String();
                } else if (Key("value")) {
                    mod->value = Int();
                } else if (Key("operand")) {
                    mod->operand = Int();
                } else if (Key("delay")) {
                    mod->delay = Float();
                }
            }
            m_tables.triggerModList.Push(mod);
        }
        Expect(zadLexer::kTokenRightBrace);
    }

    // Cuts text at each ';' into the event's params, in order. "a;b;" gives "a" and "b", "a;;b"
    // gives "a", an empty piece and "b", and an empty text gives a single empty piece, because the
    // test for a trailing ';' leaves out the very start of the text.
    static void SplitParams(zadImportEvent& event, const char* text)
    {
        uint32 n = 0;
        const char* start = text;
        for (const char* c = text;; ++c) {
            if (*c == ';' || *c == '\0') {
                if (*c == '\0' && c == start && c != text) {
                    break; // a trailing ';' adds no empty piece
                }
                // Pieces beyond kParams are counted but not stored, so a long text can't write
                // past the array.
                if (n < zadImportEvent::kParams) {
                    event.params[n].Assign(start, int(c - start));
                }
                ++n;
                if (*c == '\0') {
                    break;
                }
                start = c + 1;
            }
        }
    }

    // Replaces a condition's events in the same way as TriggerMod replaces a slot: the old ones
    // leave the shared eventList first, because FreeEvents would otherwise leave dangling pointers
    // in it.
    void Events(zadImportCondition& condition)
    {
        const uint32 count = Count(4);
        for (uint32 i = 0; i < condition.events.Length(); ++i) {
            const int32 at = Import_IndexOfRecord(m_tables.eventList, condition.events[i]);
            if (at >= 0) {
                m_tables.eventList.RemoveIndex(uint32(at));
            }
        }
        condition.FreeEvents();
        Expect(zadLexer::kTokenLeftBrace);
        for (uint32 i = 0; i < count; ++i) {
            zadImportEvent* event = new zadImportEvent();
            // The condition holds the event before its fields are read, so the event already has
            // an owner if the read stops inside the block.
            condition.events.Push(event);
            Expect(zadLexer::kTokenLeftBrace);
            while (NextKey()) {
                if (Key("event")) {
                    event->event = Int();
                } else if (Key("param1")) {
                    // The temporary string lives until the call returns, which is as long as
                    // SplitParams needs its text.
                    SplitParams(*event, String().c_str());
                }
            }
            m_tables.eventList.Push(event);
        }
        Expect(zadLexer::kTokenRightBrace);
    }

    // Three values of a record's position and frame.
    bool Frame(zadVec3& origin, zadVec3& direction, zadVec3& up)
    {
        // Handles the three keys that many kinds of record share. True means that the key and its
        // value have been consumed; false leaves the current token as it was, so the caller can go
        // on testing its own keys. That is why callers try Frame first and give its branch an
        // empty body.
        if (Key("origin")) {
            origin = Vec3();
        } else if (Key("direction")) {
            direction = Vec3();
        } else if (Key("upVector")) {
            up = Vec3();
        } else {
            return false;
        }
        return true;
    }

    // Adds the record to its list before reading any of its fields, so a list keeps the order of
    // the text. Only the opening brace is consumed here; the closing one is taken by the NextKey
    // that ends the caller's loop.
    template <typename T>
    T* Begin(zadImportList<T>& list)
    {
        T* record = list.Append();
        Expect(zadLexer::kTokenLeftBrace);
        return record;
    }

    // Serves both player starts and restart points, which differ only in the list they go to.
    // These records have no name and therefore enter no index.
    void StartPoint(zadImportList<zadImportStartPoint>& list)
    {
        zadImportStartPoint* r = Begin(list);
        while (NextKey()) {
            if (!Frame(r->origin, r->direction, r->upVector) && Key("group")) {
                r->group = String();
            }
        }
    }

    void Pickup()
    {
        zadImportPickup* r = Begin(m_tables.pickupList);
        // The loop form used by the record readers. Keys may come in any order, a repeated key
        // overwrites the earlier value, and a missing one leaves the field as the new record had
        // it. A token that matches no key is passed over. A value with braces of its own must be
        // consumed completely by its reader, since the loop takes the next "}" as the end of the
        // record.
        while (NextKey()) {
            if (Key("origin")) {
                r->origin = Vec3();
            } else if (Key("name")) {
                r->name = String();
            } else if (Key("genType")) {
                r->genType = int16(Int());
            } else if (Key("regenType")) {
                r->regenType = int16(Int());
            } else if (Key("type")) {
                r->type = int16(Int());
            } else if (Key("waitTime")) {
                r->waitTime = Float();
            } else if (Key("generationDelay")) {
                r->generationDelay = Float();
            } else if (Key("lifeSpan")) {
                r->lifeSpan = Float();
            } else if (Key("triggerMod")) {
                TriggerMod(r->triggerMod, zadImportPickup::kSlots);
            } else if (Key("group")) {
                r->group = String();
            }
        }
        // The index entry is made after the block because the name may stand anywhere in it. The
        // index refers to the same record as the list, so the record must leave the index before
        // it is deleted.
        m_tables.pickupIndex.Add(r->name, r);
    }

    void Light()
    {
        zadImportLight* r = Begin(m_tables.lightList);
        while (NextKey()) {
            // Nothing is left to do when Frame has taken the key and its value.
            if (Frame(r->origin, r->direction, r->upVector)) {
            } else if (Key("name")) {
                r->name = String();
            } else if (Key("genType")) {
                r->genType = int16(Int());
            } else if (Key("generationDelay")) {
                r->generationDelay = Float();
            } else if (Key("range")) {
                r->range = Float();
            } else if (Key("type")) {
                r->type = int16(Int());
            } else if (Key("red")) {
                r->red = Float();
            } else if (Key("green")) {
                r->green = Float();
            } else if (Key("blue")) {
                r->blue = Float();
            } else if (Key("onType")) {
                r->onType = int16(Int());
            } else if (Key("offType")) {
                r->offType = int16(Int());
            } else if (Key("onTime")) {
                r->onTime = Float();
            } else if (Key("offTime")) {
                r->offTime = Float();
            } else if (Key("stayOnTime")) {
                r->stayOnTime = Float();
            } else if (Key("stayOffTime")) {
                r->stayOffTime = Float();
            } else if (Key("stayOnChance")) {
                r->stayOnChance = Float();
            } else if (Key("stayOffChance")) {
                r->stayOffChance = Float();
            } else if (Key("cone")) {
                r->cone = Float();
            } else if (Key("rotationPeriod")) {
                r->rotationPeriod = Float();
            } else if (Key("pulseType")) {
                r->pulseType = int16(Int());
            } else if (Key("group")) {
                r->group = String();
            }
        }
        m_tables.lightIndex.Add(r->name, r);
    }

    void BGObject()
    {
        zadImportBGObject* r = Begin(m_tables.bgObjectList);
        while (NextKey()) {
            if (Frame(r->origin, r->direction, r->upVector)) {
            } else if (Key("name")) {
                r->name = String();
            } else if (Key("type")) {
                r->type = int16(Int());
            } else if (Key("cobFile")) {
                r->cobFile = String();
            } else if (Key("requirePickup")) {
                r->requirePickup = Int();
            } else if (Key("openedBy")) {
                r->openedBy = int16(Int());
            } else if (Key("locked")) {
                r->locked = int16(Int());
            } else if (Key("doorSFXType")) {
                r->doorSFXType = int16(Int());
            } else if (Key("genType")) {
                r->genType = int16(Int());
            } else if (Key("delay")) {
                r->delay = Float();
            } else if (Key("triggerMod")) {
                TriggerMod(r->triggerMod, zadImportBGObject::kSlots);
            } else if (Key("destroyAtEnd")) {
                r->destroyAtEnd = int16(Int());
            } else if (Key("intervals")) {
                r->intervals = int16(Int());
            } else if (Key("damagePerInterval")) {
                r->damagePerInterval = Float();
            } else if (Key("group")) {
                r->group = String();
            }
        }
        m_tables.bgObjectIndex.Add(r->name, r);
    }

    // Reads the whole set of trigger variables at once: a count, then one braced block for each.
    // Another such statement replaces the set instead of adding to it.
    void TriggerVariables()
    {
        const uint32 count = Count(3);
        Expect(zadLexer::kTokenLeftBrace);
        // The earlier variables leave their index before they are deleted.
        m_tables.triggerVarIndex.Clear();
        m_tables.triggerVarList.DeleteAll();
        zadArray<zadImportTriggerVar*> vars;
        // The records are created up front and filled through vars, so the i-th block fills the
        // i-th record.
        for (uint32 i = 0; i < count; ++i) {
            vars.Push(m_tables.triggerVarList.Append());
        }
        for (uint32 i = 0; i < count; ++i) {
            Expect(zadLexer::kTokenLeftBrace);
            while (NextKey()) {
                if (Key("name")) {
                    vars[i]->name = String();
                } else if (Key("initialValue")) {
                    vars[i]->initialValue = Int();
                }
            }
            m_tables.triggerVarIndex.Add(vars[i]->name, vars[i]);
        }
        Expect(zadLexer::kTokenRightBrace);
    }

    // Conditions are kept as names and not looked up here, so a trigger may name a condition that
    // comes later in the text. Condition keeps its triggers the same way, which lets the two refer
    // to each other.
    void Trigger()
    {
        zadImportTrigger* r = Begin(m_tables.triggerList);
        while (NextKey()) {
            if (Key("name")) {
                r->name = String();
            } else if (Key("variable")) {
                r->variable = String();
            } else if (Key("compare")) {
                r->compare = Int();
            } else if (Key("value")) {
                r->value = Int();
            } else if (Key("conditions")) {
                r->conditions = StringList<zadStr>();
            }
        }
        m_tables.triggerIndex.Add(r->name, r);
    }

    void Condition()
    {
        zadImportCondition* r = Begin(m_tables.conditionList);
        while (NextKey()) {
            if (Key("name")) {
                r->name = String();
            } else if (Key("triggers")) {
                r->triggers = StringList<zadStr>();
            } else if (Key("events")) {
                Events(*r);
            }
        }
        m_tables.conditionIndex.Add(r->name, r);
    }

    // The area's shape is read by Geometry and its mods by TriggerMod, both of which consume their
    // own braces and return to this loop at the next key.
    void ZoneArea()
    {
        zadImportZoneArea* r = Begin(m_tables.zoneAreaList);
        while (NextKey()) {
            if (Key("name")) {
                r->name = String();
            } else if (Key("origin")) {
                r->origin = Vec3();
            } else if (Key("group")) {
                r->group = String();
            } else if (Key("type")) {
                r->type = Int();
            } else if (Key("genDelay")) {
                r->genDelay = Float();
            } else if (Key("genType")) {
                r->genType = Int();
            } else if (Key("geometry")) {
                Geometry(r->geometry);
            } else if (Key("triggerMod")) {
                TriggerMod(r->triggerMod, zadImportZoneArea::kSlots);
            } else if (Key("playerPrimary")) {
                r->playerPrimary = Int();
            } else if (Key("playerSecondary")) {
                r->playerSecondary = Int();
            } else if (Key("enemyPrimary")) {
                r->enemyPrimary = Int();
            } else if (Key("enemySecondary")) {
                r->enemySecondary = Int();
            }
        }
        m_tables.zoneAreaIndex.Add(r->name, r);
    }

    // Links are stored as the names of other nodes and not resolved here, so nodes can link to
    // ones that are read later, and in both directions.
    void PathNode()
    {
        zadImportPathNode* r = Begin(m_tables.pathNodeList);
        while (NextKey()) {
            if (Key("name")) {
                r->name = String();
            } else if (Key("origin")) {
                r->origin = Vec3();
            } else if (Key("radius")) {
                r->radius = Float();
            } else if (Key("netMask")) {
                r->netMask = Int();
            } else if (Key("pathFlags")) {
                r->pathFlags = Int();
            } else if (Key("links")) {
                r->links = StringList<zadStr>();
            } else if (Key("group")) {
                r->group = String();
            }
        }
        m_tables.pathNodeIndex.Add(r->name, r);
    }

    // The kSlots passed with each triggerMod is that of the record's own type, so the slot range
    // follows the size of the array being filled.
    void Enemy()
    {
        zadImportEnemy* r = Begin(m_tables.enemyList);
        while (NextKey()) {
            if (Frame(r->origin, r->direction, r->upVector)) {
            } else if (Key("name")) {
                r->name = String();
            } else if (Key("dropPickup")) {
                r->dropPickup = Int();
            } else if (Key("nmeType")) {
                r->nmeType = Int();
            } else if (Key("nmeNetwork")) {
                r->nmeNetwork = Int();
            } else if (Key("formationLink")) {
                r->formationLink = String();
            } else if (Key("triggerMod")) {
                TriggerMod(r->triggerMod, zadImportEnemy::kSlots);
            } else if (Key("genType")) {
                r->genType = int16(Int());
            } else if (Key("genDelay")) {
                r->genDelay = Float();
            } else if (Key("group")) {
                r->group = String();
            }
        }
        m_tables.enemyIndex.Add(r->name, r);
    }

    // The keys with plain float values are found through a table of names and member pointers; the
    // other keys are tested by hand first. Another float field needs only one more row.
    void Water()
    {
        zadImportWater* r = Begin(m_tables.waterList);
        struct FloatKey {
            const char* key;
            float zadImportWater::*field;
        };
        // Static, so the table is set up once and not again for each water record.
        static const FloatKey kFloats[] = {
            {"red", &zadImportWater::red},
            {"green", &zadImportWater::green},
            {"blue", &zadImportWater::blue},
            {"sizeX", &zadImportWater::sizeX},
            {"sizeY", &zadImportWater::sizeY},
            {"sizeU1", &zadImportWater::sizeU1},
            {"sizeV1", &zadImportWater::sizeV1},
            {"sizeU2", &zadImportWater::sizeU2},
            {"sizeV2", &zadImportWater::sizeV2},
            {"watMaxLevel", &zadImportWater::watMaxLevel},
            {"watMinLevel", &zadImportWater::watMinLevel},
            {"watFillRate", &zadImportWater::watFillRate},
            {"watDrainRate", &zadImportWater::watDrainRate},
            {"watDensity", &zadImportWater::watDensity},
            {"watMaxWaveSize", &zadImportWater::watMaxWaveSize},
            {"watDamage", &zadImportWater::watDamage},
        };
        while (NextKey()) {
            if (Key("name")) {
                r->name = String();
            } else if (Key("origin")) {
                r->origin = Vec3();
            } else if (Key("group")) {
                r->group = String();
            } else if (Key("waterTexture")) {
                r->waterTexture = String();
            } else if (Key("triggerMod")) {
                TriggerMod(r->triggerMod, zadImportWater::kSlots);
            } else {
                for (const FloatKey& key : kFloats) {
                    if (Key(key.key)) {
                        // The member pointer is taken from the row before it is applied to the
                        // record: for "sizeX" this writes r->sizeX. A token found in no row
                        // changes nothing, and the outer loop moves on.
                        r->*key.field = Float();
                        break;
                    }
                }
            }
        }
    }

    void SpotFx()
    {
        zadImportSpotFx* r = Begin(m_tables.spotFxList);
        while (NextKey()) {
            if (Frame(r->origin, r->direction, r->upVector)) {
            } else if (Key("name")) {
                r->name = String();
            } else if (Key("genType")) {
                r->genType = int16(Int());
            } else if (Key("genDelay")) {
                r->genDelay = Float();
            } else if (Key("group")) {
                r->group = String();
            } else if (Key("red")) {
                r->red = Float();
            } else if (Key("green")) {
                r->green = Float();
            } else if (Key("blue")) {
                r->blue = Float();
            } else if (Key("activeDelay")) {
                r->activeDelay = Float();
            } else if (Key("inactiveDelay")) {
                r->inactiveDelay = Float();
            } else if (Key("volume")) {
                r->volume = Float();
            } else if (Key("speed")) {
                r->speed = Float();
            } else if (Key("primaryID")) {
                r->primaryID = Int();
            } else if (Key("secondaryID")) {
                r->secondaryID = Int();
            } else if (Key("type")) {
                r->type = Int();
            } else if (Key("sfxType")) {
                r->sfxType = Int();
            } else if (Key("SFX")) {
                r->SFX = String();
            }
        }
        m_tables.spotFxIndex.Add(r->name, r);
    }

    // Forces can carry a shape as well as a position and frame; the shape is read by Geometry, as
    // for a zone area.
    void ExtForce()
    {
        zadImportExtForce* r = Begin(m_tables.extForceList);
        while (NextKey()) {
            if (Frame(r->origin, r->direction, r->upVector)) {
            } else if (Key("name")) {
                r->name = String();
            } else if (Key("group")) {
                r->group = String();
            } else if (Key("forceType")) {
                r->forceType = Int();
            } else if (Key("type")) {
                r->type = Int();
            } else if (Key("active")) {
                r->active = Int();
            } else if (Key("minForce")) {
                r->minForce = Float();
            } else if (Key("maxForce")) {
                r->maxForce = Float();
            } else if (Key("range")) {
                r->range = Float();
            } else if (Key("geometry")) {
                Geometry(r->geometry);
            }
        }
        m_tables.extForceIndex.Add(r->name, r);
    }

    void Camera()
    {
        zadImportCamera* r = Begin(m_tables.cameraList);
        while (NextKey()) {
            if (Frame(r->origin, r->direction, r->upVector)) {
            } else if (Key("name")) {
                r->name = String();
            } else if (Key("group")) {
                r->group = String();
            }
        }
        m_tables.cameraIndex.Add(r->name, r);
    }

    // Reads a named list of number entries. The list is emptied before it is filled, so a second
    // defs key replaces the first.
    void AnimDef()
    {
        zadImportAnimDef* r = Begin(m_tables.animDefList);
        while (NextKey()) {
            if (Key("name")) {
                r->name = String();
            } else if (Key("group")) {
                r->group = String();
            } else if (Key("defs")) {
                const uint32 count = Count(10);
                r->defs.Clear();
                Expect(zadLexer::kTokenLeftBrace);
                for (uint32 i = 0; i < count; ++i) {
                    Expect(zadLexer::kTokenLeftBrace);
                    zadImportAnimDef::Entry entry;
                    // The entry has no keys, only numbers in a fixed order. Exactly as many as v
                    // holds must be given, because the closing brace is expected right after them.
                    for (float& v : entry.v) {
                        v = Float();
                    }
                    Expect(zadLexer::kTokenRightBrace);
                    r->defs.Push(entry);
                }
                Expect(zadLexer::kTokenRightBrace);
            }
        }
        m_tables.animDefIndex.Add(r->name, r);
    }

    void AnimCmds()
    {
        zadImportAnimCmds* r = Begin(m_tables.animCmdsList);
        while (NextKey()) {
            if (Key("name")) {
                r->name = String();
            } else if (Key("group")) {
                r->group = String();
            } else if (Key("cmds")) {
                const uint32 count = Count(7);
                r->cmds.Clear();
                Expect(zadLexer::kTokenLeftBrace);
                for (uint32 i = 0; i < count; ++i) {
                    Expect(zadLexer::kTokenLeftBrace);
                    zadImportAnimCmd cmd;
                    // The code and the text are told apart by position alone, so both must be
                    // written, with "" when there is no text.
                    cmd.code = Int();
                    cmd.text = String();
                    Expect(zadLexer::kTokenRightBrace);
                    r->cmds.Push(cmd);
                }
                Expect(zadLexer::kTokenRightBrace);
            }
        }
        m_tables.animCmdsIndex.Add(r->name, r);
    }

    // Its commands, definitions and texture are kept as the strings given, with no lookup here, so
    // they may be named before the text defines them.
    void AnimInst()
    {
        zadImportAnimInst* r = Begin(m_tables.animInstList);
        while (NextKey()) {
            if (Key("name")) {
                r->name = String();
            } else if (Key("group")) {
                r->group = String();
            } else if (Key("animState")) {
                r->animState = Int();
            } else if (Key("animationCommands")) {
                r->animationCommands = String();
            } else if (Key("animationDefs")) {
                r->animationDefs = String();
            } else if (Key("animationTexture")) {
                r->animationTexture = String();
            }
        }
        m_tables.animInstIndex.Add(r->name, r);
    }

    // Reads a face: vertex count, texture, the two flags and an animation name, then in braces
    // eight numbers per vertex, x y z u v r g b. The values have no keys, so their order is fixed.
    void Face()
    {
        // Asked for before the count is read, so that an error names "face" and not a number.
        zadImportGroup& group = CurrentGroup();
        // Sixteen bytes is the least a vertex can take: eight numbers of one digit, each with a
        // separator behind it.
        const uint32 count = Count(16);
        // Filled in place: the group's array does not move while the face is read.
        group.faces.Push(zadImportFace());
        zadImportFace& face = group.faces[group.faces.Length() - 1];
        face.vertices.Resize(count);
        m_pLexer->GetString();
        const char* texture = m_pLexer->GetStringValue();
        // Keeps only what follows the last slash of either kind, so "stone/old\wall.tga" becomes
        // "wall.tga". The loop runs on to the end of the text while texture moves forward, so the
        // last separator decides.
        for (const char* c = texture; *c != '\0'; ++c) {
            if (*c == '/' || *c == '\\') {
                texture = c + 1;
            }
        }
        // The pointer leads into the lexer's string value, so the name is stored before GetString
        // is called again for the animation name.
        face.texture = texture;
        face.nonSolid = Int() != 0;
        face.transparent = Int() != 0;
        m_pLexer->GetString();
        // An empty string means that the face has no animation and leaves animInst untouched. The
        // string must still be written, since it holds its place in the order.
        if (m_pLexer->GetStringValue()[0] != '\0') {
            face.animInst = m_pLexer->GetStringValue();
        }
        Expect(zadLexer::kTokenLeftBrace);
        for (uint32 i = 0; i < count; ++i) {
            zadImportVertex vertex;
            vertex.x = Float();
            vertex.y = Float();
            vertex.z = Float();
            vertex.u = Float();
            vertex.v = Float();
            // The cast keeps the low eight bits: 255 stays 255, and 256 would become 0.
            vertex.r = uint8(Int());
            vertex.g = uint8(Int());
            vertex.b = uint8(Int());
            face.vertices.Push(vertex);
        }
        Expect(zadLexer::kTokenRightBrace);
    }

    // Chooses the reader for the current top-level word. A word that matches nothing is passed
    // over, and Read goes on with the token behind it.
    void Statement()
    {
        // Faces are most of a map: they are looked for first.
        if (Key("face")) {
            Face();
        } else if (Key("group")) {
            // The group is added once its name has been read, and from then on it is the one that
            // CurrentGroup returns. Its settings and faces must therefore follow it in the text,
            // before the next group.
            zadImportGroup group;
            group.name = String();
            m_groups.Push(group);
        } else if (Key("orientation")) {
            // The group is fetched in a statement of its own. In a single assignment the value
            // could be read first, and an error about a missing group would then name a number
            // instead of the keyword.
            zadImportGroup& group = CurrentGroup();
            group.orientation = Vec3();
        } else if (Key("waterType")) {
            zadImportGroup& group = CurrentGroup();
            group.waterType = Int();
        } else if (Key("soundDistanceScale")) {
            zadImportGroup& group = CurrentGroup();
            group.soundDistanceScale = Float();
        } else if (Key("caustics_red")) {
            zadImportGroup& group = CurrentGroup();
            group.caustics[0] = Float();
        } else if (Key("caustics_green")) {
            zadImportGroup& group = CurrentGroup();
            group.caustics[1] = Float();
        } else if (Key("caustics_blue")) {
            zadImportGroup& group = CurrentGroup();
            group.caustics[2] = Float();
        } else if (Key("playerStart")) {
            StartPoint(m_tables.playerStartList);
        } else if (Key("restartPoint")) {
            StartPoint(m_tables.restartPointList);
        } else if (Key("pickup")) {
            Pickup();
        } else if (Key("rtlight")) {
            Light();
        } else if (Key("bgobject")) {
            BGObject();
        } else if (Key("trigger_variables")) {
            TriggerVariables();
        } else if (Key("trigger")) {
            Trigger();
        } else if (Key("condition")) {
            Condition();
        } else if (Key("zoneArea")) {
            ZoneArea();
        } else if (Key("pathNode")) {
            PathNode();
        } else if (Key("enemy")) {
            Enemy();
        } else if (Key("water")) {
            Water();
        } else if (Key("spotFx")) {
            SpotFx();
        } else if (Key("extForce")) {
            ExtForce();
        } else if (Key("camera")) {
            Camera();
        } else if (Key("animDef")) {
            AnimDef();
        } else if (Key("animCmds")) {
            AnimCmds();
        } else if (Key("animInst")) {
            AnimInst();
        }
    }

    zadParser* m_pParser;
    zadLexer* m_pLexer;
    zadArray<zadImportGroup>& m_groups;
    // The shared tables, emptied by ReadCorvathMapTextFile before the reader is built.
    zadImportTables& m_tables;
    // The number of groups present before the read. Its initializer uses m_groups, so it must stay
    // declared after it: members are initialized in the order of their declaration.
    const uint32 m_firstGroup = m_groups.Length();
};

} // namespace

// Fills the shared import tables anew but appends to groups, whose earlier entries stay. False
// means that no parser could be had or the file could not be opened.
bool ReadCorvathMapTextFile(const char* path, zadArray<zadImportGroup>& groups)
{
    // Done before anything can fail, so that records of an earlier map are not taken for this
    // one's when the function returns false.
    ImportTables().Clear();
    ParserHolder holder;
    if (holder.parser == nullptr) {
        return false;
    }
    // Set before the file is opened. The reader's own checks carry on with the rejected value if
    // Error returns, so they depend on an error leaving the read.
    holder.parser->SetThrowErrors(true);
    zadLexer* lexer = holder.parser->Open(path);
    if (lexer == nullptr) {
        zadPlatform::cApp->Warning("ReadCorvathMapTextFile: Unknown error while opening %s\n", path);
        return false;
    }
    MapReader reader(holder.parser, lexer, groups);
    reader.Read();
    return true;
}
