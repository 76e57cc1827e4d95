// Property pages and the persistence and preset faces that effect hosts use.
// Slot orders are those of the OLE declarations, so pages written against them
// line up.
#pragma once

#include "platform/com/Stream.h"
#include "platform/win/WinTypes.h"  // window handle, RECT, SIZE, MSG: plain types, no drawing

// A counted array of GUIDs; the array comes from CoTaskMemAlloc and the receiver
// frees it with CoTaskMemFree.
struct CAUUID {
    ULONG cElems = 0;
    GUID* pElems = nullptr;
};

struct PROPPAGEINFO {
    ULONG cb = sizeof(PROPPAGEINFO);
    LPOLESTR pszTitle = nullptr;  // CoTaskMemAlloc'ed; the caller frees it
    SIZE size;
    LPOLESTR pszDocString = nullptr;
    LPOLESTR pszHelpFile = nullptr;
    DWORD dwHelpContext = 0;
};

// What IPropertyPageSite::OnStatusChange is told.
constexpr DWORD PROPPAGESTATUS_DIRTY = 0x1;
constexpr DWORD PROPPAGESTATUS_VALIDATE = 0x2;
constexpr DWORD PROPPAGESTATUS_CLEAN = 0x4;

struct IPropertyPageSite : IUnknown {
    virtual HRESULT OnStatusChange(DWORD flags) = 0;
    virtual HRESULT GetLocaleID(LCID* locale) = 0;
    virtual HRESULT GetPageContainer(IUnknown** container) = 0;
    virtual HRESULT TranslateAccelerator(MSG* msg) = 0;
};
COM_INTERFACE_ID(IPropertyPageSite, "{B196B28C-BAB4-101A-B69C-00AA00341D07}");

struct IPropertyPage : IUnknown {
    virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
    virtual HRESULT Activate(HWND parent, const RECT* rect, BOOL modal) = 0;
    virtual HRESULT Deactivate() = 0;
    virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
    virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
    virtual HRESULT Show(UINT command) = 0;
    virtual HRESULT Move(const RECT* rect) = 0;
    virtual HRESULT IsPageDirty() = 0;
    virtual HRESULT Apply() = 0;
    virtual HRESULT Help(LPCOLESTR helpDir) = 0;
    virtual HRESULT TranslateAccelerator(MSG* msg) = 0;
};
COM_INTERFACE_ID(IPropertyPage, "{B196B28D-BAB4-101A-B69C-00AA00341D07}");

struct ISpecifyPropertyPages : IUnknown {
    virtual HRESULT GetPages(CAUUID* pages) = 0;
};
COM_INTERFACE_ID(ISpecifyPropertyPages, "{B196B28B-BAB4-101A-B69C-00AA00341D07}");

struct IPersist : IUnknown {
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
};
COM_INTERFACE_ID(IPersist, "{0000010C-0000-0000-C000-000000000046}");

struct IPersistStream : IPersist {
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
    virtual HRESULT GetSizeMax(ULONGLONG* size) = 0;
};
COM_INTERFACE_ID(IPersistStream, "{00000109-0000-0000-C000-000000000046}");

// What an effect hands its property pages in place of itself.
struct IPageProvider : IUnknown {
    virtual HRESULT GetPageObject(IUnknown** object) = 0;
};
COM_INTERFACE_ID(IPageProvider, "{8C1D6E42-5B7A-4F93-A0E6-2D94C71B3F58}");

// Built-in ("[ROM]") presets of an effect.
struct IStaticFilterPreset : IUnknown {
    virtual HRESULT GetPresetCount(LONG* count) = 0;
    // Writes the name, cut to fit and terminated, into a buffer of 100 characters.
    virtual HRESULT GetPresetName(LONG index, LPOLESTR buffer) = 0;
    virtual HRESULT SelectPreset(LONG index) = 0;
};
COM_INTERFACE_ID(IStaticFilterPreset, "{36A22460-0CC9-11D0-8574-00A0C9053912}");
constexpr int kPresetNameChars = 100;
