/*
 * Keeps the library's string table and its one settings dialog as tab-separated text, and parses
 * both into one shared ResourceSet on the first call to Resources(). Load parses the strings
 * before the dialogs into the same set. A parse error is printed to stderr and the set is still
 * returned, so callers get an object in every case.
 */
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

// Each control line gives kind, id, a rectangle as x,y,width,height, a style or '-' and then text;
// the dialog id equals IDD_LAME_SETTINGS, and 1 and 2 are the OK and cancel buttons.
constexpr const char kDialogs[] =
    "DIALOG\t103\t224,204\tPOPUP,CAPTION,SYSMENU\n"
    "CAPTION\tEinstellungen des Lame-Encoders\n"
    "FONT\tMS Sans Serif\t8\n"
    "  GROUPBOX\t-1\t7,7,210,36\t-\t\n"
    "  RADIOBUTTON\t207\t13,3,76,10\tGROUP\tFeste Bitrate\n"
    "  LTEXT\t-1\t15,24,70,10\t-\tBitrate:\n"
    "  COMBOBOX\t204\t90,22,118,120\tDROPDOWNLIST\n"
    "  GROUPBOX\t-1\t7,52,210,94\t-\t\n"
    "  RADIOBUTTON\t208\t13,48,84,10\t-\tVariable Bitrate\n"
    "  LTEXT\t-1\t15,63,80,10\t-\tQualität:\n"
    "  SLIDER\t210\t15,73,195,16\t-\n"
    "  LTEXT\t-1\t15,90,110,10\t-\tMaximale Komprimierung\n"
    "  RTEXT\t-1\t125,90,85,10\t-\tMaximale Qualität\n"
    "  LTEXT\t-1\t15,108,74,10\t-\tMinimale Bitrate:\n"
    "  COMBOBOX\t206\t90,106,118,120\tDROPDOWNLIST\n"
    "  LTEXT\t-1\t15,126,74,10\t-\tMaximale Bitrate:\n"
    "  COMBOBOX\t209\t90,124,118,120\tDROPDOWNLIST\n"
    "  LTEXT\t-1\t15,160,70,10\t-\tStereo-Modus:\n"
    "  COMBOBOX\t205\t90,158,118,80\tDROPDOWNLIST\n"
    "  DEFPUSHBUTTON\t1\t113,185,50,14\t-\tOK\n"
    "  PUSHBUTTON\t2\t167,185,50,14\t-\tAbbrechen\n"
    "END\n";

ResourceSet Load() {
    ResourceSet set;
    std::string error;
    // The || stops at the first failure, so dialogs are not parsed when the strings fail, and
    // error holds that single message.
    if (!set.ParseStrings(kStrings, "libencodrel strings", &error) ||
        !set.ParseDialogs(kDialogs, "libencodrel dialogs", &error))
        std::fprintf(stderr, "libencodrel: %s\n", error.c_str());
    return set;
}

}  // namespace

const ResourceSet& Resources() {
    // A function-local static is built once, on first use, and C++ makes that first initialisation
    // thread-safe.
    static const ResourceSet set = Load();
    return set;
}

}  // namespace encodrel
