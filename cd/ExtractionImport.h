// Command 390 "Audiospuren von CD importieren...": the import dialog over a fresh
// storage, then one new audio document per track read whole, in list order.
#pragma once

class CSonavelleApp;

// The number of documents opened.
int ImportAudioCD(CSonavelleApp& app);
