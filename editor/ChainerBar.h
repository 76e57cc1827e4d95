// CChainerBar: the docking pane "Effektkette". The user builds a chain of effects from
// the effect browser, ticks effects on and off, drags them into another order, edits
// each one's settings window, plays the active wave view's selection through the
// ticked effects, applies them to it as the document's task, and saves and opens
// chains as ".qfc" files. It follows the active view.
#pragma once

#include <string>

#include "platform/ui/Frame.h"
#include "processing/EffectGraph.h"
#include "processing/EffectList.h"
#include "processing/TransformChain.h"
#include "services/ViewLink.h"

class CWaveView;

class CChainerBar : public CDockablePane, public CViewLink {
public:
    enum : int { kToolBarId = 412, kListId = 1150 };
    enum : UINT {
        ID_CHAIN_ADD = 32894,
        ID_CHAIN_REMOVE = 32895,
        ID_CHAIN_APPLY = 32896,
        ID_CHAIN_SAVE = 32897,
        ID_CHAIN_PLAY = 32898,
        ID_CHAIN_STOP = 32899,
        ID_CHAIN_OPEN = 32900,
    };
    static constexpr UINT kSyncMessage = 1124;
    static constexpr UINT_PTR kPlayTimer = 100;

    CChainerBar();
    ~CChainerBar() override;

    void SetActiveView(CView* view) override;
    void OnActiveDocumentChanged() override {}

    // Loads a chain file into the pane; an unreadable one shows message 414, and records
    // the file named but that were not loaded are listed to the user.
    bool OpenChainFile(const std::string& path);

    int OnCreate() override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnDestroy() override;
    void OnTimer(UINT_PTR id) override;
    bool PreTranslateMessage(MSG* msg) override;

    CTransformChain& GetChain() { return m_chain; }
    CEffectList& GetList() { return m_list; }
    CToolBar& GetToolBar() { return m_toolBar; }
    bool IsPlayingThrough() { return m_graph.IsRunning(); }

    void OnAdd();
    void OnRemove();
    void OnApply();
    void OnSave();
    void OnOpen();
    void OnPlay();
    void OnStop();
    void RefillList();
    void SyncCheckBoxes();

private:
    LRESULT OnNotify(WPARAM wParam, LPARAM lParam);
    LRESULT OnDrop(WPARAM wParam, LPARAM lParam);
    void OnDoubleClick();
    bool CanApply() const;
    bool CanPlay() const;
    void BuildPreview();
    void RestartPreview();
    LONG ChannelMask() const;

    CWaveView* m_pView = nullptr;
    CToolBar m_toolBar;
    CEffectGraph m_graph;
    CTransformChain m_chain;
    CEffectList m_list;
};
