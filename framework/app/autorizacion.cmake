# The security checker and the authorisation logic without widgets.
