// Command 390 "Audiospuren von CD importieren...": the import dialog over a fresh
// storage, then one new audio document per track read whole, in list order.
#pragma once

class CDocTemplate;
class CWnd;

// The number of documents opened. `mainWindow` owns the dialog and is repainted as each
// track opens; `waveTemplate` makes the audio documents.
int ImportAudioCD(CWnd* mainWindow, CDocTemplate* waveTemplate);
