# Sources of the detail windows of the message dialogs.
