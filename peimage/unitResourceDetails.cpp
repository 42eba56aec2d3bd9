// Resource entries and the abstract module are built here.
