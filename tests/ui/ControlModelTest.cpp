// The controls' behaviour without a window: the fader's range and pixel mapping,
// dragging and keys, the click model, and the dual interface by dispid; the option
// item, the switch and the image button as hosts reach them (properties by number,
// the names a dialog layout sets, event 1 of a click).
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/controls/StandardControls.h"
#include "platform/ui/Bitmap.h"

namespace {

// A 2 × 1 image of 32-bit pixels, premultiplied.
DibImage TwoPixelImage() {
    DibImage img;
    img.header.biWidth = 2;
    img.header.biHeight = 1;
    img.header.biBitCount = 32;
    // The two pixels are blue, green, red, alpha. The first has all its colours under its alpha of
    // 128, so the bytes already form a valid premultiplied pixel and can be compared unchanged
    // after loading.
    img.bits = {10, 20, 30, 128, 1, 2, 3, 255};
    return img;
}

TEST(FaderModel, RangeClampsTheValue) {
    FaderModel f;
    f.SetMinimum(0);
    f.SetMaximum(2000);
    EXPECT_TRUE(f.SetValue(1500));
    f.SetMaximum(1000);  // the recording page narrows the range at run time
    EXPECT_EQ(f.Value(), 1000);
    // 5000 lies outside the range. The call reports false and the value stays at the top, 1000.
    EXPECT_FALSE(f.SetValue(5000));
    EXPECT_EQ(f.Value(), 1000);
    // Minimum above maximum: the range is still the span between them.
    f.SetMinimum(1200);
    // Low and High are the smaller and the larger bound. A minimum of 1200 above the maximum of
    // 1000 still gives the span 1000 to 1200, and the value 1000 lies in it unchanged.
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
        // Worked case: the range 0 to 99 on the 20 × 110 fader puts 99 at pixel 5, so 50 lands 99
        // − 50 = 49 pixels lower, at 54. ValueAt must give each value back exactly.
        EXPECT_EQ(f.PositionOf(c.value, c.size), c.pixel) << c.value;
        EXPECT_EQ(f.ValueAt(c.pixel, c.size), c.value) << c.pixel;
    }
    f.SetMinimum(0);
    f.SetMaximum(1000);
    EXPECT_EQ(f.ValueAt(-50, SIZE{20, 110}), 1000);  // beyond the track: clamped
    // 500 lies far below the last track centre, so the minimum comes back.
    EXPECT_EQ(f.ValueAt(500, SIZE{20, 110}), 0);
}

TEST(FaderModel, DragGrabsTheThumbWhereItWasHit) {
    FaderModel f;
    f.SetMinimum(0);
    f.SetMaximum(1000);
    f.SetValue(500);
    const SIZE size{20, 110};
    // The thumb rectangle is taken at the value 500, before any press.
    RECT thumb = f.ThumbRect(size);
    // Pressing the thumb off its centre does not move it; moving then keeps the offset.
    EXPECT_FALSE(f.BeginDrag(POINT{10, thumb.top + 1}, size));
    // BeginDrag and Drag report whether the value changed. Moving 10 pixels up goes toward the
    // maximum at the top, so the value rises.
    EXPECT_TRUE(f.Drag(POINT{10, thumb.top + 1 - 10}, size));
    EXPECT_GT(f.Value(), 500);
    // Ending the first drag makes the next press start fresh.
    f.EndDrag();
    // Pressing the track jumps there; Escape goes back.
    EXPECT_TRUE(f.BeginDrag(POINT{10, 104}, size));
    // Pixel 104 is the bottom track centre, which on a vertical fader is the minimum.
    EXPECT_EQ(f.Value(), 0);
    EXPECT_TRUE(f.CancelDrag());
    // CancelDrag restores the value from before this press. That is the value the first drag left
    // above 500, not the 500 set at the start.
    EXPECT_GT(f.Value(), 500);
    EXPECT_FALSE(f.Dragging());
}

TEST(FaderModel, StepsAreAHundredthOfTheRange) {
    FaderModel f;
    f.SetMinimum(-601);
    f.SetMaximum(0);
    f.SetValue(-300);
    EXPECT_TRUE(f.Step(1));
    // The span 0 − (−601) = 601 gives a step of 601 / 100 = 6 with the fraction dropped, so −300
    // becomes −294.
    EXPECT_EQ(f.Value(), -294);
    EXPECT_TRUE(f.Step(-100));
    // −100 steps would go 600 below −294, far past the minimum, so the value stops at −601.
    EXPECT_EQ(f.Value(), -601);
    FaderModel tiny;
    tiny.SetMaximum(10);
    tiny.Step(1);
    EXPECT_EQ(tiny.Value(), 1);  // at least one
}

// Moving inside keeps the button down. Moving out makes Down false, and a release outside is no
// click. Coming back to release inside still clicks. A press outside never starts a click.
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
        // Down is true only while the button is held and the pointer is inside.
        EXPECT_EQ(m.Down(), c.downWhileAway) << c.move.x;
        EXPECT_EQ(m.MouseUp(c.up, s), c.click) << c.up.x;
        // After any release nothing stays held.
        EXPECT_FALSE(m.Down());
    }
}

TEST(Controls, DualInterfaceByDispid) {
    CComPtr<IFaderCtrl> fader;
    // The fader is created for its own interface, and IDispatch is then reached by QueryInterface
    // on the same object.
    ASSERT_EQ(CreateComInstance<FaderControl>(IID_IFaderCtrl, reinterpret_cast<void**>(&fader)), S_OK);
    CComQIPtr<IDispatch> disp(fader.p);
    ASSERT_TRUE(disp);
    // Puts one positional argument, with no named arguments and no result.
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
    // 99 is none of the fader's numbers.
    EXPECT_EQ(put(99, 1), DISP_E_MEMBERNOTFOUND);
    // A value that is no number is refused and leaves the fader where it was.
    CComVariant word("viel");
    DISPPARAMS wordParams{&word, nullptr, 1, 0};
    EXPECT_EQ(disp->Invoke(DISPID_FADER_VALUE, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &wordParams, nullptr, nullptr,
                           nullptr),
              DISP_E_TYPEMISMATCH);
    LONG v = 0;
    fader->GetValue(&v);
    EXPECT_EQ(v, 2500);
    // Reading the colour from the object itself shows that the put reached its field, not only the
    // dispatch layer.
    EXPECT_EQ(static_cast<FaderControl*>(fader.p)->BackColor(), 0xA76E34u);

    CComPtr<IControlWindow> window;
    ASSERT_EQ(fader->QueryInterface(&window), S_OK);
    CComBSTR minimum("Minimum"), bad("Farbe"), text("-601"), notNumber("viel");
    // "-601" parses to a number. A text that is not a number, or an unknown property name, gives
    // E_INVALIDARG.
    EXPECT_EQ(window->SetPersistedProperty(minimum, text), S_OK);
    EXPECT_EQ(window->SetPersistedProperty(minimum, notNumber), E_INVALIDARG);
    EXPECT_EQ(window->SetPersistedProperty(bad, text), E_INVALIDARG);
    fader->GetMinimum(&v);
    // The two refused calls left the minimum at −601.
    EXPECT_EQ(v, -601);
    // Without a windowing layer the control has no window, and says so.
    HWND hwnd = reinterpret_cast<HWND>(1);
    EXPECT_EQ(window->CreateControlWindow(nullptr, RECT{0, 0, 20, 100}, 5, WS_CHILD, &hwnd), S_FALSE);
    EXPECT_EQ(hwnd, nullptr);
}

TEST(Controls, ImageButtonReadsABitmapStreamFromItsStart) {
    CComPtr<IButtonCtrl> button;
    ASSERT_EQ(CreateComInstance<ButtonControl>(IID_IButtonCtrl, reinterpret_cast<void**>(&button)), S_OK);
    const DibImage img = TwoPixelImage();
    std::vector<BYTE> file = WriteBmpFile(img);
    CComPtr<IStream> stream;
    ASSERT_EQ(CreateMemoryStream(&stream), S_OK);
    StreamWriteAll(stream, file.data(), static_cast<ULONG>(file.size()));  // left at the end, as hosts leave it
    // SetImage must rewind the stream itself, since the write left the position past the last
    // byte.
    EXPECT_EQ(button->SetImage(stream), S_OK);
    auto* object = static_cast<ButtonControl*>(button.p);
    EXPECT_EQ(object->ImageSize(), (SIZE{2, 1}));
    EXPECT_EQ(object->Image(), img.bits);  // premultiplied already: taken as stored

    CComPtr<IStream> junk;
    CreateMemoryStream(&junk, "not a bitmap", 12);
    // A stream that does not parse as a bitmap is refused.
    EXPECT_EQ(button->SetImage(junk), E_INVALIDARG);
    EXPECT_EQ(object->ImageSize(), (SIZE{2, 1}));  // the old image stays
}

// ---------------------------------------------------------------------------
// The push controls by number and name

// A value with its type: a get that answers the right number in the wrong type (a
// state as 1 instead of VARIANT_TRUE) is a fault too.
std::string Show(const VARIANT& v) {
    // BSTR values are shown in quotes, so a string "1" and a number 1 print differently.
    if (v.vt == VT_BSTR) return "BSTR \"" + BstrToUtf8(v.bstrVal) + "\"";
    CComVariant text;
    const std::string type = v.vt == VT_BOOL ? "BOOL" : v.vt == VT_I4 ? "I4" : "vt" + std::to_string(v.vt);
    // The value's text comes from VariantChangeType to BSTR, which shows VARIANT_TRUE as -1, so
    // true and a LONG 1 print as "BOOL -1" and "I4 1". A value that does not convert shows its
    // type alone.
    if (FAILED(VariantChangeType(&text, &v, 0, VT_BSTR))) return type;
    return type + " " + BstrToUtf8(text.bstrVal);
}

HRESULT Call(IDispatch* control, DISPID id, WORD flags, std::vector<CComVariant> args, VARIANT* result = nullptr) {
    // Invoke takes the last argument first, so callers list arguments in natural order and they
    // are reversed here.
    std::vector<CComVariant> reversed(args.rbegin(), args.rend());
    // With no arguments the pointer is null and the count 0.
    DISPPARAMS params{reversed.empty() ? nullptr : static_cast<VARIANTARG*>(reversed.data()), nullptr,
                      static_cast<UINT>(reversed.size()), 0};
    return control->Invoke(id, GUID_NULL, 0, flags, &params, result, nullptr, nullptr);
}

CComVariant Get(IDispatch* control, DISPID id) {
    CComVariant value;
    // A failed get is reported through EXPECT, and the test carries on with an empty value.
    EXPECT_EQ(Call(control, id, DISPATCH_PROPERTYGET, {}, &value), S_OK) << "get " << id;
    return value;
}

// What the control object itself keeps, which its view draws.
using Reader = std::function<CComVariant(IUnknown*)>;
// Turns a field getter into a reader of the concrete object. The interface pointer is cast down to
// the object class, so the value read is what the object keeps, not what Invoke answers.
template <class Object, class Interface, class F>
Reader Stored(F field) {
    return [field](IUnknown* control) {
        CComQIPtr<Interface> i(control);
        // Wrapping the result in a CComVariant gives it a variant type that Show can compare with
        // the value put.
        return CComVariant(field(*static_cast<Object*>(i.p)));
    };
}

struct Property {
    DISPID id;
    CComVariant value;  // put, and answered by a get in this type
    Reader stored;
};

struct LayoutProperty {
    // The property name and its text as a dialog layout gives them.
    const char* name;
    const char* text;
    // The number and the value that a dispatch get must then answer.
    DISPID id;
    CComVariant value;
};

struct PushKind {
    const char* name;
    CLSID clsid;
    IID events;
    // The numbers hosts call; the properties below use them as well.
    DISPID caption, state, backColor;
    // Each entry is put, then read back both by number and from the object.
    std::vector<Property> properties;
    std::vector<DISPID> foreign;  // numbers that are not the control's own
    const char* stateName;        // of a dialog layout
    std::vector<LayoutProperty> layout;  // besides caption, state and background
    bool clickSwitches;           // a click turns the state over and reports it
};

// The option item and the switch: caption, state and the two colours at 1 to 4.
template <class Object, class Interface>
std::vector<Property> OneToFour(const char* caption, bool (Object::*state)() const) {
    // State is read through the member-function pointer passed in: Selected for the option item
    // and State for the switch. The colours are cast to LONG so that they come back as I4, like
    // the values put.
    return {{1, CComVariant(caption), Stored<Object, Interface>([](Object& c) { return c.Caption(); })},
            {2, CComVariant(true), Stored<Object, Interface>([state](Object& c) { return (c.*state)(); })},
            {3, CComVariant(LONG(0xA76E34)), Stored<Object, Interface>([](Object& c) { return LONG(c.BackColor()); })},
            {4, CComVariant(LONG(0x123456)), Stored<Object, Interface>([](Object& c) { return LONG(c.ForeColor()); })}};
}
// These numbers lie outside 1 to 4 and include the image button's 8, 10, 15, 17 and 18, so neither
// of the other two controls may answer the button's numbers.
const std::vector<DISPID> kNotOneToFour{0, 5, 8, 10, 13, 15, 17, 18, 99};

const std::vector<PushKind>& Kinds() {
    using Link = LinkButtonControl;
    using Switch = SwitchControl;
    using Button = ButtonControl;
    // Built once and returned by reference. The order is relied on: index 0 is the option item and
    // index 2 the image button, whose caption, state and background sit at 8, 18 and 15.
    static const std::vector<PushKind> kinds{
        {"option item", CLSID_LinkButtonCtrl, IID__ILinkButtonCtrlEvents, 1, 2, 3,
         OneToFour<Link, ILinkButtonCtrl>("Normalisieren anhand RMS-Wert", &Link::Selected), kNotOneToFour,
         "Selected", {{"ForeColor", "0x123456", 4, CComVariant(LONG(0x123456))}}, false},
        {"switch", CLSID_SwitchCtrl, IID__ISwitchCtrlEvents, 1, 2, 3,
         OneToFour<Switch, ISwitchCtrl>("Rauschminderung", &Switch::State), kNotOneToFour,
         "State", {{"ForeColor", "0x123456", 4, CComVariant(LONG(0x123456))}}, true},
        {"image button", CLSID_ButtonCtrl, IID__IButtonCtrlEvents, 8, 18, 15,
         {{8, CComVariant("Weiter"), Stored<Button, IButtonCtrl>([](Button& c) { return c.Caption(); })},
          {18, CComVariant(true), Stored<Button, IButtonCtrl>([](Button& c) { return c.Pressed(); })},
          {15, CComVariant(LONG(0xA76E34)), Stored<Button, IButtonCtrl>([](Button& c) { return LONG(c.BackColor()); })},
          {10, CComVariant(LONG(1)), Stored<Button, IButtonCtrl>([](Button& c) { return c.FrameStyle(); })},
          {17, CComVariant(LONG(1)), Stored<Button, IButtonCtrl>([](Button& c) { return c.ImagePosition(); })}},
         {0, 1, 2, 3, 4, 99},  // no foreground colour
         "Pressed",
         {{"FrameStyle", "1", 10, CComVariant(LONG(1))}, {"ImagePosition", "1", 17, CComVariant(LONG(1))}},
         false},
    };
    return kinds;
}

// Receives a control's events as a host's sink map does, as "1(BOOL -1)".
class EventLog {
public:
    EventLog(IUnknown* control, REFIID events) : control_(control), iid_(events) {
        // The sink turns each event into its number followed by its arguments.
        sink_ = DispatchSink::Create(events, [this](DISPID id, DISPPARAMS* params, VARIANT*) {
            std::string text = std::to_string(id) + "(";
            // rgvarg holds the last argument first, so counting k down from cArgs prints the
            // arguments in declared order. A call without parameters prints "()".
            for (UINT k = params ? params->cArgs : 0; k > 0; --k)
                text += Show(params->rgvarg[k - 1]) + (k > 1 ? ", " : "");
            seen.push_back(text + ")");
            return S_OK;
        });
        // The cookie from advising is what the destructor hands back.
        EXPECT_TRUE(ConnectionAdvise(control, events, sink_, &cookie_));
    }
    // The control is held by a raw pointer, so an EventLog must end before its control is
    // released. The tests declare it after the control, which makes it end first.
    ~EventLog() { ConnectionUnadvise(control_, iid_, cookie_); }
    std::vector<std::string> seen;

private:
    IUnknown* control_;
    IID iid_;
    CComPtr<IDispatch> sink_;
    DWORD cookie_ = 0;
};

class PushControlTest : public ::testing::Test {
protected:
    // Registration lets CoCreateInstance find the three classes by their identifiers.
    void SetUp() override { RegisterStandardControls(); }
    // Made by class identifier, as hosts make it.
    static CComPtr<IDispatch> Create(const PushKind& kind) {
        CComPtr<IDispatch> control;
        EXPECT_EQ(CoCreateInstance(kind.clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&control)),
                  S_OK);
        return control;
    }
    // Collects the Show text of every listed property, so a refused call that changed any of them
    // shows as a difference.
    static std::vector<std::string> Snapshot(const PushKind& kind, IDispatch* control) {
        std::vector<std::string> values;
        for (const Property& p : kind.properties) values.push_back(Show(Get(control, p.id)));
        return values;
    }
};

TEST_F(PushControlTest, EachPropertyKeepsItsOwnValueByNumber) {
    for (const PushKind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        CComPtr<IDispatch> control = Create(kind);
        ASSERT_TRUE(control);
        // All put first, so that two numbers sharing one field show.
        for (const Property& p : kind.properties)
            EXPECT_EQ(Call(control, p.id, DISPATCH_PROPERTYPUT, {p.value}), S_OK) << p.id;
        for (const Property& p : kind.properties) {
            // Both the dispatch answer and the object's own field must show the value put, type
            // included.
            EXPECT_EQ(Show(Get(control, p.id)), Show(p.value)) << p.id;
            EXPECT_EQ(Show(p.stored(control)), Show(p.value)) << p.id;
        }
    }
}

TEST_F(PushControlTest, WrongCallsAreRefusedAndChangeNothing) {
    // A stream object serves as an argument of the wrong type for every property.
    CComPtr<IStream> object;
    ASSERT_EQ(CreateMemoryStream(&object), S_OK);
    struct Case {
        // A member pointer chooses which of the kind's numbers a case uses, so one list covers 2,
        // 1 and 3 as well as the image button's 18, 8 and 15.
        DISPID PushKind::*property;
        WORD flags;
        std::vector<CComVariant> args;
        HRESULT expected;
        CComVariant after;  // the property's value once the call is done
    };
    const WORD put = DISPATCH_PROPERTYPUT;
    // Run in order on one control of each kind.
    const std::vector<Case> cases{
        {&PushKind::state, put, {CComVariant(true)}, S_OK, CComVariant(true)},
        {&PushKind::state, DISPATCH_METHOD, {CComVariant(false)}, S_OK, CComVariant(false)},  // hosts set by method too
        {&PushKind::state, put, {CComVariant(LONG(1))}, S_OK, CComVariant(true)},
        {&PushKind::state, put, {}, DISP_E_BADPARAMCOUNT, CComVariant(true)},
        {&PushKind::state, put, {CComVariant(false), CComVariant(true)}, DISP_E_BADPARAMCOUNT, CComVariant(true)},
        {&PushKind::state, DISPATCH_METHOD, {CComVariant(false), CComVariant(false)}, DISP_E_BADPARAMCOUNT,
         CComVariant(true)},
        {&PushKind::state, put, {CComVariant("vielleicht")}, DISP_E_TYPEMISMATCH, CComVariant(true)},
        {&PushKind::state, put, {CComVariant("false")}, S_OK, CComVariant(false)},
        {&PushKind::caption, put, {CComVariant("Zurück")}, S_OK, CComVariant("Zurück")},
        {&PushKind::caption, put, {CComVariant(object.p)}, DISP_E_TYPEMISMATCH, CComVariant("Zurück")},
        {&PushKind::caption, put, {}, DISP_E_BADPARAMCOUNT, CComVariant("Zurück")},
        // A system colour has the top bit set: it passes whole, as signed or unsigned.
        {&PushKind::backColor, put, {CComVariant(ULONG(0x80000005))}, S_OK, CComVariant(LONG(0x80000005))},
        {&PushKind::backColor, put, {CComVariant("rot")}, DISP_E_TYPEMISMATCH, CComVariant(LONG(0x80000005))},
        {&PushKind::backColor, put, {CComVariant(1e12)}, DISP_E_OVERFLOW, CComVariant(LONG(0x80000005))},
        {&PushKind::backColor, put, {CComVariant(object.p)}, DISP_E_TYPEMISMATCH, CComVariant(LONG(0x80000005))},
        {&PushKind::backColor, put, {CComVariant(LONG(0xFFEEE8))}, S_OK, CComVariant(LONG(0xFFEEE8))},
    };
    for (const PushKind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        CComPtr<IDispatch> control = Create(kind);
        ASSERT_TRUE(control);
        // The cases share one control, so each after value follows from the cases before it. A
        // refused call must leave the value that the last accepted call set, as the true after the
        // two-argument calls shows.
        for (std::size_t k = 0; k < cases.size(); ++k) {
            const Case& c = cases[k];
            const DISPID id = kind.*c.property;
            EXPECT_EQ(Call(control, id, c.flags, c.args), c.expected) << "case " << k;
            // Read back as a scripting host reads: a method call without arguments.
            CComVariant value;
            EXPECT_EQ(Call(control, id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &value), S_OK) << "case " << k;
            // A LONG 1 put into the state comes back as BOOL -1, and the unsigned colour
            // 0x80000005 comes back as the signed LONG with the same bits, because Show compares
            // types as well.
            EXPECT_EQ(Show(value), Show(c.after)) << "case " << k;
        }
        // Taken after the cases, so the foreign-number calls below are measured against the
        // control's final values.
        const std::vector<std::string> before = Snapshot(kind, control);
        for (DISPID id : kind.foreign) {
            CComVariant value;
            EXPECT_EQ(Call(control, id, DISPATCH_PROPERTYGET, {}, &value), DISP_E_MEMBERNOTFOUND) << id;
            // A put of 1 on a foreign number must not land in any of the control's fields; the
            // second snapshot checks this.
            EXPECT_EQ(Call(control, id, DISPATCH_PROPERTYPUT, {CComVariant(LONG(1))}), DISP_E_MEMBERNOTFOUND) << id;
        }
        EXPECT_EQ(Snapshot(kind, control), before);
    }
}

TEST_F(PushControlTest, ImageButtonTakesItsImageByNumberOnlyFromAStream) {
    std::vector<BYTE> file = WriteBmpFile(TwoPixelImage());
    CComPtr<IStream> bitmap, junk;
    ASSERT_EQ(CreateMemoryStream(&bitmap, file.data(), file.size()), S_OK);
    ASSERT_EQ(CreateMemoryStream(&junk, "kein Bild", 9), S_OK);
    // The option item stands in for an object that is not a stream.
    CComPtr<IDispatch> notAStream = Create(Kinds()[0]);

    const PushKind& kind = Kinds()[2];
    CComPtr<IDispatch> control = Create(kind);
    ASSERT_TRUE(control);
    // The concrete object is reached through the interface so that its image size can be read
    // after each put.
    auto& button = *static_cast<ButtonControl*>(CComQIPtr<IButtonCtrl>(control.p).p);
    struct Case {
        CComVariant image;
        HRESULT expected;
        SIZE size;  // of the image the button then shows
    };
    // The cases run in order on one button. Each refused put leaves the 2 × 1 image, while an
    // empty variant or a null object clears it to 0 × 0.
    const Case cases[] = {
        {CComVariant(static_cast<IUnknown*>(bitmap.p)), S_OK, {2, 1}},
        {CComVariant("bild.bmp"), DISP_E_TYPEMISMATCH, {2, 1}},
        {CComVariant(static_cast<IUnknown*>(notAStream.p)), DISP_E_TYPEMISMATCH, {2, 1}},
        {CComVariant(static_cast<IUnknown*>(junk.p)), E_INVALIDARG, {2, 1}},
        {CComVariant(), S_OK, {0, 0}},  // nothing: no image
        {CComVariant(static_cast<IUnknown*>(bitmap.p)), S_OK, {2, 1}},
        {CComVariant(static_cast<IUnknown*>(nullptr)), S_OK, {0, 0}},
    };
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(Call(control, DISPID_BUTTON_IMAGE, DISPATCH_PROPERTYPUT, {cases[k].image}), cases[k].expected)
            << "case " << k;
        EXPECT_EQ(button.ImageSize(), cases[k].size) << "case " << k;
    }
    CComVariant value;
    // The image can only be put; reading it by number is refused.
    EXPECT_EQ(Call(control, DISPID_BUTTON_IMAGE, DISPATCH_PROPERTYGET, {}, &value), DISP_E_MEMBERNOTFOUND);
}

TEST_F(PushControlTest, LayoutPropertiesByName) {
    for (const PushKind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        CComPtr<IDispatch> control = Create(kind);
        ASSERT_TRUE(control);
        // The layout names go through IControlWindow, not through dispatch.
        CComQIPtr<IControlWindow> window(control.p);
        ASSERT_TRUE(window);
        // Run in order, so a refused text must leave the value the previous case set: "rot" leaves
        // 0xA76E34, and "vielleicht" leaves the state true that "1" set.
        std::vector<std::pair<LayoutProperty, HRESULT>> cases{
            {{"Caption", "Aufnahme", kind.caption, CComVariant("Aufnahme")}, S_OK},
            {{"BackColor", "0xA76E34", kind.backColor, CComVariant(LONG(0xA76E34))}, S_OK},
            {{"BackColor", "rot", kind.backColor, CComVariant(LONG(0xA76E34))}, E_INVALIDARG},
            {{kind.stateName, "1", kind.state, CComVariant(true)}, S_OK},
            {{kind.stateName, "vielleicht", kind.state, CComVariant(true)}, E_INVALIDARG},
            {{kind.stateName, "false", kind.state, CComVariant(false)}, S_OK},
            {{"Farbe", "0", kind.backColor, CComVariant(LONG(0xA76E34))}, E_INVALIDARG},
        };
        // The other controls' state names are not this one's.
        for (const PushKind& other : Kinds()) {
            // By now the "false" case has cleared the state, so a refused foreign state name must
            // leave it false.
            if (&other != &kind)
                cases.push_back({{other.stateName, "1", kind.state, CComVariant(false)}, E_INVALIDARG});
        }
        // The kind's own extra layout names come last, and each must be taken.
        for (const LayoutProperty& own : kind.layout) cases.push_back({own, S_OK});
        for (const auto& [p, expected] : cases) {
            EXPECT_EQ(window->SetPersistedProperty(CComBSTR(p.name), CComBSTR(p.text)), expected)
                << p.name << " " << p.text;
            EXPECT_EQ(Show(Get(control, p.id)), Show(p.value)) << p.name << " " << p.text;
        }
    }
}

TEST_F(PushControlTest, AClickFiresEventOneOnce) {
    struct Input {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    // After the WM_SIZE below gives the control 60 × 14, (5, 5) lies inside and (500, 5) outside.
    const LPARAM in = MAKELPARAM(5, 5), out = MAKELPARAM(500, 5);
    const Input down{WM_LBUTTONDOWN, MK_LBUTTON, in}, up{WM_LBUTTONUP, 0, in};
    struct Gesture {
        const char* name;
        std::vector<Input> inputs;
        int clicks;
    };
    // A double click counts as a second press, so down, up, double click, up makes two clicks.
    // Escape while held cancels the press. WM_ENABLE with 0 disables the control, so neither the
    // mouse nor Space clicks it.
    const Gesture gestures[] = {
        {"pressed and released", {down, up}, 1},
        {"released outside", {down, {WM_MOUSEMOVE, MK_LBUTTON, out}, {WM_LBUTTONUP, 0, out}}, 0},
        {"dragged out and back", {down, {WM_MOUSEMOVE, MK_LBUTTON, out}, {WM_MOUSEMOVE, MK_LBUTTON, in}, up}, 1},
        {"Escape while held", {down, {WM_KEYDOWN, VK_ESCAPE, 0}, up}, 0},
        {"released without a press", {up}, 0},
        {"double click", {down, up, {WM_LBUTTONDBLCLK, MK_LBUTTON, in}, up}, 2},
        {"Space", {{WM_KEYDOWN, VK_SPACE, 0}}, 1},
        {"Enter", {{WM_KEYDOWN, VK_RETURN, 0}}, 1},
        {"Tab", {{WM_KEYDOWN, VK_TAB, 0}}, 0},
        {"disabled", {{WM_ENABLE, 0, 0}, down, up, {WM_KEYDOWN, VK_SPACE, 0}}, 0},
    };
    for (const PushKind& kind : Kinds()) {
        for (const Gesture& g : gestures) {
            SCOPED_TRACE(std::string(kind.name) + ", " + g.name);
            // Each gesture gets a fresh control and event log, so the counts and the state start
            // from nothing.
            CComPtr<IDispatch> control = Create(kind);
            ASSERT_TRUE(control);
            CComQIPtr<IControlWindow> window(control.p);
            EventLog events(control, kind.events);
            // Gives the control its size before any input arrives.
            window->WindowMessage(WM_SIZE, 0, MAKELPARAM(60, 14), nullptr);
            for (const Input& i : g.inputs) window->WindowMessage(i.message, i.wParam, i.lParam, nullptr);
            // The switch reports its new state; the others report the click alone and
            // leave their state to the host.
            std::vector<std::string> expected;
            // VARIANT_TRUE shows as -1 through Show, so the switch's first click reports "1(BOOL
            // -1)" and its second "1(BOOL 0)".
            for (int k = 0; k < g.clicks; ++k)
                expected.push_back(kind.clickSwitches ? (k % 2 == 0 ? "1(BOOL -1)" : "1(BOOL 0)") : "1()");
            EXPECT_EQ(events.seen, expected);
            // Only the switch ends on, and only after an odd number of clicks; the other kinds
            // stay false.
            const bool on = kind.clickSwitches && g.clicks % 2 == 1;
            EXPECT_EQ(Show(Get(control, kind.state)), Show(CComVariant(on)));
        }
    }
}

// Only a click fires event 1, so the host's puts of true and false leave the log empty.
TEST_F(PushControlTest, TheHostSettingTheStateFiresNothing) {
    for (const PushKind& kind : Kinds()) {
        SCOPED_TRACE(kind.name);
        CComPtr<IDispatch> control = Create(kind);
        ASSERT_TRUE(control);
        EventLog events(control, kind.events);
        EXPECT_EQ(Call(control, kind.state, DISPATCH_PROPERTYPUT, {CComVariant(true)}), S_OK);
        EXPECT_EQ(Call(control, kind.state, DISPATCH_PROPERTYPUT, {CComVariant(false)}), S_OK);
        EXPECT_TRUE(events.seen.empty());
    }
}

}  // namespace
