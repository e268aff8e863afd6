# Sources of the authorisation and properties dialogs.
