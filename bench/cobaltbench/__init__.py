"""bench/run's stages, one module each; bench/run is the command."""
