// The effect browser over a real scan: the scanned maker folder under "DirectX Plug-Ins"
// lists the plug-ins, and choosing one gives the class the scan registered.
#include <gtest/gtest.h>

#include "LadspaTestSupport.h"
#include "processing/TransformBrowser.h"

namespace ladspabrowsertest {
namespace {

using ladspatest::LadspaTest;

class LadspaBrowser : public LadspaTest {};

TEST_F(LadspaBrowser, TheScannedMakerFolderListsItsPlugins) {
    ASSERT_NO_FATAL_FAILURE(ScanGoodPlugins());
    CTransformBrowser browser;
    ASSERT_TRUE(browser.Create(CTransformBrowser::IDD));
    CTreeCtrl& tree = browser.Tree();
    HTREEITEM directX = tree.FindChild(TVI_ROOT, "DirectX Plug-Ins");
    HTREEITEM maker = tree.FindChild(directX, "Sonavelle Test");
    ASSERT_NE(maker, nullptr);
    tree.SelectItem(maker);
    ASSERT_EQ(browser.List().GetItemCount(), 2);
    EXPECT_EQ(browser.List().GetItemText(0, 0), "Testverstärker");
    browser.List().UserClick(0);
    EXPECT_EQ(browser.GetSelectedId(), GuidToString(ladspatest::kGainClass));
    EXPECT_EQ(browser.GetSelectedName(), "") << "a filter, no engine effect";
    browser.DestroyWindow();
}

}  // namespace
}  // namespace ladspabrowsertest
