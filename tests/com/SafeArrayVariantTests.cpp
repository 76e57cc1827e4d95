/*
 * Tests the SAFEARRAY and VARIANT functions: one-dimensional arrays with any lower bound, bounds
 * checks, element sizes, lock counting, Redim and copying, with extra checks for element types
 * that own data (BSTR, interface, VARIANT). After that come VARIANT clearing, deep copying and
 * type conversion. Probe counts live objects and RefsOf reads a reference count, so tests can
 * watch references taken and released by arrays and variants. Show, Bstr and Typed build and print
 * variants for a table of VariantChangeType cases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/com/Com.h"

namespace {

// Counts live instances so a test sees references kept and dropped.
class Probe final : public ComObject<Probe, IUnknown> {
public:
    Probe() { ++alive; }
    ~Probe() override { --alive; }
    // Shared by all instances and never reset by Probe itself, so each test that reads it sets it
    // to zero first.
    static inline int alive = 0;
};

// AddRef followed by Release returns the count as it was before the call. Only valid while p is
// alive.
ULONG RefsOf(IUnknown* p) {
    p->AddRef();
    return p->Release();
}

// Runs once each for lower bounds 0, 5 and -3. Elements are addressed from the lower bound, so
// data()[0] holds element lower, and lower - 1 and lower + 4 are out of range.
TEST(SafeArray, VectorBoundsAndElementAccess) {
    for (LONG lower : {0, 5, -3}) {
        SCOPED_TRACE(lower);
        CSafeArray a;
        a.Attach(SafeArrayCreateVector(VT_R4, lower, 4));
        ASSERT_NE(a.get(), nullptr);
        LONG lb = 99, ub = 99;
        EXPECT_EQ(SafeArrayGetLBound(a, 1, &lb), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(a, 1, &ub), S_OK);
        EXPECT_EQ(lb, lower);
        // Four elements starting at lower end at lower + 3.
        EXPECT_EQ(ub, lower + 3);
        EXPECT_EQ(SafeArrayGetLBound(a, 2, &lb), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayGetDim(a), 1u);
        EXPECT_EQ(SafeArrayGetElemsize(a), 4u);
        VARTYPE vt = VT_EMPTY;
        EXPECT_EQ(SafeArrayGetVartype(a, &vt), S_OK);
        EXPECT_EQ(vt, VT_R4);

        for (LONG i = lower; i < lower + 4; ++i) {
            float v = 0.5f * static_cast<float>(i);
            ASSERT_EQ(SafeArrayPutElement(a, &i, &v), S_OK);
        }
        LONG last = lower + 3;
        float got = 0;
        EXPECT_EQ(SafeArrayGetElement(a, &last, &got), S_OK);
        EXPECT_EQ(got, 0.5f * static_cast<float>(last));
        EXPECT_EQ(a.data<float>()[0], 0.5f * static_cast<float>(lower));

        for (LONG bad : {lower - 1, lower + 4}) {
            float v = 1;
            EXPECT_EQ(SafeArrayPutElement(a, &bad, &v), DISP_E_BADINDEX);
            EXPECT_EQ(SafeArrayGetElement(a, &bad, &v), DISP_E_BADINDEX);
        }
    }
}

// Two dimensions, missing bounds, and the element types VT_EMPTY, VT_NULL or a VT_ARRAY-flagged
// type give null. A zero-length vector still exists, with upper bound 0 - 1 = -1. A null array
// destroys successfully and counts zero elements.
TEST(SafeArray, CreationOfWhatIsNotSupportedGivesNull) {
    SAFEARRAYBOUND two[2] = {{2, 0}, {3, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_R4, 2, two), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_R4, 1, nullptr), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 3), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VT_NULL, 0, 3), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(VARTYPE(VT_R4 | VT_ARRAY), 0, 3), nullptr);

    CSafeArray empty(VT_R4, 0);
    ASSERT_NE(empty.get(), nullptr);
    EXPECT_EQ(empty.size(), 0u);
    LONG ub = 0;
    EXPECT_EQ(SafeArrayGetUBound(empty, 1, &ub), S_OK);
    EXPECT_EQ(ub, -1);

    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
    EXPECT_EQ(SafeArrayElementCount(nullptr), 0u);
}

// Element size follows the type: pointer-sized for BSTR and interfaces, the whole struct for
// VARIANT.
TEST(SafeArray, ElementSizes) {
    struct Case { VARTYPE vt; UINT size; } cases[] = {
        {VT_I1, 1}, {VT_UI1, 1}, {VT_I2, 2}, {VT_BOOL, 2}, {VT_I4, 4}, {VT_UI4, 4}, {VT_R4, 4},
        {VT_R8, 8}, {VT_I8, 8}, {VT_BSTR, sizeof(BSTR)}, {VT_UNKNOWN, sizeof(IUnknown*)},
        {VT_VARIANT, sizeof(VARIANT)},
    };
    for (const auto& c : cases) {
        CSafeArray a(c.vt, 2);
        ASSERT_NE(a.get(), nullptr) << c.vt;
        EXPECT_EQ(SafeArrayGetElemsize(a), c.size) << c.vt;
    }
}

// SafeArrayLock and SafeArrayAccessData each add one to cLocks. While any lock is held, Destroy
// and Redim refuse with DISP_E_ARRAYISLOCKED and leave the data intact. Unlocking an unlocked
// array gives E_UNEXPECTED.
TEST(SafeArray, LockedArrayIsNeitherDestroyedNorResized) {
    SAFEARRAY* a = SafeArrayCreateVector(VT_BSTR, 0, 2);
    ASSERT_NE(a, nullptr);
    LONG i = 0;
    CComBSTR text("bleibt");
    ASSERT_EQ(SafeArrayPutElement(a, &i, text.m_str), S_OK);

    ASSERT_EQ(SafeArrayLock(a), S_OK);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(a, &data), S_OK);  // second lock
    EXPECT_EQ(data, a->pvData);
    EXPECT_EQ(a->cLocks, 2u);
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
    SAFEARRAYBOUND bound{5, 0};
    EXPECT_EQ(SafeArrayRedim(a, &bound), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(BstrToUtf8(static_cast<BSTR*>(data)[0]), "bleibt");  // still intact

    EXPECT_EQ(SafeArrayUnaccessData(a), S_OK);
    // One lock is still held after UnaccessData, so destroying still fails.
    EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnlock(a), S_OK);
    EXPECT_EQ(SafeArrayUnlock(a), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

// SafeArrayGetElement gives back a copy, which s owns and frees.
std::string BstrAt(SAFEARRAY* a, LONG i) {
    CComBSTR s;
    EXPECT_EQ(SafeArrayGetElement(a, &i, &s), S_OK);
    return s.ToUtf8();
}

// Put stores its own copy and frees the string it replaces. SafeArrayCopy copies every string.
// Redim frees the strings it drops and fills added slots with null.
TEST(SafeArray, BstrElementsAreCopiedRedimmedAndFreed) {
    CSafeArray names(VT_BSTR, 3);
    const char* texts[] = {"eins", "zwei", "drei"};
    for (LONG i = 0; i < 3; ++i) {
        CComBSTR s(texts[i]);
        ASSERT_EQ(SafeArrayPutElement(names, &i, s.m_str), S_OK);
        EXPECT_NE(names.data<BSTR>()[i], s.m_str) << "the array keeps its own copy";
    }
    LONG one = 1;
    CComBSTR replaced("ZWEI");
    ASSERT_EQ(SafeArrayPutElement(names, &one, replaced.m_str), S_OK);  // old element freed

    CSafeArray copy;
    ASSERT_EQ(SafeArrayCopy(names, &copy), S_OK);
    ASSERT_EQ(copy.size(), 3u);
    for (LONG i = 0; i < 3; ++i) {
        EXPECT_NE(copy.data<BSTR>()[i], names.data<BSTR>()[i]);
        EXPECT_EQ(BstrAt(copy, i), BstrAt(names, i));
    }
    CComBSTR other("anders");
    ASSERT_EQ(SafeArrayPutElement(names, &one, other.m_str), S_OK);
    // The copy holds separate strings, so changing the source leaves the copy's element 1 as it
    // was.
    EXPECT_EQ(BstrAt(copy, 1), "ZWEI");

    SAFEARRAYBOUND shorter{1, 0};
    ASSERT_EQ(SafeArrayRedim(copy, &shorter), S_OK);  // drops two strings
    EXPECT_EQ(BstrAt(copy, 0), "eins");
    SAFEARRAYBOUND longer{4, 0};
    ASSERT_EQ(SafeArrayRedim(copy, &longer), S_OK);
    EXPECT_EQ(BstrAt(copy, 0), "eins");
    for (LONG i = 1; i < 4; ++i) EXPECT_EQ(copy.data<BSTR>()[i], nullptr);
    SAFEARRAYBOUND none{0, 0};
    ASSERT_EQ(SafeArrayRedim(names, &none), S_OK);
    EXPECT_EQ(names.size(), 0u);
}

// Redim keeps elements by position, not by index. With lower bound 1, the values 10, 20, 30, 40
// shrink to 10, 20, and growing to five slots at lower bound 0 gives 10, 20, 0, 0, 0.
TEST(SafeArray, RedimKeepsLeadingElementsAndTakesTheNewLowerBound) {
    CSafeArray a;
    a.Attach(SafeArrayCreateVector(VT_I4, 1, 4));
    for (int i = 0; i < 4; ++i) a.data<LONG>()[i] = 10 * (i + 1);
    SAFEARRAYBOUND two{2, 1};
    ASSERT_EQ(SafeArrayRedim(a, &two), S_OK);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a.data<LONG>()[1], 20);
    SAFEARRAYBOUND five{5, 0};
    ASSERT_EQ(SafeArrayRedim(a, &five), S_OK);
    LONG lb = -1;
    SafeArrayGetLBound(a, 1, &lb);
    EXPECT_EQ(lb, 0);
    const LONG expected[] = {10, 20, 0, 0, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.data<LONG>()[i], expected[i]) << i;
}

// Data of destroyed arrays is used again; a new array must not show what it held.
TEST(SafeArray, ReusedDataStartsOutEmpty) {
    constexpr std::size_t kBytes = 32 << 10;  // an audio block's size, kept for reuse
    constexpr ULONG kFloats = kBytes / sizeof(float);
    struct Case {
        const char* name;
        std::function<SAFEARRAY*()> make;
    } cases[] = {
        {"numbers", [] { return SafeArrayCreateVector(VT_R4, 0, kFloats); }},
        {"strings, even unset", [] { return SafeArrayCreateVectorUninit(VT_BSTR, 0, kBytes / sizeof(BSTR)); }},
        {"interfaces, even unset", [] { return SafeArrayCreateVectorUninit(VT_UNKNOWN, 0, kBytes / sizeof(IUnknown*)); }},
        {"variants, even unset", [] { return SafeArrayCreateVectorUninit(VT_VARIANT, 0, kBytes / sizeof(VARIANT)); }},
        {"grown part after Redim",
         [] {
             SAFEARRAY* a = SafeArrayCreateVector(VT_R4, 0, 1);
             SAFEARRAYBOUND all{kFloats, 0};
             // The comma operator destroys the array and sets it to null when Redim fails.
             if (a && FAILED(SafeArrayRedim(a, &all))) SafeArrayDestroy(a), a = nullptr;
             return a;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Eight arrays are filled with -1.5 and destroyed before each case, so the next
            // allocation may reuse their memory. The new array must still read as zero bytes, even
            // when made uninit for types that own data.
            std::vector<CSafeArray> dirty(8);  // more than a thread keeps
            for (CSafeArray& d : dirty) {
                d.Attach(SafeArrayCreateVectorUninit(VT_R4, 0, kFloats));
                ASSERT_NE(d.data<float>(), nullptr);
                std::fill_n(d.data<float>(), kFloats, -1.5f);
            }
        }
        CSafeArray a;
        a.Attach(c.make());
        ASSERT_NE(a.get(), nullptr);
        const auto* bytes = a.data<const unsigned char>();
        EXPECT_TRUE(std::all_of(bytes, bytes + kBytes, [](unsigned char b) { return b == 0; }));
    }
}

// Put copies the variant together with its string. SafeArrayCopy copies every variant, so a value
// read back is a further copy that the reader must clear.
TEST(SafeArray, VariantElementsAreDeepCopies) {
    CSafeArray a(VT_VARIANT, 2);
    LONG i0 = 0, i1 = 1;
    CComVariant text("Marke");
    CComVariant number(LONG(7));
    ASSERT_EQ(SafeArrayPutElement(a, &i0, &text), S_OK);
    ASSERT_EQ(SafeArrayPutElement(a, &i1, &number), S_OK);
    EXPECT_NE(a.data<VARIANT>()[0].bstrVal, text.bstrVal);

    CSafeArray copy;
    ASSERT_EQ(SafeArrayCopy(a, &copy), S_OK);
    VARIANT out;
    ASSERT_EQ(SafeArrayGetElement(copy, &i0, &out), S_OK);
    EXPECT_EQ(out.vt, VT_BSTR);
    EXPECT_EQ(BstrToUtf8(out.bstrVal), "Marke");
    VariantClear(&out);
    ASSERT_EQ(SafeArrayGetElement(copy, &i1, &out), S_OK);
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_EQ(out.lVal, 7);
}

// One element holding the probe adds one reference, and putting the same object again releases the
// old reference, so the count stays at 2. A copy of the array holds one more until destroyed, Get
// hands out another, and Redim to zero releases the array's.
TEST(SafeArray, InterfaceElementsHoldReferences) {
    Probe::alive = 0;
    {
        CComPtr<IUnknown> probe(MakeComObject<Probe>().p);
        ASSERT_EQ(RefsOf(probe), 1u);
        CSafeArray a(VT_UNKNOWN, 2);
        LONG i = 0;
        ASSERT_EQ(SafeArrayPutElement(a, &i, probe.p), S_OK);
        EXPECT_EQ(RefsOf(probe), 2u);
        ASSERT_EQ(SafeArrayPutElement(a, &i, probe.p), S_OK);  // same object again: no leak
        EXPECT_EQ(RefsOf(probe), 2u);
        {
            CSafeArray copy;
            ASSERT_EQ(SafeArrayCopy(a, &copy), S_OK);
            EXPECT_EQ(RefsOf(probe), 3u);
        }
        EXPECT_EQ(RefsOf(probe), 2u);
        CComPtr<IUnknown> got;
        ASSERT_EQ(SafeArrayGetElement(a, &i, &got), S_OK);
        EXPECT_EQ(got.p, probe.p);
        EXPECT_EQ(RefsOf(probe), 3u);
        SAFEARRAYBOUND none{0, 0};
        ASSERT_EQ(SafeArrayRedim(a, &none), S_OK);
        EXPECT_EQ(RefsOf(probe), 2u);
    }
    // Once every owner is gone, the probe has been destroyed.
    EXPECT_EQ(Probe::alive, 0);
}

// The ownership rule: an array passed in stays the caller's; one handed back is the caller's.
HRESULT MakeLevels(ULONG count, SAFEARRAY** out) {
    if (!out) return E_POINTER;
    CSafeArray levels(VT_R4, count);
    float* data = levels.data<float>();
    // A zero count needs no data, so a null pointer is an error only when count is nonzero.
    if (count && !data) return E_OUTOFMEMORY;
    // Levels are 0, -6, -12, and so on; element 2 is -6 × 2 = -12.
    for (ULONG i = 0; i < count; ++i) data[i] = -6.0f * static_cast<float>(i);
    *out = levels.Detach();
    return S_OK;
}
struct Keeper {
    CSafeArray kept;
    // Keeps a copy because the array passed in stays the caller's.
    HRESULT Take(SAFEARRAY* in) { return SafeArrayCopy(in, &kept); }
};

TEST(SafeArray, OwnershipThroughParameters) {
    Keeper keeper;
    {
        CSafeArray levels;
        ASSERT_EQ(MakeLevels(3, &levels), S_OK);
        ASSERT_EQ(levels.size(), 3u);
        ASSERT_EQ(keeper.Take(levels), S_OK);
    }  // the caller's array is gone; the keeper's copy lives on
    ASSERT_EQ(keeper.kept.size(), 3u);
    EXPECT_EQ(keeper.kept.data<float>()[2], -12.0f);

    CComVariant v;
    v.vt = VT_ARRAY | VT_R4;
    ASSERT_EQ(MakeLevels(4, &v.parray), S_OK);  // the variant owns it now and frees it on clear
    // Copying the variant copies its array too, so each variant frees its own.
    CComVariant copy(v);
    EXPECT_NE(copy.parray, v.parray);
    EXPECT_EQ(SafeArrayElementCount(copy.parray), 4u);
}

// VariantClear releases an interface, frees a BSTR, leaves alone whatever a VT_BYREF value points
// at, and resets vt to VT_EMPTY. A vt it does not accept gives DISP_E_BADVARTYPE.
TEST(Variant, ClearReleasesWhatItOwns) {
    Probe::alive = 0;
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UNKNOWN;
    v.punkVal = MakeComObject<Probe>().Detach();
    EXPECT_EQ(Probe::alive, 1);
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(Probe::alive, 0);
    EXPECT_EQ(v.vt, VT_EMPTY);

    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringUtf8("frei");
    EXPECT_EQ(VariantClear(&v), S_OK);

    // A reference does not own what it points at.
    CComBSTR owned("bleibt");
    v.vt = VT_BYREF | VT_BSTR;
    v.byref = &owned.m_str;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(owned.ToUtf8(), "bleibt");

    v.vt = 0x7F;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

// A locked array cannot be destroyed, so Clear fails and the variant keeps both its type and its
// array. The unlock at the end lets the variant free it later.
TEST(Variant, ClearOfALockedArrayFailsAndKeepsIt) {
    CComVariant v;
    v.vt = VT_ARRAY | VT_I4;
    v.parray = SafeArrayCreateVector(VT_I4, 0, 2);
    ASSERT_EQ(SafeArrayLock(v.parray), S_OK);
    EXPECT_EQ(v.Clear(), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(v.vt, VT_ARRAY | VT_I4);
    ASSERT_EQ(SafeArrayUnlock(v.parray), S_OK);
}

// VariantCopy frees the target's old value, copies strings, and adds a reference for interfaces.
// Copying a variant onto itself keeps its value, and a source with a rejected type leaves the
// target unchanged.
TEST(Variant, CopyIsDeep) {
    Probe::alive = 0;
    {
        CComVariant text("Spur");
        CComVariant target("wird ersetzt");
        ASSERT_EQ(VariantCopy(&target, &text), S_OK);  // the old string is freed
        EXPECT_NE(target.bstrVal, text.bstrVal);
        EXPECT_EQ(BstrToUtf8(target.bstrVal), "Spur");
        EXPECT_EQ(VariantCopy(&target, &target), S_OK);
        EXPECT_EQ(BstrToUtf8(target.bstrVal), "Spur");

        CComVariant unk(MakeComObject<Probe>().p);
        CComVariant unkCopy = unk;
        EXPECT_EQ(unkCopy.punkVal, unk.punkVal);
        // unk and unkCopy each hold one reference to the same probe.
        EXPECT_EQ(RefsOf(unk.punkVal), 2u);

        VARIANT bad;
        VariantInit(&bad);
        bad.vt = 0x7F;
        EXPECT_EQ(VariantCopy(&target, &bad), DISP_E_BADVARTYPE);
        EXPECT_EQ(BstrToUtf8(target.bstrVal), "Spur") << "a failed copy leaves the target alone";

        VARIANT out;  // out-parameter hand-over: the receiver owns the detached value
        ASSERT_EQ(CComVariant("weiter").Detach(&out), S_OK);
        EXPECT_EQ(BstrToUtf8(out.bstrVal), "weiter");
        VariantClear(&out);
    }
    EXPECT_EQ(Probe::alive, 0);
}

// Prints vt followed by the value, so two results match only when both type and value agree. Types
// without a case print "?" and then match on type alone.
std::string Show(const VARIANT& v) {
    std::string s = std::to_string(v.vt) + ":";
    switch (v.vt) {
        case VT_EMPTY: return s;
        // Cast to signed char so the printed number does not depend on whether char is signed.
        case VT_I1: return s + std::to_string(static_cast<signed char>(v.cVal));
        case VT_UI1: return s + std::to_string(v.bVal);
        case VT_I2: return s + std::to_string(v.iVal);
        case VT_UI2: return s + std::to_string(v.uiVal);
        case VT_I4: return s + std::to_string(v.lVal);
        case VT_UI4: return s + std::to_string(v.ulVal);
        case VT_I8: return s + std::to_string(v.llVal);
        case VT_UI8: return s + std::to_string(v.ullVal);
        case VT_R4: return s + std::to_string(v.fltVal);
        case VT_R8: return s + std::to_string(v.dblVal);
        case VT_BOOL: return s + std::to_string(v.boolVal);
        case VT_BSTR: return s + "\"" + BstrToUtf8(v.bstrVal) + "\"";
        default: return s + "?";
    }
}

CComVariant Bstr(const char* text) { return CComVariant(text); }
// Zeroes the full 64-bit member first so a narrower member leaves no stale bytes, then writes the
// member for vt. VT_I8 and other types take the whole value.
CComVariant Typed(LONGLONG value, VARTYPE vt) {
    CComVariant v;
    v.vt = vt;
    v.llVal = 0;
    switch (vt) {
        case VT_I1: v.cVal = static_cast<char>(value); break;
        case VT_UI1: v.bVal = static_cast<BYTE>(value); break;
        case VT_I2: v.iVal = static_cast<SHORT>(value); break;
        case VT_UI2: v.uiVal = static_cast<USHORT>(value); break;
        case VT_I4: v.lVal = static_cast<LONG>(value); break;
        case VT_UI4: v.ulVal = static_cast<ULONG>(value); break;
        case VT_BOOL: v.boolVal = static_cast<VARIANT_BOOL>(value); break;
        default: v.llVal = value; break;
    }
    return v;
}

// Each row converts into a target that holds a string. On success the result must print as
// expected; on failure the target must keep its string. Rows include rounding half to even (2.5 to
// 2, 3.5 to 4, -2.5 to -2), padded and signed text, overflow when narrowing, true as -1, and EMPTY
// as 0 or an empty string.
TEST(Variant, ChangeTypeTable) {
    const ULONGLONG maxU8 = std::numeric_limits<ULONGLONG>::max();
    CComVariant bigUnsigned;
    bigUnsigned.vt = VT_UI8;
    bigUnsigned.ullVal = maxU8;
    CComVariant nullValue;
    nullValue.vt = VT_NULL;

    struct Case {
        const char* name;
        CComVariant from;
        VARTYPE to;
        HRESULT hr;
        CComVariant expected;
    } cases[] = {
        {"int to text", Typed(42, VT_I4), VT_BSTR, S_OK, Bstr("42")},
        {"negative to text", Typed(-7, VT_I2), VT_BSTR, S_OK, Bstr("-7")},
        {"float to text", CComVariant(0.1f), VT_BSTR, S_OK, Bstr("0.1")},
        {"double to text", CComVariant(-2.25), VT_BSTR, S_OK, Bstr("-2.25")},
        {"u8 max to text", bigUnsigned, VT_BSTR, S_OK, Bstr("18446744073709551615")},
        {"text u8 max", Bstr("18446744073709551615"), VT_UI8, S_OK, bigUnsigned},
        {"text i8 min", Bstr("-9223372036854775808"), VT_I8, S_OK,
         Typed(std::numeric_limits<LONGLONG>::min(), VT_I8)},
        {"half to even down", CComVariant(2.5), VT_I4, S_OK, Typed(2, VT_I4)},
        {"half to even up", CComVariant(3.5), VT_I4, S_OK, Typed(4, VT_I4)},
        {"negative half", CComVariant(-2.5), VT_I4, S_OK, Typed(-2, VT_I4)},
        {"text padded", Bstr(" 17 "), VT_I4, S_OK, Typed(17, VT_I4)},
        {"text plus", Bstr("+5"), VT_I2, S_OK, Typed(5, VT_I2)},
        {"text exponent", Bstr("2.5e1"), VT_I4, S_OK, Typed(25, VT_I4)},
        {"text decimal", Bstr("0.75"), VT_R8, S_OK, CComVariant(0.75)},
        {"text word", Bstr("abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"text empty", Bstr(""), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"text trailing junk", Bstr("12abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"text too big for double", Bstr("1e400"), VT_R8, DISP_E_OVERFLOW, {}},
        {"text true", Bstr("True"), VT_BOOL, S_OK, CComVariant(true)},
        {"text zero", Bstr("0"), VT_BOOL, S_OK, CComVariant(false)},
        {"too big for byte", Typed(300, VT_I4), VT_UI1, DISP_E_OVERFLOW, {}},
        {"negative to unsigned", Typed(-1, VT_I4), VT_UI4, DISP_E_OVERFLOW, {}},
        {"byte max", Typed(255, VT_I4), VT_UI1, S_OK, Typed(255, VT_UI1)},
        {"byte to signed char", Typed(200, VT_UI1), VT_I1, DISP_E_OVERFLOW, {}},
        {"i8 to i4", Typed(LONGLONG(1) << 40, VT_I8), VT_I4, DISP_E_OVERFLOW, {}},
        {"u8 max to i8", bigUnsigned, VT_I8, DISP_E_OVERFLOW, {}},
        {"double to float", CComVariant(1e300), VT_R4, DISP_E_OVERFLOW, {}},
        {"double to i8", CComVariant(1e19), VT_I8, DISP_E_OVERFLOW, {}},
        {"true to int", CComVariant(true), VT_I4, S_OK, Typed(-1, VT_I4)},
        {"false to text", CComVariant(false), VT_BSTR, S_OK, Bstr("0")},
        {"int to bool", Typed(5, VT_I4), VT_BOOL, S_OK, CComVariant(true)},
        {"zero to bool", CComVariant(0.0), VT_BOOL, S_OK, CComVariant(false)},
        {"empty to int", CComVariant(), VT_I4, S_OK, Typed(0, VT_I4)},
        {"empty to text", CComVariant(), VT_BSTR, S_OK, Bstr("")},
        {"null to int", nullValue, VT_I4, DISP_E_TYPEMISMATCH, {}},
        {"int to interface", Typed(1, VT_I4), VT_UNKNOWN, DISP_E_TYPEMISMATCH, {}},
        {"unknown type", Typed(1, VT_I4), VARTYPE(0x7F), DISP_E_BADVARTYPE, {}},
    };
    for (auto& c : cases) {
        // Starts as a string so a failed change can be told apart from a cleared target.
        CComVariant out(Bstr("unverändert"));
        HRESULT hr = VariantChangeType(&out, &c.from, 0, c.to);
        EXPECT_EQ(hr, c.hr) << c.name;
        if (SUCCEEDED(c.hr)) {
            EXPECT_EQ(Show(out), Show(c.expected)) << c.name;
        } else {
            EXPECT_EQ(Show(out), Show(Bstr("unverändert"))) << c.name << ": a failed change leaves the target";
        }
    }
}

// ChangeType converts in place. It frees the old text on success and keeps it on failure.
TEST(Variant, ChangeTypeInPlace) {
    CComVariant v("123");
    ASSERT_EQ(v.ChangeType(VT_I4), S_OK);  // the text is freed
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 123);
    ASSERT_EQ(v.ChangeType(VT_BSTR), S_OK);
    EXPECT_EQ(BstrToUtf8(v.bstrVal), "123");
    CComVariant word("Pegel");
    EXPECT_EQ(word.ChangeType(VT_R4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(BstrToUtf8(word.bstrVal), "Pegel");
}

}  // namespace
