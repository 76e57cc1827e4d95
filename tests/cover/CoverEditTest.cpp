// The editing rules of the cover view, headless: hit tests, selection, move and resize
// with their undo steps, z-order, paste, inserted texts and images, zoom and the canvas
// shown after a document change. One client pixel is 100 model units here.
#include <gtest/gtest.h>

#include <map>

#include "../common/HeadlessUiTest.h"
#include "CoverTestSupport.h"
#include "cover/CoverDialogs.h"
#include "cover/CoverEditor.h"
#include "cover/CoverRender.h"
#include "cover/CoverResources.h"

using namespace cover;
using namespace covertest;

namespace cover_edit_test {
namespace {

// Fixture: a CoverEditor on a fresh CD layout of a TestDoc. With 0.01 pixels per unit, one client
// pixel is 100 model units, and the client area is 400 × 300 pixels.
class CoverEdit : public HeadlessUiTest {
protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        // The layout is created before SetDocument, so the editor finds canvases when it is
        // attached.
        doc.CreateCdLayout();
        editor.SetDocument(&doc);
        map.pixelsPerUnit = 0.01;
        map.client = SIZE{400, 300};
    }

    // A rectangle from client pixels (x0, y0) to (x1, y1).
    CBaseObject* Add(int x0, int y0, int x1, int y1, bool selected = false) {
        // Pixel y becomes negative model y, so pixel (10, 20) becomes (1000, −2000); model y
        // decreases down the page.
        auto r = std::make_unique<CRectangleObj>(CoverRect{x0 * 100, -y0 * 100, x1 * 100, -y1 * 100}, 0, kNoColour);
        r->m_bSelected = selected;
        CBaseObject* raw = r.get();
        Objects().push_back(std::move(r));
        return raw;
    }
    // All shapes go to the disc canvas, the canvas whose objects the hit tests here find.
    std::vector<std::unique_ptr<CBaseObject>>& Objects() { return doc.FindCanvas(CANVAS_DISC)->m_objects; }
    std::vector<bool> Selection() {
        std::vector<bool> out;
        for (const auto& o : Objects()) out.push_back(o->m_bSelected);
        return out;
    }
    // Presses at from, reports each point of path as a move, then releases at the last point. With
    // an empty path it releases at from, which makes a plain click.
    void Drag(UINT flags, POINT from, std::initializer_list<POINT> path) {
        editor.ButtonDown(flags, from, map);
        POINT last = from;
        for (POINT p : path) editor.MouseMove(last = p, map);
        editor.ButtonUp(last, map);
    }

    TestDoc doc;
    CoverEditor editor;
    PixelMap map;
};

TEST_F(CoverEdit, HitTestsFindHandlesFirstThenTheTopmostObjectAndNeverAnEmptyOne) {
    // low and high overlap in pixels 20–30 across and 15–20 down.
    CBaseObject* low = Add(10, 10, 30, 20, true);
    CBaseObject* high = Add(20, 15, 40, 30);
    Add(25, 25, 25, 25);  // zero size
    CBaseObject* object = nullptr;
    // Handle 0 of the selected lower object sits at its top-left corner, inside the upper one's reach.
    EXPECT_EQ(editor.HitTestHandles(POINT{10, 10}, map, &object), 0);
    EXPECT_EQ(object, low);
    // Handle 7 is the bottom-right one. It lies at (29, 19), one pixel inside the right and bottom
    // edges.
    EXPECT_EQ(editor.HitTestHandles(POINT{29, 19}, map), 7);
    EXPECT_EQ(editor.HitTestHandles(POINT{20, 10}, map), 1);
    // The point is inside the object but on no handle.
    EXPECT_EQ(editor.HitTestHandles(POINT{15, 15}, map), -1);
    EXPECT_EQ(editor.HitTestObjects(editor.DeviceToModel({22, 17}, map), false, false), high);
    EXPECT_EQ(editor.HitTestObjects(editor.DeviceToModel({16, 16}, map), false, false), low);
    // (25, 25) lies in high and also in the zero-size rectangle added after it. The empty one is
    // skipped even though it is topmost.
    EXPECT_EQ(editor.HitTestObjects(editor.DeviceToModel({25, 25}, map), false, false), high);
    EXPECT_EQ(editor.HitTestObjects(editor.DeviceToModel({39, 29}, map), false, false), high);
    // Right and bottom edges are outside.
    EXPECT_EQ(editor.HitTestObjects(editor.DeviceToModel({41, 31}, map), false, false), nullptr);

    // Scrolled and zoomed, the same places are found at shifted and scaled pixels.
    map.scroll = POINT{15, 5};
    editor.SetZoom(2.0f);
    // At zoom 2 with scroll (15, 5), a device point is 2·pixel − scroll, so the top-left corner
    // (10, 10) appears at (5, 15).
    EXPECT_EQ(editor.HitTestHandles(POINT{2 * 10 - 15, 2 * 10 - 5}, map, &object), 0);
    EXPECT_EQ(editor.HitTestHandles(POINT{2 * 30 - 1 - 15, 2 * 20 - 1 - 5}, map), 7);
    // Converting back gives ((17 + 15) / 2, (27 + 5) / 2) = (16, 16) pixels, which is model (1600,
    // −1600).
    EXPECT_EQ(editor.DeviceToModel({2 * 16 - 15, 2 * 16 - 5}, map), (POINT{1600, -1600}));
    EXPECT_EQ(editor.HitTestObjects(editor.DeviceToModel({2 * 16 - 15, 2 * 16 - 5}, map), false, false), low);
}

TEST_F(CoverEdit, ClicksAndBandsSelect) {
    struct Case {
        const char* name;
        UINT flags;
        POINT down, up;
        std::vector<bool> before, after;
    };
    // The three objects are 0 at 10–30 × 10–20, 1 at 50–60 × 10–20 and 2 at 70–80 × 70–80. Clicks
    // at (16, 16) hit object 0, and each band overlaps only parts of objects 0 and 1.
    const Case cases[] = {
        {"plain click selects the object alone", 0, {16, 16}, {16, 16}, {false, true, true}, {true, false, false}},
        {"plain click on a selected one keeps the others", 0, {16, 16}, {16, 16}, {true, true, false}, {true, true, false}},
        {"shift adds", MK_SHIFT, {16, 16}, {16, 16}, {false, true, false}, {true, true, false}},
        {"ctrl toggles off", MK_CONTROL, {16, 16}, {16, 16}, {true, true, false}, {false, true, false}},
        {"ctrl toggles on", MK_CONTROL, {16, 16}, {16, 16}, {false, true, false}, {true, true, false}},
        {"click on empty canvas clears", 0, {90, 90}, {90, 90}, {true, true, true}, {false, false, false}},
        {"band over parts of two selects both, clears the rest", 0, {25, 5}, {55, 12}, {false, false, true}, {true, true, false}},
        {"band drawn backwards works the same", 0, {55, 5}, {25, 12}, {false, false, true}, {true, true, false}},
    };
    for (const Case& c : cases) {
        Objects().clear();
        Add(10, 10, 30, 20, c.before[0]);
        Add(50, 10, 60, 20, c.before[1]);
        Add(70, 70, 80, 80, c.before[2]);
        // Equal points make a plain click with no move; otherwise there is one move to the release
        // point.
        if (c.down == c.up)
            Drag(c.flags, c.down, {});
        else
            Drag(c.flags, c.down, {c.up});
        EXPECT_EQ(Selection(), c.after) << c.name;
        // Every case ends with no drag in progress.
        EXPECT_EQ(editor.m_nDragMode, CoverEditor::DRAG_NONE);
    }
    // Across all cases, selecting made no undo step and did not set the modified flag.
    EXPECT_TRUE(doc.UndoStates().empty()) << "selecting is no edit";
    EXPECT_FALSE(doc.IsModified());
}

TEST_F(CoverEdit, ADragMovesTheWholeSelectionInOneUndoStepAndAClickTakesNone) {
    Add(10, 10, 30, 20, true);
    Add(50, 10, 60, 20, true);
    // Pressing and releasing on the selection without moving is a click, so no step is taken.
    Drag(0, {16, 16}, {});
    EXPECT_TRUE(doc.UndoStates().empty());
    EXPECT_FALSE(doc.IsModified());

    // The drag ends at (21, 21): +5 pixels on each axis, or +500 units. Both selected rectangles
    // shift by (500, −500) in one step.
    Drag(0, {16, 16}, {{18, 17}, {20, 18}, {21, 21}});
    ASSERT_EQ(doc.UndoStates().size(), 1u);
    EXPECT_EQ(doc.UndoStates().back().m_strDescription, "Verschieben");
    EXPECT_EQ(Objects()[0]->m_rect, (CoverRect{1500, -1500, 3500, -2500}));
    EXPECT_EQ(Objects()[1]->m_rect, (CoverRect{5500, -1500, 6500, -2500}));
    EXPECT_TRUE(doc.IsModified()) << "a moved object is a change to save";
    // One undo restores both rectangles.
    doc.OnEditUndo();
    EXPECT_EQ(Objects()[0]->m_rect, (CoverRect{1000, -1000, 3000, -2000}));
    EXPECT_EQ(Objects()[1]->m_rect, (CoverRect{5000, -1000, 6000, -2000}));
}

TEST_F(CoverEdit, HandlesResizeTheirEdgesAlsoAcrossTheOppositeOne) {
    // The object 10,10 – 30,20 pixels; each handle is dragged by (+5, +4), and by (−30, 0).
    struct Case {
        POINT handle;
        POINT by;
        CoverRect expected;
    };
    // Handles are hit at the left, middle and last pixel across (10, 20, 29) and down (10, 15,
    // 19). A corner handle moves two edges and a side handle one. For example, the top-left handle
    // moved by (+5, +4) gives left 1500 and top −1400.
    const Case cases[] = {
        {{10, 10}, {5, 4}, {1500, -1400, 3000, -2000}}, {{20, 10}, {5, 4}, {1000, -1400, 3000, -2000}},
        {{29, 10}, {5, 4}, {1000, -1400, 3500, -2000}}, {{10, 15}, {5, 4}, {1500, -1000, 3000, -2000}},
        {{29, 15}, {5, 4}, {1000, -1000, 3500, -2000}}, {{10, 19}, {5, 4}, {1500, -1000, 3000, -2400}},
        {{20, 19}, {5, 4}, {1000, -1000, 3000, -2400}}, {{29, 19}, {5, 4}, {1000, -1000, 3500, -2400}},
        // Right edge dragged past the left one: the rectangle turns over.
        {{29, 15}, {-30, 0}, {1000, -1000, 0, -2000}},
    };
    for (const Case& c : cases) {
        Objects().clear();
        Add(10, 10, 30, 20, true);
        const std::size_t steps = doc.UndoStates().size();
        // One move to the target, then a release there.
        Drag(0, c.handle, {POINT{c.handle.x + c.by.x, c.handle.y + c.by.y}});
        EXPECT_EQ(Objects()[0]->m_rect, c.expected) << c.handle.x << "," << c.handle.y;
        // Each resize is exactly one undo step.
        EXPECT_EQ(doc.UndoStates().size(), steps + 1);
    }
}

TEST_F(CoverEdit, ADragEndsWhereTheButtonCameUpAlsoWhereNoMoveWasReportedThere) {
    struct Case {
        const char* name;
        POINT down;
        std::vector<POINT> moves;
        POINT up;
        CoverRect expected;
    };
    // In each case the release point sets the result, not the last reported move. The result is a
    // move by (+5, +5) pixels, or a bottom-right resize by (+5, +4).
    const Case cases[] = {
        {"move without any move", {16, 16}, {}, {21, 21}, {1500, -1500, 3500, -2500}},
        {"move whose last move fell short", {16, 16}, {{18, 17}}, {21, 21}, {1500, -1500, 3500, -2500}},
        {"resize without any move", {29, 19}, {}, {34, 23}, {1000, -1000, 3500, -2400}},
        {"resize whose last move fell short", {29, 19}, {{30, 20}}, {34, 23}, {1000, -1000, 3500, -2400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Objects().clear();
        Add(10, 10, 30, 20, true);
        const std::size_t steps = doc.UndoStates().size();
        editor.ButtonDown(0, c.down, map);
        for (POINT p : c.moves) editor.MouseMove(p, map);
        editor.ButtonUp(c.up, map);
        EXPECT_EQ(Objects()[0]->m_rect, c.expected);
        EXPECT_EQ(doc.UndoStates().size(), steps + 1) << "one step";
        EXPECT_TRUE(doc.IsModified());
        EXPECT_EQ(editor.m_nDragMode, CoverEditor::DRAG_NONE);
    }
}

TEST_F(CoverEdit, ZOrderMovesTheFirstSelectedObjectOnly) {
    struct Case {
        UINT command;
        std::vector<int> selected;
        std::vector<int> order;
    };
    // Only the first selected object in list order moves; with objects 1 and 2 selected, just
    // object 1 changes place. Where the object already sits at the end the command moves it
    // towards, as object 3 under 32810 or object 0 under 32811, the order stays as it was.
    const Case cases[] = {
        {32809, {1, 2}, {0, 2, 3, 1}}, {32810, {1}, {0, 2, 1, 3}}, {32811, {1}, {1, 0, 2, 3}},
        {32812, {2}, {2, 0, 1, 3}},    {32810, {3}, {0, 1, 2, 3}}, {32811, {0}, {0, 1, 2, 3}},
        {32809, {}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        Objects().clear();
        std::vector<CBaseObject*> made;
        for (int i = 0; i < 4; ++i) made.push_back(Add(i, i, i + 5, i + 5));
        for (int i : c.selected) made[static_cast<std::size_t>(i)]->m_bSelected = true;
        const std::size_t steps = doc.UndoStates().size();
        editor.ZOrder(c.command);
        std::vector<int> order;
        // Maps each object back to its index in made, to read off the new order.
        for (const auto& o : Objects()) order.push_back(static_cast<int>(std::find(made.begin(), made.end(), o.get()) - made.begin()));
        EXPECT_EQ(order, c.order) << c.command;
        EXPECT_EQ(doc.UndoStates().size(), steps + 1) << "a step even when nothing moved";
    }
}

TEST_F(CoverEdit, PastesLandFurtherAwayEachTime) {
    Add(10, 10, 30, 20, true);
    // Copy alone takes no undo step.
    editor.Copy();
    editor.Paste();
    editor.Paste();
    ASSERT_EQ(Objects().size(), 3u);
    // Each paste is offset 1000 units per paste from the copied rectangle: (1000, −1000), then
    // (2000, −2000), then (3000, −3000).
    EXPECT_EQ(Objects()[1]->m_rect, (CoverRect{2000, -2000, 4000, -3000}));
    EXPECT_EQ(Objects()[2]->m_rect, (CoverRect{3000, -3000, 5000, -4000}));
    EXPECT_EQ(Selection(), (std::vector<bool>{false, false, true}));
    // One undo step per paste.
    EXPECT_EQ(doc.UndoStates().size(), 2u);
}

TEST_F(CoverEdit, ArrowKeysMoveOnePixelAndDoNothingWithoutASelection) {
    Add(10, 10, 30, 20);
    // With nothing selected, the key is not handled.
    EXPECT_FALSE(editor.ArrowKey(VK_RIGHT, map));
    EXPECT_TRUE(doc.UndoStates().empty());
    EXPECT_FALSE(doc.IsModified());
    Objects()[0]->m_bSelected = true;
    for (UINT key : {VK_RIGHT, VK_RIGHT, VK_DOWN, VK_LEFT, VK_UP, VK_UP}) EXPECT_TRUE(editor.ArrowKey(key, map));
    // The net move is one pixel right and one pixel up (two up, one down), so (1000, −1000)
    // becomes (1100, −900).
    EXPECT_EQ(Objects()[0]->m_rect, (CoverRect{1100, -900, 3100, -1900}));
    EXPECT_EQ(doc.UndoStates().size(), 6u);
    // A key that is not an arrow is not handled.
    EXPECT_FALSE(editor.ArrowKey(VK_DELETE, map));
}

TEST_F(CoverEdit, ANewRectangleTakesTheBandAndTheToolFallsBackToSelect) {
    editor.m_nTool = CoverEditor::TOOL_RECTANGLE;
    editor.m_crPen = 0x0000FF;
    // The band from (10, 10) to (40, 30) pixels becomes the rectangle (1000, −1000, 4000, −3000).
    Drag(0, {10, 10}, {{40, 30}});
    ASSERT_EQ(Objects().size(), 1u);
    auto* r = dynamic_cast<CRectangleObj*>(Objects()[0].get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_rect, (CoverRect{1000, -1000, 4000, -3000}));
    EXPECT_EQ(r->m_crPen, 0x0000FFu);
    // The rectangle takes the editor's pen colour, and its fill starts as 0xFFFFFF.
    EXPECT_EQ(r->m_crFill, 0xFFFFFFu);
    EXPECT_EQ(editor.m_nTool, CoverEditor::TOOL_SELECT);
    EXPECT_EQ(doc.UndoStates().back().m_strDescription, "Eingefügtes Rechteck");
}

TEST_F(CoverEdit, AClickedTextTakesTheSizeOfItsLinesAtAnyAngle) {
    for (int angle : {0, 900}) {
        Objects().clear();
        // The scripted dialog fills in the text object. Angle 900 is in tenths of a degree, as
        // LOGFONT escapement is, so the text runs at a right angle and its lines stack across
        // instead of down.
        prompt.AnswerModal(IDOK, [angle](CDialog& d) {
            CTextObj* t = static_cast<CTextDlg&>(d).Object();
            t->m_strText = "Erste Zeile\nZweite\n";
            t->m_logFont.lfHeight = 12;
            t->m_logFont.lfEscapement = t->m_logFont.lfOrientation = angle;
        });
        editor.m_nTool = CoverEditor::TOOL_TEXT;
        Drag(0, {10, 10}, {});
        ASSERT_EQ(Objects().size(), 1u);
        const CoverRect& r = Objects()[0]->m_rect;
        const int across = r.right - r.left, down = r.top - r.bottom;
        // Lines stack downward at angle 0 and across at 900. The other extent is the width of the
        // longest line.
        const int lines = angle == 0 ? down : across, width = angle == 0 ? across : down;
        // Two lines of 12 points: 2 × 12 × 2540 / 72 units.
        EXPECT_NEAR(lines, 2 * 423, 4) << angle;
        EXPECT_GT(width, 1500) << angle;
        EXPECT_LT(width, 4000) << angle;
        // The clicked point becomes the top-left corner at either angle.
        EXPECT_EQ(r.left, 1000);
        EXPECT_EQ(r.top, -1000);
        EXPECT_TRUE(Objects()[0]->m_bSelected);
        EXPECT_EQ(doc.UndoStates().back().m_strDescription, "Eingefügter Text");
    }
}

TEST_F(CoverEdit, ACancelledTextAddsNothingAndNoStep) {
    prompt.AnswerModal(IDCANCEL);
    editor.m_nTool = CoverEditor::TOOL_TEXT;
    // A band drawn with the text tool, but the dialog is cancelled.
    Drag(0, {10, 10}, {{30, 30}});
    EXPECT_TRUE(Objects().empty());
    EXPECT_TRUE(doc.UndoStates().empty());
    EXPECT_FALSE(doc.IsModified());
    // The tool falls back to select even though nothing was inserted.
    EXPECT_EQ(editor.m_nTool, CoverEditor::TOOL_SELECT);
}

TEST_F(CoverEdit, AClickedImageTakesItsSizeAt300DotsPerInch) {
    // Replaces the image decoder, so the file's content need not be a real image.
    SetImageDecoder([](const std::string&, int) {
        auto image = std::make_shared<CoverImage>();
        image->width = image->fileWidth = 600, image->height = image->fileHeight = 300;
        image->argb.assign(600 * 300, 0xFF000000);
        return std::shared_ptr<const CoverImage>(image);
    });
    TempFolder folder;
    WriteText(folder / "bild.png", "600 x 300");
    prompt.AnswerFile({folder / "bild.png"});
    editor.m_nTool = CoverEditor::TOOL_IMAGE;
    Drag(0, {10, 10}, {});
    // The real decoder is restored right after the drag, before any assertion can end the test
    // early.
    SetImageDecoder(nullptr);
    ASSERT_EQ(Objects().size(), 1u);
    // 600 × 300 pixels at 300 dots per inch are 2 × 1 inches. At 2540 units per inch that is 5080
    // × 2540 units.
    EXPECT_EQ(Objects()[0]->m_rect, (CoverRect{1000, -1000, 1000 + 5080, -1000 - 2540}));
    // The file prompt was given the editor's image filter.
    EXPECT_EQ(prompt.Asked().front().text, CoverEditor::kImageFilter);
}

// A PNG header of the given size (the rest need not decode: the size alone decides).
void WritePngHeader(const std::string& path, std::uint32_t width, std::uint32_t height) {
    // Writes the fixed leading bytes, then width and height as four big-endian bytes each, then
    // nine fixed bytes.
    Bytes b = FromHex("89504e470d0a1a0a 0000000d 49484452");
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(std::uint8_t(v >> shift));
    for (std::uint8_t x : {8, 6, 0, 0, 0, 0, 0, 0, 0}) b.push_back(x);
    WriteFile(path, b);
}

// A large picture was decoded again for every undo and redo, kept whole in memory, and
// one of 20000 × 20000 pixels froze the window for half a minute.
TEST_F(CoverEdit, AnImageIsDecodedOnceForItsUndoStepsAndATooLargeOneIsRefusedWithItsSize) {
    int decodes = 0, waitCursors = 0;
    SetImageDecoder([&](const std::string&, int maxSide) {
        ++decodes;
        waitCursors += host.WaitCursorDepth() > 0;
        auto image = std::make_shared<CoverImage>();
        image->fileWidth = 6000, image->fileHeight = 4000;
        // The decoder honours maxSide: the kept copy is at most maxSide wide, and its height keeps
        // the file's 3 : 2 ratio.
        image->width = std::min(6000, maxSide), image->height = image->width * 2 / 3;
        image->argb.assign(std::size_t(image->width) * image->height, 0xFF000000);
        return std::shared_ptr<const CoverImage>(image);
    });
    TempFolder folder;
    // Only the headers are written; the size check reads the size from them.
    WritePngHeader(folder / "kamera.png", 6000, 4000);
    WritePngHeader(folder / "riesig.png", 20000, 20000);

    prompt.AnswerFile({folder / "kamera.png"});
    editor.m_nTool = CoverEditor::TOOL_IMAGE;
    Drag(0, {10, 10}, {});
    ASSERT_EQ(Objects().size(), 1u);
    auto* image = dynamic_cast<CImageObj*>(Objects()[0].get());
    ASSERT_NE(image, nullptr);
    // The decoder was asked for at most kDisplayImageSide pixels per side.
    EXPECT_EQ(image->m_image->width, kDisplayImageSide) << "only a copy the size of a screen is kept";
    // 6000 pixels at 300 dots per inch: 6000 × 2540 / 300 = 50800 units.
    EXPECT_EQ(image->m_rect.right - image->m_rect.left, 6000 * 2540 / 300) << "placed by the file's own size";
    EXPECT_EQ(waitCursors, 1) << "24 million pixels decode with the wait cursor";
    // Three rounds of undo and redo reuse the picture that was decoded once.
    for (int i = 0; i < 3; ++i) {
        doc.OnEditUndo();
        EXPECT_TRUE(Objects().empty());
        doc.OnEditRedo();
        ASSERT_EQ(Objects().size(), 1u);
        EXPECT_TRUE(dynamic_cast<CImageObj*>(Objects()[0].get())->HasImage());
    }
    EXPECT_EQ(decodes, 1) << "undo and redo decoded the picture again";

    prompt.AnswerFile({folder / "riesig.png"});
    editor.m_nTool = CoverEditor::TOOL_IMAGE;
    // 20000 × 20000 is 400 million pixels, above the 100 million the message names. The size is
    // read from the header, and the picture is refused without being decoded.
    Drag(0, {50, 50}, {});
    EXPECT_EQ(decodes, 1) << "the picture beyond the bounds was decoded";
    EXPECT_EQ(Objects().size(), 1u);
    // The refused insert adds neither an object nor an undo step.
    EXPECT_EQ(doc.UndoStates().size(), 1u);
    ASSERT_EQ(prompt.MessageIds(), std::vector<UINT>{IDS_IMAGE_TOO_LARGE});
    const std::string said = prompt.Asked().back().text;
    EXPECT_NE(said.find("riesig.png“ ist 20000 × 20000 Pixel groß"), std::string::npos) << said;
    EXPECT_NE(said.find("bis 100 Millionen Pixel"), std::string::npos) << said;
    SetImageDecoder(nullptr);
}

// Eight pictures inserted, all undone and redone: only the last few decodes were kept,
// so the first redos decoded their pictures again (a second each for a camera's).
TEST_F(CoverEdit, PicturesInsertedUndoneAndRedoneAreDecodedOnceEach) {
    std::map<std::string, int> decodes;
    SetImageDecoder([&](const std::string& path, int) {
        ++decodes[path];
        auto image = std::make_shared<CoverImage>();
        image->width = image->fileWidth = 60, image->height = image->fileHeight = 40;
        image->argb.assign(60 * 40, 0xFF000000);
        return std::shared_ptr<const CoverImage>(image);
    });
    TempFolder folder;
    constexpr int kPictures = 8;
    for (int i = 0; i < kPictures; ++i) {
        const std::string path = folder / ("bild" + std::to_string(i) + ".png");
        WritePngHeader(path, 60, 40);
        prompt.AnswerFile({path});
        // Each inserted picture is left selected one pixel to the left of the next click.
        // Deselecting it keeps its handle from catching that click.
        doc.SetCanvasSelection(CANVAS_DISC, false);  // no handle under the next click
        editor.m_nTool = CoverEditor::TOOL_IMAGE;
        Drag(0, {10 + i, 10}, {});
    }
    ASSERT_EQ(Objects().size(), std::size_t(kPictures));
    for (int i = 0; i < kPictures; ++i) doc.OnEditUndo();
    EXPECT_TRUE(Objects().empty());
    for (int i = 0; i < kPictures; ++i) doc.OnEditRedo();
    ASSERT_EQ(Objects().size(), std::size_t(kPictures));
    for (const auto& o : Objects()) EXPECT_TRUE(dynamic_cast<CImageObj*>(o.get())->HasImage());
    // Each path was decoded exactly once across its insertion, eight undos and eight redos.
    for (const auto& [path, count] : decodes) EXPECT_EQ(count, 1) << path;
    SetImageDecoder(nullptr);
}

TEST_F(CoverEdit, PropertiesOfTheUpperOfTwoObjectsSelectBothAndCancelDropsTheStep) {
    Add(10, 10, 30, 20);
    CBaseObject* upper = Add(20, 15, 40, 30);
    Add(70, 70, 80, 80, true);
    // At (25, 17) both rectangles overlap. The press selects the upper one alone and deselects the
    // third.
    Drag(0, {25, 17}, {});  // the double click's first press selects the upper one alone
    CDialog* shown = nullptr;
    // The scripted answer takes the dialog's place: it writes the new fill and returns IDOK.
    prompt.AnswerModal([&](CDialog& d) {
        shown = &d;
        static_cast<CRectangleObj*>(upper)->m_crFill = 0x00FF00;  // as the dialog's OK writes
        return IDOK;
    });
    EXPECT_TRUE(editor.EditObjectProperties(POINT{25, 17}, map));
    EXPECT_EQ(shown ? shown->GetTemplateId() : 0u, IDD_RECTANGLE);
    // Both objects under the point end up selected, and the third stays unselected.
    EXPECT_EQ(Selection(), (std::vector<bool>{true, true, false}));
    // The accepted change is one undo step.
    EXPECT_EQ(doc.UndoStates().size(), 1u);
    EXPECT_TRUE(doc.IsModified());
    prompt.AnswerModal(IDCANCEL);
    // Cancelling returns false and removes the step it took, so the count stays at 1.
    EXPECT_FALSE(editor.EditObjectProperties(POINT{25, 17}, map));
    EXPECT_EQ(doc.UndoStates().size(), 1u);
    EXPECT_FALSE(editor.EditObjectProperties(POINT{90, 5}, map)) << "nothing there";
}

TEST_F(CoverEdit, ZoomStepsAreBoundedAndFitNeedsAnArea) {
    // Each wheel notch multiplies the zoom by 1.2, so three notches give 1.2³ = 1.728.
    for (int i = 0; i < 3; ++i) editor.Wheel(120);
    EXPECT_NEAR(editor.m_fZoom, 1.728f, 1e-5);
    // A negative delta of any size steps down once: 1.728 / 1.2 = 1.44.
    editor.Wheel(-1);
    EXPECT_NEAR(editor.m_fZoom, 1.44f, 1e-5);
    for (int i = 0; i < 100; ++i) editor.ZoomIn();
    EXPECT_EQ(editor.m_fZoom, CoverEditor::kMaxZoom);
    for (int i = 0; i < 200; ++i) editor.ZoomOut();
    EXPECT_EQ(editor.m_fZoom, CoverEditor::kMinZoom);
    // Even at the smallest zoom, a device pixel maps to a non-zero model coordinate.
    EXPECT_NE(editor.DeviceToModel(POINT{1, 1}, map).x, 0);

    // The disc is 11700 square; 300 pixels are 30000 units.
    editor.FitToWindow(map);
    // The 300-pixel height is the limit here, giving 30000 / 11700 ≈ 2.564.
    EXPECT_NEAR(editor.m_fZoom, 30000.0f / 11700, 1e-4);
    PixelMap empty = map;
    empty.client = SIZE{0, 300};
    editor.SetZoom(1.0f);
    // With a client area of zero width, fitting leaves the zoom unchanged.
    editor.FitToWindow(empty);
    EXPECT_EQ(editor.m_fZoom, 1.0f);
}

TEST_F(CoverEdit, AfterAnUpdateTheShownKindStaysOrFallsBackToTheFirstThereIs) {
    struct Case {
        std::vector<int> kinds;
        int shown;
        int expected;
    };
    // The shown kind is kept when it is present. Otherwise the expected values are the lowest kind
    // present, or 4 when the document has no canvases.
    const Case cases[] = {{{3, 2, 0, 1}, 2, 2}, {{2, 1}, 3, 1}, {{3}, 0, 3}, {{}, 3, 4}};
    for (const Case& c : cases) {
        doc.Content().canvases.clear();
        // Canvases of 100 × 100 units are added in the listed order.
        for (int k : c.kinds) doc.Content().canvases.push_back(std::make_unique<CCanvas>(static_cast<CanvasKind>(k), 100, 100));
        editor.m_nCanvasKind = c.shown;
        editor.OnUpdate();
        EXPECT_EQ(editor.m_nCanvasKind, c.expected);
    }
}

}  // namespace
}  // namespace cover_edit_test
