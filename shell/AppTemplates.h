// The document classes behind the application's seven templates, as far as the
// application object itself deals with them: the audio document's wave and clip link.
#pragma once

#include "common/engine/Wave.h"

class CDocument;

// The engine wave of an audio document (no reference added); null for any other document.
IEditableWave* GetDocumentWave(CDocument* document);
// Links an audio document to the session clip its audio came from; false for any other
// document.
bool LinkDocumentClip(CDocument* document, IUnknown* clip);
