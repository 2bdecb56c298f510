// The global font table as a test found it. The table keeps every font entered for the rest of the
// process (GetTrueTypeFont, GetZFont and the level starts enter theirs), and every later start of
// a device rasterises its TrueType fonts again, so a font that one test entered reaches the next
// (its file gone with the test's package: "Unable to load" on every restart). A test that enters
// fonts holds a FontTableScope: the entries made meanwhile leave the table when it ends. Their
// fonts are kept alive for the process, as the table would have kept them, since whatever drew
// with them may still point at them.
#pragma once

#include "renderer/renderFont.h"

#include <unordered_set>
#include <vector>

namespace zadTest {

class FontTableScope {
public:
    FontTableScope()
    {
        for (zadFontResources::Table::Node& node : Render_GetFontResources().m_fonts) {
            m_before.insert(&node);
        }
    }
    ~FontTableScope()
    {
        zadFontResources::Table& fonts = Render_GetFontResources().m_fonts;
        std::vector<zadFontResources::Table::Node*> added;
        for (zadFontResources::Table::Node& node : fonts) {
            if (m_before.count(&node) == 0) {
                added.push_back(&node);
            }
        }
        for (zadFontResources::Table::Node* node : added) {
            Retired().push_back(node->value);
            fonts.RemoveNode(node);
        }
    }
    FontTableScope(const FontTableScope&) = delete;
    FontTableScope& operator=(const FontTableScope&) = delete;

private:
    static std::vector<zadFont*>& Retired()
    {
        static std::vector<zadFont*>* retired = new std::vector<zadFont*>;
        return *retired;
    }

    std::unordered_set<const zadFontResources::Table::Node*> m_before;
};

} // namespace zadTest
