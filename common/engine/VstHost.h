// The VST 2 host library's classes and its own interface. The editor creates
// CLSID_VSTTransform, loads a plug-in by its locator ("path" or "path[memberId]" for a
// member of a shell plug-in) and then drives it as any effect.
#pragma once

#include "platform/com/Com.h"

// The methods in the order of their dispatch ids 1 to 14. Like every engine interface
// here it derives from IUnknown directly (no scripting clients).
struct IVSTTransform : IUnknown {
    // S_OK, E_FAIL, or E_ACCESSDENIED for a library outside the plug-in folders.
    virtual HRESULT LoadVST(BSTR locator) = 0;
    // The plug-in's effect record (no interface, no reference; in-process only).
    virtual HRESULT GetVSTEffect(IUnknown** effect) = 0;
    virtual HRESULT GetProgramCount(LONG* count) = 0;
    virtual HRESULT GetProgramName(LONG index, BSTR* name) = 0;
    virtual HRESULT RenameProgram(BSTR name) = 0;
    virtual HRESULT SaveProgram(BSTR path) = 0;
    virtual HRESULT LoadProgram(BSTR path) = 0;
    virtual HRESULT SaveBank(BSTR path) = 0;
    virtual HRESULT LoadBank(BSTR path) = 0;
    virtual HRESULT SetProgram(LONG index) = 0;
    virtual HRESULT GetPlugID(LONG* id) = 0;
    virtual HRESULT SetCurrentEffect(LONG uniqueId) = 0;
    virtual HRESULT GetEffectCount(LONG* count) = 0;
    virtual HRESULT GetEffectInfo(LONG index, LONG* uniqueId, BSTR* name) = 0;
};
COM_INTERFACE_ID(IVSTTransform, "{5DCA2819-58B3-F78D-C868-8A3564476B09}");

inline constexpr CLSID CLSID_VSTTransform = MakeGuid("{D83EF652-F9F1-98AE-5C02-E8FF0C1E8248}");
inline constexpr CLSID CLSID_VSTParamProp = MakeGuid("{57200335-ECDC-751B-6995-6F475FDFB9B6}");
inline constexpr CLSID CLSID_VSTEditorProp = MakeGuid("{0D3CCAFE-09CB-356D-2F46-A7667DA24BA0}");
