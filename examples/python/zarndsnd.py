"""zarndsnd from Python, through ctypes.

    import zarndsnd
    lib = zarndsnd.load()                  # or zarndsnd.load("/path/to/libzarndsnd.so.1")
    device = lib.DSoundInitialize(window, None)
    sound = lib.DSoundOpen(device, b"chime.wav")
    lib.DSoundPlay(sound, 0)

Every function of zarndsnd.h is declared with its argument and result types.
Handles are c_void_p: Python gets them as ints (None for a null handle) and
they keep all 64 bits of a 64-bit address. Paths are bytes in the system's
8-bit character set. The functions are not to be called from several
threads at once.
"""

import ctypes
import os
import sys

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
_FUNCTIONS = {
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


def default_name():
    """The file name the system's loader finds the library by."""
    if sys.platform == "win32":
        return "zarndsnd.dll"
    if sys.platform == "darwin":
        return "libzarndsnd.1.dylib"
    return "libzarndsnd.so.1"


def load(path=None):
    """Loads the library from `path`, else from $ZARNDSND_LIBRARY, else by its
    default name, and returns it with every function declared."""
    path = path or os.environ.get("ZARNDSND_LIBRARY") or default_name()
    if sys.platform == "win32":
        # The 32-bit DLL's functions are stdcall; on 64-bit Windows there is
        # one calling convention and WinDLL is the same as CDLL.
        library = ctypes.WinDLL(path)
    else:
        library = ctypes.CDLL(path)
    for name, (result, arguments) in _FUNCTIONS.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
    return library
