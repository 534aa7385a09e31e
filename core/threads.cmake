# zelk_core_threads: defined by the worker-thread work.
