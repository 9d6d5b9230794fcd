"""The folders of the Python test modules, put on the import path. CTest hands every Python test
these folders in PYTHONPATH (tests/CMakeLists.txt reads FOLDERS from here); a program outside
tests/ (a benchmark, tools/quickstart) puts this folder on its path and imports this module."""

import os
import sys

FOLDERS = ('cluster', 'load', 'query', 'support', 'hostile')

_HERE = os.path.dirname(os.path.abspath(__file__))
for _folder in reversed(FOLDERS):
    _path = os.path.join(_HERE, _folder)
    if _path not in sys.path:
        sys.path.insert(0, _path)
