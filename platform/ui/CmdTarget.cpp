/*
 * Registers command handlers on a target and dispatches commands and update requests to them. Each
 * registration lands in a map keyed by the object's dynamic type at the time of the call, so maps_
 * holds one map per class in constructor order. OnCmdMsg walks those maps from last to first and
 * acts on the first entry whose code matches and whose inclusive id range holds the id.
 * CCmdUI::DoUpdate sends an update request through a target and can then ask whether a command
 * handler exists to decide the enabled state.
 */
#include "platform/ui/CmdTarget.h"

#include <typeinfo>

void CCmdUI::Enable(bool on) {
    m_enabled = on;
    m_bEnableChanged = true;
}

void CCmdUI::SetCheck(int check) { m_check = check; }
void CCmdUI::SetRadio(bool on) { m_radio = on; }
void CCmdUI::SetText(const std::string& text) { m_text = text; }

void CCmdUI::DoUpdate(CCmdTarget* target, bool disableIfNoHandler) {
    // A zero id and any id whose low word is 0xFFFF are left untouched, as is a request with no
    // target.
    if (m_nID == 0 || LOWORD(m_nID) == 0xFFFF || !target) return;
    // Cleared so that only an Enable call made during this update counts as a handler's decision.
    m_bEnableChanged = false;
    target->OnCmdMsg(m_nID, CN_UPDATE_COMMAND_UI, this, nullptr);
    if (disableIfNoHandler && !m_bEnableChanged) {
        AFX_CMDHANDLERINFO info;
        // Passing info only asks whether a CN_COMMAND entry exists, without running it; an id with
        // a command handler but no update handler ends up enabled.
        bool handler = target->OnCmdMsg(m_nID, CN_COMMAND, this, &info);
        Enable(handler);
    }
}

void CCmdTarget::Add(Entry entry) {
    // During construction typeid names the class whose constructor is running, so each
    // class's registrations land in a map of its own.
    std::type_index owner(typeid(*this));
    for (auto& m : maps_) {
        if (m.owner == owner) {
            m.entries.push_back(std::move(entry));
            return;
        }
    }
    // The first registration for a type opens its map; base constructors run first, so derived
    // maps come later and are searched earlier.
    maps_.push_back(Map{owner, {}});
    maps_.back().entries.push_back(std::move(entry));
}

void CCmdTarget::AddCommand(UINT first, UINT last, std::function<void(UINT)> handler) {
    Add(Entry{CN_COMMAND, first, last, std::move(handler), {}, {}});
}

void CCmdTarget::AddCommandEx(UINT first, UINT last, std::function<bool(UINT)> handler) {
    Add(Entry{CN_COMMAND, first, last, {}, std::move(handler), {}});
}

void CCmdTarget::AddUpdate(UINT first, UINT last, std::function<void(CCmdUI*)> handler) {
    Add(Entry{CN_UPDATE_COMMAND_UI, first, last, {}, {}, std::move(handler)});
}

void CCmdTarget::AddControl(int code, UINT first, UINT last, std::function<void(UINT)> handler) {
    Add(Entry{code, first, last, std::move(handler), {}, {}});
}

bool CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // Most derived map first; the first matching entry of a map decides.
    for (auto m = maps_.rbegin(); m != maps_.rend(); ++m) {
        for (const Entry& e : m->entries) {
            // Both bounds are inclusive: a range 32929–32936 matches 32936.
            if (e.code != nCode || nID < e.first || nID > e.last) continue;
            if (pHandlerInfo) {
                pHandlerInfo->pTarget = this;
                return true;
            }
            if (nCode == CN_UPDATE_COMMAND_UI) {
                auto* ui = static_cast<CCmdUI*>(pExtra);
                if (!ui) return false;
                // Cleared before the call so that only this handler's ContinueRouting makes the
                // result false and lets the caller route on.
                ui->m_bContinueRouting = false;
                auto update = e.update;  // the handler may destroy this target
                update(ui);
                bool handled = !ui->m_bContinueRouting;
                ui->m_bContinueRouting = false;
                return handled;
            }
            // Copies: a handler may close the window or document that owns this map.
            if (e.commandEx) {
                auto fn = e.commandEx;
                return fn(nID);
            }
            auto fn = e.command;
            fn(nID);
            return true;
        }
    }
    return false;
}
