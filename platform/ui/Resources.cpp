/*
 * Parses the program's tab-separated resource text files into the maps of a ResourceSet, serves
 * lookups from those maps, and keeps one shared set behind a mutex. LoadDirectory walks four
 * folders in a fixed order, reads each matching file and hands its text to the parser for that
 * kind. ReadLines and Split turn text into numbered lines of tab fields. The block parsers read
 * those lines through a shared index, and each nested block moves the index past its own END. Each
 * parser stops a file at its first error, reported as "source:line: message", and keeps what it
 * had already stored; AppResources builds the shared set on first use and LoadAppResources
 * replaces it.
 */
#include "platform/ui/Resources.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/win/System.h"
#include "platform/win/Text.h"

namespace fs = std::filesystem;

// Copies the text between placeholder hits and appends appName in place of each hit. pos moves
// past the whole placeholder, and only `text` is searched, so an appName that itself contains the
// placeholder is not replaced again. Empty text gives "".
std::string ReplaceAppName(std::string_view text, std::string_view appName) {
    std::string out;
    const std::string_view ph = kAppNamePlaceholder;
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = text.find(ph, pos);
        if (hit == std::string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(appName);
        pos = hit + ph.size();
    }
    out.append(text.substr(pos));
    return out;
}

// Scans one character at a time; a '%' followed by 1–9 selects args[digit-1], so "%2" with
// {"a","b"} gives "b". A digit past the end of args drops both characters: "x%3" with two
// arguments gives "x". "%0" and a final lone '%' are copied unchanged.
std::string FormatPercentArgs(std::string_view text, const std::vector<std::string>& args) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            std::size_t n = static_cast<std::size_t>(text[i + 1] - '1');
            if (n < args.size()) out += args[n];
            // Skips the digit so it is not also copied as text.
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// Searches depth first. A Command item matches by id, and separators are skipped. A Popup never
// matches itself, but its items are searched before its next sibling, so the first match in menu
// order wins.
const MenuItem* FindInItems(const std::vector<MenuItem>& items, UINT command) {
    for (const MenuItem& it : items) {
        if (it.kind == MenuItem::Kind::Command && it.id == command) return &it;
        if (it.kind == MenuItem::Kind::Popup)
            if (const MenuItem* hit = FindInItems(it.items, command)) return hit;
    }
    return nullptr;
}

const MenuItem* MenuResource::FindCommand(UINT command) const { return FindInItems(items, command); }

// Counts only non-separator buttons, because each real button has one image in the strip. With
// buttons {10, ID_SEPARATOR, 11, 12}, command 12 gives 2, and a command not on the toolbar gives
// -1.
int ToolbarResource::ImageIndex(UINT command) const {
    int index = 0;
    for (UINT b : buttons) {
        if (b == ID_SEPARATOR) continue;
        if (b == command) return index;
        ++index;
    }
    return -1;
}

// Exact, case-sensitive match against the names ParseStyles stored.
bool DialogItem::HasStyle(std::string_view style) const {
    return std::find(styles.begin(), styles.end(), style) != styles.end();
}

bool DialogTemplate::HasStyle(std::string_view style) const {
    return std::find(styles.begin(), styles.end(), style) != styles.end();
}

// Checks each item before its children, so with a repeated id the outer or earlier item wins,
// whatever its kind.
static const DialogItem* FindItemIn(const std::vector<DialogItem>& items, int id) {
    for (const DialogItem& it : items) {
        if (it.id == id) return &it;
        if (const DialogItem* hit = FindItemIn(it.children, id)) return hit;
    }
    return nullptr;
}

const DialogItem* DialogTemplate::FindItem(int id) const { return FindItemIn(items, id); }

namespace {

std::string Unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char n = s[i + 1];
            if (n == 't') { out += '\t'; ++i; continue; }
            if (n == 'n') { out += '\n'; ++i; continue; }
            if (n == '\\') { out += '\\'; ++i; continue; }
        }
        out += s[i];
    }
    return out;
}

// The pieces between the separators; "" gives one empty piece.
std::vector<std::string_view> Split(std::string_view s, char separator) {
    // Adjacent separators give empty pieces, so "a,,b" gives "a", "", "b", and a trailing
    // separator adds an empty last piece. The views point into s, so s must outlive them.
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    while (true) {
        std::size_t next = s.find(separator, pos);
        if (next == std::string_view::npos) {
            out.push_back(s.substr(pos));
            break;
        }
        out.push_back(s.substr(pos, next - pos));
        pos = next + 1;
    }
    return out;
}

// Accepts only a decimal number that spans the whole view. Empty input, leading spaces, a '+',
// trailing text or a value out of T's range all give false; for an unsigned T a leading '-' fails
// too.
template <class T>
bool ParseNumber(std::string_view s, T& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// Every comma-separated piece must be a number, so an empty piece ("1,,2", or "" as a whole) fails
// the list. `out` is cleared first but keeps the numbers read before the failing piece.
bool ParseNumberList(std::string_view s, std::vector<LONG>& out) {
    out.clear();
    for (std::string_view part : Split(s, ',')) {
        LONG v = 0;
        if (!ParseNumber(part, v)) return false;
        out.push_back(v);
    }
    return true;
}

// "" and "-" both mean no styles. Empty pieces are skipped, so "A,,B" gives {"A","B"}.
std::vector<std::string> ParseStyles(std::string_view s) {
    std::vector<std::string> out;
    if (s.empty() || s == "-") return out;
    for (std::string_view part : Split(s, ','))
        if (!part.empty()) out.emplace_back(part);
    return out;
}

// Lines of a resource file, with comments and blank lines dropped and the leading
// indentation removed.
struct Line {
    // Counts every physical line, skipped ones included, so error messages cite the file's own
    // line number.
    int number;
    // Never an empty vector, because Split always yields at least one piece; the parsers read
    // fields[0] without a size check.
    std::vector<std::string_view> fields;
};

// A final line without '\n' is still read.
std::vector<Line> ReadLines(std::string_view text) {
    std::vector<Line> out;
    int number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string_view raw = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        ++number;
        // A trailing tab stays: it may end an empty last field.
        std::string_view line = win::TrimEnd(win::TrimStart(raw), "\r ");
        // '#' starts a comment only as the first character after indentation; a '#' later in a
        // line is data.
        if (line.empty() || line.front() == '#') continue;
        out.push_back(Line{number, Split(line, '\t')});
    }
    return out;
}

// Always returns false, so callers can write `return Fail(...)`. A null `error` just drops the
// message.
bool Fail(std::string* error, const std::string& source, int line, const std::string& what) {
    if (error) *error = source + ":" + std::to_string(line) + ": " + what;
    return false;
}

// "<keyword><TAB><id><TAB>w,h…", the head line of a toolbar or a dialog.
bool ParseHead(const Line& l, std::string_view keyword, UINT& id, SIZE& size) {
    // fields[0] is tested before the field count because every Line has at least one field. The
    // size field must hold exactly two numbers, e.g. "16,15".
    std::vector<LONG> wh;
    if (l.fields[0] != keyword || l.fields.size() < 3 || !ParseNumber(l.fields[1], id) ||
        !ParseNumberList(l.fields[2], wh) || wh.size() != 2)
        return false;
    size = SIZE{wh[0], wh[1]};
    return true;
}

// Hands `entry` each line from lines[i] up to the END that closes `head`, and steps
// past that END. False when an entry fails (it reports its error) or END is missing.
template <class Entry>
bool ParseUntilEnd(const std::vector<Line>& lines, std::size_t& i, const Line& head, const std::string& source,
                   std::string* error, Entry entry) {
    // lines[i++] moves past each line before handling it, so on return i is past the END or past
    // the entry line that failed.
    while (i < lines.size()) {
        const Line& l = lines[i++];
        if (l.fields[0] == "END") return true;
        if (!entry(l)) return false;
    }
    // Reached when the lines run out; the message cites the head line, not the file's end.
    return Fail(error, source, head.number, "missing END");
}

// A missing folder or an iteration error yields fewer or no files rather than an error. Sorting
// makes the load order follow file names, and that order decides which definition of a duplicated
// id is reported as the second one.
std::vector<fs::path> FilesWithExtension(const fs::path& dir, const char* ext) {
    std::vector<fs::path> out;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return out;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file() && e.path().extension() == ext) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

struct KeyName {
    const char* name;
    UINT vk;
};
// Looked up by exact, case-sensitive name, only after single characters and F-keys have been
// tried; several names share a code, as "Return" and "Enter" do.
constexpr KeyName kKeyNames[] = {
    {"Back", 0x08},    {"Tab", 0x09},     {"Return", 0x0D},  {"Enter", 0x0D},   {"Escape", 0x1B},
    {"Esc", 0x1B},     {"Space", 0x20},   {"PageUp", 0x21},  {"PageDown", 0x22}, {"End", 0x23},
    {"Home", 0x24},    {"Left", 0x25},    {"Up", 0x26},      {"Right", 0x27},   {"Down", 0x28},
    {"Insert", 0x2D},  {"Delete", 0x2E},  {"Plus", 0xBB},    {"Minus", 0xBD},   {"Add", 0x6B},
    {"Subtract", 0x6D},
    // As menu texts name them.
    {"Rück", 0x08},    {"Leertaste", 0x20}, {"Bild Oben", 0x21}, {"Bild Unten", 0x22}, {"Ende", 0x23},
    {"Pos 1", 0x24},   {"Einfg", 0x2D},   {"Del", 0x2E},     {"Entf", 0x2E},    {"+", 0xBB},
    {"-", 0xBD},
};

}  // namespace

// Strips "<modifier>+" prefixes off the front, then reads what remains as the key. Modifier names
// are case-sensitive, and an unknown one rejects the whole text; a repeated modifier is accepted.
std::optional<Accelerator> ParseAcceleratorKey(std::string_view text) {
    Accelerator a;
    while (true) {
        std::size_t plus = text.find('+');
        // A '+' that is the last character ends the loop, so "Ctrl++" sets ctrl and leaves "+" to
        // match the key table.
        if (plus == std::string_view::npos || plus + 1 >= text.size()) break;
        std::string_view mod = text.substr(0, plus);
        if (mod == "Ctrl" || mod == "Strg") a.ctrl = true;
        else if (mod == "Shift" || mod == "Umschalt") a.shift = true;
        else if (mod == "Alt") a.alt = true;
        else return std::nullopt;
        text.remove_prefix(plus + 1);
    }
    // A single letter or digit is its own key code after upper-casing, so "Ctrl+n" and "Ctrl+N"
    // give the same accelerator; a lone "F" is taken here as the letter.
    if (text.size() == 1) {
        char c = text[0];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            a.key = static_cast<UINT>(c);
            return a;
        }
        // The bracket keys, by their virtual-key codes.
        if (c == '[' || c == ']') {
            a.key = c == '[' ? 0xDB : 0xDD;
            return a;
        }
    }
    // "F1" to "F24" map to consecutive codes from 0x70, so F11 gives 0x70 + 10. "F0", "F25" and
    // "Fx" fall through to the name table.
    if (text.size() >= 2 && text[0] == 'F') {
        UINT n = 0;
        if (ParseNumber(text.substr(1), n) && n >= 1 && n <= 24) {
            a.key = 0x70 + n - 1;
            return a;
        }
    }
    for (const KeyName& k : kKeyNames)
        if (text == k.name) {
            a.key = k.vk;
            return a;
        }
    // Also reached for "Ctrl+" with nothing after it: the loop left the whole text, and no key
    // name matches it.
    return std::nullopt;
}

// Reads line by line without ReadLines. The text after the first tab is kept whole, later tabs and
// trailing spaces included, and indentation is not removed. Each string is stored as soon as its
// line parses, so an error keeps the strings above it.
bool ResourceSet::ParseStrings(std::string_view text, const std::string& source, std::string* error) {
    int number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        ++number;
        // Strips one '\r', for files with CRLF line ends.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        // The id must be everything before the first tab, so "12 <TAB>Text" fails because of the
        // space.
        std::size_t tab = line.find('\t');
        UINT id = 0;
        if (tab == std::string_view::npos || !ParseNumber(line.substr(0, tab), id))
            return Fail(error, source, number, "expected <id><TAB><text>");
        // Trailing spaces belong to the text here (" (Spektrogramm)" and the like).
        if (strings_.count(id))
            return Fail(error, source, number, "string " + std::to_string(id) + " already defined in " + stringSources_[id]);
        // stringSources_ records file:line, so a later duplicate, even one in another file, names
        // where the first definition came from.
        strings_[id] = Unescape(line.substr(tab + 1));
        stringSources_[id] = source + ":" + std::to_string(number);
    }
    return true;
}

namespace {

// Reads items from lines[i] up to the END that closes this level and leaves i past it. A POPUP
// recurses into its own items, so each POPUP needs its own END before the outer level continues.
// On error the partly filled list is discarded by the caller.
bool ParseMenuItems(const std::vector<Line>& lines, std::size_t& i, std::vector<MenuItem>& out,
                    const std::string& source, std::string* error) {
    while (i < lines.size()) {
        const Line& l = lines[i];
        std::string_view kw = l.fields[0];
        if (kw == "END") {
            ++i;
            return true;
        }
        MenuItem item;
        if (kw == "POPUP") {
            if (l.fields.size() < 2) return Fail(error, source, l.number, "POPUP needs a text");
            item.kind = MenuItem::Kind::Popup;
            item.text = Unescape(l.fields[1]);
            ++i;
            if (!ParseMenuItems(lines, i, item.items, source, error)) return false;
        } else if (kw == "ITEM") {
            if (l.fields.size() < 3 || !ParseNumber(l.fields[1], item.id))
                return Fail(error, source, l.number, "expected ITEM<TAB><id><TAB><text>");
            item.text = Unescape(l.fields[2]);
            // Every field after the text is a comma-separated flag list, so "CHECKED,GRAYED" and
            // two separate fields both work; "-" or an empty field adds nothing.
            for (std::size_t f = 3; f < l.fields.size(); ++f)
                for (const std::string& s : ParseStyles(l.fields[f])) {
                    if (s == "CHECKED") item.checked = true;
                    else if (s == "GRAYED") item.grayed = true;
                    else return Fail(error, source, l.number, "unknown item flag " + s);
                }
            ++i;
        } else if (kw == "SEPARATOR") {
            item.kind = MenuItem::Kind::Separator;
            ++i;
        } else {
            return Fail(error, source, l.number, "unexpected " + std::string(kw) + " in a menu");
        }
        // The item is appended after parsing, so a POPUP arrives with all its children in place.
        out.push_back(std::move(item));
    }
    // Reached when the lines end before this level's END; the message cites the last line that was
    // not skipped.
    return Fail(error, source, lines.empty() ? 0 : lines.back().number, "missing END");
}

// Works like the menu parser, with PANEL as the nesting item. PROP and LIST lines are not items.
// They attach to the last item read at this level, which must be of the matching kind, so several
// PROP lines in a row add to the same CONTROL.
bool ParseDialogItems(const std::vector<Line>& lines, std::size_t& i, std::vector<DialogItem>& out,
                      const std::string& source, std::string* error) {
    static const char* const kKinds[] = {"LTEXT",    "CTEXT",    "RTEXT",   "PUSHBUTTON", "DEFPUSHBUTTON",
                                         "EDITTEXT", "CHECKBOX", "RADIOBUTTON", "COMBOBOX", "LISTBOX",
                                         "LISTVIEW", "TREEVIEW", "GROUPBOX", "PROGRESS", "SLIDER",
                                         "FRAME",    "PANEL",    "CONTROL", "TABCONTROL", "DATETIMEPICKER",
                                         "SPIN",     "ICON"};
    while (i < lines.size()) {
        const Line& l = lines[i];
        std::string_view kw = l.fields[0];
        if (kw == "END") {
            ++i;
            return true;
        }
        if (kw == "PROP") {
            if (out.empty() || out.back().kind != "CONTROL" || l.fields.size() < 3)
                return Fail(error, source, l.number, "PROP<TAB><name><TAB><value> must follow a CONTROL");
            out.back().properties.emplace_back(std::string(l.fields[1]), Unescape(l.fields[2]));
            ++i;
            continue;
        }
        if (kw == "LIST") {
            if (out.empty() || (out.back().kind != "COMBOBOX" && out.back().kind != "LISTBOX"))
                return Fail(error, source, l.number, "LIST<TAB><entry>… must follow a COMBOBOX or LISTBOX");
            for (std::size_t f = 1; f < l.fields.size(); ++f) out.back().listItems.push_back(Unescape(l.fields[f]));
            ++i;
            continue;
        }
        // Kinds are matched exactly against kKinds, so any other word, a lowercase name included,
        // is an error.
        if (std::none_of(std::begin(kKinds), std::end(kKinds), [&](const char* k) { return kw == k; }))
            return Fail(error, source, l.number, "unknown dialog item " + std::string(kw));
        DialogItem item;
        item.kind = std::string(kw);
        std::vector<LONG> r;
        if (l.fields.size() < 3 || !ParseNumber(l.fields[1], item.id) || !ParseNumberList(l.fields[2], r) ||
            r.size() != 4)
            return Fail(error, source, l.number, "expected <KIND><TAB><id><TAB>x,y,w,h[<TAB>styles[<TAB>text]]");
        // The four numbers are x, y, w and h in that order, e.g. "7,7,50,14".
        item.rect = MakeRect(r[0], r[1], r[2], r[3]);
        if (l.fields.size() > 3) item.styles = ParseStyles(l.fields[3]);
        if (l.fields.size() > 4) item.text = Unescape(l.fields[4]);
        // Tested after the text field is read, so a CONTROL line with only four fields fails here.
        if (item.kind == "CONTROL" && item.text.empty())
            return Fail(error, source, l.number, "CONTROL needs its class (name or {CLSID}) as text");
        ++i;
        // A PANEL's children run up to their own END, which the recursive call consumes, before
        // the PANEL is appended.
        if (item.kind == "PANEL" && !ParseDialogItems(lines, i, item.children, source, error)) return false;
        out.push_back(std::move(item));
    }
    return Fail(error, source, lines.empty() ? 0 : lines.back().number, "missing END");
}

}  // namespace

// Each top-level line must name a block kind and a numeric id, and a duplicate id is rejected
// before its block is read. A block is stored only once its END is reached without error, so a
// broken block is lost while earlier blocks stay.
bool ResourceSet::ParseMenus(std::string_view text, const std::string& source, std::string* error) {
    std::vector<Line> lines = ReadLines(text);
    std::size_t i = 0;
    while (i < lines.size()) {
        const Line& l = lines[i];
        UINT id = 0;
        if (l.fields.size() < 2 || !ParseNumber(l.fields[1], id))
            return Fail(error, source, l.number, "expected MENU<TAB><id> or ACCELERATORS<TAB><id>");
        if (l.fields[0] == "MENU") {
            if (menus_.count(id)) return Fail(error, source, l.number, "menu " + std::to_string(id) + " defined twice");
            MenuResource menu;
            menu.id = id;
            ++i;
            if (!ParseMenuItems(lines, i, menu.items, source, error)) return false;
            menus_[id] = std::move(menu);
        } else if (l.fields[0] == "ACCELERATORS") {
            if (accelerators_.count(id))
                return Fail(error, source, l.number, "accelerators " + std::to_string(id) + " defined twice");
            AcceleratorTable table;
            table.id = id;
            ++i;
            // The lambda returns Fail's false to stop ParseUntilEnd. The assignment inside the
            // condition runs only after the keyword and field count pass.
            bool ok = ParseUntilEnd(lines, i, l, source, error, [&](const Line& k) {
                std::optional<Accelerator> a;
                UINT command = 0;
                if (k.fields[0] != "KEY" || k.fields.size() < 3 || !(a = ParseAcceleratorKey(k.fields[1])) ||
                    !ParseNumber(k.fields[2], command))
                    return Fail(error, source, k.number, "expected KEY<TAB><keys><TAB><command>");
                // Set here because ParseAcceleratorKey leaves command 0.
                a->command = command;
                table.keys.push_back(*a);
                return true;
            });
            if (!ok) return false;
            accelerators_[id] = std::move(table);
        } else {
            return Fail(error, source, l.number, "expected MENU or ACCELERATORS");
        }
    }
    return true;
}

// Each block is a TOOLBAR head followed by BUTTON and SEPARATOR lines and then END. The optional
// fourth head field is the large bitmap id. The duplicate check runs only after the head has
// parsed.
bool ResourceSet::ParseToolbars(std::string_view text, const std::string& source, std::string* error) {
    std::vector<Line> lines = ReadLines(text);
    std::size_t i = 0;
    while (i < lines.size()) {
        const Line& l = lines[i];
        ToolbarResource tb;
        if (!ParseHead(l, "TOOLBAR", tb.id, tb.buttonSize))
            return Fail(error, source, l.number, "expected TOOLBAR<TAB><id><TAB>w,h[<TAB><large bitmap id>]");
        if (l.fields.size() > 3 && !ParseNumber(l.fields[3], tb.largeBitmap))
            return Fail(error, source, l.number, "bad large bitmap id");
        if (toolbars_.count(tb.id)) return Fail(error, source, l.number, "toolbar " + std::to_string(tb.id) + " defined twice");
        ++i;
        bool ok = ParseUntilEnd(lines, i, l, source, error, [&](const Line& b) {
            UINT id = 0;
            if (b.fields[0] == "SEPARATOR") {
                tb.buttons.push_back(ID_SEPARATOR);
            } else if (b.fields[0] == "BUTTON" && b.fields.size() >= 2 && ParseNumber(b.fields[1], id) && id != 0) {
                tb.buttons.push_back(id);
            } else {
                return Fail(error, source, b.number, "expected BUTTON<TAB><id> or SEPARATOR");
            }
            return true;
        });
        if (!ok) return false;
        toolbars_[tb.id] = std::move(tb);
    }
    return true;
}

// After the DIALOG head come any number of CAPTION and FONT lines in any order, and a later one
// overwrites an earlier one. The first other line starts the items, which ParseDialogItems reads
// through the dialog's END. A dialog without FONT keeps the default font.
bool ResourceSet::ParseDialogs(std::string_view text, const std::string& source, std::string* error) {
    std::vector<Line> lines = ReadLines(text);
    std::size_t i = 0;
    while (i < lines.size()) {
        const Line& l = lines[i];
        DialogTemplate dlg;
        if (!ParseHead(l, "DIALOG", dlg.id, dlg.size))
            return Fail(error, source, l.number, "expected DIALOG<TAB><id><TAB>w,h[<TAB>styles]");
        if (dialogs_.count(dlg.id)) return Fail(error, source, l.number, "dialog " + std::to_string(dlg.id) + " defined twice");
        if (l.fields.size() > 3) dlg.styles = ParseStyles(l.fields[3]);
        ++i;
        // Header lines, then the items.
        while (i < lines.size()) {
            const Line& h = lines[i];
            if (h.fields[0] == "CAPTION") {
                // A CAPTION line without a text field sets an empty caption.
                dlg.caption = h.fields.size() > 1 ? Unescape(h.fields[1]) : std::string();
            } else if (h.fields[0] == "FONT") {
                if (h.fields.size() < 3 || !ParseNumber(h.fields[2], dlg.fontSize))
                    return Fail(error, source, h.number, "expected FONT<TAB><name><TAB><points>");
                dlg.fontName = std::string(h.fields[1]);
            } else {
                break;
            }
            ++i;
        }
        if (!ParseDialogItems(lines, i, dlg.items, source, error)) return false;
        dialogs_[dlg.id] = std::move(dlg);
    }
    return true;
}

// Maps are not cleared first; both callers below use a new ResourceSet. Strings are read first,
// then menus, toolbars and dialogs, each folder in sorted file order. Each failing file adds one
// line to `error`, and success leaves `error` as "".
bool ResourceSet::LoadDirectory(const std::string& root, std::string* error) {
    root_ = root;
    struct Kind {
        const char* folder;
        const char* ext;
        bool (ResourceSet::*parse)(std::string_view, const std::string&, std::string*);
    };
    const Kind kinds[] = {{"strings", ".tsv", &ResourceSet::ParseStrings},
                          {"menus", ".menu", &ResourceSet::ParseMenus},
                          {"toolbars", ".tb", &ResourceSet::ParseToolbars},
                          {"dialogs", ".dlg", &ResourceSet::ParseDialogs}};
    // A broken file costs only what follows its error: every other file is still read.
    std::string problems;
    for (const Kind& k : kinds) {
        for (const fs::path& file : FilesWithExtension(fs::path(root) / k.folder, k.ext)) {
            const std::optional<std::string> text = win::ReadWholeFile(file.string());
            std::string one;
            if (!text)
                one = file.string() + ": cannot be read";
            else if ((this->*k.parse)(*text, file.string(), &one))
                continue;
            if (!problems.empty()) problems += "\n";
            problems += one;
        }
    }
    if (error) *error = problems;
    return problems.empty();
}

// Returns a copy; a missing id gives "".
std::string ResourceSet::LoadString(UINT id) const {
    auto it = strings_.find(id);
    return it == strings_.end() ? std::string() : it->second;
}

namespace {
// The pointer points into the map, so it is valid as long as that ResourceSet lives.
template <class Map>
const typename Map::mapped_type* FindIn(const Map& map, UINT id) {
    auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
}
}  // namespace

const MenuResource* ResourceSet::FindMenu(UINT id) const { return FindIn(menus_, id); }
const AcceleratorTable* ResourceSet::FindAccelerators(UINT id) const { return FindIn(accelerators_, id); }
const ToolbarResource* ResourceSet::FindToolbar(UINT id) const { return FindIn(toolbars_, id); }
const DialogTemplate* ResourceSet::FindDialog(UINT id) const { return FindIn(dialogs_, id); }

// Nothing is found before LoadDirectory has set a root. ".bmp" is tried first, so when both files
// exist the .png is not returned. `ec` makes a path that cannot be checked count as absent.
std::string ResourceSet::BitmapPath(UINT id) const {
    if (root_.empty()) return {};
    std::error_code ec;
    for (const char* ext : {".bmp", ".png"}) {
        fs::path p = fs::path(root_) / "bitmaps" / (std::to_string(id) + ext);
        if (fs::is_regular_file(p, ec)) return p.string();
    }
    return {};
}

// A variable that is set but empty is ignored. When no installed folder exists and the build names
// no source folder, the missing installed path is still returned; LoadDirectory then finds no
// files and reports success with empty resources.
std::string FindResourceRoot() {
    if (const char* env = std::getenv("SONAVELLE_RESOURCE_DIR"); env && *env) return env;
    std::error_code ec;
    fs::path installed = fs::path(win::GetInstallPrefix()) / "share" / "sonavelle" / "resources";
    if (fs::is_directory(installed, ec)) return installed.string();
#ifdef SONAVELLE_SOURCE_RESOURCES
    return SONAVELLE_SOURCE_RESOURCES;
#else
    return installed.string();
#endif
}

namespace {
// Guards gResources, which is created by the first AppResources call or replaced by
// LoadAppResources.
std::mutex gResourceMutex;
ResourceSet* gResources = nullptr;
}  // namespace

// The lock covers both the null check and the first load, so concurrent first callers load only
// once.
const ResourceSet& AppResources() {
    std::lock_guard lock(gResourceMutex);
    if (!gResources) {
        gResources = new ResourceSet;
        std::string error;
        // A broken file leaves what was read before it; the program shows empty texts
        // rather than failing to start, and LoadAppResources reports the error.
        gResources->LoadDirectory(FindResourceRoot(), &error);
    }
    return *gResources;
}

bool LoadAppResources(const std::string& root, std::string* error) {
    // The new set is parsed without holding the lock, so readers are not blocked while files are
    // read; only the swap is locked.
    auto fresh = std::make_unique<ResourceSet>();
    // A failed load still replaces the shared set with what could be read.
    bool ok = fresh->LoadDirectory(root, error);
    std::lock_guard lock(gResourceMutex);
    delete gResources;
    gResources = fresh.release();
    return ok;
}

// Looks up in the shared set, loading it on first use.
std::string LoadResString(UINT id) { return AppResources().LoadString(id); }
