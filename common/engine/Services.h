// Services the program sets up at start-up: the engine session, the shared image
// table and the help viewer; and the plug-in scanners. Their state is process-wide: an object may be released
// right after use and a later one sees the same state.
#pragma once

#include "platform/com/Com.h"

// The engine session (CLSID_AudioEngine).
struct IAudioEngine : IUnknown {
    // Once at start-up. mode: 2 for the editor. appName may be null. productKey is the
    // settings key under the user hive ("Software\Brimwick\Sonavelle Ferrow Edition 6").
    // Chooses the temporary folder; S_FALSE when no writable one was found (the engine
    // keeps running; storage then reports its own failure).
    virtual HRESULT Initialize(LONG mode, BSTR appName, BSTR productKey) = 0;
};
COM_INTERFACE_ID(IAudioEngine, "{21E69622-C622-4702-BEDD-AC74FAE67A57}");

// Images by number that the program's windows draw from (CLSID_ImageRegistry).
struct IImageRegistry : IUnknown {
    // A BMP file image (32-bit with premultiplied alpha, or any other BMP depth) read
    // from the stream's current position, or from its start when there is none there
    // (a stream just written); it replaces image `id`. flags: 1.
    // A stream that holds no valid BMP is refused (E_INVALIDARG) and changes nothing.
    virtual HRESULT SetImage(LONG id, LONG flags, IStream* image) = 0;
    // Image `target` becomes a copy of image `source`; E_INVALIDARG when there is none.
    virtual HRESULT CopyImage(LONG target, LONG flags, LONG source) = 0;
    // A new stream at position 0 holding the BMP image and its flags; S_FALSE and
    // null when `id` has no image.
    virtual HRESULT GetImage(LONG id, LONG* flags, IStream** image) = 0;
};
COM_INTERFACE_ID(IImageRegistry, "{AE41149C-87CE-416A-9D82-1741541BB0B1}");

// The program's help (CLSID_HelpViewer): a folder of HTML topics, "<topic>.html".
struct IHelpViewer : IUnknown {
    // The help folder. A path to a file "X.chm" that does not exist as a folder names
    // the folder "X" beside it. S_FALSE when the folder does not exist (kept anyway).
    virtual HRESULT SetHelpFile(BSTR path) = 0;
    // Opens the topic ("Introduction", or "...chm::/Introduction.html") in the
    // desktop's browser. STG_E_FILENOTFOUND when the topic file is missing, E_FAIL
    // when no browser could be started, E_INVALIDARG for a name that is not a plain
    // topic name.
    virtual HRESULT ShowTopic(BSTR topic) = 0;
};
COM_INTERFACE_ID(IHelpViewer, "{6BC76CE6-87D9-4E3E-BB12-1B16644DAA3E}");

// What a plug-in scan tells the one who started it and asks of it, from the scanning
// thread. A scan runs in the background while the window shows its progress.
struct IPluginScanProgress {
    virtual ~IPluginScanProgress() = default;
    // `done` of the `total` libraries of this scan are probed.
    virtual void Probed(unsigned done, unsigned total) = 0;
    // True once the user has cancelled: the scan ends soon and writes nothing.
    virtual bool Cancelled() = 0;
};

// Plug-in scanners: each lists what it finds under `key` (a key of the user hive) for
// the plug-in menus. `window` owns whatever the scan shows; it may be null. `progress`
// may be null; a cancelled scan returns E_ABORT and leaves the list as it was.
struct IDirectXPluginScanner : IUnknown {
    // Rebuilds key + "\DirectX" (a subkey per maker, display name → class in brace form)
    // and the user's class entries of the plug-ins (here: LADSPA plug-ins, libladspahost.so).
    virtual HRESULT Scan(BSTR key, void* window, IPluginScanProgress* progress) = 0;
};
COM_INTERFACE_ID(IDirectXPluginScanner, "{5C0F7A3E-2B61-4D8E-9A47-3E1B6C9D2F80}");

struct IVSTPluginScanner : IUnknown {
    // The plug-in libraries of `folder`.
    virtual HRESULT Scan(BSTR folder, BSTR key, void* window, IPluginScanProgress* progress) = 0;
};
COM_INTERFACE_ID(IVSTPluginScanner, "{8E3D1B72-6F0A-4C95-B2E8-71D4A0C53B19}");

inline constexpr CLSID CLSID_AudioEngine = MakeGuid("{B02A6AED-26E7-4330-A466-4247D5779042}");
inline constexpr CLSID CLSID_ImageRegistry = MakeGuid("{DBBFAD6F-623E-415D-9C77-EFD28D88502D}");
inline constexpr CLSID CLSID_HelpViewer = MakeGuid("{FC63BE98-8E48-4713-BEB9-7D115DFCC719}");
inline constexpr CLSID CLSID_DirectXPluginScanner = MakeGuid("{A1F4C2D9-73B8-4E06-8D5A-C29E4B71F036}");
inline constexpr CLSID CLSID_VSTPluginScanner = MakeGuid("{3B7E9C14-D2A5-4F68-A0C1-95E2F7B48D6A}");
