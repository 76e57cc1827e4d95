# The DirectX plug-in host runs filters through the graph layer's pins and allocator.
target_link_libraries(sonorith PRIVATE sonavelle_dshow)
