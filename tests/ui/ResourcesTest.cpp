// The resource files: strings, menus, accelerators, toolbars and dialog layouts, the
// placeholder, and the program's own resource tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "platform/ui/Resources.h"

namespace {

// ReplaceAppName replaces every complete marker, and a marker without its closing sign stays as
// written.
TEST(Placeholders, AppNameAndPercentArguments) {
    struct Case {
        const char* text;
        const char* expected;
    };
    for (Case c : {Case{"Über §APPNAME§…", "Über Sonavelle…"},
                   Case{"§APPNAME§ und §APPNAME§", "Sonavelle und Sonavelle"},
                   Case{"ohne", "ohne"},
                   Case{"§APPNAME", "§APPNAME"}})
        EXPECT_EQ(ReplaceAppName(c.text, "Sonavelle"), c.expected) << c.text;
    EXPECT_EQ(FormatPercentArgs("Änderungen in %1 speichern?", {"a.wav"}), "Änderungen in a.wav speichern?");
    // Traced: %2 gives "b" and %1 gives "a". "%%" stays as two percent signs, and %3, with only
    // two arguments, becomes empty, so the result is "b-a %% ".
    EXPECT_EQ(FormatPercentArgs("%2-%1 %% %3", {"a", "b"}), "b-a %% ");
}

TEST(ResourceParsing, StringsKeepTheirTextAndRejectDuplicates) {
    ResourceSet set;
    std::string error;
    // Each line holds a tab-separated id and text, and lines starting with # are skipped. A
    // written "\t" becomes a real tab, a leading space of the text is kept, and the carriage
    // return of a CRLF line is dropped.
    ASSERT_TRUE(set.ParseStrings("# comment\n220\t&Rückgängig %s\\tStrg+Z\n278\t (Spektrogramm)\r\n", "a.tsv", &error))
        << error;
    EXPECT_EQ(set.LoadString(220), "&Rückgängig %s\tStrg+Z");
    EXPECT_EQ(set.LoadString(278), " (Spektrogramm)");
    // An unknown id gives an empty string, not a failure.
    EXPECT_EQ(set.LoadString(9999), "");
    EXPECT_FALSE(set.ParseStrings("220\tnochmal\n", "b.tsv", &error));
    EXPECT_NE(error.find("b.tsv:1"), std::string::npos) << error;
    EXPECT_NE(error.find("a.tsv:2"), std::string::npos) << error;
    EXPECT_FALSE(set.ParseStrings("\n\nabc\ttext\n", "c.tsv", &error));
    EXPECT_NE(error.find("c.tsv:3"), std::string::npos) << error;
}

TEST(ResourceParsing, MenusAndAccelerators) {
    ResourceSet set;
    std::string error;
    // Popups nest in POPUP…END blocks. An ITEM line carries an id, a text and optional flags such
    // as GRAYED, and an ACCELERATORS block binds key names to command ids.
    const char* text =
        "MENU\t128\n"
        "  POPUP\t&Datei\n"
        "    POPUP\tNeu\n"
        "      ITEM\t1000\tAufnahme...\\tStrg+N\n"
        "    END\n"
        "    SEPARATOR\n"
        "    ITEM\t57665\t&Beenden\tGRAYED\n"
        "  END\n"
        "END\n"
        "ACCELERATORS\t128\n"
        "  KEY\tCtrl+N\t1000\n"
        "  KEY\tShift+B\t33030\n"
        "  KEY\tF11\t32923\n"
        "END\n";
    ASSERT_TRUE(set.ParseMenus(text, "m", &error)) << error;
    const MenuResource* menu = set.FindMenu(128);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items.size(), 1u);
    const MenuItem& file = menu->items[0];
    EXPECT_EQ(file.text, "&Datei");
    // The top-level popup's three children are the nested popup, the separator and the grayed
    // command, in file order.
    ASSERT_EQ(file.items.size(), 3u);
    EXPECT_EQ(file.items[1].kind, MenuItem::Kind::Separator);
    EXPECT_TRUE(file.items[2].grayed);
    // FindCommand searches nested popups too, since id 1000 lies two levels down.
    const MenuItem* record = menu->FindCommand(1000);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->text, "Aufnahme...\tStrg+N");

    const AcceleratorTable* keys = set.FindAccelerators(128);
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->keys.size(), 3u);
    EXPECT_TRUE(keys->keys[0].ctrl);
    // A letter key is stored as the code of its upper-case character.
    EXPECT_EQ(keys->keys[0].key, static_cast<UINT>('N'));
    EXPECT_TRUE(keys->keys[1].shift);
    // Function keys map to consecutive codes, so F11 is ten past F1.
    EXPECT_EQ(keys->keys[2].key, VK_F1 + 10);
    EXPECT_EQ(keys->keys[2].command, 32923u);

    // The inner popup has no END, so the file ends inside the menu.
    EXPECT_FALSE(set.ParseMenus("MENU\t5\n  POPUP\tx\n  ITEM\t1\ta\nEND\n", "open", &error));
    EXPECT_NE(error.find("missing END"), std::string::npos);
    EXPECT_FALSE(set.ParseMenus("ACCELERATORS\t6\n  KEY\tHyper+Q\t1\nEND\n", "keys", &error));
    EXPECT_NE(error.find("keys:2"), std::string::npos) << error;
}

TEST(ResourceParsing, AcceleratorKeyNames) {
    struct Case {
        const char* text;
        bool ok;
        bool ctrl, shift, alt;
        UINT key;
    };
    // Modifiers are read in English and German ("Strg", "Umschalt"), and a lower-case letter is
    // raised ("z" gives 'Z'). F25, a modifier with no key, an unknown key name and "(" are
    // rejected. In "Strg++" the second plus is read as the key, giving the same code as a lone
    // "+".
    for (Case c : {Case{"Ctrl+Shift+N", true, true, true, false, 'N'}, Case{"Strg+z", true, true, false, false, 'Z'},
                   Case{"Delete", true, false, false, false, VK_DELETE}, Case{"Alt+F4", true, false, false, true, 0x73},
                   Case{"Escape", true, false, false, false, VK_ESCAPE}, Case{"F25", false, false, false, false, 0},
                   Case{"Ctrl+", false, false, false, false, 0}, Case{"Ctrl+Foo", false, false, false, false, 0},
                   Case{"[", true, false, false, false, 0xDB}, Case{"]", true, false, false, false, 0xDD},
                   Case{"(", false, false, false, false, 0},
                   // As menu texts name keys.
                   Case{"Strg+Leertaste", true, true, false, false, VK_SPACE}, Case{"Pos 1", true, false, false, false, VK_HOME},
                   Case{"Umschalt+Rück", true, false, true, false, VK_BACK}, Case{"+", true, false, false, false, 0xBB},
                   Case{"Strg++", true, true, false, false, 0xBB}, Case{"Bild Unten", true, false, false, false, VK_NEXT}}) {
        auto a = ParseAcceleratorKey(c.text);
        // The ASSERT leaves the test at the first case whose success differs, so the fields are
        // compared only for cases that were meant to parse.
        ASSERT_EQ(a.has_value(), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(a->ctrl, c.ctrl) << c.text;
        EXPECT_EQ(a->shift, c.shift) << c.text;
        EXPECT_EQ(a->alt, c.alt) << c.text;
        EXPECT_EQ(a->key, c.key) << c.text;
    }
}

TEST(ResourceParsing, ToolbarsNumberTheirImagesWithoutSeparators) {
    ResourceSet set;
    std::string error;
    // The header gives the id, the button size and a large bitmap id. A separator is kept in the
    // button list as 0.
    ASSERT_TRUE(set.ParseToolbars("TOOLBAR\t214\t16,15\t598\nBUTTON\t1400\nSEPARATOR\nBUTTON\t1203\nEND\n", "t", &error))
        << error;
    const ToolbarResource* tb = set.FindToolbar(214);
    ASSERT_NE(tb, nullptr);
    EXPECT_EQ(tb->largeBitmap, 598u);
    EXPECT_EQ(tb->buttons, (std::vector<UINT>{1400, 0, 1203}));
    // ImageIndex counts only real buttons: 1203 is the third entry but the second image, so its
    // index is 1, and an id not on the bar gives -1.
    EXPECT_EQ(tb->ImageIndex(1203), 1);
    EXPECT_EQ(tb->ImageIndex(9), -1);
}

TEST(ResourceParsing, DialogLayoutsWithControlsPanelsAndProperties) {
    ResourceSet set;
    std::string error;
    // The header gives id, size and styles. Controls give kind, id, four rectangle numbers, styles
    // ("-" for none) and text. PROP lines attach to the control before them, PANEL…END nests
    // children, and LIST fills the combo box before it.
    const char* text =
        "DIALOG\t399\t200,120\tPOPUP,CAPTION\n"
        "CAPTION\tÜber §APPNAME§\n"
        "FONT\tMS Sans Serif\t8\n"
        "  LTEXT\t-1\t10,10,100,8\t-\t§APPNAME§ Version 6\n"
        "  CONTROL\t1079\t10,20,20,80\t-\tFaderCtrl\n"
        "    PROP\tMinimum\t-601\n"
        "    PROP\tMaximum\t0\n"
        "  PANEL\t500\t40,20,100,40\t-\n"
        "    LTEXT\t501\t0,0,90,8\t-\tIn §APPNAME§\n"
        "  END\n"
        "  COMBOBOX\t1098\t83,0,44,125\tDROPDOWN\n"
        "    LIST\t100%\t200%\n"
        "  DEFPUSHBUTTON\t1\t140,100,50,14\tTABSTOP\tOK\n"
        "END\n";
    ASSERT_TRUE(set.ParseDialogs(text, "d", &error)) << error;
    const DialogTemplate* dlg = set.FindDialog(399);
    ASSERT_NE(dlg, nullptr);
    // The caption keeps its marker; replacing it is left to ReplaceAppName.
    EXPECT_EQ(dlg->caption, "Über §APPNAME§");
    EXPECT_EQ(dlg->size, (SIZE{200, 120}));
    EXPECT_EQ(dlg->fontName, "MS Sans Serif");
    EXPECT_TRUE(dlg->HasStyle("CAPTION"));
    // Five top-level items: the label, the custom control, the panel, the combo box and the
    // button. The panel's label is its child and is not counted here, yet FindItem still finds it.
    ASSERT_EQ(dlg->items.size(), 5u);
    EXPECT_EQ(dlg->items[1].text, "FaderCtrl");
    EXPECT_EQ(dlg->items[1].properties.size(), 2u);
    EXPECT_EQ(dlg->items[1].rect, MakeRect(10, 20, 20, 80));
    ASSERT_NE(dlg->FindItem(501), nullptr);
    EXPECT_EQ(dlg->FindItem(501)->text, "In §APPNAME§");
    EXPECT_EQ(dlg->items[3].listItems, (std::vector<std::string>{"100%", "200%"}));
    EXPECT_TRUE(dlg->items[4].HasStyle("TABSTOP"));

    // These fail, in order: an unknown control kind, a rectangle of three numbers, PROP with no
    // control before it, CONTROL without its class text, a block with no END, and LIST with no
    // combo box before it.
    for (const char* bad : {"DIALOG\t1\t10,10\n  BUTTONX\t1\t0,0,1,1\nEND\n", "DIALOG\t2\t10,10\n  LTEXT\t1\t0,0,1\nEND\n",
                            "DIALOG\t3\t10,10\n  PROP\ta\tb\nEND\n", "DIALOG\t4\t10,10\n  CONTROL\t1\t0,0,1,1\t-\nEND\n",
                            "DIALOG\t5\t10,10\n  LTEXT\t1\t0,0,1,1\n", "DIALOG\t6\t10,10\n  LIST\ta\nEND\n"})
        EXPECT_FALSE(set.ParseDialogs(bad, "bad", &error)) << bad;
}

TEST(ResourceParsing, ABrokenFileCostsOnlyWhatFollowsItsError) {
    namespace fs = std::filesystem;
    fs::path root = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "broken-resources";
    fs::create_directories(root / "strings");
    std::ofstream(root / "strings" / "a.tsv") << "100\tvorher\nkaputt\n101\tnachher\n";
    std::ofstream(root / "strings" / "b.tsv") << "200\tanderswo\n";
    ResourceSet set;
    std::string error;
    // LoadDirectory reports the failure but keeps everything it read before the error.
    EXPECT_FALSE(set.LoadDirectory(root.string(), &error));
    EXPECT_NE(error.find("a.tsv:2"), std::string::npos) << error;
    EXPECT_EQ(set.LoadString(100), "vorher");
    EXPECT_EQ(set.LoadString(101), "");
    EXPECT_EQ(set.LoadString(200), "anderswo");
}

// The program's own resource tree reads without an error, and the framework's texts are there.
TEST(ProgramResources, TheResourceTreeLoads) {
    ResourceSet set;
    std::string error;
    ASSERT_TRUE(set.LoadDirectory(FindResourceRoot(), &error)) << error;
    EXPECT_EQ(set.LoadString(61699), "Änderungen in %1 speichern?");
    EXPECT_EQ(set.LoadString(61443), "Unbenannt");

    // In a wave document's window its own key table holds; Ctrl+Shift+N there is normalize,
    // not the main window's new session.
    const AcceleratorTable* keys = set.FindAccelerators(129);
    ASSERT_NE(keys, nullptr);
    std::vector<UINT> commands, escape;
    for (const Accelerator& k : keys->keys) {
        // Every binding of Ctrl+Shift+N without Alt is collected, and exactly one, to 1301, is
        // expected.
        if (k.ctrl && k.shift && !k.alt && k.key == 'N') commands.push_back(k.command);
        // Bindings of Escape alone, with no modifier, are collected.
        if (!k.ctrl && !k.shift && !k.alt && k.key == VK_ESCAPE) escape.push_back(k.command);
    }
    EXPECT_EQ(commands, std::vector<UINT>{1301});
    // Escape stops a task only where the wave view hears it (not as a menu closes).
    EXPECT_TRUE(escape.empty());
    // The track splitting (32862) and saving regions as files (32904) can be reached:
    // Bearbeiten holds them beside the marker commands.
    const MenuResource* wave = set.FindMenu(129);
    ASSERT_NE(wave, nullptr);
    ASSERT_GE(wave->items.size(), 2u);
    for (UINT command : {32862u, 32904u}) {
        // items[1] is the bar's second popup, and both commands must be its direct children, since
        // nested popups are not searched.
        const auto& edit = wave->items[1].items;
        EXPECT_NE(std::find_if(edit.begin(), edit.end(), [&](const MenuItem& i) { return i.id == command; }), edit.end())
            << command;
    }
}

// Every key a menu names after its text works in the window that shows the menu: the
// key table of the menu's frame binds it to the item's command.
TEST(ProgramResources, EveryKeyAMenuShowsIsBound) {
    ResourceSet set;
    std::string error;
    ASSERT_TRUE(set.LoadDirectory(FindResourceRoot(), &error)) << error;
    struct Case {
        UINT menu, table;
    };
    // The frames' menus, the wave view's context menu and channel drop-down, the session's context menus.
    for (Case c : {Case{128, 128}, Case{129, 129}, Case{136, 136}, Case{568, 568}, Case{380, 129}, Case{263, 129},
                   Case{569, 568}, Case{570, 568}, Case{571, 568}}) {
        const MenuResource* menu = set.FindMenu(c.menu);
        const AcceleratorTable* keys = set.FindAccelerators(c.table);
        ASSERT_NE(menu, nullptr) << c.menu;
        ASSERT_NE(keys, nullptr) << c.table;
        // std::function lets the lambda call itself. Submenus are walked before an item is
        // checked, so nested commands are checked as well.
        std::function<void(const std::vector<MenuItem>&)> walk = [&](const std::vector<MenuItem>& items) {
            for (const MenuItem& item : items) {
                walk(item.items);
                const std::size_t tab = item.text.find('\t');
                // Only commands whose text holds a tab name a key, and the part after the tab is
                // that key name.
                if (item.kind != MenuItem::Kind::Command || tab == std::string::npos) continue;
                const std::string shown = item.text.substr(tab + 1);
                const std::optional<Accelerator> key = ParseAcceleratorKey(shown);
                // A shown key name that does not parse fails the test as well.
                ASSERT_TRUE(key) << c.menu << ": " << item.text;
                std::vector<UINT> bound;
                for (const Accelerator& k : keys->keys)
                    if (k.key == key->key && k.ctrl == key->ctrl && k.shift == key->shift && k.alt == key->alt)
                        bound.push_back(k.command);
                // Several commands may share one key, so it is enough that the item's own id is
                // among them.
                EXPECT_NE(std::find(bound.begin(), bound.end(), item.id), bound.end())
                    << "menu " << c.menu << ", " << item.text << ": table " << c.table << " binds " << shown << " to "
                    << ::testing::PrintToString(bound);
            }
        };
        walk(menu->items);
    }
}

// Alt and a letter opens one menu of a frame's bar: two menus with the same letter took
// turns under it. (The session's bar has "Mehrspur-&Sitzung" beside "An&sicht" as given.)
TEST(ProgramResources, EachMenuOfABarHasALetterOfItsOwn) {
    ResourceSet set;
    std::string error;
    ASSERT_TRUE(set.LoadDirectory(FindResourceRoot(), &error)) << error;
    for (UINT bar : {128u, 129u, 136u}) {
        const MenuResource* menu = set.FindMenu(bar);
        ASSERT_NE(menu, nullptr) << bar;
        // Maps each mnemonic letter to the first menu text that used it. emplace fails on a
        // repeat, and `at` then points to the earlier text.
        std::map<char, std::string> taken;
        for (const MenuItem& item : menu->items) {
            const std::size_t amp = item.text.find('&');
            // Menus with no & or with & as their last character have no letter and are skipped.
            if (amp == std::string::npos || amp + 1 >= item.text.size()) continue;
            // Lower-casing makes &D and &d clash. The cast keeps tolower defined for bytes of
            // multi-byte UTF-8 text.
            const char letter = char(std::tolower(static_cast<unsigned char>(item.text[amp + 1])));
            const auto [at, added] = taken.emplace(letter, item.text);
            EXPECT_TRUE(added) << "menu bar " << bar << ": " << item.text << " and " << at->second;
        }
    }
}

// No control of a layout covers another (a button over a label cut "Cent" off); group
// boxes and panel controls frame the controls inside them.
TEST(ProgramResources, NoControlOfALayoutCoversAnother) {
    ResourceSet set;
    std::string error;
    ASSERT_TRUE(set.LoadDirectory(FindResourceRoot(), &error)) << error;
    // Children are checked first, so each level's controls are compared only with their siblings.
    // Frames and hidden items stay out of the comparison, since they are meant to contain or lie
    // under others.
    std::function<void(UINT, const std::vector<DialogItem>&)> check = [&](UINT dialog, const std::vector<DialogItem>& items) {
        std::vector<const DialogItem*> placed;
        for (const DialogItem& item : items) {
            check(dialog, item.children);
            if (item.kind == "GROUPBOX" || item.kind == "PANEL" || item.HasStyle("HIDDEN") ||
                (item.kind == "CONTROL" && item.text == "PanelCtrl"))
                continue;
            placed.push_back(&item);
        }
        // A combo box's rectangle includes its drop-down list; on the layout it is one row.
        auto shown = [](const DialogItem& item) {
            RECT r = item.rect;
            // Traced: a combo box at top 0 with bottom 125 counts as reaching only 12.
            if (item.kind == "COMBOBOX") r.bottom = std::min<LONG>(r.bottom, r.top + 12);
            return r;
        };
        for (std::size_t i = 0; i < placed.size(); ++i)
            for (std::size_t j = i + 1; j < placed.size(); ++j) {
                const RECT a = shown(*placed[i]), b = shown(*placed[j]);
                // Two rectangles overlap when each starts before the other ends on both axes.
                // Rectangles that only touch, with one's right equal to the other's left, pass.
                EXPECT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
                    << "layout " << dialog << ": " << placed[i]->kind << " " << placed[i]->id << " \"" << placed[i]->text
                    << "\" and " << placed[j]->kind << " " << placed[j]->id << " \"" << placed[j]->text << "\"";
            }
    };
    // Every dialog in the loaded set is checked, each with its own id in the messages.
    for (const auto& [id, dialog] : set.Dialogs()) check(id, dialog.items);
}

}  // namespace
