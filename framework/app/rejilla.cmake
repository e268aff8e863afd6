# The grid's widget-free arithmetic and search rules.
