// Command targets: objects that handle commands by numeric id, and the update
// requests (CCmdUI) that enable, check and label menu items, toolbar buttons and
// status-bar panes.
//
// Handlers are registered in the constructor, MFC message-map style:
//
//   CMyDoc::CMyDoc() {
//       ON_COMMAND(ID_FILE_SAVE, OnFileSave);
//       ON_UPDATE_COMMAND_UI(ID_FILE_SAVE, OnUpdateFileSave);
//       ON_COMMAND_RANGE(32929, 32936, OnChannel);   // void OnChannel(UINT id)
//   }
//
// Each class's registrations form one map. A command is looked up in the map of the
// most derived class first, then in its bases' maps; inside one map the first
// matching entry wins. So a derived class overrides a base's handler by registering
// the same id, exactly as with static message maps.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/ui/CommandIds.h"
#include "platform/win/WinTypes.h"

constexpr int CN_COMMAND = 0;
constexpr int CN_UPDATE_COMMAND_UI = -1;

class CCmdTarget;

// Given to OnCmdMsg to ask only whether a handler exists; the handler is not called.
struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget = nullptr;
};

// One update request for one command id. Handlers call Enable, SetCheck, SetRadio or
// SetText; the layer that shows the item applies what they asked for afterwards.
class CCmdUI {
public:
    explicit CCmdUI(UINT id = 0) : m_nID(id) {}
    virtual ~CCmdUI() = default;

    virtual void Enable(bool on = true);
    virtual void SetCheck(int check = 1);  // 0 clear, 1 checked, 2 indeterminate
    virtual void SetRadio(bool on = true);
    virtual void SetText(const std::string& text);
    // A handler that calls this lets the request go on to the next command target.
    void ContinueRouting() { m_bContinueRouting = true; }

    // Routes the request through `target`. When no handler changed the enabled state
    // and disableIfNoHandler is set, the item is enabled exactly when some target
    // along the route handles the command itself.
    void DoUpdate(CCmdTarget* target, bool disableIfNoHandler);

    UINT m_nID;
    bool m_bContinueRouting = false;
    bool m_bEnableChanged = false;
    // What the handlers asked for.
    bool m_enabled = true;
    std::optional<int> m_check;
    std::optional<bool> m_radio;
    std::optional<std::string> m_text;
};

class CCmdTarget {
public:
    CCmdTarget() = default;
    virtual ~CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    // nCode: CN_COMMAND, CN_UPDATE_COMMAND_UI (pExtra is the CCmdUI*) or a control
    // notification code. With pHandlerInfo only reports whether a handler exists.
    // Returns true when handled. Overrides route on to other targets.
    virtual bool OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

    // Registration (usually through the ON_* macros below).
    void AddCommand(UINT first, UINT last, std::function<void(UINT)> handler);
    // The handler returns false to let the command go on to the next target.
    void AddCommandEx(UINT first, UINT last, std::function<bool(UINT)> handler);
    void AddUpdate(UINT first, UINT last, std::function<void(CCmdUI*)> handler);
    void AddControl(int code, UINT first, UINT last, std::function<void(UINT)> handler);

private:
    struct Entry {
        int code;
        UINT first;
        UINT last;
        std::function<void(UINT)> command;
        std::function<bool(UINT)> commandEx;
        std::function<void(CCmdUI*)> update;
    };
    struct Map {
        std::type_index owner;
        std::vector<Entry> entries;
    };
    void Add(Entry entry);
    std::vector<Map> maps_;
};

#define ON_COMMAND(id, fn) this->AddCommand((id), (id), [this](UINT) { this->fn(); })
#define ON_COMMAND_RANGE(first, last, fn) this->AddCommand((first), (last), [this](UINT id_) { this->fn(id_); })
#define ON_COMMAND_EX(id, fn) this->AddCommandEx((id), (id), [this](UINT id_) { return this->fn(id_); })
#define ON_COMMAND_EX_RANGE(first, last, fn) \
    this->AddCommandEx((first), (last), [this](UINT id_) { return this->fn(id_); })
#define ON_UPDATE_COMMAND_UI(id, fn) this->AddUpdate((id), (id), [this](CCmdUI* ui_) { this->fn(ui_); })
#define ON_UPDATE_COMMAND_UI_RANGE(first, last, fn) \
    this->AddUpdate((first), (last), [this](CCmdUI* ui_) { this->fn(ui_); })
#define ON_CONTROL(code, id, fn) this->AddControl((code), (id), (id), [this](UINT) { this->fn(); })
#define ON_BN_CLICKED(id, fn) ON_COMMAND(id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
