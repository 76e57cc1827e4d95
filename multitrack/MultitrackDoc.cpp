#include "multitrack/MultitrackDoc.h"

#include "shell/SonavelleApp.h"

void CMultitrackView::OnDestroy() {
    if (CSonavelleApp* app = GetSonavelleApp()) app->ForgetActiveView(this);
    CView::OnDestroy();
}
