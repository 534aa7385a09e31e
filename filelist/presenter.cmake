# zelk_filelist_presenter: defined by the presenter work.
