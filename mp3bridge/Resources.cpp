#include "mp3bridge/Resources.h"

#include <cstdio>

namespace encodrel {
namespace {

// The formats of resources/README.md: fields separated by one TAB.
constexpr const char kStrings[] =
    "101\tMPEG Layer 3 Audio-Dateien (*.mp3)|*.mp3|\n"
    "102\tSpeichert %s\n"
    "103\t32 kbits / Sek.;40 kbits / Sek.;48 kbits / Sek.;56 kbits / Sek.;64 kbits / Sek.;80 kbits / Sek.;"
    "96 kbits / Sek.;112 kbits / Sek.;128 kbits / Sek.;160 kbits / Sek.;192 kbits / Sek.;224 kbits / Sek.;"
    "256 kbits / Sek.;320 kbits / Sek.\n"
    "104\tStereo;Joint stereo;Dual channel\n";

constexpr const char kDialogs[] =
    "DIALOG\t103\t224,204\tPOPUP,CAPTION,SYSMENU\n"
    "CAPTION\tEinstellungen des Lame-Encoders\n"
    "FONT\tMS Sans Serif\t8\n"
    "  GROUPBOX\t-1\t7,7,210,38\t-\t\n"
    "  RADIOBUTTON\t207\t13,4,70,10\tGROUP\tFeste Bitrate\n"
    "  LTEXT\t-1\t15,25,60,8\t-\tBitrate:\n"
    "  COMBOBOX\t204\t90,23,118,120\tDROPDOWNLIST\n"
    "  GROUPBOX\t-1\t7,52,210,106\t-\t\n"
    "  RADIOBUTTON\t208\t13,49,76,10\t-\tVariable Bitrate\n"
    "  LTEXT\t-1\t15,67,60,8\t-\tQualität:\n"
    "  SLIDER\t210\t86,64,124,15\t-\n"
    "  LTEXT\t-1\t86,81,70,8\t-\tMaximale Komprimierung\n"
    "  RTEXT\t-1\t150,81,60,8\t-\tMaximale Qualität\n"
    "  LTEXT\t-1\t15,104,70,8\t-\tMinimale Bitrate:\n"
    "  COMBOBOX\t206\t90,102,118,120\tDROPDOWNLIST\n"
    "  LTEXT\t-1\t15,124,70,8\t-\tMaximale Bitrate:\n"
    "  COMBOBOX\t209\t90,122,118,120\tDROPDOWNLIST\n"
    "  LTEXT\t-1\t15,168,70,8\t-\tStereo-Modus:\n"
    "  COMBOBOX\t205\t90,166,118,80\tDROPDOWNLIST\n"
    "  DEFPUSHBUTTON\t1\t113,185,50,14\t-\tOK\n"
    "  PUSHBUTTON\t2\t167,185,50,14\t-\tAbbrechen\n"
    "END\n";

ResourceSet Load() {
    ResourceSet set;
    std::string error;
    if (!set.ParseStrings(kStrings, "libencodrel strings", &error) ||
        !set.ParseDialogs(kDialogs, "libencodrel dialogs", &error))
        std::fprintf(stderr, "libencodrel: %s\n", error.c_str());
    return set;
}

}  // namespace

const ResourceSet& Resources() {
    static const ResourceSet set = Load();
    return set;
}

}  // namespace encodrel
