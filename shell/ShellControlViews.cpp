// Does nothing: the body is empty, so calling it has no effect.
void RegisterShellControlViews() {}
