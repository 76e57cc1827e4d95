// The audio document: saving through the export filters, Save and Save As.
#include "editor/AudioDoc.h"

#include "editor/AudioDocHost.h"
#include "editor/AudioDocIds.h"
#include "editor/AudioDocTools.h"
#include "platform/ui/Resources.h"
#include "platform/ui/UiHost.h"
#include "platform/win/Text.h"
#include "services/ExFileDialog.h"
#include "services/ExFileDialogLogic.h"
#include "services/FilterRegistry.h"

using audiodoc::TaskOutcome;

namespace {
// The message for a save that failed with `hr`: the cause where the system named one,
// else the general one.
UINT CannotSaveMessage(HRESULT hr) {
    if (hr == STG_E_MEDIUMFULL) return IDS_CANNOT_SAVE_DISK_FULL;
    if (hr == E_ACCESSDENIED || hr == STG_E_ACCESSDENIED) return IDS_CANNOT_SAVE_NO_PERMISSION;
    if (hr == STG_E_DISKISWRITEPROTECTED) return IDS_CANNOT_SAVE_READ_ONLY;
    return IDS_CANNOT_SAVE;
}
}  // namespace

// What a lossless save writes of the document's samples with `filter`.
std::string CAudioDoc::WrittenEncodingName(IExportFilter* filter) const {
    SHORT bits = GetResolution();
    if (CComQIPtr<IFormatInfo> written(filter); written) written->GetResolution(&bits);
    if (bits == 32) return (m_lFileCoding & FILE_CODING_INT32) ? "32-Bit-PCM" : "32-Bit-Gleitkomma";
    return std::to_string(bits) + "-Bit-PCM";
}

// Before `path` is written in another encoding than the document's file has: said where
// the file itself is written, where a new file of its format will not be what it was,
// and where another format holds less than the document does. False: the user cancelled.
bool CAudioDoc::ConfirmEncodingLoss(const std::string& path, IExportFilter* filter) {
    const std::string own = GetPathName();
    const bool sameFormat =
        path == own || exfile::TypeOfPath(m_exportFilterString, path) == exfile::TypeOfPath(m_exportFilterString, own);
    SHORT bits = GetResolution();
    if (CComQIPtr<IFormatInfo> written(filter); written) written->GetResolution(&bits);
    if (!sameFormat && bits >= GetResolution()) return true;
    const std::string text = FormatText(LoadResString(IDS_ENCODING_NOT_WRITTEN),
                                        {own, m_strUnwritableEncoding, path, WrittenEncodingName(filter)});
    return GetAudioDocHost().ShowMessageText(IDS_ENCODING_NOT_WRITTEN, text, MB_OKCANCEL | MB_ICONWARNING) == IDOK;
}

bool CAudioDoc::SaveToFile(const std::string& path, IExportFilter* givenFilter, IUnknown* givenSource) {
    CAudioDocHost& host = GetAudioDocHost();
    const std::string extension = audiodoc::ExtensionForFilter(path);
    CComPtr<IUnknown> source = givenSource ? givenSource : static_cast<IUnknown*>(m_pWave.p);
    CWaitCursor wait;

    CComPtr<IExportFilter> filter = givenFilter;
    if (!filter) {
        filter = CreateExportFilter(extension);
        if (!filter) {
            host.ShowMessageText(IDS_SAMPLE_FORMAT_UNSUPPORTED,
                                 FormatText(LoadResString(IDS_SAMPLE_FORMAT_UNSUPPORTED), {path}));
            return false;
        }
        filter->SetResolution(GetResolution());
    }

    VARIANT_BOOL lossy = VARIANT_FALSE;
    if (SUCCEEDED(filter->IsLossy(&lossy)) && lossy != VARIANT_FALSE)
        host.ShowNotice("LossySave", IDS_LOSSY_SAVE);
    else if (!m_strUnwritableEncoding.empty() && !givenSource && !ConfirmEncodingLoss(path, filter))
        return false;

    auto cannotSave = [&](HRESULT hr) {
        const UINT message = CannotSaveMessage(hr);
        host.ShowMessageText(message, FormatText(LoadResString(message), {path}));
    };
    CComQIPtr<IWaveData> data(source);
    const HRESULT opened = data ? filter->Open(PathBstr(path), data) : E_NOINTERFACE;
    if (opened != S_OK) {
        cannotSave(opened);
        return false;
    }

    CComQIPtr<IAnchorList> sourceAnchors(source);
    if (sourceAnchors) {
        LONGLONG pos = 0;
        sourceAnchors->GetHeadPosition(&pos);
        if (CComQIPtr<IAnchorList> fileAnchors(filter); fileAnchors) {
            fileAnchors->RemoveAll();
            while (pos != 0) {
                CComPtr<IBaseAnchor> anchor;
                CComPtr<IBaseAnchor> copy;
                if (SUCCEEDED(sourceAnchors->GetAt(pos, &anchor)) && anchor && SUCCEEDED(anchor->Clone(&copy)) && copy)
                    fileAnchors->Add(copy, nullptr);
                if (FAILED(sourceAnchors->GetNext(&pos))) break;
            }
        } else if (pos != 0) {
            host.ShowNotice("LabelsSave", IDS_LABELS_SAVE);
        }
    }

    CComQIPtr<ISamplerInfo> sourcePitch(source);
    CComQIPtr<ISamplerInfo> filePitch(filter);
    if (sourcePitch && filePitch) {
        LONG note = 60;
        ULONG fine = 0;
        if (SUCCEEDED(sourcePitch->GetPitch(&note, &fine))) filePitch->SetPitch(note, fine);
    }

    if (CComQIPtr<IMetaDataWriter> tags(filter); tags)
        tags->SetMetaData(CComBSTR(m_strTitle), CComBSTR(m_strArtist), CComBSTR(m_strAlbum), CComBSTR(m_strYear),
                          CComBSTR(m_strGenre));
    if (CComQIPtr<IFileCoding> coding(filter); coding) coding->SetFileCoding(m_lFileCoding);
    if (CComQIPtr<IFileTextCoding> texts(filter); texts) texts->SetWindows1252Texts(m_windows1252Texts);
    if (CComQIPtr<ITempoWriter> tempo(filter); tempo && m_bHasTempo)
        tempo->SetTempo(static_cast<std::uint16_t>(m_nKey), static_cast<std::uint16_t>(m_nNumerator),
                        static_cast<std::uint16_t>(m_nDenominator), m_nBeats, m_fTempo);

    HRESULT encoded = S_OK;
    switch (audiodoc::RunEngineTask(filter, &encoded)) {
    case TaskOutcome::Done:
        break;
    case TaskOutcome::Failed:
        // The filter left the old file as it was; the user must know it was not written.
        cannotSave(encoded);
        return false;
    case TaskOutcome::Cancelled:
        return false;
    }
    if (!givenSource) {
        m_strUnwritableEncoding.clear();  // the document's file now holds what was written
        SetTitle(audiodoc::FileNameOf(path));
        SetPathName(path, true);
        SetModifiedFlag(false);
    }
    return true;
}

bool CAudioDoc::DoSaveAs(IUnknown* source) {
    // A document with a file is proposed as itself, in its folder and its format (its
    // extension as it is written, "LAUT.WAV"): in the folder last saved to its name may
    // be another file's. One without a file starts where and with the type the user
    // saved last.
    const std::string own = GetPathName();
    const int ownType = exfile::TypeOfPath(m_exportFilterString, own);
    const std::string proposed = ownType > 0 ? own : audiodoc::WithoutExtension(own.empty() ? GetTitle() : own);
    CExSaveDialog dialog(proposed, std::string(), m_exportFilterString);
    dialog.SetResolution(GetResolution());
    dialog.SetInitialDir(own.empty() ? GetDocProfileString("General", "LastAudioDir") : win::ParentFolder(own));
    dialog.SetFilterIndex(ownType > 0 ? ownType : GetDocProfileInt("General", "LastSaveFilter", 1));
    if (dialog.DoModal() != IDOK) return false;

    const std::string path = dialog.GetPathWithExtension();
    const bool saved = SaveToFile(path, dialog.GetExportFilter(), source);
    WriteDocProfileString("General", "LastAudioDir", win::ParentFolder(path));
    WriteDocProfileInt("General", "LastSaveFilter", dialog.GetFilterIndex());
    return saved;
}

void CAudioDoc::OnFileSave() {
    if (HasTask()) return;
    if (GetPathName().empty())
        DoSaveAs(nullptr);
    else
        SaveToFile(GetPathName(), nullptr, nullptr);
}

void CAudioDoc::OnFileSaveAs() {
    if (HasTask()) return;
    DoSaveAs(nullptr);
}

void CAudioDoc::OnUpdateFileSave(CCmdUI* ui) { ui->Enable(!HasTask() && IsModified()); }

void CAudioDoc::OnUpdateFileSaveAs(CCmdUI* ui) { ui->Enable(!HasTask()); }
