// The controls' behaviour without a window: the fader's range and pixel mapping,
// dragging and keys, the click model, and the dual interface by dispid.
#include <gtest/gtest.h>

#include "platform/controls/StandardControls.h"
#include "platform/ui/Bitmap.h"

namespace {

TEST(FaderModel, RangeClampsTheValue) {
    FaderModel f;
    f.SetMinimum(0);
    f.SetMaximum(2000);
    EXPECT_TRUE(f.SetValue(1500));
    f.SetMaximum(1000);  // the recording page narrows the range at run time
    EXPECT_EQ(f.Value(), 1000);
    EXPECT_FALSE(f.SetValue(5000));
    EXPECT_EQ(f.Value(), 1000);
    // Minimum above maximum: the range is still the span between them.
    f.SetMinimum(1200);
    EXPECT_EQ(f.Low(), 1000);
    EXPECT_EQ(f.High(), 1200);
    EXPECT_EQ(f.Value(), 1000);
}

TEST(FaderModel, PixelsAndValuesMapBothWays) {
    struct Case {
        SIZE size;
        LONG min, max, value;
        int pixel;
    };
    FaderModel f;
    // Vertical 20 × 110: thumb 10, track centres 5 … 104; the maximum at the top.
    // Horizontal 110 × 20: the minimum at the left.
    for (Case c : {Case{{20, 110}, -601, 0, 0, 5}, Case{{20, 110}, -601, 0, -601, 104}, Case{{20, 110}, 0, 99, 50, 54},
                   Case{{110, 20}, 0, 10000, 0, 5}, Case{{110, 20}, 0, 10000, 10000, 104}}) {
        f.SetMinimum(c.min);
        f.SetMaximum(c.max);
        EXPECT_EQ(f.PositionOf(c.value, c.size), c.pixel) << c.value;
        EXPECT_EQ(f.ValueAt(c.pixel, c.size), c.value) << c.pixel;
    }
    f.SetMinimum(0);
    f.SetMaximum(1000);
    EXPECT_EQ(f.ValueAt(-50, SIZE{20, 110}), 1000);  // beyond the track: clamped
    EXPECT_EQ(f.ValueAt(500, SIZE{20, 110}), 0);
}

TEST(FaderModel, DragGrabsTheThumbWhereItWasHit) {
    FaderModel f;
    f.SetMinimum(0);
    f.SetMaximum(1000);
    f.SetValue(500);
    const SIZE size{20, 110};
    RECT thumb = f.ThumbRect(size);
    // Pressing the thumb off its centre does not move it; moving then keeps the offset.
    EXPECT_FALSE(f.BeginDrag(POINT{10, thumb.top + 1}, size));
    EXPECT_TRUE(f.Drag(POINT{10, thumb.top + 1 - 10}, size));
    EXPECT_GT(f.Value(), 500);
    f.EndDrag();
    // Pressing the track jumps there; Escape goes back.
    EXPECT_TRUE(f.BeginDrag(POINT{10, 104}, size));
    EXPECT_EQ(f.Value(), 0);
    EXPECT_TRUE(f.CancelDrag());
    EXPECT_GT(f.Value(), 500);
    EXPECT_FALSE(f.Dragging());
}

TEST(FaderModel, StepsAreAHundredthOfTheRange) {
    FaderModel f;
    f.SetMinimum(-601);
    f.SetMaximum(0);
    f.SetValue(-300);
    EXPECT_TRUE(f.Step(1));
    EXPECT_EQ(f.Value(), -294);
    EXPECT_TRUE(f.Step(-100));
    EXPECT_EQ(f.Value(), -601);
    FaderModel tiny;
    tiny.SetMaximum(10);
    tiny.Step(1);
    EXPECT_EQ(tiny.Value(), 1);  // at least one
}

TEST(ClickModel, ClickNeedsPressAndReleaseInside) {
    struct Case {
        POINT down, move, up;
        bool click;
        bool downWhileAway;
    };
    const SIZE s{50, 20};
    for (Case c : {Case{{5, 5}, {6, 6}, {7, 7}, true, true}, Case{{5, 5}, {80, 5}, {80, 5}, false, false},
                   Case{{5, 5}, {80, 5}, {5, 5}, true, false}, Case{{-1, 5}, {5, 5}, {5, 5}, false, false}}) {
        ClickModel m;
        m.MouseDown(c.down, s);
        m.MouseMove(c.move, s);
        EXPECT_EQ(m.Down(), c.downWhileAway) << c.move.x;
        EXPECT_EQ(m.MouseUp(c.up, s), c.click) << c.up.x;
        EXPECT_FALSE(m.Down());
    }
}

TEST(Controls, DualInterfaceByDispid) {
    CComPtr<IFaderCtrl> fader;
    ASSERT_EQ(CreateComInstance<FaderControl>(IID_IFaderCtrl, reinterpret_cast<void**>(&fader)), S_OK);
    CComQIPtr<IDispatch> disp(fader.p);
    ASSERT_TRUE(disp);
    auto put = [&](DISPID id, LONG v) {
        CComVariant arg(v);
        DISPPARAMS p{&arg, nullptr, 1, 0};
        return disp->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr, nullptr);
    };
    // What the VST page sets by number.
    EXPECT_EQ(put(DISPID_FADER_MAXIMUM, 10000), S_OK);
    EXPECT_EQ(put(DISPID_FADER_TICKCOUNT, 0), S_OK);
    EXPECT_EQ(put(DISPID_FADER_SHOWVALUE, 0), S_OK);
    EXPECT_EQ(put(DISPID_FADER_THUMBSIZE, 4), S_OK);
    EXPECT_EQ(put(DISPID_FADER_BACKCOLOR, 0xA76E34), S_OK);
    EXPECT_EQ(put(DISPID_FADER_VALUE, 2500), S_OK);
    EXPECT_EQ(put(99, 1), DISP_E_MEMBERNOTFOUND);
    LONG v = 0;
    fader->GetValue(&v);
    EXPECT_EQ(v, 2500);
    EXPECT_EQ(static_cast<FaderControl*>(fader.p)->BackColor(), 0xA76E34u);

    CComPtr<IControlWindow> window;
    ASSERT_EQ(fader->QueryInterface(&window), S_OK);
    CComBSTR minimum("Minimum"), bad("Farbe"), text("-601"), notNumber("viel");
    EXPECT_EQ(window->SetPersistedProperty(minimum, text), S_OK);
    EXPECT_EQ(window->SetPersistedProperty(minimum, notNumber), E_INVALIDARG);
    EXPECT_EQ(window->SetPersistedProperty(bad, text), E_INVALIDARG);
    fader->GetMinimum(&v);
    EXPECT_EQ(v, -601);
    // Without a windowing layer the control has no window, and says so.
    HWND hwnd = reinterpret_cast<HWND>(1);
    EXPECT_EQ(window->CreateControlWindow(nullptr, RECT{0, 0, 20, 100}, 5, WS_CHILD, &hwnd), S_FALSE);
    EXPECT_EQ(hwnd, nullptr);
}

TEST(Controls, ImageButtonReadsABitmapStreamFromItsStart) {
    CComPtr<IButtonCtrl> button;
    ASSERT_EQ(CreateComInstance<ButtonControl>(IID_IButtonCtrl, reinterpret_cast<void**>(&button)), S_OK);
    DibImage img;
    img.header.biWidth = 2;
    img.header.biHeight = 1;
    img.header.biBitCount = 32;
    img.bits = {10, 20, 30, 128, 1, 2, 3, 255};
    std::vector<BYTE> file = WriteBmpFile(img);
    CComPtr<IStream> stream;
    ASSERT_EQ(CreateMemoryStream(&stream), S_OK);
    StreamWriteAll(stream, file.data(), static_cast<ULONG>(file.size()));  // left at the end, as hosts leave it
    EXPECT_EQ(button->SetImage(stream), S_OK);
    auto* object = static_cast<ButtonControl*>(button.p);
    EXPECT_EQ(object->ImageSize(), (SIZE{2, 1}));
    EXPECT_EQ(object->Image(), img.bits);  // premultiplied already: taken as stored

    CComPtr<IStream> junk;
    CreateMemoryStream(&junk, "not a bitmap", 12);
    EXPECT_EQ(button->SetImage(junk), E_INVALIDARG);
    EXPECT_EQ(object->ImageSize(), (SIZE{2, 1}));  // the old image stays
}

}  // namespace
