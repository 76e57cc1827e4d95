// The effect browser on the headless host: the folder tree from the built-in categories and
// the "Plug Ins" keys, the effects each folder lists, and what selecting and double-clicking
// an effect hands back.
#include "DocTestSupport.h"
#include "common/Registry.h"
#include "common/engine/Effects.h"
#include "common/engine/ProductKey.h"
#include "processing/TransformBrowser.h"

namespace transformbrowsertest {
namespace {

using doctest::DocTest;

// Registry key under the product's key; SetUp writes the plug-in entries beneath it.
const std::string kPlugIns = std::string(kProductKey) + "\\Plug Ins";
const std::string kFilterEq = "{5B0C6A10-1111-4E22-9A33-0000000000E1}";

class TransformBrowserTest : public DocTest {
protected:
    // Each value's name is an effect's name and its data its id; the subkeys Filter and EQ become
    // folders, while Rauschen sits directly in DirectX, and Kompressor in VST has a library path
    // as data in place of a class id.
    void SetUp() override {
        DocTest::SetUp();
        Put("\\DirectX", "Rauschen", "{5B0C6A10-1111-4E22-9A33-000000000001}");
        Put("\\DirectX\\Filter", "Tiefpass", "{5B0C6A10-1111-4E22-9A33-000000000002}");
        Put("\\DirectX\\Filter\\EQ", "Parametrisch", kFilterEq);
        Put("\\DirectX\\Filter\\EQ", "Grafisch", "{5B0C6A10-1111-4E22-9A33-0000000000E2}");
        Put("\\VST", "Kompressor", "/opt/vst/comp.so");
    }
    // Writes one string value under kPlugIns + key; ASSERT_EQ ends the helper early if the key
    // cannot be opened.
    static void Put(const std::string& key, const std::string& name, const std::string& id) {
        CRegistry reg;
        ASSERT_EQ(reg.Open(HKEY_CURRENT_USER, kPlugIns + key, false), 0);
        reg.SetString(name, id);
    }
    // Runs the browser as the user would; `user` acts on the live dialog.
    int Run(CTransformBrowser& browser, std::function<void(CTransformBrowser&)> user) {
        prompt.AnswerModal([user](CDialog& d) {
            return d.RunModalWindowAs([user](CDialog& live) { user(static_cast<CTransformBrowser&>(live)); });
        });
        return browser.DoModal();
    }
    // Selects the folder at the path of tree texts.
    static void Open(CTransformBrowser& b, const std::vector<std::string>& path) {
        // Each text is looked up among the children of the item found before it, starting at the
        // root; an unknown text fails the assertion and leaves the selection as it was.
        HTREEITEM at = TVI_ROOT;
        for (const std::string& text : path) {
            at = b.Tree().FindChild(at, text);
            ASSERT_NE(at, nullptr) << text;
        }
        b.Tree().SelectItem(at);
    }
    static std::vector<std::string> Listed(CTransformBrowser& b) {
        std::vector<std::string> out;
        // Texts of the list's first column, top to bottom.
        for (int i = 0; i < b.List().GetItemCount(); ++i) out.push_back(b.List().GetItemText(i, 0));
        return out;
    }
    static std::vector<std::string> Children(CTreeCtrl& tree, HTREEITEM parent) {
        std::vector<std::string> out;
        // Direct children only, in sibling order.
        for (HTREEITEM at = tree.GetChildItem(parent); at; at = tree.GetNextSiblingItem(at)) out.push_back(tree.GetItemText(at));
        return out;
    }
    static bool OkEnabled(CTransformBrowser& b) { return b.GetDlgItem(IDOK)->IsWindowEnabled(); }
};

TEST_F(TransformBrowserTest, TheTreeMirrorsTheCategoriesAndThePlugInKeys) {
    CTransformBrowser browser;
    Run(browser, [](CTransformBrowser& b) {
        CTreeCtrl& tree = b.Tree();
        // Three roots in this order; the DirectX root gets only Filter as a child, because
        // Rauschen is a value there and is listed as an effect, not shown as a folder.
        EXPECT_EQ(Children(tree, TVI_ROOT), (std::vector<std::string>{"Interne Werkzeuge", "DirectX Plug-Ins", "VST-Plug-Ins"}));
        HTREEITEM internal = tree.GetRootItem();
        HTREEITEM directX = tree.GetNextSiblingItem(internal);
        EXPECT_EQ(Children(tree, internal), (std::vector<std::string>{"Lautstärke", "Effekte", "Verbesserung"}));
        EXPECT_EQ(Children(tree, directX), std::vector<std::string>{"Filter"});
        EXPECT_EQ(Children(tree, tree.FindChild(directX, "Filter")), std::vector<std::string>{"EQ"});
        // Every root starts expanded.
        for (HTREEITEM root = internal; root; root = tree.GetNextSiblingItem(root)) EXPECT_TRUE(tree.IsExpanded(root));
        int image = -1, selected = -1;
        ASSERT_TRUE(tree.GetItemImage(tree.FindChild(directX, "Filter"), image, selected));
        // Folder items show image 0, and image 1 when selected.
        EXPECT_EQ(image, 0);
        EXPECT_EQ(selected, 1);
        EXPECT_FALSE(OkEnabled(b)) << "nothing chosen yet";
    });
}

TEST_F(TransformBrowserTest, EachFolderListsItsEffects) {
    struct Case {
        std::vector<std::string> folder;
        std::vector<std::string> listed;
        std::string path;
    };
    // An empty path skips the folder-path check; otherwise the path is the tree texts, each
    // preceded by a backslash.
    const Case cases[] = {
        {{"Interne Werkzeuge", "Verbesserung"},
         {"Snapstil", "Quietra", "Equalizer", "Hochfrequenzanteile synthetisieren", "Stereoverbreiter", "Peakmend"},
         "\\Interne Werkzeuge\\Verbesserung"},
        {{"Interne Werkzeuge", "Lautstärke"}, {"Kanalmischer", "Freihand-Lautstärkekurve", "Faden", "Lautstärke"}, ""},
        {{"Interne Werkzeuge"}, {}, "\\Interne Werkzeuge"},
        {{"DirectX Plug-Ins"}, {"Rauschen"}, ""},
        {{"DirectX Plug-Ins", "Filter", "EQ"}, {"Parametrisch", "Grafisch"}, "\\DirectX Plug-Ins\\Filter\\EQ"},
        {{"VST-Plug-Ins"}, {"Kompressor"}, ""},
    };
    for (const Case& c : cases) {
        CTransformBrowser browser;
        Run(browser, [&](CTransformBrowser& b) {
            Open(b, c.folder);
            EXPECT_EQ(Listed(b), c.listed) << c.folder.back();
            if (!c.path.empty()) EXPECT_EQ(b.GetFolderPath(), c.path);
        });
    }
    CTransformBrowser browser;
    Run(browser, [](CTransformBrowser& b) {
        Open(b, {"Interne Werkzeuge", "Effekte"});
        // The Effekte folder is checked by count alone: 11 entries.
        EXPECT_EQ(b.List().GetItemCount(), 11);
    });
}

TEST_F(TransformBrowserTest, SelectingAnEffectGivesItsIdAndADoubleClickClosesOnlyWithOne) {
    CTransformBrowser browser;
    EXPECT_EQ(Run(browser,
                  [](CTransformBrowser& b) {
                      Open(b, {"Interne Werkzeuge", "Lautstärke"});
                      // Index -1 is a double click that hits no item.
                      b.List().PeerActivate(-1);  // a double click beside the items
                      EXPECT_NE(b.GetModalResult(), IDOK) << "no id: the browser stays";
                      // Item 3 of the Lautstärke folder is the effect of the same name, whose id
                      // is CLSID_Volume as a string.
                      b.List().UserClick(3);
                      EXPECT_EQ(b.GetSelectedId(), GuidToString(CLSID_Volume));
                      EXPECT_EQ(b.GetSelectedName(), "Lautstärke");
                      EXPECT_TRUE(OkEnabled(b));
                      // Clicking beside the items clears the selection: the id empties and OK is
                      // disabled again.
                      b.List().UserClick(-1);
                      EXPECT_EQ(b.GetSelectedId(), "");
                      EXPECT_FALSE(OkEnabled(b));
                      Open(b, {"DirectX Plug-Ins", "Filter", "EQ"});
                      b.List().UserClick(0);
                      // For a registry entry the id is the value's data as SetUp wrote it.
                      EXPECT_EQ(b.GetSelectedId(), kFilterEq) << "the value's data";
                      EXPECT_EQ(b.GetSelectedName(), "") << "no engine effect behind it";
                      // A double click on an item with an id ends the dialog with IDOK.
                      b.List().PeerActivate(0);
                  }),
              IDOK);
    // The chosen id stays readable on the browser after DoModal has returned.
    EXPECT_EQ(browser.GetSelectedId(), kFilterEq);
}

}  // namespace
}  // namespace transformbrowsertest
