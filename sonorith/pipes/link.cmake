# The pipes convert through the program's resampler (common/) over the rate converter.
target_link_libraries(sonorith PRIVATE sonavelle_common sonavelle_dsp)
