// A stand-in for a file manager in the GUI tests: a window at (x, y) that starts an X drag
// of the given files when the left button goes down on it. It tells the test through
// files in <folder>: "shown" once the window is on screen, "accepted" once a target
// under the pointer takes the files (the test then lets go of the button), "done" with
// the drag's result when it ends.
// Usage: file_drag_source <folder> <x> <y> <file>...
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/timer.h>

namespace {

void Tell(const wxString& folder, const char* name, const std::string& text = "") {
    const std::string path = (folder + "/" + name).ToStdString(wxConvUTF8);
    const std::string part = path + ".part";
    std::ofstream(part) << text;
    std::rename(part.c_str(), path.c_str());
}

// The drag's context holds the action a target under the pointer answered with, none
// until one takes the files.
bool Accepted(const wxDropSource& source) {
    using Action = int (*)(void*);
    static auto action = reinterpret_cast<Action>(dlsym(RTLD_DEFAULT, "gdk_drag_context_get_selected_action"));
    return action && source.m_dragContext && action(source.m_dragContext) != 0;
}

class DragSourceApp : public wxApp {
public:
    bool OnInit() override {
        if (argc < 5) return false;
        folder_ = argv[1];
        long x = 0, y = 0;
        argv[2].ToLong(&x);
        argv[3].ToLong(&y);
        for (int i = 4; i < argc; ++i) files_.AddFile(argv[i]);
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Quelle", wxPoint(int(x), int(y)), wxSize(120, 120), wxBORDER_NONE);
        frame->SetBackgroundColour(*wxBLUE);
        frame->Bind(wxEVT_LEFT_DOWN, [this, frame](wxMouseEvent&) {
            if (dragging_) return;
            dragging_ = true;
            wxDropSource source(frame);
            source.SetData(files_);
            // The drag runs its own loop; the timer looks at it from there.
            wxTimer poll;
            bool accepted = false;
            poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
                if (!accepted && Accepted(source)) Tell(folder_, "accepted");
                accepted = accepted || Accepted(source);
            });
            poll.Start(20);
            const wxDragResult result = source.DoDragDrop(wxDrag_CopyOnly);
            poll.Stop();
            Tell(folder_, "done", std::to_string(int(result)));
            frame->Close(true);
        });
        // The first paint comes once the window is mapped and can take the pointer.
        frame->Bind(wxEVT_PAINT, [this, frame](wxPaintEvent&) {
            wxPaintDC dc(frame);
            if (!shown_) Tell(folder_, "shown");
            shown_ = true;
        });
        frame->Show();
        return true;
    }

private:
    wxString folder_;
    wxFileDataObject files_;
    bool dragging_ = false, shown_ = false;
};

}  // namespace

wxIMPLEMENT_APP(DragSourceApp);
