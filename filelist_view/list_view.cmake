# zelk_filelist_view_commands: defined by the list-view work.
