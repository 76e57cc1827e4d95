// Command, string and dialog numbers of the audio document and its dialogs.
#pragma once

#include "platform/ui/CommandIds.h"
#include "platform/win/ComTypes.h"

// The audio document's menu (and document string).
constexpr UINT IDR_WAVETYPE = 129;

// Commands.
constexpr UINT ID_CONVERT_SAMPLE_FORMAT = 1407;
constexpr UINT ID_STOP_TASK = 32812;
constexpr UINT ID_EDIT_PROPERTIES = 32860;
constexpr UINT ID_SPLIT_INTO_TRACKS = 32862;
constexpr UINT ID_SAVE_REGIONS_AS_FILES = 32904;

// Strings.
constexpr UINT IDS_INTERPOLATE = 138;             // "Interpolieren"
constexpr UINT IDS_TEMP_FOLDER_FAILED = 141;
constexpr UINT IDS_LABELS_SAVE = 159;
constexpr UINT IDS_SAMPLE_FORMAT_UNSUPPORTED = 170;
constexpr UINT IDS_TRACK_SPLITTING = 172;         // "Automatische Spurtrennung"
constexpr UINT IDS_TRACK_NAME = 173;              // "Spur%d"
constexpr UINT IDS_RESTORATION_WIZARD = 226;      // "Restaurationsassistent"
constexpr UINT IDS_CANNOT_LOAD = 266;             // "Datei %s kann nicht geladen werden."
constexpr UINT IDS_CANNOT_SAVE = 242;             // "... kann die Datei %s nicht speichern ..."
constexpr UINT IDS_LOSSY_SAVE = 243;
constexpr UINT IDS_CLOSE_WIZARD = 289;
constexpr UINT IDS_COM_CLASS_MISSING = 353;
constexpr UINT IDS_PREVIEW = 385;                 // "Vorschau"
constexpr UINT IDS_STOP_PREVIEW = 386;            // "&Stop"
constexpr UINT IDS_FORMAT_UNSUPPORTED = 501;      // "Das Dateiformat von %s ..."
constexpr UINT IDS_NOTE_FIRST = 541;              // "C" … 552 "B"
constexpr UINT IDS_UPDATE_CLIP = 580;
constexpr UINT IDS_CLIP_EDIT = 581;               // "Clip-Bearbeitung"
constexpr UINT IDS_FILE_TRUNCATED = 40501;        // "Die Datei %s ist beschädigt ..." (yes/no)
constexpr UINT IDS_FILE_TRUNCATED_NO_LENGTH = 40502;  // the same for formats that state no length
constexpr UINT IDS_METADATA_SKIPPED = 40503;      // damaged metadata chunks left out
constexpr UINT IDS_TEMP_FOLDER_FULL = 40504;      // no room in the temporary folder to open a file
constexpr UINT IDS_ENCODING_NOT_WRITTEN = 40505;  // a save writes the file's samples in another encoding
constexpr UINT IDS_AUDIO_DAMAGED = 40506;         // parts that could not be decoded became silence (yes/no)
constexpr UINT IDS_FORMAT_CHANGES = 40507;        // only the part before a format change is opened
constexpr UINT IDS_AUDIO_DAMAGED_PLACE = 40520;   // one place in IDS_AUDIO_DAMAGED: time, frame, what is missing
constexpr UINT IDS_AUDIO_DAMAGED_MORE = 40521;    // the places IDS_AUDIO_DAMAGED does not name
constexpr UINT IDS_NO_MPEG_AUDIO = 40522;         // an MP3 file none of whose frames decodes
constexpr UINT IDS_HEADER_DAMAGED = 40526;        // a file of a known format whose header is damaged
constexpr UINT IDS_AUDIO_DAMAGED_COUNT = 40523;   // how many places IDS_AUDIO_DAMAGED names
constexpr UINT IDS_AUDIO_DAMAGED_ONE = 40524;     // the same for one place
constexpr UINT IDS_AUDIO_DAMAGED_ONE_MORE = 40525;  // IDS_AUDIO_DAMAGED_MORE for one place
constexpr UINT IDS_TOO_MANY_CHANNELS = 613;       // "Die Audioquelle hat mehr Kanäle als … unterstützt"
constexpr UINT IDS_TASK_TEMP_FOLDER_FULL = 40508; // a task found no room in the temporary folder
constexpr UINT IDS_TASK_FAILED = 40270;           // "„%s“ ist fehlgeschlagen. ..."
constexpr UINT IDS_TAIL_CUT = 40531;              // a plug-in's tail cut at the user's limit (status bar)
constexpr UINT IDS_TAIL_CUT_ONE_SECOND = 40532;   // the same at a limit of one second
// Recording.
constexpr UINT IDS_WRITE_FAILED = 388;
constexpr UINT IDS_RECORDING_STOPPED = 29902;      // "Die Aufnahme wurde angehalten: %s"
constexpr UINT IDS_DISCARD_RECORDING = 594;        // the record page asks before a take is thrown away
// The analysis views' axes and the titles of their windows.
constexpr UINT IDS_SPECTROGRAM = 278;             // " (Spektrogramm)"
constexpr UINT IDS_FREQUENCY = 318;               // "Frequenz (Hz)"
constexpr UINT IDS_INTENSITY = 321;               // "Intensität (dB)"
constexpr UINT IDS_WAVELET = 507;                 // " (Wavelet-Analyse)"
// Saves that failed for a cause the system named (instead of IDS_CANNOT_SAVE).
constexpr UINT IDS_CANNOT_SAVE_DISK_FULL = 40242;
constexpr UINT IDS_CANNOT_SAVE_NO_PERMISSION = 40243;
constexpr UINT IDS_CANNOT_SAVE_READ_ONLY = 40244;  // read-only file system

// Dialogs and pages.
constexpr UINT IDD_SELECTION = 223;
constexpr UINT IDD_META_TAGS = 225;
constexpr UINT IDD_TRACK_SPLITTING = 226;
constexpr UINT IDD_SAVE_REGIONS = 234;
constexpr UINT IDD_TEMPO_KEY = 235;
