// A chain record's settings window: the effect's modeless pages (layout 403), made on the
// first call, hidden until the caller shows it, and kept as long as the record; null
// without an effect.
#pragma once

class CApplyTransformDlg;
class CTransformInfo;

CApplyTransformDlg* GetSettingsDialog(CTransformInfo& record);
