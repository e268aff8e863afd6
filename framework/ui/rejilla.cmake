# Sources of the data grid and its model.
