# zelk_filelist_manager: defined by the directory-manager work.
