// The frame's two looks as colour schemes of its docking manager.
#include <wx/aui/aui.h>
#include <wx/aui/dockart.h>
#include <wx/app.h>

#include "platform/ui/wx/WxSupport.h"
#include "shell/MainFrame.h"

// Builds a new dock art for the look and hands it to the frame's AUI manager. Nothing changes when
// the frame has no wx window or the window has no manager.
void ApplyFrameLook(CFrameWnd& frame, FrameLook look) {
    // Without wx running the frame's handle is no wx window.
    wxWindow* window = wxTheApp ? WxWindowOf(&frame) : nullptr;
    wxAuiManager* manager = window ? wxAuiManager::GetManager(window) : nullptr;
    if (!manager) return;
    // Made only after the checks above pass, because SetArtProvider takes ownership of it and
    // deletes the provider it replaces.
    auto* art = new wxAuiDefaultDockArt;
    if (look == FrameLook::Own) {
        // Blue captions with a gradient on a pale blue ground.
        art->SetMetric(wxAUI_DOCKART_GRADIENT_TYPE, wxAUI_GRADIENT_VERTICAL);
        // Background and sash share one colour, so the sashes blend into the ground between panes.
        art->SetColour(wxAUI_DOCKART_BACKGROUND_COLOUR, wxColour(191, 219, 255));
        art->SetColour(wxAUI_DOCKART_SASH_COLOUR, wxColour(191, 219, 255));
        art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_COLOUR, wxColour(255, 213, 140));
        art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_GRADIENT_COLOUR, wxColour(255, 240, 200));
        art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_COLOUR, wxColour(141, 178, 227));
        art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_GRADIENT_COLOUR, wxColour(227, 239, 255));
        art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_TEXT_COLOUR, wxColour(21, 66, 139));
        art->SetColour(wxAUI_DOCKART_BORDER_COLOUR, wxColour(101, 147, 207));
        art->SetColour(wxAUI_DOCKART_GRIPPER_COLOUR, wxColour(101, 147, 207));
    } else {
        // Flat light grey, no gradients.
        art->SetMetric(wxAUI_DOCKART_GRADIENT_TYPE, wxAUI_GRADIENT_NONE);
        // With no gradient, the caption gradient colours are not set and stay at the new art's
        // defaults.
        art->SetColour(wxAUI_DOCKART_BACKGROUND_COLOUR, wxColour(240, 240, 240));
        art->SetColour(wxAUI_DOCKART_SASH_COLOUR, wxColour(240, 240, 240));
        // Only the inactive caption text colour is set; the active caption text keeps the art's
        // default.
        art->SetColour(wxAUI_DOCKART_ACTIVE_CAPTION_COLOUR, wxColour(204, 204, 204));
        art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_COLOUR, wxColour(225, 225, 225));
        art->SetColour(wxAUI_DOCKART_INACTIVE_CAPTION_TEXT_COLOUR, wxColour(0, 0, 0));
        art->SetColour(wxAUI_DOCKART_BORDER_COLOUR, wxColour(204, 204, 204));
    }
    // Setting the art alone shows nothing new: Update lays the panes out again with it, and
    // Refresh repaints the whole frame window.
    manager->SetArtProvider(art);
    manager->Update();
    window->Refresh();
}
