"""zarndsnd's 14 functions through ctypes: the package's low layer.

    from zarndsnd import _native
    lib = _native.load()                   # or _native.load("/path/to/libzarndsnd.so.1")
    device = lib.DSoundInitialize(window, None)
    sound = lib.DSoundOpen(device, b"chime.wav")
    lib.DSoundPlay(sound, 0)

Every function of zarndsnd.h is declared with its argument and result types.
Handles are c_void_p: Python gets them as ints (None for a null handle) and
they keep all 64 bits of a 64-bit address. Paths are bytes in the system's
8-bit character set. The functions are not to be called from several
threads at once.
"""

from __future__ import annotations

import ctypes
import os
import sys
from typing import Dict, List, Optional, Tuple

DSND_OK = 0
DSND_ERR_NOMEMORY = -122
DSND_ERR_NOSLOT = -123
DSND_ERR_FAILED = -124
DSND_ERR_STATE = -126
DSND_ERR_NOWINDOW = -127

_handle = ctypes.c_void_p
_int = ctypes.c_int
_uint = ctypes.c_uint

# name: (result type, argument types), as in zarndsnd.h.
_FUNCTIONS: Dict[str, Tuple[object, List[object]]] = {
    "DSoundInitialize": (_handle, [ctypes.c_void_p, ctypes.c_void_p]),
    "DSoundTerminate": (None, [_handle]),
    "DSoundOpen": (_handle, [_handle, ctypes.c_char_p]),
    "DSoundOpenMem": (_handle, [_handle, ctypes.c_void_p, _int]),
    "DSoundClose": (None, [_handle]),
    "DSoundPlay": (_int, [_handle, _int]),
    "DSoundStop": (_int, [_handle, _int]),
    "DSoundIsPlaying": (_int, [_handle]),
    "DSoundSetVolume": (_int, [_handle, _int]),
    "DSoundSetPan": (_int, [_handle, _int]),
    "DSoundSetFrequency": (_int, [_handle, _uint]),
    "DSoundGetVolume": (_int, [_handle]),
    "DSoundGetPan": (_int, [_handle]),
    "DSoundGetFrequency": (_uint, [_handle]),
}


def default_name() -> str:
    """The file name the system's loader finds the library by."""
    if sys.platform == "win32":
        return "zarndsnd.dll"
    if sys.platform == "darwin":
        return "libzarndsnd.1.dylib"
    return "libzarndsnd.so.1"


def bundled_path() -> Optional[str]:
    """The library a wheel (or an install from the source tree) put beside
    this module, or None when the package uses the system's."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), default_name())
    return path if os.path.exists(path) else None


def load(path: Optional[str] = None) -> ctypes.CDLL:
    """Loads the library from `path`, else from $ZARNDSND_LIBRARY, else the one
    beside this module, else by its default name, and returns it with every
    function declared."""
    path = path or os.environ.get("ZARNDSND_LIBRARY") or bundled_path() or default_name()
    if sys.platform == "win32":
        # The 32-bit DLL's functions are stdcall; on 64-bit Windows there is
        # one calling convention and WinDLL is the same as CDLL.
        library: ctypes.CDLL = ctypes.WinDLL(path)  # type: ignore[attr-defined]
    else:
        library = ctypes.CDLL(path)
    for name, (result, arguments) in _FUNCTIONS.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library
