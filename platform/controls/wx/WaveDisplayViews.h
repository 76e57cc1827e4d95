// The wx views of the waveform display, the time ruler and the level ruler.
#pragma once

// Registers the three control classes and their views; after this, hosts that create
// them by class identifier get windows that draw. Called at start-up, beside
// AfxEnableControlContainer.
void RegisterWaveControlViews();
