/*
 * Looks up a window title over an Xlib connection opened for each call. It tries _NET_WM_NAME as
 * UTF-8, then WM_NAME as Latin-1, on the window and each parent below the root. A temporary
 * handler swallows errors from vanished windows, and the result is cut to 99 bytes.
 */
#include "cd/SourceWindowName.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <mutex>

namespace {

// A window that is gone answers with an error; Xlib's default handler would end the
// program. Only this connection's errors come here while the handler is set.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// Only a property of the asked type in 8-bit format counts; the length 256 is in 32-bit units, so
// at most 1024 bytes.
std::string Property(Display* display, Window window, Atom property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(display, window, property, 0, 256, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data) {
        if (actual == type && format == 8) text.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return text;
}

// Each byte of 0x80 and up becomes two bytes, e.g. 0xE9 becomes 0xC3 0xA9.
std::string Latin1ToUtf8(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += char(c);
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

std::string SourceWindowName(std::uint32_t id) {
    if (id == 0) return std::string();
    // The error handler is process-wide, so calls are serialised while it is replaced.
    static std::mutex lock;
    std::lock_guard guard(lock);
    Display* display = XOpenDisplay(nullptr);
    if (!display) return std::string();
    auto previous = XSetErrorHandler(&IgnoreError);
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    std::string name;
    Window window = id;
    // At most 64 levels; stops at the first title, at a window whose parent is the root, or when
    // XQueryTree fails.
    for (int depth = 0; window != None && name.empty() && depth < 64; ++depth) {
        name = Property(display, window, netName, utf8);
        if (name.empty()) name = Latin1ToUtf8(Property(display, window, XA_WM_NAME, XA_STRING));
        Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        window = parent == root ? None : parent;
    }
    // Syncs first, so errors still on their way reach IgnoreError, not the restored handler.
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    // At most 99 characters, never half of one.
    if (name.size() > 99) {
        // Moves back over continuation bytes; a 2-byte character at bytes 98–99 leaves 98 bytes.
        std::size_t cut = 99;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name;
}
