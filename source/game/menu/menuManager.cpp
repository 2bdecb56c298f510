/*
 * Supplies the menu interface's default notice, which only prints, and the single-pass key
 * replacement behind formatted translations.
 */
#include "game/menu/menuManager.h"

#include "framework/dict.h"
#include "platform/platformApp.h"

#include <cstring>

void zadUIMenuManager::OpenNotify(const char* title, const char* text, int32 buttonStyle, void (*callback)())
{
    zadPlatform::cApp->Print("%s: %s\n", title != nullptr ? title : "", text != nullptr ? text : "");
}

zadStr Translation_ReplaceOnce(const char* text, const zadDict& args)
{
    zadStr result;
    if (text == nullptr) {
        return result;
    }
    for (const char* p = text; *p != '\0';) {
        const zadDictEntry* best = nullptr;
        uint64 bestLength = 0;
        for (uint64 b = 0; b < args.BucketCount(); ++b) {
            for (const zadDictEntry* entry = args.Bucket(b); entry != nullptr; entry = entry->next) {
                const uint64 length = uint64(entry->key.Length());
                // The strict comparison keeps the longest match and shuts out an empty key, whose
                // length 0 would stop p from advancing.
                if (length > bestLength && std::strncmp(p, entry->key.c_str(), length) == 0) {
                    best = entry;
                    bestLength = length;
                }
            }
        }
        if (best != nullptr) {
            // With a -> b and b -> c, "ab" becomes "bc": p moves past the key in text, and the
            // inserted b is not looked at again.
            result += best->value;
            p += bestLength;
        } else {
            result += *p;
            ++p;
        }
    }
    return result;
}
