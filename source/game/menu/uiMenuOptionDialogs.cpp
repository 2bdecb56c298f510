// The small screens reached from the option categories: brightness, text language, change log and
// the bike computer voice chooser.
#include "core/cvar.h"
#include "core/zpf.h"
#include "framework/dict.h"
#include "game/defs/bikeComputerDef.h"
#include "game/game.h"
#include "game/hudWidgets/corvathBikeComp.h"
#include "game/menu/localization.h"
#include "game/menu/uiMenuOptionScreens.h"
#include "game/menu/uiMenuScreens.h"
#include "game/menu/widgets/menuBox.h"
#include "platform/platformApp.h"
#include "platform/platformFile.h"
#include "renderer/renderFont.h"
#include "ui/uiImage.h"
#include "ui/uiLabel.h"
#include "ui/uiScrollBox.h"
#include "ui/uiUtils.h"

#include <cstdlib>
#include <cstring>

namespace {

// ---- brightness ----------------------------------------------------------------------------------

zadUIMenuStep sOptionBrightnessStep{false, 1, 0.1f};
// Build passes the count 1 as a literal, so a second row needs that number changed as well as the
// extent. The fifth field is 0 here, where the category tables have 1, and Build places the cursor
// at 0, 0.
zadUIMenuControl sOptionBrightnessRows[1] = {
    {UIMC_SLIDER, "sl1", "$options_video_dispbrightness", "r_brightness", 0, 0, nullptr, &sOptionBrightnessStep,
     nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

const Uint8 kOptionDialogGrey[4] = {176, 176, 176, 255};
const Uint8 kOptionDialogYellow[4] = {255, 255, 0, 255};
const Uint8 kChangeLogMinor[4] = {208, 208, 208, 255};
const Uint8 kChangeLogMajor[4] = {208, 255, 208, 255};

// A null colour leaves the label with the one it was created with. Otherwise the pointer must lead
// to at least four bytes, since that many are copied.
ag_zad_label* OptionDialogLabel(AG_Widget* parent, Uint flags, const char* text, float scale, const Uint8* colour,
                                int justify)
{
    ag_zad_label* label = AG_ZadLabelNew(parent, flags, text, zadUIMenuInstance::LabelFont(scale));
    label->justify = justify;
    if (colour != nullptr) {
        std::memcpy(label->colour, colour, 4);
    }
    return label;
}

// Takes a translation key, not finished text. The row fills the width so that centring has room to
// work in.
AG_Box* OptionDialogCentredTitle(AG_Widget* parent, const char* key, float scale)
{
    AG_Box* row = AG_BoxNewHoriz(parent, AG_BOX_HFILL);
    AG_BoxSetHorizAlign(row, AG_BOX_CENTER);
    OptionDialogLabel(AGWIDGET(row), 0, zadTranslation::GetString(key), scale, nullptr, 1);
    return row;
}

// ---- language --------------------------------------------------------------------------------------

void OptionLanguageChoose(zadUIMenuInstance* menu);

// The row number doubles as the language number: it is written to g_language on choice, and Build
// uses the current language as the cursor row. The order of the entries and their row numbers must
// therefore change together.
const zadUIMenuItem kOptionLanguageItems[5] = {
    {"$language_english", nullptr, 0, 0, &OptionLanguageChoose},
    {"$language_french", nullptr, 0, 1, &OptionLanguageChoose},
    {"$language_german", nullptr, 0, 2, &OptionLanguageChoose},
    {"$language_italian", nullptr, 0, 3, &OptionLanguageChoose},
    {"$language_spanish", nullptr, 0, 4, &OptionLanguageChoose},
};

void OptionLanguageChoose(zadUIMenuInstance* menu)
{
    const zadUIMenuItem* item = menu != nullptr ? menu->GetChosenItem() : nullptr;
    // Accepts only a pointer inside this table, so an item of another menu cannot be read as a
    // language.
    if (item == nullptr || item < kOptionLanguageItems || item >= kOptionLanguageItems + 5) {
        return;
    }
    // The German entry has row 2, so it stores "2".
    g_language.Set(zadStr::Format("%i", item->row));
    zadGame::cMenuManager->Back();
}

// ---- bike computer voices --------------------------------------------------------------------------

void OptionVoiceChoose(zadUIMenuInstance* menu);

// One spoken language's voices: parallel lists, and the rows that list them.
struct OptionVoiceList {
    // Index i means the same voice in all four lists. The items hold bare pointers into names, so
    // names must not grow or change once the items exist.
    zadArray<zadStr> names{8};
    zadArray<zadStr> prefixes{8};
    zadArray<zadStr> previews{8};
    zadArray<zadUIMenuItem> items{8};
};

// Index 0 is English, 1 French and 2 German, matching the flags read in OptionVoiceBuildLists and
// the range returned by OptionVoiceLanguage.
OptionVoiceList sOptionVoiceLists[3];
bool sOptionVoiceListsBuilt = false;

void OptionVoiceBuildLists()
{
    // The lists are filled once and then kept. A second pass would add every voice again and could
    // move the names that the items point at.
    if (sOptionVoiceListsBuilt) {
        return;
    }
    sOptionVoiceListsBuilt = true;
    zadBikeComputerDefinition::Instance().ForEachVoice([](const zadBikeComputerVoiceInfo& voice) {
        // The position in this array selects the list and the preview line alike. A voice with
        // English and German but no French goes into lists 0 and 2, with preview[0] and
        // preview[2].
        const bool has[3] = {voice.bEnglish, voice.bFrench, voice.bGerman};
        for (int32 language = 0; language < 3; ++language) {
            if (!has[language]) {
                continue;
            }
            OptionVoiceList& list = sOptionVoiceLists[language];
            list.names.Push(voice.display);
            list.prefixes.Push(voice.prefix);
            list.previews.Push(voice.preview[language]);
        }
    });
    // The rows point at the names once the lists stop growing.
    for (OptionVoiceList& list : sOptionVoiceLists) {
        for (uint32 i = 0; i < list.names.Length(); ++i) {
            list.items.Push(zadUIMenuItem{list.names[i].c_str(), nullptr, 0, int32(i), &OptionVoiceChoose});
        }
    }
}

// Stores the chosen voice and plays its preview. It does not close the screen, so several voices
// can be tried in a row; the label follows on a later tick.
void OptionVoiceChoose(zadUIMenuInstance* menu)
{
    const zadUIMenuItem* item = menu != nullptr ? menu->GetChosenItem() : nullptr;
    if (item == nullptr) {
        return;
    }
    for (int32 language = 0; language < 3; ++language) {
        OptionVoiceList& list = sOptionVoiceLists[language];
        // Finds the list that owns the item by its address, so the result does not depend on what
        // snd_voicelanguage holds at this moment. The empty test comes first because an empty list
        // has no element 0 to compare with.
        if (list.items.Length() == 0 || item < &list.items[0] || item > &list.items[list.items.Length() - 1]) {
            continue;
        }
        // The distance from the first item is the index shared with prefixes and previews.
        const uint32 i = uint32(item - &list.items[0]);
        if (zadCvar* name = Cvar_Find("g_bikecompname")) {
            // Stores the prefix, not the name on the button; UpdateVoiceLabel turns it back into
            // the display name.
            name->Set(list.prefixes[i].c_str());
        }
        if (zadGame::cBikeComp != nullptr) {
            zadGame::cBikeComp->Say(0, list.previews[i].c_str());
        }
        return;
    }
}

int32 OptionVoiceLanguage()
{
    zadCvar* cvar = Cvar_Find("snd_voicelanguage");
    const int32 language = cvar != nullptr ? cvar->GetInt() : 0;
    // The result is used as an index into sOptionVoiceLists without a further check. Values
    // outside 0 to 2 become 0 and not the nearest end, so 5 gives English.
    return language >= 0 && language <= 2 ? language : 0;
}

} // namespace

// ---- brightness ----------------------------------------------------------------------------------

void zadUIOptionBrightnessMenuInstance::Build()
{
    if (m_pWindow == nullptr) {
        return;
    }
    AG_Widget* column = Menu_ScreenFrame(m_pWindow, 0.8f, 0.8f, 0);
    AG_Box* pictureBox = AG_BoxNewVert(column, AG_BOX_HFILL);
    AG_BoxSetSpacing(pictureBox, 0);
    AG_BoxSetHorizAlign(pictureBox, AG_BOX_CENTER);
    AG_ZadImageNew(pictureBox, "gfx/brightnessSetting.png", 0.5f);
    AG_Box* rows = AG_BoxNewVert(column, AG_BOX_HFILL);
    AG_BoxSetSpacing(rows, 0);
    AG_SeparatorNew(rows, AG_SEPARATOR_HORIZ);
    BuildControls(AGWIDGET(rows), sOptionBrightnessRows, 1);
    OptionDialogLabel(AGWIDGET(rows), 0x3, zadTranslation::GetString("$slider_adjust_image"), 0.8f, kOptionDialogGrey,
                      0);
    // Set after BuildControls, when the slider it should land on exists.
    m_pNavigator->SetCursor(0, 0);
    Menu_Footer(this, column, "$LT_MENU_NEW_Start7", true);
    Menu_ShowWindow(m_pWindow);
}

// ---- language ----------------------------------------------------------------------------------------

void zadUILanguageMenuInstance::Build()
{
    // Set ahead of the window test, so the item table is in place even when there is no window to
    // fill.
    m_pMenuItems = kOptionLanguageItems;
    if (m_pWindow == nullptr) {
        return;
    }
    ag_zad_menuBox* box = AG_ZadMenuBoxNew(m_pWindow);
    AG_Box* column = AG_BoxNewVert(box, AG_BOX_EXPAND);
    OptionDialogCentredTitle(AGWIDGET(column), "$mainmenu_language", 1.3f);
    AG_Box* rows = AG_BoxNewVert(column, AG_BOX_HFILL);
    AG_BoxSetSpacing(rows, 0);
    AG_BoxSetVertAlign(rows, AG_BOX_CENTER);
    AddMenuItems(AGWIDGET(rows), kOptionLanguageItems, 5, 1, 1.0f);
    // Opens with the cursor on the language in use, which works because the row numbers equal the
    // language numbers.
    m_pNavigator->SetCursor(0, Translation_Local().GetLanguage());
    Menu_Footer(this, AGWIDGET(column), "$word_back", true);
    Menu_ShowWindow(m_pWindow);
    // Comes after all widgets have been added, since the size is taken from the content.
    UI_FitWindowToContent(m_pWindow, 0.5f, 0.0f);
}

// ---- change log ------------------------------------------------------------------------------------

zadStr ChangeLog_Path(const char* basePath)
{
    const char* base = basePath != nullptr ? basePath : "";
    const size_t n = std::strlen(base);
    // Handled apart because the slash test below reads the last character, which an empty path
    // does not have. The result is then a relative file name.
    if (n == 0) {
        return zadStr("changelog.txt");
    }
    zadStr path(base);
    // Both "data" and "data/" give "data/changelog.txt".
    if (base[n - 1] != '/') {
        path += "/";
    }
    path += "changelog.txt";
    return path;
}

// Replaces the contents of out with the lines of text, without their line breaks. Blank lines are
// kept, and text that ends in a line break yields one more empty line: "a\n" gives "a" and "".
// Null text gives no lines at all.
void ChangeLog_SplitLines(const char* text, size_t length, zadArray<zadStr>& out)
{
    out.Clear();
    if (text == nullptr) {
        return;
    }
    size_t start = 0;
    // Runs one step past the last character so that the end of the text closes the final line. The
    // length test in the condition comes first, which keeps text[length] from being read and lets
    // the buffer do without a terminator.
    for (size_t i = 0; i <= length; ++i) {
        if (i < length && text[i] != '\n') {
            continue;
        }
        zadStr line;
        line.Assign(text + start, int(i - start));
        char* chars = line.Data();
        for (int32 c = 0; c < line.Length(); ++c) {
            if (chars[c] == '\r') {
                // Overwriting the carriage return keeps the string length unchanged; a line from a
                // file with CRLF endings ends in a space instead.
                chars[c] = ' ';
            }
        }
        out.Push(line);
        start = i + 1;
    }
}

void zadUIChangeLogMenuInstance::Build()
{
    if (m_pWindow == nullptr) {
        return;
    }
    AG_Widget* column = Menu_ScreenFrame(m_pWindow, 0.8f, 0.8f, 0);
    OptionDialogCentredTitle(column, "$WHATSNEW", 1.0f);
    AG_Box* body = AG_BoxNewVert(column, AG_BOX_EXPAND);
    AG_BoxSetSpacing(body, 0);
    AG_BoxSetVertAlign(body, AG_BOX_CENTER);
    AG_ZadScrollBox* scroll = AG_ZadScrollBoxNew(body, 1, kZadScrollBoxHFill | kZadScrollBoxVFill);

    const zadStr path = ChangeLog_Path(kf_basepath.GetString());
    char* text = nullptr;
    const int64 length = zadPlatform::cFile->ReadFileAlloc(path.c_str(), &text);
    // A file that is missing or empty leaves the scroll box blank, and the rest of the screen is
    // still built.
    if (length > 0 && text != nullptr) {
        zadArray<zadStr> lines(64);
        ChangeLog_SplitLines(text, size_t(length), lines);
        // Leaves a tenth of the window width free: a width of 1000 wraps at 900. A width of 0
        // turns wrapping off in the test below.
        const float wrapWidth = float(AGWIDGET(m_pWindow)->w) * 0.9f;
        for (uint32 i = 0; i < lines.Length(); ++i) {
            // A blank line has the terminating zero as its first character, so it takes the larger
            // style.
            const bool minor = lines[i].c_str()[0] == '*';
            // Created with empty text because the wrapping needs the font the label ends up with;
            // the wrapped text is set afterwards.
            ag_zad_label* label = OptionDialogLabel(AGWIDGET(scroll), 0x1, "", minor ? 0.9f : 1.0f,
                                                    minor ? kChangeLogMinor : kChangeLogMajor, 0);
            // WrapString changes the string it is given, so it works on a copy.
            zadStr wrapped(lines[i]);
            if (label->font != nullptr && wrapWidth > 0.0f) {
                label->font->WrapString(wrapped, 0.0f, 0.0f, wrapWidth, 1.0e9f, 1.0f);
            }
            AG_ZadLabelSetText(label, wrapped.c_str());
        }
    }
    // Runs on every path, also after a failed read; free accepts the null that text starts with.
    std::free(text);
    m_pNavigator->SetCursor(0, 0);
    Menu_Footer(this, column, "$LT_MENU_NEW_Start7", false);
    Menu_ShowWindow(m_pWindow);
}

// ---- bike computer voices ----------------------------------------------------------------------------

void zadUIOptionBikeComputerDlg::Build()
{
    // Must come before the list is picked, or the first opening of the screen would find no
    // voices.
    OptionVoiceBuildLists();
    const OptionVoiceList& list = sOptionVoiceLists[OptionVoiceLanguage()];
    // The address of the first item may be taken only when there is one. It stays valid because
    // the lists do not change after they are built.
    m_pMenuItems = list.items.Length() > 0 ? &list.items[0] : nullptr;
    if (m_pWindow == nullptr) {
        return;
    }
    ag_zad_menuBox* box = AG_ZadMenuBoxNew(m_pWindow);
    AG_Box* column = AG_BoxNewVert(box, AG_BOX_EXPAND);
    AG_Box* header = AG_BoxNewVert(column, AG_BOX_HFILL);
    AG_BoxSetHorizAlign(header, AG_BOX_CENTER);
    ag_zad_label* title = OptionDialogLabel(AGWIDGET(header), 0x1,
                                            zadTranslation::GetString("$LT_MENU_SelectBikeComputer0"), 1.3f, nullptr, 1);
    m_pVoiceLabel = OptionDialogLabel(AGWIDGET(header), 0x1, "", 0.8f, kOptionDialogYellow, 1);
    // The label is new and blank. Without this reset an unchanged name would match the remembered
    // one, and UpdateVoiceLabel would return without writing any text.
    m_bNameShown = false;
    UpdateVoiceLabel();
    AG_Box* rows = AG_BoxNewVert(column, AG_BOX_HFILL);
    AG_BoxSetSpacing(rows, 0);
    AG_BoxSetVertAlign(rows, AG_BOX_CENTER);
    if (list.items.Length() > 0) {
        AddMenuItems(AGWIDGET(rows), &list.items[0], list.items.Length(), 1, 1.0f);
    }
    Menu_Footer(this, AGWIDGET(column), "$LT_MENU_NEW_Start7", true);
    Menu_ShowWindow(m_pWindow);
    // Passes the title's width plus 32 so that the title counts in the fit: 300 becomes 332.
    UI_FitWindowToContent(m_pWindow, 0.5f, float(AG_ZadLabelTextWidth(title) + 32));
}

void zadUIOptionBikeComputerDlg::Tick()
{
    // A choice only writes g_bikecompname, so the label is kept current by looking at the cvar on
    // each tick.
    UpdateVoiceLabel();
}

void zadUIOptionBikeComputerDlg::UpdateVoiceLabel()
{
    if (m_pVoiceLabel == nullptr) {
        return;
    }
    zadCvar* cvar = Cvar_Find("g_bikecompname");
    const char* value = cvar != nullptr ? cvar->GetString() : nullptr;
    zadStr name(value != nullptr ? value : "");
    // The cvar holds a prefix. One that belongs to no known voice is shown as it stands.
    if (const zadBikeComputerVoiceInfo* voice = zadBikeComputerDefinition::FindByPrefix(name.c_str())) {
        name = voice->display;
    }
    // Spares the translation and the label update while the name stays the same. The flag is
    // needed for the first call, where an empty name could equal a still empty m_sShownName.
    if (m_bNameShown && std::strcmp(name.c_str(), m_sShownName.c_str()) == 0) {
        return;
    }
    m_bNameShown = true;
    m_sShownName = name;
    zadDict args;
    args.Set("$name$", name.c_str());
    // The translated sentence holds the marker $name$, which is replaced by the display name.
    const zadStr text = Translation_ReplaceOnce(zadTranslation::GetString("$current_bike_computer"), args);
    AG_ZadLabelSetText(m_pVoiceLabel, text.c_str());
}
