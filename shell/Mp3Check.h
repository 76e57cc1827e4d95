// Making the professional MP3 codec the system's MP3 codec: whether to offer it, the
// dialog that offers it once at start-up, and the registration itself, which falls
// back to the registration program with raised rights when the editor may not write
// the machine hive.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/BaseDialog.h"

constexpr UINT IDD_MP3CHECK = 107;
constexpr int IDC_USE_PRO_CODEC = 517;
constexpr int IDC_KEEP_SYSTEM_CODEC = 240;

inline constexpr const char* kCodecDriversKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Drivers32";
inline constexpr const char* kMp3CodecValue = "msacm.l3acm";
inline constexpr const char* kProMp3CodecFile = "l3codecp.acm";

// Where audio-compression codecs are installed: <install prefix>/lib/codecs.
std::string GetCodecFolder();
// True when the professional codec is installed (its file is in the codec folder; it
// is never loaded), is not yet the MP3 codec, and the user has not silenced the offer.
bool ShouldOfferMp3CodecRegistration();
// Writes the codec entry into the machine hive; without the rights to do so, starts
// the registration program with raised rights and does not wait for it.
void RegisterMp3Codec();
// The registration program beside the running program.
std::string GetCodecRegistrationProgram();

// How the registration program is started with raised rights. Tests replace it; an
// empty function restores the default (pkexec where present, without waiting).
using ElevatedStart = std::function<void(const std::string& program, const std::vector<std::string>& args)>;
void SetElevatedStart(ElevatedStart start);

class CMp3CheckDialog : public CBaseDialog {
public:
    explicit CMp3CheckDialog(CWnd* parent = nullptr);
    bool OnInitDialog() override;
    // Registers the codec when chosen and remembers "Diesen Hinweis nicht mehr zeigen".
    // Closing the dialog any other way stores nothing: it comes again next time.
    void OnOK() override;

    int m_nChoice = 0;  // radio group 517: 0 use the professional codec, 1 change nothing
    int m_bDontShow = 0;  // check box 513
};
