# The viewer's widget-free logic: statement, sort slots, formats, saved view.
