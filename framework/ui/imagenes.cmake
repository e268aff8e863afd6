# Sources of the image handling and the image collections.
target_sources(vrnui PRIVATE)
