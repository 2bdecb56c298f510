// The COB text writer (see cobText.h).
#include "tools/cobText.h"

#include "framework/array.h"
#include "tools/modelBytes.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Turns COB text into the bytes of a COB file in three passes. The text is split into numbered
// lines of words, the lines build a tree of Components and Zones, and Emit walks that tree into
// out. The tree is needed because counts are written before the items they count. A stack of open
// components decides where a line belongs. Nothing is written to out until the whole text is
// accepted, so a failed call leaves it as it was.
constexpr uint32 kMaxDepth = 32;

struct Zone {
    uint16 type = 0;
    bool flag = false;
    float values[7] = {};
    zadArray<float> planes{16}; // six values a plane
};

// Keys are encoded as they are read, so keys holds finished bytes in text order and nKeys counts
// them separately. A component owns its zones and children, so deleting the root frees the whole
// tree.
struct Component {
    int16 modelIndex = -1;
    uint32 nKeys = 0;
    zadModelBytes keys;
    zadArray<Zone*> zones{8};
    zadArray<Component*> children{8};
    ~Component()
    {
        for (uint32 i = 0; i < zones.Length(); ++i) {
            delete zones[i];
        }
        for (uint32 i = 0; i < children.Length(); ++i) {
            delete children[i];
        }
    }
};

bool ParseFloat(const zadStr& word, float& out)
{
    char* end = nullptr;
    out = std::strtof(word.c_str(), &end);
    // The whole word must be a number: "1.5x" leaves end at the x and fails, and a word that is no
    // number leaves end at its start.
    return end != word.c_str() && *end == '\0';
}

struct Line {
    zadArray<zadStr> words{16};
    int32 number = 0;

    bool Floats(float* out, uint32 first, uint32 count, zadStr& error) const
    {
        // The count must match exactly, so extra words are refused too: translate, with first 1
        // and count 6, needs seven words.
        if (words.Length() != first + count) {
            error = zadStr::Format("line %d: %s takes %u values", number, words[0].c_str(), count);
            return false;
        }
        for (uint32 i = 0; i < count; ++i) {
            if (!ParseFloat(words[first + i], out[i])) {
                error = zadStr::Format("line %d: %s is not a number", number, words[first + i].c_str());
                return false;
            }
        }
        return true;
    }
};

// Writes a component and then its children, depth first and in text order. The recursion goes no
// deeper than kMaxDepth, because the parser refuses deeper nesting.
void Emit(const Component& c, zadModelBytes& out)
{
    out.S16(c.modelIndex);
    out.S16(int16(c.nKeys));
    for (uint64 i = 0; i < c.keys.Size(); ++i) {
        out.U8(c.keys.Data()[i]);
    }
    out.S16(int16(c.zones.Length()));
    for (uint32 z = 0; z < c.zones.Length(); ++z) {
        const Zone& zone = *c.zones[z];
        const float* v = zone.values;
        out.COBZone(zone.type, zone.flag, v[0], v + 1, v + 4);
        // For other types not even a plane count is written, and planes read for them are left
        // out.
        if (zone.type == 1 || zone.type == 2) {
            out.S16(int16(zone.planes.Length() / 6));
            // planes grows six floats at a time, so 12 floats are 2 planes, at p = 0 and p = 6.
            // Writing the test as p + 5 < Length() avoids the unsigned wrap that Length() - 5
            // would give on an empty list.
            for (uint32 p = 0; p + 5 < zone.planes.Length(); p += 6) {
                const float* q = &zone.planes[p];
                out.COBPlane(q[0], q[1], q[2], q[3], q[4] != 0.0f, q[5]);
            }
        }
    }
    out.S16(int16(c.children.Length()));
    for (uint32 i = 0; i < c.children.Length(); ++i) {
        Emit(*c.children[i], out);
    }
}

} // namespace

bool Tools_WriteCOB(const char* text, zadModelBytes& out, zadStr& error)
{
    zadArray<Line> lines(64);
    int32 number = 0;
    for (const char* p = text; *p != '\0';) {
        const char* end = std::strchr(p, '\n');
        const size_t length = end != nullptr ? size_t(end - p) : std::strlen(p);
        // Blank and comment lines count too, so error messages give the line's place in the text.
        ++number;
        Line line;
        line.number = number;
        zadStr word;
        // Runs one step past the last character, where a space is supplied to close the final
        // word.
        for (size_t i = 0; i <= length; ++i) {
            const char c = i < length ? p[i] : ' ';
            if (c == '#') {
                break;
            }
            if (c == ' ' || c == '\t' || c == '\r') {
                if (word.Length() != 0) {
                    line.words.Push(word);
                    word.Clear();
                }
            } else {
                word += c;
            }
        }
        // A word is left over only when '#' stopped the scan right behind it: "end#x" still gives
        // the word "end".
        if (word.Length() != 0) {
            line.words.Push(word);
        }
        if (line.words.Length() != 0) {
            lines.Push(line);
        }
        p += length + (end != nullptr ? 1 : 0);
    }

    zadArray<zadStr> models(8);
    std::unique_ptr<Component> root;
    // The path from the root to the component being filled, innermost last. It owns nothing: root
    // and the children lists do, so an early return frees what was built.
    zadArray<Component*> open(16);
    for (uint32 i = 0; i < lines.Length(); ++i) {
        const Line& line = lines[i];
        const char* key = line.words[0].c_str();
        Component* current = open.Length() != 0 ? open[open.Length() - 1] : nullptr;
        float v[12];
        if (std::strcmp(key, "models") == 0) {
            for (uint32 w = 1; w < line.words.Length(); ++w) {
                models.Push(line.words[w]);
            }
        } else if (std::strcmp(key, "component") == 0) {
            if (!line.Floats(v, 1, 1, error)) {
                return false;
            }
            if (current == nullptr && root) {
                error = zadStr::Format("line %d: a second root component", line.number);
                return false;
            }
            if (open.Length() >= kMaxDepth) {
                error = zadStr::Format("line %d: components nest deeper than %u", line.number, kMaxDepth);
                return false;
            }
            // The check uses the names read so far, so a models line must precede the components
            // that use it: after three names, -1, 0, 1 and 2 pass and 3 is refused.
            if (v[0] < -1.0f || v[0] >= float(models.Length())) {
                error = zadStr::Format("line %d: model %g is not in the model list", line.number, double(v[0]));
                return false;
            }
            Component* c = new Component();
            c->modelIndex = int16(v[0]);
            if (current == nullptr) {
                root.reset(c);
            } else {
                current->children.Push(c);
            }
            open.Push(c);
        } else if (std::strcmp(key, "end") == 0) {
            if (current == nullptr) {
                error = zadStr::Format("line %d: end without a component", line.number);
                return false;
            }
            open.Pop();
        } else if (current == nullptr) {
            // Past this branch current is not null, which the keywords below rely on.
            error = zadStr::Format("line %d: %s outside a component", line.number, key);
            return false;
        } else if (std::strcmp(key, "translate") == 0) {
            if (!line.Floats(v, 1, 6, error)) {
                return false;
            }
            current->keys.COBKeyTranslation(v[0], v[1], v[2], v[3], v[4], v[5] != 0.0f);
            ++current->nKeys;
        } else if (std::strcmp(key, "rotate") == 0) {
            if (!line.Floats(v, 1, 10, error)) {
                return false;
            }
            current->keys.COBKeyRotation(v[0], v[1], v + 2, v + 5, v[8], v[9] != 0.0f);
            ++current->nKeys;
        } else if (std::strcmp(key, "frame") == 0) {
            if (!line.Floats(v, 1, 2, error)) {
                return false;
            }
            current->keys.COBKeyFrame(v[0], v[1]);
            ++current->nKeys;
        } else if (std::strcmp(key, "state") == 0) {
            if (!line.Floats(v, 1, 3, error)) {
                return false;
            }
            current->keys.COBKeyState(v[0], v[1], int16(v[2]));
            ++current->nKeys;
        } else if (std::strcmp(key, "sound") == 0) {
            // Floats cannot check this line because its last word is a name.
            if (line.words.Length() != 4 || !ParseFloat(line.words[1], v[0]) || !ParseFloat(line.words[2], v[1])) {
                error = zadStr::Format("line %d: sound takes a start, a duration and a name", line.number);
                return false;
            }
            current->keys.COBKeySound(v[0], v[1], line.words[3].c_str());
            ++current->nKeys;
        } else if (std::strcmp(key, "zone") == 0) {
            if (!line.Floats(v, 1, 9, error)) {
                return false;
            }
            Zone* zone = new Zone();
            zone->type = uint16(v[0]);
            zone->flag = v[1] != 0.0f;
            // v + 2 skips the type and the flag; the other 7 of the 9 values fill the array
            // exactly.
            std::memcpy(zone->values, v + 2, sizeof(zone->values));
            current->zones.Push(zone);
        } else if (std::strcmp(key, "plane") == 0) {
            if (!line.Floats(v, 1, 6, error)) {
                return false;
            }
            if (current->zones.Length() == 0) {
                error = zadStr::Format("line %d: a plane before any zone", line.number);
                return false;
            }
            for (int32 k = 0; k < 6; ++k) {
                current->zones[current->zones.Length() - 1]->planes.Push(v[k]);
            }
        } else {
            error = zadStr::Format("line %d: unknown keyword %s", line.number, key);
            return false;
        }
    }
    if (!root || open.Length() != 0) {
        error = root ? zadStr("a component is not closed") : zadStr("no root component");
        return false;
    }
    out.Header();
    out.S16(int16(models.Length()));
    for (uint32 i = 0; i < models.Length(); ++i) {
        out.Str(models[i].c_str());
    }
    Emit(*root, out);
    return true;
}
