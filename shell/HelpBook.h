// The help book: German HTML pages in the resource tree's help folder, shown with wx's
// HTML help, opened at the page of the window the user works in.
#pragma once

#include <map>
#include <string>

class CWnd;

// The book's project file, <resources>/help/sonavelle.hhp.
std::string HelpBookPath();

// The book's context table (help/context.tsv): window, layout or frame resource id →
// page. Lines that do not parse are left out.
std::map<int, std::string> ReadHelpContext(const std::string& path);

// The page for `wnd` and its parents: the first a dialog's layout, a pane's window id
// or a frame's resource names in `context`; "" when none does.
std::string HelpPageOf(CWnd* wnd, const std::map<int, std::string>& context);

// The page of the window that has the keyboard focus, else the book's first page.
std::string HelpPageOfFocus();

// Shows `page` of the book; over a modal dialog the help is modal too, so it can be
// used. False when the book is missing (the caller says so).
bool ShowHelpPage(const std::string& page);
