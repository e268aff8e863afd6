# Sources of the catalogue viewer, its saved view and its export.
