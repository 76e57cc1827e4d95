// The track properties window (365, modeless): name and colour of a track or the master
// (applied as one undo step), its panning (written at once, no undo step) and its
// effect chain (written at once).
#pragma once

#include <string>
#include <vector>

#include "common/engine/Mixer.h"
#include "platform/ui/BaseDialog.h"
#include "platform/ui/ControlHost.h"
#include "processing/EffectList.h"
#include "processing/TransformChain.h"

class CTrackPropertiesDlg : public CDialog {
public:
    static constexpr UINT IDD = 365;
    static constexpr int kName = 1120, kColorBar = 16518, kPanner = 1300, kTree = 1150, kAdd = 1164, kRemove = 1165,
                         kEdit = 1166, kApply = 1271;
    // Session event of a changed panning (the object: the track's keyed values).
    static constexpr LONG kPanningEvent = 102;

    CTrackPropertiesDlg();
    ~CTrackPropertiesDlg() override;

    // The track (or, given the mixer's keyed values, the master) being edited.
    void SetTrack(IKeyedValues* track);
    void SetMixer(IMixer* mixer);
    IKeyedValues* GetTrack() const { return m_pTrack; }

    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    void Refresh();
    void LoadEffects();
    void FillEffectTree();
    void StoreEffects();
    void OnApply();
    void OnAdd();
    void OnRemove();
    void OnEdit();

    // The colour shown for a stored hue.
    static COLORREF MakeTrackColor(int hue);
    // Entry k: hue 240 × k ÷ 32 at luminance 140 and saturation 200.
    static const std::vector<COLORREF>& Palette();

    CTransformChain& Chain() { return m_chain; }
    CEffectList& Tree() { return m_tree; }
    // The position of the selected effect in the tree, −1 when none.
    int GetSelectedIndex() const;

protected:
    // The effect browser; false when the user chose nothing.
    virtual bool ChooseEffect(std::string* id);
    // The effect's settings window and its pages.
    virtual void ShowEffectSettings(CTransformInfo& effect);

private:
    void OnPanChanged(const ControlEvent& event);
    LRESULT OnNotify(WPARAM wParam, LPARAM lParam);

    CComPtr<IKeyedValues> m_pTrack;
    CComPtr<IMixer> m_pMixer;
    CTransformChain m_chain;
    CEffectList m_tree;
};
